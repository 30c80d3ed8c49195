// Floating-point exceptions found through the exception flags.
#include "textio/float_checks.h"

#include "textio/errors.h"
#include "textio/float_mode.h"

namespace textio {

namespace {

// The first fault of the calling thread's checked replay.
thread_local bool replayFaulted = false;
thread_local FloatingPointKind replayFault = FloatingPointKind::INVALID;

}  // namespace

Condition raisedFlagsCondition() {
    FloatingPointKind kind;
    if (trappedKindFromFlags(std::fetestexcept(TRAPPED_FLAGS), kind)) return Condition(kind);
    return {};
}

void startCheckedReplay() {
    clearTrappedFlags();
    replayFaulted = false;
}

// The flags stay raised after the first fault, so only the first counts.
void noteCheckedOperation() {
    if (replayFaulted) return;
    replayFaulted = trappedKindFromFlags(std::fetestexcept(TRAPPED_FLAGS), replayFault);
}

Condition checkedReplayFault() { return replayFaulted ? Condition(replayFault) : Condition(); }

FloatingPointScope::FloatingPointScope() {
    savedSubnormalMode_ = subnormalMode();
    std::feholdexcept(&saved_);
    std::fesetround(FE_TONEAREST);
    keepSubnormals();
}

FloatingPointScope::~FloatingPointScope() {
    std::fesetenv(&saved_);
    restoreSubnormalMode(savedSubnormalMode_);
}

}  // namespace textio

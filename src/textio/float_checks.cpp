// Floating-point exceptions found through the exception flags.
#include "textio/float_checks.h"

#include <cmath>

#include "textio/errors.h"
#include "textio/float_mode.h"

namespace textio {

namespace {

// The first fault of the calling thread's checked replay.
thread_local bool replayFaulted = false;
// Read only while replayFaulted is true, so its initial kind is never reported.
thread_local FloatingPointKind replayFault = FloatingPointKind::INVALID;

}  // namespace

Condition raisedFlagsCondition() {
    FloatingPointKind kind;
    if (trappedKindFromFlags(std::fetestexcept(TRAPPED_FLAGS), kind)) return Condition(kind);
    return {};
}

void startCheckedReplay() {
    // Flags left raised by the checkpoint's own run must be cleared here, or the first replayed
    // operation would be blamed for them.
    clearTrappedFlags();
    replayFaulted = false;
}

// The flags stay raised after the first fault, so only the first counts.
void noteCheckedOperation() {
    if (replayFaulted) return;
    replayFaulted = trappedKindFromFlags(std::fetestexcept(TRAPPED_FLAGS), replayFault);
}

Condition checkedReplayFault() { return replayFaulted ? Condition(replayFault) : Condition(); }

bool trappedKindFromValues(double a, double b, double result, bool division, FloatingPointKind& kind) {
    // Tests in the flags' priority. For example, 0/0 gives NaN and is INVALID, while 1/0 gives an
    // infinity from finite operands but is reported as DIVIDE_BY_ZERO, because that branch comes
    // before the overflow test.
    if (std::isnan(result) && !std::isnan(a) && !std::isnan(b)) {
        kind = FloatingPointKind::INVALID;
    } else if (division && b == 0.0 && std::isfinite(a) && a != 0.0) {
        kind = FloatingPointKind::DIVIDE_BY_ZERO;
    } else if (std::isinf(result) && std::isfinite(a) && std::isfinite(b)) {
        // For example, 1e308 * 10 overflows, while inf + 1 raises nothing because an operand is
        // already infinite.
        kind = FloatingPointKind::OVERFLOW;
    } else {
        return false;
    }
    return true;
}

void noteCheckedValues(double a, double b, double result, bool division) {
    // Keeps the first fault, as noteCheckedOperation does.
    if (replayFaulted) return;
    replayFaulted = trappedKindFromValues(a, b, result, division, replayFault);
}

FloatingPointScope::FloatingPointScope() {
    savedSubnormalMode_ = subnormalMode();
    // The subnormal mode is read before keepSubnormals changes it. feholdexcept saves the
    // environment, then clears the flags and masks the traps.
    std::feholdexcept(&saved_);
    std::fesetround(FE_TONEAREST);
    keepSubnormals();
}

FloatingPointScope::~FloatingPointScope() {
    // This also restores the caller's flags, so flags raised inside the scope do not reach the
    // caller.
    std::fesetenv(&saved_);
    restoreSubnormalMode(savedSubnormalMode_);
}

}  // namespace textio

// Floating-point exceptions found through the exception flags.
#include "textio/float_checks.h"

#include "textio/errors.h"
#include "textio/float_mode.h"

namespace textio {

void reportRaisedFlags() {
    FloatingPointKind kind;
    if (trappedKindFromFlags(std::fetestexcept(TRAPPED_FLAGS), kind)) floatingPointTrap(kind);
}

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

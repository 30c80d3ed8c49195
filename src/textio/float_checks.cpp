// Floating-point exceptions found through the exception flags.
#include "textio/float_checks.h"

#include <cmath>

#include "textio/errors.h"
#include "textio/float_mode.h"

namespace textio {

void reportRaisedFlags() {
    FloatingPointKind kind;
    if (trappedKindFromFlags(std::fetestexcept(TRAPPED_FLAGS), kind)) floatingPointTrap(kind);
}

bool trappedKindFromValues(double a, double b, double result, bool division, FloatingPointKind& kind) {
    if (std::isnan(result) && !std::isnan(a) && !std::isnan(b)) {
        kind = FloatingPointKind::INVALID;
    } else if (division && b == 0.0 && std::isfinite(a) && a != 0.0) {
        kind = FloatingPointKind::DIVIDE_BY_ZERO;
    } else if (std::isinf(result) && std::isfinite(a) && std::isfinite(b)) {
        kind = FloatingPointKind::OVERFLOW;
    } else {
        return false;
    }
    return true;
}

void reportFaultOfValues(double a, double b, double result, bool division) {
    FloatingPointKind kind;
    if (trappedKindFromValues(a, b, result, division, kind)) floatingPointTrap(kind);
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

// The natural logarithm and the exponential, written with rounded basic
// operations only (no fused multiply-add, no platform log or exp), so that
// every platform gives the same bits. Both are within 1 ulp of the correctly
// rounded value (measured by edge_elementary_test against MPFR).
#pragma once

namespace edge {

// ln x. A NaN or a negative x gives a NaN, 0 gives -infinity, +infinity itself.
double portableLog(double x) noexcept;

// e^x. Overflows to +infinity above ln(DBL_MAX) and gives 0 below
// about -745.13; results below 2^-1022 (subnormal) are rounded twice and may
// then be off by up to 1 ulp.
double portableExp(double x) noexcept;

}  // namespace edge

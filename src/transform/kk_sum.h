// The Kramers-Kronig principal-value sum, and the grid rows that the range answers select.
#pragma once

#include <bit>
#include <cstdint>

#include "textio/errors.h"
#include "transform/grid.h"

namespace transform {

// Weights of a term pair: 1, or the single-precision number just above 1 for
// the two steps at the singular point.
inline constexpr float UNIT_WEIGHT = 1.0f;
inline constexpr float SINGULAR_WEIGHT = std::bit_cast<float>(0x3F800001u);

// trunc(2 * x) as a 32-bit integer, held at the integer limits beyond them.
std::int32_t rangeIndex(float x);

// The range answers select no row, or rows that all lie inside the tables.
bool rangeFitsTables(float low, float high);

// The range answers select no row, or rows that all lie at or below grid
// point 2*T - 5, the last one the interpolation filled. A row above it would
// show whatever storage holds there: zeros, or an earlier, larger table's.
bool rangeWithinFilledRows(const Calculation& calculation, float low, float high);

// The highest range answer whose row the calculation filled, (2*T - 5) / 2;
// below 0.5 when the table is too short to fill any row.
float highestFilledAnswer(const Calculation& calculation);

// One step j of the sum for row i, every operation rounded on its own in
// the order written; w2 is omega(i) squared. Real is double, or
// textio::CheckedReal to replay a row whose exception flags showed a fault.
template <typename Real>
struct BasicSumTerm {
    Real weight, d1, t1, d2, t2, step, s;
};
template <typename Real>
BasicSumTerm<Real> sumTermOf(const double* omega, const double* fpp, std::int64_t i, std::int64_t j, Real w2) {
    BasicSumTerm<Real> term;
    term.weight = Real((j == i || j - i == 1) ? SINGULAR_WEIGHT : UNIT_WEIGHT);
    const Real square = Real(omega[j]) * Real(omega[j]);
    term.d1 = w2 - square * term.weight;
    term.t1 = (Real(fpp[j]) / term.d1) * Real(omega[j]);
    const Real previousSquare = Real(omega[j - 1]) * Real(omega[j - 1]);
    term.d2 = w2 * term.weight - previousSquare;
    term.t2 = (Real(fpp[j - 1]) / term.d2) * Real(omega[j - 1]);
    term.step = Real(omega[j]) - Real(omega[j - 1]);
    term.s = ((term.t1 + term.t2) * term.step) / Real(PI_SINGLE);
    return term;
}

using SumTerm = BasicSumTerm<double>;
inline SumTerm sumTerm(const double* omega, const double* fpp, std::int64_t i, std::int64_t j, double w2) {
    return sumTermOf<double>(omega, fpp, i, j, w2);
}

// The last term index of every sum, 2*T - 10; no term when below 2.
inline std::int64_t lastTermIndex(const Calculation& c) { return 2 * static_cast<std::int64_t>(c.topEnergy) - 10; }

// f' at grid point i, from the terms j = 2 .. 2*T - 10 added in order.
double principalValueSum(const Calculation& calculation, std::int32_t i);

// True when every divisor d1 and d2 of the sums of rows first .. last is
// finite: |omega| at most 2^511 at every term's point 1 .. 2*T - 10 and at
// those rows, so that no square, nor a square times a weight, overflows.
// Where no exception flags are kept, a sum that is finite and whose
// divisors were finite met no fault.
bool sumDivisorsFinite(const double* omega, std::int64_t lastTerm, std::int64_t first, std::int64_t last);

// principalValueSum into `fp` with its exception flags tested: a row that
// raised invalid, divide by zero or overflow is summed again one operation
// at a time, which returns the MATH condition of its first fault.
[[nodiscard]] textio::Condition checkedPrincipalValueSum(const Calculation& calculation, std::int32_t i, double& fp);

}  // namespace transform

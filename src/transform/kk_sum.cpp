// The Kramers-Kronig principal-value sum on the grid's angular frequencies, and the rows of the range answers.
#include "transform/kk_sum.h"

#include <cmath>

#include "textio/float_checks.h"

namespace transform {

std::int32_t rangeIndex(float x) {
    const double doubled = 2.0 * static_cast<double>(x);
    // Compared before converting, so that no conversion leaves the integer range.
    if (!(doubled < 2147483648.0)) return INT32_MAX;
    if (!(doubled > -2147483649.0)) return INT32_MIN;
    return static_cast<std::int32_t>(doubled);
}

bool rangeFitsTables(float low, float high) {
    // Judged on the very indices the rows are written from: answers far
    // beyond the tables are held at the integer limits there, so that two of
    // them in falling order can still select a row.
    const std::int32_t first = rangeIndex(low);
    const std::int32_t last = rangeIndex(high);
    return last < first || (first >= 1 && last <= TABLE_CAPACITY);
}

bool rangeWithinFilledRows(const Calculation& c, float low, float high) {
    const std::int32_t first = rangeIndex(low);
    const std::int32_t last = rangeIndex(high);
    return last < first || last <= interpolatedPointCount(c);
}

float highestFilledAnswer(const Calculation& c) {
    // 2*T - 5 is odd and below 2^21, so half of it is exact as a float.
    return static_cast<float>(static_cast<double>(interpolatedPointCount(c)) / 2.0);
}

namespace {

template <typename Real>
Real sumOfTerms(const Calculation& c, std::int32_t i) {
    const std::int64_t last = lastTermIndex(c);
    if (last - 1 < 1) return Real(0.0);
    const Real w2 = Real(c.gridOmega[i]) * Real(c.gridOmega[i]);
    Real acc = Real(0.0);
    for (std::int64_t j = 2; j <= last; ++j) acc = acc + sumTermOf<Real>(c.gridOmega, c.gridFpp, i, j, w2).s;
    return acc;
}

}  // namespace

double principalValueSum(const Calculation& c, std::int32_t i) { return sumOfTerms<double>(c, i); }

bool sumDivisorsFinite(const double* omega, std::int64_t lastTerm, std::int64_t first, std::int64_t last) {
    constexpr double BOUND = 0x1p511;
    for (std::int64_t j = 1; j <= lastTerm; ++j) {
        if (!(std::fabs(omega[j]) <= BOUND)) return false;
    }
    for (std::int64_t i = first; i <= last; ++i) {
        if (!(std::fabs(omega[i]) <= BOUND)) return false;
    }
    return true;
}

textio::Condition checkedPrincipalValueSum(const Calculation& c, std::int32_t i, double& fp) {
    textio::clearTrappedFlags();
    // Kept in memory before the flags are read, so the sum cannot be moved past the test.
    volatile double sum = sumOfTerms<double>(c, i);
    fp = sum;
    if (!textio::faultSuspected(
            [&] { return !std::isfinite(fp) || !sumDivisorsFinite(c.gridOmega, lastTermIndex(c), i, i); }))
        return {};
    return textio::firstFaultOf([&] { sumOfTerms<textio::CheckedReal>(c, i); });
}

}  // namespace transform

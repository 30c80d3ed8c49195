#include "edge/elementary.h"

#include <bit>
#include <cstdint>
#include <limits>

// The logarithm splits x into 2^k m and m into c_i^-1 (1 + r) with c_i from
// a table of 128, so ln x = k ln 2 - ln c_i + ln(1 + r), |r| < 2^-7.4. The
// exponential splits x into (128 M + j) ln 2 / 128 + r, |r| <= ln 2 / 256,
// so e^x = 2^M 2^(j/128) e^r. The large terms are added without error
// (two-sum) and each table value carries its rounding error as a second
// double, so the one error of size is the final rounding: both stay within
// 0.5 ulp plus about 2^-7 ulp.

namespace edge {

namespace {

struct LogEntry {
    double reciprocal;   // c_i: a multiple of 2^-9 near 1 / m
    double minusLogHigh; // -ln c_i rounded
    double minusLogLow;  // -ln c_i minus minusLogHigh, rounded
};

struct ExpEntry {
    double high;  // 2^(j/128) rounded
    double low;   // 2^(j/128) minus high, rounded
};

#include "edge/elementary_tables.inc"

constexpr std::uint64_t FRACTION_MASK = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t LOW_27_BITS = (std::uint64_t{1} << 27) - 1;
constexpr double TWO_TO_54 = 0x1p54;
constexpr double ROUNDING_SHIFT = 0x1.8p52;  // adding and taking it away rounds to an integer
constexpr double EXP_OVERFLOW = 0x1.62e42fefa39efp+9;   // ln(DBL_MAX), rounded down
constexpr double EXP_UNDERFLOW = -0x1.74910d52d3051p+9; // below: e^x at most half the least subnormal

// s + e == a + b exactly, s the rounded sum (Knuth's two-sum).
struct TwoSum {
    double sum;
    double error;
};

TwoSum twoSum(double a, double b) {
    const double sum = a + b;
    const double bPart = sum - a;
    const double aPart = sum - bPart;
    const double error = (a - aPart) + (b - bPart);
    return {sum, error};
}

double withExponent(std::uint64_t bits, int biasedExponent) {
    return std::bit_cast<double>((bits & FRACTION_MASK) | static_cast<std::uint64_t>(biasedExponent) << 52);
}

// 2^e for a normal power of two.
double powerOfTwo(int e) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

// ln(1 + r) - r for |r| < 2^-7.4: the series to r^9 (the rest is below
// 2^-63 of r), as r^2 times a polynomial.
double logTail(double r) {
    double p = 1.0 / 9.0;
    p = -0.125 + r * p;
    p = 1.0 / 7.0 + r * p;
    p = -1.0 / 6.0 + r * p;
    p = 0.2 + r * p;
    p = -0.25 + r * p;
    p = 1.0 / 3.0 + r * p;
    p = -0.5 + r * p;
    return (r * r) * p;
}

// e^r - 1 - r for |r| <= 2^-8.5: the series to r^6 (the rest is below 2^-71).
double expTail(double r) {
    double p = 1.0 / 720.0;
    p = 1.0 / 120.0 + r * p;
    p = 1.0 / 24.0 + r * p;
    p = 1.0 / 6.0 + r * p;
    p = 0.5 + r * p;
    return (r * r) * p;
}

}  // namespace

double portableLog(double x) noexcept {
    if (!(x > 0.0)) {
        if (x == 0.0) return -std::numeric_limits<double>::infinity();
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (x == std::numeric_limits<double>::infinity()) return x;

    int k = 0;
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    if ((bits >> 52) == 0) {  // subnormal: scale into the normal range
        bits = std::bit_cast<std::uint64_t>(x * TWO_TO_54);
        k = -54;
    }
    k += static_cast<int>(bits >> 52) - 1023;
    // The interval of the mantissa in [1, 2); from 1.5 on the mantissa is
    // halved so that x near 1 from below meets c = 1 as well.
    const int i = static_cast<int>((bits & FRACTION_MASK) >> 45);
    const bool halved = i >= 64;
    if (halved) ++k;
    const double m = withExponent(bits, halved ? 1022 : 1023);
    const LogEntry& entry = LOG_TABLE[i];

    // r = m c - 1 as r + rLow, exactly: m's top 26 bits times c (10 bits)
    // is exact and lies near 1, and so is the rest of m times c.
    const double mHigh = std::bit_cast<double>(std::bit_cast<std::uint64_t>(m) & ~LOW_27_BITS);
    const double mLow = m - mHigh;
    const TwoSum r = twoSum(mHigh * entry.reciprocal - 1.0, mLow * entry.reciprocal);

    const double kd = static_cast<double>(k);
    const TwoSum head = twoSum(kd * LN2_HIGH, entry.minusLogHigh);
    const TwoSum sum = twoSum(head.sum, r.sum);
    const double small = (kd * LN2_LOW + entry.minusLogLow) + (r.error + logTail(r.sum));
    return sum.sum + ((head.error + sum.error) + small);
}

double portableExp(double x) noexcept {
    if (x != x) return x;
    if (x > EXP_OVERFLOW) return std::numeric_limits<double>::infinity();
    if (x < EXP_UNDERFLOW) return 0.0;

    // n = round(x 128 / ln 2), |n| < 2^18; r = x - n ln 2 / 128 as r + rLow.
    const double steps = (x * STEPS_PER_UNIT + ROUNDING_SHIFT) - ROUNDING_SHIFT;
    const std::int64_t n = static_cast<std::int64_t>(steps);
    const double rHigh = x - steps * STEP_HIGH;  // exact: STEP_HIGH has 34 bits
    const TwoSum r = twoSum(rHigh, -(steps * STEP_LOW));
    const double q = r.sum + (r.error + expTail(r.sum));  // e^(r + rLow) - 1

    const int j = static_cast<int>(n & 127);
    const int scale = static_cast<int>((n - j) / 128);
    const ExpEntry& entry = EXP_TABLE[j];
    const double mantissa = entry.high + (entry.low + (entry.high * q + entry.low * q));
    // 2^scale in two steps: each factor is normal from -1076 to 1024.
    const int half = scale / 2;
    return mantissa * powerOfTwo(half) * powerOfTwo(scale - half);
}

}  // namespace edge

// The two divisions without the divider, vector by vector on every FMA kernel family this processor runs:
// the division by PI_SINGLE against the divider, and the acceptance check of the verified FMA division.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "textio/float_mode.h"
#include "transform/grid.h"
#include "transform/row_kernels.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

using namespace transform;

namespace {

std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

double ulpOf(double q) { return std::nextafter(std::fabs(q), INFINITY) - std::fabs(q); }

std::vector<const ExactFmaProbes*> runnableFamilies() {
    std::vector<const ExactFmaProbes*> families;
    for (const ExactFmaProbes& probes : exactFmaProbes())
        if (probes.processorRuns()) families.push_back(&probes);
    return families;
}

// Values padded to whole vectors of every family (8 lanes divide them all).
void padToVectors(std::vector<double>& values) {
    while (values.size() % 8 != 0) values.push_back(1.0);
}

// Every value's quotient by PI_SINGLE from each family against the divider, and no trapped flag raised
// where the division raises none. Returns the first difference, or "".
std::string differenceFromDivider(std::vector<double> x) {
    padToVectors(x);
    std::vector<double> expected(x.size());
    std::feclearexcept(FE_ALL_EXCEPT);
    for (std::size_t k = 0; k < x.size(); ++k) expected[k] = x[k] / static_cast<double>(PI_SINGLE);
    const int dividerFlags = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    for (const ExactFmaProbes* probes : runnableFamilies()) {
        std::vector<double> q(x.size());
        std::feclearexcept(FE_ALL_EXCEPT);
        probes->piQuotients(x.data(), q.data(), x.size());
        if (std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) & ~dividerFlags)
            return std::string(probes->name) + ": a flag the division does not raise";
        for (std::size_t k = 0; k < x.size(); ++k) {
            if (bitsOf(q[k]) != bitsOf(expected[k])) {
                char text[160];
                std::snprintf(text, sizeof text, "%s: %a / PI gives %a, the divider %a", std::string(probes->name).c_str(),
                              x[k], q[k], expected[k]);
                return text;
            }
        }
    }
    return "";
}

TEST(PiDivision, ValuesNextToTheRoundingBreakpoints) {
    // x = RN(PI * m) for m a midpoint q + ulp/2 or a double q, and its neighbours up to 6 ulps away: the
    // quotients that lie closest to where rounding changes.
    std::mt19937_64 random(11);
    std::vector<double> x;
    const double pi = PI_SINGLE;
    std::uniform_int_distribution<int> exponent(-990, 1020);
    for (int n = 0; n < 60000; ++n) {
        const double q = std::ldexp(1.0 + std::ldexp(static_cast<double>(random() >> 12), -52), exponent(random) - 2);
        for (const double centre : {std::fma(pi, q, pi * (ulpOf(q) / 2)), std::fma(pi, q, 0.0)}) {
            double below = centre, above = centre;
            x.push_back(centre);
            for (int k = 0; k < 6; ++k) {
                below = std::nextafter(below, 0.0);
                above = std::nextafter(above, INFINITY);
                x.push_back(k % 2 == 0 ? below : -below);
                x.push_back(k % 2 == 0 ? above : -above);
            }
        }
    }
    EXPECT_EQ(differenceFromDivider(x), "");
}

TEST(PiDivision, ConsecutiveSignificandsAndTheWholeExponentRange) {
    std::vector<double> x;
    // Consecutive doubles from 1, pi/2 and 2, from the lowest exact binade and from the top.
    for (double start : {1.0, 0x1.921fb54442d18p0, 2.0, std::ldexp(1.0, -996), DBL_MAX / 2}) {
        double v = start;
        for (int k = 0; k < 100000; ++k, v = std::nextafter(v, INFINITY)) x.push_back(v);
    }
    // Random significands and signs over every exponent where the form is exact.
    std::mt19937_64 random(12);
    std::uniform_int_distribution<int> exponent(-996, 1023);
    for (int k = 0; k < 1000000; ++k) {
        const double significand = 1.0 + std::ldexp(static_cast<double>(random() >> 12), -52);
        const double v = std::ldexp(significand, exponent(random));
        x.push_back(random() & 1 ? -v : v);
    }
    // Zeros, infinities, NaN and the ends of the range.
    for (double v : std::initializer_list<double>{0.0, -0.0, INFINITY, -INFINITY, std::nan(""), -std::nan(""), DBL_MAX, -DBL_MAX,
                     std::ldexp(1.0, -996), -std::ldexp(1.0, -996)})
        x.push_back(v);
    EXPECT_EQ(differenceFromDivider(x), "");
}

// The acceptance check of a candidate q for a / b, on every lane at once.
bool accepted(const ExactFmaProbes& probes, double a, double b, double q) { return probes.accepted(a, b, q); }

TEST(FmaDivisionCheck, AcceptsExactQuotientsRejectsWrongOnes) {
    std::mt19937_64 random(21);
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-400, 400);
    for (const ExactFmaProbes* probes : runnableFamilies()) {
        int acceptedExact = 0;
        const int cases = 20000;
        for (int n = 0; n < cases; ++n) {
            const double a = std::ldexp(unit(random), exponent(random)) * (random() & 1 ? -1 : 1);
            const double b = std::ldexp(unit(random), exponent(random)) * (random() & 1 ? -1 : 1);
            const double q = a / b;
            acceptedExact += accepted(*probes, a, b, q);
            double below = q, above = q;
            for (int off = 1; off <= 2; ++off) {
                below = std::nextafter(below, -INFINITY);
                above = std::nextafter(above, INFINITY);
                ASSERT_FALSE(accepted(*probes, a, b, below)) << probes->name << ": " << off << " ulp below, " << a << " / " << b;
                ASSERT_FALSE(accepted(*probes, a, b, above)) << probes->name << ": " << off << " ulp above, " << a << " / " << b;
            }
        }
        // Only a quotient within a hair of a rounding midpoint may fail with its exact candidate.
        EXPECT_GE(acceptedExact, cases - 10) << probes->name;
    }
}

TEST(FmaDivisionCheck, QuotientsNextToMidpointsAcceptNoWrongNeighbour) {
    // Among many random quotients, those whose exact value lies within 1/2000 ulp of a midpoint between
    // two doubles: the neighbour on the far side of the midpoint is wrong and must fail, however close.
    std::mt19937_64 random(22);
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    for (const ExactFmaProbes* probes : runnableFamilies()) {
        int nearMidpoint = 0;
        for (int n = 0; n < 2000000; ++n) {
            const double a = unit(random);
            const double b = unit(random);
            const double q = a / b;
            // (a - b q) / (b ulp(q)): the signed distance of a / b from q in ulps, within -1/2 .. 1/2.
            const double distance = std::fma(-b, q, a) / (b * ulpOf(q));
            if (std::fabs(distance) < 0.4995) continue;
            ++nearMidpoint;
            const double wrong = std::nextafter(q, distance > 0 ? INFINITY : -INFINITY);
            ASSERT_FALSE(accepted(*probes, a, b, wrong)) << probes->name << ": " << a << " / " << b;
        }
        EXPECT_GT(nearMidpoint, 100) << "too few quotients next to a midpoint to show anything";
    }
}

TEST(FmaDivisionCheck, RejectsEveryCandidateOutsideTheProof) {
    const double sub = std::ldexp(1.0, -1000);
    struct Case {
        double a, b, q;
        const char* what;
    };
    const Case cases[] = {
        {0.0, 3.0, 0.0, "zero dividend"},
        {-0.0, 3.0, -0.0, "negative zero dividend"},
        {1.0, 0.0, INFINITY, "division by zero"},
        {0.0, 0.0, std::nan(""), "zero by zero"},
        {INFINITY, 3.0, INFINITY, "infinite dividend"},
        {1.0, INFINITY, 0.0, "infinite divisor"},
        {std::nan(""), 3.0, std::nan(""), "NaN dividend"},
        {1.0, std::nan(""), std::nan(""), "NaN divisor"},
        {sub, std::ldexp(1.0, 30), std::ldexp(1.0, -1030), "subnormal quotient"},
        {DBL_MAX, 0.5, INFINITY, "overflowing quotient"},
        {DBL_MAX, 0.5, DBL_MAX, "overflowing quotient, largest candidate"},
    };
    for (const ExactFmaProbes* probes : runnableFamilies())
        for (const Case& c : cases) EXPECT_FALSE(accepted(*probes, c.a, c.b, c.q)) << probes->name << ": " << c.what;
}

TEST(FmaDivision, EveryQuotientIsTheDividersOwn) {
    // The whole division, candidate and fallback: random operands over a wide range, zeros (the zero
    // rule), and divisors that make the quotient overflow, vanish or fault.
    std::mt19937_64 random(31);
    std::uniform_int_distribution<int> exponent(-600, 600);
    std::vector<double> a, b;
    for (int n = 0; n < 400000; ++n) {
        const double sa = 1.0 + std::ldexp(static_cast<double>(random() >> 12), -52);
        const double sb = 1.0 + std::ldexp(static_cast<double>(random() >> 12), -52);
        a.push_back(n % 37 == 0 ? 0.0 : std::ldexp(sa, exponent(random)) * (random() & 1 ? -1 : 1));
        b.push_back(std::ldexp(sb, exponent(random)) * (random() & 1 ? -1 : 1));
    }
    for (double special : std::initializer_list<double>{0.0, -0.0, INFINITY, std::ldexp(1.0, -1070), DBL_MAX}) {
        a.push_back(1.5);
        b.push_back(special);
        a.push_back(-0.0);
        b.push_back(special);
    }
    padToVectors(a);
    padToVectors(b);
    for (const ExactFmaProbes* probes : runnableFamilies()) {
        std::vector<double> q(a.size());
        probes->quotients(a.data(), b.data(), q.data(), a.size(), nullptr);
        for (std::size_t k = 0; k < a.size(); ++k)
            ASSERT_EQ(bitsOf(q[k]), bitsOf(a[k] / b[k])) << probes->name << ": " << a[k] << " / " << b[k];
    }
}

// Vectors whose every dividend is zero: over nonzero divisors that are numbers they are settled without
// the divider as zeros of the sign a XOR b; over zero or NaN divisors they must be divided all the same.
TEST(FmaDivision, WholeVectorsOfZeroDividends) {
    const double nan = std::nan("");
    struct Case {
        const char* what;
        double a, b;
        bool settledAsZeros;
    };
    const Case cases[] = {
        {"+0 over a negative divisor: -0", 0.0, -3.0, true},
        {"-0 over a negative divisor: +0", -0.0, -3.0, true},
        {"+0 over a positive divisor", 0.0, 3.0, true},
        {"-0 over a positive divisor", -0.0, 3.0, true},
        {"+0 over -infinity", 0.0, -INFINITY, true},
        {"-0 over -DBL_MAX", -0.0, -DBL_MAX, true},
        {"+0 over NaN: NaN", 0.0, nan, false},
        {"-0 over -NaN: NaN", -0.0, -nan, false},
        {"+0 over +0: NaN", 0.0, 0.0, false},
        {"-0 over -0: NaN", -0.0, -0.0, false},
        {"+0 over a negative subnormal", 0.0, -0x1p-1070, true},
    };
    for (const ExactFmaProbes* probes : runnableFamilies()) {
        for (const Case& c : cases) {
            // Eight lanes: one whole vector of every family, two of the narrower ones.
            const std::vector<double> a(8, c.a), b(8, c.b);
            std::vector<double> q(8);
            ExactFmaCounters counts;
            probes->quotients(a.data(), b.data(), q.data(), a.size(), &counts);
            const double expected = c.a / c.b;
            for (std::size_t k = 0; k < q.size(); ++k) {
                ASSERT_EQ(std::isnan(q[k]), std::isnan(expected)) << probes->name << ": " << c.what;
                if (!std::isnan(expected)) {
                    ASSERT_EQ(bitsOf(q[k]), bitsOf(expected)) << probes->name << ": " << c.what;
                }
            }
            EXPECT_EQ(counts.zeroQuotients.load() > 0, c.settledAsZeros) << probes->name << ": " << c.what;
        }
    }
}

TEST(ExactFmaKernels, SubnormalsAreKept) {
    // The program never flushes subnormals; the FMA division's proof needs them.
    EXPECT_TRUE(subnormalsKept());
    volatile double tiny = std::ldexp(1.0, -1070);
    EXPECT_NE(tiny * 0.5, 0.0);
}

// A host may arrive with either mode on, or both: flush to zero (subnormal results become zero) or, on
// x86-64, denormals are zero (subnormal operands read as zero). Each one alone takes the FMA kernels away.
TEST(ExactFmaKernels, AllowedOnlyWhereNeitherModeIsOn) {
    struct Mode {
        const char* what;
        void (*turnOn)();
        bool everywhere;  // false: a processor may lack it, and then it turns nothing on
    };
    const Mode modes[] = {
#if defined(__x86_64__) || defined(_M_X64)
        {"flush to zero alone", [] { _mm_setcsr(_mm_getcsr() | (1u << 15)); }, true},
        {"denormals are zero alone", [] { _mm_setcsr(_mm_getcsr() | (1u << 6)); }, true},
#endif
        {"every mode the processor has", textio::flushSubnormalsForTesting, false},
    };
    const RowKernel* fmaKernel = nullptr;
    for (const RowKernel& kernel : rowKernels())
        if (!kernel.family.empty() && kernel.processorRuns()) fmaKernel = &kernel;
    for (const Mode& mode : modes) {
        const unsigned host = textio::subnormalMode();
        mode.turnOn();
        const bool flushed = textio::subnormalsFlushed();
        const bool kept = subnormalsKept();
        const RowKernel& preferred = preferredRowKernel();
        bool timed = false;
        const RowKernel* chosen =
            fmaKernel != nullptr ? &RowKernelChoice(fmaKernel->name).kernelFor(0, 0.0, timed) : nullptr;
        textio::restoreSubnormalMode(host);
        if (!flushed && !mode.everywhere) continue;
        EXPECT_TRUE(flushed) << mode.what;
        EXPECT_FALSE(kept) << mode.what;
        EXPECT_TRUE(preferred.family.empty()) << mode.what << ": preferred " << preferred.name;
        if (chosen != nullptr) {
            EXPECT_TRUE(chosen->family.empty()) << mode.what << ": named FMA kernel " << chosen->name;
        }
    }
    EXPECT_TRUE(subnormalsKept()) << "the test runner's own mode comes back";
}

}  // namespace

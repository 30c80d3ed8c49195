// The principal-value sum, step by step on the worked example, and the range answers.
#include <climits>
#include <cstdint>

#include "support/test_support.h"
#include "support/calculations.h"
#include "transform/kk_sum.h"
#include "transform/grid.h"

using namespace transform;
using testsupport::bits;

namespace {

// Replays the row-12 sum term by term, j from 2 through 52, adding each term's s in the same order
// as a running total and checking the listed steps bit for bit.
TEST(PrincipalValueSum, WorkedExampleStepsOfRowTwelve) {
    const Calculation c = testsupport::workedExample();
    const double w2 = c.gridOmega[12] * c.gridOmega[12];
    EXPECT_EQ(bits(w2), bits(5.5442816787519882e32));
    // The loop bound 52 is hard-coded, so this must hold first or the steps would be checked
    // against the wrong range.
    ASSERT_EQ(lastTermIndex(c), 52);

    struct Step {
        int j;
        double weight, t1, t2, step, s, acc;
    };
    // At j = 12 and 13 the weight is this value instead of 1.0, and t1 and t2 swing to about
    // ±1.27e-9. The two s values, about -306854.4 then +306854.5, nearly cancel, moving the total
    // from 2.72 to -306851.7 and back to 2.72.
    const double singular = 1.0000001192092896;
    const Step steps[] = {
        {2, 1.0, 1.7849449394361412e-16, 1.4751318012703076e-16, 7.59558012583578e14, 0.078820451984028511, 0.078820451984028511},
        {3, 1.0, 2.1686292990373235e-16, 1.7849449394361412e-16, 7.59558012583578e14, 0.095587476373750077, 0.17440792835777857},
        {11, 1.0, 2.347137224162635e-15, 1.1732426208001837e-15, 7.59558012583576e14, 0.85113926022276465, 2.7203766524567534},
        {12, singular, -1.2691768152338307e-9, 2.3471328161653545e-15, 7.59558012583576e14, -3.0685444907849928e5, -3.0685172870184685e5},
        {13, singular, -2.3405379229330633e-15, 1.2691768152338307e-9, 7.59558012583584e14, 3.0685445067298174e5, 2.7219711348880082},
        {14, 1.0, -1.1667712723292236e-15, -2.3405424580155351e-15, 7.59558012583576e14, -0.84798020250178774, 1.8739909323862205},
        {52, 1.0, -5.7276601971198616e-17, -5.8491279058366622e-17, 7.59558012583592e14, -0.02798976046805084, -1.3866785722063715},
    };
    // Plain left-to-right addition in j order. Its final bits, -1.3866785722063715, are also the
    // row-12 answer checked in WorkedExampleRows.
    double acc = 0.0;
    // Indexes steps, whose entries must be sorted by j; the check after the loop confirms every
    // entry was reached.
    std::size_t next = 0;
    for (int j = 2; j <= 52; ++j) {
        SumTerm term = sumTerm(c.gridOmega, c.gridFpp, 12, j, w2);
        acc = acc + term.s;
        // d1 at j = 12 and d2 at j = 13 are the same magnitude with opposite signs.
        if (j == 12) {
            EXPECT_EQ(bits(term.d1), bits(-6.6092987996510453e25));
        }
        if (j == 13) {
            EXPECT_EQ(bits(term.d2), bits(6.6092987996510453e25));
        }
        if (next < std::size(steps) && steps[next].j == j) {
            const Step& e = steps[next++];
            EXPECT_EQ(bits(term.weight), bits(e.weight)) << "j = " << j;
            EXPECT_EQ(bits(term.t1), bits(e.t1)) << "j = " << j;
            EXPECT_EQ(bits(term.t2), bits(e.t2)) << "j = " << j;
            EXPECT_EQ(bits(term.step), bits(e.step)) << "j = " << j;
            EXPECT_EQ(bits(term.s), bits(e.s)) << "j = " << j;
            EXPECT_EQ(bits(acc), bits(e.acc)) << "j = " << j;
        }
    }
    EXPECT_EQ(next, std::size(steps));
}

TEST(PrincipalValueSum, WorkedExampleRows) {
    const Calculation c = testsupport::workedExample();
    // Equals the running total the step-by-step test reaches at j = 52.
    EXPECT_EQ(bits(principalValueSum(c, 12)), bits(-1.3866785722063715));
    EXPECT_EQ(bits(principalValueSum(c, 13)), bits(-1.2273038056574674));
    EXPECT_EQ(bits(principalValueSum(c, 14)), bits(-1.0814522858562359));
    // The same row twice gives the same bits: nothing carries over.
    EXPECT_EQ(bits(principalValueSum(c, 12)), bits(-1.3866785722063715));
}

TEST(PrincipalValueSum, NoTermsUpToTopEnergyFive) {
    Calculation c = testsupport::workedExample();
    // Each of these top energies leaves no terms, so both rows must give the bits of +0.0, not
    // -0.0 or NaN.
    for (std::int32_t top : {5, 1, 0, -3}) {
        c.topEnergy = top;
        EXPECT_EQ(bits(principalValueSum(c, 1)), bits(0.0)) << "T = " << top;
        EXPECT_EQ(bits(principalValueSum(c, 12)), bits(0.0)) << "T = " << top;
    }
    c.topEnergy = 6;  // one term, j = 2
    EXPECT_NE(principalValueSum(c, 1), 0.0);
}

TEST(PrincipalValueSum, RowsAboveTheInterpolatedPointsStayFinite) {
    Calculation c = testsupport::workedExample();
    // Point 900 was never filled: omega 0 makes every denominator negative.
    c.gridOmega[900] = 0.0;
    c.gridFpp[900] = 0.0;
    // f == f is false only for NaN; f < 0.0 then demands a negative result.
    double f = principalValueSum(c, 900);
    EXPECT_TRUE(f == f && f < 0.0) << f;
}

TEST(RangeIndex, TruncatesTwiceTheAnswer) {
    struct Case {
        float x;
        std::int32_t index;
    };
    // The index is 2x truncated toward zero: 6.3 gives 12.6, so 12; -0.7 gives -1.4, so -1.
    // 1073741824 doubles to 2^31, one past INT32_MAX, and is clamped like 1e30.
    const Case cases[] = {{6.0f, 12}, {6.3f, 12}, {6.5f, 13}, {0.4f, 0}, {-0.7f, -1}, {500000.0f, 1000000},
                          {1e30f, INT32_MAX}, {-1e30f, INT32_MIN}, {1073741824.0f, INT32_MAX}};
    for (const Case& c : cases) EXPECT_EQ(rangeIndex(c.x), c.index) << c.x;
}

TEST(RangeIndex, RangesThatLeaveTheTablesAreRefused) {
    struct Case {
        float low, high;
        bool fits;
    };
    // With low at or below high, these cases fit only when both ends index from 1 to 1000000: 0.4
    // gives 0 and is refused, 0.5 gives 1, 500000 gives 1000000, and 500000.5 gives 1000001 and is
    // refused.
    const Case cases[] = {
        {6.0f, 7.0f, true},         {0.5f, 500000.0f, true},  {0.4f, 7.0f, false},    {6.0f, 500000.5f, false},
        {7.0f, 6.0f, true},         {-5.0f, -6.0f, true},     {-5.0f, 6.0f, false},   {1e30f, 1e30f, false},
        {1e30f, 0.0f, true},        {0.0f, 0.0f, false},      {0.5f, 0.5f, true},     {-1e30f, 1e30f, false},
        {3e9f, 2e9f, false},        {-2e9f, -3e9f, false},    {3e9f, 6.0f, true},
    };
    for (const Case& c : cases) EXPECT_EQ(rangeFitsTables(c.low, c.high), c.fits) << c.low << " " << c.high;
}

TEST(RangeIndex, RowsAboveTheFilledGridAreRefused) {
    // T = 31 fills grid points 1 to 57; T = 2 fills none.
    Calculation filled{};
    filled.topEnergy = 31;
    Calculation empty{};
    empty.topEnergy = 2;
    struct Case {
        const Calculation* calculation;
        float low, high;
        bool fits;
    };
    // With 57 points filled, 28.9 doubles to 57.8 and truncates to 57, so it fits; 29.0 gives 58
    // and is refused.
    const Case cases[] = {
        {&filled, 6.0f, 28.5f, true},   {&filled, 6.0f, 28.9f, true},   {&filled, 6.0f, 29.0f, false},
        {&filled, 28.5f, 28.5f, true},  {&filled, 29.0f, 29.0f, false}, {&filled, 40.0f, 30.0f, true},
        {&filled, 1e30f, 0.0f, true},   {&empty, 1.0f, 1.0f, false},    {&empty, 2.0f, 1.0f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rangeWithinFilledRows(*c.calculation, c.low, c.high), c.fits)
            << "T " << c.calculation->topEnergy << ": " << c.low << " " << c.high;
    // 28.5 is the answer whose index is 57, the last filled point.
    EXPECT_EQ(highestFilledAnswer(filled), 28.5f);
    // Below 0.5 no answer reaches index 1, so nothing fits when no point is filled.
    EXPECT_LT(highestFilledAnswer(empty), 0.5f);
    Calculation largest{};
    largest.topEnergy = 500000;
    // For T = 500000 the highest answer maps to index 999995.
    EXPECT_EQ(highestFilledAnswer(largest), 499997.5f);
}

}  // namespace

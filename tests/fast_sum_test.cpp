// The fast f' rows against the plain sum, bit for bit: every kernel width and thread count, edge rows, faults.
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/calculations.h"
#include "textio/errors.h"
#include "textio/float_checks.h"
#include "textio/platform.h"
#include "transform/fast_sum.h"
#include "transform/kk_sum.h"
#include "transform/grid.h"

using namespace transform;
using testsupport::bits;

namespace {

constexpr unsigned THREAD_COUNTS[] = {1, 2, 5};

constexpr int WIDEST_BLOCK = 32;

// Every kernel this processor runs (RowKernels.EveryKernelIsRunHere names the others).
std::vector<const RowKernel*> runnableKernels() {
    std::vector<const RowKernel*> kernels;
    for (const RowKernel& kernel : rowKernels())
        if (kernel.processorRuns()) kernels.push_back(&kernel);
    return kernels;
}

TEST(RowKernels, EveryKernelIsRunHere) {
    std::string lacking;
    for (const RowKernel& kernel : rowKernels())
        if (!kernel.processorRuns()) lacking += " " + std::string(kernel.name);
    EXPECT_TRUE(preferredRowKernel().processorRuns());
    if (!lacking.empty()) GTEST_SKIP() << "this processor lacks the instructions of the kernels" << lacking;
}

// The rows handed on, and the MATH condition that ended them (0 for none).
class CollectedRows final : public RowSink {
public:
    textio::Condition take(std::int32_t row, double fp) override {
        rows.push_back(row);
        fps.push_back(fp);
        return {};
    }
    std::vector<std::int32_t> rows;
    std::vector<double> fps;
    int mathNumber = 0;
};

// Notes the MATH condition that ended the rows, if any.
void collectCondition(CollectedRows& collected, const textio::Condition& condition) {
    if (!condition) return;
    EXPECT_EQ(condition.letter(), 'M');
    collected.mathNumber = condition.number();
}

// The plain loop, each row's flags tested as the program's plain path does.
CollectedRows plainRows(const Calculation& c, std::int32_t first, std::int32_t last) {
    CollectedRows plain;
    for (std::int64_t i = first; i <= last; ++i) {
        double fp;
        const textio::Condition condition = checkedPrincipalValueSum(c, static_cast<std::int32_t>(i), fp);
        collectCondition(plain, condition);
        if (condition) break;
        (void)plain.take(static_cast<std::int32_t>(i), fp);
    }
    return plain;
}

// The first difference between the fast rows of every kernel and thread
// count and the plain rows, or "" when there is none; the FMA division's
// failures counted into `counts` unless it is null.
std::string differenceFromPlainRows(Calculation& c, std::int32_t first, std::int32_t last,
                                    ExactFmaCounters* counts = nullptr) {
    const CollectedRows plain = plainRows(c, first, last);
    std::vector<const RowKernel*> kernels = runnableKernels();
    kernels.push_back(nullptr);  // the preferred family, its mix chosen by timing
    for (const RowKernel* kernel : kernels) {
        for (unsigned threads : THREAD_COUNTS) {
            RowSettings settings;
            if (kernel != nullptr) settings.kernel = kernel->name;
            settings.threads = threads;
            settings.exactFmaCounts = counts;
            CollectedRows fast;
            collectCondition(fast, computeRows(c, first, last, fast, settings));
            std::ostringstream where;
            where << "rows " << first << ".." << last << ", kernel " << (kernel != nullptr ? kernel->name : "preferred")
                  << ", " << threads << " threads: ";
            if (fast.rows != plain.rows) return where.str() + "other rows or order";
            if (fast.mathNumber != plain.mathNumber) {
                where << "ends with M" << fast.mathNumber << ", plain M" << plain.mathNumber;
                return where.str();
            }
            for (std::size_t k = 0; k < plain.rows.size(); ++k) {
                if (bits(fast.fps[k]) != bits(plain.fps[k])) {
                    where.precision(17);
                    where << "row " << plain.rows[k] << " gives " << fast.fps[k] << ", plain " << plain.fps[k];
                    return where.str();
                }
            }
        }
    }
    return "";
}

// A spectrum of up to 200 entries with ascending energies (some equal, the
// first one possibly above the first grid point) and f'' of either sign.
// The points above the interpolated ones first get stale values, as from
// an earlier, longer calculation, or zero.
double realisticFpp(std::mt19937_64& random) { return -3.0 + 43.0 * std::uniform_real_distribution<double>(0.0, 1.0)(random); }

Calculation randomSpectrum(std::mt19937_64& random, double topLimit, double (*fppOf)(std::mt19937_64&) = realisticFpp) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Calculation c;
    c.entryCount = 1 + static_cast<std::int32_t>(unit(random) * 199.0);
    double energy = 0.5 + 40.0 * unit(random);
    for (std::int32_t k = 1; k <= c.entryCount; ++k) {
        if (k > 1 && unit(random) > 0.1) energy += unit(random) * 2.0 * topLimit / c.entryCount;
        c.inputEnergy[k] = energy;
        c.inputFpp[k] = fppOf(random);
    }
    c.topEnergy = static_cast<std::int32_t>(c.inputEnergy[c.entryCount]);
    const bool stale = unit(random) > 0.5;
    for (std::int64_t k = interpolatedPointCount(c) + 1; k <= 2 * static_cast<std::int64_t>(c.topEnergy) + 80; ++k) {
        if (k < 1) continue;
        c.gridOmega[k] = stale ? 1e17 * unit(random) : 0.0;
        c.gridFpp[k] = stale ? 10.0 * unit(random) : 0.0;
    }
    testsupport::prepareGrid(c);
    return c;
}

class FastRows : public testsupport::TextIoTest {
protected:
    void TearDown() override {
        textio::clearTrappedFlags();
        testsupport::TextIoTest::TearDown();
    }
};

TEST_F(FastRows, RandomSpectraAndRanges) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        std::mt19937_64 random(seed);
        Calculation c = randomSpectrum(random, 1500.0);
        const std::int64_t top = 2 * static_cast<std::int64_t>(c.topEnergy) + 30;
        for (int range = 0; range < 3; ++range) {
            const auto first = static_cast<std::int32_t>(1 + random() % static_cast<std::uint64_t>(top < 1 ? 1 : top));
            const auto last = static_cast<std::int32_t>(first + random() % 40);
            EXPECT_EQ(differenceFromPlainRows(c, first, last), "") << "seed " << seed << ", T = " << c.topEnergy;
        }
    }
}

// f'' that makes the kernels' divisions work hard: random signs, magnitudes from 2^-60 to 2^60 and 5%
// zeros (candidates that fail, zero quotients); then subnormal and huge entries as well (data outside
// the exact PI form's range, subnormal quotients, sums that overflow and end with the MATH report).
double hostileFpp(std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    if (unit(random) < 0.05) return 0.0;
    const double magnitude = std::ldexp(1.0 + unit(random), static_cast<int>(unit(random) * 120.0) - 60);
    return unit(random) < 0.5 ? -magnitude : magnitude;
}
double extremeFpp(std::mt19937_64& random) {
    const double draw = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    if (draw < 0.03) return -0x1.8p-1060;
    if (draw < 0.06) return 0x1.2p-1070;
    if (draw < 0.09) return draw < 0.075 ? 1e300 : -3e307;
    return hostileFpp(random);
}

TEST_F(FastRows, HostileAndExtremeSpectra) {
    struct Kind {
        const char* what;
        double (*fpp)(std::mt19937_64&);
    };
    ExactFmaCounters counts;
    int overflowing = 0;
    for (const Kind& kind : {Kind{"hostile", hostileFpp}, Kind{"extreme", extremeFpp}}) {
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            std::mt19937_64 random(seed * 101);
            Calculation c = randomSpectrum(random, 1200.0, kind.fpp);
            const std::int64_t top = 2 * static_cast<std::int64_t>(c.topEnergy) + 30;
            auto first = static_cast<std::int32_t>(1 + random() % static_cast<std::uint64_t>(top < 1 ? 1 : top));
            // Across a huge f'', where a row's own singular term overflows, when there is one.
            for (std::int32_t k = 60; k < lastTermIndex(c); ++k)
                if (std::fabs(c.gridFpp[k]) > 1e303) first = k - 50;
            EXPECT_EQ(differenceFromPlainRows(c, first, first + 99, &counts), "")
                << kind.what << ", seed " << seed << ", T = " << c.topEnergy;
            overflowing += plainRows(c, first, first + 99).mathNumber != 0;
        }
    }
    // The data reached the paths it is meant for: vectors divided after a failed candidate, sums that fault.
    bool fmaKernels = false;
    for (const RowKernel* kernel : runnableKernels()) fmaKernels = fmaKernels || kernel->fmaVectors > 0;
    if (fmaKernels) {
        EXPECT_GT(counts.fallbacks.load(), 0u);
    }
    EXPECT_GT(overflowing, 0);
}

// The once-per-calculation check that lets the kernels divide by PI_SINGLE without the divider: it
// must pass real grids and refuse every point outside the range where every product is large enough.
TEST_F(FastRows, DataCheckOfTheExactPiDivision) {
    struct Case {
        const char* what;
        void (*change)(Calculation& c);
        bool exact;
    };
    const Case cases[] = {
        {"the worked example", [](Calculation&) {}, true},
        {"zero f''", [](Calculation& c) { c.gridFpp[20] = -0.0; }, true},
        {"f'' at the bounds", [](Calculation& c) { c.gridFpp[20] = MIN_EXACT_PI_FPP; c.gridFpp[21] = -MAX_EXACT_PI_FPP; }, true},
        {"subnormal f''", [](Calculation& c) { c.gridFpp[20] = 0x1p-1070; }, false},
        {"tiny f''", [](Calculation& c) { c.gridFpp[52] = 0x1p-301; }, false},
        {"huge f''", [](Calculation& c) { c.gridFpp[1] = -0x1p301; }, false},
        {"infinite f''", [](Calculation& c) { c.gridFpp[30] = INFINITY; }, false},
        {"NaN f''", [](Calculation& c) { c.gridFpp[30] = std::nan(""); }, false},
        {"tiny frequency", [](Calculation& c) { c.gridOmega[1] = 0x1p-101; }, false},
        {"huge frequency", [](Calculation& c) { c.gridOmega[52] = 0x1p101; }, false},
        {"zero frequency", [](Calculation& c) { c.gridOmega[40] = 0.0; }, false},
        {"beyond the last term: not read", [](Calculation& c) { c.gridFpp[53] = 0x1p-1070; c.gridOmega[53] = 0.0; }, true},
    };
    for (const Case& c : cases) {
        Calculation calculation = testsupport::workedExample();
        c.change(calculation);
        ASSERT_TRUE(prepareRowTerms(calculation));
        EXPECT_EQ(preparedRowTerms(calculation).exactPiQuotients, c.exact) << c.what;
    }
}

// A value x about 2^-1018, below where x / PI_SINGLE without the divider is proven, for which that form
// gives other bits than the divider; 0 when no FMA family runs here.
double piFormMismatch() {
    const std::span<const ExactFmaProbes> families = exactFmaProbes();
    const ExactFmaProbes* probes = nullptr;
    for (const ExactFmaProbes& family : families)
        if (family.processorRuns()) probes = &family;
    if (probes == nullptr) return 0.0;
    std::mt19937_64 random(17);
    std::vector<double> x(1024), q(x.size());
    for (int batch = 0; batch < 100; ++batch) {
        for (double& v : x) v = std::ldexp(1.0 + std::ldexp(static_cast<double>(random() >> 12), -52), -1018);
        probes->piQuotients(x.data(), q.data(), x.size());
        for (std::size_t k = 0; k < x.size(); ++k)
            if (bits(q[k]) != bits(x[k] / static_cast<double>(PI_SINGLE))) return x[k];
    }
    return 0.0;
}

// Rows above the last term read their frequencies from whatever the tables hold there, which the data
// check does not see; a row frequency beyond MAX_EXACT_PI_OMEGA makes terms too small for the division
// by PI_SINGLE without the divider. Here every frequency of the terms is 2 .. 11, f'' is zero but at
// point 3 (frequency 4), and the rows above the last term have the frequency 2^400: then d1 = 2^800 at
// point 3, and the terms of steps 3 and 4 are x * 1 exactly, x a value where that form is wrong.
TEST_F(FastRows, RowFrequenciesBeyondTheExactPiRangeTakeTheDivider) {
    const double x = piFormMismatch();
    if (x == 0.0) GTEST_SKIP() << "no FMA kernel family runs on this processor";
    Calculation c;
    c.topEnergy = 10;
    const auto m = static_cast<std::int32_t>(lastTermIndex(c));
    for (std::int32_t j = 1; j <= m; ++j) {
        c.gridOmega[j] = j + 1.0;
        c.gridFpp[j] = 0.0;
    }
    c.gridFpp[3] = std::ldexp(x, 798);
    for (std::int32_t row = m + 1; row <= m + 64; ++row) c.gridOmega[row] = 0x1p400;
    ASSERT_TRUE(prepareRowTerms(c));
    ASSERT_TRUE(preparedRowTerms(c).exactPiQuotients) << "the terms themselves pass the data check";
    EXPECT_EQ(bits(principalValueSum(c, m + 1)), bits(2.0 * (x / static_cast<double>(PI_SINGLE))));
    EXPECT_EQ(differenceFromPlainRows(c, m + 1, m + 64), "");
}

// The first calculation with long enough blocks times every mix of the preferred family on its first
// blocks and keeps the fastest; the rows stay the plain ones throughout.
TEST_F(FastRows, TheMixIsTimedOnRealBlocks) {
    // A grid long enough for the preferred family's blocks to be timed
    // (2^19 terms a block): T about 8,000 for 32-row blocks, 33,000 for 8-row ones.
    const double rowsPerBlock = preferredRowKernel().rowsPerBlock;
    std::mt19937_64 random(3);
    Calculation c = randomSpectrum(random, 1.5 * ((1 << 19) / rowsPerBlock + 11.0) / 2.0 + 100.0);
    const auto m = static_cast<std::int32_t>(lastTermIndex(c));
    ASSERT_GT(rowsPerBlock * (m - 1), 1 << 19) << "blocks too short to be timed";
    const CollectedRows plain = plainRows(c, m / 2, m / 2 + 359);
    RowSettings settings;
    settings.threads = 2;
    CollectedRows fast;
    testsupport::expectNone(computeRows(c, m / 2, m / 2 + 359, fast, settings));
    ASSERT_EQ(fast.rows, plain.rows);
    for (std::size_t k = 0; k < plain.rows.size(); ++k) ASSERT_EQ(bits(fast.fps[k]), bits(plain.fps[k])) << "row " << plain.rows[k];
    if (preferredFamily().size() > 1) {
        ASSERT_NE(timedRowKernel(), nullptr);
        EXPECT_EQ(timedRowKernel()->family, preferredRowKernel().family);
    }
}

TEST_F(FastRows, EdgeRowsOfTheSum) {
    std::mt19937_64 random(77);
    Calculation c = randomSpectrum(random, 200.0);
    const auto m = static_cast<std::int32_t>(lastTermIndex(c));
    const std::int32_t filled = static_cast<std::int32_t>(interpolatedPointCount(c));
    ASSERT_GT(m, 20);
    struct Range {
        std::int32_t first, last;
        const char* what;
    };
    const Range ranges[] = {
        {1, 1, "row 1: its weighted step 2 opens the sum"},
        {1, 3, "rows 1 to 3"},
        {m, m, "row M: its weighted step closes the sum"},
        {m - 3, m + 4, "across M"},
        {m + 1, m + 1, "the first row without a weighted step"},
        {filled, filled, "the last interpolated point"},
        {filled - 2, filled + 9, "into the stale points above the interpolated ones"},
        {1, filled + 30, "everything at once"},
        {TABLE_CAPACITY - 9, TABLE_CAPACITY, "the top of the tables, never filled"},
    };
    for (const Range& r : ranges) EXPECT_EQ(differenceFromPlainRows(c, r.first, r.last), "") << r.what;
    // One row at every lane position, and every range length up to two blocks of the largest kernel.
    for (std::int32_t row = m - 9; row <= m + 2; ++row) EXPECT_EQ(differenceFromPlainRows(c, row, row), "");
    for (std::int32_t length = 1; length <= 2 * WIDEST_BLOCK + 1; length += length < 18 ? 1 : 7)
        EXPECT_EQ(differenceFromPlainRows(c, m - 8, m - 9 + length), "") << "length " << length;
}

TEST_F(FastRows, NoTermsUpToTopEnergyFiveFewTermsAbove) {
    Calculation c = testsupport::workedExample();
    for (std::int32_t top : {5, 4, 1, 0, -3}) {
        c.topEnergy = top;
        EXPECT_EQ(differenceFromPlainRows(c, 1, 12), "") << "T = " << top;
        CollectedRows fast;
        testsupport::expectNone(computeRows(c, 1, 12, fast, RowSettings{}));
        for (double fp : fast.fps) EXPECT_EQ(bits(fp), bits(0.0)) << "T = " << top;
    }
    for (std::int32_t top : {6, 7, 8}) {  // M = 2, 4, 6
        c.topEnergy = top;
        EXPECT_EQ(differenceFromPlainRows(c, 1, 15), "") << "T = " << top;
    }
}

TEST_F(FastRows, NoRowsForAnEmptyRange) {
    Calculation c = testsupport::workedExample();
    CollectedRows fast;
    testsupport::expectNone(computeRows(c, 14, 12, fast, RowSettings{}));
    EXPECT_TRUE(fast.rows.empty());
}

TEST_F(FastRows, EveryCountOfRowsInOneBlockOfEachKernel) {
    std::mt19937_64 random(5);
    Calculation c = randomSpectrum(random, 100.0);
    ASSERT_TRUE(prepareRowTerms(c));
    const auto m = static_cast<std::int32_t>(lastTermIndex(c));
    const double untouched = -0x1.5p-1000;
    for (const RowKernel* kernel : runnableKernels()) {
        ASSERT_LE(kernel->rowsPerBlock, WIDEST_BLOCK);
        for (int count = 1; count <= kernel->rowsPerBlock; ++count) {
            for (std::int32_t first : {1, m - count + 1, m - 1, m + 3}) {
                double fp[WIDEST_BLOCK + 1];
                for (double& value : fp) value = untouched;
                kernel->sum(preparedRowTerms(c), first, count, fp);
                for (int l = 0; l < count; ++l)
                    EXPECT_EQ(bits(fp[l]), bits(principalValueSum(c, first + l)))
                        << "kernel " << kernel->name << ", rows from " << first << ", lane " << l;
                for (int l = count; l <= WIDEST_BLOCK; ++l)
                    EXPECT_EQ(bits(fp[l]), bits(untouched)) << "written beyond the block: lane " << l;
            }
        }
    }
}

TEST_F(FastRows, FlaggedBlocksEndWithThePlainRowsAndReport) {
    // No trap is armed here: a faulting block is summed again by the plain
    // path, which hands on the rows before the faulting one and then reports
    // its first fault.
    struct Fault {
        const char* what;
        void (*plant)(Calculation& c);
        int mathNumber;
    };
    const Fault faults[] = {
        {"overflow in row 20", [](Calculation& c) { c.gridFpp[20] = 1e304; }, 6104},
        {"division by zero in row 70", [](Calculation& c) { c.gridOmega[70] = c.gridOmega[30]; }, 6103},
        {"zero by zero in row 70", [](Calculation& c) { c.gridOmega[70] = c.gridOmega[30]; c.gridFpp[30] = 0.0; }, 6101},
        {"overflowing square of point 40", [](Calculation& c) { c.gridOmega[40] = 1e160; }, 6104},
        // Row 20 overflows in its singular step and later meets infinity
        // minus infinity: the first fault, the overflow, is the one reported.
        {"overflow then invalid in row 20", [](Calculation& c) { c.gridFpp[20] = 1e304; c.gridFpp[21] = -1e304; }, 6104},
    };
    for (const Fault& fault : faults) {
        Calculation c = testsupport::workedExample();
        fault.plant(c);
        if (fault.mathNumber == 6104 && c.gridFpp[21] < 0.0) {
            textio::FloatingPointScope untrapped;
            principalValueSum(c, 20);
            EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW) && std::fetestexcept(FE_INVALID))
                << fault.what << ": both flags raised, so only the order tells the first";
        }
        EXPECT_EQ(plainRows(c, 2, 75).mathNumber, fault.mathNumber) << fault.what;
        EXPECT_EQ(differenceFromPlainRows(c, 2, 75), "") << fault.what;
    }
}

// An overflow with no other fault in its whole block: the block's flags alone show it. The table
// 5 0, 25 0, 26 1.7E308, 200 1.7E308 with the range answers 5.5 and 10.5 (rows 11 to 21).
TEST_F(FastRows, AnOverflowAloneInABlockEndsWithTheReport) {
    Calculation c = testsupport::calculationOf({{5.0, 0.0}, {25.0, 0.0}, {26.0, 1.7e308}, {200.0, 1.7e308}});
    ASSERT_EQ(c.topEnergy, 200);
    testsupport::prepareGrid(c);
    {
        textio::FloatingPointScope untrapped;
        for (std::int32_t row = 11; row <= 21; ++row) principalValueSum(c, row);
        EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
        EXPECT_FALSE(std::fetestexcept(FE_INVALID | FE_DIVBYZERO)) << "an overflow alone, nothing that hides it";
    }
    EXPECT_EQ(plainRows(c, 11, 21).mathNumber, 6104);
    EXPECT_EQ(differenceFromPlainRows(c, 11, 21), "");
}

TEST_F(FastRows, TheCallersTrapsStayArmed) {
    Calculation c = testsupport::workedExample();
    textio::FloatingPointScope testEnvironment;  // gives the test runner its own environment back
    if (!textio::armFloatingPointTraps()) GTEST_SKIP() << "this processor cannot trap floating-point exceptions";
    CollectedRows fast;
    testsupport::expectNone(computeRows(c, 1, 40, fast, RowSettings{}));
    EXPECT_TRUE(textio::platform::floatingPointTrapsArmed());
    EXPECT_EQ(fast.rows.size(), 40u);
}

TEST_F(FastRows, PlainSettingTakesThePlainLoop) {
    Calculation c = testsupport::workedExample();
    RowSettings settings;
    settings.referenceOnly = true;
    CollectedRows rows;
    testsupport::expectNone(computeRows(c, 12, 14, rows, settings));
    ASSERT_EQ(rows.rows, (std::vector<std::int32_t>{12, 13, 14}));
    EXPECT_EQ(bits(rows.fps[0]), bits(-1.3866785722063715));
    EXPECT_EQ(bits(rows.fps[2]), bits(-1.0814522858562359));
}

// The driver plants one fault in a grid with T = 45 and prints rows 20 to
// 100 as they arrive, with the traps armed as in the program or with none
// armed, as on a processor that cannot trap: every path must print the same
// rows and end with the same report and status, also when no worker thread
// can be started.
TEST(FastRowsWithTraps, PlantedFaultsEndLikeThePlainLoop) {
    const std::string mathHead = "\r\nrun-time error M61";
    struct Case {
        const char* fault;
        int plainRows;  // rows written before the faulting one
        std::string report;
    };
    const Case cases[] = {
        {"none", 81, ""},
        {"overflow", 25, mathHead + "04: MATH\r\n- floating-point error: overflow\r\n"},
        {"divide", 70, mathHead + "03: MATH\r\n- floating-point error: divide by zero\r\n"},
        {"invalid", 70, mathHead + "01: MATH\r\n- floating-point error: invalid\r\n"},
        {"square", 0, mathHead + "04: MATH\r\n- floating-point error: overflow\r\n"},
    };
    const std::string driver = testsupport::driverPath("rows_driver");
    // The driver leaves no room for a thread's stack through RLIMIT_AS, sized
    // from /proc/self/statm; an emulator reserves address space of its own
    // and does not pass the limit on.
    std::string noThreadsHolds;
    if (!testsupport::launcher().empty()) {
        noThreadsHolds = "under " + testsupport::launcher() + " RLIMIT_AS cannot keep threads from starting";
    } else if (!testsupport::processFilesAvailable()) {
        noThreadsHolds = "no /proc/self/statm to size the address-space limit from";
    }
    for (const Case& c : cases) {
        const testsupport::RunResult plain =
            testsupport::runProgram({driver, c.fault, "reference", "default", "0", "20", "100"}, {});
        EXPECT_EQ(plain.standardError, c.report) << c.fault;
        EXPECT_EQ(plain.exitStatus, c.report.empty() ? 0 : 1) << c.fault;
        std::size_t lines = 0;
        for (char ch : plain.standardOutput) lines += ch == '\n';
        EXPECT_EQ(lines, static_cast<std::size_t>(c.plainRows)) << c.fault;

        auto expectPlain = [&](std::vector<std::string> arguments, const std::string& label) {
            const testsupport::RunResult run = testsupport::runProgram(arguments, {});
            EXPECT_EQ(run.standardOutput, plain.standardOutput) << label;
            EXPECT_EQ(run.standardError, plain.standardError) << label;
            EXPECT_EQ(run.exitStatus, plain.exitStatus) << label << " (3: a thread started)";
        };
        for (const std::string traps : {"armed", "untrapped"}) {
            const std::string mode = std::string(c.fault) + ", traps " + traps;
            expectPlain({driver, c.fault, "reference", "default", "0", "20", "100", traps}, mode + ", plain loop");
            for (const RowKernel* kernel : runnableKernels()) {
                for (unsigned threads : THREAD_COUNTS) {
                    expectPlain({driver, c.fault, "fast", std::string(kernel->name), std::to_string(threads), "20",
                                 "100", traps},
                                mode + ", kernel " + std::string(kernel->name) + ", " + std::to_string(threads) +
                                    " threads");
                }
            }
            // No thread can be started: the calling thread sums the blocks itself.
            if (noThreadsHolds.empty()) {
                expectPlain({driver, c.fault, "fast", "default", "0", "20", "100", traps, "nothreads"},
                            mode + ", no thread");
            }
        }
    }
    if (!noThreadsHolds.empty()) GTEST_SKIP() << "the runs without any thread: " << noThreadsHolds;
}

}  // namespace

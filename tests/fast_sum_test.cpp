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
#include "support/worked_example.h"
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
    void take(std::int32_t row, double fp) override {
        rows.push_back(row);
        fps.push_back(fp);
    }
    std::vector<std::int32_t> rows;
    std::vector<double> fps;
    int mathNumber = 0;
};

template <typename Sum>
void collectUntilRaise(CollectedRows& collected, Sum&& sum) {
    try {
        sum();
    } catch (const testsupport::RaisedError& raised) {
        EXPECT_EQ(raised.letter, 'M');
        collected.mathNumber = raised.number;
    }
}

// The plain loop, each row's flags tested as the program's plain path does.
CollectedRows plainRows(std::int32_t first, std::int32_t last) {
    CollectedRows plain;
    collectUntilRaise(plain, [&] {
        for (std::int64_t i = first; i <= last; ++i)
            plain.take(static_cast<std::int32_t>(i), checkedPrincipalValueSum(static_cast<std::int32_t>(i)));
    });
    return plain;
}

// The first difference between the fast rows of every kernel and thread
// count and the plain rows, or "" when there is none; the FMA division's
// failures counted into `counts` unless it is null.
std::string differenceFromPlainRows(std::int32_t first, std::int32_t last, ExactFmaCounters* counts = nullptr) {
    const CollectedRows plain = plainRows(first, last);
    std::vector<const RowKernel*> kernels = runnableKernels();
    kernels.push_back(nullptr);  // the preferred family, its mix chosen by timing
    for (const RowKernel* kernel : kernels) {
        for (unsigned threads : THREAD_COUNTS) {
            RowSettings settings;
            if (kernel != nullptr) settings.kernel = kernel->name;
            settings.threads = threads;
            settings.exactFmaCounts = counts;
            setRowSettings(settings);
            CollectedRows fast;
            collectUntilRaise(fast, [&] { computeRows(first, last, fast); });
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

void loadRandomSpectrum(std::mt19937_64& random, double topLimit, double (*fppOf)(std::mt19937_64&) = realisticFpp) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    EntryCount = 1 + static_cast<std::int32_t>(unit(random) * 199.0);
    double energy = 0.5 + 40.0 * unit(random);
    for (std::int32_t k = 1; k <= EntryCount; ++k) {
        if (k > 1 && unit(random) > 0.1) energy += unit(random) * 2.0 * topLimit / EntryCount;
        InputEnergy[k] = energy;
        InputFpp[k] = fppOf(random);
    }
    TopEnergy = static_cast<std::int32_t>(InputEnergy[EntryCount]);
    const bool stale = unit(random) > 0.5;
    for (std::int64_t k = interpolatedPointCount() + 1; k <= 2 * static_cast<std::int64_t>(TopEnergy) + 80; ++k) {
        if (k < 1) continue;
        GridOmega[k] = stale ? 1e17 * unit(random) : 0.0;
        GridFpp[k] = stale ? 10.0 * unit(random) : 0.0;
    }
    buildGrid();
    interpolateGrid();
}

// Raises are thrown as testsupport::RaisedError instead of ending the test.
class FastRows : public testsupport::TextIoTest {
protected:
    void TearDown() override {
        setRowSettings(RowSettings{});
        textio::clearTrappedFlags();
        testsupport::TextIoTest::TearDown();
    }
};

TEST_F(FastRows, RandomSpectraAndRanges) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        std::mt19937_64 random(seed);
        loadRandomSpectrum(random, 1500.0);
        const std::int64_t top = 2 * static_cast<std::int64_t>(TopEnergy) + 30;
        for (int range = 0; range < 3; ++range) {
            const auto first = static_cast<std::int32_t>(1 + random() % static_cast<std::uint64_t>(top < 1 ? 1 : top));
            const auto last = static_cast<std::int32_t>(first + random() % 40);
            EXPECT_EQ(differenceFromPlainRows(first, last), "") << "seed " << seed << ", T = " << TopEnergy;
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
            loadRandomSpectrum(random, 1200.0, kind.fpp);
            const std::int64_t top = 2 * static_cast<std::int64_t>(TopEnergy) + 30;
            auto first = static_cast<std::int32_t>(1 + random() % static_cast<std::uint64_t>(top < 1 ? 1 : top));
            // Across a huge f'', where a row's own singular term overflows, when there is one.
            for (std::int32_t k = 60; k < lastTermIndex(); ++k)
                if (std::fabs(GridFpp[k]) > 1e303) first = k - 50;
            EXPECT_EQ(differenceFromPlainRows(first, first + 99, &counts), "")
                << kind.what << ", seed " << seed << ", T = " << TopEnergy;
            overflowing += plainRows(first, first + 99).mathNumber != 0;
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
        void (*change)();
        bool exact;
    };
    const Case cases[] = {
        {"the worked example", [] {}, true},
        {"zero f''", [] { GridFpp[20] = -0.0; }, true},
        {"f'' at the bounds", [] { GridFpp[20] = MIN_EXACT_PI_FPP; GridFpp[21] = -MAX_EXACT_PI_FPP; }, true},
        {"subnormal f''", [] { GridFpp[20] = 0x1p-1070; }, false},
        {"tiny f''", [] { GridFpp[52] = 0x1p-301; }, false},
        {"huge f''", [] { GridFpp[1] = -0x1p301; }, false},
        {"infinite f''", [] { GridFpp[30] = INFINITY; }, false},
        {"NaN f''", [] { GridFpp[30] = std::nan(""); }, false},
        {"tiny frequency", [] { GridOmega[1] = 0x1p-101; }, false},
        {"huge frequency", [] { GridOmega[52] = 0x1p101; }, false},
        {"zero frequency", [] { GridOmega[40] = 0.0; }, false},
        {"beyond the last term: not read", [] { GridFpp[53] = 0x1p-1070; GridOmega[53] = 0.0; }, true},
    };
    for (const Case& c : cases) {
        testsupport::loadWorkedExample();
        c.change();
        ASSERT_TRUE(prepareRowTerms());
        EXPECT_EQ(preparedRowTerms().exactPiQuotients, c.exact) << c.what;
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
    TopEnergy = 10;
    const auto m = static_cast<std::int32_t>(lastTermIndex());
    for (std::int32_t j = 1; j <= m; ++j) {
        GridOmega[j] = j + 1.0;
        GridFpp[j] = 0.0;
    }
    GridFpp[3] = std::ldexp(x, 798);
    for (std::int32_t row = m + 1; row <= m + 64; ++row) GridOmega[row] = 0x1p400;
    ASSERT_TRUE(prepareRowTerms());
    ASSERT_TRUE(preparedRowTerms().exactPiQuotients) << "the terms themselves pass the data check";
    EXPECT_EQ(bits(principalValueSum(m + 1)), bits(2.0 * (x / static_cast<double>(PI_SINGLE))));
    EXPECT_EQ(differenceFromPlainRows(m + 1, m + 64), "");
}

// The first calculation with long enough blocks times every mix of the preferred family on its first
// blocks and keeps the fastest; the rows stay the plain ones throughout.
TEST_F(FastRows, TheMixIsTimedOnRealBlocks) {
    // A grid long enough for the preferred family's blocks to be timed
    // (2^19 terms a block): T about 8,000 for 32-row blocks, 33,000 for 8-row ones.
    const double rowsPerBlock = preferredRowKernel().rowsPerBlock;
    std::mt19937_64 random(3);
    loadRandomSpectrum(random, 1.5 * ((1 << 19) / rowsPerBlock + 11.0) / 2.0 + 100.0);
    const auto m = static_cast<std::int32_t>(lastTermIndex());
    ASSERT_GT(rowsPerBlock * (m - 1), 1 << 19) << "blocks too short to be timed";
    const CollectedRows plain = plainRows(m / 2, m / 2 + 359);
    RowSettings settings;
    settings.threads = 2;
    setRowSettings(settings);
    CollectedRows fast;
    computeRows(m / 2, m / 2 + 359, fast);
    ASSERT_EQ(fast.rows, plain.rows);
    for (std::size_t k = 0; k < plain.rows.size(); ++k) ASSERT_EQ(bits(fast.fps[k]), bits(plain.fps[k])) << "row " << plain.rows[k];
    if (preferredFamily().size() > 1) {
        ASSERT_NE(timedRowKernel(), nullptr);
        EXPECT_EQ(timedRowKernel()->family, preferredRowKernel().family);
    }
}

TEST_F(FastRows, EdgeRowsOfTheSum) {
    std::mt19937_64 random(77);
    loadRandomSpectrum(random, 200.0);
    const auto m = static_cast<std::int32_t>(lastTermIndex());
    const std::int32_t filled = static_cast<std::int32_t>(interpolatedPointCount());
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
    for (const Range& r : ranges) EXPECT_EQ(differenceFromPlainRows(r.first, r.last), "") << r.what;
    // One row at every lane position, and every range length up to two blocks of the largest kernel.
    for (std::int32_t row = m - 9; row <= m + 2; ++row) EXPECT_EQ(differenceFromPlainRows(row, row), "");
    for (std::int32_t length = 1; length <= 2 * WIDEST_BLOCK + 1; length += length < 18 ? 1 : 7)
        EXPECT_EQ(differenceFromPlainRows(m - 8, m - 9 + length), "") << "length " << length;
}

TEST_F(FastRows, NoTermsUpToTopEnergyFiveFewTermsAbove) {
    testsupport::loadWorkedExample();
    for (std::int32_t top : {5, 4, 1, 0, -3}) {
        TopEnergy = top;
        EXPECT_EQ(differenceFromPlainRows(1, 12), "") << "T = " << top;
        CollectedRows fast;
        computeRows(1, 12, fast);
        for (double fp : fast.fps) EXPECT_EQ(bits(fp), bits(0.0)) << "T = " << top;
    }
    for (std::int32_t top : {6, 7, 8}) {  // M = 2, 4, 6
        TopEnergy = top;
        EXPECT_EQ(differenceFromPlainRows(1, 15), "") << "T = " << top;
    }
}

TEST_F(FastRows, NoRowsForAnEmptyRange) {
    testsupport::loadWorkedExample();
    CollectedRows fast;
    computeRows(14, 12, fast);
    EXPECT_TRUE(fast.rows.empty());
}

TEST_F(FastRows, EveryCountOfRowsInOneBlockOfEachKernel) {
    std::mt19937_64 random(5);
    loadRandomSpectrum(random, 100.0);
    ASSERT_TRUE(prepareRowTerms());
    const auto m = static_cast<std::int32_t>(lastTermIndex());
    const double untouched = -0x1.5p-1000;
    for (const RowKernel* kernel : runnableKernels()) {
        ASSERT_LE(kernel->rowsPerBlock, WIDEST_BLOCK);
        for (int count = 1; count <= kernel->rowsPerBlock; ++count) {
            for (std::int32_t first : {1, m - count + 1, m - 1, m + 3}) {
                double fp[WIDEST_BLOCK + 1];
                for (double& value : fp) value = untouched;
                kernel->sum(preparedRowTerms(), first, count, fp);
                for (int l = 0; l < count; ++l)
                    EXPECT_EQ(bits(fp[l]), bits(principalValueSum(first + l)))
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
        void (*plant)();
        int mathNumber;
    };
    const Fault faults[] = {
        {"overflow in row 20", [] { GridFpp[20] = 1e304; }, 6104},
        {"division by zero in row 70", [] { GridOmega[70] = GridOmega[30]; }, 6103},
        {"zero by zero in row 70", [] { GridOmega[70] = GridOmega[30]; GridFpp[30] = 0.0; }, 6101},
        {"overflowing square of point 40", [] { GridOmega[40] = 1e160; }, 6104},
        // Row 20 overflows in its singular step and later meets infinity
        // minus infinity: the first fault, the overflow, is the one reported.
        {"overflow then invalid in row 20", [] { GridFpp[20] = 1e304; GridFpp[21] = -1e304; }, 6104},
    };
    for (const Fault& fault : faults) {
        testsupport::loadWorkedExample();
        TopEnergy = 31;
        for (int k = 58; k <= 80; ++k) GridOmega[k] = GridFpp[k] = 0.0;
        fault.plant();
        if (fault.mathNumber == 6104 && GridFpp[21] < 0.0) {
            textio::FloatingPointScope untrapped;
            principalValueSum(20);
            EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW) && std::fetestexcept(FE_INVALID))
                << fault.what << ": both flags raised, so only the order tells the first";
        }
        EXPECT_EQ(plainRows(2, 75).mathNumber, fault.mathNumber) << fault.what;
        EXPECT_EQ(differenceFromPlainRows(2, 75), "") << fault.what;
    }
}

// An overflow with no other fault in its whole block: the block's flags alone show it. The table
// 5 0, 25 0, 26 1.7E308, 200 1.7E308 with the range answers 5.5 and 10.5 (rows 11 to 21).
TEST_F(FastRows, AnOverflowAloneInABlockEndsWithTheReport) {
    const double energies[] = {5.0, 25.0, 26.0, 200.0};
    const double fpps[] = {0.0, 0.0, 1.7e308, 1.7e308};
    EntryCount = 4;
    for (int k = 0; k < 4; ++k) {
        InputEnergy[k + 1] = energies[k];
        InputFpp[k + 1] = fpps[k];
    }
    TopEnergy = 200;
    buildGrid();
    interpolateGrid();
    {
        textio::FloatingPointScope untrapped;
        for (std::int32_t row = 11; row <= 21; ++row) principalValueSum(row);
        EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
        EXPECT_FALSE(std::fetestexcept(FE_INVALID | FE_DIVBYZERO)) << "an overflow alone, nothing that hides it";
    }
    EXPECT_EQ(plainRows(11, 21).mathNumber, 6104);
    EXPECT_EQ(differenceFromPlainRows(11, 21), "");
}

TEST_F(FastRows, TheCallersTrapsStayArmed) {
    testsupport::loadWorkedExample();
    textio::FloatingPointScope testEnvironment;  // gives the test runner its own environment back
    if (!textio::armFloatingPointTraps()) GTEST_SKIP() << "this processor cannot trap floating-point exceptions";
    CollectedRows fast;
    computeRows(1, 40, fast);
    EXPECT_TRUE(textio::platform::floatingPointTrapsArmed());
    EXPECT_EQ(fast.rows.size(), 40u);
}

TEST_F(FastRows, PlainSettingTakesThePlainLoop) {
    testsupport::loadWorkedExample();
    RowSettings settings;
    settings.referenceOnly = true;
    setRowSettings(settings);
    CollectedRows rows;
    computeRows(12, 14, rows);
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

// Calculations as values: tables of their own in fresh zero pages, handed over by moving, two alive at once.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/calculations.h"
#include "support/test_support.h"
#include "transform/fast_sum.h"
#include "transform/grid.h"

using namespace transform;
using testsupport::bits;

namespace {

// The nine tables of a calculation, in the order they are laid out.
std::vector<double*> tablesOf(const Calculation& c) {
    return {c.inputEnergy, c.inputFpp,    c.gridEnergy, c.gridFpp,  c.gridOmega,
            c.gridFp,      c.stepSquares, c.stepWidths, c.rowsAhead};
}

TEST(Calculation, TablesStartAtZeroAndDoNotOverlap) {
    Calculation c;
    const std::vector<double*> tables = tablesOf(c);
    for (std::size_t t = 0; t < tables.size(); ++t) {
        ASSERT_NE(tables[t], nullptr) << "table " << t;
        EXPECT_EQ(bits(tables[t][0]), bits(0.0)) << "table " << t;
        EXPECT_EQ(bits(tables[t][TABLE_CAPACITY]), bits(0.0)) << "table " << t;
    }
    // The last entry of each table and the first of the next one are distinct storage.
    for (std::size_t t = 0; t < tables.size(); ++t) tables[t][TABLE_CAPACITY] = -1.0 - static_cast<double>(t);
    for (std::size_t t = 0; t < tables.size(); ++t) {
        EXPECT_EQ(tables[t][TABLE_CAPACITY], -1.0 - static_cast<double>(t)) << "table " << t;
        EXPECT_EQ(bits(tables[t][0]), bits(0.0)) << "table " << t;
    }
}

TEST(Calculation, MovingHandsTheTablesOver) {
    Calculation first;
    first.gridFpp[7] = 3.0;
    first.topEnergy = 31;
    const std::vector<double*> tables = tablesOf(first);

    Calculation second(std::move(first));
    EXPECT_EQ(tablesOf(second), tables);
    EXPECT_EQ(second.gridFpp[7], 3.0);
    EXPECT_EQ(second.topEnergy, 31);
    EXPECT_EQ(tablesOf(first), std::vector<double*>(9, nullptr)) << "the moved-from calculation keeps no table";
    EXPECT_EQ(first.topEnergy, 0);

    // The spectrum reader's calculation has the input tables only; taking
    // another one's tables gives its own back to the system.
    Calculation third(Calculation::INPUT_TABLES);
    EXPECT_NE(third.inputFpp, nullptr);
    EXPECT_EQ(third.gridEnergy, nullptr);
    third = std::move(second);
    EXPECT_EQ(tablesOf(third), tables);
    EXPECT_EQ(third.gridFpp[7], 3.0);
}

// A row as the reference_rows driver prints it: the bits of energy, f' and f''.
struct RowBits {
    std::int32_t row;
    std::uint64_t energy, fp, fpp;
    bool operator==(const RowBits&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RowBits& r) {
    return out << r.row << " " << std::hex << r.energy << " " << r.fp << " " << r.fpp << std::dec;
}

// The rows first .. last of `spectrum` from a fresh run of the reference_rows driver.
std::vector<RowBits> freshRunRows(const std::string& spectrum, std::int32_t first, std::int32_t last) {
    const testsupport::RunResult run = testsupport::runProgram(
        {testsupport::driverPath("reference_rows"), spectrum, std::to_string(first), std::to_string(last)}, {});
    EXPECT_EQ(run.exitStatus, 0) << testsupport::visible(run.standardError);
    std::vector<RowBits> rows;
    std::istringstream lines(run.standardOutput);
    RowBits r;
    while (lines >> std::dec >> r.row >> std::hex >> r.energy >> r.fp >> r.fpp) rows.push_back(r);
    return rows;
}

// The rows a calculation hands on, with the energy and f'' its tables hold.
class RowsOf final : public RowSink {
public:
    explicit RowsOf(const Calculation& c) : c_(c) {}
    textio::Condition take(std::int32_t row, double fp) override {
        rows.push_back({row, bits(c_.gridEnergy[row]), bits(fp), bits(c_.gridFpp[row])});
        return {};
    }
    std::vector<RowBits> rows;

private:
    const Calculation& c_;
};

// The two spectra differ in length: the short one's rows above its own grid
// show its fresh zero storage, where the long one has written.
class TwoCalculations : public testsupport::TextIoTest {
protected:
    void SetUp() override {
        TextIoTest::SetUp();
        const std::string folder = testsupport::makeTempDir("two-calculations");
        shortSpectrum = folder + "/short.dat";
        longSpectrum = folder + "/long.dat";
        testsupport::writeFile(shortSpectrum, "5\n5.0 1.0\n12.0 4.0\n20.0 3.0\n26.0 2.5\n31.0 2.5\n");
        std::ostringstream table;  // T = 700, an edge at 300 eV
        table.precision(17);
        table << "60\n";
        for (int k = 1; k <= 60; ++k) {
            const double energy = k < 60 ? 5.0 + 11.5 * k : 700.25;
            table << energy << " " << (energy < 300.0 ? 0.5 + 90.0 / energy : 4.0 * 300.0 / energy) << "\n";
        }
        testsupport::writeFile(longSpectrum, table.str());
    }

    static void read(Calculation& c, const std::string& name) {
        SpectrumRefusal refusal;
        testsupport::expectNone(readSpectrum(c, name.c_str(), static_cast<int>(name.size()), refusal));
        ASSERT_EQ(refusal, SpectrumRefusal::NONE) << name;
    }

    std::string shortSpectrum, longSpectrum;
};

TEST_F(TwoCalculations, InterleavedEachGivesItsFreshRunsRows) {
    // Rows 1 to 100 of the short table (T = 31) reach above its 2T = 62
    // grid points; rows 1330 to 1420 of the long one (T = 700) cross its
    // last term 1390 and its 2T = 1400.
    constexpr std::int32_t SHORT_FIRST = 1, SHORT_LAST = 100, LONG_FIRST = 1330, LONG_LAST = 1420;
    const std::vector<RowBits> shortFresh = freshRunRows(shortSpectrum, SHORT_FIRST, SHORT_LAST);
    const std::vector<RowBits> longFresh = freshRunRows(longSpectrum, LONG_FIRST, LONG_LAST);
    ASSERT_EQ(shortFresh.size(), static_cast<std::size_t>(SHORT_LAST - SHORT_FIRST + 1));
    ASSERT_EQ(longFresh.size(), static_cast<std::size_t>(LONG_LAST - LONG_FIRST + 1));

    // Each step of one calculation is followed by the same step of the other.
    Calculation longOne, shortOne;
    read(longOne, longSpectrum);
    read(shortOne, shortSpectrum);
    buildGrid(shortOne);
    buildGrid(longOne);
    testsupport::expectNone(interpolateGrid(longOne));
    testsupport::expectNone(interpolateGrid(shortOne));
    RowsOf shortRows(shortOne), longRows(longOne);
    for (std::int32_t part = 0; part < 10; ++part) {
        // The fast rows on two threads, and every third part the plain loop.
        RowSettings settings;
        settings.threads = 2;
        settings.referenceOnly = part % 3 == 2;
        testsupport::expectNone(
            computeRows(shortOne, SHORT_FIRST + 10 * part, SHORT_FIRST + 10 * part + 9, shortRows, settings));
        testsupport::expectNone(computeRows(longOne, LONG_FIRST + 10 * part,
                                            std::min(LONG_FIRST + 10 * part + 9, LONG_LAST), longRows, settings));
    }
    EXPECT_EQ(shortRows.rows, shortFresh);
    EXPECT_EQ(longRows.rows, longFresh);
}

}  // namespace

// The 0.5 eV grid: energies, the interpolation bracket, f'' and angular frequencies.
#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "support/test_support.h"
#include "support/calculations.h"
#include "textio/units.h"
#include "transform/grid.h"

using namespace transform;
using testsupport::bits;

namespace {

// bits() compares bit patterns, so each expected literal, written with enough digits to name one
// double, must match to its last bit; a constant that differs even in its final place fails.
TEST(Constants, AreTheWidenedSinglePrecisionValues) {
    EXPECT_EQ(bits(PI_SINGLE), bits(3.1415925025939941406));
    EXPECT_EQ(bits(PLANCK_H), bits(6.6259999244211844075e-34));
    EXPECT_EQ(bits(ELEMENTARY_CHARGE), bits(1.6020000460965951409e-19));
}

TEST(Grid, WorkedExampleEnergiesAndInterpolation) {
    Calculation c = testsupport::calculationOf(testsupport::WORKED_TABLE);
    // Sentinels of -1.0 set before prepareGrid show which entries it writes: point 62 is built and
    // 63 is left alone, so 2T = 62 here, and f'' stops at 2T - 5 = 57, so point 58 keeps its f''
    // and omega.
    c.gridEnergy[63] = -1.0;
    c.gridFpp[58] = -1.0;
    c.gridOmega[58] = -1.0;
    testsupport::prepareGrid(c);
    // Grid energies run at 9.5 + k/2 eV: k = 1 gives 10.0, k = 62 gives 40.5.
    EXPECT_EQ(c.gridEnergy[1], 10.0);
    EXPECT_EQ(c.gridEnergy[62], 40.5);
    EXPECT_EQ(c.gridEnergy[63], -1.0) << "points above 2T are left alone";
    EXPECT_EQ(c.gridFpp[58], -1.0) << "points above 2T - 5 get no f''";
    EXPECT_EQ(c.gridOmega[58], -1.0);

    struct Point {
        int k;
        double energy, fpp, omega;
    };
    // Traced from the table's entries at 5.0 eV (f'' 1.0), 12.0 (4.0) and 20.0 (3.0): 10.0 eV
    // gives 1.0 + 3.0 * 5 / 7 = 3.1428..., and 15.0 eV gives 4.0 - 1.0 * 3 / 8 = 3.625.
    const Point points[] = {
        {1, 10.0, 3.1428571428571428, 1.5191160251671572e16},
        {2, 10.5, 3.3571428571428572, 1.5950718264255150e16},
        // The slope first, then times the offset: (dF * offset) / dE ends in ...572.
        {3, 11.0, 0x1.c924924924924p+1, 0},
        {5, 12.0, 4.0, 0},
        {11, 15.0, 3.625, 2.2786740377507356e16},
        {12, 15.5, 3.5625, 2.3546298390090932e16},
        {13, 16.0, 3.5, 2.4305856402674516e16},
        {14, 16.5, 3.4375, 2.5065414415258092e16},
        {33, 26.0, 2.5, 3.9497016654346080e16},
        {43, 31.0, 2.5, 0},
        {44, 31.5, 2.5, 0},
        {52, 35.5, 2.5, 5.3928618893434080e16},
        {57, 38.0, 2.5, 0},
    };
    for (const Point& p : points) {
        EXPECT_EQ(bits(c.gridEnergy[p.k]), bits(p.energy)) << "k = " << p.k;
        EXPECT_EQ(bits(c.gridFpp[p.k]), bits(p.fpp)) << "k = " << p.k << ": " << c.gridFpp[p.k];
        // A point listed with omega 0 has its angular frequency left unchecked; its energy and f''
        // are still compared.
        if (p.omega != 0) {
            EXPECT_EQ(bits(c.gridOmega[p.k]), bits(p.omega)) << "k = " << p.k;
        }
    }
}

TEST(Grid, SmallTopEnergies) {
    struct Case {
        std::int32_t top;
        std::int64_t gridPoints;
        std::int64_t interpolated;
    };
    // Each case gives T, the points built (2T) and the points given f'' (2T - 5): T = 3 builds 6
    // and interpolates 1. From T = 2 down no f'' is written, and for T of 0 or less, down to
    // INT32_MIN, point 1 is still built.
    const Case cases[] = {{3, 6, 1}, {2, 4, 0}, {1, 2, 0}, {0, 1, 0}, {-2, 1, 0}, {INT32_MIN, 1, 0}};
    for (const Case& c : cases) {
        Calculation calculation = testsupport::calculationOf({{1.0, 7.0}});
        // Points 1 to 8 start at -1.0, so any point prepareGrid does not write keeps that value.
        for (int k = 1; k <= 8; ++k) calculation.gridEnergy[k] = calculation.gridFpp[k] = -1.0;
        calculation.topEnergy = c.top;
        testsupport::prepareGrid(calculation);
        for (int k = 1; k <= 8; ++k) {
            bool built = k <= c.gridPoints, interpolated = k <= c.interpolated;
            EXPECT_EQ(calculation.gridEnergy[k], built ? 9.5 + k / 2.0 : -1.0) << "T = " << c.top << ", k = " << k;
            // The one table entry sits at 1.0 eV, below every grid energy, so each interpolated
            // point lies past the table and takes that entry's f'', 7.0.
            EXPECT_EQ(calculation.gridFpp[k], interpolated ? 7.0 : -1.0) << "T = " << c.top << ", k = " << k;
        }
    }
}

TEST(Bracket, EqualAndUnsortedEnergies) {
    struct Case {
        double g;
        std::int32_t j;
        double fpp;
    };
    // Two equal energies: the first is the upper end, the pair never has dE = 0.
    const Calculation equalEnergies = testsupport::calculationOf({{5.0, 1.0}, {12.0, 4.0}, {12.0, 6.0}, {20.0, 2.0}});
    // Below the first energy (g = 4.0) the bracket is entry 1 and f'' is its 1.0. At g = 16.0, j =
    // 4 (20.0 eV) with entry 3 below it: 6.0 + (16 - 12) * (2.0 - 6.0) / (20 - 12) = 4.0. Above
    // every energy, g = 21.0 gives j = 5, one past the last entry, and the last f'', 2.0.
    const Case equal[] = {{4.0, 1, 1.0}, {5.0, 1, 1.0}, {12.0, 2, 4.0}, {16.0, 4, 4.0}, {20.0, 4, 2.0}, {21.0, 5, 2.0}};
    for (const Case& c : equal) {
        const std::int32_t j = findBracket(equalEnergies, c.g);
        EXPECT_EQ(j, c.j) << "g = " << c.g;
        EXPECT_EQ(bits(interpolatedFpp(equalEnergies, c.g, j)), bits(c.fpp)) << "g = " << c.g;
    }
    // An unsorted table: the first entry at or above g is the upper end.
    const Calculation unsortedEnergies = testsupport::calculationOf({{0.0, 0.0}, {30.0, 30.0}, {20.0, 100.0}, {40.0, 40.0}});
    // At g = 35.0 the first entry at or above is 40.0 eV (j = 4), and the entry before it is 20.0
    // eV with 100.0: 100.0 + 15 * (40.0 - 100.0) / 20 = 55.0, although 30.0 eV lies closer below.
    const Case unsorted[] = {{25.0, 2, 25.0}, {30.0, 2, 30.0}, {35.0, 4, 55.0}, {41.0, 5, 40.0}, {-1.0, 1, 0.0}};
    for (const Case& c : unsorted) {
        const std::int32_t j = findBracket(unsortedEnergies, c.g);
        EXPECT_EQ(j, c.j) << "g = " << c.g;
        EXPECT_EQ(bits(interpolatedFpp(unsortedEnergies, c.g, j)), bits(c.fpp)) << "g = " << c.g;
    }
}

// The file is named relative to its folder: the name variable holds 60
// characters. Every read of a test goes into the same calculation.
class ReadSpectrumTest : public testsupport::TextIoTest {
protected:
    // The spectrum name is resolved against the working directory, so each test changes into its
    // own temporary folder.
    void SetUp() override {
        TextIoTest::SetUp();
        folder = testsupport::makeTempDir("spectrum");
        ASSERT_EQ(::chdir(folder.c_str()), 0);
    }
    void TearDown() override {
        // The working directory goes back to the build folder before the base class tears down, so
        // the temporary folder is no longer current.
        ASSERT_EQ(::chdir(KKF_BINARY_DIR), 0);
        TextIoTest::TearDown();
    }
    textio::Condition tryRead(const std::string& content, SpectrumRefusal& refusal) {
        testsupport::writeFile(folder + "/spectrum.dat", content);
        std::string name = "spectrum.dat";
        // The name goes in as fixed-length text of TEXT_LENGTH characters, spectrum.dat followed
        // by blanks.
        name.resize(TEXT_LENGTH, ' ');
        return readSpectrum(calculation, name.data(), TEXT_LENGTH, refusal);
    }
    SpectrumRefusal read(const std::string& content) {
        SpectrumRefusal refusal;
        // read requires the call to raise no condition and hands back only the refusal; tryRead
        // leaves the condition to its caller.
        testsupport::expectNone(tryRead(content, refusal));
        return refusal;
    }
    std::string folder;
    // One calculation serves every read of a test, so rows left by a longer table are still there
    // for the next read.
    Calculation calculation;
};

TEST_F(ReadSpectrumTest, TopEnergyIsTheLastEnergyTruncated) {
    struct Case {
        std::string lastEnergy;
        std::int32_t top;
    };
    // T is the last energy truncated toward zero: 31.9 gives 31, -2.5 gives -2, and -3E9, below
    // the range of a 32-bit integer, gives INT32_MIN.
    const Case cases[] = {{"31.0", 31}, {"31.9", 31}, {"30000.9", 30000}, {"0.7", 0}, {"-2.5", -2},
                          {"500000.99", 500000}, {"-3E9", INT32_MIN}};
    for (const Case& c : cases) {
        ASSERT_EQ(read("2\n1.0 1.0\n" + c.lastEnergy + " 2.0\n"), SpectrumRefusal::NONE) << c.lastEnergy;
        EXPECT_EQ(calculation.topEnergy, c.top) << c.lastEnergy;
        EXPECT_EQ(calculation.entryCount, 2);
        EXPECT_EQ(textio::unitTable().unit[0], textio::FREE_UNIT) << "unit 1 is disconnected again";
    }
}

TEST_F(ReadSpectrumTest, TablesTheProgramCannotHoldAreRefused) {
    struct Case {
        std::string content;
        SpectrumRefusal refusal;
    };
    // 500000.99 is accepted in the test above, with T = 500000, while 500001.0 here is refused.
    const Case cases[] = {
        {"0\n", SpectrumRefusal::TOO_FEW_ENTRIES},
        {"-4\n1.0 1.0\n", SpectrumRefusal::TOO_FEW_ENTRIES},
        {"1000001\n", SpectrumRefusal::TOO_MANY_ENTRIES},  // refused before any row is read
        {"1\n500001.0 1.0\n", SpectrumRefusal::ENERGY_TOO_HIGH},
        {"1\n1E300 1.0\n", SpectrumRefusal::ENERGY_TOO_HIGH},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.content), c.refusal) << c.content;
        EXPECT_EQ(textio::unitTable().unit[0], textio::FREE_UNIT) << c.content;
    }
}

TEST_F(ReadSpectrumTest, RowsPersistBeyondAShorterTable) {
    // Three entries, then one: the second read overwrites entry 1 only, keeps entries 2 and 3 from
    // the first, takes T = 7 from its one energy 7.0, and never reads past its count.
    ASSERT_EQ(read("3\n5.0 1.0\n12.0 4.0\n20.0 3.0\n"), SpectrumRefusal::NONE);
    ASSERT_EQ(read("1\n7.0 2.0\nthis record is never read\n"), SpectrumRefusal::NONE);
    EXPECT_EQ(calculation.inputEnergy[1], 7.0);
    EXPECT_EQ(calculation.inputEnergy[2], 12.0);
    EXPECT_EQ(calculation.inputFpp[3], 3.0);
    EXPECT_EQ(calculation.topEnergy, 7);
}

// Unusual but legal files: the byte after a closing quote separates as it
// stands. A carriage return there ends no record, and after a tab a comma
// ends a null value. Entry 1 starts at zero, as when the program starts.
TEST_F(ReadSpectrumTest, ByteAfterAClosingQuote) {
    struct Case {
        std::string content;
        double energy1, fpp1, energy2, fpp2;
        std::int32_t top;
        std::int64_t k;  // a grid point and its f''
        double fpp;
    };
    // With T = 40, point 12 sits at 15.5 eV between 0.0 and 40.0 eV: f'' 6.0 and 1.0 give 6.0 -
    // 5.0 * 15.5 / 40 = 4.0625, and 0.0 and 1.0 give 0.3875. With T = 7, point 1 at 10.0 eV lies
    // above both entries and takes the last f'', 8.0.
    const Case cases[] = {
        {"2\n''\r6\n7 8", 0.0, 6.0, 7.0, 8.0, 7, 1, 8.0},
        {"2\r\n''\r6\r\n40 1\r\n7 8\r\n", 0.0, 6.0, 40.0, 1.0, 40, 12, 4.0625},
        {"2\r\n''\t,6\r\n40 1\r\n", 0.0, 0.0, 40.0, 1.0, 40, 12, 0.3875},
    };
    for (const Case& c : cases) {
        // Entry 1 is reset for each case, so a value the file leaves null shows as 0.0 and not as
        // the previous case's value.
        calculation.inputEnergy[1] = calculation.inputFpp[1] = 0.0;
        ASSERT_EQ(read(c.content), SpectrumRefusal::NONE) << testsupport::visible(c.content);
        EXPECT_EQ(calculation.inputEnergy[1], c.energy1) << testsupport::visible(c.content);
        EXPECT_EQ(calculation.inputFpp[1], c.fpp1) << testsupport::visible(c.content);
        EXPECT_EQ(calculation.inputEnergy[2], c.energy2) << testsupport::visible(c.content);
        EXPECT_EQ(calculation.inputFpp[2], c.fpp2) << testsupport::visible(c.content);
        EXPECT_EQ(calculation.topEnergy, c.top) << testsupport::visible(c.content);
        testsupport::prepareGrid(calculation);
        EXPECT_EQ(bits(calculation.gridFpp[c.k]), bits(c.fpp))
            << testsupport::visible(c.content) << ": " << calculation.gridFpp[c.k];
    }
}

TEST_F(ReadSpectrumTest, EndBeforeTheCountIsAnEndOfFile) {
    SpectrumRefusal refusal;
    // Three entries are declared but only two follow, so the read meets the end of file: condition
    // 6501 on a READ, with the name reported without its padding blanks.
    auto raised = testsupport::expectCondition(tryRead("3\n5.0 1.0\n12.0 4.0\n", refusal));
    EXPECT_EQ(raised.number(), 6501);
    EXPECT_EQ(raised.kind(), textio::StatementKind::READ);
    EXPECT_EQ(raised.name(), "spectrum.dat");
}

}  // namespace

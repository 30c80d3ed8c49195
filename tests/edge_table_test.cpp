// Chantler's f'' on the 0.5 eV grid: element and edge names, the table's
// end, the interpolation and the table text against what
// scripts/kkfprime-prepare writes (tests/data/chantler-tables.txt).
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "edge/chantler_table.h"
#include "edge/elementary.h"
#include "support/test_support.h"
#include "support/text_summary.h"

namespace {

using edge::ElementTable;

// Loads data/chantler.dat once, on the first call, through the static's initializer, and later
// calls share that object. A refusal is recorded as a test failure with its line, yet whatever was
// loaded is still kept and returned.
const edge::ElementData& shippedData() {
    static const edge::ElementData data = [] {
        edge::ElementData loaded;
        auto refusal = edge::loadElementData(testsupport::sourcePath("data/chantler.dat"), loaded);
        if (refusal) ADD_FAILURE() << refusal->line;
        return loaded;
    }();
    return data;
}

// Z from findElement is 1-based, so element Z sits at index Z - 1. On a refusal z stays 0, the
// index wraps to the largest size_t, and at() throws. The message dereferences refusal only when
// the expectation fails.
const ElementTable& element(const std::string& name) {
    int z = 0;
    auto refusal = edge::findElement(shippedData().index, name, z);
    EXPECT_FALSE(refusal) << *refusal;
    return shippedData().elements.at(static_cast<std::size_t>(z - 1));
}

// Same pattern as element(): a refusal fails the test and the default-constructed edge is
// returned.
edge::AbsorptionEdge edgeOf(const ElementTable& table, const std::string& name) {
    edge::AbsorptionEdge found;
    auto refusal = edge::findEdge(table, name, found);
    EXPECT_FALSE(refusal) << *refusal;
    return found;
}

// ---- Names, the table's end and the grid ----

TEST(ElementAndEdge, NamesAreFoundInAnyCapitals) {
    // Every mix of capitals must resolve to Z = 26.
    for (const char* name : {"Fe", "fe", "FE", "fE"}) {
        int z = 0;
        EXPECT_FALSE(edge::findElement(shippedData().index, name, z)) << name;
        EXPECT_EQ(z, 26) << name;
    }
    int z = 0;
    // A one-letter symbol in lower case, and the last element the tabulation covers.
    EXPECT_FALSE(edge::findElement(shippedData().index, "u", z));
    EXPECT_EQ(z, 92);
    // Edge names match in any capitals too, and the found edge carries its capitalized name.
    EXPECT_EQ(edgeOf(element("Gd"), "l3").name, "L3");
    EXPECT_EQ(edgeOf(element("Gd"), "l3").energy, 7243.0);
}

TEST(ElementAndEdge, RefusalsSayWhatIsKnown) {
    int z = 0;
    // A number is no element name. Np is known by name but lies past Z = 92, so its refusal gives
    // Z and the covered range rather than calling it unknown.
    EXPECT_EQ(edge::findElement(shippedData().index, "Xx", z).value_or(""), "unknown element 'Xx'");
    EXPECT_EQ(edge::findElement(shippedData().index, "26", z).value_or(""), "unknown element '26'");
    EXPECT_EQ(edge::findElement(shippedData().index, "Np", z).value_or(""),
              "Np (Z = 93): Chantler's tabulation covers Z = 1 to 92");
    edge::AbsorptionEdge found;
    // An unknown edge is refused with the element's own edges listed.
    EXPECT_EQ(edge::findEdge(element("Fe"), "k1", found).value_or(""),
              "Fe has no k1 edge; its edges are K, L1, L2, L3, M1, M2, M3, M4, M5");
}

TEST(TableEnd, RefusalsNotesAndWarningsAsTheScriptGivesThem) {
    // Common tail of the warning given when the table ends below 4 times the element's K edge;
    // each case prefixes its own end energy, element and K edge energy.
    const std::string kShellWarning =
        " eV): the K shell's contribution is missing from f'. Measured at L3 edges (Gd, Pt), a table to 4 times "
        "the edge puts f' off by up to 2.7-2.8 e (+2.3 to +2.7 e on average), one to 10 times by up to 1.7-1.8 e, "
        "against 1.1-1.2 e with the default table; see --help";
    // An empty refusal means success, and only then are lastEnergy and warnings checked; no times
    // means no --to.
    struct Case {
        const char* element;
        const char* edge;
        std::optional<double> times;
        std::string refusal;
        double lastEnergy;
        std::vector<std::string> warnings;
    };
    // Worked: Fe K --to 4 ends at 4 × 7112 = 28448 eV; no --to ends at the longest table,
    // 500000.5; --to 1 gives 7112, not above the edge, so it is refused; U L3 gives 0.5 × 17166 =
    // 8583; 100 × 7112 = 711200 is held to 500000.5 with a note; Gd L3 gives 4 × 7243 = 28972,
    // below 4 × 50239 = 200956, hence the K-shell warning; Se's 1.00007 × 12658 stays unrounded as
    // lastEnergy and prints as 12658.9.
    const std::vector<Case> cases = {
        {"Fe", "K", std::nullopt, "", 500000.5, {}},
        {"Fe", "K", 4.0, "", 28448.0, {}},
        {"Fe", "K", 1.0, "--to 1 ends the table at 7112 eV, not above the Fe K edge (7112 eV)", 0, {}},
        {"U", "L3", 0.5, "--to 0.5 ends the table at 8583 eV, not above the U L3 edge (17166 eV)", 0, {}},
        {"Fe", "M4", std::nullopt, "the Fe M4 edge (2 eV) lies below kkfprime's grid, which starts at 10 eV", 0, {}},
        {"Fe", "K", 100.0, "", 500000.5,
         {"note: 100 times the edge lies beyond kkfprime's longest table; the table ends at 500000 eV"}},
        {"Gd", "L3", 4.0, "", 28972.0,
         {"warning: the table ends at 28972 eV, below 4 times the Gd K edge (200956" + kShellWarning}},
        {"Se", "K", 1.00007, "", 1.00007 * 12658.0,
         {"warning: the table ends at 12658.9 eV, below 4 times the Se K edge (50632" + kShellWarning}},
    };
    for (const Case& c : cases) {
        const ElementTable& table = element(c.element);
        edge::TableEnd end;
        auto refusal = edge::findTableEnd(table, edgeOf(table, c.edge), c.times, end);
        EXPECT_EQ(refusal.value_or(""), c.refusal) << c.element << " " << c.edge;
        // end is not filled on a refusal, so nothing more can be compared.
        if (refusal) continue;
        EXPECT_EQ(end.lastEnergy, c.lastEnergy) << c.element << " " << c.edge;
        EXPECT_EQ(end.warnings, c.warnings) << c.element << " " << c.edge;
    }
}

TEST(Grid, CountsAndEnergies) {
    // The grid starts at 10 eV in 0.5 eV steps, so the count is floor((last - 10) / 0.5) + 1:
    // (500000.5 - 10) / 0.5 = 999981 gives 999982, 28448.4999 floors to the same 56877 as 28448,
    // and 10.5 gives 2. gridEnergy(999981) = 10 + 0.5 × 999981 maps back to the last point.
    EXPECT_EQ(edge::gridCount(500000.5), 999982u);
    EXPECT_EQ(edge::gridCount(28448.0), 56877u);
    EXPECT_EQ(edge::gridCount(28448.4999), 56877u);
    EXPECT_EQ(edge::gridCount(10.5), 2u);
    EXPECT_EQ(edge::gridEnergy(999981), 500000.5);
}

// ---- The interpolation ----

// A small table: a repeated energy (an edge) and a zero f''.
ElementTable smallTable() {
    // The two 20.0 entries make a jump from 3 to 5 as at an edge, and the 0.0 at the start
    // exercises the floor on f''.
    ElementTable table;
    table.z = 1;
    table.symbol = "H";
    table.energies = {1.01, 10.0, 20.0, 20.0, 40.0};
    table.f2 = {0.0, 2.0, 3.0, 5.0, 1.0};
    return table;
}

TEST(ChantlerF2, FollowsLogLogLinesAndHoldsTheEnds) {
    const edge::ChantlerF2 f2(smallTable());
    // Beyond the table the end values hold; a zero counts as 1e-99.
    EXPECT_EQ(f2.at(1000.0), edge::portableExp(edge::portableLog(1.0)));
    EXPECT_EQ(f2.at(0.5), edge::portableExp(edge::portableLog(1e-99)));
    // At a repeated energy the last of its points counts; just below, the line towards the first.
    EXPECT_EQ(f2.at(20.0), edge::portableExp(edge::portableLog(5.0)));
    // 19.9999 lies on the 10 to 20 eV segment, which ends at 3, not at the 5 after the jump.
    EXPECT_NEAR(f2.at(19.9999), 3.0, 1e-4);
    // Between points: f'' = 2 (E/10)^(ln 1.5 / ln 2) from 10 to 20 eV.
    EXPECT_NEAR(f2.at(15.0), 2.0 * std::pow(1.5, std::log(1.5) / std::log(2.0)), 1e-13);
    // From (20, 5), the last point at the jump, to (40, 1) the slope is ln 0.2 / ln 2, and 30 eV
    // is 1.5 times 20 eV.
    EXPECT_NEAR(f2.at(30.0), 5.0 * std::pow(1.5, std::log(0.2) / std::log(2.0)), 1e-13);
    // One energy at a time or many: the same bits.
    const std::vector<double> energies = {40.0, 15.0, 20.0, 12.0, 1.5, 39.0};
    std::vector<double> values(energies.size());
    f2.at(energies, values);
    for (std::size_t i = 0; i < energies.size(); ++i) EXPECT_EQ(values[i], f2.at(energies[i])) << energies[i];
}

// With the C library's logarithm and exponential in place of ours, every
// value is xraydb's to the bit (numpy's own AVX-512 ones turned off): the
// search, the floor, the order of operations are the same. (The printed
// table cannot show that: 7 digits hide any last-bit change.)
TEST(ChantlerF2, SameArithmeticAsXraydbToTheBit) {
#ifdef _WIN32
    GTEST_SKIP() << "xraydb is asked through Debian's python3, not on Windows";
#else
    if (!testsupport::launcher().empty()) GTEST_SKIP() << "the C library of the emulated build is another";
    const std::vector<std::string> elements = {"H", "Fe", "Se", "Gd", "U"};
    // The helper script is expected to write f'' as raw doubles for each named element in turn,
    // which the size check below holds it to.
    std::string command = "/usr/bin/python3 " + testsupport::sourcePath("tests/support/xraydb-f2");
    for (const std::string& name : elements) command += " " + name;
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string bytes;
    char buffer[1 << 16];
    // Reads the pipe to its end before pclose, so the status belongs to a finished script.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, got);
    if (pclose(pipe) != 0) GTEST_SKIP() << "xraydb or numpy is not installed, or python3 is missing";
    // Every fifth grid point, 2.5 eV apart. (n + 4) / 5 counts indices 0, 5, ... up to n - 1: for
    // n = 999982 that is 199997 points, the last at index 999980.
    const std::size_t perElement = (edge::gridCount(edge::LONGEST_LAST_ENERGY) + 4) / 5;
    // 8 bytes per double, elements one after another.
    ASSERT_EQ(bytes.size(), elements.size() * perElement * 8);
    const auto libraryLog = [](double x) noexcept { return std::log(x); };
    const auto libraryExp = [](double x) noexcept { return std::exp(x); };
    std::size_t at = 0;
    for (const std::string& name : elements) {
        // The log and exp given here replace portableLog and portableExp for this comparison only.
        const edge::ChantlerF2 f2(element(name), {libraryLog, libraryExp});
        std::size_t differing = 0;
        for (std::size_t i = 0; i < perElement; ++i, at += 8) {
            std::uint64_t bits = 0;
            // Assembles the bytes least significant first, so the stream is read as little-endian
            // whatever the host's byte order.
            for (int b = 7; b >= 0; --b) bits = bits << 8 | static_cast<unsigned char>(bytes[at + b]);
            // Compared as bit patterns, so even a last-bit difference counts.
            if (std::bit_cast<std::uint64_t>(f2.at(edge::gridEnergy(5 * i))) != bits) ++differing;
        }
        EXPECT_EQ(differing, 0u) << name << ": of " << perElement;
    }
#endif
}

TEST(TableText, RowsAsPrintfWritesThem) {
    struct Case {
        double energy, f2;
        const char* text;
    };
    // Energy with one decimal, f'' as %.6e; the trailing comments give which way the stored double
    // rounds at the seventh digit, and a three-digit exponent widens the row.
    const Case cases[] = {
        {10.0, 1.34548e+00, "10.0 1.345480e+00\n"},
        {500000.5, 9.2629114999e-04, "500000.5 9.262911e-04\n"},
        {7112.5, 2.6526485, "7112.5 2.652649e+00\n"},    // the double lies above ...485: up
        {20.0, 1.0000015, "20.0 1.000001e+00\n"},        // ... below ...0015: down
        {10.5, 9.9999995e-100, "10.5 9.999999e-100\n"},  // ... below: down, three exponent digits
        {11.0, 123456789.0, "11.0 1.234568e+08\n"},
    };
    for (const Case& c : cases) {
        char text[edge::ROW_TEXT_SIZE];
        // tableRowText returns the number of characters it wrote, and the row is taken by that
        // length.
        EXPECT_EQ(std::string(text, static_cast<std::size_t>(edge::tableRowText(c.energy, c.f2, text))), c.text);
    }
    // Six significant digits as %g gives them: 500000.5 prints as 500000, 12658.886 as 12658.9,
    // and 1e-5 with printf's two-digit exponent.
    EXPECT_EQ(edge::shortNumber(500000.5), "500000");
    EXPECT_EQ(edge::shortNumber(12658.8860600), "12658.9");
    EXPECT_EQ(edge::shortNumber(1e-5), "1e-05");
}

// ---- Whole tables against the script's ----

struct ScriptTable : testsupport::RecordedText {
    // RecordedText carries the lines, bytes and hash of the expected table text, which
    // readRecordedText fills.
    std::string element, edge;
    std::optional<double> times;
    std::vector<std::string> printed;  // what the script prints, the table's name as TABLE
};

// Z and the script's "about ... e" of the relativistic term.
std::map<int, std::string>& scriptRelativisticTerms() {
    // Filled as a side effect of scriptTables() and keyed by Z; being function-static, every test
    // sees the same map.
    static std::map<int, std::string> terms;
    return terms;
}

// Each fixture line starts with a keyword: case opens a new table (element, edge, then times or -
// for none), printed appends one line of the script's output, relativistic records one element's
// term, and any other keyword goes to readRecordedText for the latest table, or is dropped before
// the first case. A fixture that cannot be opened yields no tables.
std::vector<ScriptTable> scriptTables() {
    std::ifstream fixture(testsupport::sourcePath("tests/data/chantler-tables.txt"));
    std::vector<ScriptTable> tables;
    std::string line;
    while (std::getline(fixture, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "case") {
            std::string times;
            tables.emplace_back();
            words >> tables.back().element >> tables.back().edge >> times;
            if (times != "-") tables.back().times = std::stod(times);
        } else if (kind == "printed") {
            // Drops the one separator after the keyword, so leading spaces of the printed line
            // survive.
            words.get();
            std::getline(words, tables.back().printed.emplace_back());
        } else if (kind == "relativistic") {
            int z = 0;
            words >> z >> scriptRelativisticTerms()[z];
        } else if (!tables.empty()) {
            testsupport::readRecordedText(kind, words, tables.back());
        }
    }
    return tables;
}

TEST(PreparedTable, SameBytesAsTheScriptsTables) {
    const std::vector<ScriptTable> tables = scriptTables();
    ASSERT_EQ(tables.size(), 6u);
    for (const ScriptTable& expected : tables) {
        const std::string name = expected.element + " " + expected.edge + (expected.times ? " --to 4" : "");
        const ElementTable& table = element(expected.element);
        edge::TableEnd end;
        ASSERT_FALSE(edge::findTableEnd(table, edgeOf(table, expected.edge), expected.times, end)) << name;
        // Counts lines and bytes and hashes all the text fed to it.
        testsupport::TextSummary summary(expected.lines);
        // std::ref passes the summary itself, not a copy, so its counts can be read back below.
        edge::writeTableText(edge::ChantlerF2(table), edge::gridCount(end.lastEnergy), std::ref(summary));
        EXPECT_EQ(summary.lines(), expected.lines) << name;
        EXPECT_EQ(summary.bytes(), expected.bytes) << name;
        EXPECT_EQ(summary.hash(), expected.hash) << name;
        // "TABLE" as the file name, as the fixture records the script's lines.
        EXPECT_EQ(edge::preparedLines("TABLE", edge::gridCount(end.lastEnergy), table, edgeOf(table, expected.edge)),
                  expected.printed)
            << name;
    }
}

TEST(PreparedTable, RelativisticTermOfEveryElementAsTheScriptPrintsIt) {
    // Called only to fill scriptRelativisticTerms().
    scriptTables();
    // One term per element, Z = 1 to 92.
    ASSERT_EQ(scriptRelativisticTerms().size(), 92u);
    for (const auto& [z, text] : scriptRelativisticTerms()) {
        char printed[edge::ROW_TEXT_SIZE];
        // Fixed with two decimals, as the script prints its "about ... e"; ROW_TEXT_SIZE serves
        // only as a large enough buffer.
        const auto result = std::to_chars(printed, printed + sizeof printed, edge::relativisticTerm(z),
                                          std::chars_format::fixed, 2);
        EXPECT_EQ(std::string(printed, result.ptr), text) << "Z = " << z;
    }
}

// A Windows console program ends its lines in CR LF.
std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The driver as a process: Gd L3 to 4 times the edge, with its warning, and
// a refusal.
TEST(PreparedTable, DriverWritesTheTableAndPrintsAsTheScript) {
    const std::vector<ScriptTable> tables = scriptTables();
    // The sixth fixture case must be Gd L3 with --to 4, as asserted next.
    const ScriptTable& gadolinium = tables.at(5);
    ASSERT_EQ(gadolinium.element + " " + gadolinium.edge, "Gd L3");
    const std::string folder = testsupport::makeTempDir("edge_prepare_driver");
    const std::string data = testsupport::sourcePath("data/chantler.dat");
    testsupport::RunOptions options;
    options.workingDirectory = folder;
    // Lower-case names exercise the driver's lookup, and running in the temporary folder puts the
    // relative table.dat there.
    auto run = testsupport::runProgram(
        {testsupport::driverPath("edge_prepare_driver"), data, "gd", "l3", "table.dat", "4"}, options);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    std::string printed;
    for (const std::string& line : gadolinium.printed)
        printed += (line.substr(0, 5) == "TABLE" ? "table.dat" + line.substr(5) : line) + "\n";
    EXPECT_EQ(withoutCarriageReturns(run.standardOutput), printed);
    // rfind from position 0 matches only at the start: the warning must open standard error.
    EXPECT_EQ(run.standardError.rfind("warning: the table ends at 28972 eV, below 4 times the Gd K edge", 0), 0u)
        << run.standardError;
    const std::string table = testsupport::readFile(folder + "/table.dat");
    testsupport::TextSummary summary(gadolinium.lines);
    // The file, fed whole in one call, must hash as the fixture's text.
    summary(table);
    EXPECT_EQ(summary.hash(), gadolinium.hash);

    // An unknown element: status 1 and one line prefixed with the program's name.
    run = testsupport::runProgram({testsupport::driverPath("edge_prepare_driver"), data, "Xx", "K", "x.dat"}, options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(withoutCarriageReturns(run.standardError), "kkfprime-prepare: unknown element 'Xx'\n");
}

// ---- The table file ----

std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted, since directory_iterator's order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TableFile, WrittenWholeThroughATemporaryFile) {
    const std::string folder = testsupport::makeTempDir("edge_table_file");
    const std::string path = folder + "/h-k-edge.dat";
    const edge::ChantlerF2 f2(smallTable());
    // A refusal comes back as the optional's text; empty means the three rows were written.
    ASSERT_FALSE(edge::writeTableFile(path, f2, 3, false));
    // The file begins with the row count, then rows at the first three grid energies, built here
    // with the same row writer.
    std::string expected = "3\n";
    char row[edge::ROW_TEXT_SIZE];
    for (std::size_t i = 0; i < 3; ++i)
        expected.append(row, static_cast<std::size_t>(edge::tableRowText(edge::gridEnergy(i), f2.at(edge::gridEnergy(i)), row)));
    EXPECT_EQ(testsupport::readFile(path), expected);
#ifndef _WIN32
    // Readable and writable as any new file of the user's (the umask applies).
    const mode_t mask = umask(0);
    umask(mask);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // A new file gets 0666 less the umask.
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
#endif

    // An existing table stays as it is without overwrite, and is replaced with it.
    testsupport::writeFile(path, "old\n");
    // Without overwrite an existing file is refused and left untouched.
    EXPECT_EQ(edge::writeTableFile(path, f2, 3, false).value_or(""), path + " exists; --force overwrites it");
    EXPECT_EQ(testsupport::readFile(path), "old\n");
    ASSERT_FALSE(edge::writeTableFile(path, f2, 3, true));
    EXPECT_EQ(testsupport::readFile(path), expected);
    // Only the table remains in the folder.
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"h-k-edge.dat"});  // no temporary file left

    const std::string nowhere = folder + "/no-such-folder/table.dat";
    // The system's error text follows the path.
    EXPECT_EQ(edge::writeTableFile(nowhere, f2, 3, false).value_or(""), nowhere + ": No such file or directory");
}

}  // namespace

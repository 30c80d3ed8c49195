// The element data file (data/chantler.dat) and its reader: every number
// against xraydb, and one-line refusals of damaged files.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "edge/element_data.h"
#include "support/test_support.h"

namespace {

using edge::ElementData;
using edge::ElementTable;

// Built on the first call only; every later call returns the same string.
const std::string& dataPath() {
    static const std::string path = testsupport::sourcePath("data/chantler.dat");
    return path;
}

// Parses the shipped file once, on first use, for every test that needs the whole file. A refusal
// records a test failure carrying the refusal's line, but what loadElementData left in the data is
// still returned. Later tests then compare against that instead of crashing.
const ElementData& shippedData() {
    static const ElementData data = [] {
        ElementData loaded;
        auto refusal = edge::loadElementData(dataPath(), loaded);
        if (refusal) ADD_FAILURE() << refusal->line;
        return loaded;
    }();
    return data;
}

// Comparing bit patterns rather than doubles with == keeps 0.0 and -0.0 apart, and demands the
// exact value down to the last bit.
std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// ---- Numbers of the file ----

TEST(DataNumber, ReadsExactlyTheFormsTheFileUses) {
    // One text given to readDataNumber, whether it must be accepted, and the value it must then
    // yield bit for bit.
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"1.01", true, 1.01},
        {"0.0", true, 0.0},
        {"7112.0", true, 7112.0},
        {"1e-05", true, 1e-05},
        {"2.5e+20", true, 2.5e+20},
        {"9007199254740991", true, 9007199254740991.0},  // 2^53 - 1: the largest digits taken
        {"1.234e-19", true, 1.234e-19},                  // 1234 / 10^22
        {"1.234e-20", false, 0},                         // 1234 / 10^23: two roundings
        {"0x1.235a1371cccc0p+0", true, 0x1.235a1371cccc0p+0},
        {"0x1.8p+1", true, 3.0},
        {"0x1.fffffffffffffp+1023", true, 0x1.fffffffffffffp+1023},
        {"0x1.0p-1022", true, 0x1.0p-1022},
        {"9007199254740992", false, 0},  // 2^53: not always exact
        {"1e23", false, 0},              // 10^23 is no exact double
        {"1e-22", true, 1e-22},
        {"-1.0", false, 0},
        {"+1.0", false, 0},
        {".5", false, 0},
        {"1.", false, 0},
        {"1.0e", false, 0},
        {"1.0e+", false, 0},
        {"1.0 ", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"", false, 0},
        {"0x1.p+0", false, 0},
        {"0x1.8p1", false, 0},
        {"0x1.8", false, 0},
        {"0x1.00000000000000p+0", false, 0},  // 14 fraction digits
        {"0x1.0p+1024", false, 0},
        {"0x1.0p-1023", false, 0},           // subnormal: never in the file
        {"0x0.8p+0", false, 0},
    };
    for (const Case& c : cases) {
        // No accepted case expects -1.0. A reader that returns true without storing anything
        // therefore fails the bit comparison.
        double value = -1.0;
        EXPECT_EQ(edge::readDataNumber(c.text, value), c.ok) << c.text;
        // A refused text's value is not examined, so the reader may leave it or change it.
        if (c.ok) {
            EXPECT_EQ(bitsOf(value), bitsOf(c.value)) << c.text;
        }
    }
}

// ---- The shipped file against xraydb ----

// xraydb's values, printed as hexadecimal text by tests/support/xraydb-values.
struct XraydbValues {
    // Filled in the order the lines arrive: every word of the symbols lines, and one table per
    // element line.
    std::vector<std::string> symbols;
    std::vector<ElementTable> elements;
};

// Returns false (and says why) where xraydb cannot be asked.
bool askXraydb(XraydbValues& values, std::string& why) {
#ifdef _WIN32
    (void)values;
    // On Windows the test that needs these values is skipped, not failed.
    why = "xraydb is asked through Debian's python3, not on Windows";
    return false;
#else
    const std::string command = "/usr/bin/python3 " + testsupport::sourcePath("tests/support/xraydb-values");
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        why = "python3 could not be started";
        return false;
    }
    std::string text;
    // The loop appends whatever fread returns until it returns 0, at end of output or on a read
    // error.
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    // pclose gives the child's wait status. Any nonzero status, whether python3 is missing, the
    // import failed or the script exited with an error, is taken as no xraydb, and the caller
    // skips.
    const int status = pclose(pipe);
    if (status != 0) {
        why = "xraydb is not installed (python3-xraydb), or python3 is missing";
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    // std::strtod reads hexadecimal-float text such as 0x1.8p+1 exactly, so the printed values
    // come back with the same bits. A malformed word is not detected here.
    auto hex = [](const std::string& word) { return std::strtod(word.c_str(), nullptr); };
    // Lines are "symbols S...", "element Z SYMBOL", "edge NAME ENERGY" and "point ENERGY F2". Edge
    // and point lines attach to the latest element, so they need an element line before them. Any
    // other first word is ignored.
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, a, b;
        words >> kind >> a >> b;
        if (kind == "symbols") {
            values.symbols.push_back(a);
            // The first two symbols were taken as a and b; b is empty when the line names only one
            // symbol.
            if (!b.empty()) values.symbols.push_back(b);
            for (std::string symbol; words >> symbol;) values.symbols.push_back(symbol);
        } else if (kind == "element") {
            values.elements.push_back(ElementTable{});
            values.elements.back().z = std::atoi(a.c_str());
            values.elements.back().symbol = b;
        } else if (kind == "edge") {
            values.elements.back().edges.push_back({a, hex(b)});
        } else if (kind == "point") {
            values.elements.back().energies.push_back(hex(a));
            values.elements.back().f2.push_back(hex(b));
        }
    }
    return true;
#endif
}

// An ASSERT here returns from this helper only. The first differing point ends this vector's
// comparison, but the calling test goes on to the next one.
void expectSameDoubles(const std::vector<double>& file, const std::vector<double>& xraydb, const std::string& what) {
    ASSERT_EQ(file.size(), xraydb.size()) << what;
    for (std::size_t i = 0; i < file.size(); ++i)
        ASSERT_EQ(bitsOf(file[i]), bitsOf(xraydb[i])) << what << " point " << i << ": " << file[i] << " against "
                                                      << xraydb[i];
}

TEST(ShippedData, HoldsExactlyWhatXraydbHolds) {
    XraydbValues xraydb;
    std::string why;
    if (!askXraydb(xraydb, why)) GTEST_SKIP() << why;
    const ElementData& data = shippedData();
    EXPECT_EQ(data.index.symbols, xraydb.symbols);
    // Both sides must hold 92 elements; index 91, the last, is uranium in the cut-file test below.
    ASSERT_EQ(data.elements.size(), 92u);
    ASSERT_EQ(xraydb.elements.size(), 92u);
    std::size_t points = 0;
    for (std::size_t i = 0; i < data.elements.size(); ++i) {
        const ElementTable& file = data.elements[i];
        const ElementTable& expected = xraydb.elements[i];
        EXPECT_EQ(file.z, expected.z);
        EXPECT_EQ(file.symbol, expected.symbol);
        ASSERT_EQ(file.edges.size(), expected.edges.size()) << file.symbol;
        for (std::size_t e = 0; e < file.edges.size(); ++e) {
            EXPECT_EQ(file.edges[e].name, expected.edges[e].name) << file.symbol;
            EXPECT_EQ(bitsOf(file.edges[e].energy), bitsOf(expected.edges[e].energy))
                << file.symbol << " " << file.edges[e].name;
        }
        expectSameDoubles(file.energies, expected.energies, file.symbol + " energies");
        expectSameDoubles(file.f2, expected.f2, file.symbol + " f''");
        points += file.energies.size();
    }
    // The total point count over all elements ties the file to xraydb's full tables, not just to
    // matching sizes element by element.
    EXPECT_EQ(points, 133952u);
}

// A browser reads the index and then one element's section, by its bytes;
// the preparation reads them from the file the same way.
TEST(ShippedData, OneSectionReadsAloneAsInTheWholeFile) {
    const std::string text = testsupport::readFile(dataPath());
    edge::ElementIndex index;
    // The index is parsed from only the first 8192 bytes, as a browser would fetch them. This
    // requires the whole header to fit in those bytes.
    auto refusal = edge::readElementIndex(text.substr(0, 8192), dataPath(), index);
    ASSERT_FALSE(refusal) << refusal->line;
    edge::ElementIndex loadedIndex;
    refusal = edge::loadElementIndex(dataPath(), loadedIndex);
    ASSERT_FALSE(refusal) << refusal->line;
    EXPECT_EQ(loadedIndex.symbols, index.symbols);
    EXPECT_EQ(loadedIndex.headerLength, index.headerLength);
    // Sections are indexed by Z - 1. Each sampled section is read three ways: from its byte range
    // of the text, from the file by its place, and as part of the whole-file parse. All three must
    // agree.
    for (int z : {1, 26, 34, 64, 92}) {
        const edge::SectionPlace& place = index.sections[z - 1];
        ElementTable table;
        refusal = edge::readElementSection(std::string_view(text).substr(place.offset, place.length), dataPath(),
                                           place, table);
        ASSERT_FALSE(refusal) << refusal->line;
        ElementTable loaded;
        refusal = edge::loadElementTable(dataPath(), place, loaded);
        ASSERT_FALSE(refusal) << refusal->line;
        expectSameDoubles(loaded.f2, table.f2, table.symbol + " loaded alone");
        const ElementTable& whole = shippedData().elements[z - 1];
        EXPECT_EQ(table.symbol, whole.symbol);
        EXPECT_EQ(table.edges.size(), whole.edges.size());
        expectSameDoubles(table.energies, whole.energies, table.symbol);
        expectSameDoubles(table.f2, whole.f2, table.symbol);
    }
}

// ---- Damaged files ----

const std::vector<std::vector<std::string>> FIXTURE_SECTIONS = {
    {"element 1 H", "edges 1", "K 13.6", "points 3", "1.01 0.0", "10.0 0x1.8p+1", "20.0 2.5", "end"},
    {"element 2 He", "edges 2", "K 24.6", "L1 1.5", "points 2", "1.01 0.5", "30.0 0.25", "end"},
};

// Every line gets a newline, the last one too, so a text's length is the sum of its line lengths
// plus the number of lines.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Zero-padded to ten digits. The fixed width makes each index line's length known before its
// offsets are, and the header's length depends on that.
std::string padded(std::uint64_t value) {
    std::string digits = std::to_string(value);
    return std::string(10 - digits.size(), '0') + digits;
}

// A two-element file with a correct index (lines 1 to 6 are the header,
// H takes lines 7 to 14, He lines 15 to 22).
std::string fixtureText(const std::vector<std::vector<std::string>>& sections) {
    const std::vector<std::string> symbols = {"H", "He"};
    std::vector<std::string> header = {"kkfprime element data 1", "# a small file", "symbols 3 H He Li",
                                       "index 2"};
    // Each index line is "Z SYM " followed by three ten-digit fields, two spaces and a newline: 4
    // + 33 bytes for H and 38 for He. The header lines take 24 + 15 + 18 + 8 = 65 bytes, so H
    // starts at 65 + 74 + 1 = 140. That is why the offset damage below turns "0000000140" into
    // 240. The arithmetic holds only for single-digit Z and the two symbols listed.
    std::uint64_t offset = joined(header).size() + sections.size() * (std::string("1 H ").size() + 33);
    offset += 1;  // "He" is one character longer than "H"
    std::uint64_t line = header.size() + sections.size() + 1;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::uint64_t length = joined(sections[i]).size();
        header.push_back(std::to_string(i + 1) + " " + symbols[i] + " " + padded(offset) + " " + padded(length) +
                         " " + padded(line));
        offset += length;
        line += sections[i].size();
    }
    std::string text = joined(header);
    for (const auto& section : sections) text += joined(section);
    return text;
}

TEST(DamagedData, TheFixtureItselfReads) {
    ElementData data;
    auto refusal = edge::readElementData(fixtureText(FIXTURE_SECTIONS), "fixture", data);
    ASSERT_FALSE(refusal) << refusal->line;
    ASSERT_EQ(data.elements.size(), 2u);
    EXPECT_EQ(data.elements[1].edges[1].name, "L1");
    // The hexadecimal f'' text 0x1.8p+1 reads as 3.0.
    EXPECT_EQ(data.elements[0].f2, (std::vector<double>{0.0, 3.0, 2.5}));
}

TEST(DamagedData, IsRefusedInOneLineNamingFileAndLine) {
    struct Case {
        const char* damage;
        // A change inside a section is made before fixtureText, so the index's offsets and lengths
        // are recomputed around it. Only the changed line is then damaged.
        int section;        // -1: the change is made to the whole text, after the index is written
        std::string from, to;
        std::string refusal;  // how the one line starts
    };
    const Case cases[] = {
        {"other format", -1, "data 1", "data 2", "fixture:1: not kkfprime's element data"},
        {"symbol count", -1, "symbols 3", "symbols 4", "fixture:3: the line names 3 symbols, its count says 4"},
        {"index symbol", -1, "2 He 0", "2 Li 0", "fixture:6: 'Li' where the symbol He is expected"},
        {"index offset", -1, "1 H 00000001", "1 H 00000002", "fixture:6: the index places H at byte 240 "},
        {"index count", -1, "index 2", "index 3", "fixture:7: an index line holds Z, symbol"},
        {"falling energy", 0, "20.0 2.5", "5.0 2.5", "fixture:13: the energy falls below the one before"},
        {"bad number", 0, "10.0 0x1.8p+1", "10.0 0x1.8p1", "fixture:12: '0x1.8p1' is not a number of the data (f'')"},
        {"negative f''", 1, "1.01 0.5", "1.01 -0.5", "fixture:20: '-0.5' is not a number of the data (f'')"},
        {"infinite f''", 1, "1.01 0.5", "1.01 inf", "fixture:20: 'inf' is not a number of the data (f'')"},
        {"carriage return", 0, "K 13.6", "K 13.6\r", "fixture:9: a carriage return"},
        {"two spaces", 0, "K 13.6", "K  13.6", "fixture:9: an empty field"},
        {"zero edge", 1, "L1 1.5", "L1 0.0", "fixture:18: the edge energy must be above 0 eV"},
        {"point count", 0, "points 3", "points 4", "fixture:14: a point holds an energy and f''"},
        {"wrong element", 1, "element 2 He", "element 3 He", "fixture:15: the index places 'element 2 He' here"},
        {"text after the end", -1, "30.0 0.25\nend\n", "30.0 0.25\nend\nmore\n", "fixture:23: text after the last"},
        {"cut short", -1, "30.0 0.25\nend\n", "30.0 0.2", "fixture:15: the file ends inside He's section"},
    };
    for (const Case& c : cases) {
        auto sections = FIXTURE_SECTIONS;
        if (c.section >= 0) {
            // Every line of the section equal to from is replaced. A from matching no line leaves
            // the file intact, and ASSERT_TRUE(refusal) then fails.
            for (std::string& line : sections[c.section])
                if (line == c.from) line = c.to;
        }
        std::string text = fixtureText(sections);
        if (c.section < 0) {
            // Only the first occurrence is replaced, after the index is written. Changing lengths
            // here leaves the index's places stale, as the cut-short and trailing-text cases need.
            const std::size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos) << c.damage;
            text.replace(at, c.from.size(), c.to);
        }
        ElementData data;
        auto refusal = edge::readElementData(text, "fixture", data);
        ASSERT_TRUE(refusal) << c.damage;
        // Only the refusal's start is fixed; the rest of its wording may vary. The next check
        // requires it to be a single line.
        EXPECT_EQ(refusal->line.substr(0, c.refusal.size()), c.refusal) << c.damage;
        EXPECT_EQ(refusal->line.find('\n'), std::string::npos) << c.damage;
    }
}

TEST(DamagedData, EmptyMissingAndCutFilesAreRefused) {
    ElementData data;
    auto refusal = edge::readElementData("", "empty", data);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->line.rfind("empty:1: the data end here", 0), 0u) << refusal->line;

    // A file that cannot be opened is refused with its path in the line.
    refusal = edge::loadElementData(testsupport::sourcePath("data/no-such-file.dat"), data);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->line.find("no-such-file.dat: "), std::string::npos) << refusal->line;

    // The shipped file cut inside its last section.
    std::string text = testsupport::readFile(dataPath());
    // Dropping the last 100 bytes lands inside uranium's section only while that section is longer
    // than 100 bytes.
    text.resize(text.size() - 100);
    refusal = edge::readElementData(text, "cut.dat", data);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->line.find(": the file ends inside U's section"), std::string::npos) << refusal->line;

    // The same file read one element at a time: the index reads, U's section does not.
    const std::string cut = testsupport::makeTempDir("edge_data_cut") + "/cut.dat";
    testsupport::writeFile(cut, text);
    edge::ElementIndex index;
    // The header is intact, so the index of the cut file reads. Only uranium's own section,
    // located through the index, fails.
    refusal = edge::loadElementIndex(cut, index);
    ASSERT_FALSE(refusal) << refusal->line;
    ElementTable uranium;
    refusal = edge::loadElementTable(cut, index.sections[91], uranium);
    ASSERT_TRUE(refusal);
    // The refusal names the section's first line, as the index records it, rather than the line
    // where the bytes run out.
    EXPECT_EQ(refusal->line, cut + ":" + std::to_string(index.sections[91].line) +
                                 ": the file ends inside U's section (a cut-short file?)");
}

}  // namespace

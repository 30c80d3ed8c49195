// The whole preparation with a measured scan against what
// scripts/kkfprime-prepare writes and prints (tests/data/scan-tables.txt,
// from tests/support/make-scan-fixtures), uranium's table, a scan that
// reaches the table's last point, and the splice's interpolation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "edge/prepare.h"
#include "support/test_support.h"
#include "support/text_summary.h"

namespace {

struct ScriptCase : testsupport::RecordedText {
    std::vector<std::string> printed;  // standard output, the table's name as TABLE
    std::vector<std::string> warned;   // standard error
};

std::map<std::string, ScriptCase> scriptCases() {
    std::ifstream fixture(testsupport::sourcePath("tests/data/scan-tables.txt"));
    std::map<std::string, ScriptCase> cases;
    ScriptCase* current = nullptr;
    std::string line;
    while (std::getline(fixture, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "case") {
            std::string name;
            words >> name;
            current = &cases[name];
        } else if (current == nullptr || kind.empty() || kind[0] == '#') {
            continue;
        } else if (kind == "stdout" || kind == "stderr") {
            words.get();
            std::string text;
            std::getline(words, text);
            (kind == "stdout" ? current->printed : current->warned).push_back(text);
        } else {
            testsupport::readRecordedText(kind, words, *current);
        }
    }
    return cases;
}

std::string replaced(std::string text, const std::string& what, const std::string& by) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
    return text;
}

edge::PrepareRequest request(const std::string& element, const std::string& edgeName, std::optional<double> times) {
    edge::PrepareRequest r;
    r.element = element;
    r.edge = edgeName;
    r.times = times;
    r.force = true;
    return r;
}

// The cases of make-scan-fixtures, as the command line gives them to the preparation.
std::map<std::string, edge::PrepareRequest> fixtureRequests() {
    const std::string seScan = testsupport::sourcePath("tests/data/se-k-scan.dat");
    std::map<std::string, edge::PrepareRequest> requests;
    edge::PrepareRequest& normalised = requests["se-normalised"] = request("Se", "K", 4.0);
    normalised.measured = seScan;
    normalised.normalise = true;
    edge::PrepareRequest& windows = requests["se-windows"] = request("Se", "K", std::nullopt);
    windows.measured = seScan;
    windows.normalise = true;
    windows.pre.range = edge::EnergyRange{12620.0, 12640.0, "12620:12640"};
    windows.post.width = 10.0;
    edge::PrepareRequest& raw = requests["se-raw"] = request("Se", "K", 2.0);
    raw.measured = seScan;
    edge::PrepareRequest& tableEnd = requests["fe-table-end"] = request("Fe", "K", 2.0);
    tableEnd.measured = testsupport::sourcePath("tests/data/fe-k-table-end-scan.dat");
    requests["u-l3"] = request("U", "L3", 2.0);
    return requests;
}

// Normalised scans (the windows from the scan, and given), a raw scan, a
// scan to the table's last point (joined at its low end only) and uranium
// (Z = 92, the last element of the tabulation): the same bytes and lines.
TEST(PreparedScanTable, SameBytesAndLinesAsTheScript) {
    const std::map<std::string, ScriptCase> expected = scriptCases();
    const std::map<std::string, edge::PrepareRequest> requests = fixtureRequests();
    ASSERT_EQ(expected.size(), requests.size());
    const std::string folder = testsupport::makeTempDir("edge_prepare_scan");
    const std::string table = folder + "/table.dat";
    for (auto [name, r] : requests) {
        SCOPED_TRACE(name);
        const ScriptCase& script = expected.at(name);
        r.output = table;
        edge::PrepareResult result;
        const auto refusal = edge::prepareTable(testsupport::sourcePath("data/chantler.dat"), r, result);
        ASSERT_FALSE(refusal) << *refusal;
        testsupport::TextSummary summary(script.lines);
        summary(testsupport::readFile(table));
        EXPECT_EQ(summary.lines(), script.lines);
        EXPECT_EQ(summary.bytes(), script.bytes);
        EXPECT_EQ(summary.hash(), script.hash);
        std::vector<std::string> printed, warned;
        for (const std::string& line : result.notes) printed.push_back(replaced(line, table, "TABLE"));
        for (const std::string& line : result.warnings) warned.push_back(replaced(line, table, "TABLE"));
        EXPECT_EQ(printed, script.printed);
        EXPECT_EQ(warned, script.warned);
    }
}

edge::ElementTable flatTable() {
    edge::ElementTable table;
    table.z = 1;
    table.symbol = "H";
    table.energies = {1.01, 100000.0};
    table.f2 = {2.0, 2.0};
    return table;
}

edge::MeasuredScan scanOf(std::vector<double> energies, std::vector<double> values) {
    edge::MeasuredScan scan;
    scan.energies = std::move(energies);
    scan.values = std::move(values);
    for (std::size_t i = 0; i < scan.energies.size(); ++i) scan.lines.push_back(i + 1);
    return scan;
}

// The grid points inside the scan take its straight lines, in numpy's
// order of operations; the joins name the neighbouring table points, and a
// scan that reaches the table's first or last point has no join there.
TEST(Splice, GridPointsInsideTheScanAndTheJoins) {
    const edge::ChantlerF2 f2(flatTable());
    const std::size_t count = edge::gridCount(30.0);  // 10 to 30 eV
    struct Case {
        std::vector<double> energies, values;
        std::size_t first;
        std::vector<double> spliced;
        std::vector<std::string> joins;
    };
    const std::vector<Case> cases = {
        {{11.25, 12.0, 12.75}, {1.0, 7.0, 8.5}, 3, {3.0, 7.0, 8.0},
         {"low join: table 2.0000 e at 11 eV, scan 3.0000 e at 11.5 eV (step +1.0000 e)",
          "high join: table 2.0000 e at 13 eV, scan 8.0000 e at 12.5 eV (step +6.0000 e)"}},
        {{29.0, 30.0}, {1.0, 0.5}, 38, {1.0, 0.75, 0.5},
         {"low join: table 2.0000 e at 28.5 eV, scan 1.0000 e at 29 eV (step -1.0000 e)"}},
        {{10.0, 10.5}, {7.0, 8.0}, 0, {7.0, 8.0},
         {"high join: table 2.0000 e at 11 eV, scan 8.0000 e at 10.5 eV (step +6.0000 e)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.energies.front());
        edge::TableSplice splice;
        std::vector<std::string> joins;
        ASSERT_FALSE(edge::spliceScan("scan.dat", scanOf(c.energies, c.values), f2, count, splice, joins));
        EXPECT_EQ(splice.first, c.first);
        EXPECT_EQ(splice.values, c.spliced);
        EXPECT_EQ(joins, c.joins);
    }
    // Outside the table, or between two grid points: refused, naming the line.
    edge::TableSplice splice;
    std::vector<std::string> joins;
    EXPECT_EQ(edge::spliceScan("scan.dat", scanOf({29.0, 30.5}, {1, 1}), f2, count, splice, joins).value_or(""),
              "scan.dat:2: energy 30.5 eV lies outside the table's 10 to 30 eV");
    EXPECT_EQ(edge::spliceScan("scan.dat", scanOf({9.5, 12}, {1, 1}), f2, count, splice, joins).value_or(""),
              "scan.dat:1: energy 9.5 eV lies outside the table's 10 to 30 eV");
    EXPECT_EQ(edge::spliceScan("scan.dat", scanOf({20.1, 20.4}, {1, 1}), f2, count, splice, joins).value_or(""),
              "scan.dat: the scan (20.1 to 20.4 eV) holds no point of the 0.5 eV grid");
}

// A refusal leaves no file: neither the table nor a temporary one.
TEST(PreparedScanTable, ARefusedScanWritesNothing) {
    const std::string folder = testsupport::makeTempDir("edge_prepare_refused");
    testsupport::writeFile(folder + "/scan.dat", "7000 1\n7002 2\n7001 3\n");
    edge::PrepareRequest r = request("Fe", "K", 2.0);
    r.measured = folder + "/scan.dat";
    r.output = folder + "/table.dat";
    edge::PrepareResult result;
    EXPECT_EQ(edge::prepareTable(testsupport::sourcePath("data/chantler.dat"), r, result).value_or(""),
              folder + "/scan.dat:3: energy 7001 eV falls below the previous energy 7002 eV");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

}  // namespace

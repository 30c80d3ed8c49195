// The measured scan's reader, Python's number reading and printing that
// the preparation's messages use, and the normalisation fit: its windows at
// their limits and its arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "edge/normalise.h"
#include "edge/python_numbers.h"
#include "edge/scan.h"

namespace {

using namespace std::string_literals;

// ---- The scan reader ----

struct ScanCase {
    const char* name;
    std::string bytes;
    // The exact one-line refusal that readScan should return; when it is set, energies, lines and
    // warnings are not compared.
    std::string refusal;  // empty: read
    std::vector<double> energies;
    // The line number in the file of each accepted row, parallel to energies and counted from 1,
    // with blank and comment lines included.
    std::vector<std::size_t> lines;
    // Expected warnings in full, each starting "warning: " and naming the file and the line of the
    // count.
    std::vector<std::string> warnings;
};

// Runs readScan under the fixed name "scan.dat", which every expected message begins with.
// value_or("") turns a successful read into an empty string, so one EXPECT_EQ checks both that a
// refusal came and that none came.
void expectRead(const ScanCase& c) {
    // All cases run in one loop, so each failure is tagged with its case name.
    SCOPED_TRACE(c.name);
    edge::MeasuredScan scan;
    const auto refusal = edge::readScan(c.bytes, "scan.dat", scan);
    EXPECT_EQ(refusal.value_or(""), c.refusal);
    if (refusal) return;
    EXPECT_EQ(scan.energies, c.energies);
    EXPECT_EQ(scan.lines, c.lines);
    EXPECT_EQ(scan.warnings, c.warnings);
    // Values are not compared one by one; each read value only has to be finite.
    for (double value : scan.values) EXPECT_TRUE(std::isfinite(value));
}

TEST(ScanReader, LayoutsAndLineNumbers) {
    const std::vector<ScanCase> cases = {
        {"two columns", "7000 1\n7001 2\n", "", {7000, 7001}, {1, 2}, {}},
        {"title, count, rows", "Fe foil\n2\n7000 1\n7001 2\n", "", {7000, 7001}, {3, 4}, {}},
        {"count without title, with + and zeros", "+002\n7000 1\n7001 2\n", "", {7000, 7001}, {2, 3}, {}},
        {"blank and comment lines, commas, a trailing comment", "\n# c\n\n7000 1 # x\n  \n7001, 2\n#\n", "",
         {7000, 7001}, {4, 6}, {}},
        {"CR LF", "title\r\n2\r\n7000 1\r\n7001 2\r\n", "", {7000, 7001}, {3, 4}, {}},
        {"CR alone", "7000 1\r7001 2\r", "", {7000, 7001}, {1, 2}, {}},
        {"vertical tab, form feed and U+2028 end lines", "7000 1\v7001 2\f7002 3\xE2\x80\xA8" "7003 4\n", "",
         {7000, 7001, 7002, 7003}, {1, 2, 3, 4}, {}},
        {"no-break and em spaces between the columns", "7000\xC2\xA0" "1\n7001\xE2\x80\x83" "2\n", "", {7000, 7001},
         {1, 2}, {}},
        {"the last line without its end", "7000 1\n7001 2", "", {7000, 7001}, {1, 2}, {}},
        {"Python's number forms", "+7_000 1e0\n.7002e4 -2.\n7003. inf5\n", "scan.dat:3: 'inf5' is not a number (value)",
         {}, {}, {}},
        {"underscores and points", "7_000 1\n7001. .5\n", "", {7000, 7001}, {1, 2}, {}},
        {"count too large", "Fe K-edge scan\n  8\n7000 1\n7001 2\n", "", {7000, 7001}, {3, 4},
         {"warning: scan.dat:2: the count says 8 points but 2 rows follow; the 2 rows are used"}},
        {"count too small, the rows win", "3\n7000 1\n7001 2\n7002 3\n7003 4\n", "", {7000, 7001, 7002, 7003},
         {2, 3, 4, 5}, {"warning: scan.dat:1: the count says 3 points but 4 rows follow; the 4 rows are used"}},
        {"a count of many digits", "t\n000099999999999999999999999\n7000 1\n7001 2\n", "", {7000, 7001}, {3, 4},
         {"warning: scan.dat:2: the count says 99999999999999999999999 points but 2 rows follow; the 2 rows are used"}},
    };
    // Each case is checked under its own scoped trace.
    for (const ScanCase& c : cases) expectRead(c);
}

TEST(ScanReader, HostileScansAreRefusedInOneLineNamingFileAndLine) {
    const std::vector<ScanCase> cases = {
        {"NaN value", "7000 1\n7001 nan\n", "scan.dat:2: 'nan' is not a finite number (value)", {}, {}, {}},
        {"NaN energy", "7000 1\n-NaN 2\n", "scan.dat:2: '-NaN' is not a finite number (energy)", {}, {}, {}},
        {"infinite energy", "7000 1\ninf 2\n", "scan.dat:2: 'inf' is not a finite number (energy)", {}, {}, {}},
        {"infinite value", "7000 1\n7001 -Infinity\n", "scan.dat:2: '-Infinity' is not a finite number (value)", {},
         {}, {}},
        {"a value beyond the doubles", "7000 1\n7001 1e400\n", "scan.dat:2: '1e400' is not a finite number (value)",
         {}, {}, {}},
        {"an energy beyond the doubles", "7000 1\n9" + std::string(400, '9') + " 1\n",
         "scan.dat:2: '9" + std::string(400, '9') + "' is not a finite number (energy)", {}, {}, {}},
        {"falling energy", "7000 1\n7002 1\n7001 1\n",
         "scan.dat:3: energy 7001 eV falls below the previous energy 7002 eV", {}, {}, {}},
        {"repeated energy", "7000 1\n\n7000.0 2\n", "scan.dat:3: energy 7000.0 eV repeats the previous energy 7000 eV",
         {}, {}, {}},
        {"three columns", "7000 1\n7001 1 3\n", "scan.dat:2: 3 values where energy and value are expected", {}, {},
         {}},
        {"one column", "7000 1\n7001.5\n", "scan.dat:2: 1 value where energy and value are expected", {}, {}, {}},
        {"a truncated row", "7000 1\n7001", "scan.dat:2: 1 value where energy and value are expected", {}, {}, {}},
        {"not a number", "7000 1\n7OO2 1\n", "scan.dat:2: '7OO2' is not a number (energy)", {}, {}, {}},
        {"a doubled underscore makes a title line", "7__000 1\n7001 2\n",
         "scan.dat:2: '7001 2' is not the number of points after the title line", {}, {}, {}},
        {"count not a number", "Fe scan\nmany\n7000 1\n", "scan.dat:2: 'many' is not the number of points after the "
                                                          "title line", {}, {}, {}},
        {"a title and nothing after it", "Fe scan\n\n# nothing\n", "scan.dat:1: a title line and nothing after it",
         {}, {}, {}},
        {"one row", "7000 1\n", "scan.dat: a scan needs at least 2 energy/value rows, it holds 1", {}, {}, {}},
        {"title and count only", "Fe scan\n0\n", "scan.dat: a scan needs at least 2 energy/value rows, it holds 0", {},
         {}, {}},
        {"empty", "", "scan.dat: no energy/value rows", {}, {}, {}},
        {"comments only", "# nothing\n\n  \n", "scan.dat: no energy/value rows", {}, {}, {}},
        {"a NUL byte in a number", "7000 1\n\0" "7001 2\n"s, "scan.dat:2: '\0" "7001' is not a number (energy)"s, {},
         {}, {}},
        {"invalid UTF-8 becomes U+FFFD", "7000 1\n7001 \xFF\xFE\n",
         "scan.dat:2: '\xEF\xBF\xBD\xEF\xBF\xBD' is not a number (value)", {}, {}, {}},
        {"a cut UTF-8 sequence is one U+FFFD", "7000 1\n7001 \xE2\x82x\n",
         "scan.dat:2: '\xEF\xBF\xBDx' is not a number (value)", {}, {}, {}},
        {"hexadecimal is no number here", "0x10 1\n7001 2\n",
         "scan.dat:2: '7001 2' is not the number of points after the title line", {}, {}, {}},
    };
    // The same checker serves both accepted and refused scans.
    for (const ScanCase& c : cases) expectRead(c);
}

// ---- Python's numbers ----

TEST(PythonNumbers, ReadAsFloatReadsThem) {
    // Overflow is read as an infinity rather than refused here: "-1e400" gives -inf. The scan
    // reader refuses such values only afterwards, as not finite.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        bool read;
        double value;
    };
    const Case cases[] = {
        {"12658", true, 12658.0}, {" +1.5e3 ", true, 1500.0}, {"-.5", true, -0.5}, {"5.", true, 5.0},
        {"1_000.000_1", true, 1000.0001}, {"1e-400", true, 0.0}, {"-1e400", true, -inf}, {"InFiNiTy", true, inf},
        {"0.1", true, 0.1}, {"4.9e-324", true, 4.9e-324},
        {"", false, 0}, {".", false, 0}, {"1e", false, 0}, {"_1", false, 0}, {"1_", false, 0}, {"1__0", false, 0},
        {"0x10", false, 0}, {"1,5", false, 0}, {"++1", false, 0}, {"infinit", false, 0}, {"1 2", false, 0},
        {"e5", false, 0}, {"1e_5", false, 0},
    };
    // Leading and trailing spaces are accepted. Underscores count only between digits, so "_1",
    // "1_", "1__0" and "1e_5" fail. Infinity is matched without regard to case. "1e-400"
    // underflows to 0 and still counts as read.
    for (const Case& c : cases) {
        // A value of -7.0 is set first, so a success that never wrote the value would fail the
        // check below.
        double value = -7.0;
        EXPECT_EQ(edge::readPythonFloat(c.text, value), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // NaN never compares equal to itself, so it is checked with isnan rather than through the
    // table.
    double nan = 0.0;
    EXPECT_TRUE(edge::readPythonFloat("nan", nan));
    EXPECT_TRUE(std::isnan(nan));
}

// energyText drops a trailing ".0", so 12658.0 prints as "12658". From 1e16 up it switches to an
// exponent with at least two digits, and 9999999999999998 stays positional because it lies below
// 1e16.
TEST(PythonNumbers, PrintedAsPythonPrintsThem) {
    struct Case {
        double value;
        const char* repr;  // repr() without ".0"
    };
    const Case cases[] = {
        {12658.0, "12658"}, {12643.25, "12643.25"}, {0.1, "0.1"}, {1e16, "1e+16"}, {1.5e-5, "1.5e-05"},
        {123456789012345680.0, "1.2345678901234568e+17"}, {9999999999999998.0, "9999999999999998"},
        {0.0001, "0.0001"}, {-2.5, "-2.5"}, {1e22, "1e+22"}, {5e-324, "5e-324"},
    };
    for (const Case& c : cases) EXPECT_EQ(edge::energyText(c.value), c.repr) << c.repr;
    // The expected texts follow printf's %g rules: trailing zeros go ("2.001"), and the exponent
    // form is used when the exponent is below -4 or at least the digit count. For example,
    // 123456789 has exponent 8, which is at least 3.
    EXPECT_EQ(edge::significantText(1.99953e-05, 6), "1.99953e-05");
    EXPECT_EQ(edge::significantText(2.0010004, 6), "2.001");
    EXPECT_EQ(edge::significantText(0.0072149, 3), "0.00721");
    EXPECT_EQ(edge::significantText(123456789.0, 3), "1.23e+08");
    // The sign of a value that rounds to zero is kept: -0.00001 at 4 decimals gives "-0.0000".
    EXPECT_EQ(edge::fixedText(-0.00001, 4), "-0.0000");
    EXPECT_EQ(edge::fixedText(3.76965, 4), "3.7696");  // the double lies below ...65
}

// ---- The normalisation ----

// The least-squares line and its rms residual, worked by hand: through
// (0, 1), (1, 3), (2, 5), (3, 8) it is 2.3 x + 0.8, residuals -0.2, 0.1,
// 0.4, -0.3, rms sqrt(0.3 / 4).
TEST(Normalisation, FittedLineAndRmsResidual) {
    // The first list is x and the second the target, giving target ≈ scale x + offset, with the
    // rms of the residuals.
    const edge::LineFit fit = edge::fitLine({0, 1, 2, 3}, {1, 3, 5, 8});
    EXPECT_NEAR(fit.scale, 2.3, 1e-15);
    EXPECT_NEAR(fit.offset, 0.8, 1e-15);
    EXPECT_NEAR(fit.rms, std::sqrt(0.075), 1e-15);
    // A raw signal 50000 f'' + 100000 comes back exactly onto f''.
    const edge::LineFit counts = edge::fitLine({150000, 175000, 250000}, {1, 1.5, 3});
    // A tolerance of 1e-20 is tight relative to 2e-5, so a scale that is only roughly right fails.
    EXPECT_NEAR(counts.scale, 2e-5, 1e-20);
    EXPECT_NEAR(counts.offset, -2.0, 1e-12);
    EXPECT_NEAR(counts.rms, 0.0, 1e-12);
}

// f'' of a made-up element: 1 below 1000 eV, 3 above.
edge::ElementTable stepTable() {
    // 1000 eV is listed twice, with f'' 1 and then 3, so the table steps at that one energy.
    edge::ElementTable table;
    table.z = 1;
    table.symbol = "H";
    table.energies = {1.01, 1000.0, 1000.0, 100000.0};
    table.f2 = {1.0, 1.0, 3.0, 3.0};
    return table;
}

edge::MeasuredScan scanAt(const std::vector<double>& energies) {
    edge::MeasuredScan scan;
    for (std::size_t i = 0; i < energies.size(); ++i) {
        scan.energies.push_back(energies[i]);
        // Counts of 100 + 10 f'', and the white line at 1004 eV.
        scan.values.push_back(energies[i] < 1000 ? 110.0 : energies[i] == 1004 ? 200.0 : 130.0);
        scan.lines.push_back(i + 3);
    }
    return scan;
}

// Windows at their limits: exactly the fewest points, and a window ending
// exactly 5 eV below the edge, are accepted; one point fewer, or a window
// reaching past, is refused with the option that works.
TEST(Normalisation, WindowsAtTheirLimits) {
    const edge::ChantlerF2 f2(stepTable());
    // The default pre-edge window ends 10 eV below the edge at 990, and the default post-edge one
    // starts 15 eV past the white line at 1019. Each therefore takes exactly 3 points, the fewest
    // accepted. The white line at 1004 lies in neither.
    const std::vector<double> fewest = {986, 988, 990, 1004, 1019, 1021, 1023};
    struct Case {
        const char* name;
        std::vector<double> energies;
        // nullopt asks for the default window. An EnergyRange holds both limits and the text as
        // typed, which the refusal quotes back in the suggested option.
        std::optional<edge::EnergyRange> pre, post;
        std::string refusal;
        std::vector<std::string> report;
    };
    // The rms residual of an exact line is a few ulps of f'' (the 0.1 is not exact).
    const std::string fit = "normalised: f'' = 0.1 x value - 10, fitted to Chantler's f'' at the 6 points of both "
                            "windows; rms residual ";
    // The limits are 5 eV below the edge (995) for the pre-edge window and 5 eV past the white
    // line (1009) for the post-edge one. So 985:995 passes and 985:995.5 fails, and 1009 passes
    // while 1008.5 fails. A refusal suggests the window spanning the points the default would
    // take: 986:990 and 1019:1023.
    const std::vector<Case> cases = {
        {"three points each side", fewest, std::nullopt, std::nullopt, "",
         {"pre-edge window 986 to 990 eV (from the scan's first point to 10 eV below the edge): 3 scan points, 986 "
          "to 990 eV (lines 3 to 5)",
          "post-edge window 1019 to 1023 eV (from 15 eV above the white line at 1004 eV to the scan's last point): 3 "
          "scan points, 1019 to 1023 eV (lines 7 to 9)",
          fit}},
        {"given windows of three points, the pre-edge one ending 5 eV below the edge", fewest,
         edge::EnergyRange{985, 995, "985:995"}, edge::EnergyRange{1009, 1023, "1009:1023"}, "",
         {"pre-edge window 985 to 995 eV (as given): 3 scan points, 986 to 990 eV (lines 3 to 5)",
          "post-edge window 1009 to 1023 eV (as given): 3 scan points, 1019 to 1023 eV (lines 7 to 9)", fit}},
        {"two points below the edge", {988, 990, 1004, 1019, 1021, 1023}, std::nullopt, std::nullopt,
         "scan.dat: the scan's pre-edge is too short: it starts at 988 eV, and 2 points lie 5 eV or more below the H "
         "K edge (1000 eV); normalising needs at least 3 there",
         {}},
        {"two points above the white line", {986, 988, 990, 1004, 1021, 1023}, std::nullopt, std::nullopt,
         "scan.dat: the scan's post-edge is too short: it ends at 1023 eV, and 2 points lie 5 eV or more above the "
         "white line at 1004 eV; normalising needs at least 3 there",
         {}},
        {"a given window of two points", fewest, edge::EnergyRange{987, 990, "987:990"}, std::nullopt,
         "scan.dat: the pre-edge window (987 to 990 eV, as given) holds 2 scan points, at least 3 are needed; "
         "--pre-edge-window 986:990 in place of --pre-edge-window 987:990 takes the 3 points from 986 to 990 eV",
         {}},
        {"a given window reaching past 5 eV below the edge", fewest, edge::EnergyRange{985, 995.5, "985:995.5"},
         std::nullopt,
         "scan.dat: the pre-edge window (985 to 995.5 eV, as given) reaches above 995 eV, within 5 eV of the edge; "
         "--pre-edge-window 986:990 in place of --pre-edge-window 985:995.5 takes the 3 points from 986 to 990 eV",
         {}},
        {"a given window starting 5 eV above the white line", fewest, std::nullopt,
         edge::EnergyRange{1008.5, 1030, "1008.5:1030"},
         "scan.dat: the post-edge window (1008.5 to 1030 eV, as given) reaches below 1009 eV, within 5 eV of the "
         "white line or the edge; --post-edge-window 1019:1023 in place of --post-edge-window 1008.5:1030 takes the 3 "
         "points from 1019 to 1023 eV",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // edgeText is copied verbatim into the refusals, as in "below the H K edge (1000 eV)".
        edge::NormalisationRequest request;
        request.edge = 1000.0;
        request.edgeText = "the H K edge (1000 eV)";
        request.pre.range = c.pre;
        request.post.range = c.post;
        edge::MeasuredScan scan = scanAt(c.energies);
        edge::Normalisation result;
        // normaliseScan rewrites the scan's values in place, which is checked by the last line of
        // the loop.
        const auto refusal = edge::normaliseScan("scan.dat", f2, request, scan, result);
        EXPECT_EQ(refusal.value_or(""), c.refusal);
        if (refusal) continue;
        // ASSERT stops the case before report[1] and report[2] are indexed when fewer lines came
        // back.
        ASSERT_EQ(result.report.size(), 3u);
        EXPECT_EQ(result.report[0], c.report[0]);
        EXPECT_EQ(result.report[1], c.report[1]);
        // Only the prefix up to "rms residual " is compared, since the digits after it depend on
        // the last bits of the fit.
        EXPECT_EQ(result.report[2].substr(0, c.report[2].size()), c.report[2]);
        // With value 110 and f'' = 0.1 x value - 10, the first point becomes 1, and it must match
        // the same double expression exactly.
        EXPECT_EQ(scan.values.front(), 0.1 * 110.0 - 10.0);
    }
}

// Counts scaled far from 1: the fit holds as long as the squares of the
// deviations stay normal doubles, and past that the scan is refused in one
// line naming the value farthest from 1 (the largest, or the smallest), never
// normalised by a line of scale 0. One value far off is named the same way.
TEST(Normalisation, ValuesTooFarFromOneForTheFitAreRefused) {
    // The error text is shared by every refused case; only the line and the value differ.
    const edge::ChantlerF2 f2(stepTable());
    const auto refusal = [](const std::string& where) {
        return "scan.dat:" + where +
               " lies too far from 1 for the fit in double precision; the values in the fit windows must lie "
               "between 1e-100 and 1e100 (scale them all by one power of ten, or mend this one)";
    };
    // Lines 3 to 5 hold 110 x factor (pre-edge), 7 to 9 hold 130 x factor (post-edge).
    const struct {
        double factor;
        std::string refused;
    } cases[] = {{1e-150, ""},
                 {1e-100, ""},
                 {1e100, ""},
                 {1e150, ""},
                 {1e155, refusal("7: value 1.3e+157")},
                 {1e300, refusal("7: value 1.3e+302")},
                 {1e-160, refusal("3: value 1.1e-158")},
                 {1e-170, refusal("3: value 1.1e-168")}};
    // The scan is taken by value, so the in-place rewrite by normaliseScan leaves the caller's
    // copy alone; success returns "".
    const auto normalise = [&](edge::MeasuredScan scan, edge::Normalisation& result) {
        edge::NormalisationRequest request;
        request.edge = 1000.0;
        request.edgeText = "the H K edge (1000 eV)";
        return edge::normaliseScan("scan.dat", f2, request, scan, result).value_or("");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        edge::MeasuredScan scan = scanAt({986, 988, 990, 1004, 1019, 1021, 1023});
        // Every value is scaled, the white line included, so the fit windows see 110 and 130 times
        // the factor.
        for (double& value : scan.values) value *= c.factor;
        edge::Normalisation result;
        EXPECT_EQ(normalise(scan, result), c.refused);
        if (!c.refused.empty()) continue;
        // f'' 1 below the edge and 3 above, from counts of 100 + 10 f'' times the factor.
        EXPECT_NEAR(result.scale * c.factor, 0.1, 1e-12);
        EXPECT_NEAR(result.offset, -10.0, 1e-9);
    }
    edge::MeasuredScan outlier = scanAt({986, 988, 990, 1004, 1019, 1021, 1023});
    outlier.values[5] = 1e250;
    edge::Normalisation result;
    EXPECT_EQ(normalise(outlier, result), refusal("8: value 1e+250"));
    // Values all alike have no spread to lose: the line is their mean, as before.
    EXPECT_TRUE(edge::fitLine({5.0, 5.0, 5.0}, {1.0, 2.0, 3.0}).fitted);
}

}  // namespace

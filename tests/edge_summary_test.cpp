// Tests of the edge summary: the decimal text it reads and writes, the result-file reader, the three
// points with their ties and warnings, and the table and JSON text.
#include "edge/summary.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "edge/decimal_text.h"

namespace edge {
namespace {

// Bit patterns tell -0.0 from 0.0 and show a rounding that is off by one unit in the last place.
std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// readDecimal takes a sign, a leading or trailing point, an exponent, underscores between digits,
// and inf, infinity and nan. Unlike readPythonFloat, it refuses surrounding spaces (" 1").
// 9007199254740993 is 2^53 + 1, halfway between 2^53 and 2^53 + 2, and goes to the even 2^53. With
// any later nonzero digit, it goes up to 2^53 + 2 instead. 900 nines at e-900 read as exactly 1.0.
TEST(DecimalText, ReadsTheLiteralsTheToolAlwaysAccepted) {
    struct Case {
        std::string text;
        bool accepted;
        double value;
    };
    const std::string nines(900, '9');
    const Case cases[] = {
        {"110", true, 110.0},
        {"-0", true, -0.0},
        {"+1.5", true, 1.5},
        {"1.", true, 1.0},
        {".5", true, 0.5},
        {"1e5", true, 1e5},
        {"1E+05", true, 1e5},
        {"1_000.000_1e1_0", true, 1000.0001e10},
        {"0_0", true, 0.0},
        {"inf", true, HUGE_VAL},
        {"-Infinity", true, -HUGE_VAL},
        {"1e400", true, HUGE_VAL},  // too large: infinity, refused later as not finite
        {"1e-400", true, 0.0},      // too small: zero
        {"0.1", true, 0x1.999999999999ap-4},
        {"9007199254740993", true, 0x1p53},           // a tie: to the even significand
        {"9007199254740995", true, 0x1.0000000000002p53},
        {"9007199254740993.0000000000000000000001", true, 0x1.0000000000001p53},
        {"1.7976931348623157e308", true, 0x1.fffffffffffffp1023},
        {"1.7976931348623158e308", true, 0x1.fffffffffffffp1023},
        {"1.7976931348623159e308", true, HUGE_VAL},  // at the halfway point to 2^1024
        {"2.2250738585072011e-308", true, 0x0.fffffffffffffp-1022},
        {"2.2250738585072014e-308", true, 0x1p-1022},
        {"4.9406564584124654e-324", true, 0x0.0000000000001p-1022},
        {"2.4703282292062327e-324", true, 0.0},  // just below half the least subnormal
        {"2.4703282292062328e-324", true, 0x0.0000000000001p-1022},
        {"1e23", true, 1e23},
        {nines + "e-900", true, 1.0},  // 0.99...9 rounds up only through the digits past the kept ones
        {"1_.5", false, 0.0},
        {"1._5", false, 0.0},
        {"1__0", false, 0.0},
        {"_1", false, 0.0},
        {"1_", false, 0.0},
        {"1e_10", false, 0.0},
        {".", false, 0.0},
        {".e5", false, 0.0},
        {"1e", false, 0.0},
        {"1e+", false, 0.0},
        {"1#INF", false, 0.0},  // what kkfprime writes for an infinity
        {"1d5", false, 0.0},
        {"1.0+5", false, 0.0},
        {"0x10", false, 0.0},
        {"infinit", false, 0.0},
        {" 1", false, 0.0},
        {"", false, 0.0},
    };
    for (const Case& c : cases) {
        // -1.0 is a sentinel, and a mismatch prints the read value as shortestText so its decimal
        // is visible.
        double value = -1.0;
        bool accepted = readDecimal(c.text, value);
        // Messages are cut to 60 characters, so the 900-digit case stays readable.
        EXPECT_EQ(accepted, c.accepted) << c.text.substr(0, 60);
        if (accepted && c.accepted) {
            EXPECT_EQ(bitsOf(value), bitsOf(c.value)) << c.text.substr(0, 60) << " read as " << shortestText(value);
        }
    }
    // NaN is checked by value != value; neither its sign nor its payload is compared.
    double value = 0.0;
    EXPECT_TRUE(readDecimal("nan", value));
    EXPECT_NE(value, value);
    EXPECT_TRUE(readDecimal("-NaN", value));
    EXPECT_NE(value, value);
}

// Random digit strings against the C library, where it is glibc (whose strtod rounds correctly),
// and random doubles through their shortest text and their 17 digits and back everywhere.
TEST(DecimalText, ReadsRandomTextCorrectlyRoundedAndWritesTextThatReadsBack) {
    // A fixed seed of 25 makes any failing value come back on every run.
    std::mt19937_64 random(25);
    for (int trial = 0; trial < 200000; ++trial) {
        // Raw 64-bit patterns reach every exponent, subnormals included, not just the values near
        // 1.
        const double value = std::bit_cast<double>(random());
        // value != value skips NaN, and inf - inf is NaN rather than 0, so infinities are skipped
        // too.
        if (value != value || value - value != 0.0) continue;
        double back = 0.0;
        ASSERT_TRUE(readDecimal(shortestText(value), back)) << shortestText(value);
        ASSERT_EQ(bitsOf(back), bitsOf(value)) << shortestText(value);
        char digits17[40];
        // %.16e gives 17 significant digits, which is enough to single out any double, so this
        // text must read back to the same bits.
        std::snprintf(digits17, sizeof digits17, "%.16e", value);
        ASSERT_TRUE(readDecimal(digits17, back)) << digits17;
        ASSERT_EQ(bitsOf(back), bitsOf(value)) << digits17;
    }
#ifdef __GLIBC__
    // Only under glibc is strtod used as the reference for correct rounding. There are 1 to 40
    // digits, a point at any position including either end, and an exponent from -360 to 339.
    for (int trial = 0; trial < 100000; ++trial) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) text += static_cast<char>('0' + random() % 10);
        text.insert(random() % (text.size() + 1), ".");
        text += "e" + std::to_string(static_cast<int>(random() % 700) - 360);
        double value = 0.0;
        ASSERT_TRUE(readDecimal(text, value)) << text;
        ASSERT_EQ(bitsOf(value), bitsOf(std::strtod(text.c_str(), nullptr))) << text;
    }
#endif
}

// shortestText keeps ".0" on integral values ("110.0"), unlike energyText in the scan tests. It
// writes an exponent from 1e16 up and below 1e-4, so 0.0001 stays positional while 0.00001 becomes
// "1e-05".
TEST(DecimalText, WritesTheShortestTextThatReadsBack) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {110.0, "110.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-5, "1.5e-05"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.2345e16, "1.2345e+16"},
        {123456789.125, "123456789.125"},
        {0x0.0000000000001p-1022, "5e-324"},
        {0x1.fffffffffffffp1023, "1.7976931348623157e+308"},
        {12398.419843320026 / 113.0, "109.72052958690288"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(shortestText(c.value), c.text) << c.text;
}

// Rounding works on the exact binary value: 0.125 and 2.5 are exact ties and go to the even "0.12"
// and "2". With 0 decimals no point is written, and 1e20 is written out digit by digit.
TEST(DecimalText, WritesFixedDecimalsRoundedHalfToEven) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {0.125, 2, "0.12"},  // an exact tie
        {0.375, 2, "0.38"},
        {2.5, 0, "2"},
        {12398.419843320026 / 113.0, 12, "109.720529586903"},
        {-0.0, 3, "-0.000"},
        {1e20, 1, "100000000000000000000.0"},
        {HUGE_VAL, 12, "inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(fixedText(c.value, c.decimals), c.text) << c.text;
}

// A row needs three finite numbers, so "inf", "nan", "1#INF" and "1e999" (which overflows) are all
// refused. The quoted row uses single quotes. When it holds a single quote, that quote is escaped
// and single quotes remain. Tab becomes \t, control bytes become \x01, a stray byte becomes
// U+FFFD, and a final \r is dropped. Energies must rise strictly. The refusal quotes the offending
// energy as written ("9_1.0") and the earlier one as shortestText, with its line.
TEST(ResultRows, RefusesWithOneLineNamingFileAndLine) {
    struct Case {
        const char* what;
        std::string text;
        const char* refusal;
    };
    const std::string good = "90 1 2\n91 1 2\n";
    const Case cases[] = {
        {"two numbers", good + "92 1\n", "r.out:3: expected three numbers (energy, f', f''), found '92 1'"},
        {"a word", good + "92 1 x\n", "r.out:3: expected three numbers (energy, f', f''), found '92 1 x'"},
        {"kkfprime's infinity", good + "92 1#INF 2\n",
         "r.out:3: expected three numbers (energy, f', f''), found '92 1#INF 2'"},
        {"inf", good + "92 inf 2\n", "r.out:3: expected three numbers (energy, f', f''), found '92 inf 2'"},
        {"nan", good + "92 1 nan\n", "r.out:3: expected three numbers (energy, f', f''), found '92 1 nan'"},
        {"an energy beyond range", good + "1e999 1 2\n",
         "r.out:3: expected three numbers (energy, f', f''), found '1e999 1 2'"},
        {"quotes, tabs and bytes beyond ASCII", good + "92\t'1'\x01 \xff\r\n",
         "r.out:3: expected three numbers (energy, f', f''), found \"92\\t'1'\\x01 \xEF\xBF\xBD\""},
        {"both quotes", good + "'\" 1 2\n",
         "r.out:3: expected three numbers (energy, f', f''), found '\\'\" 1 2'"},
        {"a falling energy", good + "90.5 1 2\n",
         "r.out:3: energy 90.5 does not rise above 91.0 of line 2 (rows of several calculations in one file?)"},
        {"an equal energy after blank lines", good + "\n \r\n9_1.0 1 2\n",
         "r.out:5: energy 9_1.0 does not rise above 91.0 of line 2 (rows of several calculations in one file?)"},
        {"no rows", " \r\n\n", "r.out: no rows"},
        {"an empty file", "", "r.out: no rows"},
    };
    for (const Case& c : cases) {
        std::vector<ResultRow> rows;
        auto refusal = readResultRows(c.text, "r.out", rows);
        // ASSERT guards the dereference of the refusal on the next line.
        ASSERT_TRUE(refusal.has_value()) << c.what;
        EXPECT_EQ(*refusal, c.refusal) << c.what;
    }
}

TEST(ResultRows, ReadsRowsWithTheirLineNumbers) {
    std::vector<ResultRow> rows;
    // The trailing underscore in "+inf_" is enough for a refusal. In the second text, \x1c and
    // \x1f count as space between fields.
    auto refusal = readResultRows("\n  90.5 -1e-400 2\r\n\x1c 91 1_0 +inf_\n91.5 0 0", "r.out", rows);
    ASSERT_TRUE(refusal.has_value());  // "+inf_" is no number
    refusal = readResultRows("\n  90.5 -1e-400 2\r\n\x1c 91 1_0 .5\x1f\n91.5 0 0", "r.out", rows);
    ASSERT_FALSE(refusal.has_value()) << *refusal;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].line, 2);
    // -1e-400 underflows to zero, and the sign is kept as -0.0.
    EXPECT_EQ(bitsOf(rows[0].fp), bitsOf(-0.0));
    EXPECT_EQ(rows[1].fp, 10.0);
    EXPECT_EQ(rows[1].fpp, 0.5);
    EXPECT_EQ(rows[2].line, 4);
}

// Rows at energies from..to in steps of 1 eV, f' and f'' from the energy.
template <typename Fp, typename Fpp>
std::vector<ResultRow> rowsOf(int from, int to, Fp fp, Fpp fpp) {
    std::vector<ResultRow> rows;
    for (int e = from; e <= to; ++e)
        rows.push_back({static_cast<double>(e), fp(e), fpp(e), static_cast<long>(rows.size() + 1)});
    return rows;
}

// f'' greatest at 113 eV, f' least at 109 eV, over 90..130 eV.
std::vector<ResultRow> edgeRows() {
    // f' = |e - 109| / 4 - 1, least at 109. f'' is 0.5 below 105, else 4 - |e - 113| / 10,
    // greatest at 113. At 112 this gives f' -0.25 and f'' 3.9, and at 130 it gives 4.25 and 2.3,
    // as in the table test below.
    return rowsOf(
        90, 130, [](int e) { return (e > 109 ? e - 109 : 109 - e) * 0.25 - 1.0; },
        [](int e) { return e >= 105 ? 4.0 - (e > 113 ? e - 113 : 113 - e) * 0.1 : 0.5; });
}

// The request is the edge, the half width of the window and the remote offset from the edge: {110,
// 10, 15} searches 100 to 120 eV, with the remote point at 125 eV. The peak is the greatest f''
// and the inflection the least f' in the window. On ties the lower energy wins: in the ties case
// f' is -1 at both 104 and 106, and 104 is chosen. A point on the file's first row gets only the
// file warning, not the window one.
TEST(Summary, PicksThePointsWithTiesToTheLowerEnergyAndWarns) {
    struct Case {
        const char* what;
        std::vector<ResultRow> rows;
        SummaryRequest request;
        double peak, inflection, remote;
        std::vector<std::string> warnings;
    };
    auto flat = [](int) { return 1.0; };
    const Case cases[] = {
        {"inside the window", edgeRows(), {110, 10, 15}, 113, 109, 125, {}},
        {"peak on the window's upper border", edgeRows(), {110, 2, 15}, 112, 109, 125,
         {"peak at 112.0 eV is on the window's border: widen the window"}},
        {"inflection on the window's lower border", rowsOf(90, 130, [](int e) { return e * 0.01; }, flat),
         {110, 10, 5}, 100, 100, 115,
         {"peak at 100.0 eV is on the window's border: widen the window",
          "inflection at 100.0 eV is on the window's border: widen the window"}},
        {"a window of zero", edgeRows(), {110, 0, 15}, 110, 110, 125,
         {"peak at 110.0 eV is on the window's border: widen the window",
          "inflection at 110.0 eV is on the window's border: widen the window"}},
        {"ties", rowsOf(100, 110, [](int e) { return e == 104 || e == 106 ? -1.0 : 0.0; }, flat),
         {105, 5, 2.5}, 100, 104, 107,
         {"peak at 100.0 eV is on the file's first row (line 1): widen the range"}},
        {"remote on the last row and the grid's first row in the window",
         rowsOf(10, 40, [](int e) { return e == 10 ? -1e5 : -1.0; }, flat), {15, 5, 25}, 10, 10, 40,
         {"peak at 10.0 eV is on the file's first row (line 1): widen the range",
          "inflection at 10.0 eV is on the file's first row (line 1): widen the range",
          "remote at 40.0 eV is on the file's last row (line 31): widen the range",
          "the window reaches the grid's first row (10.0 eV), where one singular term alone dominates f'"}},
    };
    for (const Case& c : cases) {
        Summary summary;
        auto refusal = summarise("r.out", c.rows, c.request, summary);
        ASSERT_FALSE(refusal.has_value()) << c.what << ": " << *refusal;
        EXPECT_EQ(summary.points[0].row.energy, c.peak) << c.what;
        EXPECT_EQ(summary.points[1].row.energy, c.inflection) << c.what;
        EXPECT_EQ(summary.points[2].row.energy, c.remote) << c.what;
        EXPECT_EQ(summary.warnings, c.warnings) << c.what;
        for (const SummaryPoint& point : summary.points)
            EXPECT_EQ(bitsOf(point.wavelength), bitsOf(HC_EV_ANGSTROM / point.row.energy)) << c.what;
    }
}

TEST(Summary, RefusesWhatCannotBeSummarised) {
    struct Case {
        const char* what;
        std::vector<ResultRow> rows;
        SummaryRequest request;
        const char* refusal;
    };
    auto flat = [](int) { return 1.0; };
    const Case cases[] = {
        {"no row in the window", edgeRows(), {110.5, 0.25, 5}, "r.out: no row within 110.25 to 110.75 eV (the window around the edge)"},
        {"remote beyond the last row", edgeRows(), {110, 10, 30},
         "r.out: the remote energy 140.0 eV lies outside the file's rows (90.0 to 130.0 eV, lines 1 to 41)"},
        {"remote below the first row", edgeRows(), {110, 10, -30},
         "r.out: the remote energy 80.0 eV lies outside the file's rows (90.0 to 130.0 eV, lines 1 to 41)"},
        {"a point at energy zero", rowsOf(-5, 5, flat, flat), {0, 0, 1}, "r.out:6: peak at 0.0 eV has no wavelength"},
    };
    for (const Case& c : cases) {
        Summary summary;
        auto refusal = summarise("r.out", c.rows, c.request, summary);
        ASSERT_TRUE(refusal.has_value()) << c.what;
        EXPECT_EQ(*refusal, c.refusal) << c.what;
    }
}

// The script's own output for these rows and options, kept as the fixture.
TEST(Summary, WritesTheTableAndJsonAsTheScriptDid) {
    Summary summary;
    ASSERT_FALSE(summarise("/tmp/edge.out", edgeRows(), {110, 2, 20}, summary).has_value());
    EXPECT_EQ(summaryTable(summary),
              "/tmp/edge.out: edge 110.0 eV, window +/- 2.0 eV\n"
              "point              energy (eV)       wavelength (A)                   f'                  f''\n"
              "peak                     112.0     110.700177172500                -0.25                  3.9\n"
              "inflection               109.0     113.746971039633                 -1.0                  3.6\n"
              "remote                   130.0      95.372460333231                 4.25                  2.3\n");
    EXPECT_EQ(summaryJson(summary),
              "{\n"
              "  \"file\": \"/tmp/edge.out\",\n"
              "  \"edge\": 110.0,\n"
              "  \"window\": 2.0,\n"
              "  \"points\": [\n"
              "    {\n"
              "      \"name\": \"peak\",\n"
              "      \"energy\": 112.0,\n"
              "      \"wavelength\": 110.70017717250023,\n"
              "      \"fp\": -0.25,\n"
              "      \"fpp\": 3.9\n"
              "    },\n"
              "    {\n"
              "      \"name\": \"inflection\",\n"
              "      \"energy\": 109.0,\n"
              "      \"wavelength\": 113.74697103963327,\n"
              "      \"fp\": -1.0,\n"
              "      \"fpp\": 3.6\n"
              "    },\n"
              "    {\n"
              "      \"name\": \"remote\",\n"
              "      \"energy\": 130.0,\n"
              "      \"wavelength\": 95.37246033323096,\n"
              "      \"fp\": 4.25,\n"
              "      \"fpp\": 2.3\n"
              "    }\n"
              "  ],\n"
              "  \"warnings\": [\n"
              "    \"peak at 112.0 eV is on the window's border: widen the window\",\n"
              "    \"remote at 130.0 eV is on the file's last row (line 41): widen the range\"\n"
              "  ]\n"
              "}\n");
}

TEST(Summary, JsonEscapesTheFileNameAsAsciiAndWritesAnEmptyWarningList) {
    struct Case {
        std::string file;
        const char* json;
    };
    const Case cases[] = {
        {"a\"b\\c\td\x7f", "\"a\\\"b\\\\c\\td\\u007f\""},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\\u00e9 \\ud83d\\ude00\""},
        {"bad\xFF", "\"bad\\udcff\""},
    };
    for (const Case& c : cases) {
        Summary summary;
        ASSERT_FALSE(summarise(c.file, edgeRows(), {110, 10, 15}, summary).has_value());
        std::string json = summaryJson(summary);
        EXPECT_NE(json.find(std::string("  \"file\": ") + c.json + ",\n"), std::string::npos) << json;
        EXPECT_NE(json.find("  \"warnings\": []\n}\n"), std::string::npos) << json;
    }
}

TEST(Summary, JsonEndsWithThePictureWhenOneWasDrawn) {
    struct Case {
        SummaryRequest request;
        const char* end;
    };
    const Case cases[] = {
        {{110, 10, 15}, "  \"warnings\": [],\n  \"picture\": \"/p/x.png\"\n}\n"},
        {{110, 2, 15}, "widen the window\"\n  ],\n  \"picture\": \"/p/x.png\"\n}\n"},
    };
    for (const Case& c : cases) {
        Summary summary;
        ASSERT_FALSE(summarise("r.out", edgeRows(), c.request, summary).has_value());
        // The picture is set after summarise and comes out as the last key, so the warnings line
        // before it takes a comma.
        summary.picture = "/p/x.png";
        std::string json = summaryJson(summary);
        std::string end = c.end;
        ASSERT_GE(json.size(), end.size());
        EXPECT_EQ(json.substr(json.size() - end.size()), end);
    }
}

}  // namespace
}  // namespace edge

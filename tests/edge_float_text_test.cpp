// The number text of src/edge/float_text against std::to_chars on this
// build: the shortest digits and the fixed, scientific and general formats
// to a precision, over random bit patterns, random values in the tables'
// ranges, and the cases where the rounding is decided by one digit
// (subnormals, powers of ten and two and their neighbours, exact halves).
// KKF_FLOAT_TEXT_VALUES sets the random count (the long run uses millions).
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "edge/float_text.h"

namespace {

// A NaN is "nan" or "-nan" in the tools' text, as libstdc++ and Python spell
// it; libc++ adds a payload ("-nan(ind)", "nan(snan)"), which is that
// library's own spelling, not a difference of the digits.
bool nanText(double value, std::string& text) {
    if (!std::isnan(value)) return false;
    text = std::signbit(value) ? "-nan" : "nan";
    return true;
}

std::string toChars(double value, std::chars_format format) {
    std::string nan;
    if (nanText(value, nan)) return nan;
    char text[1200];
    return std::string(text, std::to_chars(text, text + sizeof text, value, format).ptr);
}

std::string toChars(double value, std::chars_format format, int precision) {
    std::string nan;
    if (nanText(value, nan)) return nan;
    char text[1200];
    return std::string(text, std::to_chars(text, text + sizeof text, value, format, precision).ptr);
}

int randomCount() {
    const char* text = std::getenv("KKF_FLOAT_TEXT_VALUES");
    return text != nullptr ? std::atoi(text) : 100000;
}

// Every format against to_chars for one value; the first difference fails.
void expectAllFormats(double value, const std::vector<int>& precisions) {
    SCOPED_TRACE(toChars(value, std::chars_format::scientific));
    ASSERT_EQ(edge::shortestScientific(value), toChars(value, std::chars_format::scientific));
    for (int precision : precisions) {
        SCOPED_TRACE(precision);
        ASSERT_EQ(edge::scientificText(value, precision), toChars(value, std::chars_format::scientific, precision));
        ASSERT_EQ(edge::generalPrecisionText(value, precision), toChars(value, std::chars_format::general, precision));
        ASSERT_EQ(edge::fixedPrecisionText(value, precision), toChars(value, std::chars_format::fixed, precision));
    }
}

const std::vector<int> TOOL_PRECISIONS = {0, 1, 6, 17};

std::vector<double> neighbours(double value) {
    return {value, std::nextafter(value, 0.0), std::nextafter(value, HUGE_VAL), -value};
}

TEST(FloatText, SpecialValuesAndBoundaries) {
    const double infinity = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0,
                                  -0.0,
                                  infinity,
                                  -infinity,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::denorm_min(),
                                  2 * std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::nextafter(std::numeric_limits<double>::min(), 0.0),
                                  std::numeric_limits<double>::max(),
                                  5e-324,
                                  9007199254740993.0,
                                  0.1,
                                  0.3,
                                  2.0 / 3.0};
    for (double value : values) expectAllFormats(value, TOOL_PRECISIONS);
}

TEST(FloatText, PowersOfTenAndTwoWithNeighbours) {
    for (int exponent = -323; exponent <= 308; ++exponent) {
        char text[16];
        std::snprintf(text, sizeof text, "1e%d", exponent);
        for (double value : neighbours(std::strtod(text, nullptr))) expectAllFormats(value, {1, 6});
    }
    for (int exponent = -1074; exponent <= 1023; ++exponent)
        for (double value : neighbours(std::ldexp(1.0, exponent))) expectAllFormats(value, {1, 6});
}

// Exact halves decide by the even digit: x.25 and x.75 for %.1f, and
// integers of eight significant digits ending in 5 for %.6e, also scaled
// by powers of two that keep them exact.
TEST(FloatText, HalfwayCasesRoundToEven) {
    for (int whole = 0; whole < 20000; ++whole)
        for (double fraction : {0.25, 0.75, 0.05, 0.15, 0.5})
            for (double value : neighbours(whole + fraction)) {
                ASSERT_EQ(edge::fixedPrecisionText(value, 1), toChars(value, std::chars_format::fixed, 1)) << value;
                ASSERT_EQ(edge::fixedPrecisionText(value, 0), toChars(value, std::chars_format::fixed, 0)) << value;
            }
    std::mt19937_64 random(23);
    std::uniform_int_distribution<int> eightDigits(1000000, 9999999);
    std::uniform_int_distribution<int> scale(-60, 60);
    for (int i = 0; i < 200000; ++i) {
        const double value = std::ldexp(static_cast<double>(eightDigits(random)) * 10 + 5, scale(random));
        ASSERT_EQ(edge::scientificText(value, 6), toChars(value, std::chars_format::scientific, 6)) << value;
        ASSERT_EQ(edge::generalPrecisionText(value, 7), toChars(value, std::chars_format::general, 7)) << value;
    }
}

TEST(FloatText, RandomBitPatterns) {
    std::mt19937_64 random(2023);
    std::uniform_int_distribution<int> precision(0, 20);
    for (int i = 0, count = randomCount(); i < count; ++i) {
        const double value = std::bit_cast<double>(random());
        const int digits = precision(random);
        SCOPED_TRACE(toChars(value, std::chars_format::scientific));
        ASSERT_EQ(edge::shortestScientific(value), toChars(value, std::chars_format::scientific));
        ASSERT_EQ(edge::scientificText(value, digits), toChars(value, std::chars_format::scientific, digits));
        ASSERT_EQ(edge::generalPrecisionText(value, digits), toChars(value, std::chars_format::general, digits));
    }
}

// Energies (eV, 1 to 1e6) and f'' values (1e-9 to 1e3) as the tables have
// them, in every format the tools write, with random fixed precisions.
TEST(FloatText, RandomValuesInTheTablesRanges) {
    std::mt19937_64 random(1901);
    std::uniform_real_distribution<double> logEnergy(0.0, 6.0), logF2(-9.0, 3.0);
    std::uniform_int_distribution<int> precision(0, 20);
    for (int i = 0, count = randomCount(); i < count; ++i) {
        const double energy = std::pow(10.0, logEnergy(random)), f2 = std::pow(10.0, logF2(random));
        const double halfGrid = std::round(energy * 2) / 2;
        for (double value : {energy, f2, halfGrid, -f2}) {
            SCOPED_TRACE(toChars(value, std::chars_format::scientific));
            const int digits = precision(random);
            ASSERT_EQ(edge::shortestScientific(value), toChars(value, std::chars_format::scientific));
            ASSERT_EQ(edge::scientificText(value, 6), toChars(value, std::chars_format::scientific, 6));
            ASSERT_EQ(edge::fixedPrecisionText(value, 1), toChars(value, std::chars_format::fixed, 1));
            ASSERT_EQ(edge::generalPrecisionText(value, 6), toChars(value, std::chars_format::general, 6));
            ASSERT_EQ(edge::fixedPrecisionText(value, digits), toChars(value, std::chars_format::fixed, digits));
            ASSERT_EQ(edge::generalPrecisionText(value, digits), toChars(value, std::chars_format::general, digits));
        }
    }
}

}  // namespace

// Tests of the conversion of input characters into integers and reals.
#include "textio/number_input.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "textio/platform.h"

namespace textio {
namespace {

// The program runs with the traps for invalid operation, division by zero
// and overflow armed where the processor has them; a conversion that raised
// any of them would end the test.
class NumberInputTest : public ::testing::Test {
protected:
    // Saves the whole floating-point environment for TearDown to restore, then clears every flag
    // so a later flag check sees only what this test raised. The traps are armed last, with a
    // handler that aborts the process, and the returned flag records whether arming worked on this
    // processor.
    void SetUp() override {
        std::fegetenv(&saved);
        std::feclearexcept(FE_ALL_EXCEPT);
        trapsArmed = platform::armFloatingPointTraps([](int) { std::abort(); });
    }
    void TearDown() override {
        // Where no trap could be armed, the flags they would have trapped stay clear.
        if (!trapsArmed) {
            // This check runs only when no trap could be armed. With traps armed, any such
            // exception would already have aborted the run.
            EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0) << "a conversion raised a trapped exception";
        }
        // Reinstalling the saved environment disarms the traps and restores the earlier flags, so
        // each test starts from the same state.
        std::fesetenv(&saved);
    }
    std::fenv_t saved;
    bool trapsArmed = false;
};

// A case whose error is OK must succeed. Any other value is a condition number that is compared
// with result.error.
constexpr int OK = 0;

// Escapes each byte outside 32..126 as \xHH so failure messages stay readable. For example, a
// byte-order mark prints as \xEF\xBB\xBF and Ctrl-Z prints as \x1A. The 8-byte buffer holds the
// four escape characters and the terminator.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

// Shows a value both as a hexadecimal float and as its raw bits, so a difference of one unit in
// the last place, or a zero's sign, is visible. For example, 1.0 prints as 0x1p+0
// (0x3FF0000000000000).
std::string bitsOf(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a (0x%016llX)", value,
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    return text;
}

std::string bitsOf(float value) {
    char text[64];
    // The float is widened to double because %a takes a double; its bit pattern fills eight hex
    // digits.
    std::snprintf(text, sizeof text, "%a (0x%08X)", static_cast<double>(value), std::bit_cast<std::uint32_t>(value));
    return text;
}

struct IntegerCase {
    std::string characters;
    int error;  // OK or the condition number
    std::int32_t expected;
};

// In the radix form, an empty or all-zero base before '#' reads as 16, which is why "#4b0" and
// "000#4B0" both give 1200. Radix digits fill 32 bits without a sign check, so 16#FFFFFFFF gives
// -1, while 10#2147483648 fails like its decimal form. Bases outside 2..36 give 6303.
TEST_F(NumberInputTest, IntegerValuesAndFailures) {
    const IntegerCase cases[] = {
        {"1200", OK, 1200},
        {"+1200", OK, 1200},
        {"-1200", OK, -1200},
        {"0", OK, 0},
        {"007", OK, 7},
        {"2147483647", OK, 2147483647},
        {"-2147483647", OK, -2147483647},
        {"-2147483648", OK, std::numeric_limits<std::int32_t>::min()},
        {"2147483648", 6100, 0},
        {"-2147483649", 6100, 0},
        {"+2147483648", 6100, 0},
        {"99999999999", 6100, 0},
        {"1200.0", 6101, 0},
        {"1.2E3", 6101, 0},
        {"12a", 6101, 0},
        {"+-5", 6101, 0},
        {"5-", 6101, 0},
        {"12'3", 6101, 0},
        {" 5", 6101, 0},
        {"\xEF\xBB\xBF" "1200", 6101, 0},
        {"+", OK, 0},
        {"-", OK, 0},
        {"", OK, 0},
        // A zero byte or Ctrl-Z ends the number; what follows is ignored.
        {"\x1A", OK, 0},
        {"\x1A" "junk", OK, 0},
        {"12\x1A" "x.5", OK, 12},
        {std::string("34\0zz", 5), OK, 34},
        {"-7\x1A", OK, -7},
        // The radix form.
        {"16#4B0", OK, 1200},
        {"#4b0", OK, 1200},
        {"0#4B0", OK, 1200},
        {"000#4B0", OK, 1200},
        {"-16#4B0", OK, -1200},
        {"2#101", OK, 5},
        {"36#zZ", OK, 35 * 36 + 35},
        {"8#777", OK, 511},
        {"10#2147483647", OK, 2147483647},
        {"10#2147483648", 6100, 0},
        {"16#FFFFFFFF", OK, -1},
        {"16#80000000", OK, std::numeric_limits<std::int32_t>::min()},
        {"-16#1", OK, -1},
        {"16#100000000", 6100, 0},
        {"2#11111111111111111111111111111111", OK, -1},
        {"16#", OK, 0},
        {"16#4B0\x1A" "zz", OK, 1200},
        {"1#5", 6303, 0},
        {"37#5", 6303, 0},
        {"99#5", 6303, 0},
        {"16#4#0", 6302, 0},
        {"##1", 6302, 0},
        {"2#102", 6101, 0},
        {"16#G", 6101, 0},
        {"16#4.0", 6101, 0},
        {"16#-1", 6101, 0},
    };
    for (const IntegerCase& c : cases) {
        // The sentinel 424242 shows whether a failed conversion wrote to its output.
        std::int32_t value = 424242;
        // The length is passed explicitly, so the zero byte inside "34\0zz" (built with size 5)
        // reaches the converter instead of ending the string.
        ConversionResult result = convertInteger(c.characters.data(), static_cast<int>(c.characters.size()), value);
        if (c.error == OK) {
            EXPECT_TRUE(result.ok) << "input '" << printable(c.characters) << "' failed with "
                                   << static_cast<int>(result.error);
            EXPECT_EQ(value, c.expected) << "input '" << printable(c.characters) << "'";
        } else {
            EXPECT_FALSE(result.ok) << "input '" << printable(c.characters) << "' gave " << value;
            EXPECT_EQ(static_cast<int>(result.error), c.error) << "input '" << printable(c.characters) << "'";
            EXPECT_EQ(value, 424242) << "a failed conversion stored into '" << printable(c.characters) << "'";
        }
    }
}

struct RealCase {
    std::string characters;
    int error;
    double expected;
};

// Runs each case through convertReal and checks it the same way as the integer test. After all
// cases it verifies that none of them left an invalid, divide-by-zero or overflow flag.
void checkReals(const RealCase* cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const RealCase& c = cases[i];
        double value = 424242.0;
        ConversionResult result = convertReal(c.characters.data(), static_cast<int>(c.characters.size()), value);
        if (c.error == OK) {
            EXPECT_TRUE(result.ok) << "input '" << printable(c.characters) << "' failed with "
                                   << static_cast<int>(result.error);
            // Comparing bit patterns rather than values separates -0.0 from 0.0 and demands the
            // exactly rounded double. For example, "-0" must give 0x8000000000000000.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(c.expected))
                << "input '" << printable(c.characters) << "': got " << bitsOf(value) << ", expected "
                << bitsOf(c.expected);
        } else {
            EXPECT_FALSE(result.ok) << "input '" << printable(c.characters) << "' gave " << bitsOf(value);
            EXPECT_EQ(static_cast<int>(result.error), c.error) << "input '" << printable(c.characters) << "'";
            EXPECT_EQ(value, 424242.0) << "a failed conversion stored into '" << printable(c.characters) << "'";
        }
    }
    // SetUp cleared the flags, so any flag seen here was raised by this test's conversions.
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
}

TEST_F(NumberInputTest, RealForms) {
    const RealCase cases[] = {
        {"10.0", OK, 10.0},
        {"10", OK, 10.0},
        {"10.", OK, 10.0},
        {"1.0D1", OK, 10.0},
        {"1.0d1", OK, 10.0},
        {"1.0e1", OK, 10.0},
        {"1.0E+1", OK, 10.0},
        {"100E-1", OK, 10.0},
        {"2.0E-1", OK, 0.2},
        {"2-1", OK, 0.2},
        {".2", OK, 0.2},
        {"+.2", OK, 0.2},
        {"1.0+1", OK, 10.0},
        {"1.0+5", OK, 1.0e5},
        {"-2.5", OK, -2.5},
        {"1200", OK, 1200.0},
        {"5.25", OK, 5.25},
        {"0.1", OK, 0.1},
        {"-0", OK, -0.0},
        {"0", OK, 0.0},
        {"+0.000", OK, 0.0},
        {"-0.0E999999999999", OK, -0.0},
        {"0E-999999999999999", OK, 0.0},
        {"000123.4500", OK, 123.45},
        {"12345.500000", OK, 12345.5},
        {"3.14159265E-01", OK, 0.314159265},
        {"6.02214076E23", OK, 6.02214076e23},
        {"1E22", OK, 1e22},
        {"1E23", OK, 1e23},
        {"9007199254740993", OK, 9007199254740992.0},
        {"123456789012345678", OK, 123456789012345678.0},
        {"0.123456789012345678", OK, 0.123456789012345678},
    };
    checkReals(cases, std::size(cases));
}

TEST_F(NumberInputTest, RealSyntaxFailures) {
    // Unlike the integer reader, the real reader rejects a Ctrl-Z or zero byte after digits, and
    // also rejects any form lacking digits in the mantissa or the exponent.
    const RealCase cases[] = {
        {"10.0;2.0", 6103, 0}, {".", 6103, 0},      {"+", 6103, 0},      {"-.", 6103, 0},
        {"1.0E", 6103, 0},     {"1.0E+", 6103, 0},  {"1.0+", 6103, 0},   {"E5", 6103, 0},
        {"1.2.3", 6103, 0},    {"1E5E5", 6103, 0},  {"1E5+5", 6103, 0},  {"1.0Q5", 6103, 0},
        {"1.0x", 6103, 0},     {"INF", 6103, 0},    {"NaN", 6103, 0},    {"infinity", 6103, 0},
        {"\x1A", 6103, 0},     {"1\x1A", 6103, 0},  {"0x10", 6103, 0},   {"1,5", 6103, 0},
        {"--1", 6103, 0},      {"1E1.5", 6103, 0},  {"1 ", 6103, 0},     {"1E+-1", 6103, 0},
        {std::string("1\0", 2), 6103, 0},           {"\xEF\xBB\xBF" "1", 6103, 0},
    };
    checkReals(cases, std::size(cases));
}

TEST_F(NumberInputTest, RealRangeEdges) {
    const double smallestSubnormal = std::numeric_limits<double>::denorm_min();
    // Overflow fails with 6102 for either sign, while underflow succeeds with a zero that keeps
    // the input's sign. Exponents with eleven or more digits must neither wrap nor fail.
    const RealCase cases[] = {
        {"1E309", 6102, 0},
        {"-1E309", 6102, 0},
        {"1E99999999999", 6102, 0},
        {"1.7976931348623157E308", OK, DBL_MAX},
        {"1.7976931348623158E308", OK, DBL_MAX},  // below the midpoint to infinity
        {"1.7976931348623159E308", 6102, 0},
        {"0.00017976931348623157E312", OK, DBL_MAX},
        {"1E-400", OK, 0.0},
        {"-1E-400", OK, -0.0},
        {"1E-99999999999", OK, 0.0},
        {"4.9E-324", OK, smallestSubnormal},
        {"2.4703282292062328E-324", OK, smallestSubnormal},  // just above half of it
        {"2.4703282292062327E-324", OK, 0.0},                // just below half of it
        {"2.2250738585072011E-308", OK, 0x0.fffffffffffffp-1022},
        {"2.2250738585072014E-308", OK, DBL_MIN},
        {"1E-320", OK, 1e-320},
    };
    checkReals(cases, std::size(cases));
}

// Only the first 24 significant digits count, the 25th rounding the 24th.
// The midpoint between 1 and the next double is 1.00000000000000011102230246...
TEST_F(NumberInputTest, RealSignificantDigits) {
    // 1 + 2^-52, the next double after 1. The midpoint tested below lies halfway between this
    // value and 1.
    const double aboveOne = 0x1.0000000000001p0;
    // Leading zeros, and zeros after the point before the first nonzero digit, are not counted
    // among the 24 kept digits. That is why the padded forms of 1.000000000000000111022305 still
    // round up to aboveOne.
    const RealCase cases[] = {
        {"1.000000000000000111022305", OK, aboveOne},
        {"1.000000000000000111022304999", OK, 1.0},
        // Past the kept digits the value is above the midpoint, but ignored.
        {"1.0000000000000001110223024625156540423631668090820312500001", OK, 1.0},
        {"000000001.000000000000000111022305", OK, aboveOne},
        {"0.00000001000000000000000111022305E8", OK, aboveOne},
        {"1000000000000000111022305E-24", OK, aboveOne},
        // Digits before the point past the 24th still give the magnitude.
        {"1000000000000000000000000000", OK, 1e27},
        {"123456789012345678901234999.5", OK, 1.23456789012345678901235e26},
        {"123456789012345678901234499.5", OK, 1.23456789012345678901234e26},
        {"9999999999999999999999995", OK, 1e25},
        {"99999999999999999999999950000E-4", OK, 1e25},
    };
    checkReals(cases, std::size(cases));
}

// Random decimals of up to 24 significant digits over the whole exponent
// range, against the library's correctly rounded conversion.
TEST_F(NumberInputTest, RealMatchesCorrectRoundingOnRandomDecimals) {
    // A fixed seed makes every run draw the same 200000 inputs, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    for (int trial = 0; trial < 200000; ++trial) {
        int digits = 1 + static_cast<int>(random() % 24);
        std::string text;
        if (random() % 2) text += '-';
        for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
        // The point goes point digits from the end. With "123" and point 1 the text is "12.3";
        // point 0 leaves a trailing "." and point = digits gives a leading ".".
        int point = static_cast<int>(random() % (digits + 1));
        text.insert(text.size() - static_cast<std::size_t>(point), 1, '.');
        int exponent = static_cast<int>(random() % 700) - 350;
        // Every fourth trial uses exponents -22..22, the range where powers of ten are exact
        // doubles, so short inputs there are tested as well as the wide range.
        if (trial % 4 == 0) exponent = static_cast<int>(random() % 45) - 22;
        text += 'E' + std::to_string(exponent);

        double value = 0;
        ConversionResult result = convertReal(text.data(), static_cast<int>(text.size()), value);
        std::fenv_t armed;
        // feholdexcept saves the environment, clears the flags and stops trapping, so strtod can
        // overflow or underflow without aborting. fesetenv then brings back the traps and drops
        // the flags strtod raised.
        std::feholdexcept(&armed);
        double expected = std::strtod(text.c_str(), nullptr);
        std::fesetenv(&armed);
        // strtod returns HUGE_VAL on overflow, so an infinite reference marks input that the
        // converter must reject with 6102.
        if (std::isinf(expected)) {
            ASSERT_FALSE(result.ok) << text;
            ASSERT_EQ(static_cast<int>(result.error), 6102) << text;
        } else {
            ASSERT_TRUE(result.ok) << text;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected))
                << text << ": got " << bitsOf(value) << ", expected " << bitsOf(expected);
        }
    }
    // Clearing every flag here means TearDown's flag check sees none from this test's conversions.
    std::feclearexcept(FE_ALL_EXCEPT);
}

struct Real32Case {
    std::string characters;
    int error;
    float expected;
};

TEST_F(NumberInputTest, Real32Narrowing) {
    // Each input is first read as a double and then narrowed. Values past the float range fail
    // with 6104 for either sign, while values too small for a float become a zero that keeps its
    // sign.
    const Real32Case cases[] = {
        {"500", OK, 500.0f},
        {"0.1", OK, static_cast<float>(0.1)},
        {"-2.5", OK, -2.5f},
        {"3.402823466E38", OK, FLT_MAX},
        {"-3.402823466E38", OK, -FLT_MAX},
        {"3.4028235E38", 6104, 0},
        {"-3.4028235E38", 6104, 0},
        {"1E39", 6104, 0},
        {"1E300", 6104, 0},
        {"1E-50", OK, 0.0f},
        {"-1E-50", OK, -0.0f},
        {"1.4E-45", OK, std::numeric_limits<float>::denorm_min()},
        {"1.17549435E-38", OK, FLT_MIN},
        {"-0", OK, -0.0f},
    };
    for (const Real32Case& c : cases) {
        double wide = 0;
        ConversionResult read = convertReal(c.characters.data(), static_cast<int>(c.characters.size()), wide);
        // Every input here fits in a double, so the first read must succeed before narrowing is
        // tested.
        ASSERT_TRUE(read.ok) << "input '" << c.characters << "'";
        float value = 424242.0f;
        ConversionResult result = narrowToReal32(wide, value);
        if (c.error == OK) {
            EXPECT_TRUE(result.ok) << "input '" << c.characters << "'";
            EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.expected))
                << "input '" << c.characters << "': got " << bitsOf(value) << ", expected " << bitsOf(c.expected);
        } else {
            EXPECT_FALSE(result.ok) << "input '" << c.characters << "' gave " << bitsOf(value);
            EXPECT_EQ(static_cast<int>(result.error), c.error) << "input '" << c.characters << "'";
            EXPECT_EQ(value, 424242.0f) << "input '" << c.characters << "'";
        }
    }
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
}

TEST_F(NumberInputTest, Real32LimitIsOneUnitAboveTheLargestFloat) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(REAL32_LIMIT), 0x47EFFFFFE0000001u);
    float value = 0;
    ASSERT_TRUE(narrowToReal32(REAL32_LIMIT, value).ok);
    EXPECT_EQ(value, FLT_MAX);
    ASSERT_TRUE(narrowToReal32(-REAL32_LIMIT, value).ok);
    EXPECT_EQ(value, -FLT_MAX);
    // nextafter toward HUGE_VAL gives the next larger double, the smallest magnitude that
    // narrowing must reject.
    const double justBeyond = std::nextafter(REAL32_LIMIT, HUGE_VAL);
    EXPECT_EQ(static_cast<int>(narrowToReal32(justBeyond, value).error), 6104);
    EXPECT_FALSE(narrowToReal32(-justBeyond, value).ok);
}

// Each conversion leaves the floating-point environment as it found it:
// the flags that the caller had raised stay, and none are added by the
// slow path's range handling.
TEST_F(NumberInputTest, SlowPathKeepsTheFloatingPointEnvironment) {
    // Raising inexact beforehand lets the final check prove that a flag the caller already had
    // survives the conversions.
    std::feraiseexcept(FE_INEXACT);
    double value = 0;
    // The inputs cover overflow, rounding up into overflow, underflow to zero, the smallest
    // subnormal, and more digits than are kept.
    const char* inputs[] = {"1E309", "1.7976931348623159E308", "1E-400", "4.9E-324", "123456789012345678901234567"};
    // Results and conditions are ignored; only the environment afterwards is checked.
    for (const char* input : inputs) convertReal(input, static_cast<int>(std::strlen(input)), value);
    // The five flags of IEEE arithmetic; a processor's denormal-operand flag
    // (seen on Windows) marks no fault.
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT), FE_INEXACT);
    // The conversions must also leave the traps armed or unarmed exactly as SetUp left them.
    EXPECT_EQ(platform::floatingPointTrapsArmed(), trapsArmed) << "the traps as they were";
}

}  // namespace
}  // namespace textio

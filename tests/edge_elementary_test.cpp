// The program's own logarithm and exponential against MPFR's correctly
// rounded values: the largest error in ulp over the range that table
// preparation needs, over the whole range, at the ends and at every number
// of the element data.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "edge/element_data.h"
#include "edge/elementary.h"
#include "support/test_support.h"

namespace {

// Random arguments per function and range in the default run; the
// environment variable KKF_ELEMENTARY_ARGUMENTS raises it (the long test
// registered in tests/CMakeLists.txt runs 5,000,000 per function).
long argumentCount() {
    const char* text = std::getenv("KKF_ELEMENTARY_ARGUMENTS");
    return text != nullptr ? std::atol(text) : 200000;
}

enum class Function { LOG, EXP };

// Error of `value` against the exact function at x, in ulp of the exact result.
class UlpMeter {
public:
    UlpMeter() {
        mpfr_inits2(160, exact_, difference_, static_cast<mpfr_ptr>(nullptr));
        mpfr_init2(argument_, 53);
    }
    ~UlpMeter() { mpfr_clears(exact_, difference_, argument_, static_cast<mpfr_ptr>(nullptr)); }
    UlpMeter(const UlpMeter&) = delete;
    UlpMeter& operator=(const UlpMeter&) = delete;

    double error(Function function, double x, double value) {
        if (function == Function::LOG)
            mpfr_log(exact_, toMpfr(x), MPFR_RNDN);
        else
            mpfr_exp(exact_, toMpfr(x), MPFR_RNDN);
        if (mpfr_zero_p(exact_)) return value == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
        // ulp of a double of that size: 2^(e - 53) for 0.1xxx x 2^e; subnormals have 2^-1074.
        const long ulpExponent = std::max<long>(mpfr_get_exp(exact_) - 53, -1074);
        mpfr_sub_d(difference_, exact_, value, MPFR_RNDN);
        mpfr_abs(difference_, difference_, MPFR_RNDN);
        mpfr_div_2si(difference_, difference_, ulpExponent, MPFR_RNDN);
        return mpfr_get_d(difference_, MPFR_RNDU);
    }

private:
    mpfr_ptr toMpfr(double x) {
        mpfr_set_d(argument_, x, MPFR_RNDN);  // exact: 53 bits
        return argument_;
    }
    mpfr_t exact_, difference_, argument_;
};

struct Worst {
    double ulp = 0.0;
    double argument = 0.0;
    long count = 0;
};

double evaluate(Function function, double x) {
    return function == Function::LOG ? edge::portableLog(x) : edge::portableExp(x);
}

void measure(Function function, UlpMeter& meter, double x, Worst& worst) {
    const double error = meter.error(function, x, evaluate(function, x));
    ++worst.count;
    if (error > worst.ulp) {
        worst.ulp = error;
        worst.argument = x;
    }
}

void report(const char* name, const char* range, const Worst& worst) {
    std::cout << name << " over " << range << ": " << worst.count << " arguments, largest error " << worst.ulp
              << " ulp at " << std::hexfloat << worst.argument << std::defaultfloat << " (" << worst.argument
              << ")\n";
    EXPECT_LT(worst.ulp, 1.0) << name << " over " << range << " at " << std::hexfloat << worst.argument;
}

// Doubles spread evenly over the exponents from 2^low to 2^high, every
// mantissa equally likely: as many arguments near 1e-99 as near 1e5.
std::vector<double> logUniform(long count, int low, int high, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> exponent(low, high - 1);
    std::vector<double> values(static_cast<std::size_t>(count));
    for (double& value : values) {
        const std::uint64_t fraction = random() >> 12;
        value = std::bit_cast<double>(static_cast<std::uint64_t>(exponent(random) + 1023) << 52 | fraction);
    }
    return values;
}

std::vector<double> uniform(long count, double low, double high, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> draw(low, high);
    std::vector<double> values(static_cast<std::size_t>(count));
    for (double& value : values) value = draw(random);
    return values;
}

// n doubles on each side of x, one after another.
std::vector<double> around(double x, int n) {
    std::vector<double> values;
    double below = x, above = x;
    for (int i = 0; i < n; ++i) {
        below = std::nextafter(below, -std::numeric_limits<double>::infinity());
        above = std::nextafter(above, std::numeric_limits<double>::infinity());
        values.push_back(below);
        values.push_back(above);
    }
    values.push_back(x);
    return values;
}

void measureAll(Function function, const char* name, const char* range, const std::vector<double>& arguments) {
    UlpMeter meter;
    Worst worst;
    for (double x : arguments) measure(function, meter, x, worst);
    report(name, range, worst);
}

// The table needs ln of energies (1 eV to 1 MeV) and of f'' (clamped at
// 1e-99, at most some tens of electrons).
TEST(PortableLog, WithinOneUlpOverTheDataRange) {
    measureAll(Function::LOG, "ln", "1e-99 to 1e6 (2^-329 to 2^20)", logUniform(argumentCount(), -329, 20, 1));
}

TEST(PortableLog, WithinOneUlpNearOneAndAtTheEnds) {
    std::vector<double> arguments = uniform(argumentCount() / 5, 0.99, 1.01, 2);
    for (double x : {1.0, 1e-99, 1.01, 10.0, 500000.5, 1e6, 966279.33, 1.5, 0.75})
        for (double y : around(x, 2000)) arguments.push_back(y);
    measureAll(Function::LOG, "ln", "0.99 to 1.01 and the ends", arguments);
}

TEST(PortableLog, WithinOneUlpOverEveryPositiveDouble) {
    std::vector<double> arguments = logUniform(argumentCount() / 5, -1022, 1024, 3);
    for (double x : {0x1p-1074, 0x1p-1060, 0x1.fffffffffffffp-1023, std::numeric_limits<double>::max()})
        for (double y : around(x, 100))
            if (y > 0.0 && std::isfinite(y)) arguments.push_back(y);
    measureAll(Function::LOG, "ln", "2^-1074 to DBL_MAX", arguments);
}

// The interpolated ln f'' lies between ln 1e-99 (about -228) and a few.
TEST(PortableExp, WithinOneUlpOverTheDataRange) {
    measureAll(Function::EXP, "exp", "-230 to 15", uniform(argumentCount(), -230.0, 15.0, 4));
}

TEST(PortableExp, WithinOneUlpNearZeroAndOverTheWholeRange) {
    std::vector<double> arguments = uniform(argumentCount() / 5, -708.0, 709.78, 5);
    const std::vector<double> small = uniform(argumentCount() / 10, -0.01, 0.01, 6);
    arguments.insert(arguments.end(), small.begin(), small.end());
    const double lastFinite = 0x1.62e42fefa39efp+9;  // beyond it the result overflows
    for (double x : {0.0, std::log(1e-99), -230.0, 15.0, lastFinite, -708.0})
        for (double y : around(x, 2000))
            if (y <= lastFinite) arguments.push_back(y);
    measureAll(Function::EXP, "exp", "-708 to 709.78, near 0 and the ends", arguments);
}

// ln of every energy and f'' the element data hold, as the preparation takes them.
TEST(PortableLog, WithinOneUlpAtEveryNumberOfTheData) {
    edge::ElementData data;
    auto refusal = edge::loadElementData(testsupport::sourcePath("data/chantler.dat"), data);
    ASSERT_FALSE(refusal) << refusal->line;
    std::vector<double> arguments;
    for (const edge::ElementTable& element : data.elements) {
        arguments.insert(arguments.end(), element.energies.begin(), element.energies.end());
        for (double f2 : element.f2) arguments.push_back(f2 < 1e-99 ? 1e-99 : f2);
    }
    measureAll(Function::LOG, "ln", "the element data's numbers", arguments);
}

TEST(PortableFunctions, SpecialArguments) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(edge::portableLog(1.0), 0.0);
    EXPECT_FALSE(std::signbit(edge::portableLog(1.0)));
    EXPECT_EQ(edge::portableLog(0.0), -inf);
    EXPECT_EQ(edge::portableLog(-0.0), -inf);
    EXPECT_TRUE(std::isnan(edge::portableLog(-1.0)));
    EXPECT_TRUE(std::isnan(edge::portableLog(std::nan(""))));
    EXPECT_EQ(edge::portableLog(inf), inf);
    EXPECT_EQ(edge::portableExp(0.0), 1.0);
    EXPECT_EQ(edge::portableExp(-inf), 0.0);
    EXPECT_EQ(edge::portableExp(inf), inf);
    EXPECT_TRUE(std::isnan(edge::portableExp(std::nan(""))));
    // The largest finite result and the first overflow; the least subnormal
    // and the first zero.
    const double lastFinite = 0x1.62e42fefa39efp+9;
    EXPECT_EQ(edge::portableExp(lastFinite), 0x1.fffffffffff2ap+1023);
    EXPECT_EQ(edge::portableExp(std::nextafter(lastFinite, inf)), inf);
    EXPECT_EQ(edge::portableExp(-0x1.74385446d71c3p+9), 0x1p-1074);
    EXPECT_EQ(edge::portableExp(-0x1.74910d52d3051p+9), 0x1p-1074);
    EXPECT_EQ(edge::portableExp(-0x1.74910d52d3052p+9), 0.0);
}

}  // namespace

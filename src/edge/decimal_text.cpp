// Decimal text of doubles: the float() literal grammar, correctly rounded, and the shortest text back.
#include "edge/decimal_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "edge/float_text.h"

namespace edge {

namespace {

// Digits beyond these can only decide a rounding through being nonzero: a
// tie between two doubles needs at most 767 significant digits, so the kept
// digits and one nonzero digit after them round exactly as the whole text.
constexpr int KEPT_DIGITS = 800;

constexpr std::uint64_t EXACT_MANTISSA_LIMIT = std::uint64_t{1} << 53;
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int MAX_EXACT_POWER = 22;

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != word[i]) return false;
    return true;
}

// The significant digits of a literal: value = digits x 10^exponent.
struct DecimalDigits {
    std::string digits;  // no leading zeros; empty for zero
    long exponent = 0;
};

// Reads digits with single underscores between them from `text` at `i`,
// calling `take` for each digit. False when there is no digit at `i` or an
// underscore is not between two digits.
template <typename Take>
bool readDigitPart(std::string_view text, std::size_t& i, Take take) {
    if (i >= text.size() || !isDigit(text[i])) return false;
    take(text[i++]);
    while (i < text.size()) {
        if (isDigit(text[i])) {
            take(text[i++]);
        } else if (text[i] == '_' && i + 1 < text.size() && isDigit(text[i + 1])) {
            ++i;
        } else {
            break;
        }
    }
    return true;
}

// Parses the grammar of a finite literal (without its sign) into its digits.
bool parseFinite(std::string_view text, DecimalDigits& decimal) {
    std::size_t i = 0;
    bool dropped = false;  // a nonzero digit beyond the kept ones
    long scale = 0;
    bool afterPoint = false;
    auto take = [&](char c) {
        if (decimal.digits.empty() && c == '0') {
            if (afterPoint) --scale;
            return;
        }
        if (static_cast<int>(decimal.digits.size()) < KEPT_DIGITS) {
            decimal.digits.push_back(c);
            if (afterPoint) --scale;
        } else {
            dropped = dropped || c != '0';
            if (!afterPoint) ++scale;
        }
    };
    bool whole = readDigitPart(text, i, take);
    bool fraction = false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        afterPoint = true;
        fraction = readDigitPart(text, i, take);
    }
    if (!whole && !fraction) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        long exponent = 0;
        // Clamped: beyond it the value is surely out of range or zero.
        auto add = [&](char c) { exponent = std::min(exponent * 10 + (c - '0'), 100000000L); };
        if (!readDigitPart(text, i, add)) return false;
        scale += negative ? -exponent : exponent;
    }
    if (i != text.size()) return false;
    if (dropped) {
        decimal.digits.push_back('1');
        --scale;
    }
    while (!decimal.digits.empty() && decimal.digits.back() == '0') {
        decimal.digits.pop_back();
        ++scale;
    }
    decimal.exponent = scale;
    return true;
}

// A natural number as 32-bit words, least significant first.
class BigNumber {
public:
    explicit BigNumber(std::uint32_t value) {
        if (value) words_.push_back(value);
    }

    void multiplyAdd(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (auto& word : words_) {
            std::uint64_t product = std::uint64_t{word} * factor + carry;
            word = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry) words_.push_back(static_cast<std::uint32_t>(carry));
    }

    void multiplyByPowerOfTen(long power) {
        for (; power >= 9; power -= 9) multiplyAdd(1000000000u, 0);
        for (; power > 0; --power) multiplyAdd(10u, 0);
    }

    void shiftLeft(long bits) {
        if (words_.empty() || bits == 0) return;
        std::size_t wordShift = static_cast<std::size_t>(bits / 32);
        int bitShift = static_cast<int>(bits % 32);
        words_.insert(words_.begin(), wordShift, 0u);
        if (bitShift) {
            std::uint32_t carry = 0;
            for (std::size_t k = wordShift; k < words_.size(); ++k) {
                std::uint32_t word = words_[k];
                words_[k] = (word << bitShift) | carry;
                carry = word >> (32 - bitShift);
            }
            if (carry) words_.push_back(carry);
        }
    }

    long bitLength() const {
        if (words_.empty()) return 0;
        return static_cast<long>(words_.size() - 1) * 32 + std::bit_width(words_.back());
    }

    bool isZero() const { return words_.empty(); }

    // Compares this with `other` x 2^shift.
    int compareShifted(const BigNumber& other, long shift) const {
        long length = bitLength();
        long otherLength = other.isZero() ? 0 : other.bitLength() + shift;
        if (length != otherLength) return length < otherLength ? -1 : 1;
        for (long k = static_cast<long>(words_.size()) - 1; k >= 0; --k) {
            std::uint32_t mine = words_[static_cast<std::size_t>(k)];
            std::uint32_t theirs = other.shiftedWord(k, shift);
            if (mine != theirs) return mine < theirs ? -1 : 1;
        }
        return 0;
    }

    // Subtracts `other` x 2^shift, which must not exceed this.
    void subtractShifted(const BigNumber& other, long shift) {
        std::int64_t borrow = 0;
        for (std::size_t k = 0; k < words_.size(); ++k) {
            std::int64_t difference = std::int64_t{words_[k]} - other.shiftedWord(static_cast<long>(k), shift) - borrow;
            borrow = difference < 0;
            words_[k] = static_cast<std::uint32_t>(difference + (borrow << 32));
        }
        while (!words_.empty() && words_.back() == 0) words_.pop_back();
    }

private:
    // Word k of this x 2^shift.
    std::uint32_t shiftedWord(long k, long shift) const {
        long wordShift = shift / 32;
        int bitShift = static_cast<int>(shift % 32);
        long source = k - wordShift;
        std::uint32_t high = wordAt(source);
        if (bitShift == 0) return high;
        return (high << bitShift) | (wordAt(source - 1) >> (32 - bitShift));
    }

    std::uint32_t wordAt(long k) const {
        return k >= 0 && k < static_cast<long>(words_.size()) ? words_[static_cast<std::size_t>(k)] : 0u;
    }

    std::vector<std::uint32_t> words_;
};

// floor(numerator / denominator) for a quotient below 2^56, by binary long
// division; `numerator` keeps the remainder.
std::uint64_t divideSmallQuotient(BigNumber& numerator, const BigNumber& denominator) {
    std::uint64_t quotient = 0;
    for (int bit = 55; bit >= 0; --bit) {
        if (numerator.compareShifted(denominator, bit) >= 0) {
            numerator.subtractShifted(denominator, bit);
            quotient |= std::uint64_t{1} << bit;
        }
    }
    return quotient;
}

constexpr int SIGNIFICAND_BITS = 53;
constexpr long LOWEST_UNIT_EXPONENT = -1074;  // the subnormals' unit

// The double nearest to digits x 10^exponent, ties to even, by exact integer arithmetic.
double nearestDouble(const DecimalDigits& decimal) {
    long count = static_cast<long>(decimal.digits.size());
    if (count + decimal.exponent > 310) return HUGE_VAL;  // at least 1e310
    if (count + decimal.exponent < -330) return 0.0;      // below 1e-330
    BigNumber numerator(0);
    for (char c : decimal.digits) numerator.multiplyAdd(10u, static_cast<std::uint32_t>(c - '0'));
    BigNumber denominator(1);
    if (decimal.exponent >= 0) {
        numerator.multiplyByPowerOfTen(decimal.exponent);
    } else {
        denominator.multiplyByPowerOfTen(-decimal.exponent);
    }
    // value / 2^scale has 54 bits (the significand and a rounding bit), or
    // fewer where the unit of the subnormals stops it.
    long scale = numerator.bitLength() - denominator.bitLength() - (SIGNIFICAND_BITS + 1);
    for (;;) {
        long used = std::max(scale, LOWEST_UNIT_EXPONENT - 1);
        BigNumber remainder = numerator;
        BigNumber divisor = denominator;
        if (used >= 0) {
            divisor.shiftLeft(used);
        } else {
            remainder.shiftLeft(-used);
        }
        std::uint64_t quotient = divideSmallQuotient(remainder, divisor);
        if (quotient >> (SIGNIFICAND_BITS + 1) && used == scale) {
            ++scale;
            continue;
        }
        std::uint64_t significand = quotient >> 1;
        bool roundBit = quotient & 1;
        bool sticky = !remainder.isZero();
        if (roundBit && (sticky || (significand & 1))) ++significand;
        long unitExponent = used + 1;
        if (significand == EXACT_MANTISSA_LIMIT) {
            significand >>= 1;
            ++unitExponent;
        }
        if (significand < (std::uint64_t{1} << 52))  // subnormal: the unit is 2^-1074
            return std::bit_cast<double>(significand);
        long biased = unitExponent + 52 + 1023;
        if (biased >= 2047) return HUGE_VAL;
        std::uint64_t bits = (static_cast<std::uint64_t>(biased) << 52) | (significand - (std::uint64_t{1} << 52));
        return std::bit_cast<double>(bits);
    }
}

double magnitudeOf(const DecimalDigits& decimal) {
    if (decimal.digits.empty()) return 0.0;
    if (decimal.digits.size() <= 16 && decimal.exponent >= -MAX_EXACT_POWER &&
        decimal.exponent <= MAX_EXACT_POWER) {
        std::uint64_t mantissa = 0;
        for (char c : decimal.digits) mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
        if (mantissa <= EXACT_MANTISSA_LIMIT) {
            // Both operands exact: one correctly rounded operation.
            double exact = static_cast<double>(mantissa);
            return decimal.exponent >= 0 ? exact * EXACT_POWERS_OF_TEN[decimal.exponent]
                                         : exact / EXACT_POWERS_OF_TEN[-decimal.exponent];
        }
    }
    return nearestDouble(decimal);
}

}  // namespace

bool readDecimal(std::string_view text, double& value) noexcept {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double magnitude;
    if (equalsIgnoringCase(text, "inf") || equalsIgnoringCase(text, "infinity")) {
        magnitude = HUGE_VAL;
    } else if (equalsIgnoringCase(text, "nan")) {
        magnitude = std::bit_cast<double>(std::uint64_t{0x7ff8000000000000});
    } else {
        try {
            DecimalDigits decimal;
            if (!parseFinite(text, decimal)) return false;
            magnitude = magnitudeOf(decimal);
        } catch (...) {  // out of memory for the digits
            return false;
        }
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

std::string shortestText(double value) {
    if (value != value) return "nan";
    if (value == HUGE_VAL) return "inf";
    if (value == -HUGE_VAL) return "-inf";
    // The shortest digits that read back, as d.ddde+xx.
    const std::string scientific = shortestScientific(value);
    std::string_view text(scientific);
    std::string result;
    if (text[0] == '-') {
        result.push_back('-');
        text.remove_prefix(1);
    }
    std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    std::from_chars(text.data() + e + 2, text.data() + text.size(), exponent);
    if (text[e + 1] == '-') exponent = -exponent;
    int pointAfter = exponent + 1;  // digits before the point
    int count = static_cast<int>(digits.size());
    if (pointAfter <= -4 || pointAfter > 16) {
        result += digits.substr(0, 1);
        if (count > 1) result += "." + digits.substr(1);
        char exponentText[8];
        int length = std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+',
                                   exponent < 0 ? -exponent : exponent);
        result.append(exponentText, static_cast<std::size_t>(length));
    } else if (pointAfter <= 0) {
        result += "0." + std::string(static_cast<std::size_t>(-pointAfter), '0') + digits;
    } else if (pointAfter >= count) {
        result += digits + std::string(static_cast<std::size_t>(pointAfter - count), '0') + ".0";
    } else {
        result += digits.substr(0, static_cast<std::size_t>(pointAfter)) + "." +
                  digits.substr(static_cast<std::size_t>(pointAfter));
    }
    return result;
}

std::string generalText(double value) {
    if (value != value) return "nan";
    if (value == HUGE_VAL) return "inf";
    if (value == -HUGE_VAL) return "-inf";
    return generalPrecisionText(value, 6);
}

std::string fixedText(double value, int decimals) {
    if (value != value) return "nan";
    if (value == HUGE_VAL) return "inf";
    if (value == -HUGE_VAL) return "-inf";
    return fixedPrecisionText(value, decimals);
}

}  // namespace edge

#include "edge/python_numbers.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <version>

namespace edge {

namespace {

constexpr int TEXT_SIZE = 400;  // "%.2f" of the largest double has 312 characters

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); }

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameWord(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lowered(text[i]) != word[i]) return false;
    return true;
}

// Digits with single underscores between them, from `at`; appends the
// digits to `digits` and moves `at` past them. False for none or a stray
// underscore.
bool readDigitPart(std::string_view text, std::size_t& at, std::string& digits) {
    if (at >= text.size() || !isDigit(text[at])) return false;
    digits += text[at++];
    while (at < text.size()) {
        if (isDigit(text[at])) {
            digits += text[at++];
        } else if (text[at] == '_' && at + 1 < text.size() && isDigit(text[at + 1])) {
            ++at;
        } else {
            break;
        }
    }
    return true;
}

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
// Where a decimal number without sign lies in powers of ten: the exponent of
// its first non-zero digit (for choosing infinity or zero when it is out of range).
long decimalMagnitude(std::string_view number) {
    long exponent = 0;
    const std::size_t e = number.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::string_view text = number.substr(e + 1);
        bool negative = false;
        if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
            negative = text[0] == '-';
            text.remove_prefix(1);
        }
        for (char c : text) {
            if (exponent < 100000) exponent = exponent * 10 + (c - '0');
        }
        if (negative) exponent = -exponent;
        number = number.substr(0, e);
    }
    const std::size_t point = number.find('.');
    const std::size_t integerDigits = point == std::string_view::npos ? number.size() : point;
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (number[i] == '.' || number[i] == '0') continue;
        const long place = i < integerDigits ? static_cast<long>(integerDigits - i) - 1
                                             : -static_cast<long>(i - integerDigits);
        return exponent + place;
    }
    return 0;
}
#endif

// The double nearest to decimal text of the form checked above, as Python
// rounds it: out of range, infinity or zero.
double decimalValue(const std::string& number) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        value = decimalMagnitude(number) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return value;
#else
    // A library without from_chars for doubles (libc++ before 20): strtod,
    // correctly rounded in glibc and musl; the program keeps the C locale.
    return std::strtod(number.c_str(), nullptr);
#endif
}

}  // namespace

bool readPythonFloat(std::string_view text, double& value) {
    while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (sameWord(text, "inf") || sameWord(text, "infinity")) {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (sameWord(text, "nan")) {
        value = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    std::string number;
    std::size_t at = 0;
    const bool integerPart = readDigitPart(text, at, number);
    if (at < text.size() && text[at] == '.') {
        number += text[at++];
        const bool fractionPart = readDigitPart(text, at, number);
        if (!integerPart && !fractionPart) return false;
    } else if (!integerPart) {
        return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        number += 'e';
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) number += text[at++];
        if (!readDigitPart(text, at, number)) return false;
    }
    if (at != text.size()) return false;
    value = negative ? -decimalValue(number) : decimalValue(number);
    return true;
}

std::string energyText(double value) {
    char text[TEXT_SIZE];
    // The shortest digits, as d.ddde+XX.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    std::string_view scientific(text, static_cast<std::size_t>(end - text));
    const std::size_t e = scientific.find('e');
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    std::string sign, digits;
    for (char c : scientific.substr(0, e)) {
        if (c == '-') sign = "-";
        if (isDigit(c)) digits += c;
    }
    if (exponent < -4 || exponent >= 16) {
        std::string result = sign + digits.substr(0, 1);
        if (digits.size() > 1) result += "." + digits.substr(1);
        const std::string power = std::to_string(exponent < 0 ? -exponent : exponent);
        return result + (exponent < 0 ? "e-" : "e+") + (power.size() < 2 ? "0" : "") + power;
    }
    if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits) return sign + digits + std::string(integerDigits - digits.size(), '0');
    return sign + digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
}

std::string generalText(double value, int digits) {
    char text[TEXT_SIZE];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
    return std::string(text, end);
}

std::string fixedText(double value, int digits) {
    char text[TEXT_SIZE];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits).ptr;
    return std::string(text, end);
}

}  // namespace edge

/*
 * Turns doubles into decimal text using exact integer arithmetic. Each public function first
 * handles NaN and infinities. It then splits the bits into a sign, an integer mantissa and a
 * binary exponent (BinaryParts), builds a Decimal (a digit string times a power of ten), and lays
 * that out as scientific or positional text. Rounding to a place or to a number of significant
 * digits first tries 128-bit arithmetic in cutQuickly. When the numbers would not fit, it falls
 * back to the exact BigInteger expansion. Both paths round half to even on the exact binary value,
 * so they give the same result.
 */
#include "edge/float_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace edge {

namespace {

// A nonnegative integer in base 2^32, least significant limb first.
class BigInteger {
public:
    // Trimming leaves zero with no limbs at all; multiply then keeps it empty and decimal gives
    // "0".
    explicit BigInteger(std::uint64_t value) {
        limbs_.push_back(static_cast<std::uint32_t>(value));
        limbs_.push_back(static_cast<std::uint32_t>(value >> 32));
        trim();
    }

    // Schoolbook multiplication by one limb: limb × factor + carry is at most (2^32−1)^2 + 2^32−1,
    // which is below 2^64, so no step overflows.
    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    }

    void multiplyByPowerOfTwo(int exponent) {
        // Steps of 31 bits, because the factor is 32-bit and 1u << 32 would shift by the full
        // width.
        for (; exponent >= 31; exponent -= 31) multiply(1u << 31);
        if (exponent > 0) multiply(1u << exponent);
    }

    void multiplyByPowerOfFive(int exponent) {
        // 5^13 is the largest power of five below 2^32; the leftover factor is at most 5^12.
        constexpr std::uint32_t FIVE_TO_13 = 1220703125;
        for (; exponent >= 13; exponent -= 13) multiply(FIVE_TO_13);
        std::uint32_t rest = 1;
        for (; exponent > 0; --exponent) rest *= 5;
        multiply(rest);
    }

    // The decimal digits, without leading zeros ("0" for zero).
    std::string decimal() const {
        std::vector<std::uint32_t> limbs = limbs_;
        std::string reversed;
        // Each pass divides the whole number by 10^9 from the most significant limb down. The
        // remainder yields nine digits, least significant first, including zeros inside the chunk.
        // Zero top limbs are dropped so the loop ends.
        while (!limbs.empty()) {
            std::uint64_t remainder = 0;
            for (std::size_t i = limbs.size(); i-- > 0;) {
                const std::uint64_t current = (remainder << 32) | limbs[i];
                limbs[i] = static_cast<std::uint32_t>(current / 1000000000u);
                remainder = current % 1000000000u;
            }
            while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
            for (int i = 0; i < 9; ++i, remainder /= 10) reversed.push_back(static_cast<char>('0' + remainder % 10));
        }
        while (reversed.size() > 1 && reversed.back() == '0') reversed.pop_back();
        if (reversed.empty()) reversed = "0";
        return {reversed.rbegin(), reversed.rend()};
    }

private:
    void trim() {
        while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    }

    std::vector<std::uint32_t> limbs_;
};

// digits × 10^exponent, digits without leading zeros ("0" for zero).
struct Decimal {
    std::string digits;
    int exponent = 0;

    bool isZero() const { return digits == "0"; }
    // The place of the leading digit: 2 for 345, -1 for 0.25.
    int leadingPlace() const { return exponent + static_cast<int>(digits.size()) - 1; }
};

// mantissa × 2^binaryExponent, exactly.
Decimal exactDecimal(std::uint64_t mantissa, int binaryExponent) {
    // The result is exact but not normalised: for a negative exponent the digits are m × 5^k and
    // may end in zeros, at exponent −k.
    BigInteger value(mantissa);
    if (binaryExponent >= 0) {
        value.multiplyByPowerOfTwo(binaryExponent);
        return {value.decimal(), 0};
    }
    // m / 2^k = m × 5^k / 10^k
    value.multiplyByPowerOfFive(-binaryExponent);
    return {value.decimal(), binaryExponent};
}

// The sign and the integer form of a finite double. The mantissa has at most 53 bits.
struct BinaryParts {
    bool negative;
    std::uint64_t mantissa;
    int exponent;  // value = mantissa × 2^exponent
    bool lowerGapHalf;  // a power of two above the smallest normal: the gap below is half the gap above
};

BinaryParts binaryParts(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    // A subnormal has no implicit bit and a fixed exponent of −1074, the same spacing as the
    // smallest normal.
    if (biased == 0) return {negative, fraction, -1074, false};
    // biased > 1 excludes 2^−1022, whose lower neighbour (the largest subnormal) is the same
    // distance away as its upper one.
    return {negative, fraction | (std::uint64_t{1} << 52), biased - 1075, fraction == 0 && biased > 1};
}

// Adds one unit in the last digit with carry: "199" becomes "200", and "99" grows to "100".
void incrementDigits(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

Decimal withoutLeadingZeros(std::string digits, int exponent) {
    const std::size_t first = digits.find_first_not_of('0');
    // An all-zero string becomes "0" but keeps its exponent, so the value stays a multiple of
    // 10^exponent.
    if (first == std::string::npos) return {"0", exponent};
    return {digits.substr(first), exponent};
}

// The value truncated to a multiple of 10^place, with what was cut off:
// nothing, more than half a unit of that place, or exactly half.
Decimal truncatedAt(const Decimal& value, int place, bool& exact, bool& aboveHalf, bool& half) {
    // kept counts the digits at the place or above. For 7112.5 ("71125", exponent −1) at place 0,
    // kept is 4: head "7112", tail "5".
    const int kept = value.leadingPlace() - place + 1;
    const int size = static_cast<int>(value.digits.size());
    exact = true;
    aboveHalf = false;
    half = false;
    if (kept >= size) return value;
    std::string head = kept > 0 ? value.digits.substr(0, static_cast<std::size_t>(kept)) : "";
    // A negative kept pads zeros in front, so tail[0] is always the digit at place − 1, the one
    // that decides the rounding. For 0.0025 at place −1 the tail is "025".
    std::string tail = kept >= 0 ? value.digits.substr(static_cast<std::size_t>(kept))
                                 : std::string(static_cast<std::size_t>(-kept), '0') + value.digits;
    exact = tail.find_first_not_of('0') == std::string::npos;
    const bool restNonzero = tail.find_first_not_of('0', 1) != std::string::npos;
    aboveHalf = tail[0] > '5' || (tail[0] == '5' && restNonzero);
    half = tail[0] == '5' && !restNonzero;
    // A value wholly below the place truncates to "0" at that place.
    return withoutLeadingZeros(head.empty() ? "0" : head, place);
}

Decimal roundedAt(const Decimal& value, int place) {
    bool exact, aboveHalf, half;
    Decimal result = truncatedAt(value, place, exact, aboveHalf, half);
    if (exact) return result;
    // A truncation to "0" counts as even, so an exact half rounds down to zero.
    const bool lastOdd = (result.digits.back() - '0') % 2 != 0;
    if (aboveHalf || (half && lastOdd)) {
        incrementDigits(result.digits);
        // A carry can lengthen the digits ("999" to "1000") while the exponent stays at the place.
        // The value is still right, but the digits may end in zeros.
        result = withoutLeadingZeros(result.digits, result.exponent);
    }
    return result;
}

// The digits of two values at the same scale 10^exponent compared as numbers.
int compareAtScale(const Decimal& a, const Decimal& b) {
    // Both digit strings are padded with trailing zeros to the smaller exponent. Since neither has
    // leading zeros, a longer string is the larger number, and equal lengths compare
    // lexicographically.
    const int exponent = std::min(a.exponent, b.exponent);
    std::string x = a.digits + std::string(static_cast<std::size_t>(a.exponent - exponent), '0');
    std::string y = b.digits + std::string(static_cast<std::size_t>(b.exponent - exponent), '0');
    // A padded zero would read "000" and wrongly count as longer.
    if (a.isZero()) x = "0";
    if (b.isZero()) y = "0";
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
}

Decimal shortestDecimal(const BinaryParts& parts) {
    if (parts.mantissa == 0) return {"0", 0};
    // The values halfway to the neighbours, all at the scale 2^(exponent - 2).
    const int scale = parts.exponent - 2;
    // Scaling the mantissa by 4 makes the midpoints to the neighbours integers at 2^(exponent−2):
    // m ± 1/2, or m − 1/4 below a power of two whose lower gap is half.
    const Decimal value = exactDecimal(parts.mantissa * 4, scale);
    const Decimal low = exactDecimal(parts.mantissa * 4 - (parts.lowerGapHalf ? 1 : 2), scale);
    const Decimal high = exactDecimal(parts.mantissa * 4 + 2, scale);
    // With an even mantissa, an exact midpoint reads back to this value, so the bounds themselves
    // count as inside.
    const bool boundsRead = parts.mantissa % 2 == 0;  // a tie reads back to the even mantissa
    const auto inside = [&](const Decimal& candidate) {
        const int below = compareAtScale(low, candidate), above = compareAtScale(candidate, high);
        return boundsRead ? below <= 0 && above <= 0 : below < 0 && above < 0;
    };
    // Tries 1, 2, 3 … significant digits. The loop ends at the latest when the truncation is
    // exact, since the exact value has finitely many digits.
    for (int count = 1;; ++count) {
        const int place = value.leadingPlace() - count + 1;
        bool exact, aboveHalf, half;
        const Decimal down = truncatedAt(value, place, exact, aboveHalf, half);
        if (exact) return down;
        Decimal up = down;
        incrementDigits(up.digits);
        const bool downInside = inside(down), upInside = inside(up);
        // When both the truncation and the next unit up read back, the one nearer the value wins,
        // with ties to an even last digit.
        if (downInside && upInside) return roundedAt(value, place);
        if (downInside) return down;
        if (upInside) return up;
    }
}

// The fast way to a rounded value, for the values the tables hold: |value| / 10^place cut to an integer in
// 128-bit arithmetic, with what was cut off, whenever 128 bits hold every step (false otherwise, and the
// big integers do the work). The same exact result either way.
using Wide = unsigned __int128;

// 10^0 .. 10^38, every power of ten that 128 bits hold.
constexpr auto POWERS_OF_TEN = [] {
    // 10^38 is below 2^128 and 10^39 is not.
    std::array<Wide, 39> powers{};
    Wide power = 1;
    for (Wide& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

// The exponent must lie in 0..38; every caller checks its range first.
Wide powerOfTen(int exponent) { return POWERS_OF_TEN[static_cast<std::size_t>(exponent)]; }

int bitLength(Wide value) {
    // The number of significant bits; zero has 0.
    const auto high = static_cast<std::uint64_t>(value >> 64);
    // bit_width returns the argument's type in older libraries, int in newer ones.
    return high != 0 ? 64 + static_cast<int>(std::bit_width(high))
                     : static_cast<int>(std::bit_width(static_cast<std::uint64_t>(value)));
}

// The integer quotient |value| / 10^place and how the cut-off remainder compares with half a unit.
struct Cut {
    Wide whole;
    bool exact, aboveHalf, half;
};

bool cutQuickly(const BinaryParts& parts, int place, Cut& cut) {
    const int e = parts.exponent;
    if (place <= 0) {
        // Scaling up by at most 10^19: since 10^19 < 2^64 and the mantissa is below 2^53, the
        // product stays below 2^117.
        if (-place > 19) return false;
        const Wide scaled = Wide{parts.mantissa} * powerOfTen(-place);  // below 2^117
        if (e >= 0) {
            // A left shift of at most 10 more bits keeps the product below 2^127.
            if (e > 10) return false;
            cut = {scaled << e, true, false, false};
            return true;
        }
        // The low −e bits are the remainder; half a unit is 2^(−e−1). Both stay representable for
        // shifts up to 126.
        if (-e > 126) return false;
        const Wide rest = scaled & ((Wide{1} << -e) - 1), half = Wide{1} << (-e - 1);
        cut = {scaled >> -e, rest == 0, rest > half, rest == half};
        return true;
    }
    if (place > 38) return false;
    Wide divisor = powerOfTen(place), value = parts.mantissa;
    if (e >= 0) {
        // 53 mantissa bits plus a shift of up to 74 stay below 2^127.
        if (e > 74) return false;
        value <<= e;
    } else {
        // The divisor times 2^−e must stay below 2^126, so 2 × rest, which is below 2 × divisor,
        // cannot overflow.
        if (-e + bitLength(divisor) > 126) return false;
        divisor <<= -e;
    }
    const Wide rest = value % divisor;
    cut = {value / divisor, rest == 0, 2 * rest > divisor, 2 * rest == divisor};
    return true;
}

std::string wideDigits(Wide value) {
    // At most 39 digits, since 2^128 − 1 has 39; the buffer holds 40.
    char reversed[40];
    int count = 0;
    // 128-bit division is a library call: only the digits above 64 bits take it.
    while (value > UINT64_MAX) {
        reversed[count++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    }
    auto narrow = static_cast<std::uint64_t>(value);
    // do-while, so zero still gives "0".
    do {
        reversed[count++] = static_cast<char>('0' + static_cast<int>(narrow % 10));
        narrow /= 10;
    } while (narrow != 0);
    std::string digits(static_cast<std::size_t>(count), '0');
    for (int k = 0; k < count; ++k) digits[static_cast<std::size_t>(k)] = reversed[count - 1 - k];
    return digits;
}

// The cut rounded half to even.
Wide roundedWhole(const Cut& cut) {
    // Half to even: a cut of 2 plus exactly half stays 2, while 3 plus half becomes 4.
    const bool up = cut.aboveHalf || (cut.half && (cut.whole & 1) != 0);
    return up ? cut.whole + 1 : cut.whole;
}

Decimal exactValue(const BinaryParts& parts) {
    if (parts.mantissa == 0) return {"0", 0};
    return exactDecimal(parts.mantissa, parts.exponent);
}

// |value| rounded to a multiple of 10^place.
Decimal roundedToPlace(const BinaryParts& parts, int place) {
    Cut cut;
    if (parts.mantissa != 0 && cutQuickly(parts, place, cut)) {
        const Wide whole = roundedWhole(cut);
        // A rounded zero becomes "0" at exponent 0, whatever the place, which isZero and the
        // layout functions rely on.
        return whole == 0 ? Decimal{"0", 0} : Decimal{wideDigits(whole), place};
    }
    const Decimal exact = exactValue(parts);
    return exact.isZero() ? exact : roundedAt(exact, place);
}

// |value| rounded to `digits` significant digits (at least 1).
Decimal roundedToDigits(const BinaryParts& parts, int digits) {
    if (parts.mantissa == 0) return {"0", 0};
    // The leading digit's place is guess or guess + 1: 2^binary <= |value| < 2^(binary + 1), and
    // 78913 / 2^18 is log10(2) rounded down, close enough for every double's exponent.
    const int binary = parts.exponent + bitLength(parts.mantissa) - 1;
    // The right shift of a negative product rounds toward minus infinity, so guess is floor(binary
    // × log10 2). For 1000, binary is 9 and guess is 2, while the true leading place is 3.
    const int guess = (binary * 78913) >> 18;
    Cut cut;
    // Keeping digits at 30 or below keeps 10^digits in the table.
    if (digits <= 30 && cutQuickly(parts, guess - digits + 1, cut)) {
        int place = guess - digits + 1;
        // A quotient of 10^digits or more shows that the leading place was guess + 1, so the cut
        // is redone one place higher. INT32_MIN marks that this cut did not fit and the exact path
        // must run.
        if (cut.whole >= powerOfTen(digits) && !cutQuickly(parts, ++place, cut)) place = INT32_MIN;
        if (place != INT32_MIN) {
            Wide whole = roundedWhole(cut);
            // Rounding 999.6 to 3 digits gives 1000, that is 10^digits. Dividing by 10 drops a
            // zero exactly and moves the place up one.
            if (whole == powerOfTen(digits)) {
                whole /= 10;
                ++place;
            }
            return {wideDigits(whole), place};
        }
    }
    const Decimal exact = exactValue(parts);
    return roundedAt(exact, exact.leadingPlace() - digits + 1);
}

std::string exponentText(int exponent) {
    // At least two exponent digits, as printf writes them.
    std::string text = exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) text.push_back('0');
    return text + std::to_string(magnitude);
}

// digits as d.ddd with `fraction` digits after the point (padded with zeros).
std::string scientificDigits(const Decimal& value, int fraction) {
    const std::size_t wanted = static_cast<std::size_t>(fraction) + 1;
    std::string text;
    text.reserve(wanted + 8);
    text += value.digits[0];
    if (fraction > 0) {
        text += '.';
        // append takes at most fraction digits, and resize pads with zeros up to the point plus
        // fraction digits.
        text.append(value.digits, 1, wanted - 1);
        text.resize(wanted + 1, '0');
    }
    // Zero prints with exponent +00.
    return text + exponentText(value.isZero() ? 0 : value.leadingPlace());
}

// A multiple of 10^-decimals as positional text with `decimals` digits after the point.
std::string positionalDigits(const Decimal& value, int decimals) {
    std::string digits = value.digits;
    // shift turns the digits into a count of units of 10^−decimals. Normally it is zero or
    // positive; trailing zeros are appended, or cut when negative.
    const int shift = value.exponent + decimals;  // below zero only for trailing zeros of a carry
    if (value.isZero())
        digits = "0";
    else if (shift >= 0)
        digits.append(static_cast<std::size_t>(shift), '0');
    else
        digits.resize(digits.size() - static_cast<std::size_t>(-shift));
    if (static_cast<int>(digits.size()) <= decimals)
        digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    const std::size_t point = digits.size() - static_cast<std::size_t>(decimals);
    if (decimals != 0) digits.insert(point, 1, '.');
    return digits;
}

bool nonFiniteText(double value, std::string& text) {
    // Only a NaN compares unequal to itself; its sign bit picks "-nan".
    if (value != value) {
        text = std::signbit(value) ? "-nan" : "nan";
        return true;
    }
    // Infinity minus itself is NaN, while any finite value minus itself is 0.
    if (value - value != 0.0) {
        text = value < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

// Taken from the sign bit, so −0.0 prints with "-".
std::string sign(const BinaryParts& parts) { return parts.negative ? "-" : ""; }

void stripTrailingZeros(std::string& text) {
    // Text without a point, such as "100", keeps its zeros.
    if (text.find('.') == std::string::npos) return;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
}

}  // namespace

std::string shortestScientific(double value) {
    std::string text;
    if (nonFiniteText(value, text)) return text;
    const BinaryParts parts = binaryParts(value);
    Decimal digits = shortestDecimal(parts);
    if (!digits.isZero()) {
        // Trailing zeros move into the exponent: "1500" at −3 becomes "15" at −1, printed as
        // "1.5e+00".
        const std::size_t kept = digits.digits.find_last_not_of('0') + 1;
        digits.exponent += static_cast<int>(digits.digits.size() - kept);
        digits.digits.resize(kept);
    }
    return sign(parts) + scientificDigits(digits, static_cast<int>(digits.digits.size()) - 1);
}

std::string scientificText(double value, int precision) {
    std::string text;
    if (nonFiniteText(value, text)) return text;
    const BinaryParts parts = binaryParts(value);
    // %e shows precision digits after the point, hence precision + 1 significant digits.
    return sign(parts) + scientificDigits(roundedToDigits(parts, precision + 1), precision);
}

std::string fixedPrecisionText(double value, int precision) {
    std::string text;
    if (nonFiniteText(value, text)) return text;
    const BinaryParts parts = binaryParts(value);
    // Rounded to a multiple of 10^−precision, then written with exactly precision decimals.
    return sign(parts) + positionalDigits(roundedToPlace(parts, -precision), precision);
}

std::string generalPrecisionText(double value, int precision) {
    std::string text;
    if (nonFiniteText(value, text)) return text;
    // A precision of 0 means 1 here, as it does for %g.
    if (precision == 0) precision = 1;
    const BinaryParts parts = binaryParts(value);
    const Decimal rounded = roundedToDigits(parts, precision);
    const int exponent = rounded.isZero() ? 0 : rounded.leadingPlace();
    // The exponent X is taken after rounding. For 0.0001234 at precision 3, the rounded "123" has
    // X = −4, so it prints fixed with 6 decimals: "0.000123".
    if (exponent < precision && exponent >= -4)
        text = positionalDigits(rounded, precision - 1 - exponent);
    else
        text = scientificDigits(rounded, precision - 1);
    // Zeros are stripped only from the part before the exponent.
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    stripTrailingZeros(mantissa);
    return sign(parts) + mantissa + (e == std::string::npos ? "" : text.substr(e));
}

}  // namespace edge

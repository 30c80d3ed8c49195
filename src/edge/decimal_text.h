// Decimal text of doubles as the tools have always read and written it: the
// literal grammar of their float() parsing, correctly rounded, and the
// shortest text that reads back as the same double.
#pragma once

#include <cfloat>
#include <string>
#include <string_view>

static_assert(FLT_EVAL_METHOD == 0, "the conversions need each operation rounded to its own type");

namespace edge {

// Reads one decimal literal: an optional sign, then digits with at most one
// point and an optional exponent (e or E, optional sign, digits), single
// underscores allowed between digits; or inf, infinity or nan in any case.
// No surrounding whitespace. The value is the correctly rounded double (by
// exact integer arithmetic, the same on every platform); too large a value
// becomes infinity and too small a one zero, as they always did. Returns
// false for any other text.
bool readDecimal(std::string_view text, double& value) noexcept;

// The shortest decimal text that reads back as `value`: "110.0", "0.0001",
// "1e-05", "1.5e+16", "-0.0", "inf", "nan". Positional from 1e-4 up to below
// 1e16, with ".0" when it has no fraction; scientific outside that.
std::string shortestText(double value);

// The value to 6 significant digits without trailing zeros, positional
// from 1e-4 up to below 1e6 and scientific outside that: "110", "7112.5",
// "1.23457e+06" (C's %g).
std::string generalText(double value);

// The value with exactly `decimals` digits after the point, correctly
// rounded (half to even on exact ties); "inf", "-inf" or "nan" otherwise.
std::string fixedText(double value, int decimals);

}  // namespace edge

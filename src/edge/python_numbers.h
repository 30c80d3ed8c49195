// Numbers as kkfprime-prepare reads and prints them: Python's float() of a
// word, repr() of an energy, and the "%g", "%.Ng" and "%.Nf" of its
// messages, with the same text on every platform (std::from_chars and
// std::to_chars are exact and do not follow the locale).
#pragma once

#include <string>
#include <string_view>

namespace edge {

// Python's float(text): optional sign and surrounding ASCII white space;
// digits with single underscores between them, an optional point and
// exponent; or inf, infinity, nan in any capitals. Out-of-range values
// become infinity or zero as Python makes them. False when Python refuses.
bool readPythonFloat(std::string_view text, double& value);

// The shortest text that reads back as the same double, laid out as
// Python's repr() lays it out, without a trailing ".0": 12658, 12643.25,
// 1e+16. For finite values.
std::string energyText(double value);

// C's and Python's "%.<digits>g" (no trailing zeros) and "%.<digits>f".
std::string generalText(double value, int digits);
std::string fixedText(double value, int digits);

}  // namespace edge

// Numbers as kkfprime-prepare reads and prints them: Python's float() of a
// word, repr() of an energy, and the "%.Ng" of its messages, with the same
// text on every platform (decimal_text reads and writes by exact integer
// arithmetic, float_text formats by exact integer arithmetic too).
#pragma once

#include <string>
#include <string_view>

#include "edge/decimal_text.h"

namespace edge {

// Python's float(text): a decimal literal as readDecimal reads it, with
// any surrounding ASCII white space.
bool readPythonFloat(std::string_view text, double& value);

// Python's repr() of an energy without a trailing ".0": 12658, 12643.25,
// 1e+16. For finite values.
std::string energyText(double value);

// C's and Python's "%.<digits>g" (no trailing zeros).
std::string significantText(double value, int digits);

}  // namespace edge

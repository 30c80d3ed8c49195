// Number text of doubles by exact integer arithmetic: the shortest digits
// that read back, and fixed, scientific and general formatting to a
// precision, rounded half to even on the exact binary value as C's printf
// does. No platform formatting is used, so every target (the native
// programs, the Python module, WebAssembly) writes the same bytes.
// Infinities and NaNs are "inf", "-inf", "nan" and "-nan".
#pragma once

#include <string>

namespace edge {

// The shortest digits that read back as `value`, closest to it (ties to an
// even last digit), as d[.ddd]e+XX: "1e+00", "1.5e-07", "-0e+00".
std::string shortestScientific(double value);

// C's %.<precision>e: "1.234560e+03".
std::string scientificText(double value, int precision);

// C's %.<precision>f: "7112.5", "-0.0".
std::string fixedPrecisionText(double value, int precision);

// C's %.<precision>g: fixed or scientific by the rounded exponent, trailing
// zeros removed.
std::string generalPrecisionText(double value, int precision);

}  // namespace edge

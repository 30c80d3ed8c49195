/*
 * Thin wrappers that keep to Python's number rules: readPythonFloat trims ASCII white space and
 * then uses readDecimal, energyText trims shortestText's output, and significantText passes
 * straight through to generalPrecisionText.
 */
#include "edge/python_numbers.h"

#include "edge/float_text.h"

namespace edge {

namespace {

// The ASCII characters that Python's str.strip() removes, including the separators \x1c to \x1f.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); }

}  // namespace

bool readPythonFloat(std::string_view text, double& value) {
    while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
    return readDecimal(text, value);
}

std::string energyText(double value) {
    std::string text = shortestText(value);
    // Only a final ".0" is dropped, and only when something comes before it, so "12658.0" becomes
    // "12658" while "12643.25" and "1e+16" stay as they are.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
}

std::string significantText(double value, int digits) {
    return generalPrecisionText(value, digits);
}

}  // namespace edge

// The edge summary of a result file: the three points, their warnings, the table and the JSON.
#include "edge/summary.h"

#include <cstdint>
#include <cstdio>

#include "edge/decimal_text.h"

namespace edge {

namespace {

// The characters that separate and surround the fields of a line.
constexpr std::string_view WHITESPACE = " \t\n\v\f\r\x1c\x1d\x1e\x1f";

// Returns an empty view when the text is all white space.
std::string_view stripped(std::string_view text) {
    std::size_t first = text.find_first_not_of(WHITESPACE);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(WHITESPACE);
    return text.substr(first, last - first + 1);
}

// Runs of white space separate fields; leading, trailing and repeated white space never yields an
// empty field.
std::vector<std::string_view> splitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(WHITESPACE, at)) != std::string_view::npos) {
        std::size_t end = text.find_first_of(WHITESPACE, at);
        if (end == std::string_view::npos) end = text.size();
        fields.push_back(text.substr(at, end - at));
        at = end;
    }
    return fields;
}

// Subtracting a value from itself gives NaN for infinities and NaN, so only finite values compare
// equal to 0.
bool isFinite(double value) { return value - value == 0.0; }

std::string located(std::string_view name, long line, const std::string& what) {
    return std::string(name) + ":" + std::to_string(line) + ": " + what;
}

// The three numbers of a line, or false.
bool readRowValues(std::string_view text, double (&values)[3]) {
    std::vector<std::string_view> fields = splitFields(text);
    // Exactly three fields, each a decimal that is finite; "1 2" and "1 2 3 4" both fail.
    if (fields.size() != 3) return false;
    for (int k = 0; k < 3; ++k)
        if (!readDecimal(fields[static_cast<std::size_t>(k)], values[k]) || !isFinite(values[k])) return false;
    return true;
}

std::string padLeft(const std::string& text, std::size_t width) {
    // Text at or beyond the width is returned whole, never cut.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(std::string_view text, std::size_t width) {
    std::string padded(text);
    if (padded.size() < width) padded.append(width - padded.size(), ' ');
    return padded;
}

// The index of the first row with the least key (so the lower energy on a tie).
template <typename Key>
std::size_t firstBest(const std::vector<ResultRow>& rows, const std::vector<std::size_t>& among, Key key) {
    // `among` must not be empty. The strict "<" keeps the earliest index on a tie, which is the
    // lower energy because rows rise; for key values -3, -5, -5 at indices 4, 5, 6 the answer is
    // 5.
    std::size_t best = among.front();
    for (std::size_t k = 1; k < among.size(); ++k)
        if (key(rows[among[k]]) < key(rows[best])) best = among[k];
    return best;
}

std::string hexEscape(const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The next code point of UTF-8 text at `at`; a byte that starts no valid
// sequence stands for itself as a lone surrogate U+DC80..U+DCFF, as the
// command line's bytes have always been decoded.
std::uint32_t nextCodePoint(std::string_view text, std::size_t& at) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned lead = byte(at);
    // Length 0 marks continuation bytes, C0, C1 and F5 to FF. C0 and C1 could only start overlong
    // two-byte forms.
    int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 1) return text[at++];
    // A bad or truncated start consumes only its lead byte, which becomes U+DC80 to U+DCFF; later
    // bytes are decoded again on their own.
    if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) return 0xDC00 + byte(at++);
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. C3 A9 gives
    // (0x03 << 6) | 0x29 = U+00E9.
    std::uint32_t code = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        unsigned next = byte(at + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) return 0xDC00 + byte(at++);
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong three- and four-byte forms, encoded surrogates and values above U+10FFFF fall back
    // to the lone-surrogate byte, like any other invalid start.
    bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0xDC00 + byte(at++);
    at += static_cast<std::size_t>(length);
    return code;
}

// A JSON string of ASCII characters: everything beyond ASCII as \u escapes.
std::string jsonString(std::string_view text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code = nextCodePoint(text, at);
        switch (code) {
            case '"': json += "\\\""; break;
            case '\\': json += "\\\\"; break;
            case '\n': json += "\\n"; break;
            case '\r': json += "\\r"; break;
            case '\t': json += "\\t"; break;
            case '\b': json += "\\b"; break;
            case '\f': json += "\\f"; break;
            default:
                if (code < 0x20 || code > 0x7E) {
                    if (code >= 0x10000) {
                        code -= 0x10000;
                        json += hexEscape("\\u%04x", 0xD800 + (code >> 10));
                        code = 0xDC00 + (code & 0x3FF);
                    }
                    json += hexEscape("\\u%04x", code);
                } else {
                    json += static_cast<char>(code);
                }
        }
    }
    return json + "\"";
}

std::string jsonNumber(double value) {
    // NaN is the only value unequal to itself; infinities then fail the subtraction test and are
    // told apart by sign.
    if (value != value) return "NaN";
    if (value - value != 0.0) return value > 0 ? "Infinity" : "-Infinity";
    return shortestText(value);
}

std::string windowTitle(const Summary& summary) {
    return summary.file + ": edge " + shortestText(summary.edge) + " eV, window +/- " +
           shortestText(summary.window) + " eV";
}

// The warnings of the chosen points and the window, in the order they are given.
std::vector<std::string> warningsFor(const std::vector<ResultRow>& rows, const std::array<std::size_t, 3>& chosen,
                                     const std::vector<std::size_t>& inside, double low) {
    // In the order of `chosen`: peak, inflection, remote.
    static constexpr std::string_view NAMES[] = {"peak", "inflection", "remote"};
    std::vector<std::string> warnings;
    for (std::size_t k = 0; k < 3; ++k) {
        std::size_t index = chosen[k];
        const ResultRow& row = rows[index];
        std::string head = std::string(NAMES[k]) + " at " + shortestText(row.energy) + " eV is on the ";
        // Any of the three points on the file's first or last row warns, the remote point
        // included. A row on both the file's and the window's edge gets only this warning.
        if (index == 0 || index == rows.size() - 1) {
            warnings.push_back(head + "file's " + (index == 0 ? "first" : "last") + " row (line " +
                               std::to_string(row.line) + "): widen the range");
        } else if (k != 2 && (index == inside.front() || index == inside.back())) {
            warnings.push_back(head + "window's border: widen the window");
        }
    }
    // The window's lower end, edge - window, reaching 10 eV or below adds one warning, whichever
    // points were chosen.
    if (low <= GRID_FIRST_ENERGY)
        warnings.push_back("the window reaches the grid's first row (" + shortestText(GRID_FIRST_ENERGY) +
                           " eV), where one singular term alone dominates f'");
    return warnings;
}

}  // namespace

std::string quotedText(std::string_view text) {
    // Double quotes only when the text holds a single quote and no double one: it's gives "it's",
    // while a text holding both kinds keeps single quotes and escapes the single one.
    bool doubleQuotes = text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos;
    char quote = doubleQuotes ? '"' : '\'';
    std::string quoted(1, quote);
    for (char c : text) {
        unsigned byte = static_cast<unsigned char>(c);
        if (c == quote || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (byte >= 0x80) {
            quoted += "\xEF\xBF\xBD";  // U+FFFD in UTF-8
        } else if (byte < 0x20 || byte == 0x7F) {
            quoted += hexEscape("\\x%02x", byte);
        } else {
            quoted += c;
        }
    }
    return quoted + quote;
}

std::optional<std::string> readResultRows(std::string_view text, std::string_view name,
                                          std::vector<ResultRow>& rows) {
    rows.clear();
    long number = 0;
    // Running to at == size reads a last line without '\n'. Every '\n' advances the line number,
    // blank lines included, and a '\r' before it is stripped as white space, so CR LF files number
    // the same way.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = stripped(text.substr(at, end - at));
        at = end + 1;
        ++number;
        if (line.empty()) continue;
        double values[3];
        if (!readRowValues(line, values))
            return located(name, number,
                           "expected three numbers (energy, f', f''), found " + quotedText(line));
        // Rows must strictly rise; an equal energy is refused too, and the message names the
        // earlier row's line.
        if (!rows.empty() && !(values[0] > rows.back().energy))
            return located(name, number,
                           "energy " + std::string(splitFields(line)[0]) + " does not rise above " +
                               shortestText(rows.back().energy) + " of line " + std::to_string(rows.back().line) +
                               " (rows of several calculations in one file?)");
        rows.push_back({values[0], values[1], values[2], number});
    }
    // A text that is empty or only blank lines is refused without a line number.
    if (rows.empty()) return std::string(name) + ": no rows";
    return std::nullopt;
}

std::optional<std::string> summarise(std::string_view name, const std::vector<ResultRow>& rows,
                                     const SummaryRequest& request, Summary& summary) {
    // The window is closed at both ends: a row at exactly edge - window or edge + window counts as
    // inside.
    const double low = request.edge - request.window;
    const double high = request.edge + request.window;
    std::vector<std::size_t> inside;
    std::vector<std::size_t> all;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        all.push_back(k);
        if (low <= rows[k].energy && rows[k].energy <= high) inside.push_back(k);
    }
    if (inside.empty())
        return std::string(name) + ": no row within " + shortestText(low) + " to " + shortestText(high) +
               " eV (the window around the edge)";
    const double target = request.edge + request.remote;
    const ResultRow& first = rows.front();
    const ResultRow& last = rows.back();
    // Only the remote target must lie within the file's energy range, ends included; the window
    // may reach past it as long as some row lies inside.
    if (!(first.energy <= target && target <= last.energy))
        return std::string(name) + ": the remote energy " + shortestText(target) + " eV lies outside the file's rows (" +
               shortestText(first.energy) + " to " + shortestText(last.energy) + " eV, lines " +
               std::to_string(first.line) + " to " + std::to_string(last.line) + ")";

    // The peak maximises f'' by minimising -f''. The inflection minimises f' within the window.
    // The remote point is the row nearest edge + remote over the whole file, and for rows at
    // 12699.5 and 12700.5 with target 12700 the tie goes to 12699.5.
    const std::array<std::size_t, 3> chosen = {
        firstBest(rows, inside, [](const ResultRow& row) { return -row.fpp; }),
        firstBest(rows, inside, [](const ResultRow& row) { return row.fp; }),
        firstBest(rows, all, [target](const ResultRow& row) {
            double distance = row.energy - target;
            return distance < 0 ? -distance : distance;
        }),
    };
    static constexpr std::string_view NAMES[] = {"peak", "inflection", "remote"};
    summary.file = std::string(name);
    // Left empty here, so summaryJson writes no "picture" member unless a path is set afterwards.
    summary.picture.clear();
    summary.edge = request.edge;
    summary.window = request.window;
    for (std::size_t k = 0; k < 3; ++k) {
        const ResultRow& row = rows[chosen[k]];
        // Only exactly zero is refused, since the wavelength divides by the energy.
        if (row.energy == 0.0)
            return located(name, row.line, std::string(NAMES[k]) + " at " + shortestText(row.energy) +
                                               " eV has no wavelength");
        // For a row at 12658 eV the wavelength is 12398.419843320026 / 12658, about 0.9795
        // Angstrom.
        summary.points[k] = {NAMES[k], row, HC_EV_ANGSTROM / row.energy};
    }
    summary.warnings = warningsFor(rows, chosen, inside, low);
    return std::nullopt;
}

std::string summaryTable(const Summary& summary) {
    std::string table = windowTitle(summary) + "\n";
    // Columns of 11 (left-aligned), 18, 20, 20 and 20 characters, separated by single spaces, so
    // the data lines sit under the heading.
    table += padRight("point", 11) + " " + padLeft("energy (eV)", 18) + " " + padLeft("wavelength (A)", 20) + " " +
             padLeft("f'", 20) + " " + padLeft("f''", 20) + "\n";
    for (const SummaryPoint& point : summary.points) {
        table += padRight(point.name, 11) + " " + padLeft(shortestText(point.row.energy), 18) + " " +
                 padLeft(fixedText(point.wavelength, 12), 20) + " " + padLeft(shortestText(point.row.fp), 20) + " " +
                 padLeft(shortestText(point.row.fpp), 20) + "\n";
    }
    return table;
}

std::string summaryJson(const Summary& summary) {
    std::string json = "{\n";
    json += "  \"file\": " + jsonString(summary.file) + ",\n";
    json += "  \"edge\": " + jsonNumber(summary.edge) + ",\n";
    json += "  \"window\": " + jsonNumber(summary.window) + ",\n";
    json += "  \"points\": [\n";
    for (std::size_t k = 0; k < summary.points.size(); ++k) {
        const SummaryPoint& point = summary.points[k];
        json += "    {\n";
        json += "      \"name\": " + jsonString(point.name) + ",\n";
        json += "      \"energy\": " + jsonNumber(point.row.energy) + ",\n";
        json += "      \"wavelength\": " + jsonNumber(point.wavelength) + ",\n";
        json += "      \"fp\": " + jsonNumber(point.row.fp) + ",\n";
        json += "      \"fpp\": " + jsonNumber(point.row.fpp) + "\n";
        // A comma after every point but the last.
        json += k + 1 < summary.points.size() ? "    },\n" : "    }\n";
    }
    json += "  ],\n";
    // The comma after the warnings array is written only when a picture member follows, so the
    // last member never has a trailing comma.
    const std::string afterWarnings = summary.picture.empty() ? "\n" : ",\n";
    if (summary.warnings.empty()) {
        // No warnings gives "[]" on the same line; otherwise each warning gets its own line.
        json += "  \"warnings\": []" + afterWarnings;
    } else {
        json += "  \"warnings\": [\n";
        for (std::size_t k = 0; k < summary.warnings.size(); ++k)
            json += "    " + jsonString(summary.warnings[k]) + (k + 1 < summary.warnings.size() ? ",\n" : "\n");
        json += "  ]" + afterWarnings;
    }
    if (!summary.picture.empty()) json += "  \"picture\": " + jsonString(summary.picture) + "\n";
    return json + "}\n";
}

}  // namespace edge

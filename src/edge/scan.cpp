/*
 * Turns the bytes of a scan file into a MeasuredScan or a one-line refusal. loadScan reads the
 * whole file and passes the bytes to readScan. readScan repairs them with validUtf8, cuts them
 * into numbered rows of words with rowsOf and wordsOf, and picks the layout from the first row: a
 * lone count, a title followed by a count row, or data at once. readRows then reads each remaining
 * row as an energy and a value, with energies strictly rising. A stated count that differs from
 * the rows read only adds a warning, and the rows are kept.
 */
#include "edge/scan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "edge/chantler_table.h"
#include "edge/python_numbers.h"

namespace edge {

namespace {

// The UTF-8 bytes of U+FFFD, written once for each maximal invalid piece.
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at `at`, or 0 with `invalid` set
// to the length of its maximal invalid start (at least 1).
std::size_t utf8Sequence(std::string_view bytes, std::size_t at, std::size_t& invalid) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    invalid = 1;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The second byte's narrowed range shuts out overlong forms (after E0 and F0), surrogates
    // (after ED) and code points above U+10FFFF (after F4).
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        // A truncated sequence fails here, with `invalid` covering the valid prefix. For E2 82
        // 'A', `invalid` is 2, so both bytes become a single U+FFFD and 'A' is kept.
        if (at + k >= bytes.size()) return 0;
        const unsigned char c = byte(at + k);
        if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
        invalid = k + 1;
    }
    return length;
}

// The length of a line end at `at` as splitlines() knows them (\n, \r\n,
// \r, \v, \f, \x1c to \x1e, U+0085, U+2028, U+2029), or 0.
std::size_t lineEndAt(std::string_view text, std::size_t at) {
    const char c = text[at];
    // CR LF is a single line end of two bytes, so it adds one line number, not two.
    if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f' || c == '\x1c' || c == '\x1d' || c == '\x1e') return 1;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

// The length of white space at `at` as str.split() knows it, or 0.
std::size_t spaceAt(std::string_view text, std::size_t at) {
    const char c = text[at];
    // Unlike lineEndAt, this also counts \x1f; every splitlines() line end is white space here as
    // well.
    if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f')) return 1;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\x85") || rest.starts_with("\xC2\xA0")) return 2;
    if (rest.starts_with("\xE1\x9A\x80")) return 3;  // U+1680
    if (rest.size() >= 3 && rest[0] == '\xE2' && rest[1] == '\x80') {
        const unsigned char third = static_cast<unsigned char>(rest[2]);
        // The text has already passed validUtf8, so a third byte after E2 80 is always a
        // continuation byte of at least 0x80; "<= 0x8A" therefore means U+2000 to U+200A.
        if (third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF) return 3;  // U+2000-200A, 2028, 2029, 202F
    }
    if (rest.starts_with("\xE2\x81\x9F") || rest.starts_with("\xE3\x80\x80")) return 3;  // U+205F, U+3000
    return 0;
}

// The words of a line: up to any '#', commas as spaces, split on white space.
std::vector<std::string> wordsOf(std::string_view line) {
    // Everything from the first '#' on is dropped before splitting, even a '#' in the middle of a
    // word.
    line = line.substr(0, line.find('#'));
    std::vector<std::string> words;
    std::string word;
    for (std::size_t at = 0; at < line.size();) {
        // A comma separates words like one byte of white space. Empty words are never stored, so
        // "1,,2" gives two words.
        const std::size_t space = line[at] == ',' ? 1 : spaceAt(line, at);
        if (space == 0) {
            word += line[at++];
            continue;
        }
        if (!word.empty()) words.push_back(std::move(word));
        // Resets the moved-from string before the next word starts.
        word.clear();
        at += space;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// One line that holds at least one word, with its splitlines() number counted from 1.
struct Row {
    std::size_t line;
    std::vector<std::string> words;
};

// The lines that hold words, numbered as splitlines() numbers them.
std::vector<Row> rowsOf(std::string_view text) {
    std::vector<Row> rows;
    std::size_t line = 1, start = 0;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = at < text.size() ? lineEndAt(text, at) : 1;
        if (end == 0) {
            ++at;
            continue;
        }
        auto words = wordsOf(text.substr(start, at - start));
        if (!words.empty()) rows.push_back({line, std::move(words)});
        ++line;
        at += end;
        start = at;
    }
    return rows;
}

// Python's str.isdigit() of ASCII text after lstrip("+"): the count of points.
bool isCount(const std::string& word, std::string& count) {
    // Plus signs are stripped and leading zeros cut down to one digit ("+007" gives "7", "000"
    // gives "0"), so the later text comparison with the row count works on a plain number. "" and
    // "+" are no count.
    std::size_t at = word.find_first_not_of('+');
    if (at == std::string::npos) return false;
    for (std::size_t i = at; i < word.size(); ++i)
        if (word[i] < '0' || word[i] > '9') return false;
    while (at + 1 < word.size() && word[at] == '0') ++at;
    count = word.substr(at);
    return true;
}

bool isNumber(const std::string& word) {
    double ignored = 0.0;
    return readPythonFloat(word, ignored);
}

std::string at(const std::string& name, std::size_t line, const std::string& text) {
    return name + ":" + std::to_string(line) + ": " + text;
}

std::optional<std::string> readNumber(const std::string& name, std::size_t line, const std::string& word,
                                      const char* what, double& value) {
    if (!readPythonFloat(word, value)) return at(name, line, "'" + word + "' is not a number (" + what + ")");
    // value - value is NaN for infinities and NaN, so only finite values pass.
    if (!(value - value == 0.0)) return at(name, line, "'" + word + "' is not a finite number (" + what + ")");
    return std::nullopt;
}

// The rows after any title and count: each energy and value, rising in energy.
std::optional<std::string> readRows(const std::string& name, const std::vector<Row>& rows, std::size_t first,
                                    MeasuredScan& scan) {
    for (std::size_t r = first; r < rows.size(); ++r) {
        const Row& row = rows[r];
        const std::size_t count = row.words.size();
        // Every data row needs exactly two words; rowsOf never gives an empty row, so the message
        // reads "1 value" or "3 values" and so on.
        if (count != 2)
            return at(name, row.line,
                      std::to_string(count) + " value" + (count > 1 ? "s" : "") + " where energy and value are expected");
        double energy = 0.0, value = 0.0;
        if (auto refusal = readNumber(name, row.line, row.words[0], "energy", energy)) return refusal;
        if (auto refusal = readNumber(name, row.line, row.words[1], "value", value)) return refusal;
        // Energies must strictly rise: an equal energy is reported as repeating, a lower one as
        // falling below.
        if (!scan.energies.empty() && energy <= scan.energies.back())
            return at(name, row.line,
                      "energy " + row.words[0] + " eV " + (energy == scan.energies.back() ? "repeats" : "falls below") +
                          " the previous energy " + shortNumber(scan.energies.back()) + " eV");
        scan.energies.push_back(energy);
        scan.values.push_back(value);
        scan.lines.push_back(row.line);
    }
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace

std::string validUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t invalid = 1;
        const std::size_t length = utf8Sequence(bytes, at, invalid);
        if (length == 0) {
            text += REPLACEMENT;
            at += invalid;
        } else {
            text += bytes.substr(at, length);
            at += length;
        }
    }
    return text;
}

std::optional<std::string> readScan(std::string_view bytes, const std::string& name, MeasuredScan& scan) {
    // Each call starts from an empty scan. After a refusal, the rows read before the bad row stay
    // in it.
    scan = MeasuredScan{};
    const std::vector<Row> rows = rowsOf(validUtf8(bytes));
    if (rows.empty()) return name + ": no energy/value rows";
    std::size_t first = 0, countLine = 0;
    std::optional<std::string> statedCount;
    std::string count;
    bool allNumbers = true;
    for (const std::string& word : rows[0].words) allNumbers = allNumbers && isNumber(word);
    // A lone count word is checked before the all-numbers case, so a first row "12" is read as the
    // count, not as data.
    if (rows[0].words.size() == 1 && isCount(rows[0].words[0], count)) {
        // The number of points without a title line.
        statedCount = count;
        countLine = rows[0].line;
        first = 1;
    } else if (!allNumbers) {
        // A title line; the next line holds the number of points.
        if (rows.size() < 2) return at(name, rows[0].line, "a title line and nothing after it");
        const Row& countRow = rows[1];
        if (countRow.words.size() != 1 || !isCount(countRow.words[0], count))
            return at(name, countRow.line,
                      "'" + joined(countRow.words) + "' is not the number of points after the title line");
        statedCount = count;
        countLine = countRow.line;
        first = 2;
    }
    // With neither header layout matched, `first` stays 0 and every row is data with no stated
    // count.
    if (auto refusal = readRows(name, rows, first, scan)) return refusal;
    const std::string held = std::to_string(scan.energies.size());
    if (scan.energies.size() < 2) return name + ": a scan needs at least 2 energy/value rows, it holds " + held;
    // The normalised count text and the row total are compared as decimal strings.
    if (statedCount && *statedCount != held)
        scan.warnings.push_back("warning: " + at(name, countLine, "the count says " + *statedCount + " points but " +
                                                                      held + " rows follow; the " + held +
                                                                      " rows are used"));
    return std::nullopt;
}

std::optional<std::string> loadScan(const std::string& path, MeasuredScan& scan) {
    // Cleared so that the strerror text comes from this fopen or fread and not from an earlier
    // failure.
    errno = 0;
    // fclose runs on every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return path + ": " + std::strerror(errno);
    std::string bytes;
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) bytes.append(buffer, got);
    // A read error that left errno at zero is reported as EIO.
    if (std::ferror(file.get())) return path + ": " + std::strerror(errno != 0 ? errno : EIO);
    return readScan(bytes, path, scan);
}

}  // namespace edge

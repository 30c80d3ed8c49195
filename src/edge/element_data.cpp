/*
 * Parses the element data text. That text is a format line, a symbols line and an index that gives
 * each element's section as a byte offset, a length and a first line number. After the index come
 * the sections, each holding edges and (energy, f'') points and ending in "end". LineReader walks
 * LF-ended lines and counts their numbers, so each failure becomes a Refusal naming the file and
 * line. readElementIndex parses the header and checks that the sections lie back to back.
 * readElementData then cuts each section out by its byte range, parses it with readElementSection
 * and checks that the running line count agrees with the index. The load functions read the whole
 * file, a growing prefix until the index parses, or a single section's bytes.
 */
#include "edge/element_data.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace edge {

namespace {

// The first line must equal this text exactly, with nothing before or after it on the line.
constexpr std::string_view FORMAT_LINE = "kkfprime element data 1";
constexpr std::uint64_t MAX_COUNT = 1000000;   // far above any count the file holds
// The upper bounds that readCountLine enforces for the "edges" and "symbols" counts.
constexpr std::uint64_t MAX_EDGES = 64;
constexpr std::uint64_t MAX_SYMBOLS = 200;
// Digit strings are refused once their integer reaches this, so every accepted mantissa converts
// to a double exactly.
constexpr std::uint64_t TWO_TO_53 = std::uint64_t{1} << 53;

// 10^0 to 10^22: every one an exact double.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// The largest index into EXACT_POWERS_OF_TEN. Decimal numbers whose net power of ten lies outside
// plus or minus this are refused rather than approximated.
constexpr int MAX_EXACT_POWER = 22;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives the value 0 to 15 of a hexadecimal digit in either case, or -1 to end the digit loop in
// readHexNumber.
int hexDigit(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 0x1.hhh...p+e, at most 13 fraction digits, a normal double.
bool readHexNumber(std::string_view text, double& value) {
    // Only normal doubles are accepted, and no sign, so the leading "0x1." is fixed and only the
    // 52 fraction bits and the exponent vary.
    constexpr std::string_view LEAD = "0x1.";
    if (text.substr(0, LEAD.size()) != LEAD) return false;
    std::size_t i = LEAD.size();
    std::uint64_t fraction = 0;
    int digits = 0;
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i, ++digits) {
        if (digits == 13) return false;
        fraction = fraction << 4 | static_cast<std::uint64_t>(hexDigit(text[i]));
    }
    // Past the fraction digits there must be a 'p', a sign and at least one more character, so a
    // sign with no digits is refused.
    if (digits == 0 || i + 2 >= text.size() || text[i] != 'p') return false;
    const bool negative = text[i + 1] == '-';
    if (!negative && text[i + 1] != '+') return false;
    int exponent = 0;
    int exponentDigits = 0;
    for (i += 2; i < text.size(); ++i, ++exponentDigits) {
        if (!isDigit(text[i]) || exponentDigits == 4) return false;
        exponent = exponent * 10 + (text[i] - '0');
    }
    if (exponentDigits == 0) return false;
    if (negative) exponent = -exponent;
    // This range keeps the biased exponent between 1 and 2046, which excludes subnormals, infinity
    // and NaN.
    if (exponent < -1022 || exponent > 1023) return false;
    // Left-aligns the fraction in 52 bits. For "0x1.8p+1" the fraction is 8 with one digit,
    // shifted by 48 bits; the exponent 1 is biased to 1024, and the bits give exactly 3.0.
    fraction <<= 4 * (13 - digits);
    value = std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023) << 52 | fraction);
    return true;
}

// The text must start with a digit, so no sign is accepted. The whole and fraction digits build
// one integer mantissa, and the point only shifts the power of ten.
bool readDecimalNumber(std::string_view text, double& value) {
    std::size_t i = 0;
    std::uint64_t mantissa = 0;
    int wholeDigits = 0;
    int fractionDigits = 0;
    auto takeDigits = [&](int& count) {
        for (; i < text.size() && isDigit(text[i]); ++i, ++count) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
            if (mantissa >= TWO_TO_53) return false;
        }
        return true;
    };
    // At least one digit is needed on each side of a point, so ".5" and "5." are refused.
    if (!takeDigits(wholeDigits) || wholeDigits == 0) return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!takeDigits(fractionDigits) || fractionDigits == 0) return false;
    }
    int exponent = 0;
    // Only a lowercase 'e' starts an exponent here, with at most three digits after an optional
    // sign.
    if (i < text.size() && text[i] == 'e') {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        int exponentDigits = 0;
        for (; i < text.size() && isDigit(text[i]); ++i, ++exponentDigits) {
            if (exponentDigits == 3) return false;
            exponent = exponent * 10 + (text[i] - '0');
        }
        if (exponentDigits == 0) return false;
        if (negative) exponent = -exponent;
    }
    if (i != text.size() || fractionDigits > 1000) return false;
    // For "12.5e1" the mantissa is 125 with one fraction digit and an exponent of 1, so the power
    // is 0 and the value is 125. For "0.001" the result is 1 divided by 1e3.
    const int power = exponent - fractionDigits;
    if (power < -MAX_EXACT_POWER || power > MAX_EXACT_POWER) return false;
    // Both operands are exact: one correctly rounded operation.
    const double digits = static_cast<double>(mantissa);
    value = power >= 0 ? digits * EXACT_POWERS_OF_TEN[power] : digits / EXACT_POWERS_OF_TEN[-power];
    return true;
}

bool readCount(std::string_view text, std::uint64_t& value) {
    // At most 15 digits keeps the value below 10^15, far from uint64 overflow. Leading zeros are
    // accepted.
    if (text.empty() || text.size() > 15) return false;
    value = 0;
    for (char c : text) {
        if (!isDigit(c)) return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// A name of one to three characters. Its first character is an uppercase letter (a lowercase one
// is also allowed when firstUpper is false), and the rest are letters or digits, so "L3" passes
// and "3L" fails.
bool isName(std::string_view text, bool firstUpper) {
    if (text.empty() || text.size() > 3) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        if (i == 0 ? !(upper || (!firstUpper && lower)) : !(upper || lower || isDigit(c))) return false;
    }
    return true;
}

// Shows at most 40 characters of the text in a refusal. Control and non-ASCII bytes become '?',
// and "..." marks text that was cut.
std::string quoted(std::string_view text) {
    constexpr std::size_t SHOWN = 40;
    std::string shown(text.substr(0, SHOWN));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    return "'" + shown + (text.size() > SHOWN ? "...'" : "'");
}

// The lines of a text, each ending in LF, with their numbers in the file.
class LineReader {
public:
    // The line number starts one below firstLine because nextLine increments it before it reads
    // each line.
    LineReader(std::string_view text, std::string_view name, std::uint64_t firstLine)
        : text_(text), name_(name), line_(firstLine - 1) {}

    bool atEnd() const { return position_ == text_.size(); }
    std::size_t position() const { return position_; }
    std::uint64_t lineNumber() const { return line_; }

    Refusal refuse(std::string_view what) const {
        return Refusal{std::string(name_) + ":" + std::to_string(line_) + ": " + std::string(what)};
    }

    // The next line without its LF, split at single spaces into `fields`.
    std::optional<Refusal> next(std::vector<std::string_view>& fields) {
        std::string_view line;
        if (auto refusal = nextLine(line)) return refusal;
        fields.clear();
        std::size_t start = 0;
        for (;;) {
            const std::size_t space = line.find(' ', start);
            // When no space follows, the length npos - start makes substr take the rest of the
            // line. An empty line therefore yields one empty field and is refused.
            const std::string_view field = line.substr(start, space - start);
            if (field.empty()) return refuse("an empty field (two spaces, or a space at an end of the line)");
            fields.push_back(field);
            if (space == std::string_view::npos) return std::nullopt;
            start = space + 1;
        }
    }

    // The count rises even when no line is left, so the refusal names the line that was expected.
    // Every line, the last included, must end in LF.
    std::optional<Refusal> nextLine(std::string_view& line) {
        ++line_;
        if (atEnd()) return refuse("the data end here; more lines are needed (a cut-short file?)");
        const std::size_t end = text_.find('\n', position_);
        if (end == std::string_view::npos) return refuse("the last line has no line end (a cut-short file?)");
        line = text_.substr(position_, end - position_);
        position_ = end + 1;
        for (char c : line) {
            if (c == '\r') return refuse("a carriage return: the file's lines must end in LF alone");
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                return refuse("a character that the element data never hold");
        }
        return std::nullopt;
    }

    // The next line that is not a comment.
    std::optional<Refusal> nextData(std::vector<std::string_view>& fields) {
        for (;;) {
            const std::size_t start = position_;
            std::string_view line;
            if (auto refusal = nextLine(line)) return refusal;
            // Comment lines are skipped only where nextData is used, which is at count lines;
            // inside edges and points a '#' line is read as data.
            if (!line.empty() && line[0] == '#') continue;
            // Rewinds to the start of the data line and undoes the count, so that next reads the
            // same line again and splits it into fields.
            position_ = start;
            --line_;
            return next(fields);
        }
    }

private:
    std::string_view text_;
    std::string_view name_;
    std::uint64_t line_;
    std::size_t position_ = 0;
};

// A line "keyword count", the count at most `limit`.
std::optional<Refusal> readCountLine(LineReader& lines, std::vector<std::string_view>& fields,
                                     std::string_view keyword, std::uint64_t limit, std::uint64_t& count) {
    if (auto refusal = lines.nextData(fields)) return refusal;
    // fields[0] always exists, because next refuses an empty field.
    if (fields[0] != keyword || fields.size() < 2)
        return lines.refuse("'" + std::string(keyword) + " N' is expected here");
    if (!readCount(fields[1], count) || count == 0 || count > limit)
        return lines.refuse(quoted(fields[1]) + " is not a count from 1 to " + std::to_string(limit));
    return std::nullopt;
}

std::optional<Refusal> readNumberField(const LineReader& lines, std::string_view field, std::string_view what,
                                       double& value) {
    if (!readDataNumber(field, value)) return lines.refuse(quoted(field) + " is not a number of the data (" +
                                                           std::string(what) + ")");
    return std::nullopt;
}

std::optional<Refusal> readSymbols(LineReader& lines, std::vector<std::string_view>& fields, ElementIndex& index) {
    std::uint64_t count = 0;
    if (auto refusal = readCountLine(lines, fields, "symbols", MAX_SYMBOLS, count)) return refusal;
    // The line holds the keyword, the count and then exactly `count` symbols.
    if (fields.size() != count + 2)
        return lines.refuse("the line names " + std::to_string(fields.size() - 2) + " symbols, its count says " +
                            std::to_string(count));
    index.symbols.clear();
    for (std::size_t i = 2; i < fields.size(); ++i) {
        if (!isName(fields[i], true)) return lines.refuse(quoted(fields[i]) + " is not an element symbol");
        index.symbols.emplace_back(fields[i]);
    }
    return std::nullopt;
}

std::optional<Refusal> readSectionPlace(LineReader& lines, std::vector<std::string_view>& fields,
                                        const ElementIndex& index, SectionPlace& place) {
    if (auto refusal = lines.next(fields)) return refusal;
    // The Z this line must carry is its position in the index, so index lines run 1, 2, 3 and so
    // on. symbols[z - 1] stays in range because the index count was limited to the number of
    // symbols.
    const int z = static_cast<int>(index.sections.size()) + 1;
    if (fields.size() != 5) return lines.refuse("an index line holds Z, symbol, offset, length and line");
    std::uint64_t number = 0;
    if (!readCount(fields[0], number) || number != static_cast<std::uint64_t>(z))
        return lines.refuse(quoted(fields[0]) + " where Z = " + std::to_string(z) + " is expected");
    if (fields[1] != index.symbols[z - 1])
        return lines.refuse(quoted(fields[1]) + " where the symbol " + index.symbols[z - 1] + " is expected");
    if (!readCount(fields[2], place.offset) || !readCount(fields[3], place.length) ||
        !readCount(fields[4], place.line))
        return lines.refuse("the offset, length and line must be whole numbers");
    place.z = z;
    place.symbol = index.symbols[z - 1];
    return std::nullopt;
}

// The index's sections must follow one another from the end of the header on.
std::optional<Refusal> checkSectionPlaces(const LineReader& lines, const ElementIndex& index) {
    // Example: with a header of 300 bytes, sections at 300 (120 bytes) and 420 (95 bytes) pass,
    // and a third section must then start at 515.
    std::uint64_t expected = index.headerLength;
    for (const SectionPlace& place : index.sections) {
        if (place.offset != expected || place.length == 0)
            return lines.refuse("the index places " + place.symbol + " at byte " + std::to_string(place.offset) +
                                " (" + std::to_string(place.length) + " bytes), not right after what comes before");
        expected = place.offset + place.length;
    }
    // sections is never empty here, since the index count is at least 1. lineNumber is the last
    // index line, so the first section must start right after it.
    if (index.sections.front().line != lines.lineNumber() + 1)
        return lines.refuse("the index starts the first section on line " +
                            std::to_string(index.sections.front().line) + ", not on the next line");
    return std::nullopt;
}

std::optional<Refusal> readEdges(LineReader& lines, std::vector<std::string_view>& fields, ElementTable& table) {
    std::uint64_t count = 0;
    if (auto refusal = readCountLine(lines, fields, "edges", MAX_EDGES, count)) return refusal;
    if (fields.size() != 2) return lines.refuse("'edges N' holds nothing else");
    table.edges.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        if (auto refusal = lines.next(fields)) return refusal;
        if (fields.size() != 2 || !isName(fields[0], true))
            return lines.refuse("an edge line holds the edge's name (such as K or L3) and its energy");
        AbsorptionEdge edge{std::string(fields[0]), 0.0};
        if (auto refusal = readNumberField(lines, fields[1], "edge energy", edge.energy)) return refusal;
        // Refuses an energy of zero. readDataNumber accepts no sign, so negative text never
        // reaches this check.
        if (!(edge.energy > 0.0)) return lines.refuse("the edge energy must be above 0 eV");
        table.edges.push_back(std::move(edge));
    }
    return std::nullopt;
}

std::optional<Refusal> readPoints(LineReader& lines, std::vector<std::string_view>& fields, ElementTable& table) {
    std::uint64_t count = 0;
    if (auto refusal = readCountLine(lines, fields, "points", MAX_COUNT, count)) return refusal;
    if (fields.size() != 2 || count < 2) return lines.refuse("'points N' with N at least 2 is expected here");
    // Both arrays are sized before parsing, so a refusal part way through leaves the earlier
    // points filled and the rest zero.
    table.energies.assign(count, 0.0);
    table.f2.assign(count, 0.0);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (auto refusal = lines.next(fields)) return refusal;
        if (fields.size() != 2) return lines.refuse("a point holds an energy and f''");
        double& energy = table.energies[i];
        if (auto refusal = readNumberField(lines, fields[0], "energy", energy)) return refusal;
        if (auto refusal = readNumberField(lines, fields[1], "f''", table.f2[i])) return refusal;
        if (!(energy > 0.0)) return lines.refuse("the energy must be above 0 eV");
        // Equal neighbouring energies are accepted; only a fall is refused.
        if (i > 0 && energy < table.energies[i - 1]) return lines.refuse("the energy falls below the one before");
    }
    return std::nullopt;
}

}  // namespace

bool readDataNumber(std::string_view text, double& value) noexcept {
    // The prefix alone picks the grammar, so decimal text may not begin with "0x".
    return text.substr(0, 2) == "0x" ? readHexNumber(text, value) : readDecimalNumber(text, value);
}

std::optional<Refusal> readElementIndex(std::string_view text, std::string_view name, ElementIndex& index) {
    LineReader lines(text, name, 1);
    std::string_view first;
    if (auto refusal = lines.nextLine(first)) return refusal;
    if (first != FORMAT_LINE)
        return lines.refuse("not kkfprime's element data: the first line is not '" + std::string(FORMAT_LINE) + "'");
    std::vector<std::string_view> fields;
    if (auto refusal = readSymbols(lines, fields, index)) return refusal;
    std::uint64_t count = 0;
    if (auto refusal = readCountLine(lines, fields, "index", index.symbols.size(), count)) return refusal;
    if (fields.size() != 2) return lines.refuse("'index N' holds nothing else");
    index.sections.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        SectionPlace place;
        if (auto refusal = readSectionPlace(lines, fields, index, place)) return refusal;
        index.sections.push_back(std::move(place));
    }
    // After the last index line, the reader's position is the byte offset where the first section
    // must start.
    index.headerLength = lines.position();
    return checkSectionPlaces(lines, index);
}

std::optional<Refusal> readElementSection(std::string_view section, std::string_view name,
                                          const SectionPlace& place, ElementTable& table) {
    // Starts the count at the section's line in the file, so refusals cite whole-file line numbers
    // even though the text is only the section.
    LineReader lines(section, name, place.line);
    std::vector<std::string_view> fields;
    if (auto refusal = lines.next(fields)) return refusal;
    if (fields.size() != 3 || fields[0] != "element" || fields[1] != std::to_string(place.z) ||
        fields[2] != place.symbol)
        return lines.refuse("the index places 'element " + std::to_string(place.z) + " " + place.symbol +
                            "' here");
    table.z = place.z;
    table.symbol = place.symbol;
    if (auto refusal = readEdges(lines, fields, table)) return refusal;
    if (auto refusal = readPoints(lines, fields, table)) return refusal;
    if (auto refusal = lines.next(fields)) return refusal;
    if (fields.size() != 1 || fields[0] != "end") return lines.refuse("'end' is expected after the points");
    if (!lines.atEnd()) {
        std::string_view rest;
        (void)lines.nextLine(rest);
        return lines.refuse("the section goes on past its 'end' (its length in the index is wrong)");
    }
    return std::nullopt;
}

std::optional<Refusal> readElementData(std::string_view text, std::string_view name, ElementData& data) {
    if (auto refusal = readElementIndex(text, name, data.index)) return refusal;
    data.elements.assign(data.index.sections.size(), ElementTable{});
    // line follows the actual start of each section by counting its LFs, and is checked against
    // the line the index records.
    std::uint64_t line = data.index.sections.front().line;
    for (std::size_t i = 0; i < data.index.sections.size(); ++i) {
        const SectionPlace& place = data.index.sections[i];
        if (place.line != line)
            return Refusal{std::string(name) + ":" + std::to_string(line) + ": the index starts " + place.symbol +
                           "'s section on line " + std::to_string(place.line) + ", it starts here"};
        // Checked before substr, so that a file cut short inside a section gives a clear refusal
        // instead of a shorter slice.
        if (place.offset + place.length > text.size())
            return Refusal{std::string(name) + ":" + std::to_string(line) + ": the file ends inside " +
                           place.symbol + "'s section (a cut-short file?)"};
        const std::string_view section = text.substr(place.offset, place.length);
        if (auto refusal = readElementSection(section, name, place, data.elements[i])) return refusal;
        line += static_cast<std::uint64_t>(std::count(section.begin(), section.end(), '\n'));
    }
    const std::uint64_t end = data.index.sections.back().offset + data.index.sections.back().length;
    if (end != text.size())
        return Refusal{std::string(name) + ":" + std::to_string(line) + ": text after the last section"};
    return std::nullopt;
}

namespace {

// An open file, closed when it goes.
class OpenFile {
public:
    // errno is captured right after fopen, so the refusal message reflects the failed open and not
    // a later call.
    explicit OpenFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")), error_(errno) {}
    ~OpenFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::FILE* get() const { return file_; }
    int error() const { return error_; }

    // Appends up to `count` bytes from `offset` on; false when reading fails.
    bool read(std::uint64_t offset, std::uint64_t count, std::string& text) {
        // fseek takes a long, so offsets beyond LONG_MAX are refused.
        if (offset > static_cast<std::uint64_t>(LONG_MAX) ||
            std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0)
            return false;
        char buffer[1 << 16];
        while (count > 0) {
            const std::size_t want = count < sizeof buffer ? static_cast<std::size_t>(count) : sizeof buffer;
            const std::size_t got = std::fread(buffer, 1, want, file_);
            text.append(buffer, got);
            count -= got;
            // A short read at end of file still returns true, with fewer bytes appended; callers
            // that need an exact length check the size themselves.
            if (got < want) return std::ferror(file_) == 0;
        }
        return true;
    }

private:
    std::FILE* file_;
    int error_;
};

// Asks for more bytes than any file holds, so read goes on until end of file.
constexpr std::uint64_t WHOLE_FILE = ~std::uint64_t{0};

}  // namespace

std::optional<Refusal> loadElementData(const std::string& path, ElementData& data) {
    OpenFile file(path);
    if (file.get() == nullptr) return Refusal{path + ": " + std::strerror(file.error())};
    std::string text;
    if (!file.read(0, WHOLE_FILE, text)) return Refusal{path + ": the file could not be read"};
    return readElementData(text, path, data);
}

std::optional<Refusal> loadElementIndex(const std::string& path, ElementIndex& index) {
    OpenFile file(path);
    if (file.get() == nullptr) return Refusal{path + ": " + std::strerror(file.error())};
    // The header is a few kilobytes: read more only while it does not fit.
    std::string text;
    // Tries 16384 bytes, then 65536, 262144 and so on. Each pass appends only the bytes from the
    // previous end, so nothing is read twice.
    for (std::uint64_t want = 16384;; want *= 4) {
        const std::uint64_t had = text.size();
        if (!file.read(had, want - had, text)) return Refusal{path + ": the file could not be read"};
        auto refusal = readElementIndex(text, path, index);
        // Stops when the index parses, or when fewer bytes than asked for came back. In that case
        // the whole file is in text and the refusal is final. Example: for a 20000-byte file, the
        // first pass fills 16384 bytes and fails, and the second pass gets 3616 more and returns
        // the result.
        if (!refusal || text.size() < want) return refusal;
    }
}

std::optional<Refusal> loadElementTable(const std::string& path, const SectionPlace& place, ElementTable& table) {
    OpenFile file(path);
    if (file.get() == nullptr) return Refusal{path + ": " + std::strerror(file.error())};
    std::string text;
    if (!file.read(place.offset, place.length, text)) return Refusal{path + ": the file could not be read"};
    // A short read means the file ends before the section does, so the refusal cites the section's
    // first line.
    if (text.size() < place.length)
        return Refusal{path + ":" + std::to_string(place.line) + ": the file ends inside " + place.symbol +
                       "'s section (a cut-short file?)"};
    return readElementSection(text, path, place, table);
}

}  // namespace edge

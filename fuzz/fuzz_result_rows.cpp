// Fuzz harness for the result-file reader of kkfprime-report: any bytes as a
// result file. A refusal is one line naming the file; accepted rows are
// finite with rising energies, each field read as the C library reads it
// (correctly rounded on glibc), and summarising them and laying out their
// picture never fail but by a one-line refusal.
//
// Build with -DKKF_FUZZ=ON (clang) and run through fuzz/run, or alone:
//   build-fuzz/fuzz/fuzz_result_rows -max_total_time=60 fuzz/corpus/fuzz_result_rows </dev/null
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "edge/picture.h"
#include "edge/summary.h"

namespace {

constexpr std::string_view NAME = "fuzz.out";

bool isOneLineNamingTheFile(const std::string& line) {
    return line.compare(0, NAME.size(), NAME) == 0 && line.find('\n') == std::string::npos;
}

// The fields of a line, as the reader splits them.
std::vector<std::string> fieldsOf(std::string_view line) {
    static constexpr std::string_view SPACE = " \t\n\v\f\r\x1c\x1d\x1e\x1f";
    std::vector<std::string> fields;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(SPACE, at)) != std::string_view::npos) {
        std::size_t end = std::min(line.find_first_of(SPACE, at), line.size());
        fields.emplace_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// Each field of an accepted row reads as strtod reads it without its underscores.
void checkAgainstTheLibrary(std::string_view text, const std::vector<edge::ResultRow>& rows) {
    for (const edge::ResultRow& row : rows) {
        std::size_t start = 0;
        for (long line = 1; line < row.line; ++line) start = text.find('\n', start) + 1;
        std::vector<std::string> fields = fieldsOf(text.substr(start, text.find('\n', start) - start));
        const double values[] = {row.energy, row.fp, row.fpp};
        for (int k = 0; k < 3; ++k) {
            std::string plain;
            for (char c : fields[static_cast<std::size_t>(k)])
                if (c != '_') plain += c;
            if (plain.find_first_of("xXpP") != std::string::npos) std::abort();  // no hexadecimal form
            double expected = std::strtod(plain.c_str(), nullptr);
            if (expected != values[k] || std::signbit(expected) != std::signbit(values[k])) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<edge::ResultRow> rows;
    if (auto refusal = edge::readResultRows(text, NAME, rows)) {
        if (!isOneLineNamingTheFile(*refusal)) std::abort();
        return 0;
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!std::isfinite(rows[k].energy) || !std::isfinite(rows[k].fp) || !std::isfinite(rows[k].fpp)) std::abort();
        if (k > 0 && !(rows[k].energy > rows[k - 1].energy)) std::abort();
    }
    checkAgainstTheLibrary(text, rows);
    // Around the middle row, with a window and remote that reach the ends.
    const edge::ResultRow& middle = rows[rows.size() / 2];
    const double span = rows.back().energy - rows.front().energy;
    edge::Summary summary;
    if (auto refusal = edge::summarise(NAME, rows, {middle.energy, span / 4, span / 3}, summary)) {
        if (!isOneLineNamingTheFile(*refusal)) std::abort();
        return 0;
    }
    if (edge::summaryTable(summary).empty() || edge::summaryJson(summary).empty()) std::abort();
    // The picture's layout ends with three labels or a one-line refusal.
    edge::PictureLayout layout;
    if (auto refusal = edge::layOutPicture(rows, summary, layout)) {
        if (refusal->find('\n') != std::string::npos) std::abort();
        return 0;
    }
    if (layout.labels.size() != 3) std::abort();
    if (edge::pictureCommands(summary, layout, "fuzz.png", edge::pictureTitle(summary, "", "")).empty()) std::abort();
    return 0;
}

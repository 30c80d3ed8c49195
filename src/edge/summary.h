// The edge summary of a result file: the peak, inflection and remote
// energies of an anomalous-diffraction experiment, their warnings, and the
// table and JSON text that kkfprime-report writes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace edge {

// hc in eV x Angstrom: wavelength = HC_EV_ANGSTROM / energy.
inline constexpr double HC_EV_ANGSTROM = 12398.419843320026;
// The first row of the transform's grid (eV), where one singular term of the sum alone dominates f'.
inline constexpr double GRID_FIRST_ENERGY = 10.0;

// One row of a result file, as written, with its line number (from 1).
struct ResultRow {
    double energy;  // eV
    double fp;      // f'
    double fpp;     // f''
    long line;
};

// Reads the rows of a result file's text; `name` names the file in a
// refusal. Blank lines are skipped; every other line holds three finite
// numbers, energies rising strictly. Returns the one-line refusal
// ("name:line: what is wrong"), or nothing with `rows` filled.
std::optional<std::string> readResultRows(std::string_view text, std::string_view name,
                                          std::vector<ResultRow>& rows);

// Where to look: the edge energy, the eV searched either side of it for the
// peak and the inflection, and the remote point's offset above it.
struct SummaryRequest {
    double edge;
    double window;
    double remote;
};

struct SummaryPoint {
    std::string_view name;  // "peak", "inflection" or "remote"
    ResultRow row;
    double wavelength;  // Angstrom
};

struct Summary {
    std::string file;
    double edge;
    double window;
    std::array<SummaryPoint, 3> points;  // peak, inflection, remote
    std::vector<std::string> warnings;   // each one line, without a prefix
    std::string picture;                 // the picture drawn, as an absolute path; empty for none
};

// Picks the three points among `rows` (rising energies, at least one row):
// the greatest f'' and the least f' within edge +/- window, and the row
// nearest to edge + remote; a tie goes to the lower energy. Returns the
// one-line refusal when no row lies in the window, the remote energy lies
// outside the rows, or a chosen row has energy zero (no wavelength).
std::optional<std::string> summarise(std::string_view name, const std::vector<ResultRow>& rows,
                                     const SummaryRequest& request, Summary& summary);

// The summary as the table: a title line, a heading and one line per point.
std::string summaryTable(const Summary& summary);
// The summary as one JSON object, indented by two spaces, ending in a line
// end; the picture's path is its last member when one was drawn.
std::string summaryJson(const Summary& summary);

// Text quoted as the tool has always quoted a line in a refusal: in single
// quotes (double ones when it holds a single quote and no double one), with
// backslash escapes for the quote, the backslash and unprintable characters,
// and U+FFFD for each byte beyond ASCII.
std::string quotedText(std::string_view text);

}  // namespace edge

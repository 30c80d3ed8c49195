// The normalisation of a raw scan (fluorescence or absorption counts) onto
// Chantler's f'': a scale and an offset fitted by least squares at the scan
// points of two windows, one below the edge and one above the white line.
// The windows come from the scan itself unless the user gives them in eV
// (--pre-edge-window A:B, --post-edge-window A:B) or gives their widths
// (--pre-edge W, --post-edge W).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "edge/chantler_table.h"
#include "edge/scan.h"

namespace edge {

// Where the fit windows may lie. The pre-edge window ends PRE_EDGE_MARGIN
// below the edge, clear of the edge's broadened foot and of the weak
// pre-edge peaks of transition metals; the post-edge window starts
// POST_EDGE_MARGIN above the white line, past its fall and the dip after it.
// The white line is the scan's greatest value within WHITE_LINE_SEARCH
// above the edge. Windows given in eV may come nearer, but never within
// EDGE_GUARD of the edge or of the white line.
inline constexpr double PRE_EDGE_MARGIN = 10.0;    // eV below the edge
inline constexpr double POST_EDGE_MARGIN = 15.0;   // eV above the white line
inline constexpr double WHITE_LINE_SEARCH = 15.0;  // eV above the edge
inline constexpr double EDGE_GUARD = 5.0;          // eV
inline constexpr std::size_t MIN_WINDOW_POINTS = 3;

// A window given in eV on the command line, with the text the user typed.
struct EnergyRange {
    double low = 0.0;
    double high = 0.0;
    std::string text;
};

// Reads LOW:HIGH (both positive and finite, LOW below HIGH) as Python's
// float() reads each; false for anything else.
bool readEnergyRange(const std::string& text, EnergyRange& range);

// How the user chose one window: by its width, in eV, or neither.
struct WindowChoice {
    std::optional<double> width;
    std::optional<EnergyRange> range;
};

struct NormalisationRequest {
    double edge = 0.0;     // eV: the tabulated edge, or --edge
    std::string edgeText;  // "the Se K edge (12658 eV)" or "the edge (12660 eV)"
    WindowChoice pre, post;
};

struct Normalisation {
    double scale = 0.0;
    double offset = 0.0;
    std::vector<std::string> report;    // the windows and the fit, for standard output
    std::vector<std::string> warnings;  // for standard error
};

// Fits the scan's values to `f2` and replaces them by scale x value +
// offset. `name` names the scan file in refusals (one line, without the
// program's prefix) and warnings.
std::optional<std::string> normaliseScan(const std::string& name, const ChantlerF2& f2,
                                         const NormalisationRequest& request, MeasuredScan& scan,
                                         Normalisation& result);

// Scale and offset of the straight line through (x, y) by least squares,
// and the rms of its residuals: centred sums, in the order of the points.
// `fitted` is false when x lies too far from 1 for double precision: a sum
// of squares overflowed, or the squares of deviations that are there
// underflowed, and the line would be a wrong one.
struct LineFit {
    double scale = 0.0;
    double offset = 0.0;
    double rms = 0.0;
    bool fitted = true;
};
LineFit fitLine(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace edge

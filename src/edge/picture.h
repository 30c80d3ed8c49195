// The picture of an edge summary: f' and f'' against energy with the three
// points marked, each labelled with its energy beside its mark, clear of the
// curves and of the other labels; drawn by gnuplot from the commands here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edge/summary.h"

namespace edge {

// The picture in pixels (gnuplot's pngcairo terminal, 96 pixels an inch),
// counted from its top left, and the fixed plot box inside it.
inline constexpr int PICTURE_WIDTH = 900;
inline constexpr int PICTURE_HEIGHT = 560;
inline constexpr int PLOT_LEFT = 80;
inline constexpr int PLOT_RIGHT = 880;
inline constexpr int PLOT_TOP = 40;
inline constexpr int PLOT_BOTTOM = 500;
// The labels' font and its size in points; the layout measures the labels in it.
inline constexpr const char* LABEL_FONT = "DejaVu Sans Mono";
inline constexpr int LABEL_POINTS = 10;

// Maps energies and values onto the picture's pixels.
struct PictureFrame {
    double low, high;    // energies at the plot box's left and right
    double bottom, top;  // values at its bottom and top

    double x(double energy) const;
    double y(double value) const;
    double energy(double x) const;
};

// A label's box in pixels.
struct LabelBox {
    double left, right, top, bottom;
};

struct PictureLabel {
    std::string text;  // "peak 7130.5 eV"
    LabelBox box;
};

struct PictureLayout {
    PictureFrame frame;
    std::vector<PictureLabel> labels;  // one per point, in the summary's order
};

// Places the three labels: each beside its mark (right of it before left of
// it, from the top down), clear of the curves and of the labels before it,
// and clear of the other marks where they leave room for that. The value
// range grows upward until every label finds room. Returns the one-line
// refusal when the marks lie too close together for any layout.
std::optional<std::string> layOutPicture(const std::vector<ResultRow>& rows, const Summary& summary,
                                         PictureLayout& layout);

// The picture's title: the element and edge when they are known ("Fe", "K"),
// the edge energy, and the result file's base name when there is a file.
std::string pictureTitle(const Summary& summary, std::string_view element, std::string_view edgeName);

// The gnuplot commands that draw the picture into `picture` (PNG).
std::string pictureCommands(const Summary& summary, const PictureLayout& layout, const std::string& picture,
                            const std::string& title);

}  // namespace edge

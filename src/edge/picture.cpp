// The picture of an edge summary: where its labels go, and the gnuplot commands that draw it.
#include "edge/picture.h"

#include "edge/decimal_text.h"

namespace edge {

namespace {

constexpr double EM = static_cast<double>(LABEL_POINTS * 96) / 72;  // the label font's size in pixels
constexpr double GLYPH_WIDTH = 0.62 * EM;        // every glyph of the font is 0.602 em wide
constexpr double HALF_HEIGHT = 0.62 * EM;       // ascent and descent about the label's middle
constexpr double CLEARANCE = 4.0;               // pixels between a label and anything else
constexpr double CURVE_HALF_WIDTH = 1.5;        // the curves are drawn 2 pixels wide
constexpr double MARK_GAP = 5.0;                // pixels between a mark and its label
constexpr int GROWTH_STEPS = 40;                // value ranges tried, each 10% of the values' span higher

struct CurvePoint {
    double energy;
    double value;
};
using Curve = std::vector<CurvePoint>;

// The pixel rows a curve covers between two columns.
struct Band {
    double top, bottom;
};

// The greatest and least of the values, the first one kept on a tie.
double greatest(const std::vector<double>& values) {
    double best = values.front();
    for (double value : values)
        if (value > best) best = value;
    return best;
}

double least(const std::vector<double>& values) {
    double best = values.front();
    for (double value : values)
        if (value < best) best = value;
    return best;
}

// The first point at or above `energy` (or above it, when `after`).
std::size_t searchCurve(const Curve& curve, double energy, bool after) {
    std::size_t low = 0, high = curve.size();
    while (low < high) {
        std::size_t middle = (low + high) / 2;
        bool before = after ? !(energy < curve[middle].energy) : curve[middle].energy < energy;
        if (before) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// The pixel rows that the polyline covers between the pixel columns left and right, if any.
std::optional<Band> curveBand(const PictureFrame& frame, const Curve& curve, double left, double right) {
    const double low = frame.energy(left);
    const double high = frame.energy(right);
    const std::size_t first = searchCurve(curve, low, false);
    const std::size_t end = searchCurve(curve, high, true);
    std::vector<double> values;
    for (std::size_t k = first; k < end; ++k) values.push_back(curve[k].value);
    for (auto [at, energy] : {std::pair{first, low}, std::pair{end, high}}) {
        if (at > 0 && at < curve.size()) {  // the segment from at - 1 to at crosses the column
            const CurvePoint& p0 = curve[at - 1];
            const CurvePoint& p1 = curve[at];
            values.push_back(p0.value + (p1.value - p0.value) * (energy - p0.energy) / (p1.energy - p0.energy));
        }
    }
    if (values.empty()) return std::nullopt;
    return Band{frame.y(greatest(values)), frame.y(least(values))};
}

bool overlaps(const LabelBox& box, const LabelBox& other, double clearance) {
    return !(box.right + clearance <= other.left || other.right + clearance <= box.left ||
             box.bottom + clearance <= other.top || other.bottom + clearance <= box.top);
}

// One side of a mark where a label may go, with the curves' bands there.
struct LabelSide {
    double left, right;
    std::vector<Band> bands;
};

std::vector<LabelSide> labelSides(const PictureFrame& frame, const std::vector<Curve>& curves, double mark,
                                  double width, const std::vector<double>& otherMarks) {
    const double x = frame.x(mark);
    std::vector<LabelSide> sides;
    for (double left : {x + MARK_GAP, x - MARK_GAP - width}) {
        const double right = left + width;
        if (left < PLOT_LEFT + CLEARANCE || right > PLOT_RIGHT - CLEARANCE) continue;
        bool crossesMark = false;
        for (double other : otherMarks) {
            const double otherX = frame.x(other);
            crossesMark = crossesMark || (left - CLEARANCE < otherX && otherX < right + CLEARANCE);
        }
        if (crossesMark) continue;
        LabelSide side{left, right, {}};
        for (const Curve& curve : curves)
            if (auto band = curveBand(frame, curve, left - CLEARANCE, right + CLEARANCE)) side.bands.push_back(*band);
        sides.push_back(side);
    }
    return sides;
}

bool clearOf(const LabelBox& box, const std::vector<Band>& bands, const std::vector<LabelBox>& placed) {
    for (const Band& band : bands)
        if (!(box.bottom + CLEARANCE + CURVE_HALF_WIDTH <= band.top ||
              band.bottom + CLEARANCE + CURVE_HALF_WIDTH <= box.top))
            return false;
    for (const LabelBox& other : placed)
        if (overlaps(box, other, CLEARANCE)) return false;
    return true;
}

// The first box beside one mark that clears the curves, the other marks
// given and the boxes placed so far: from the top down, and at each height
// right of the mark before left of it.
std::optional<LabelBox> firstLabelBox(const PictureFrame& frame, const std::vector<Curve>& curves, double mark,
                                      double width, const std::vector<LabelBox>& placed,
                                      const std::vector<double>& otherMarks) {
    const std::vector<LabelSide> sides = labelSides(frame, curves, mark, width, otherMarks);
    for (double middle = PLOT_TOP + CLEARANCE + HALF_HEIGHT; middle + HALF_HEIGHT + CLEARANCE <= PLOT_BOTTOM;
         middle += 1.0) {
        for (const LabelSide& side : sides) {
            const LabelBox box{side.left, side.right, middle - HALF_HEIGHT, middle + HALF_HEIGHT};
            if (clearOf(box, side.bands, placed)) return box;
        }
    }
    return std::nullopt;
}

// The labels of every point in one frame, or false when one finds no room.
bool placeLabels(const PictureFrame& frame, const std::vector<Curve>& curves, const Summary& summary,
                 bool clearOfMarks, std::vector<PictureLabel>& labels) {
    labels.clear();
    std::vector<LabelBox> placed;
    for (std::size_t k = 0; k < summary.points.size(); ++k) {
        const SummaryPoint& point = summary.points[k];
        std::string text = std::string(point.name) + " " + shortestText(point.row.energy) + " eV";
        std::vector<double> others;
        for (std::size_t j = 0; j < summary.points.size() && clearOfMarks; ++j)
            if (j != k) others.push_back(summary.points[j].row.energy);
        const double width = static_cast<double>(text.size()) * GLYPH_WIDTH;
        auto box = firstLabelBox(frame, curves, point.row.energy, width, placed, others);
        if (!box) return false;
        placed.push_back(*box);
        labels.push_back({std::move(text), *box});
    }
    return true;
}

// The lesser of two values, the first on a tie; and the greater.
double lesser(double a, double b) { return b < a ? b : a; }
double greater(double a, double b) { return b > a ? b : a; }

// A gnuplot string constant: double quotes, backslash and quote escaped.
std::string gnuplotText(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string baseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

double PictureFrame::x(double energy) const {
    return PLOT_LEFT + (energy - low) / (high - low) * (PLOT_RIGHT - PLOT_LEFT);
}

double PictureFrame::y(double value) const {
    return PLOT_BOTTOM - (value - bottom) / (top - bottom) * (PLOT_BOTTOM - PLOT_TOP);
}

double PictureFrame::energy(double x) const {
    return low + (x - PLOT_LEFT) / (PLOT_RIGHT - PLOT_LEFT) * (high - low);
}

std::optional<std::string> layOutPicture(const std::vector<ResultRow>& rows, const Summary& summary,
                                         PictureLayout& layout) {
    std::vector<Curve> curves(2);
    for (const ResultRow& row : rows) {
        curves[0].push_back({row.energy, row.fp});
        curves[1].push_back({row.energy, row.fpp});
    }
    double low = rows.front().energy;
    double high = rows.back().energy;
    if (high == low) {
        low = low - 1.0;
        high = high + 1.0;
    }
    double bottom = lesser(rows.front().fp, rows.front().fpp);
    double top = greater(rows.front().fp, rows.front().fpp);
    for (const ResultRow& row : rows) {
        bottom = lesser(bottom, lesser(row.fp, row.fpp));
        top = greater(top, greater(row.fp, row.fpp));
    }
    const double span = top > bottom ? top - bottom : greater(top < 0 ? -top : top, 1.0);
    for (bool clearOfMarks : {true, false}) {
        for (int step = 1; step < GROWTH_STEPS; ++step) {
            layout.frame = {low, high, bottom - 0.05 * span, top + 0.1 * step * span};
            if (placeLabels(layout.frame, curves, summary, clearOfMarks, layout.labels)) return std::nullopt;
        }
    }
    return std::string("the marks lie too close together to be labelled");
}

std::string pictureTitle(const Summary& summary, std::string_view element, std::string_view edgeName) {
    const std::string edge = generalText(summary.edge);
    const std::string source = summary.file.empty() ? "" : " from " + baseName(summary.file);
    if (!element.empty())
        return std::string(element) + " " + std::string(edgeName) + " edge (" + edge + " eV): f' and f''" + source;
    return "edge at " + edge + " eV: f' and f''" + source;
}

std::string pictureCommands(const Summary& summary, const PictureLayout& layout, const std::string& picture,
                            const std::string& title) {
    constexpr double width = PICTURE_WIDTH;
    constexpr double height = PICTURE_HEIGHT;
    const PictureFrame& frame = layout.frame;
    std::string commands =
        "set terminal pngcairo size " + std::to_string(PICTURE_WIDTH) + "," + std::to_string(PICTURE_HEIGHT) +
        " noenhanced font 'DejaVu Sans,11'\n"
        "set output " + gnuplotText(picture) + "\n"
        "set title " + gnuplotText(title) + "\n"
        "set xlabel 'Energy (eV)'\n"
        "set ylabel 'electrons'\n"
        "set grid\n"
        "set tics out\n"
        "set style textbox opaque noborder margins 0,0\n"
        "set lmargin at screen " + shortestText(PLOT_LEFT / width) + "\n"
        "set rmargin at screen " + shortestText(PLOT_RIGHT / width) + "\n"
        "set tmargin at screen " + shortestText(1 - PLOT_TOP / height) + "\n"
        "set bmargin at screen " + shortestText(1 - PLOT_BOTTOM / height) + "\n"
        "set xrange [" + shortestText(frame.low) + ":" + shortestText(frame.high) + "]\n"
        "set yrange [" + shortestText(frame.bottom) + ":" + shortestText(frame.top) + "]\n"
        "set key horizontal right bottom at screen " + shortestText((width - 10) / width) + ", " +
        shortestText(6 / height) + "\n";
    for (const SummaryPoint& point : summary.points) {
        const std::string energy = shortestText(point.row.energy);
        commands += "set arrow from " + energy + ", graph 0 to " + energy +
                    ", graph 1 nohead dashtype 2 linecolor rgb 'gray40'\n";
    }
    for (const PictureLabel& label : layout.labels) {
        commands += "set label " + gnuplotText(label.text) + " at screen " + shortestText(label.box.left / width) +
                    ", " + shortestText(1 - (label.box.top + label.box.bottom) / 2 / height) +
                    " left front boxed font '" + LABEL_FONT + "," + std::to_string(LABEL_POINTS) +
                    "' textcolor rgb 'gray10'\n";
    }
    const std::string data = gnuplotText(summary.file);
    commands += "plot " + data + " using 1:2 with lines linewidth 2 title \"f'\", " + data +
                " using 1:3 with lines linewidth 2 title \"f''\"\n";
    return commands;
}

}  // namespace edge

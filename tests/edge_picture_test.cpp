// Tests of the summary's picture: where the labels go, the title and the gnuplot commands.
#include "edge/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "edge/decimal_text.h"

namespace edge {
namespace {

// One sample as plain numbers: energy with its f' and f''; resultRows turns a list of these into
// ResultRow values.
struct Row {
    double energy, fp, fpp;
};

// Each ResultRow gets, as its fourth field, the size of the result before the push plus one, so
// the rows count 1, 2, 3 and so on in the order given.
std::vector<ResultRow> resultRows(const std::vector<Row>& rows) {
    std::vector<ResultRow> result;
    for (const Row& row : rows) result.push_back({row.energy, row.fp, row.fpp, static_cast<long>(result.size() + 1)});
    return result;
}

// Builds one row per whole energy from `from` to `to` inclusive, calling fp and fpp at each; 90 to
// 130 gives 41 rows.
template <typename Fp, typename Fpp>
std::vector<ResultRow> rowsOf(int from, int to, Fp fp, Fpp fpp) {
    std::vector<Row> rows;
    for (int e = from; e <= to; ++e) rows.push_back({static_cast<double>(e), fp(e), fpp(e)});
    return resultRows(rows);
}

// Absolute difference, taken as whichever of a - b and b - a is not negative.
double distance(double a, double b) { return a > b ? a - b : b - a; }

// f'' greatest at 113 eV, f' least at 109 eV, over 90..130 eV.
std::vector<ResultRow> edgeRows() {
    // f' is a V with its least value -1.0 at 109 eV, rising 0.25 per eV. f'' stays 0.5 below 105
    // eV, then jumps to 3.2 (4.0 - 8 × 0.1) and peaks at 4.0 at 113 eV.
    return rowsOf(
        90, 130, [](int e) { return distance(e, 109) * 0.25 - 1.0; },
        [](int e) { return e >= 105 ? 4.0 - distance(e, 113) * 0.1 : 0.5; });
}

// Points every half pixel along one curve's polyline, in pixels.
std::vector<std::pair<double, double>> curvePixels(const PictureFrame& frame, const std::vector<ResultRow>& rows,
                                                   bool fpp) {
    // With fewer than two rows the loop never runs and no pixels come back.
    std::vector<std::pair<double, double>> pixels;
    for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
        double x0 = frame.x(rows[k].energy), x1 = frame.x(rows[k + 1].energy);
        double y0 = frame.y(fpp ? rows[k].fpp : rows[k].fp), y1 = frame.y(fpp ? rows[k + 1].fpp : rows[k + 1].fp);
        // Twice the larger pixel span keeps consecutive samples at most half a pixel apart. A
        // segment 3 px across and 1 px down gives 6 steps. The floor of 1 covers two rows on the
        // same pixel.
        int steps = std::max(1, static_cast<int>(2 * std::max(distance(x1, x0), distance(y1, y0))));
        for (int s = 0; s <= steps; ++s)
            pixels.push_back({x0 + (x1 - x0) * s / steps, y0 + (y1 - y0) * s / steps});
    }
    return pixels;
}

TEST(Picture, LabelsShowTheirEnergiesAndClearEachOtherTheCurvesAndTheirMarks) {
    struct Case {
        const char* what;
        std::vector<ResultRow> rows;
        SummaryRequest request;
    };
    // Each case pairs rows with a SummaryRequest. The last two cases have three rows and one row,
    // where the curves have one segment or none.
    const Case cases[] = {
        {"edge rows", edgeRows(), {110, 10, 15}},
        {"marks 1 eV apart",
         rowsOf(100, 140, [](int e) { return -distance(e, 110) * 0.3; }, [](int e) { return 4.0 - distance(e, 111) * 0.2; }),
         {110, 5, 2}},
        {"f' reaching the top beside the marks",
         rowsOf(90, 130, [](int e) { return 30.0 - distance(e, 112) * 3; }, [](int e) { return e > 110 ? 2.0 : 1.0; }),
         {110, 10, 8}},
        {"a single row over the window", resultRows({{100.0, -1.0, 1.0}, {100.5, -2.0, 3.0}, {101.0, 0.0, 2.0}}),
         {100.5, 1, 0.5}},
        {"one row", resultRows({{100.0, -1.0, 1.0}}), {100, 1, 0}},
    };
    for (const Case& c : cases) {
        Summary summary;
        // A returned value is a refusal, so an empty optional means the summary was made.
        ASSERT_FALSE(summarise("r.out", c.rows, c.request, summary).has_value()) << c.what;
        PictureLayout layout;
        ASSERT_FALSE(layOutPicture(c.rows, summary, layout).has_value()) << c.what;
        // One label per summary point, in the same order, so label k belongs to summary.points[k].
        ASSERT_EQ(layout.labels.size(), 3u) << c.what;
        for (std::size_t k = 0; k < 3; ++k) {
            const PictureLabel& label = layout.labels[k];
            const LabelBox& box = label.box;
            const SummaryPoint& point = summary.points[k];
            EXPECT_EQ(label.text, std::string(point.name) + " " + shortestText(point.row.energy) + " eV") << c.what;
            EXPECT_TRUE(PLOT_LEFT <= box.left && box.left < box.right && box.right <= PLOT_RIGHT) << c.what;
            EXPECT_TRUE(PLOT_TOP <= box.top && box.top < box.bottom && box.bottom <= PLOT_BOTTOM) << c.what;
            const double mark = layout.frame.x(point.row.energy);
            // Strict comparisons: a box whose edge lies exactly on its own dashed mark fails.
            EXPECT_TRUE(box.right < mark || mark < box.left) << c.what << ": a label's own mark crosses it";
            for (bool fpp : {false, true}) {
                for (auto [x, y] : curvePixels(layout.frame, c.rows, fpp)) {
                    // The box is widened by 1.5 px on every side, so a curve passing within that
                    // distance of a label counts as under it.
                    bool inside = box.left - 1.5 <= x && x <= box.right + 1.5 && box.top - 1.5 <= y &&
                                  y <= box.bottom + 1.5;
                    EXPECT_FALSE(inside) << c.what << ": " << label.text << " over a curve at " << x << ", " << y;
                }
            }
            // Each pair is checked once (j > k). Boxes that only share an edge count as apart.
            for (std::size_t j = k + 1; j < 3; ++j) {
                const LabelBox& other = layout.labels[j].box;
                bool apart = box.right <= other.left || other.right <= box.left || box.bottom <= other.top ||
                             other.bottom <= box.top;
                EXPECT_TRUE(apart) << c.what << ": " << label.text << " overlaps " << layout.labels[j].text;
            }
        }
    }
}

TEST(Picture, TitleNamesTheElementAndEdgeWhenKnown) {
    struct Case {
        double edge;
        const char* element;
        const char* edgeName;
        const char* title;
        // Only the file's last path part shows in the title. An empty file leaves out the "from"
        // clause, as the last two cases show.
        const char* file = "/results/r.out";
    };
    const Case cases[] = {
        {110.0, "Fe", "K", "Fe K edge (110 eV): f' and f'' from r.out"},
        {110.0, "", "", "edge at 110 eV: f' and f'' from r.out"},
        {7112.25, "", "", "edge at 7112.25 eV: f' and f'' from r.out"},
        {1234567.0, "", "", "edge at 1.23457e+06 eV: f' and f'' from r.out"},
        {0.00001, "", "", "edge at 1e-05 eV: f' and f'' from r.out"},
        // Rows that come from no file (the Python package's arrays).
        {7112.0, "", "", "edge at 7112 eV: f' and f''", ""},
        {7112.0, "Fe", "K", "Fe K edge (7112 eV): f' and f''", ""},
    };
    for (const Case& c : cases) {
        Summary summary;
        // Only the file and the edge energy are set; pictureTitle needs nothing else from the
        // summary for these cases.
        summary.file = c.file;
        summary.edge = c.edge;
        EXPECT_EQ(pictureTitle(summary, c.element, c.edgeName), c.title);
    }
}

// The commands the script wrote for the edge rows, kept as the fixture.
TEST(Picture, CommandsAsTheScriptWroteThem) {
    Summary summary;
    const std::vector<ResultRow> rows = edgeRows();
    ASSERT_FALSE(summarise("/tmp/edge.out", rows, {110, 10, 15}, summary).has_value());
    PictureLayout layout;
    ASSERT_FALSE(layOutPicture(rows, summary, layout).has_value());
    // The margins are pixels over the 900 by 560 canvas: left 80 px (0.0889 × 900), right 880 px,
    // top 40 px (1 - 0.9286 of 560) and bottom 60 px. The arrows follow the summary's points in
    // order: peak at 113, inflection at 109, then 125 eV.
    EXPECT_EQ(
        pictureCommands(summary, layout, "/tmp/p.png", pictureTitle(summary, "Fe", "K")),
        "set terminal pngcairo size 900,560 noenhanced font 'DejaVu Sans,11'\n"
        "set output \"/tmp/p.png\"\n"
        "set title \"Fe K edge (110 eV): f' and f'' from edge.out\"\n"
        "set xlabel 'Energy (eV)'\n"
        "set ylabel 'electrons'\n"
        "set grid\n"
        "set tics out\n"
        "set style textbox opaque noborder margins 0,0\n"
        "set lmargin at screen 0.08888888888888889\n"
        "set rmargin at screen 0.9777777777777777\n"
        "set tmargin at screen 0.9285714285714286\n"
        "set bmargin at screen 0.1071428571428571\n"
        "set xrange [90.0:130.0]\n"
        "set yrange [-1.2625:4.775]\n"
        "set key horizontal right bottom at screen 0.9888888888888889, 0.010714285714285714\n"
        "set arrow from 113.0, graph 0 to 113.0, graph 1 nohead dashtype 2 linecolor rgb 'gray40'\n"
        "set arrow from 109.0, graph 0 to 109.0, graph 1 nohead dashtype 2 linecolor rgb 'gray40'\n"
        "set arrow from 125.0, graph 0 to 125.0, graph 1 nohead dashtype 2 linecolor rgb 'gray40'\n"
        "set label \"peak 113.0 eV\" at screen 0.6055555555555555, 0.9066666666666666 left front boxed font "
        "'DejaVu Sans Mono,10' textcolor rgb 'gray10'\n"
        "set label \"inflection 109.0 eV\" at screen 0.33103703703703696, 0.9066666666666666 left front boxed font "
        "'DejaVu Sans Mono,10' textcolor rgb 'gray10'\n"
        "set label \"remote 125.0 eV\" at screen 0.7233333333333334, 0.8691666666666666 left front boxed font "
        "'DejaVu Sans Mono,10' textcolor rgb 'gray10'\n"
        "plot \"/tmp/edge.out\" using 1:2 with lines linewidth 2 title \"f'\", \"/tmp/edge.out\" using 1:3 with lines "
        "linewidth 2 title \"f''\"\n");
    // Quotes and backslashes in a name stay inside gnuplot's string.
    EXPECT_NE(pictureCommands(summary, layout, "a\"b\\c.png", "t").find("set output \"a\\\"b\\\\c.png\"\n"),
              std::string::npos);
}

}  // namespace
}  // namespace edge

// The gnuplot commands of kkfprime-report's --plot.
#include "tools/report_plot.h"

#include "edge/decimal_text.h"

namespace tools {

namespace {

// A gnuplot string in double quotes.
std::string quoted(const std::string& text) {
    // Backslash-escapes double quotes and backslashes so any file name survives as one gnuplot
    // string.
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result + "\"";
}

std::string baseName(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string plotCommands(const edge::Summary& summary, const std::string& picture) {
    std::string marks;
    // Label heights run 97, 91, 85 down to 55 hundredths of the graph and wrap back to 97 after
    // 55, so three points get 0.97, 0.91 and 0.85.
    int height = 97;  // labels step down so that close marks stay readable
    for (const edge::SummaryPoint& point : summary.points) {
        // shortestText gives the energy as the coordinate text used for both the line and the
        // label.
        std::string energy = edge::shortestText(point.row.energy);
        marks += "set arrow from " + energy + ", graph 0 to " + energy +
                 ", graph 1 nohead dashtype 2 linecolor rgb \"gray40\"\n";
        marks += "set label " + quoted(std::string(point.name)) + " at " + energy + ", graph 0." +
                 std::to_string(height) + " left offset 0.4, 0 textcolor rgb \"gray20\"\n";
        height = height > 55 ? height - 6 : 97;
    }
    // The result file itself is plotted: column 1 against column 2 for f' and against column 3 for
    // f''.
    const std::string result = quoted(summary.file);
    // noenhanced keeps underscores and carets in file names from being read as gnuplot sub- and
    // superscripts.
    return "set terminal pngcairo size 900,560 noenhanced font \"DejaVu Sans,11\"\n"
           "set output " + quoted(picture) + "\n"
           "set title " + quoted(baseName(summary.file)) + "\n"
           "set xlabel \"Energy (eV)\"\n"
           "set ylabel \"electrons\"\n"
           "set grid\n"
           "set key bottom right\n" +
           marks + "\n"
           "plot " + result + " using 1:2 with lines linewidth 2 title \"f'\", \\\n"
           "     " + result + " using 1:3 with lines linewidth 2 title \"f''\"\n";
}

}  // namespace tools

// The picture of kkfprime-report's --plot: f' and f'' with the three points marked, drawn by gnuplot.
#pragma once

#include <optional>
#include <string>

#include "edge/summary.h"

namespace tools {

// The gnuplot commands that draw the summary's result file into `picture`
// (PNG), titled with the file's base name, with a dashed vertical line and
// a label at each point.
std::string plotCommands(const edge::Summary& summary, const std::string& picture);

// Runs gnuplot with `commands` on its standard input, its output discarded.
// Returns nothing on success, or one line saying why it failed.
std::optional<std::string> runGnuplot(const std::string& commands);

}  // namespace tools

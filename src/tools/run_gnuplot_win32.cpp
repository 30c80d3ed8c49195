// Runs gnuplot as a child process on Windows, through the command processor.
#include <cstdio>

#include "tools/report_plot.h"

namespace tools {

std::optional<std::string> runGnuplot(const std::string& commands) {
    // gnuplot's own messages go to the console's error stream.
    std::FILE* pipe = ::_popen("gnuplot >NUL", "wb");
    if (!pipe) return std::string("cannot start gnuplot");
    std::fwrite(commands.data(), 1, commands.size(), pipe);
    int status = ::_pclose(pipe);
    if (status == 0) return std::nullopt;
    // The command processor answers 9009 for a program it cannot find, 1 otherwise.
    if (status == 9009 || status == 1)
        return std::string("gnuplot failed or is missing (install gnuplot and put it on the PATH)");
    return "gnuplot ended with status " + std::to_string(status);
}

}  // namespace tools

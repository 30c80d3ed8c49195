// kkfprime-report's picture on Windows: gnuplot found on the PATH and run through the command processor.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "tools/report_system.h"

namespace tools {

std::optional<std::string> programFolder() {
    char path[MAX_PATH];
    DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    std::string program(path, length);
    return program.substr(0, program.find_last_of("\\/"));
}

std::optional<std::string> findGnuplot() {
    char found[MAX_PATH];
    if (::SearchPathA(nullptr, "gnuplot.exe", nullptr, MAX_PATH, found, nullptr) == 0) return std::nullopt;
    return std::string(found);
}

std::string absolutePath(const std::string& path) {
    char full[MAX_PATH];
    if (!::_fullpath(full, path.c_str(), MAX_PATH)) return path;
    return full;
}

std::optional<std::string> runGnuplot(const std::string& gnuplot, const std::string& commands) {
    // gnuplot's own messages go to the console's error stream.
    const std::string command = "\"\"" + gnuplot + "\" >NUL\"";
    std::FILE* pipe = ::_popen(command.c_str(), "wb");
    if (!pipe) return std::string("cannot start gnuplot");
    std::fwrite(commands.data(), 1, commands.size(), pipe);
    int status = ::_pclose(pipe);
    if (status == 0) return std::nullopt;
    return "gnuplot ended with status " + std::to_string(status);
}

}  // namespace tools

// The tools on Windows: binary standard streams, the program's folder, gnuplot found on the PATH and run
// through the command processor.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/system.h"

namespace tools {

void useBinaryStandardStreams() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::optional<std::string> programFolder() {
    std::vector<char> path(32768);  // a long path too, where the system allows them
    DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return std::nullopt;
    std::string program(path.data(), length);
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

/*
 * Locates a named data file for the tools. A non-empty KKFPRIME_DATA variable wins outright and is
 * returned unchecked; otherwise the running program's own path is asked of the system, with argv0
 * as the fallback, and the file is looked for beside the program and then in ../share/kkfprime
 * above it.
 */
#include "tools/program_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <unistd.h>
#endif

namespace tools {

namespace {

// The running program's own path, as the system gives it; empty if it cannot.
std::filesystem::path programPath() {
#ifdef _WIN32
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(sizeof path / sizeof path[0]));
    // A result as long as the buffer means the path was cut short, so it is treated as a failure.
    if (length == 0 || length >= sizeof path / sizeof path[0]) return {};
    return std::filesystem::path(std::wstring(path, length));
#elif defined(__APPLE__)
    char path[4096];
    std::uint32_t size = sizeof path;
    if (_NSGetExecutablePath(path, &size) != 0) return {};
    return std::filesystem::path(path);
#else
    std::error_code error;
    // The error_code overload reports failure through error instead of throwing.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
#endif
}

bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::optional<std::string> findDataFile(const std::string& name, const std::string& argv0) {
    if (const char* named = std::getenv("KKFPRIME_DATA"); named != nullptr && *named != '\0') {
        return std::string(named);  // a missing file is reported by its reader
    }
    std::filesystem::path program = programPath();
    // A relative argv0 is resolved against the current folder by the checks below.
    if (program.empty() && !argv0.empty()) program = argv0;
    if (program.empty()) return std::nullopt;
    const std::filesystem::path folder = program.parent_path();
    for (const std::filesystem::path& candidate :
         {folder / name, folder / ".." / "share" / "kkfprime" / name})
        if (isFile(candidate)) return candidate.string();
    return std::nullopt;
}

}  // namespace tools

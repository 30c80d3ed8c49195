/*
 * Finds a shipped data file. A non-empty KKFPRIME_DATA path is returned unchecked. Otherwise
 * candidates are built from the program's folder and the optional fallback, and the first that is
 * a regular file wins.
 */
#include "tools/data_file.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/system.h"

namespace tools {

namespace {

bool isFile(const std::filesystem::path& path) {
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::optional<std::string> findDataFile(const std::string& name, const std::string& argv0,
                                        const std::string& sourceCopy) {
    if (const char* named = std::getenv("KKFPRIME_DATA"); named != nullptr && *named != '\0') {
        return std::string(named);  // a missing file is reported by its reader
    }
    std::vector<std::filesystem::path> candidates;
    std::optional<std::string> folder = programFolder();
    // The folder of argv0 is used only when programFolder gives none; with neither, only
    // sourceCopy remains.
    if (!folder && !argv0.empty()) folder = std::filesystem::path(argv0).parent_path().string();
    if (folder) {
        candidates.push_back(std::filesystem::path(*folder) / name);
        candidates.push_back(std::filesystem::path(*folder) / ".." / "share" / "kkfprime" / name);
    }
    if (!sourceCopy.empty()) candidates.push_back(sourceCopy);
    for (const std::filesystem::path& candidate : candidates)
        if (isFile(candidate)) return candidate.string();
    return std::nullopt;
}

}  // namespace tools

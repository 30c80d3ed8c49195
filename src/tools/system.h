// What the command-line tools ask of the system: binary standard streams,
// the program's own folder (where the element data file may lie), and for
// kkfprime-report's picture finding and running gnuplot and the picture's
// absolute path. One file per system (system_posix.cpp, system_win32.cpp)
// implements it.
#pragma once

#include <optional>
#include <string>

namespace tools {

// Standard output and standard error in binary mode on Windows, so that no
// CR goes before each line end: the same bytes as on every other system.
// Called first in main, before anything is written.
void useBinaryStandardStreams();

// The folder that holds the running program, or nothing when the system does not say.
std::optional<std::string> programFolder();

// The gnuplot program found on the PATH, or nothing.
std::optional<std::string> findGnuplot();

// Runs `gnuplot` with `commands` on its standard input, its output discarded.
// Returns nothing on success, or one line saying why it failed.
std::optional<std::string> runGnuplot(const std::string& gnuplot, const std::string& commands);

// `path` made absolute against the current folder, with "." and ".." and
// repeated separators taken out.
std::string absolutePath(const std::string& path);

}  // namespace tools

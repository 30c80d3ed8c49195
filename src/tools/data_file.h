// Where a command-line tool finds the data files it ships with.
#pragma once

#include <optional>
#include <string>

namespace tools {

// The file `name` that the environment variable KKFPRIME_DATA names (a
// path to the file itself), or else the one next to the running program
// (the Windows zip, the build tree), or else the one in ../share/kkfprime
// from the program's folder (the installed layout), or else `sourceCopy`
// when it is given (the source tree the program was built from). `argv0`
// stands in where the system cannot tell the program's own folder.
// Nullopt when none of them exists.
std::optional<std::string> findDataFile(const std::string& name, const std::string& argv0,
                                        const std::string& sourceCopy = "");

}  // namespace tools

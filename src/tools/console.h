// What the command-line tools do alike at their start and their early end.
#pragma once

#include <string>
#include <vector>

namespace tools {

// How a run ended before its work was done: main returns this status.
struct EarlyEnd {
    int status;
};

// The command line's arguments after the program's name.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace tools

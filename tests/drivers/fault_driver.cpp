// Runs the whole dialogue, like the program, on a system with one injected fault.
//
// fault_driver read-only NAME      every open with write access of a file whose
//                                  last name part is NAME is refused (access
//                                  denied); the file can still be opened for reading
// fault_driver console-closes N    standard output takes N bytes, then every
//                                  write to it fails as on a closed pipe
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "textio/errors.h"
#include "textio/platform.h"
#include "textio/units.h"
#include "transform/dialogue.h"

using namespace textio;

namespace {

const char* readOnlyName = "";
long consoleRoom = 0;
bool consoleClosed = false;

int (*systemOpen)(const char*, platform::Access, bool) = nullptr;
long (*systemWrite)(int, const void*, std::size_t) = nullptr;

int openRefusingWrites(const char* path, platform::Access access, bool create) {
    const char* slash = std::strrchr(path, '/');
    const char* last = slash != nullptr ? slash + 1 : path;
    if (std::strcmp(last, readOnlyName) == 0 && access != platform::Access::READ) {
        return platform::failed(platform::Failure::ACCESS_DENIED);
    }
    return systemOpen(path, access, create);
}

long writeUntilClosed(int handle, const void* bytes, std::size_t count) {
    if (handle == 1) {
        if (consoleClosed || static_cast<long>(count) > consoleRoom) {
            consoleClosed = true;
            return platform::failed(platform::Failure::OTHER);
        }
        consoleRoom -= static_cast<long>(count);
    }
    return systemWrite(handle, bytes, count);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string_view fault = argv[1];
    startUnits(1, argv);
    systemOpen = platform::systemCalls().open;
    systemWrite = platform::systemCalls().write;
    armFloatingPointTraps();
    if (fault == "read-only") {
        readOnlyName = argv[2];
        platform::systemCalls().open = openRefusingWrites;
    } else if (fault == "console-closes") {
        consoleRoom = std::atol(argv[2]);
        platform::systemCalls().write = writeUntilClosed;
    } else {
        return 2;
    }
    transform::Dialogue dialogue;
    endProgram(dialogue.run());
}

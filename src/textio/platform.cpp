// What every system's platform layer shares: the replaceable call table and the reads and writes made through it.
#include "textio/platform.h"

namespace textio::platform {

// Made on first use, so that a call from any static initialiser finds it ready.
SystemCalls& systemCalls() {
    static SystemCalls calls = realSystemCalls();
    return calls;
}

void restoreSystemCalls() { systemCalls() = realSystemCalls(); }

long readBytes(int handle, char* bytes, int count) {
    return systemCalls().read(handle, bytes, static_cast<std::size_t>(count));
}

bool sameFile(const char* name, int handle) {
    FileIdentity named{}, open{};
    if (systemCalls().identifyName(name, named) != 0 || systemCalls().identifyHandle(handle, open) != 0) return false;
    return named.device == open.device && named.index == open.index;
}

int writeAll(int handle, const char* bytes, int count) {
    while (count > 0) {
        long n = systemCalls().write(handle, bytes, static_cast<std::size_t>(count));
        if (n < 0) return static_cast<int>(n);
        if (n == 0) return failed(Failure::OTHER);
        bytes += n;
        count -= static_cast<int>(n);
    }
    return 0;
}

}  // namespace textio::platform

// Win32 implementation of the platform layer.
#include "textio/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <csignal>
#include <cstring>

// A user's disk quota is used up (winerror.h of some compilers lacks it).
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace textio::platform {

namespace {

// Files and devices opened here, by handle number: number 3 + i is opened[i].
constexpr int MAX_OPEN_HANDLES = 128;
constexpr int FIRST_OPENED = 3;
HANDLE opened[MAX_OPEN_HANDLES] = {};

// The system handle behind a handle number; INVALID_HANDLE_VALUE for none.
HANDLE systemHandle(int handle) {
    switch (handle) {
        case 0: return ::GetStdHandle(STD_INPUT_HANDLE);
        case 1: return ::GetStdHandle(STD_OUTPUT_HANDLE);
        case 2: return ::GetStdHandle(STD_ERROR_HANDLE);
        default: break;
    }
    const int slot = handle - FIRST_OPENED;
    if (slot < 0 || slot >= MAX_OPEN_HANDLES || opened[slot] == nullptr) return INVALID_HANDLE_VALUE;
    return opened[slot];
}

// The reason of a failed call, from its system error code.
int failedWith(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_NOT_READY:
        case ERROR_DIRECTORY: return failed(Failure::NOT_FOUND);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_NETWORK_ACCESS_DENIED: return failed(Failure::ACCESS_DENIED);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return failed(Failure::EXISTS);
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_PARAMETER: return failed(Failure::INVALID_NAME);
        case ERROR_TOO_MANY_OPEN_FILES: return failed(Failure::TOO_MANY_OPEN_FILES);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_QUOTA_EXCEEDED:
        case ERROR_FILE_TOO_LARGE: return failed(Failure::NO_SPACE);
        default: return failed(Failure::OTHER);
    }
}

// Names are bytes in the system's code page, as the console and the
// command line hand them over. False when the name cannot be converted.
bool wideName(const char* name, wchar_t* wide, int capacity) {
    const int count = ::MultiByteToWideChar(CP_ACP, 0, name, -1, wide, capacity);
    return count > 0;
}

constexpr int WIDE_NAME_CAPACITY = 1024;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openShared(const char* name, DWORD access, DWORD disposition, DWORD flags) {
    wchar_t wide[WIDE_NAME_CAPACITY];
    if (!wideName(name, wide, WIDE_NAME_CAPACITY)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileW(wide, access, SHARE_ALL, nullptr, disposition, flags, nullptr);
}

// No folder or file name on the system's file systems is longer than this.
constexpr int MAX_NAME_PART = 255;

bool hasOverlongPart(const char* name) {
    int part = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        part = separatesFolders(*c) ? 0 : part + 1;
        if (part > MAX_NAME_PART) return true;
    }
    return false;
}

int systemOpen(const char* name, Access access, bool create) {
    int slot = 0;
    while (slot < MAX_OPEN_HANDLES && opened[slot] != nullptr) ++slot;
    if (slot == MAX_OPEN_HANDLES) return failed(Failure::TOO_MANY_OPEN_FILES);
    DWORD rights = GENERIC_READ | GENERIC_WRITE;
    if (access == Access::READ) rights = GENERIC_READ;
    if (access == Access::WRITE) rights = GENERIC_WRITE;
    HANDLE file = openShared(name, rights, create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) {
        // A part of the name longer than any file system allows is an
        // invalid name, not a missing one, however the system reports it.
        if (hasOverlongPart(name)) return failed(Failure::INVALID_NAME);
        return failedWith(::GetLastError());
    }
    opened[slot] = file;
    return FIRST_OPENED + slot;
}

long systemRead(int handle, void* bytes, std::size_t count) {
    DWORD done = 0;
    const DWORD asked = count > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(count);
    if (::ReadFile(systemHandle(handle), bytes, asked, &done, nullptr)) return static_cast<long>(done);
    const DWORD error = ::GetLastError();
    // The writer of a pipe has closed it, or the file has no more: the end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return failedWith(error);
}

long systemWrite(int handle, const void* bytes, std::size_t count) {
    DWORD done = 0;
    const DWORD asked = count > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(count);
    if (::WriteFile(systemHandle(handle), bytes, asked, &done, nullptr)) return static_cast<long>(done);
    return failedWith(::GetLastError());
}

// Places the file position at `length` and ends the file there.
int systemTruncate(int handle, std::int64_t length) {
    HANDLE file = systemHandle(handle);
    LARGE_INTEGER position;
    position.QuadPart = length;
    if (!::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
        return failedWith(::GetLastError());
    }
    return 0;
}

// The same file has the same volume serial number and 64-bit file index,
// under any form of its name (relative or absolute, other case, short name).
int identityOf(HANDLE file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(file, &information)) return failedWith(::GetLastError());
    identity.device = information.dwVolumeSerialNumber;
    identity.index = static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    return 0;
}

int systemIdentifyName(const char* name, FileIdentity& identity) {
    HANDLE named = openShared(name, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (named == INVALID_HANDLE_VALUE) return failedWith(::GetLastError());
    const int result = identityOf(named, identity);
    ::CloseHandle(named);
    return result;
}

int systemIdentifyHandle(int handle, FileIdentity& identity) { return identityOf(systemHandle(handle), identity); }

}  // namespace

SystemCalls realSystemCalls() {
    return SystemCalls{systemOpen, systemRead, systemWrite, systemTruncate, systemIdentifyName, systemIdentifyHandle};
}

bool exists(const char* name) {
    wchar_t wide[WIDE_NAME_CAPACITY];
    return wideName(name, wide, WIDE_NAME_CAPACITY) && ::GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
}

// A directory cannot be opened without backup semantics: the open is
// refused with access denied, which is what a directory as a name gives.
int openFile(const char* name, Access access, bool create) { return systemCalls().open(name, access, create); }

int truncateAt(int handle, std::int64_t position) {
    // Devices, pipes and the console have nothing to cut.
    if (::GetFileType(systemHandle(handle)) != FILE_TYPE_DISK) return 0;
    return systemCalls().truncate(handle, position);
}

void closeHandle(int handle) {
    const int slot = handle - FIRST_OPENED;
    if (slot < 0 || slot >= MAX_OPEN_HANDLES || opened[slot] == nullptr) return;
    ::CloseHandle(opened[slot]);
    opened[slot] = nullptr;
}

int removeFile(const char* name) {
    wchar_t wide[WIDE_NAME_CAPACITY];
    if (!wideName(name, wide, WIDE_NAME_CAPACITY)) return failed(Failure::INVALID_NAME);
    return ::DeleteFileW(wide) ? 0 : failedWith(::GetLastError());
}

bool separatesFolders(char c) { return c == '/' || c == '\\' || c == ':'; }

// The system's own devices, by their names in the device namespace.
const char* devicePath(const char* deviceName) {
    static constexpr const char* DEVICES[] = {
        "\\\\.\\NUL",  "\\\\.\\PRN",  "\\\\.\\LPT1", "\\\\.\\LPT2", "\\\\.\\LPT3",
        "\\\\.\\LPT4", "\\\\.\\COM1", "\\\\.\\COM2", "\\\\.\\COM3", "\\\\.\\COM4",
    };
    for (const char* path : DEVICES) {
        if (std::strcmp(path + 4, deviceName) == 0) return path;
    }
    return "\\\\.\\NUL";
}

// A console, not merely a character device: NUL and the serial lines are
// character devices too, but only a console has a console mode.
bool isTerminal(int handle) {
    HANDLE system = systemHandle(handle);
    DWORD mode = 0;
    return ::GetFileType(system) == FILE_TYPE_CHAR && ::GetConsoleMode(system, &mode) != 0;
}

void prepareStandardHandles() {
    static constexpr DWORD STANDARD[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int handle = 0; handle <= 2; ++handle) {
        HANDLE current = ::GetStdHandle(STANDARD[handle]);
        if (current == nullptr || current == INVALID_HANDLE_VALUE) {
            // Opened for the other direction: every read or write fails.
            HANDLE reserved = ::CreateFileW(L"\\\\.\\NUL", handle == 0 ? GENERIC_WRITE : GENERIC_READ, SHARE_ALL,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
            if (reserved != INVALID_HANDLE_VALUE) ::SetStdHandle(STANDARD[handle], reserved);
        }
        // The program reads and writes the handles itself; whatever else
        // uses the C streams sees the same bytes, untranslated.
        ::_setmode(handle, _O_BINARY);
    }
}

// No signal for a closed pipe here (the write fails). Ctrl-C ends the
// process by the system's default, even if the parent had it ignored.
void setSignalDefaults() { ::SetConsoleCtrlHandler(nullptr, FALSE); }

// The C runtime's floating-point signal does not see every way an SSE fault
// arrives on x64 Windows: faults are found through the exception flags.
bool armFloatingPointTraps(FloatingPointTrapHandler) { return false; }

bool floatingPointTrapsArmed() { return false; }

bool threadsAvailable() { return true; }

double threadCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user)) return 0.0;
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return 1e-7 * static_cast<double>(ticks(kernel) + ticks(user));  // 100 ns ticks
}

void* allocateZeroPages(std::size_t bytes) {
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void releasePages(void* pages, std::size_t) {
    if (pages != nullptr) ::VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace textio::platform

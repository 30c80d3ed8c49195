// The thin layer over the operating system: every system call of the text layer is here.
// One interface; platform_posix.cpp and platform_win32.cpp implement it, and
// the build compiles the one of the system it builds for; platform.cpp holds
// what both share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textio::platform {

enum class Access { READWRITE, READ, WRITE };

// Why a system call failed, in the terms the unit layer reports. Each system
// sorts its own failure reasons into these; a call that fails returns the
// negated value (see failed() and failureOf()).
enum class Failure : int {
    NOT_FOUND = 1,        // the file or a folder of its path does not exist
    ACCESS_DENIED,        // refused: permissions, a directory, a read-only medium, a lock
    EXISTS,               // a create found the file already there
    INVALID_NAME,         // the name or an argument is not valid
    TOO_MANY_OPEN_FILES,  // the process or the system has no handle left
    NO_SPACE,             // no room left on the medium or in the quota
    OTHER,                // any other reason (a closed pipe, a device error)
};
constexpr int failed(Failure failure) { return -static_cast<int>(failure); }
constexpr Failure failureOf(long result) { return static_cast<Failure>(-result); }

// Handles are small integers: 0, 1 and 2 are standard input, output and
// error, higher ones files and devices opened here.

// Which file a name or a handle denotes: the file system it lives on (device
// number, or volume serial number) and its number there (inode, or file index).
struct FileIdentity {
    std::uint64_t device;
    std::uint64_t index;
};

// The raw calls, replaceable by tests to inject faults. Each returns its
// result (a handle, a byte count, 0), or failed(reason).
struct SystemCalls {
    // Opens an existing file (create false) or creates a new one, failing if
    // it exists (create true), with the access asked for.
    int (*open)(const char* name, Access access, bool create);
    long (*read)(int handle, void* bytes, std::size_t count);
    long (*write)(int handle, const void* bytes, std::size_t count);
    // Sets the end of the file at `length`.
    int (*truncate)(int handle, std::int64_t length);
    // The identity of the named file system object, or of the one open on a handle.
    int (*identifyName)(const char* name, FileIdentity& identity);
    int (*identifyHandle)(int handle, FileIdentity& identity);
};
SystemCalls& systemCalls();
void restoreSystemCalls();

// The system's own calls, from the file of the system the build is for.
SystemCalls realSystemCalls();

// True when `name` (a NUL-terminated path) names an existing file system object.
bool exists(const char* name);

// Opens an existing file (create false) or creates a new one, failing if it
// exists (create true); no translation of bytes, shared with other processes.
// Returns the handle, or failed(reason). A directory is refused as ACCESS_DENIED.
int openFile(const char* name, Access access, bool create);

// Reads up to `count` bytes; returns the count read (0 at the end) or failed(reason).
long readBytes(int handle, char* bytes, int count);

// Writes all `count` bytes, retrying partial writes; returns 0 or failed(reason).
int writeAll(int handle, const char* bytes, int count);

// Sets the end of the file at `position` and places the file position there.
// Returns 0 or failed(reason). Handles that are not regular files are left alone.
int truncateAt(int handle, std::int64_t position);

void closeHandle(int handle);

// Removes the named file; returns 0 or failed(reason).
int removeFile(const char* name);

// True when `c` separates a folder from what follows it in a path.
bool separatesFolders(char c);

// What a device name of the program opens on this system ("NUL", "PRN",
// "LPT1" to "LPT4", "COM1" to "COM4", upper case).
const char* devicePath(const char* deviceName);

// True when `name` denotes the file open on `handle`, whatever form the name
// has: the same device and inode, or volume serial number and file index
// (FileIdentity); false when either cannot be identified.
bool sameFile(const char* name, int handle);

bool isTerminal(int handle);

// Gives each of standard input, output and error that is closed a handle on
// the null device that fails like the closed stream: input that cannot be
// read, output that cannot be written. The standard streams carry bytes
// untranslated.
void prepareStandardHandles();

// A closed pipe or socket on an output stream fails the write like any
// other failure, instead of ending the process with a signal; the console
// interrupt keeps the system's default action.
void setSignalDefaults();

// Receives the FE_* flag of a trapped floating-point exception; must not return.
using FloatingPointTrapHandler = void (*)(int flag);

// Arms the hardware traps for invalid operation, division by zero and
// overflow on the calling thread, each delivered to `handler`. Returns false
// where the processor or the system cannot trap: the exception flags are
// then the only way a fault shows.
bool armFloatingPointTraps(FloatingPointTrapHandler handler);

// True when the calling thread has all three of those traps armed.
bool floatingPointTrapsArmed();

// False where the build has no threads (WebAssembly, where the browser gives
// shared memory only to pages served with particular headers): work that
// would go to worker threads stays on the calling thread.
bool threadsAvailable();

// The processor time the calling thread has used, in seconds.
double threadCpuSeconds();

// Fresh pages from the system, zero, taken into use only where written:
// tables of a library caller's calculation, most of which stay untouched.
// Null when the system has none left.
void* allocateZeroPages(std::size_t bytes);
void releasePages(void* pages, std::size_t bytes);

}  // namespace textio::platform

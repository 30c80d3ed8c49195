// POSIX implementation of the platform layer.
#include "textio/platform.h"

#include <cerrno>
#include <cstring>
#include <cfenv>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

namespace textio::platform {

namespace {

#if defined(__GLIBC__)
// Called from the SIGFPE handler without a null check, so armFloatingPointTraps stores it before
// installing that handler.
FloatingPointTrapHandler trapHandler = nullptr;

// Turns the signal's si_code into the matching <cfenv> flag for the handler. Integer division by
// zero and integer overflow report the same flags as their floating-point kinds, and any other
// code, such as an invalid operation, falls back to FE_INVALID.
void onFloatingPointSignal(int, siginfo_t* info, void*) {
    int flag = FE_INVALID;
    switch (info->si_code) {
        case FPE_FLTDIV:
        case FPE_INTDIV: flag = FE_DIVBYZERO; break;
        case FPE_FLTOVF:
        case FPE_INTOVF: flag = FE_OVERFLOW; break;
        case FPE_FLTUND: flag = FE_UNDERFLOW; break;
        case FPE_FLTRES: flag = FE_INEXACT; break;
        default: break;
    }
    trapHandler(flag);
}

// Underflow and inexact stay masked. floatingPointTrapsArmed demands all three of these bits at
// once.
constexpr int ARMED_TRAPS = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
#endif

// The reason of a failed call, from its errno value.
int failedWith(int error) {
    // Groups errno values into the platform's failure reasons. A directory (EISDIR) counts as
    // access denied and an over-long name as invalid; any value not listed becomes OTHER.
    switch (error) {
        case ENOENT:
        case ENOTDIR: return failed(Failure::NOT_FOUND);
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return failed(Failure::ACCESS_DENIED);
        case EEXIST: return failed(Failure::EXISTS);
        case ENAMETOOLONG:
        case EINVAL: return failed(Failure::INVALID_NAME);
        case EMFILE:
        case ENFILE: return failed(Failure::TOO_MANY_OPEN_FILES);
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return failed(Failure::NO_SPACE);
        default: return failed(Failure::OTHER);
    }
}

int systemOpen(const char* name, Access access, bool create) {
    // O_CLOEXEC keeps the descriptor out of child processes, and O_NOCTTY stops a terminal device
    // from becoming the controlling terminal.
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (access) {
        case Access::READWRITE: flags |= O_RDWR; break;
        case Access::READ: flags |= O_RDONLY; break;
        case Access::WRITE: flags |= O_WRONLY; break;
    }
    // With O_EXCL, creating a name that already exists fails with EEXIST (Failure::EXISTS) instead
    // of opening the old file.
    if (create) flags |= O_CREAT | O_EXCL;
    // The 0666 mode is narrowed by the process umask.
    int handle = ::open(name, flags, 0666);
    return handle >= 0 ? handle : failedWith(errno);
}

long systemRead(int handle, void* bytes, std::size_t count) {
    ssize_t n;
    // A call cut short by a signal (EINTR) is retried rather than reported. A short count, or 0 at
    // the end, is returned as it stands.
    do {
        n = ::read(handle, bytes, count);
    } while (n < 0 && errno == EINTR);
    return n >= 0 ? static_cast<long>(n) : failedWith(errno);
}

long systemWrite(int handle, const void* bytes, std::size_t count) {
    ssize_t n;
    do {
        n = ::write(handle, bytes, count);
    } while (n < 0 && errno == EINTR);
    return n >= 0 ? static_cast<long>(n) : failedWith(errno);
}

// ftruncate leaves the file offset where it was; truncateAt moves it afterwards.
int systemTruncate(int handle, std::int64_t length) {
    return ::ftruncate(handle, static_cast<off_t>(length)) == 0 ? 0 : failedWith(errno);
}

// Device and inode name one file under any path, so two names or handles can be compared.
FileIdentity identityOf(const struct stat& status) {
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// stat follows symbolic links, so a link and its target give the same identity.
int systemIdentifyName(const char* name, FileIdentity& identity) {
    struct stat status;
    if (::stat(name, &status) != 0) return failedWith(errno);
    identity = identityOf(status);
    return 0;
}

int systemIdentifyHandle(int handle, FileIdentity& identity) {
    struct stat status;
    if (::fstat(handle, &status) != 0) return failedWith(errno);
    identity = identityOf(status);
    return 0;
}

}  // namespace

SystemCalls realSystemCalls() {
    return SystemCalls{systemOpen, systemRead, systemWrite, systemTruncate, systemIdentifyName, systemIdentifyHandle};
}

// Any stat failure counts as absent, a permission failure included.
bool exists(const char* name) {
    struct stat status;
    return ::stat(name, &status) == 0;
}

int openFile(const char* name, Access access, bool create) {
    int handle = systemCalls().open(name, access, create);
    if (handle < 0) return handle;
    // A directory opens for reading but holds no records: refuse it.
    struct stat status;
    // If fstat itself fails, the handle is returned without the directory test.
    if (::fstat(handle, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(handle);
        return failed(Failure::ACCESS_DENIED);
    }
    return handle;
}

int truncateAt(int handle, std::int64_t position) {
    struct stat status;
    if (::fstat(handle, &status) != 0) return failedWith(errno);
    if (!S_ISREG(status.st_mode)) return 0;  // devices, pipes and sockets have nothing to cut
    int result = systemCalls().truncate(handle, position);
    if (result != 0) return result;
    // Without this seek the next write would land at the old offset past the cut and leave a gap
    // in the file.
    if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) return failedWith(errno);
    return 0;
}

void closeHandle(int handle) { ::close(handle); }

int removeFile(const char* name) { return ::unlink(name) == 0 ? 0 : failedWith(errno); }

bool separatesFolders(char c) { return c == '/'; }

// The printers and serial lines by their usual Linux device files.
const char* devicePath(const char* deviceName) {
    struct Device {
        const char* name;
        const char* path;
    };
    static constexpr Device DEVICES[] = {
        {"NUL", "/dev/null"},   {"PRN", "/dev/lp0"},    {"LPT1", "/dev/lp0"},   {"LPT2", "/dev/lp1"},
        {"LPT3", "/dev/lp2"},   {"LPT4", "/dev/lp3"},   {"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"},
        {"COM3", "/dev/ttyS2"}, {"COM4", "/dev/ttyS3"},
    };
    // The match is exact and case-sensitive, and an unknown name opens /dev/null.
    for (const Device& device : DEVICES) {
        if (std::strcmp(device.name, deviceName) == 0) return device.path;
    }
    return "/dev/null";
}

bool isTerminal(int handle) { return ::isatty(handle) == 1; }

void prepareStandardHandles() {
    for (int handle = 0; handle <= 2; ++handle) {
        // F_GETFD succeeds on an open descriptor. Only a descriptor that fails with EBADF is
        // closed and gets filled.
        if (::fcntl(handle, F_GETFD) >= 0 || errno != EBADF) continue;
        // Opened for the other direction: every read or write fails with EBADF.
        int reserved = ::open("/dev/null", handle == 0 ? O_WRONLY : O_RDONLY);
        // Lower numbers are already open by now, so open normally returns this very number. dup2
        // only covers any other result.
        if (reserved >= 0 && reserved != handle) {
            ::dup2(reserved, handle);
            ::close(reserved);
        }
    }
}

// With SIGPIPE ignored, a write to a closed pipe fails with EPIPE, mapped to OTHER, instead of
// ending the process.
void setSignalDefaults() { std::signal(SIGPIPE, SIG_IGN); }

// Trap masks are a glibc extension; elsewhere, and on processors whose
// floating-point unit cannot trap (most ARM cores, where enabling fails),
// the traps stay masked.
bool armFloatingPointTraps(FloatingPointTrapHandler handler) {
#if defined(__GLIBC__)
    trapHandler = handler;
    struct sigaction action {};
    action.sa_sigaction = onFloatingPointSignal;
    // SA_SIGINFO makes the kernel pass si_code, which onFloatingPointSignal maps to a flag.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
    std::feclearexcept(FE_ALL_EXCEPT);
    // feenableexcept returns -1 when the unit refuses. Success is still checked against the mask
    // actually in force.
    if (feenableexcept(ARMED_TRAPS) == -1) return false;
    return floatingPointTrapsArmed();
#else
    (void)handler;
    return false;
#endif
}

bool floatingPointTrapsArmed() {
#if defined(__GLIBC__)
    // fegetexcept gives the enabled trap bits, or -1.
    const int armed = fegetexcept();
    return armed != -1 && (armed & ARMED_TRAPS) == ARMED_TRAPS;
#else
    return false;
#endif
}

bool threadsAvailable() { return true; }

// The CPU time used by the calling thread alone; for example, 2 s and 500000000 ns give 2.5. The
// clock's return value is not checked.
double threadCpuSeconds() {
    timespec now;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void* allocateZeroPages(std::size_t bytes) {
    // An anonymous private mapping arrives zero-filled and is rounded up to whole pages.
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void releasePages(void* pages, std::size_t bytes) {
    // munmap must be given the byte count the pages were mapped with.
    if (pages != nullptr) ::munmap(pages, bytes);
}

}  // namespace textio::platform

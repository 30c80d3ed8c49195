// WebAssembly implementation of the platform layer: files in memory, no traps, no signals.
#include "textio/platform.h"

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "textio/memory_files.h"

namespace textio::platform {

namespace {

using Bytes = std::vector<char>;

// The shared pointer keeps a file's bytes alive for its handles after its name is removed or
// replaced.
struct OpenFile {
    std::shared_ptr<Bytes> bytes;  // null: the slot is free
    // This can pass the end after a truncate; memoryRead then finds nothing left.
    std::size_t position = 0;
    Access access = Access::READWRITE;
};

// Files by name, and the handles open on them from 3 on (0, 1 and 2 are the
// standard streams: nothing to read, and output to the host's console).
std::map<std::string, std::shared_ptr<Bytes>, std::less<>> Files;
// Slot i serves handle 3 + i. A closed slot is reused by the next open.
std::vector<OpenFile> Handles;
constexpr int FIRST_FILE_HANDLE = 3;
// 64 slots, so handles 3 to 66.
constexpr std::size_t HANDLE_LIMIT = 64;

// Null for the standard streams, numbers past the table and closed slots.
OpenFile* openFileOf(int handle) {
    if (handle < FIRST_FILE_HANDLE) return nullptr;
    const auto slot = static_cast<std::size_t>(handle - FIRST_FILE_HANDLE);
    if (slot >= Handles.size() || Handles[slot].bytes == nullptr) return nullptr;
    return &Handles[slot];
}

int memoryOpen(const char* name, Access access, bool create) {
    if (name[0] == '\0') return failed(Failure::NOT_FOUND);
    // The std::less<> comparator lets find take a string_view without building a std::string.
    auto found = Files.find(std::string_view(name));
    if (create) {
        if (found != Files.end()) return failed(Failure::EXISTS);
        found = Files.emplace(name, std::make_shared<Bytes>()).first;
    } else if (found == Files.end()) {
        return failed(Failure::NOT_FOUND);
    }
    // The lowest free slot is taken, and the table only grows when every slot is in use.
    std::size_t slot = 0;
    while (slot < Handles.size() && Handles[slot].bytes != nullptr) ++slot;
    if (slot == HANDLE_LIMIT) return failed(Failure::TOO_MANY_OPEN_FILES);
    if (slot == Handles.size()) Handles.emplace_back();
    // Two opens of one file share its bytes but each keeps its own position.
    Handles[slot] = OpenFile{found->second, 0, access};
    return FIRST_FILE_HANDLE + static_cast<int>(slot);
}

long memoryRead(int handle, void* bytes, std::size_t count) {
    // Standard input always reads as the end.
    if (handle == 0) return 0;
    OpenFile* file = openFileOf(handle);
    if (file == nullptr || file->access == Access::WRITE) return failed(Failure::OTHER);
    const std::size_t size = file->bytes->size();
    // Zero once the position is at or past the end. For size 10, position 4 and count 8, left is 6
    // and 6 bytes are copied.
    const std::size_t left = file->position < size ? size - file->position : 0;
    const std::size_t n = count < left ? count : left;
    if (n > 0) std::memcpy(bytes, file->bytes->data() + file->position, n);
    file->position += n;
    return static_cast<long>(n);
}

long memoryWrite(int handle, const void* bytes, std::size_t count) {
    // Standard output and error go straight to the host's write.
    if (handle == 1 || handle == 2) return static_cast<long>(::write(handle, bytes, count));
    OpenFile* file = openFileOf(handle);
    if (file == nullptr || file->access == Access::READ) return failed(Failure::OTHER);
    Bytes& data = *file->bytes;
    // Writing past the end grows the file, and resize fills the gap with zero bytes. For size 5,
    // position 8 and count 2, the file becomes 10 bytes with bytes 5 to 7 zero.
    if (data.size() < file->position + count) data.resize(file->position + count);
    std::memcpy(data.data() + file->position, bytes, count);
    file->position += count;
    return static_cast<long>(count);
}

int memoryTruncate(int handle, std::int64_t length) {
    OpenFile* file = openFileOf(handle);
    // The standard streams and closed handles report INVALID_NAME here. The position is left for
    // truncateAt to set.
    if (file == nullptr || length < 0) return failed(Failure::INVALID_NAME);
    file->bytes->resize(static_cast<std::size_t>(length));
    return 0;
}

// A file is known by its bytes' address, which it keeps as long as it lives.
FileIdentity identityOf(const std::shared_ptr<Bytes>& bytes) {
    // Memory files all use device 0, while memoryIdentifyHandle gives the standard streams device
    // 1, so a stream never matches a file.
    return FileIdentity{0, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(bytes.get()))};
}

int memoryIdentifyName(const char* name, FileIdentity& identity) {
    const auto found = Files.find(std::string_view(name));
    if (found == Files.end()) return failed(Failure::NOT_FOUND);
    identity = identityOf(found->second);
    return 0;
}

int memoryIdentifyHandle(int handle, FileIdentity& identity) {
    if (handle >= 0 && handle < FIRST_FILE_HANDLE) {
        identity = FileIdentity{1, static_cast<std::uint64_t>(handle)};
        return 0;
    }
    const OpenFile* file = openFileOf(handle);
    if (file == nullptr) return failed(Failure::OTHER);
    identity = identityOf(file->bytes);
    return 0;
}

}  // namespace

void putMemoryFile(std::string_view name, std::string_view bytes) {
    // Replaces the file with fresh bytes, which also gives it a new identity. Handles still open
    // on the old file keep its old bytes.
    Files[std::string(name)] = std::make_shared<Bytes>(bytes.begin(), bytes.end());
}

bool memoryFileBytes(std::string_view name, std::string& bytes) {
    const auto found = Files.find(name);
    if (found == Files.end()) return false;
    bytes.assign(found->second->begin(), found->second->end());
    return true;
}

void forgetMemoryFile(std::string_view name) {
    const auto found = Files.find(name);
    if (found != Files.end()) Files.erase(found);
}

SystemCalls realSystemCalls() {
    return SystemCalls{memoryOpen, memoryRead, memoryWrite, memoryTruncate, memoryIdentifyName, memoryIdentifyHandle};
}

bool exists(const char* name) { return Files.find(std::string_view(name)) != Files.end(); }

// Memory holds no folders, so no directory test is made.
int openFile(const char* name, Access access, bool create) { return systemCalls().open(name, access, create); }

int truncateAt(int handle, std::int64_t position) {
    OpenFile* file = openFileOf(handle);
    // Standard streams and closed handles succeed without any cut.
    if (file == nullptr) return 0;  // the standard streams have nothing to cut
    const int result = systemCalls().truncate(handle, position);
    if (result != 0) return result;
    // Unlike POSIX ftruncate, the resize leaves the position alone, so it is moved to the cut
    // here.
    file->position = static_cast<std::size_t>(position);
    return 0;
}

void closeHandle(int handle) {
    // Resetting the slot frees it and drops this handle's share of the bytes.
    if (OpenFile* file = openFileOf(handle)) *file = OpenFile{};
}

int removeFile(const char* name) {
    const auto found = Files.find(std::string_view(name));
    if (found == Files.end()) return failed(Failure::NOT_FOUND);
    // Only the name goes; open handles keep reading and writing the bytes.
    Files.erase(found);
    return 0;
}

bool separatesFolders(char c) { return c == '/'; }

// No device exists in memory: every device name is a file of that name.
const char* devicePath(const char* deviceName) { return deviceName; }

// Never a terminal, so a line that arrives in pieces is read on up to its line end.
bool isTerminal(int) { return false; }

void prepareStandardHandles() {}

void setSignalDefaults() {}

// WebAssembly has neither traps nor exception flags: faults are found from
// the values (float_checks.h).
bool armFloatingPointTraps(FloatingPointTrapHandler) { return false; }

bool floatingPointTrapsArmed() { return false; }

bool threadsAvailable() { return false; }

// Monotonic elapsed time, not CPU time.
double threadCpuSeconds() {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// calloc returns zeroed bytes, and free ignores the size and a null pointer.
void* allocateZeroPages(std::size_t bytes) { return std::calloc(bytes, 1); }

void releasePages(void* pages, std::size_t) { std::free(pages); }

}  // namespace textio::platform

// Shared test helpers on Windows: temporary folders and child processes.
#include "support/test_support.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

namespace {

// One argument as the C runtime of the child splits its command line again.
void appendQuoted(std::string& line, const std::string& argument) {
    // Arguments go on one command line separated by single spaces.
    if (!line.empty()) line += ' ';
    // A non-empty argument without space, tab or quote goes in as it is. An empty one becomes ""
    // so it still counts as an argument.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        line += argument;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // A quote gets its preceding backslashes doubled plus one more backslash to escape it.
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
}

// A file the child's standard stream reads from or writes to.
HANDLE inheritableFile(const std::string& path, bool write) {
    // bInheritHandle TRUE, together with inheritance in CreateProcessA, passes the handle to the
    // child. The share flags let the tests read or delete the files while they are open.
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    // Output files are created or truncated. Input must already exist, as runProgram writes it
    // first.
    return ::CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string makeTempDir(const std::string& label) {
    // The counter is shared by all calls in the process. With the process id in the name, folders
    // from parallel test processes do not collide.
    static unsigned counter = 0;
    const std::string base = std::string(KKF_BINARY_DIR) + "/testtmp";
    ::CreateDirectoryA(base.c_str(), nullptr);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string path = base + "/" + label + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(counter++);
        // CreateDirectoryA fails when the name exists, so the loop moves on to the next counter
        // value. After 1000 failures the base folder is returned.
        if (::CreateDirectoryA(path.c_str(), nullptr)) return path;
    }
    ADD_FAILURE() << "cannot create a folder below " << base;
    return base;
}

// Windows programs have no pseudo-terminal, no full device and no /proc.
bool terminalAvailable() { return false; }
bool fullDeviceAvailable() { return false; }
bool processFilesAvailable() { return false; }

// The standard streams go through files in a folder of their own: the child
// reads all its input from one and leaves its output in two others.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    // Files stand in for pipes, so all input is in place before the child starts and its output is
    // read only after it ends. Nothing is interleaved.
    RunResult result;
    if (options.inputIsTerminal || options.outputIsTerminal) {
        ADD_FAILURE() << "no pseudo-terminal on Windows";
        return result;
    }
    // Each call gets a new folder of its own for the three stream files.
    const std::string folder = makeTempDir("streams");
    const std::string inputPath = folder + "/input", outputPath = folder + "/output",
                      errorPath = folder + "/error";
    writeFile(inputPath, options.standardInput);
    HANDLE input = inheritableFile(inputPath, false);
    // With standard output closed, the child gets no handle at all (nullptr below).
    HANDLE output = options.closeStandardOutput ? INVALID_HANDLE_VALUE
                                                : inheritableFile(options.standardOutputPath.empty()
                                                                      ? outputPath
                                                                      : options.standardOutputPath,
                                                                  true);
    HANDLE error = inheritableFile(errorPath, true);

    std::string commandLine;
    for (const std::string& argument : argv) appendQuoted(commandLine, argument);
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = options.closeStandardOutput ? nullptr : output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    // Inheritance TRUE is needed for the standard handles in `startup` to reach the child.
    const bool started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          options.workingDirectory.empty() ? nullptr
                                                                           : options.workingDirectory.c_str(),
                                          &startup, &process);
    // The parent's copies are closed whether or not the start succeeded. The child holds its own
    // copies.
    for (HANDLE handle : {input, output, error}) {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    if (!started) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": error " << ::GetLastError();
        return result;
    }
    // The wait is in milliseconds. A child still running is ended with code 137, the status a
    // POSIX run reports after SIGKILL.
    const DWORD waited = ::WaitForSingleObject(process.hProcess, static_cast<DWORD>(options.timeoutSeconds) * 1000);
    if (waited != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 137);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ADD_FAILURE() << "child timed out: " << argv[0];
    }
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // The exit code is taken as it is, with no signal mapping.
    result.exitStatus = static_cast<int>(status);
    // Output is read back only when it went to the folder's own file.
    if (options.standardOutputPath.empty() && !options.closeStandardOutput) result.standardOutput = readFile(outputPath);
    result.standardError = readFile(errorPath);
    return result;
}

}  // namespace testsupport

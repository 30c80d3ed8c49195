// Shared test helpers: returned conditions, report text, temporary folders, child processes and pseudo-terminals.
#include "support/test_support.h"

#include <sys/stat.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "textio/float_checks.h"
#include "textio/platform.h"
#include "textio/units.h"

namespace testsupport {

namespace {

#ifndef _WIN32
// Puts a pseudo-terminal's slave side into the state of an interactive
// terminal without the line discipline's extras that would blur byte tests:
// no echo, no output translation, no job-control keys.
void configureTerminal(int slave) {
    struct termios settings;
    tcgetattr(slave, &settings);
    // Echo is off so bytes written to the master are not copied back into what is read from it.
    // ISIG is off so control bytes such as Ctrl-C reach the program as data instead of raising
    // signals. IEXTEN is off so no extended input processing changes the bytes.
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    // Canonical mode stays on: the program receives input a line at a time, only after a line end
    // reaches the slave.
    settings.c_lflag |= ICANON;
    // With OPOST off, output reaches the master byte for byte, so a program's "\n" is not turned
    // into "\r\n" on its way to the test.
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // A CR in the input becomes LF before the program reads it, as at an interactive terminal.
    settings.c_iflag |= ICRNL;
    tcsetattr(slave, TCSANOW, &settings);
}

// A new pseudo-terminal pair through the POSIX calls (openpty is not everywhere).
bool openTerminal(int& master, int& slave) {
    // O_NOCTTY keeps the test process from taking the terminal as its own controlling terminal.
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return false;
    const char* name = nullptr;
    // The slave can be opened only after grantpt and unlockpt succeed. Short-circuiting sets
    // `name` only when both have succeeded, and `slave` only when `name` is non-null.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || (name = ::ptsname(master)) == nullptr ||
        (slave = ::open(name, O_RDWR | O_NOCTTY)) < 0) {
        // errno is saved across close because runProgram reports strerror(errno) after a failed
        // open.
        const int error = errno;
        ::close(master);
        master = -1;
        errno = error;
        return false;
    }
    return true;
}

// Reads at most one 4096-byte chunk per call, so each poll round takes what has arrived without
// blocking. A read of 0 bytes is end of stream and clears `open`. EINTR and EAGAIN leave it set,
// so the next round tries again. Any other error also ends the stream.
void appendAvailable(int handle, std::string& into, bool& open) {
    char chunk[4096];
    ssize_t n = ::read(handle, chunk, sizeof chunk);
    if (n > 0) {
        into.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        open = false;
    }
}

#endif
}  // namespace

void TextIoTest::SetUp() {
    // Any system call a test replaced through platform::systemCalls() is put back before the next
    // test runs.
    textio::platform::restoreSystemCalls();
    textio::resetExitStateForTesting();
    textio::resetUnits();
}

void TextIoTest::TearDown() {
    textio::platform::restoreSystemCalls();
    textio::resetUnits();
    textio::resetExitStateForTesting();
}

textio::Connection& connectionOf(std::int32_t unit, textio::Direction direction) {
    textio::Condition condition;
    // When no connection is found, the condition is reported as a failure. The static default
    // Connection below is then returned so the test can go on. It is one object shared by every
    // such call, so changes made to it carry over.
    textio::Connection* connection = textio::findConnection(unit, direction, condition);
    expectNone(condition);
    static textio::Connection none;
    return connection != nullptr ? *connection : none;
}

std::string report(const std::string& head, textio::ErrorNumber number) {
    // For example, head "F6501: READ(x)\r\n- " gives "\r\nrun-time error F6501: READ(x)\r\n- "
    // followed by the message and "\r\n".
    return "\r\nrun-time error " + head + std::string(textio::errorMessage(number)) + "\r\n";
}

#ifndef _WIN32  // the Windows folders and child processes are in test_support_win32.cpp
std::string makeTempDir(const std::string& label) {
    // The mkdir result is ignored because the base folder usually exists already from an earlier
    // test.
    std::string base = std::string(KKF_BINARY_DIR) + "/testtmp";
    ::mkdir(base.c_str(), 0777);
    std::string pattern = base + "/" + label + "-XXXXXX";
    // mkdtemp rewrites the six X's in place, so it needs a writable, zero-ended copy of the
    // pattern rather than c_str().
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    if (::mkdtemp(path.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a folder from " << pattern;
        // On failure the base folder is returned, so the caller still gets a folder that exists.
        return base;
    }
    return std::string(path.data());
}
#endif

void writeFile(const std::string& path, const std::string& bytes) {
    // Truncation replaces any old content. Binary mode writes the bytes without line-end
    // translation.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // `!out` covers both a file that could not be opened and a write that failed.
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened inserts nothing here and reads as an empty string, with no
    // failure recorded.
    content << in.rdbuf();
    return content.str();
}

bool fileExists(const std::string& path) {
    struct stat status;
    // stat follows symbolic links and succeeds for a folder as well as a file.
    return ::stat(path.c_str(), &status) == 0;
}

// With a launcher command, the tests start each program through its launcher.
std::string programPath() {
    // When a launch folder is set, it holds a program of the same name, and the drivers sit
    // directly in it instead of a tests subfolder.
    return std::string(KKF_LAUNCH_DIR).empty() ? std::string(KKF_BINARY_DIR) + "/kkfprime"
                                               : std::string(KKF_LAUNCH_DIR) + "/kkfprime";
}
std::string driverPath(const std::string& name) {
    return std::string(KKF_LAUNCH_DIR).empty() ? std::string(KKF_BINARY_DIR) + "/tests/" + name
                                               : std::string(KKF_LAUNCH_DIR) + "/" + name;
}
std::string sourcePath(const std::string& relative) { return std::string(KKF_SOURCE_DIR) + "/" + relative; }

std::string launcher() { return KKF_TEST_LAUNCHER; }

bool targetIsWindows() { return KKF_TARGET_WINDOWS != 0; }

bool floatingPointTrapsAvailable() {
    textio::FloatingPointScope restored;  // the traps are masked again on leaving
    // The handler would abort the test process only if a fault were raised while the traps are
    // armed, and nothing in this call raises one. The result therefore says only whether arming
    // succeeded.
    return textio::platform::armFloatingPointTraps([](int) { std::abort(); });
}

// Returns false for an available case so the caller runs it. For two missing cases "11" and "10",
// message_ becomes "not run: 11 (why); 10 (why)".
bool SkippedCases::missing(bool available, const std::string& name, const char* why) {
    if (available) return false;
    message_ += (message_.empty() ? "not run: " : "; ") + name + " (" + why + ")";
    return true;
}

#ifndef _WIN32
bool terminalAvailable() {
    // A Windows target is refused before any terminal is opened, since its program would not see
    // the terminal.
    if (targetIsWindows()) return false;
    int master = -1, slave = -1;
    // A pair is actually opened and closed, so the answer reflects this system rather than the
    // presence of the calls.
    if (!openTerminal(master, slave)) return false;
    ::close(master);
    ::close(slave);
    return true;
}

bool fullDeviceAvailable() {
    if (targetIsWindows()) return false;
    const int handle = ::open("/dev/full", O_WRONLY);
    if (handle < 0) return false;
    // The device counts only if a one-byte write fails with ENOSPC. An ordinary file at that path
    // would accept the write and give false.
    const bool full = ::write(handle, "x", 1) < 0 && errno == ENOSPC;
    ::close(handle);
    return full;
}

bool processFilesAvailable() { return !targetIsWindows() && fileExists("/proc/self/fd") && fileExists("/proc/self/statm"); }

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    int terminalMaster = -1, terminalSlave = -1;
    // When both flags are set, one pseudo-terminal carries both streams.
    if (options.inputIsTerminal || options.outputIsTerminal) {
        if (!openTerminal(terminalMaster, terminalSlave)) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return result;
        }
        configureTerminal(terminalSlave);
    }
    // The pipes start at -1 so the child's close loop and the parent's cleanup pass over ends that
    // were never made. The error pipe is always made.
    int inputPipe[2] = {-1, -1}, outputPipe[2] = {-1, -1}, errorPipe[2];
    // When a pipe cannot be made, the empty result with exitStatus -1 is returned.
    if (!options.inputIsTerminal && ::pipe(inputPipe) != 0) return result;
    if (!options.outputIsTerminal && options.standardOutputPath.empty() && !options.closeStandardOutput &&
        ::pipe(outputPipe) != 0) {
        return result;
    }
    if (::pipe(errorPipe) != 0) return result;

    pid_t child = ::fork();
    if (child == 0) {
        // setsid starts a new session, and TIOCSCTTY makes the slave its controlling terminal, so
        // the program sees a real interactive terminal.
        if (terminalSlave >= 0) {
            ::setsid();
            ::ioctl(terminalSlave, TIOCSCTTY, 0);
        }
        ::dup2(options.inputIsTerminal ? terminalSlave : inputPipe[0], 0);
        // With standard output closed, the program's writes to handle 1 fail.
        if (options.closeStandardOutput) {
            ::close(1);
        } else if (!options.standardOutputPath.empty()) {
            // If handle 1 was free, open returns 1 itself; dup2 then does nothing, and the check
            // below keeps it from being closed.
            int out = ::open(options.standardOutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ::dup2(out, 1);
            if (out != 1) ::close(out);
        } else {
            ::dup2(options.outputIsTerminal ? terminalSlave : outputPipe[1], 1);
        }
        ::dup2(errorPipe[1], 2);
        // After the dup2 calls, every original handle above 2 is closed. Otherwise the child would
        // keep the input pipe's write end open and never see end of input. Entries of -1 are
        // skipped by the test for values above 2.
        for (int handle : {terminalMaster, terminalSlave, inputPipe[0], inputPipe[1], outputPipe[0],
                           outputPipe[1], errorPipe[0], errorPipe[1]}) {
            if (handle > 2) ::close(handle);
        }
        // Exit codes 126 (folder not entered) and 127 (program not started) let a test tell a
        // setup failure from the program's own status.
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        // execv does no PATH search, so argv[0] must be a path, as programPath and driverPath
        // give.
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        // _exit leaves the forked copy without running the test process's exit handlers or
        // flushing its copied stdio buffers a second time.
        _exit(127);
    }

    // Parent: feed the input, collect both output streams until the child ends.
    if (terminalSlave >= 0) ::close(terminalSlave);
    // The parent closes the child's ends so that end of stream arrives once the child is gone.
    if (inputPipe[0] >= 0) ::close(inputPipe[0]);
    if (outputPipe[1] >= 0) ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    int inputHandle = options.inputIsTerminal ? terminalMaster : inputPipe[1];
    int outputHandle = options.outputIsTerminal ? terminalMaster : outputPipe[0];
    std::size_t written = 0;
    const std::string& input = options.standardInput;
    // When output goes to a file or is closed, outputPipe[0] stays -1 and the output stream counts
    // as ended from the start.
    bool inputOpen = true, outputOpen = outputHandle >= 0, errorOpen = true;
    // A non-blocking input pipe accepts a partial write instead of blocking. A blocked write could
    // wait on a child that is itself waiting for the test to read its output.
    if (!options.inputIsTerminal) ::fcntl(inputHandle, F_SETFL, O_NONBLOCK);
    // With SIGPIPE ignored, a child that exits without reading all its input makes write fail with
    // EPIPE instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    int status = 0;
    bool exited = false;
    // The loop runs until the child has been reaped and both output streams have ended.
    while (!exited || outputOpen || errorOpen) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ADD_FAILURE() << "child timed out: " << argv[0];
        }
        // Closing the input pipe once every byte is written gives the child end of input. Terminal
        // input stays open because the master also carries the output.
        if (inputOpen && written == input.size() && !options.inputIsTerminal) {
            ::close(inputHandle);
            inputOpen = false;
        }
        struct pollfd waits[3];
        int count = 0;
        // Input is polled only while bytes remain to be written.
        if (inputOpen && written < input.size()) waits[count++] = {inputHandle, POLLOUT, 0};
        if (outputOpen) waits[count++] = {outputHandle, POLLIN, 0};
        if (errorOpen) waits[count++] = {errorPipe[0], POLLIN, 0};
        ::poll(waits, static_cast<nfds_t>(count), 20);
        for (int i = 0; i < count; ++i) {
            if (waits[i].revents == 0) continue;
            // When both streams use the terminal, the master appears twice, once with POLLOUT and
            // once with POLLIN. The events check sends the POLLIN entry on to the output branch.
            if (waits[i].fd == inputHandle && (waits[i].events & POLLOUT)) {
                ssize_t n = ::write(inputHandle, input.data() + written, input.size() - written);
                if (n > 0) {
                    written += static_cast<std::size_t>(n);
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    // Counting every byte as written makes the next round close the input.
                    written = input.size();  // the child stopped reading
                }
            } else if (waits[i].fd == errorPipe[0]) {
                appendAvailable(errorPipe[0], result.standardError, errorOpen);
            } else if (waits[i].fd == outputHandle) {
                appendAvailable(outputHandle, result.standardOutput, outputOpen);
            }
        }
        // WNOHANG lets the loop keep reading while the child runs.
        if (!exited && ::waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            // A pseudo-terminal stays open on our side; drain what is left and stop.
            if (terminalMaster >= 0 && outputOpen && options.outputIsTerminal) {
                ::fcntl(terminalMaster, F_SETFL, O_NONBLOCK);
                bool more = true;
                while (more) {
                    std::size_t before = result.standardOutput.size();
                    appendAvailable(terminalMaster, result.standardOutput, more);
                    // Draining stops at the first read that adds nothing: no byte waiting, end of
                    // stream or an error.
                    if (result.standardOutput.size() == before) break;
                }
                outputOpen = false;
            }
        }
    }
    if (terminalMaster >= 0) ::close(terminalMaster);
    // Pipe input was closed in the loop once it was fully written. It is closed here only if the
    // loop ended first.
    if (inputOpen && inputHandle >= 0 && inputHandle != terminalMaster) ::close(inputHandle);
    if (outputHandle >= 0 && outputHandle != terminalMaster) ::close(outputHandle);
    ::close(errorPipe[0]);
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A child killed by a signal gives 128 plus its number, for example 137 for SIGKILL (9)
        // after a timeout.
        result.exitStatus = 128 + WTERMSIG(status);
    }
    return result;
}
#endif

// For example, bytes "a\r\n" followed by 0x01 give the text a\r\n\x01. Bytes from 127 up are shown
// in hex too, for example 0xE9 as \xE9.
std::string visible(const std::string& bytes) {
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte < 32 || byte > 126) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            text += code;
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}

}  // namespace testsupport

// Shared test helpers: returned conditions, report text, temporary folders, child processes and pseudo-terminals.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "textio/errors.h"
#include "textio/units.h"

namespace testsupport {

// Fresh unit table and console connections for every test.
class TextIoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The condition a call returned; fails the test when it returned none.
inline textio::Condition expectCondition(const textio::Condition& condition) {
    if (!condition) ADD_FAILURE() << "expected a condition, none was returned";
    return condition;
}

// Fails the test, naming the condition, when a call that should succeed
// returned one.
inline void expectNone(const textio::Condition& condition) {
    if (condition) {
        ADD_FAILURE() << "unexpected condition " << condition.letter() << condition.number() << " ("
                      << condition.name() << ")";
    }
}

// The connection of `unit` for a test that expects to find (or connect) it
// without a condition.
textio::Connection& connectionOf(std::int32_t unit, textio::Direction direction);

// The program's report of a numbered condition on standard error: `head`
// is what follows "run-time error " up to the message ("F6501: READ(x)\r\n- ").
std::string report(const std::string& head, textio::ErrorNumber number);

// A new empty folder below the build tree, removed by nothing (tests inspect it).
std::string makeTempDir(const std::string& label);
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

std::string programPath();                        // the kkfprime binary
std::string driverPath(const std::string& name);  // a test driver from tests/drivers
std::string sourcePath(const std::string& relative);

// The command that starts the built programs (an emulator such as qemu-user),
// empty when they run directly: a check that cannot hold under it is skipped.
std::string launcher();

// What some tests need from the system, asked of the system: a
// pseudo-terminal, a full device (/dev/full), the process files in /proc.
bool terminalAvailable();
bool fullDeviceAvailable();
bool processFilesAvailable();
bool floatingPointTrapsAvailable();
#if KKF_TARGET_WINDOWS
// Windows programs, also under wine: a console is not a pseudo-terminal,
// and the Linux device and process files have no Windows names.
inline constexpr const char* NO_TERMINAL = "a Windows program gets no console on a pseudo-terminal";
inline constexpr const char* NO_FULL_DEVICE = "a Windows program cannot open /dev/full, a device that is always full";
inline constexpr const char* NO_PROCESS_FILES = "a Windows program has no /proc/self, and ulimit sets no limit on its handles";
inline constexpr const char* NO_TRAPS = "a Windows program finds floating-point faults in the flags, with no trap";
#else
inline constexpr const char* NO_TERMINAL = "this system gives no pseudo-terminal (posix_openpt)";
inline constexpr const char* NO_FULL_DEVICE = "this system has no /dev/full, a device that is always full";
inline constexpr const char* NO_PROCESS_FILES = "this system has no /proc/self";
inline constexpr const char* NO_TRAPS = "this processor cannot trap floating-point exceptions";
#endif

// The cases of a table that this system cannot run: each is passed over and
// named in one GTEST_SKIP message at the end of the test.
class SkippedCases {
public:
    // True, with the case noted, when what the case needs is missing.
    bool missing(bool available, const std::string& name, const char* why);
    bool any() const { return !message_.empty(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// The programs the tests start are Windows programs (a Windows build, or a
// Linux build's end-to-end tests against one under wine).
bool targetIsWindows();

struct RunOptions {
    std::string workingDirectory;   // empty: the current one
    std::string standardInput;      // bytes given on standard input
    bool inputIsTerminal = false;   // standard input on a pseudo-terminal
    bool outputIsTerminal = false;  // standard output on a pseudo-terminal (the same one when both)
    bool closeStandardOutput = false;
    std::string standardOutputPath; // non-empty: standard output goes to this file
    int timeoutSeconds = 60;
};

struct RunResult {
    std::string standardOutput;  // bytes from the pipe or pseudo-terminal
    std::string standardError;
    int exitStatus = -1;         // exit status, or 128 + signal
};

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options);

// Bytes as printable text for failure messages (CR as \r, LF as \n, others as \xNN).
std::string visible(const std::string& bytes);

}  // namespace testsupport

// Runs gnuplot as a child process on POSIX systems: commands in, error text back.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "tools/report_plot.h"

extern char** environ;

namespace tools {

namespace {

// The line's words with single spaces between them.
std::string wordsOf(const std::string& line) {
    std::string words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t\r", at)) != std::string::npos) {
        std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
        if (!words.empty()) words += ' ';
        words += line.substr(at, end - at);
        at = end;
    }
    return words;
}

// gnuplot's error text as one line: its lines joined by "; ", without the
// line that only points a caret at the command above it.
std::string oneLine(const std::string& text) {
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline ends at the text's end.
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string part = wordsOf(text.substr(at, end - at));
        if (!part.empty() && part != "^") line += (line.empty() ? "" : "; ") + part;
        at = end + 1;
    }
    return line;
}

void writeAll(int handle, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(handle, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // gnuplot has gone; its status tells why
        done += static_cast<std::size_t>(written);
    }
}

std::string readAll(int handle) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(handle, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        // End of file comes once every write end of the pipe is closed, which happens when gnuplot
        // exits.
        if (count <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace

std::optional<std::string> runGnuplot(const std::string& commands) {
    int input[2];
    int errors[2];
    if (::pipe(input) != 0) return std::string("cannot start gnuplot: ") + std::strerror(errno);
    if (::pipe(errors) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return std::string("cannot start gnuplot: ") + std::strerror(errno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard input reads the commands pipe, standard output goes to /dev/null and
    // standard error feeds the errors pipe.
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    // The four pipe descriptors are closed in the child after the dup2 steps, so its standard
    // input sees end of file once the parent closes input[1].
    for (int handle : {input[0], input[1], errors[0], errors[1]}) posix_spawn_file_actions_addclose(&actions, handle);
    char program[] = "gnuplot";
    char* arguments[] = {program, nullptr};
    pid_t child = 0;
    int started = ::posix_spawnp(&child, program, &actions, nullptr, arguments, environ);
    // The parent then drops the child's ends; if errors[1] stayed open here, readAll would never
    // reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(errors[1]);
    if (started != 0) {
        ::close(input[1]);
        ::close(errors[0]);
        // posix_spawnp reports ENOENT when no gnuplot is found on the PATH.
        if (started == ENOENT) return std::string("gnuplot is missing (apt-get install gnuplot-nox)");
        return std::string("cannot start gnuplot: ") + std::strerror(started);
    }
    // A gnuplot that ends early must not end this process through SIGPIPE.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    // All commands are written and the input closed before reading, so gnuplot sees end of input,
    // runs the script and exits.
    writeAll(input[1], commands);
    ::close(input[1]);
    // Standard error is read to end of file before the previous SIGPIPE handler is restored.
    std::string text = readAll(errors[0]);
    ::close(errors[0]);
    ::sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    // Retries when a signal interrupts the wait, and reaps the child.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit with status 0 counts as success.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    std::string reason = oneLine(text);
    // With no error text, the exit status or signal number becomes the reason.
    if (reason.empty())
        reason = WIFEXITED(status) ? "gnuplot ended with status " + std::to_string(WEXITSTATUS(status))
                                   : "gnuplot was ended by signal " + std::to_string(WTERMSIG(status));
    return reason;
}

}  // namespace tools

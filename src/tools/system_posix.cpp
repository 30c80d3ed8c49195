// The tools on POSIX systems: the program's folder from /proc, gnuplot found on the PATH and run as a child
// process; the standard streams are binary already.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <cstdlib>
#include <vector>

#include "tools/system.h"

// Declared here so posix_spawn can hand the child this process's environment as it stands.
extern char** environ;

namespace tools {

namespace {

// The line's words with single spaces between them.
std::string wordsOf(const std::string& line) {
    std::string words;
    std::size_t at = 0;
    // Words are split at spaces, tabs and CRs: "  set  term\r" gives "set term", and a blank line
    // gives "".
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
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string part = wordsOf(text.substr(at, end - at));
        if (!part.empty() && part != "^") line += (line.empty() ? "" : "; ") + part;
        at = end + 1;
    }
    return line;
}

// Retries after EINTR but gives up on any other failure or a zero-byte write, so part of the text
// may go unsent.
void writeAll(int handle, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(handle, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // gnuplot has gone; its status tells why
        done += static_cast<std::size_t>(written);
    }
}

// Returns once every writer of the pipe has closed it (end of file) or a read fails.
std::string readAll(int handle) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(handle, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace

// Nothing to do here, as POSIX streams make no line-end translation.
void useBinaryStandardStreams() {}

std::optional<std::string> programFolder() {
    std::vector<char> path(4096);
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink writes no terminating zero, and a result that fills the whole buffer may have been
    // cut short, so it is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;
    std::string program(path.data(), static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/'));
}

std::optional<std::string> findGnuplot() {
    const char* path = std::getenv("PATH");
    // Without a PATH, these two folders are searched.
    std::string folders = path ? path : "/bin:/usr/bin";
    std::size_t at = 0;
    for (;;) {
        std::size_t end = std::min(folders.find(':', at), folders.size());
        std::string folder = folders.substr(at, end - at);
        // An empty PATH entry, as in "::" or a leading ':', stands for the current folder.
        std::string candidate = folder.empty() ? "gnuplot" : folder + "/gnuplot";
        struct stat status {};
        // Only a candidate that exists, is not a folder, and is executable by this user is taken.
        if (::stat(candidate.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == folders.size()) return std::nullopt;
        at = end + 1;
    }
}

std::string absolutePath(const std::string& path) {
    std::string full = path;
    if (path.empty() || path[0] != '/') {
        std::vector<char> folder(4096);
        while (!::getcwd(folder.data(), folder.size()) && errno == ERANGE) folder.resize(folder.size() * 2);
        full = std::string(folder.data()) + "/" + path;
    }
    // Leading slashes: one, or exactly two kept as they are.
    int leading = full.compare(0, 2, "//") == 0 && full.compare(0, 3, "///") != 0 ? 2 : 1;
    std::vector<std::string> parts;
    std::size_t at = 0;
    // The `<=` lets the part after the last slash be read too. The path is cleaned as text only,
    // with no links followed: "/a/./b//../c" gives "/a/c", and a ".." at the root stays at the
    // root.
    while (at <= full.size()) {
        std::size_t end = std::min(full.find('/', at), full.size());
        std::string part = full.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string normal(static_cast<std::size_t>(leading), '/');
    for (std::size_t k = 0; k < parts.size(); ++k) normal += (k ? "/" : "") + parts[k];
    return normal;
}

std::optional<std::string> runGnuplot(const std::string& gnuplot, const std::string& commands) {
    int input[2];
    int errors[2];
    // One pipe carries the commands to gnuplot's standard input, and the other brings its error
    // stream back.
    if (::pipe(input) != 0) return std::string("cannot start gnuplot: ") + std::strerror(errno);
    if (::pipe(errors) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return std::string("cannot start gnuplot: ") + std::strerror(errno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    // In the child only descriptors 0 and 2 stay open; a leftover write end of the input pipe
    // would keep gnuplot from ever seeing the end of its input.
    for (int handle : {input[0], input[1], errors[0], errors[1]}) posix_spawn_file_actions_addclose(&actions, handle);
    std::string program = gnuplot;
    // The name is copied because the argument array needs non-const characters; no PATH search is
    // made, so `gnuplot` must already be a path.
    char* arguments[] = {program.data(), nullptr};
    pid_t child = 0;
    int started = ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(errors[1]);
    if (started != 0) {
        ::close(input[1]);
        ::close(errors[0]);
        // posix_spawn returns its error number instead of setting errno.
        return std::string("cannot start gnuplot: ") + std::strerror(started);
    }
    // A gnuplot that ends early must not end this process through SIGPIPE.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    // The commands are sent and the pipe closed before the errors are read, so gnuplot sees the
    // end of its input and can finish.
    writeAll(input[1], commands);
    ::close(input[1]);
    std::string text = readAll(errors[0]);
    ::close(errors[0]);
    ::sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    // waitpid is retried after EINTR, so the status is always that of the ended child.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    // gnuplot's own words are preferred; only when it wrote none does the exit status or signal
    // become the reason.
    std::string reason = oneLine(text);
    if (reason.empty())
        reason = WIFEXITED(status) ? "gnuplot ended with status " + std::to_string(WEXITSTATUS(status))
                                   : "gnuplot was ended by signal " + std::to_string(WTERMSIG(status));
    return reason;
}

}  // namespace tools

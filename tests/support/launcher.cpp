// Starts one built program through the launcher command (an emulator such as
// qemu-user), so that tests and shell scripts can run it like a native one.
//
// Compiled for the build machine, once per program, with a generated header
// that defines KKF_LAUNCH_COMMAND (the launcher's words, comma separated) and
// KKF_LAUNCH_TARGET (the program's path). It replaces itself by the launcher
// with execvp: no handle is opened, and the exit status and signals are the
// program's own.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    static const char* const command[] = {KKF_LAUNCH_COMMAND};
    std::vector<char*> args;
    for (const char* word : command) args.push_back(const_cast<char*>(word));
    args.push_back(const_cast<char*>(KKF_LAUNCH_TARGET));
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp(args[0], args.data());
    const char* reason = std::strerror(errno);
    (void)!write(2, "launcher: cannot start ", 23);
    (void)!write(2, args[0], std::strlen(args[0]));
    (void)!write(2, ": ", 2);
    (void)!write(2, reason, std::strlen(reason));
    (void)!write(2, "\n", 1);
    return 127;
}

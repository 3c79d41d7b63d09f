/*
 * Opens a target in the desktop by running an opener program as a separate process. ShellOpen
 * takes its arguments from ShellOpenCommand, spawns the program through PATH and leaves the
 * waiting to a detached thread, so the caller goes on at once. The program name is shared state
 * under a mutex.
 */
#include "platform/ui/windows/shell_open.h"

#include "platform/core/codepage.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace platform {

namespace {

std::mutex gProgramMutex;
std::string gProgram = "xdg-open";

} // namespace

void SetShellOpenProgram(const std::string& program) {
    std::lock_guard<std::mutex> lock(gProgramMutex);
    gProgram = program.empty() ? "xdg-open" : program;
}

std::vector<std::string> ShellOpenCommand(const std::string& target) {
    std::lock_guard<std::mutex> lock(gProgramMutex);
    return {gProgram, Utf8FromCp1252(target)};
}

bool ShellOpen(const std::string& target) {
    std::vector<std::string> args = ShellOpenCommand(target);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // posix_spawnp reads the pointers up to a null entry; they point into args, which must outlive
    // the call.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // The opener returns at once or runs on; it is reaped when it ends.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

} // namespace platform

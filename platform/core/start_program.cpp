/*
 * Turns a stored command line into a running child process without a shell. CommandArguments
 * splits the line and places the file, FindProgram resolves a bare name along PATH, and
 * StartProgram spawns the result. StartProgram puts the path first in argv itself, so the
 * program's own word must not be passed among its arguments.
 */
#include "platform/core/start_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

extern char** environ;

namespace platform {

bool StartProgram(const std::string& path, const std::vector<std::string>& arguments) {
    if (path.empty() || ::access(path.c_str(), X_OK) != 0)
        return false;
    std::vector<std::string> args{path};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The pointers lead into the strings of args, which must not change before the spawn; the null
    // ends the list.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // Waiting on a detached thread collects the child's exit status, so no zombie stays behind and
    // the caller isn't held up.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

std::string FindProgram(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // For "a::b" the entries start at 0, 2 and 3; the empty one at 2 is skipped.
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (end > at && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return name;
}

std::vector<std::string> CommandArguments(const std::string& command, const std::string& file) {
    std::vector<std::string> args;
    std::string word;
    // any records that a quote was seen, so "" still yields an empty word.
    bool quoted = false, any = false;
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any || !word.empty())
                args.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    if (any || !word.empty())
        args.push_back(word);
    for (const char* mark : {"/$", "\\$"}) {
        if (command.find(mark) == std::string::npos)
            continue;
        // The search goes on behind the inserted file, so a mark inside the file's own name is
        // left alone.
        for (std::string& a : args)
            for (std::size_t at = 0; (at = a.find(mark, at)) != std::string::npos;
                 at += file.size())
                a.replace(at, 2, file);
        return args;
    }
    if (!args.empty())
        args.push_back(file);
    return args;
}

} // namespace platform

#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

// Runs a program without a shell and collects what it prints.

#include <cerrno>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velin::testing
{

struct ProcessResult
{
    int exitCode = -1;   // valid when the program exited normally
    int signal = 0;      // the signal that ended the program, 0 if none
    std::string output;  // stdout and stderr, interleaved as written

    bool exitedWith (int code) const { return signal == 0 && exitCode == code; }
    bool failedCleanly() const { return signal == 0 && exitCode > 0; }
};

inline ProcessResult runProcess (const std::vector<std::string>& argv, const std::string& workingDir = {})
{
    ProcessResult result;
    int pipeFds[2];

    if (argv.empty() || ::pipe (pipeFds) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose (&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose (&actions, pipeFds[1]);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);

    // posix_spawn has no working-directory action in glibc 2.36, so change
    // directory around the call; tests run one process at a time.
    std::string previousDir;
    if (! workingDir.empty())
    {
        char buffer[4096];
        if (::getcwd (buffer, sizeof (buffer)) != nullptr)
            previousDir = buffer;
        if (::chdir (workingDir.c_str()) != 0)
            return result;
    }

    pid_t pid = 0;
    const int spawnError = ::posix_spawn (&pid, args[0], &actions, nullptr, args.data(), environ);

    if (! previousDir.empty())
        (void) ::chdir (previousDir.c_str());

    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeFds[1]);

    if (spawnError != 0)
    {
        ::close (pipeFds[0]);
        result.output = "cannot start " + argv[0];
        return result;
    }

    char chunk[4096];
    for (;;)
    {
        const auto n = ::read (pipeFds[0], chunk, sizeof (chunk));

        if (n > 0)
            result.output.append (chunk, (size_t) n);
        else if (n == 0 || errno != EINTR)
            break;
    }

    ::close (pipeFds[0]);

    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);

    return result;
}

} // namespace velin::testing

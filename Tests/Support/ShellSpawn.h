// Starts a shell command line as a child process that a test waits for or
// signals itself (a run of lumo with its redirections, under a display).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// The child's process id running `/bin/sh -c command`, or -1 when it could
// not be started.
inline pid_t SpawnShell(const std::string& command)
{
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    std::vector<char> text(command.begin(), command.end());
    text.push_back('\0');
    char* arguments[] = {shell, dashC, text.data(), nullptr};
    pid_t child = -1;
    return posix_spawn(&child, shell, nullptr, nullptr, arguments, environ) == 0 ? child : -1;
}

// The child's wait status once it ended; killed (and -1) when it did not
// end within the bound, which only a run that never ends reaches.
inline int WaitForExitOrKill(pid_t child, int boundSeconds = 120)
{
    int status = -1;
    for (int wait = 0; wait < boundSeconds * 20; ++wait)
    {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

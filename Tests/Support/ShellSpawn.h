// Starts a shell command line as a child process that a test waits for or
// signals itself (a run of lumo with its redirections, under a display).
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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
// end within the bound, which only a run that never ends reaches. The wait
// ends on the exit itself (the child's process descriptor turns readable).
inline int WaitForExitOrKill(pid_t child, int boundSeconds = 120)
{
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    while (waitpid(child, &status, WNOHANG) != child)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            status = -1;
            break;
        }
        if (descriptor >= 0)
        {
            pollfd exited = {descriptor, POLLIN, 0};
            poll(&exited, 1, static_cast<int>(left.count()));
        }
        else
        {
            // No process descriptors (a kernel before 5.3): short polls.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (descriptor >= 0)
        close(descriptor);
    return status;
}

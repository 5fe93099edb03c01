// Starts a shell command line as a child process that a test waits for or
// signals itself (a run of lumo with its redirections, under a display).
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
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

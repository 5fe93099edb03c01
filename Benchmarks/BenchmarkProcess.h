// A benchmark's child process: the runtime or the raw program run whole,
// with a home folder of its own, timed from outside.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

// One process with home as its home and cache folders, its output thrown
// away; its wall and CPU seconds, false when it did not exit with 0.
inline bool RunProcess(const std::vector<std::string>& arguments, const std::filesystem::path& home, double& wall,
                       double& cpu)
{
    std::vector<std::string> environment = {"HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
                                            "XDG_DATA_HOME=" + (home / "data").string()};
    for (char** variable = environ; *variable; ++variable)
    {
        const std::string text = *variable;
        if (text.rfind("HOME=", 0) != 0 && text.rfind("XDG_CACHE_HOME=", 0) != 0 &&
            text.rfind("XDG_DATA_HOME=", 0) != 0)
            environment.push_back(text);
    }
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const bool spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned)
        return false;
    int status = 0;
    rusage usage = {};
    const bool reaped = wait4(child, &status, 0, &usage) == child;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

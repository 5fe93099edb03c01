// A workload run in a child process that reports one plain record back
// through a pipe: the allocation sweeps run each failed allocation this way,
// so that a crash, an exit or a hang of one run is seen and judged instead
// of ending the test.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace ForkedRun {

// True when the leak checker finds blocks leaked so far (always false
// without it); a child calls it at the end of its run.
inline bool Leaked()
{
#if defined(__SANITIZE_ADDRESS__)
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

// A child process at work, and the pipe that it reports through.
struct Child
{
    pid_t pid;
    int fd;
};

// Starts work() in a child process, which writes the Record it returns to
// the pipe (pid -1 when it cannot start).
template <typename Record, typename Work>
Child Start(Work work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return Child{-1, -1};
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        Record result = work();
        ssize_t written = write(fds[1], &result, sizeof result);
        _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 3);
    }
    close(fds[1]);
    if (pid < 0)
    {
        close(fds[0]);
        return Child{-1, -1};
    }
    return Child{pid, fds[0]};
}

// Takes the child's record; false, with the reason, when it did not report
// (it crashed, exited on its own, or ran past limitSeconds and was ended: a
// hang guard only, far above what any run takes).
template <typename Record>
bool Finish(const Child& child, Record& record, std::string& failure, int limitSeconds)
{
    if (child.pid < 0)
    {
        failure = "no child process";
        return false;
    }
    size_t got = 0;
    char* bytes = reinterpret_cast<char*>(&record);
    bool hung = false;
    for (ssize_t n; got < sizeof record;)
    {
        pollfd ready = {child.fd, POLLIN, 0};
        const int polled = poll(&ready, 1, limitSeconds * 1000);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
        {
            hung = true;
            kill(child.pid, SIGKILL);
            break;
        }
        if ((n = read(child.fd, bytes + got, sizeof record - got)) <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(child.fd);
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (hung)
        failure = "still running after " + std::to_string(limitSeconds) + " s: ended";
    else if (WIFSIGNALED(status))
        failure = "killed by signal " + std::to_string(WTERMSIG(status));
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failure = "exited with status " + std::to_string(WEXITSTATUS(status));
    else if (got != sizeof record)
        failure = "no report";
    return failure.empty();
}

// The threads of this process (at least 1).
inline int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(tasks);
    }
    return count > 0 ? count : 1;
}

// A forked child keeps only the thread that forked it: where earlier tests
// of this process started threads (the GL driver's workers, the sound
// mixer), a child that uses those libraries waits for them forever. A test
// that forks therefore calls this first: in a process that already has
// other threads it runs the same test again, alone, in a fresh copy of the
// executable, reports that run's result as its own and answers true (the
// caller returns); in a fresh process it answers false and the test runs.
inline bool RanInFreshProcess()
{
    if (ThreadCount() == 1 || std::getenv("LUMO_FRESH_TEST_PROCESS"))
        return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // The copy runs the one test whatever shard this process belongs to.
    std::vector<std::string> variables = {"LUMO_FRESH_TEST_PROCESS=1"};
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "GTEST_", 6) != 0)
            variables.push_back(*variable);
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string program = "/proc/self/exe";
    char* arguments[] = {program.data(), filter.data(), nullptr};
    std::fflush(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments, environment.data());
    int status = 0;
    while (spawned == 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    EXPECT_EQ(spawned, 0) << "the test could not start a fresh process: " << std::strerror(spawned);
    EXPECT_TRUE(spawned != 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "the test failed in its fresh process (its output is above)";
    return true;
}

} // namespace ForkedRun

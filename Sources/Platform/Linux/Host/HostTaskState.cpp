#include "HostTaskState.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Orrery {
namespace Platform {

bool HostTaskState::ReadStatus(int statusFile, Status& status)
{
    // "State:\tR (running)" and "voluntary_ctxt_switches:\tN", each a line of
    // its own (the name line escapes a line break in the name).
    char text[4096];
    const ssize_t size = statusFile < 0 ? -1 : pread(statusFile, text, sizeof(text) - 1, 0);
    if (size <= 0)
        return false;
    text[size] = '\0';
    const char* state = std::strstr(text, "\nState:");
    const char* count = std::strstr(text, "\nvoluntary_ctxt_switches:");
    if (!state || !count)
        return false;
    state += std::strlen("\nState:");
    state += std::strspn(state, " \t");
    count += std::strlen("\nvoluntary_ctxt_switches:");
    char* end = nullptr;
    const unsigned long long waits = std::strtoull(count, &end, 10);
    if (end == count || *state == '\0')
        return false;
    status.state = *state;
    status.waits = waits;
    return true;
}

bool HostTaskState::ReadStatus(const std::string& task, Status& status)
{
    const int file = open((task + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool read = ReadStatus(file, status);
    close(file);
    return read;
}

bool HostTaskState::IsRunning(const std::string& task)
{
    Status status;
    return ReadStatus(task, status) && status.IsRunnable();
}

bool HostTaskState::ReadCall(long task, Call& call)
{
    // "number a1 a2 a3 a4 a5 a6 sp pc" while blocked in a call; "running",
    // or "-1 sp pc" outside one.
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%ld/syscall", task);
    std::FILE* file = std::fopen(path, "re");
    if (!file)
        return false;
    Call read;
    unsigned long* a = read.arguments;
    const int fields =
        std::fscanf(file, "%ld %lx %lx %lx %lx %lx %lx", &read.number, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
    std::fclose(file);
    if (fields != 7 || read.number < 0)
        return false;
    call = read;
    return true;
}

// Another process's task: the same file, read as the system lets this
// process (a server of the same user; not one of another).
bool HostTaskState::ReadCall(const std::string& task, Call& call)
{
    std::FILE* file = std::fopen((task + "/syscall").c_str(), "re");
    if (!file)
        return false;
    Call read;
    unsigned long* a = read.arguments;
    const int fields =
        std::fscanf(file, "%ld %lx %lx %lx %lx %lx %lx", &read.number, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
    std::fclose(file);
    if (fields != 7 || read.number < 0)
        return false;
    call = read;
    return true;
}

} // namespace Platform
} // namespace Orrery

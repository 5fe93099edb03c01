#include "HostTaskState.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Orrery {
namespace Platform {

namespace {
// A /proc file read whole from its start, as a string; false when it
// cannot be read.
template <size_t kSize> bool ReadWhole(int file, char (&text)[kSize])
{
    const ssize_t size = file < 0 ? -1 : pread(file, text, sizeof(text) - 1, 0);
    if (size <= 0)
        return false;
    text[size] = '\0';
    return true;
}

// The number after the label ("rchar: 12"); false without it.
bool ReadLabelled(const char* text, const char* label, unsigned long long& value)
{
    const char* at = std::strstr(text, label);
    if (!at)
        return false;
    at += std::strlen(label);
    char* end = nullptr;
    value = std::strtoull(at, &end, 10);
    return end != at;
}
} // namespace

bool HostTaskState::ReadStatus(int statusFile, Status& status)
{
    // "State:\tR (running)" and "voluntary_ctxt_switches:\tN", each a line of
    // its own (the name line escapes a line break in the name).
    char text[4096];
    if (!ReadWhole(statusFile, text))
        return false;
    const char* state = std::strstr(text, "\nState:");
    unsigned long long waits = 0;
    if (!state || !ReadLabelled(text, "\nvoluntary_ctxt_switches:", waits))
        return false;
    state += std::strlen("\nState:");
    state += std::strspn(state, " \t");
    if (*state == '\0')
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

bool HostTaskState::ReadSchedule(int scheduleFile, Schedule& schedule)
{
    // "on-processor queued slices", the first two in nanoseconds.
    char text[256];
    if (!ReadWhole(scheduleFile, text))
        return false;
    char* end = nullptr;
    const unsigned long long ran = std::strtoull(text, &end, 10);
    if (end == text)
        return false;
    const char* at = end;
    const unsigned long long queued = std::strtoull(at, &end, 10);
    // A kernel that keeps no such account shows zeros: a thread that lives
    // has run.
    if (end == at || (ran == 0 && queued == 0))
        return false;
    schedule.ran = ran;
    schedule.queued = queued;
    return true;
}

bool HostTaskState::IsRunning(const std::string& task)
{
    Status status;
    return ReadStatus(task, status) && status.IsRunnable();
}

namespace {
// "number a1 a2 a3 a4 a5 a6 sp pc" while blocked in a call; "running", or
// "-1 sp pc" outside one.
bool ReadCallAt(const char* path, HostTaskState::Call& call)
{
    std::FILE* file = std::fopen(path, "re");
    if (!file)
        return false;
    HostTaskState::Call read;
    unsigned long* a = read.arguments;
    const int fields =
        std::fscanf(file, "%ld %lx %lx %lx %lx %lx %lx", &read.number, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
    std::fclose(file);
    if (fields != 7 || read.number < 0)
        return false;
    call = read;
    return true;
}
} // namespace

bool HostTaskState::ReadCall(long task, Call& call)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%ld/syscall", task);
    return ReadCallAt(path, call);
}

// Another process's task: the same file, read as the system lets this
// process (a server of the same user; not one of another).
bool HostTaskState::ReadCall(const std::string& task, Call& call)
{
    return ReadCallAt((task + "/syscall").c_str(), call);
}

} // namespace Platform
} // namespace Orrery

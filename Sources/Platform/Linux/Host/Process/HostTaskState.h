// What the system tells of one thread from its /proc folder: its scheduling
// state, how many times it waited of its own accord, its time on and
// waiting for a processor, and the system call it is blocked in. The one reader for the display's probe and watch and the
// shutdown bound. Platform layer; any thread, no state of its own.
#pragma once

#include <string>

namespace Orrery {
namespace Platform {

class HostTaskState
{
public:
    struct Status
    {
        // The state letter: 'R' runs or waits only for a processor, 'S' and
        // 'D' sleep, 'T' and 't' are stopped.
        char state = '\0';
        // Voluntary context switches: the waits the thread made itself.
        unsigned long long waits = 0;

        bool IsRunnable() const { return state == 'R'; }
    };

    // The kernel's own account of where the thread's time went, in
    // nanoseconds: on a processor, and runnable but kept off one by others.
    // A wait for a processor counts only once the thread got one: while it
    // still waits, that wait is missing here.
    struct Schedule
    {
        unsigned long long ran = 0;
        unsigned long long queued = 0;
    };

    // The system call the thread is blocked in, with its six arguments.
    struct Call
    {
        long number = -1;
        unsigned long arguments[6] = {};
    };

    // From a task's status file, already open (read whole from its start,
    // so one descriptor serves every look). False when it cannot be read.
    static bool ReadStatus(int statusFile, Status& status);
    // The same from the task's folder ("/proc/P/task/T").
    static bool ReadStatus(const std::string& task, Status& status);
    // From a task's schedstat file, already open. False when it cannot be
    // read, or reads all zeros (a kernel built or booted without it).
    static bool ReadSchedule(int scheduleFile, Schedule& schedule);
    // The task's state is 'R'; false when it cannot be read (gone).
    static bool IsRunning(const std::string& task);

    // The call the thread of this process numbered task is blocked in.
    // False while it runs (the system answers "running"), when it is
    // blocked outside a call (a fault, a stop), or cannot be read.
    static bool ReadCall(long task, Call& call);
    // The same for a task of any process, by its folder ("/proc/P/task/T");
    // false too when the system does not let this process read it.
    static bool ReadCall(const std::string& task, Call& call);
};

} // namespace Platform
} // namespace Orrery

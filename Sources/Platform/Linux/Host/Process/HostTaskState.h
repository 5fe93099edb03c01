// What the system tells of one thread from its /proc folder: its scheduling
// state, how many times it waited of its own accord, the system call it is
// blocked in, and what it has had of the processors. The one reader for the
// display's probe and watch and the shutdown bound. Platform layer; any
// thread, no state of its own.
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
    // The task's state is 'R'; false when it cannot be read (gone).
    static bool IsRunning(const std::string& task);

    // What the thread has had of the processors so far, and what the kernel
    // did for it there.
    struct Work
    {
        // Its processor time, in nanoseconds, and how many times it was
        // given a processor (its slices).
        unsigned long long ran = 0;
        unsigned long long slices = 0;
        // That time split between its own code and the kernel's, in clock
        // ticks (sampled at the timer's tick: judge many of them).
        unsigned long long userTicks = 0;
        unsigned long long systemTicks = 0;
        // Work the kernel did for it: pages it faulted in, and bytes it read
        // and wrote (0 where the system keeps no count).
        unsigned long long faults = 0;
        unsigned long long bytes = 0;
        // The memory its process holds, in bytes (all its threads').
        unsigned long long resident = 0;
    };

    // A task's files for repeated looks at its work, each read whole from
    // its start; -1 where one could not be opened.
    struct WorkFiles
    {
        int schedstat = -1;
        int stat = -1;
        int io = -1;
        int statm = -1;
    };
    // Of the task's folder ("/proc/P/task/T"); the caller closes them.
    static WorkFiles OpenWorkFiles(const std::string& task);
    static void CloseWorkFiles(WorkFiles& files);
    // False when the slices, the ticks or the memory cannot be read; the
    // bytes read as 0 without their file.
    static bool ReadWork(const WorkFiles& files, Work& work);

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

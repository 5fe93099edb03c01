// A machine that starves a process: busy processes pinned to one
// processor, with every thread of the process pinned there too and its main
// thread given the least share of it (nice 19), or only what they leave
// (SCHED_IDLE). The busy processes end with it, or with the test. Tests only.
#pragma once

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

class StarvedProcessor
{
public:
    explicit StarvedProcessor(unsigned busy)
    {
        CPU_ZERO(&m_allowed);
        sched_getaffinity(0, sizeof(m_allowed), &m_allowed);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_allowed))
                m_cpu = cpu;
        for (unsigned process = 0; process < busy; ++process)
        {
            const pid_t child = fork();
            if (child == 0)
            {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                Pin(0);
                volatile unsigned long work = 0;
                for (;;)
                    work = work + 1;
            }
            if (child > 0)
                m_busy.push_back(child);
        }
    }
    StarvedProcessor(const StarvedProcessor&) = delete;
    StarvedProcessor& operator=(const StarvedProcessor&) = delete;
    ~StarvedProcessor() { End(); }

    // Pins each thread of the process (those it starts later inherit it)
    // and lowers its main thread; false when one could not be.
    bool Starve(pid_t process) const { return Share(process) && setpriority(PRIO_PROCESS, process, 19) == 0; }
    // Only pins each thread of the process: it takes its turn beside the
    // busy ones.
    bool Share(pid_t process) const
    {
        return ForEachTask(process, [this](pid_t task) { return Pin(task); });
    }
    // Its main thread only runs when the busy ones leave it time.
    static bool StarveFully(pid_t process)
    {
        const sched_param idle = {};
        return sched_setscheduler(process, SCHED_IDLE, &idle) == 0;
    }
    // The process's threads run where they could before, at the usual
    // policy and priority; false when one could not be put back.
    bool Release(pid_t process) const
    {
        const sched_param usual = {};
        return ForEachTask(process, [this, &usual](pid_t task) {
            return sched_setaffinity(task, sizeof(m_allowed), &m_allowed) == 0 &&
                   sched_setscheduler(task, SCHED_OTHER, &usual) == 0 && setpriority(PRIO_PROCESS, task, 0) == 0;
        });
    }

    // The busy processes end: the processor is the process's again.
    void End()
    {
        for (pid_t child : m_busy)
        {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        m_busy.clear();
    }

private:
    template <typename Act>
    static bool ForEachTask(pid_t process, Act act)
    {
        DIR* tasks = opendir(("/proc/" + std::to_string(process) + "/task").c_str());
        if (!tasks)
            return false;
        bool done = true;
        while (const dirent* task = readdir(tasks))
            if (task->d_name[0] != '.')
                done = act(static_cast<pid_t>(std::atoi(task->d_name))) && done;
        closedir(tasks);
        return done;
    }
    bool Pin(pid_t task) const
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(m_cpu, &one);
        return sched_setaffinity(task, sizeof(one), &one) == 0;
    }

    cpu_set_t m_allowed;
    int m_cpu = 0;
    std::vector<pid_t> m_busy;
};

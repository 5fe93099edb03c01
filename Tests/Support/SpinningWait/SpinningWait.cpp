// Preloaded into lumo by the shutdown tests: each short sleep of the main
// thread (usleep) becomes a wait of the same length spelt as a spin, as
// drivers and native plug-ins wait in their teardown: a loop of
// sched_yield() with LUMO_TEST_SPIN=yield, of zero-time polls with
// LUMO_TEST_SPIN=poll. Other threads' sleeps, and every sleep without the
// variable, go to the system.
#include <dlfcn.h>
#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
typedef int (*Sleep)(useconds_t);

long long Now()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000ll + now.tv_nsec;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int usleep(useconds_t microseconds)
{
    static const char* spin = getenv("LUMO_TEST_SPIN");
    if (spin && syscall(SYS_gettid) == getpid())
    {
        const bool yields = std::strcmp(spin, "yield") == 0;
        const long long end = Now() + microseconds * 1000ll;
        do
        {
            // The clock now and then: the spin's own calls are the wait.
            for (int call = 0; call < 100; ++call)
            {
                if (yields)
                    sched_yield();
                else
                    poll(nullptr, 0, 0);
            }
        } while (Now() < end);
        return 0;
    }
    static Sleep system = reinterpret_cast<Sleep>(dlsym(RTLD_NEXT, "usleep"));
    return system ? system(microseconds) : -1;
}

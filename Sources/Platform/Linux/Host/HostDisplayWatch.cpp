#include "HostDisplayWatch.h"

#include "HostDisplayProbe.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace Orrery {
namespace Platform {

namespace {
// Written once, before s_watchCut is set.
char s_cutFailure[256] = "";
std::atomic<bool> s_watchCut{false};
// The calls begun, and whether one runs; main thread's depth of them.
std::atomic<unsigned> s_callsBegun{0};
std::atomic<bool> s_inCall{false};
unsigned s_callDepth = 0;
bool s_watchStarted = false;
// Set before the thread starts, read by it only; no destructor, since the
// thread is left running to the process's end.
char s_watchedDisplay[256] = "";
// How often the watch looks at the calls (counted in its own sleeps, so
// that time the process was stopped is not a call's).
const std::chrono::milliseconds kWatchTick(250);
const unsigned kStuckTicks = HostDisplayWatch::kStuckMilliseconds / kWatchTick.count();

void WatchCalls()
{
    unsigned seen = 0, stuck = 0;
    for (;;)
    {
        std::this_thread::sleep_for(kWatchTick);
        const unsigned call = s_callsBegun;
        stuck = s_inCall && call == seen ? stuck + 1 : 0;
        seen = call;
        if (stuck < kStuckTicks)
            continue;
        std::string failure;
        if (!HostDisplayProbe::DisplayAnswers(s_watchedDisplay, HostDisplayProbe::kAnswerSeconds, failure))
        {
            std::snprintf(s_cutFailure, sizeof(s_cutFailure), "%s", failure.c_str());
            s_watchCut = true;
            HostDisplayProbe::ShutConnections(s_watchedDisplay);
            return;
        }
        stuck = 0;
    }
}

// Once a process, on the first call: the thread takes none of the
// process's signals, and is left to the process's end.
void StartWatch()
{
    s_watchStarted = true;
    const char* display = HostDisplayProbe::GetDisplayName();
    if (!display || std::strlen(display) >= sizeof(s_watchedDisplay))
        return;
    std::snprintf(s_watchedDisplay, sizeof(s_watchedDisplay), "%s", display);
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try
    {
        std::thread(&WatchCalls).detach();
    }
    catch (const std::system_error&)
    {
        // No thread: the calls go unwatched, as before the watch.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
} // namespace

unsigned HostDisplayWatch::BeginCall()
{
    if (!s_watchStarted)
        StartWatch();
    const unsigned depth = s_callDepth++;
    if (depth == 0)
    {
        ++s_callsBegun;
        s_inCall = true;
    }
    return depth;
}

void HostDisplayWatch::EndCall(unsigned depth)
{
    s_callDepth = depth;
    if (depth == 0)
        s_inCall = false;
}

bool HostDisplayWatch::WasCut() { return s_watchCut; }

const char* HostDisplayWatch::GetCutFailure() { return s_watchCut ? s_cutFailure : ""; }

} // namespace Platform
} // namespace Orrery

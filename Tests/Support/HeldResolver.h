// A name resolver for the network tests that holds every look-up until the
// test lets it go, so that a call that waits for a look-up cannot return
// while it holds. Installed with HostNameLookUp::SetResolver.
#pragma once

#include "ClientCore/Network/HostNameLookUp.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

// It gives up after a minute, which only a call that waited for it reaches;
// then it ends the process when asked to (a process that should have ended
// long before). Atomics only: a look-up may still hold here as the process
// exits.
struct HeldResolver
{
    enum : int { kGaveUpExitCode = 3 };
    // Answers 127.0.0.1 once released.
    static bool Resolve(const char*, uint32_t& address)
    {
        ++entered;
        for (int step = 0; step < 6000 && !released; ++step)
            usleep(10000);
        if (!released)
        {
            gaveUp = true;
            if (exitOnGiveUp)
                _exit(kGaveUpExitCode);
        }
        address = htonl(INADDR_LOOPBACK);
        return true;
    }
    static void Reset()
    {
        entered = 0;
        released = false;
        gaveUp = false;
    }
    // Whether count look-ups have come in, within a bound that only a broken
    // test reaches.
    static bool AwaitEntered(int count)
    {
        for (int step = 0; step < 6000 && entered < count; ++step)
            usleep(10000);
        return entered >= count;
    }
    static bool StillHolding() { return entered > 0 && !released && !gaveUp; }
    // Whether every look-up's worker has let go of its job, within a bound
    // that only a worker that never ends reaches.
    static bool AwaitNoLookUps()
    {
        using Orrery::ClientCore::HostNameLookUp;
        for (int step = 0; step < 6000 && HostNameLookUp::GetRunningCount() != 0; ++step)
            usleep(10000);
        return HostNameLookUp::GetRunningCount() == 0;
    }
    static inline std::atomic<int> entered{0};
    static inline std::atomic<bool> released{false};
    static inline std::atomic<bool> gaveUp{false};
    static inline std::atomic<bool> exitOnGiveUp{false};
};

// A watch over the main thread while the video system is up on an X
// display: Xlib, the window library and the GL driver (which draws and
// presents through the window library's connection) wait without end on a
// display that answered once and then stops. Once the window library's
// connection is handed to the watch, it is judged by its own traffic: the
// main thread blocked on it (or with bytes sent on it that the display has
// not taken) and nothing moving on it for HostDisplayProbe::kAnswerSeconds
// while the process serving it (the one holding its other end) is asleep or
// stopped, or kBusyAnswerFactor times as long whatever that process does,
// and it is shut, so that what waits on it returns as from a broken
// connection (a fresh connection the display still serves says nothing of
// this one). Before that (the window library's start), the connection the
// main thread waits on is judged so too, and once the main thread has made
// no progress for kStuckMilliseconds, the display is asked on a connection
// of the watch's own; when silent the main thread is sent the cut signal,
// whose handler (the shell's) leaves the start's call. Once a stop signal
// came, the main thread's time in calls on the display is bounded in all,
// and the display is cut at the bound as well, so that the run's shutdown
// is not held by a slow display, however it moves. The process keeps why.
// Platform layer; armed, marked and stopped on the main thread.
#pragma once

#include "HostDisplayProbe.h"

namespace Orrery {
namespace Platform {

class HostDisplayWatch
{
public:
    // The main thread, without progress this long during the window
    // library's start, has the display asked whether it still answers.
    static constexpr unsigned kStuckMilliseconds = 1000;
    // Once a stop signal came, the main thread spends at most this long
    // more inside calls on the display, in all (counted in the watch's own
    // looks, so that time the process was stopped does not count): then the
    // display is shut as a lost one (sooner when it is held in one call on
    // a display that says nothing).
    static constexpr unsigned kStopMilliseconds = 2000;

    // Arms the watch over the calling (main) thread, its calls and its
    // processor time, for the X display named (nothing for null), with the
    // display's silence bound in seconds; the watch's thread starts on the
    // first.
    static void Start(const char* display, unsigned silenceSeconds = HostDisplayProbe::kAnswerSeconds);
    // The main thread made progress: a call on the display began (inCall)
    // or ended.
    static void Mark(bool inCall = false);
    // The window library's connection, while it is open: the watch keeps a
    // duplicate of its own, so that what it shuts is that connection
    // whatever the process closes meanwhile.
    static void SetConnection(int descriptor);
    // Disarms the watch and closes its duplicate: nothing is shut or
    // signalled once it returns (before the window library closes its
    // connection, or once its start was given up).
    static void Stop();

    // A stop signal came: the main thread's time on the display is bounded
    // from now on (kStopMilliseconds). Safe in a signal handler.
    static void AskStop();
    // A stop signal came; any thread.
    static bool IsStopAsked();
    // The time the main thread has spent in calls on the display since the
    // first stop signal (the window library's calls, marked, and the
    // probe's waits), on the clock, in seconds; 0 before a stop. What the
    // run measured of the stop's bound. Main thread.
    static double GetSecondsOnDisplayAfterStop();
    // The main thread's probe waited so long on the display after the stop.
    static void CountProbeWaitAfterStop(double seconds);

    // The signal the main thread is sent when the display went silent
    // before its connection was handed over (a real-time one).
    static int GetCutSignal();

    // The watch found the display silent and cut it; any thread.
    static bool WasCut();
    // Why ("the X display ':N' did not answer within 5 seconds"); empty
    // before a cut.
    static const char* GetCutFailure();
};

} // namespace Platform
} // namespace Orrery

// A watch over the main thread while the video system is up on an X
// display: Xlib, the window library and the GL driver (which draws and
// presents through the window library's connection) wait without end on a
// display that answered once and then stops. The main thread marks its
// progress; once it has made none for kStuckMilliseconds, a thread of the
// watch's own asks the display for an answer on a connection of its own
// (HostDisplayProbe's bound). A display silent through it is cut, and the
// process keeps why: the window library's connection, once handed to the
// watch, is shut, so that what waits on it returns as from a broken
// connection; before that (the window library's start) the main thread is
// sent the cut signal, whose handler (the shell's) leaves the start's call.
// Platform layer; armed, marked and stopped on the main thread.
#pragma once

namespace Orrery {
namespace Platform {

class HostDisplayWatch
{
public:
    // The main thread, without progress this long, has the display asked
    // whether it still answers.
    static const unsigned kStuckMilliseconds = 1000;

    // Arms the watch over the calling (main) thread for the X display named
    // (nothing for null); the watch's thread starts on the first.
    static void Start(const char* display);
    // The main thread made progress (a call on the display began or ended).
    static void Mark();
    // The window library's connection, while it is open: the watch keeps a
    // duplicate of its own, so that what it shuts is that connection
    // whatever the process closes meanwhile.
    static void SetConnection(int descriptor);
    // Disarms the watch and closes its duplicate: nothing is shut or
    // signalled once it returns (before the window library closes its
    // connection, or once its start was given up).
    static void Stop();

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

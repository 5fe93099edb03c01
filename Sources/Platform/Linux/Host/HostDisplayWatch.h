// A watch over the video system's calls on the X display: Xlib waits
// without end on a display that answered once and then stops (part-way
// through the window's start, or later). The shell marks each call; once
// one has gone on for kStuckMilliseconds, a thread of the watch's own asks
// the display for an answer on a connection of its own (HostDisplayProbe's
// bound); a display silent through it has the process's connections to it
// shut, so that the call returns as from a broken connection, and the
// process keeps why. Platform layer; calls are marked on the main thread.
#pragma once

namespace Orrery {
namespace Platform {

class HostDisplayWatch
{
public:
    // A call that has gone on this long has the display asked whether it
    // still answers.
    static const unsigned kStuckMilliseconds = 1000;

    // A call on the display begins (the first starts the watch's thread,
    // when the video system uses an X display); nested calls count as one.
    // The depth before it, for EndCall.
    static unsigned BeginCall();
    // The call begun at depth ends (also when it was left by a jump).
    static void EndCall(unsigned depth);

    // The watch found the display silent and shut the connections to it;
    // any thread.
    static bool WasCut();
    // Why ("the X display ':N' did not answer within 5 seconds"); empty
    // before a cut.
    static const char* GetCutFailure();
};

} // namespace Platform
} // namespace Orrery

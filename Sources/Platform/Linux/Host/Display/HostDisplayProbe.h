// A probe of the X display that DISPLAY names, run before the video system
// connects to it: Xlib waits without end on a display that takes the
// connection and never answers (a hung server, a stale forward, a socket
// left by something else, one that greets and then says nothing). The probe
// connects where Xlib would, sends the connection's set-up with the
// authorization Xlib would send (the authority file's cookie), and, once
// the display accepts it, a request, and waits a bounded time for each
// answer. The bound is on the display's silence, counted in the probe's
// own waits: time the process was stopped or kept off a processor counts
// little, and time a local display's server was running or waiting for a
// processor counts only toward a longer bound (it is busy, not silent, but
// never waited for without end). Platform layer; what it learnt of a silent
// display is kept for the process.
#pragma once

#include <string>

namespace Orrery {
namespace Platform {

class HostDisplayProbe
{
public:
    // The longest silence of a display after the set-up, and again after
    // the request: it neither took what was sent (read it) nor answered.
    static constexpr unsigned kAnswerSeconds = 5;
    // A display that took the set-up or the request (one that serves the
    // connection, as a loaded machine lets it) is waited for this many times
    // longer for its answer. Local connections only: a TCP connection's
    // bytes are taken by the system.
    static constexpr unsigned kTakenAnswerFactor = 6;
    // The longest wait of all, counted whatever the server does, as a
    // multiple of the silence's bound: a server that runs (or waits for a
    // processor) all that time without answering is cut too.
    static constexpr unsigned kBusyAnswerFactor = kTakenAnswerFactor;

    // False, with why in failure, when the X display that DISPLAY names
    // did not answer within kAnswerSeconds; later calls then answer so at
    // once. Nothing is logged: the caller says it, once. True when it
    // answered the set-up and the request (whatever it said), refused the
    // set-up, closed, is not there, or when no X display
    // is named or the video system is asked to use another (what goes wrong
    // there is the video system's to say).
    // The probe's connection to a display that answered is held open until
    // Release: an X server whose last client leaves resets, and would drop
    // the video system's connection made during the reset. Main thread only.
    static bool Answers(std::string& failure);
    // Closes the connection Answers held (once the video system connected).
    static void Release();
    // The same for the display named, with a silence of seconds, and
    // nothing kept but the connection of a display that answered, in held
    // when given; with the cookies of the authority file named (null: the
    // one GetAuthorityFile names now). Any thread, when authority is given.
    // The main thread's probe (mainThread) gives up once a stop signal came
    // and it waited HostDisplayWatch::kStopMilliseconds more in all.
    static bool DisplayAnswers(const std::string& display, double seconds, std::string& failure,
                               int* held = nullptr, const char* authority = nullptr, bool mainThread = false);
    // The authority file Xlib reads (XAUTHORITY, else ~/.Xauthority); empty
    // when none. From the environment: main thread only (another thread
    // may read it while the main thread sets a variable).
    static std::string GetAuthorityFile();
    // The X display the video system will connect to (DISPLAY, when it
    // uses X); null when none.
    static const char* GetDisplayName();

    // The connection leads to the X display named: its peer is an address
    // the display listens at (a socket's path, or the TCP port of its
    // number). Any thread.
    static bool IsDisplayConnection(const std::string& display, int connection);
    // Whether who serves a local connection is at work, for its silence's
    // bound: the process holding the connection's other end now (named
    // afresh at each ask: a server that forked a child for the connection
    // and then closed its own copy is no longer it), running or waiting
    // only for a processor, or waiting on a child of its own that does (a
    // server compiles its keymap in one). No other process counts. True too
    // when the other end cannot be named (another process namespace, a
    // server of another user): its silence is given the longer bound, as a
    // busy server's is, since a live display lost is a run lost, and a
    // wedged one costs kBusyAnswerFactor times the wait. False over TCP,
    // whose server is not this machine's to judge. Any thread.
    static bool IsServerBusy(int connection);
};

} // namespace Platform
} // namespace Orrery

// A probe of the X display that DISPLAY names, run before the video system
// connects to it: Xlib waits without end on a display that takes the
// connection and never answers (a hung server, a stale forward, a socket
// left by something else). The probe connects where Xlib would, sends the
// connection's set-up and waits a bounded time for any answer. Platform
// layer; main thread only; what it learnt of a silent display is kept for
// the process.
#pragma once

#include <string>

namespace Orrery {
namespace Platform {

class HostDisplayProbe
{
public:
    // The longest wait for a display to take the connection and answer.
    static const unsigned kAnswerSeconds = 5;

    // False, with why in failure, when the X display that DISPLAY names
    // did not answer within kAnswerSeconds; later calls then answer so at
    // once. True when it answered (whatever it said), refused, is not
    // there, or when no X display is named or the video system is asked to
    // use another (what goes wrong there is the video system's to say).
    static bool Answers(std::string& failure);
    // The same for the display named, waiting at most seconds, and
    // nothing kept.
    static bool DisplayAnswers(const std::string& display, double seconds, std::string& failure);
};

} // namespace Platform
} // namespace Orrery

// The system log of the Linux host: lines the shell writes outside the engine
// log (the device console's stand-in). Standard error by default; tests
// install a sink to collect the lines. On standard error the console's quiet
// mode (HostLog) hides the plain lines, the engine's messages and the shell's
// own notes alike, and keeps the warnings and errors. Platform layer, main
// thread only.
#pragma once

namespace Orrery {
namespace Platform {

class HostSystemLog
{
public:
    typedef void (*Sink)(const char* line);

    // One line; a missing newline is added on standard error. A line the
    // engine's log hands over keeps that line's kind; any other is a note.
    static void Write(const char* text);
    static void WriteF(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // A problem of the shell's own (a view, a movie or a path it cannot
    // use): shown as a warning whatever the console's mode.
    static void Warn(const char* text);
    static void WarnF(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Null goes back to standard error.
    static void SetSink(Sink sink);
};

} // namespace Platform
} // namespace Orrery

// The system log of the Linux host: lines the shell writes outside the engine
// log (the device console's stand-in). Standard error by default; tests
// install a sink to collect the lines. On standard error the engine's
// messages follow the console's quiet mode (HostLog). Platform layer, main
// thread only.
#pragma once

namespace Orrery {
namespace Platform {

class HostSystemLog
{
public:
    typedef void (*Sink)(const char* line);

    // One line; a missing newline is added on standard error.
    static void Write(const char* text);
    static void WriteF(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Null goes back to standard error.
    static void SetSink(Sink sink);
};

} // namespace Platform
} // namespace Orrery

// The host side of the engine log on Linux: the three console sinks that the
// shell registers with the log, and the log file the host opens and closes.
// Stands in for the device console; owned by the application shell.
#pragma once

#include <cstdio>

namespace Orrery {
namespace Platform {

class HostLog
{
public:
    // Messages go to standard output, warnings and errors to standard error.
    static void MessageSink(int category, const char* text);
    static void WarningSink(int category, const char* text);
    static void ErrorSink(int category, const char* text);
    // Registers the three sinks with the engine log.
    static void RegisterSinks();

    // Opens path for writing (emptying it) and hands the stream to the engine
    // log, also when the open failed (the log then has no file). Closes a file
    // opened before. False when the file could not be opened.
    static bool OpenLogFile(const char* path);
    // Detaches the stream from the engine log first, then closes it.
    static void CloseLogFile();
};

} // namespace Platform
} // namespace Orrery

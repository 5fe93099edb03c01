// The host side of the engine log on Linux: the three console sinks that the
// shell registers with the log, the console's quiet mode, and the log file the
// host opens and closes. Stands in for the device console; owned by the
// application shell. Main thread sets; any thread that logs reads.
#pragma once

#include "EngineCore/LowLevel/Core/LogLineKind.h"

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

    // Quiet: the console drops the engine's messages (its warnings and errors
    // still show); the log file keeps every line either way. Off by default.
    static void SetQuiet(bool quiet);
    static bool IsQuiet();
    // Whether a line of this kind reaches the console; lines from outside the
    // engine log (kLogLineNone) always do.
    static bool ShowsOnConsole(EngineCore::LogLineKind kind);

    // Opens path for writing (emptying it) and hands the stream to the engine
    // log, also when the open failed (the log then has no file). Closes a file
    // opened before. False when the file could not be opened.
    static bool OpenLogFile(const char* path);
    // Detaches the stream from the engine log first, then closes it.
    static void CloseLogFile();
};

} // namespace Platform
} // namespace Orrery

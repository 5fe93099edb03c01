// The host side of the engine log on Linux: the three console sinks that the
// shell registers with the log, the console's quiet mode, and the log file the
// host opens and closes. Stands in for the device console; owned by the
// application shell. Main thread sets; any thread that logs reads. The
// console shows every line printable; a game's own texts are also cut and
// bounded there, as script errors are, while the log file keeps them whole.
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
    // One line of the kind on the stream, marked as the sinks mark it, its
    // text printable (a trailing line end dropped). A game's text (see
    // EngineCore::IsLoggingGameText) is cut at 1 KiB with its length, and as
    // a warning or error shown once per run and within the console's share
    // for such texts (each different one once, 256 different ones and 16
    // KiB at most; a line says when the rest are left to the log file).
    static void WriteConsoleLine(FILE* stream, EngineCore::LogLineKind kind, const char* text);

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

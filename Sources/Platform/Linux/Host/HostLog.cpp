/*
 * Prints the engine log's lines to the console and manages the file the log writes to. Once
 * registered, the sinks are called by the log, and only plain messages ask the quiet flag before
 * they print.
 */
#include "HostLog.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <atomic>

namespace Orrery {
namespace Platform {

using EngineCore::Log;

namespace {
FILE* s_logFile = nullptr;
// Relaxed order is enough: the flag guards no other data, and a logging thread may see a change
// slightly late.
std::atomic<bool> s_quiet{false};

void Print(FILE* stream, const char* marker, const char* text)
{
    fprintf(stream, "%s%s\n", marker, text ? text : "");
    // Flushed per line, so that the line is out even if the process dies next.
    fflush(stream);
}
} // namespace

void HostLog::MessageSink(int, const char* text)
{
    if (ShowsOnConsole(EngineCore::kLogLineMessage))
        Print(stdout, "", text);
}
void HostLog::WarningSink(int, const char* text) { Print(stderr, "Warning: ", text); }
void HostLog::ErrorSink(int, const char* text) { Print(stderr, "Error: ", text); }

void HostLog::RegisterSinks()
{
    Log::SetMessageCallback(&MessageSink);
    Log::SetWarningCallback(&WarningSink);
    Log::SetErrorCallback(&ErrorSink);
}

void HostLog::SetQuiet(bool quiet) { s_quiet.store(quiet, std::memory_order_relaxed); }

bool HostLog::IsQuiet() { return s_quiet.load(std::memory_order_relaxed); }

bool HostLog::ShowsOnConsole(EngineCore::LogLineKind kind) { return kind != EngineCore::kLogLineMessage || !IsQuiet(); }

bool HostLog::OpenLogFile(const char* path)
{
    CloseLogFile();
    if (!path || !path[0])
        return false;
    s_logFile = fopen(path, "w");
    Log::SetLogFile(s_logFile);
    return s_logFile != nullptr;
}

void HostLog::CloseLogFile()
{
    if (!s_logFile)
        return;
    // Detached before fclose, so that the log does not keep a closed stream.
    Log::SetLogFile(nullptr);
    fclose(s_logFile);
    s_logFile = nullptr;
}

} // namespace Platform
} // namespace Orrery

#include "HostLog.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace Platform {

using EngineCore::Log;

namespace {
FILE* s_logFile = nullptr;

void Print(FILE* stream, const char* marker, const char* text)
{
    fprintf(stream, "%s%s\n", marker, text ? text : "");
    fflush(stream);
}
} // namespace

void HostLog::MessageSink(int, const char* text) { Print(stdout, "", text); }
void HostLog::WarningSink(int, const char* text) { Print(stderr, "Warning: ", text); }
void HostLog::ErrorSink(int, const char* text) { Print(stderr, "Error: ", text); }

void HostLog::RegisterSinks()
{
    Log::SetMessageCallback(&MessageSink);
    Log::SetWarningCallback(&WarningSink);
    Log::SetErrorCallback(&ErrorSink);
}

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
    Log::SetLogFile(nullptr);
    fclose(s_logFile);
    s_logFile = nullptr;
}

} // namespace Platform
} // namespace Orrery

#include "HostSystemLog.h"

#include "HostLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Orrery {
namespace Platform {

namespace {
HostSystemLog::Sink s_sink = nullptr;
const size_t kLineCapacity = 1024;
} // namespace

namespace {
void WriteLine(EngineCore::LogLineKind kind, const char* text)
{
    const char* line = text ? text : "";
    if (s_sink)
    {
        s_sink(line);
        return;
    }
    if (HostLog::ShowsOnConsole(kind))
        HostLog::WriteConsoleLine(stderr, kind, line);
}
} // namespace

void HostSystemLog::Write(const char* text)
{
    // Lines of the engine's log keep their kind: the console keeps what its
    // mode shows, marked as the host's own sinks mark them.
    const EngineCore::LogLineKind kind = EngineCore::GetLogCallbackLineKind();
    WriteLine(kind == EngineCore::kLogLineNone ? EngineCore::kLogLineMessage : kind, text);
}

void HostSystemLog::WriteF(const char* format, ...)
{
    char line[kLineCapacity];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    Write(line);
}

void HostSystemLog::Warn(const char* text) { WriteLine(EngineCore::kLogLineWarning, text); }

void HostSystemLog::WarnF(const char* format, ...)
{
    char line[kLineCapacity];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    Warn(line);
}

void HostSystemLog::SetSink(Sink sink) { s_sink = sink; }

} // namespace Platform
} // namespace Orrery

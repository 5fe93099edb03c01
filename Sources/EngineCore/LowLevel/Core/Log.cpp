/*
 * Carries a log line from the calling thread to up to two places: the host callback registered for
 * its kind, then the log file. The plain, String and printf-style entry points all meet in Emit,
 * which first drops a line whose kind is muted, whose text is empty, or that comes while logging
 * is off. Callbacks, file, flags and mute counters are process-wide atomics, while the kind being
 * delivered and the game-text mark are per thread. Init clears the category names and starts a new
 * LogOnce run, so names have to be registered after it.
 */
#include "Log.h"
#include "LogLineKind.h"

#include "String.h"

#include <atomic>
#include <cstdarg>
#include <ctime>
#include <sys/time.h>

namespace Orrery {
namespace EngineCore {

namespace {
enum Kind { kMessage, kWarning, kError, kKindCount };

// Engine threads log too: flags and counters are read without a lock.
std::atomic<uint8_t> s_enableFlags{1};
// One counter per kind; lines pass only at 0, so nested mutes hold until the last one is undone.
std::atomic<uint8_t> s_muteCounts[kKindCount];
std::atomic<Log::Callback> s_callbacks[kKindCount];
std::atomic<FILE*> s_logFile{nullptr};
const char* s_categoryNames[kLogCategoryCount];
thread_local LogLineKind t_callbackKind = kLogLineNone;
thread_local bool t_gameText = false;
// Starts above LogOnce's initial 0, so that every latch fires once at first.
std::atomic<uint32_t> s_run{1};

const char* const kFileFormats[kKindCount] = {
    "[%.2d/%.2d %.2d:%.2d:%.2d] ... %s\n",
    "[%.2d/%.2d %.2d:%.2d:%.2d] !!! %s\n",
    "[%.2d/%.2d %.2d:%.2d:%.2d] XXX %s\n",
};

bool Dropped(Kind kind, const char* text)
{
    if (s_muteCounts[kind].load(std::memory_order_relaxed) != 0)
        return true;
    if ((s_enableFlags.load(std::memory_order_relaxed) & 1) == 0)
        return true;
    return !text || !text[0];
}

void Emit(Kind kind, int category, const char* text)
{
    if (Dropped(kind, text))
        return;
    if (Log::Callback callback = s_callbacks[kind].load(std::memory_order_acquire))
    {
        static const LogLineKind kLineKinds[kKindCount] = {kLogLineMessage, kLogLineWarning, kLogLineError};
        // A callback may log in turn: the outer line's kind comes back after.
        const LogLineKind outer = t_callbackKind;
        t_callbackKind = kLineKinds[kind];
        callback(category, text);
        t_callbackKind = outer;
    }
    if (FILE* file = s_logFile.load(std::memory_order_acquire))
    {
        struct timeval now;
        gettimeofday(&now, nullptr);
        // localtime_r fills this local struct, so threads logging together share no time buffer.
        // tm_mon counts from 0, hence the + 1 below: 7 March at 14:05:09 prints as 03/07 14:05:09.
        struct tm local;
        time_t seconds = now.tv_sec;
        localtime_r(&seconds, &local);
        fprintf(file, kFileFormats[kind], local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, text);
        fflush(file);
    }
}

// Tests the format before spending time on formatting. Emit then tests the result again, so "%s"
// with an empty argument is dropped too.
void EmitFormatted(Kind kind, int category, const char* format, va_list args)
{
    if (Dropped(kind, format))
        return;
    thread_local char buffer[8192];
    vsnprintf(buffer, sizeof(buffer), format, args);
    Emit(kind, category, buffer);
}
} // namespace

void Log::Message(int category, const char* text) { Emit(kMessage, category, text); }
void Log::Warning(int category, const char* text) { Emit(kWarning, category, text); }
void Log::Error(int category, const char* text) { Emit(kError, category, text); }
void Log::Message(int category, const String& text) { Emit(kMessage, category, text.GetBuffer()); }
void Log::Warning(int category, const String& text) { Emit(kWarning, category, text.GetBuffer()); }
void Log::Error(int category, const String& text) { Emit(kError, category, text.GetBuffer()); }

// The variable arguments can only be opened inside the variadic function itself, so this expands
// there and relies on its parameters being named category and format.
#define LUMO_LOG_FORMATTED(kind)                         \
    va_list args;                                        \
    va_start(args, format);                              \
    EmitFormatted(kind, category, format, args);         \
    va_end(args)

void Log::MessageF(int category, const char* format, ...) { LUMO_LOG_FORMATTED(kMessage); }
void Log::WarningF(int category, const char* format, ...) { LUMO_LOG_FORMATTED(kWarning); }
void Log::ErrorF(int category, const char* format, ...) { LUMO_LOG_FORMATTED(kError); }

#undef LUMO_LOG_FORMATTED

LogLineKind GetLogCallbackLineKind() { return t_callbackKind; }

bool IsLoggingGameText() { return t_gameText; }

// Remembers the previous mark, so that an inner scope's end leaves the text marked while an outer
// one still lives.
GameTextScope::GameTextScope() : m_outer(t_gameText) { t_gameText = true; }

GameTextScope::~GameTextScope() { t_gameText = m_outer; }

void Log::SetEnabled(uint8_t flags) { s_enableFlags.store(flags, std::memory_order_relaxed); }
bool Log::IsEnabled() { return (s_enableFlags.load(std::memory_order_relaxed) & 1) != 0; }

void Log::SetLogFile(FILE* stream) { s_logFile.store(stream, std::memory_order_release); }
void Log::SetMessageCallback(Callback callback) { s_callbacks[kMessage].store(callback, std::memory_order_release); }
void Log::SetWarningCallback(Callback callback) { s_callbacks[kWarning].store(callback, std::memory_order_release); }
void Log::SetErrorCallback(Callback callback) { s_callbacks[kError].store(callback, std::memory_order_release); }

void Log::MuteAll()
{
    for (auto& count : s_muteCounts)
        count.fetch_add(1, std::memory_order_relaxed);
}

// Must match an earlier MuteAll: a surplus call takes a counter from 0 to 255, which mutes that
// kind.
void Log::UnmuteAll()
{
    for (auto& count : s_muteCounts)
        count.fetch_sub(1, std::memory_order_relaxed);
}

uint8_t Log::GetMessageMuteCount() { return s_muteCounts[kMessage].load(std::memory_order_relaxed); }
uint8_t Log::GetWarningMuteCount() { return s_muteCounts[kWarning].load(std::memory_order_relaxed); }
uint8_t Log::GetErrorMuteCount() { return s_muteCounts[kError].load(std::memory_order_relaxed); }

void Log::Init()
{
    s_run.fetch_add(1, std::memory_order_relaxed);
    // Empties the table first, because SetCategoryName keeps a name that is already there.
    Shutdown();
    s_categoryNames[kLogCategoryNone] = "None";
}

// Stores the pointer, not a copy, so the string must stay valid until Shutdown drops it. An 8-bit
// index cannot leave the 256-entry table.
void Log::SetCategoryName(uint8_t index, const char* name)
{
    if (!s_categoryNames[index])
        s_categoryNames[index] = name;
}

const char* Log::GetCategoryName(uint8_t index) { return s_categoryNames[index]; }

bool LogOnce::First()
{
    const uint32_t run = s_run.load(std::memory_order_relaxed);
    // The exchange lets one thread alone see the old value. With run 1 the latch goes from 0 to 1
    // and gives true, then gives false until Init makes the run 2.
    return m_run.exchange(run, std::memory_order_relaxed) != run;
}

void Log::Shutdown()
{
    for (auto& name : s_categoryNames)
        name = nullptr;
}

} // namespace EngineCore
} // namespace Orrery

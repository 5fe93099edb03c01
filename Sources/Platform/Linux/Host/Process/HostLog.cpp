/*
 * Puts the engine log's lines on the console and gives the log its file. RegisterSinks hooks up
 * three sinks that end in WriteConsoleLine, which adds the marker and then takes one of two ways:
 * ordinary lines are printed at once, while game text passes under a lock through an account that
 * limits how many warnings and errors are shown. The quiet flag holds back messages only. The file
 * is opened and closed here, and Log is handed just the pointer.
 */
#include "HostLog.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/LoggedTextAccount.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace Orrery {
namespace Platform {

using EngineCore::Log;

namespace {
FILE* s_logFile = nullptr;
std::atomic<bool> s_quiet{false};

// The console's account of a game's warnings and errors; any thread logs.
std::mutex s_gameTextMutex;
EngineCore::LoggedTextAccount s_gameTexts;

// The game text's line on the console, under the lock; null when it is not
// shown.
const char* GameTextLine(EngineCore::LogLineKind kind, const char* text, size_t length,
                         char (&line)[EngineCore::kLoggedTextCapacity])
{
    using EngineCore::LoggedTextAccount;
    // Plain messages skip the account, so they use up none of the room for warnings and errors.
    if (kind == EngineCore::kLogLineMessage || kind == EngineCore::kLogLineNone)
    {
        EngineCore::WriteLoggedText(line, text, length);
        return line;
    }
    // The account follows the log's runs, as the log's once-only lines do.
    static EngineCore::LogOnce s_run;
    if (s_run.First())
        s_gameTexts.Reset();
    // For the two limits the notice replaces the text in line, and the caller prints it with the
    // marker of the warning or error that met the limit.
    switch (s_gameTexts.Take(text, length, line))
    {
    case LoggedTextAccount::kSay: return line;
    case LoggedTextAccount::kNowFull:
        std::snprintf(line, sizeof(line),
                      "The game's warnings and errors have filled their %u KiB of the console: further new ones "
                      "are in the log file only",
                      static_cast<unsigned>(LoggedTextAccount::kLoggedTotal / 1024));
        return line;
    case LoggedTextAccount::kNowCapped:
        std::snprintf(line, sizeof(line),
                      "More than %u different warnings and errors from the game: further new ones are in the log "
                      "file only",
                      static_cast<unsigned>(LoggedTextAccount::kKeptDistinct));
        return line;
    default: return nullptr;
    }
}
} // namespace

void HostLog::WriteConsoleLine(FILE* stream, EngineCore::LogLineKind kind, const char* text)
{
    const char* marker = kind == EngineCore::kLogLineWarning ? "Warning: "
                         : kind == EngineCore::kLogLineError ? "Error: "
                                                              : "";
    // One final newline is dropped because the formats below add their own: "done\n" goes from
    // length 5 to 4.
    size_t length = text ? std::strlen(text) : 0;
    if (length > 0 && text[length - 1] == '\n')
        --length;
    if (!EngineCore::IsLoggingGameText())
    {
        fprintf(stream, "%s%s\n", marker, EngineCore::Printable(text, length).c_str());
        fflush(stream);
        return;
    }
    // Held until the line is printed, since line points into the static s_line that all threads
    // share; an earlier release would let another thread overwrite it.
    std::lock_guard<std::mutex> lock(s_gameTextMutex);
    static char s_line[EngineCore::kLoggedTextCapacity];
    if (const char* line = GameTextLine(kind, text ? text : "", length, s_line))
    {
        fprintf(stream, "%s%s\n", marker, line);
        fflush(stream);
    }
}

void HostLog::MessageSink(int, const char* text)
{
    if (ShowsOnConsole(EngineCore::kLogLineMessage))
        WriteConsoleLine(stdout, EngineCore::kLogLineMessage, text);
}
void HostLog::WarningSink(int, const char* text) { WriteConsoleLine(stderr, EngineCore::kLogLineWarning, text); }
void HostLog::ErrorSink(int, const char* text) { WriteConsoleLine(stderr, EngineCore::kLogLineError, text); }

void HostLog::RegisterSinks()
{
    Log::SetMessageCallback(&MessageSink);
    Log::SetWarningCallback(&WarningSink);
    Log::SetErrorCallback(&ErrorSink);
}

// Relaxed order is enough: the flag stands alone and publishes no other data.
void HostLog::SetQuiet(bool quiet) { s_quiet.store(quiet, std::memory_order_relaxed); }

bool HostLog::IsQuiet() { return s_quiet.load(std::memory_order_relaxed); }

bool HostLog::ShowsOnConsole(EngineCore::LogLineKind kind) { return kind != EngineCore::kLogLineMessage || !IsQuiet(); }

bool HostLog::OpenLogFile(const char* path)
{
    // Comes before the path check, so an empty path also ends the logging to the previous file.
    CloseLogFile();
    if (!path || !path[0])
        return false;
    s_logFile = fopen(path, "w");
    // Passed on even when fopen failed, so Log then holds null.
    Log::SetLogFile(s_logFile);
    return s_logFile != nullptr;
}

void HostLog::CloseLogFile()
{
    if (!s_logFile)
        return;
    // Log must let go of the stream before fclose, or a later line could be written to a closed
    // file.
    Log::SetLogFile(nullptr);
    fclose(s_logFile);
    s_logFile = nullptr;
}

} // namespace Platform
} // namespace Orrery

// The engine's single diagnostic channel: messages, warnings and errors, each
// with a category number, sent to the host's sink of that kind and appended
// to the log file when one is set. Process-wide; any thread may log. The host
// owns the log file stream and the sinks; the log only borrows them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace Orrery {
namespace EngineCore {

class String;

// Category numbers named by the kernel at start.
enum LogCategory
{
    kLogCategoryNone = 0,
    kLogCategoryDebug = 1,
    kLogCategoryRendering = 2,
    kLogCategoryLoadSave = 3,
    kLogCategoryImport = 4,
    kLogCategoryScripting = 5,
    kLogCategoryGame = 6,
    kLogCategorySound = 7,
    kLogCategoryExport = 8,
    kLogCategoryEditor = 9,
    kLogCategoryNetwork = 116,
    kLogCategoryCount = 256
};

class Log
{
public:
    typedef void (*Callback)(int category, const char* text);

    // A line is dropped while its kind is muted, while logging is off, or when
    // the text is null or empty.
    static void Message(int category, const char* text);
    static void Warning(int category, const char* text);
    static void Error(int category, const char* text);
    static void Message(int category, const String& text);
    static void Warning(int category, const String& text);
    static void Error(int category, const String& text);

    // printf-style; nothing is formatted when the line would be dropped. Each
    // thread formats into its own 8192-byte buffer; longer texts are cut.
    static void MessageF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void WarningF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void ErrorF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Flags are stored whole; bit 0 turns logging on.
    static void SetEnabled(uint8_t flags);
    static bool IsEnabled();

    // Lines are appended and flushed to this stream from now on (null: none).
    static void SetLogFile(FILE* stream);
    static void SetMessageCallback(Callback callback);
    static void SetWarningCallback(Callback callback);
    static void SetErrorCallback(Callback callback);

    // Mute counters of the three kinds (8-bit, wrapping). Silent loads raise
    // all three around their work.
    static void MuteAll();
    static void UnmuteAll();
    static uint8_t GetMessageMuteCount();
    static uint8_t GetWarningMuteCount();
    static uint8_t GetErrorMuteCount();

    // Category names, for the host's use; the first registration wins. Init
    // also starts a new run for the LogOnce latches.
    static void Init();
    static void SetCategoryName(uint8_t index, const char* name);
    static const char* GetCategoryName(uint8_t index);
    static void Shutdown();
};

// The latch of a line that could otherwise repeat every frame: First is true
// once per run of the engine (each Log::Init starts one). Any thread.
class LogOnce
{
public:
    bool First();

private:
    std::atomic<uint32_t> m_run{0};
};

} // namespace EngineCore
} // namespace Orrery

// Logs the warning the first time this line is reached in the run.
#define LUMO_WARNING_ONCE(category, text)                         \
    do                                                            \
    {                                                             \
        static ::Orrery::EngineCore::LogOnce lumoOnce;            \
        if (lumoOnce.First())                                     \
            ::Orrery::EngineCore::Log::Warning((category), (text)); \
    } while (0)

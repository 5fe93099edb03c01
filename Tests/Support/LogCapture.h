// The log's messages, warnings and errors collected as lines for tests to
// look at: the one log capture of the tests. Tests only. Worker threads may
// log while it is installed; read the lines on the main thread once they
// are done (Lines()), or take a copy at any time (Texts(), Warnings()).
#pragma once

#include "EngineCore/LowLevel/Core/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace LogCapture {

struct Line
{
    char kind; // 'M', 'W' or 'E'
    int category;
    std::string text;
};

inline std::vector<Line>& Lines()
{
    static std::vector<Line> lines;
    return lines;
}

inline std::mutex& LinesLock()
{
    static std::mutex lock;
    return lock;
}

inline void Add(char kind, int category, const char* text)
{
    std::lock_guard<std::mutex> lock(LinesLock());
    Lines().push_back({kind, category, text});
}

inline void OnMessage(int category, const char* text) { Add('M', category, text); }
inline void OnWarning(int category, const char* text) { Add('W', category, text); }
inline void OnError(int category, const char* text) { Add('E', category, text); }

inline void Clear()
{
    std::lock_guard<std::mutex> lock(LinesLock());
    Lines().clear();
}

// The texts of one kind ('M', 'W' or 'E'), oldest first.
inline std::vector<std::string> Texts(char kind)
{
    std::lock_guard<std::mutex> lock(LinesLock());
    std::vector<std::string> texts;
    for (const Line& line : Lines())
    {
        if (line.kind == kind)
            texts.push_back(line.text);
    }
    return texts;
}

inline std::vector<std::string> Messages() { return Texts('M'); }
inline std::vector<std::string> Warnings() { return Texts('W'); }

// Enables the log and routes its three kinds here, starting empty.
inline void Install()
{
    Clear();
    Orrery::EngineCore::Log::SetEnabled(1);
    Orrery::EngineCore::Log::SetMessageCallback(OnMessage);
    Orrery::EngineCore::Log::SetWarningCallback(OnWarning);
    Orrery::EngineCore::Log::SetErrorCallback(OnError);
}

inline void Uninstall()
{
    Orrery::EngineCore::Log::SetMessageCallback(nullptr);
    Orrery::EngineCore::Log::SetWarningCallback(nullptr);
    Orrery::EngineCore::Log::SetErrorCallback(nullptr);
}

inline bool Logged(char kind, const std::string& text)
{
    for (const Line& line : Lines())
    {
        if (line.kind == kind && line.text == text)
            return true;
    }
    return false;
}

inline bool LoggedIn(char kind, int category, const std::string& text)
{
    for (const Line& line : Lines())
    {
        if (line.kind == kind && line.category == category && line.text == text)
            return true;
    }
    return false;
}

// True when a line of the kind holds part anywhere in its text.
inline bool Contains(char kind, const std::string& part)
{
    for (const std::string& text : Texts(kind))
    {
        if (text.find(part) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace LogCapture

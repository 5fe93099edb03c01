// The log's messages, warnings and errors collected as lines for tests to
// look at. Tests only; main thread.
#pragma once

#include "EngineCore/LowLevel/Core/Log.h"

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

inline void OnMessage(int category, const char* text) { Lines().push_back({'M', category, text}); }
inline void OnWarning(int category, const char* text) { Lines().push_back({'W', category, text}); }
inline void OnError(int category, const char* text) { Lines().push_back({'E', category, text}); }

// Enables the log and routes its three kinds here, starting empty.
inline void Install()
{
    Lines().clear();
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

} // namespace LogCapture

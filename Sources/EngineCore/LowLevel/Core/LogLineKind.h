// Which kind of engine log line is being handed to a host callback, for a
// host that registers one callback for several kinds and still tells them
// apart (a console that shows warnings but not messages), and whether the
// line is a game's own text (what its scripts log), which a console bounds.
// Core library; the answers are per thread.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

enum LogLineKind : uint8_t
{
    kLogLineNone,
    kLogLineMessage,
    kLogLineWarning,
    kLogLineError
};

// The kind of the line whose host callback runs on this thread; none outside
// a callback.
LogLineKind GetLogCallbackLineKind();

// Whether the lines logged on this thread are a game's own text: true while
// a GameTextScope lives on it.
bool IsLoggingGameText();

// Marks the lines logged on this thread while it lives as a game's text.
class GameTextScope
{
public:
    GameTextScope();
    ~GameTextScope();
    GameTextScope(const GameTextScope&) = delete;
    GameTextScope& operator=(const GameTextScope&) = delete;

private:
    bool m_outer;
};

} // namespace EngineCore
} // namespace Orrery

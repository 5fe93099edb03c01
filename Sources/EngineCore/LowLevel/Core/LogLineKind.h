// Which kind of engine log line is being handed to a host callback, for a
// host that registers one callback for several kinds and still tells them
// apart (a console that shows warnings but not messages). Core library; the
// answer is per thread.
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

} // namespace EngineCore
} // namespace Orrery

// The run's account of script errors: each runtime error of a script call or
// chunk is said once as a warning (category scripting) with the text the
// script host formatted (model, function, line, Lua's message), and every
// occurrence is counted, so that a script failing every frame neither floods
// the log nor slows the frame (a LoggedTextAccount: printable, cut with the
// text's length, all the texts of a run within their share of the log). The
// host reads the count and the first error when the run ends. Script layer;
// process-wide, main thread only (scripts run there); fixed storage, so
// recording allocates nothing.
#pragma once

#include "EngineCore/LowLevel/Core/LoggedTextAccount.h"

#include <cstddef>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

class ScriptErrors
{
public:
    enum : uint32_t
    {
        kKeptDistinct = LoggedTextAccount::kKeptDistinct,
        kLoggedTextLength = EngineCore::kLoggedTextLength,
        kLoggedTotal = LoggedTextAccount::kLoggedTotal,
        // Room for a logged text, as the first error is kept for the run's
        // last lines.
        kTextCapacity = kLoggedTextCapacity
    };

    // One error, with the text the script host formatted (any bytes). Logs
    // it when it is the first of its text in the run (a new run of the log
    // starts a new account) and the run's share of the log has room; true
    // then. Null or empty text stands for an error without a message.
    static bool Record(const char* text, size_t length);
    static bool Record(const char* text);
    // Errors recorded in the run, repeats included (saturates).
    static uint32_t GetCount();
    // Different texts among them, at most kKeptDistinct.
    static uint32_t GetDistinctCount();
    // Whether more different texts came than were kept apart.
    static bool IsDistinctCountCapped();
    // The run's first error text as the log shows it; empty when there was
    // none.
    static const char* GetFirst();
    static void Reset();
};

} // namespace EngineCore
} // namespace Orrery

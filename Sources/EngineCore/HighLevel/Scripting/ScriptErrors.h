// The run's account of script errors: each runtime error of a script call or
// chunk is said once as a warning (category scripting) with the text the
// script host formatted (model, function, line, Lua's message), and every
// occurrence is counted, so that a script failing every frame neither floods
// the log nor slows the frame. What is logged is the text's printable form
// (a game's bytes cannot drive the terminal), cut at kLoggedTextLength with
// the text's length, and all the texts logged in a run stay within
// kLoggedTotal. The host reads the count and the first error
// when the run ends. Script layer; process-wide, main thread only (scripts
// run there); fixed storage, so recording allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

class ScriptErrors
{
public:
    enum : uint32_t
    {
        // Different errors told apart; past them, new ones are counted only.
        kKeptDistinct = 256,
        // A longer text is logged cut, with its length.
        kLoggedTextLength = 1024,
        // What the logged texts of a run may take together; past it, new
        // ones are counted only.
        kLoggedTotal = 16 * 1024,
        // Room for a logged text, as the first error is kept for the run's
        // last lines.
        kTextCapacity = kLoggedTextLength + 64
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

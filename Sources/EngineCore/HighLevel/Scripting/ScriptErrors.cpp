/*
 * Passes script errors through one shared account that decides which texts reach the log. Record
 * starts a fresh account when the log starts a new run, keeps the first text, then turns the
 * account's verdict into a warning, a notice or silence. The getters and Reset work on that same
 * state.
 */
#include "ScriptErrors.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const char* const kNoMessage = "a script failed without an error message";

struct State
{
    LoggedTextAccount account;
    char first[ScriptErrors::kTextCapacity] = {};
};

// Built at first use and shared by every member, so Reset replaces the count and the first text
// together.
State& Current()
{
    static State s_state;
    return s_state;
}
} // namespace

bool ScriptErrors::Record(const char* text) { return Record(text, text ? std::strlen(text) : 0); }

bool ScriptErrors::Record(const char* text, size_t length)
{
    // The account follows the log's runs, as the log's once-only lines do.
    static LogOnce s_run;
    if (s_run.First())
        Reset();
    State& state = Current();
    if (!text || length == 0)
    {
        text = kNoMessage;
        length = std::strlen(kNoMessage);
    }
    // Static: a script's deep call stack need not hold the room.
    static char s_line[kTextCapacity];
    // Must come before Take, which counts this error: a count of 0 is what marks the run's first
    // one.
    if (state.account.GetCount() == 0)
        WriteLoggedText(state.first, text, length);
    // Only kSay logs the text itself and returns true; the two notices log a limit instead and
    // return false.
    switch (state.account.Take(text, length, s_line))
    {
    case LoggedTextAccount::kSay: Log::Warning(kLogCategoryScripting, s_line); return true;
    case LoggedTextAccount::kNowFull:
        Log::WarningF(kLogCategoryScripting,
                      "Script errors have filled their %u KiB of the log: further new ones are counted, not logged",
                      static_cast<unsigned>(kLoggedTotal / 1024));
        return false;
    case LoggedTextAccount::kNowCapped:
        Log::WarningF(kLogCategoryScripting,
                      "More than %u different script errors: further new ones are counted, not logged",
                      static_cast<unsigned>(kKeptDistinct));
        return false;
    default: return false;
    }
}

uint32_t ScriptErrors::GetCount() { return Current().account.GetCount(); }

uint32_t ScriptErrors::GetDistinctCount() { return Current().account.GetDistinctCount(); }

bool ScriptErrors::IsDistinctCountCapped() { return Current().account.IsDistinctCountCapped(); }

const char* ScriptErrors::GetFirst() { return Current().first; }

void ScriptErrors::Reset() { Current() = State(); }

} // namespace EngineCore
} // namespace Orrery

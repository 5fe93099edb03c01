#include "ScriptErrors.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Open addressing over 64-bit digests of the texts, at most half full.
const uint32_t kSlotCount = ScriptErrors::kKeptDistinct * 2;
const char* const kNoMessage = "a script failed without an error message";

struct State
{
    uint32_t count = 0;
    uint32_t distinct = 0;
    bool capped = false;
    // Bytes of error text logged in the run; full once the next would pass
    // kLoggedTotal.
    uint32_t logged = 0;
    bool full = false;
    uint64_t slots[kSlotCount] = {};
    char first[ScriptErrors::kTextCapacity] = {};
};

State& Current()
{
    static State s_state;
    return s_state;
}

// FNV-1a; 0 marks an empty slot, so no digest is 0.
uint64_t Digest(const char* text, size_t length)
{
    uint64_t hash = 14695981039346656037ull;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash ? hash : 1;
}

// The text as the log shows it: printable, and cut with its length when long.
// Returns the line's length.
size_t LoggedForm(char (&line)[ScriptErrors::kTextCapacity], const char* text, size_t length)
{
    const size_t taken = WritePrintable(line, ScriptErrors::kLoggedTextLength + 1, text, length);
    size_t size = std::strlen(line);
    if (taken < length)
    {
        const int added = std::snprintf(line + size, sizeof(line) - size, "... (cut; %zu bytes in all)", length);
        size += added > 0 ? std::min(static_cast<size_t>(added), sizeof(line) - 1 - size) : 0;
    }
    return size;
}

// The slot holding the digest, or the empty one where it goes: the table
// is never more than half full.
uint32_t Probe(const State& state, uint64_t digest)
{
    uint32_t i = static_cast<uint32_t>(digest % kSlotCount);
    while (state.slots[i] != 0 && state.slots[i] != digest)
        i = (i + 1) % kSlotCount;
    return i;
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
    if (state.count == 0)
        LoggedForm(state.first, text, length);
    if (state.count < UINT32_MAX)
        ++state.count;
    const uint64_t digest = Digest(text, length);
    const uint32_t slot = Probe(state, digest);
    if (state.slots[slot] == digest)
        return false;
    if (state.distinct < kKeptDistinct)
    {
        state.slots[slot] = digest;
        ++state.distinct;
        const size_t size = LoggedForm(s_line, text, length);
        if (!state.full && state.logged + size <= kLoggedTotal)
        {
            state.logged += static_cast<uint32_t>(size);
            Log::Warning(kLogCategoryScripting, s_line);
            return true;
        }
        if (!state.full)
        {
            state.full = true;
            Log::WarningF(kLogCategoryScripting,
                          "Script errors have filled their %u KiB of the log: further new ones are counted, not logged",
                          static_cast<unsigned>(kLoggedTotal / 1024));
        }
        return false;
    }
    if (!state.capped)
    {
        state.capped = true;
        Log::WarningF(kLogCategoryScripting,
                      "More than %u different script errors: further new ones are counted, not logged",
                      static_cast<unsigned>(kKeptDistinct));
    }
    return false;
}

uint32_t ScriptErrors::GetCount() { return Current().count; }

uint32_t ScriptErrors::GetDistinctCount() { return Current().distinct; }

bool ScriptErrors::IsDistinctCountCapped() { return Current().capped; }

const char* ScriptErrors::GetFirst() { return Current().first; }

void ScriptErrors::Reset() { Current() = State(); }

} // namespace EngineCore
} // namespace Orrery

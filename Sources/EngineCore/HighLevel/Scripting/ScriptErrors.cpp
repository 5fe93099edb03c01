#include "ScriptErrors.h"

#include "EngineCore/LowLevel/Core/Log.h"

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
    uint64_t slots[kSlotCount] = {};
    char first[ScriptErrors::kTextCapacity] = {};
};

State& Current()
{
    static State s_state;
    return s_state;
}

// FNV-1a; 0 marks an empty slot, so no digest is 0.
uint64_t Digest(const char* text)
{
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        hash = (hash ^ *c) * 1099511628211ull;
    return hash ? hash : 1;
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

bool ScriptErrors::Record(const char* text)
{
    // The account follows the log's runs, as the log's once-only lines do.
    static LogOnce s_run;
    if (s_run.First())
        Reset();
    State& state = Current();
    if (!text || !text[0])
        text = kNoMessage;
    if (state.count == 0)
    {
        std::strncpy(state.first, text, kTextCapacity - 1);
        state.first[kTextCapacity - 1] = '\0';
    }
    if (state.count < UINT32_MAX)
        ++state.count;
    const uint64_t digest = Digest(text);
    const uint32_t slot = Probe(state, digest);
    if (state.slots[slot] == digest)
        return false;
    if (state.distinct < kKeptDistinct)
    {
        state.slots[slot] = digest;
        ++state.distinct;
        Log::Warning(kLogCategoryScripting, text);
        return true;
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

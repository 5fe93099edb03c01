#include "ContentDamage.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstring>
#include <mutex>

namespace Orrery {
namespace EngineCore {

namespace {
// Names of the entries seen, for counting each once; past this many the
// count takes every further record as new.
const uint32_t kSeenCapacity = 1024;

struct State
{
    std::mutex mutex;
    uint32_t count = 0;
    uint32_t seen[kSeenCapacity];
    uint32_t seenCount = 0;
    ContentDamage::Item items[ContentDamage::kKeptItems];
};

State& Current()
{
    static State s_state;
    return s_state;
}

void CopyText(char* target, const char* text)
{
    std::strncpy(target, text ? text : "", ContentDamage::kTextCapacity - 1);
    target[ContentDamage::kTextCapacity - 1] = '\0';
}

// What makes two records one: the entry's file name without folders and
// extension (a pack entry "Resources/Models/Cube.msh" and the resource
// "Cube" read from it are one damage), or the pack's path for a pack.
uint32_t KeyOf(const char* pack, const char* entry)
{
    if (!entry || !entry[0])
        return ComputeCRC32OfString(pack ? pack : "", 0) ^ 0x80000000u;
    const char* slash = std::strrchr(entry, '/');
    const char* name = slash ? slash + 1 : entry;
    const char* dot = std::strrchr(name, '.');
    const size_t length = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    return ComputeCRC32(static_cast<uint32_t>(length), name, 0);
}
} // namespace

void ContentDamage::RecordMissing(const char* name)
{
    if (!Kernel::GetInstance()->IsStopRequested())
        Record(kResourceUnreadable, "", name);
}

void ContentDamage::Record(Kind kind, const char* pack, const char* entry, const char* what)
{
    State& state = Current();
    std::lock_guard<std::mutex> lock(state.mutex);
    const uint32_t key = KeyOf(pack, entry);
    for (uint32_t i = 0; i < state.seenCount; ++i)
    {
        if (state.seen[i] == key)
            return;
    }
    if (state.seenCount < kSeenCapacity)
        state.seen[state.seenCount++] = key;
    if (state.count < kKeptItems)
    {
        Item& item = state.items[state.count];
        item.kind = kind;
        CopyText(item.pack, pack);
        CopyText(item.entry, entry);
        CopyText(item.what, what);
    }
    ++state.count;
}

void ContentDamage::RecordFile(const String& path, const char* what)
{
    String pack, entry;
    if (File::FindServingPakFile(path, pack, entry))
        Record(kResourceDamaged, pack.GetBuffer(), entry.GetBuffer(), what);
    else
        Record(kResourceDamaged, "", path.GetBuffer(), what);
}

uint32_t ContentDamage::GetCount()
{
    State& state = Current();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.count;
}

bool ContentDamage::GetItem(uint32_t index, Item& item)
{
    State& state = Current();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (index >= state.count || index >= kKeptItems)
        return false;
    item = state.items[index];
    return true;
}

void ContentDamage::Reset()
{
    State& state = Current();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.count = 0;
    state.seenCount = 0;
}

} // namespace EngineCore
} // namespace Orrery

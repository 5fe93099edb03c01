// What a run could not read of its game: pack entries that failed their
// checksum or did not decode, packs that could not be opened or hold no game,
// and resources the game asked for that could not be loaded. The host reads
// it when the run ends to tell the user. Kernel layer; process-wide, any thread (the file
// manager's worker records entry failures): fixed storage under a lock, so
// recording allocates nothing.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class ContentDamage
{
public:
    enum Kind : uint8_t
    {
        kEntryCorrupt,
        kPackUnreadable,
        // A pack that opened but names no game to create.
        kPackWithoutGame,
        kResourceUnreadable
    };
    enum : uint32_t
    {
        // Items kept whole for the report; the count goes on past them.
        kKeptItems = 16,
        kTextCapacity = 256
    };
    struct Item
    {
        Kind kind;
        // Either may be empty: a resource is named without its pack.
        char pack[kTextCapacity];
        char entry[kTextCapacity];
    };

    // One piece of damaged content. The same entry (by its file name less
    // folders and extension, whatever the pack) counts once, so that a corrupt
    // entry and the resource that could not be loaded from it are one item;
    // texts longer than the capacity are cut. Null texts are empty.
    static void Record(Kind kind, const char* pack, const char* entry);
    // How many distinct items were recorded since the last Reset.
    static uint32_t GetCount();
    // The index-th item kept, in the order met; false past the kept ones.
    static bool GetItem(uint32_t index, Item& item);
    static void Reset();
};

} // namespace EngineCore
} // namespace Orrery

// What a run could not read of its game: pack entries that failed their
// checksum or did not decode, packs that could not be opened or hold no game,
// resources the game asked for that could not be loaded, and files whose
// readers met damage they loaded around (a refused record, a cut file). The
// host reads it when the run ends to tell the user. Kernel layer;
// process-wide, any thread (the file manager's worker records entry
// failures): fixed storage under a lock, so that Record allocates nothing
// (RecordFile's pack lookup does).
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class String;

class ContentDamage
{
public:
    enum Kind : uint8_t
    {
        kEntryCorrupt,
        kPackUnreadable,
        // A pack that opened but names no game to create.
        kPackWithoutGame,
        kResourceUnreadable,
        // Read, but damaged: the item says what was wrong.
        kResourceDamaged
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
        // What was wrong, for kResourceDamaged; else empty.
        char what[kTextCapacity];
    };

    // One piece of damaged content. The same entry (by its file name less
    // folders and extension, whatever the pack) counts once, so that a corrupt
    // entry and the resource that could not be loaded from it are one item;
    // texts longer than the capacity are cut. Null texts are empty.
    static void Record(Kind kind, const char* pack, const char* entry, const char* what = nullptr);
    // A resource, model or scene the game asked for and does not have, as
    // kResourceUnreadable; nothing while the run stops, since a load the
    // shutdown cut found nothing damaged.
    static void RecordMissing(const char* name);
    // A file read with damage that its reader loaded around or refused: the
    // pack that serves path and its entry there (path alone for a file of no
    // pack), as kResourceDamaged with what was wrong. The readers call it
    // where they see the damage, whatever their load returns.
    static void RecordFile(const String& path, const char* what);
    // How many distinct items were recorded since the last Reset.
    static uint32_t GetCount();
    // The index-th item kept, in the order met; false past the kept ones.
    static bool GetItem(uint32_t index, Item& item);
    static void Reset();
};

} // namespace EngineCore
} // namespace Orrery

// The root of the download cache: an entry named after the root that owns
// the entries of one game, keyed by their keys. Client host layer; created
// and destroyed by the cache manager when a root is selected. Its table is
// read by the file open hook under the manager's mutex.
#pragma once

#include "ClientCore/Cache/CacheFileEntry.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Orrery {
namespace ClientCore {

class CacheRootEntry : public CacheFileEntry
{
public:
    typedef EngineCore::Array<CacheFileEntry*, EngineCore::kMemCategoryCache> EntryList;

    CacheRootEntry() = default;
    // Destroys the entries first.
    ~CacheRootEntry() override;

    uint32_t GetEntryCount() const { return m_entries.GetCount(); }
    CacheFileEntry* GetEntryAt(uint32_t index) const { return m_entries.GetValueAt(index); }
    // Null when absent.
    CacheFileEntry* FindEntry(const EngineCore::String& key) const;
    // Takes ownership; false (entry not taken) when the key is present or
    // memory ran out.
    bool AddEntry(const EngineCore::String& key, CacheFileEntry* entry);
    // Empties the table, handing the entries to the caller to destroy
    // outside the manager's mutex.
    bool TakeEntries(EntryList& entries);
    static void DestroyEntries(EntryList& entries);

private:
    EngineCore::StringHashTable<CacheFileEntry*, EngineCore::kMemCategoryCache> m_entries;
};

} // namespace ClientCore
} // namespace Orrery

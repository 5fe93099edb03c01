/*
 * Keeps the entries of a root in a table that owns them. TakeEntries moves that ownership to a
 * caller's list, and DestroyEntries then deletes what the list holds.
 */
#include "CacheRootEntry.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace ClientCore {

using namespace EngineCore;

CacheRootEntry::~CacheRootEntry()
{
    for (uint32_t i = 0; i < m_entries.GetCount(); ++i)
        Memory::Delete(m_entries.GetValueAt(i));
    m_entries.RemoveAll();
}

CacheFileEntry* CacheRootEntry::FindEntry(const String& key) const
{
    uint32_t index;
    return m_entries.SearchIndex(key, index) ? m_entries.GetValueAt(index) : nullptr;
}

bool CacheRootEntry::AddEntry(const String& key, CacheFileEntry* entry)
{
    return entry && m_entries.Add(key, entry);
}

bool CacheRootEntry::TakeEntries(EntryList& entries)
{
    uint32_t count = m_entries.GetCount();
    // Room for the whole table is made before the first entry moves, so a failure returns false
    // with the table unchanged and still the owner.
    if (count > 0 && entries.GetCapacity() - entries.GetCount() < count && !entries.Grow(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        entries.Add(m_entries.GetValueAt(i));
    m_entries.RemoveAll();
    return true;
}

void CacheRootEntry::DestroyEntries(EntryList& entries)
{
    for (uint32_t i = 0; i < entries.GetCount(); ++i)
        Memory::Delete(entries[i]);
    entries.RemoveAll();
}

} // namespace ClientCore
} // namespace Orrery

// Tables of resources by integer key (a bank's sounds or clips) that hold
// one reference to each resource they list, and the bank file's entries
// (index and name) they are stored as. Kernel layer.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/Kernel/ResourceRef.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

enum class KeyedResourceChange
{
    kUnchanged,
    kChanged,
    kFailed // the table could not grow
};

// Puts resource at key, taking a reference and releasing the one it
// replaces; a null resource removes the key.
template <typename Table, typename T>
KeyedResourceChange SetKeyedResource(Table& table, uint32_t key, T* resource)
{
    uint32_t at;
    if (table.SearchIndex(key, at))
    {
        T* old = table.GetValueAt(at);
        if (old == resource)
            return KeyedResourceChange::kUnchanged;
        old->Release();
        if (resource)
        {
            table.GetValueAt(at) = resource;
            resource->AddRef();
        }
        else
        {
            table.RemoveAt(at);
        }
        return KeyedResourceChange::kChanged;
    }
    if (!resource)
        return KeyedResourceChange::kUnchanged;
    if (!table.Add(key, resource))
        return KeyedResourceChange::kFailed;
    resource->AddRef();
    return KeyedResourceChange::kChanged;
}

// Releases every resource of the table and empties it.
template <typename Table>
void ReleaseKeyedResources(Table& table)
{
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        table.GetValueAt(i)->Release();
    table.RemoveAll();
}

// Lists the table's resources (only the modified ones when asked) as
// references of type; true when one was added.
template <typename Table>
bool ListKeyedResources(const Table& table, uint8_t type, ResourceRefList& list, bool modifiedOnly)
{
    bool added = false;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
    {
        const auto* resource = table.GetValueAt(i);
        if (modifiedOnly && !resource->IsModified())
            continue;
        added |= AddUniqueResourceRef(list, type, resource->GetName());
    }
    return added;
}

// Reads count entries (an index when withIndices, else the entry's
// position; then a name) and hands set(index, resource) each resource of
// type found under the loading path, holding a reference until set returns;
// an empty name leaves a hole. Stops where the file ends.
template <typename Set>
void ReadKeyedResources(File& file, uint32_t count, bool withIndices, uint32_t type, ResourceFactory* factory, Set set)
{
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        uint32_t index = i;
        String name;
        if (withIndices)
            file.ReadUInt32(index);
        file.ReadString(name);
        if (name.IsEmpty() || file.HasOverrun() || !factory)
            continue;
        String path(Kernel::GetInstance()->GetResourceLoadingPath());
        path += name;
        if (Resource* resource = factory->GetResource(type, path, String(), false))
        {
            set(index, resource);
            resource->Release();
        }
    }
}

// Writes the count, then each entry's key and name, in key order.
template <typename Table>
void WriteKeyedResources(File& file, const Table& table)
{
    file.WriteUInt32(table.GetCount());
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        file.WriteUInt32(table.GetKeyAt(i)).WriteString(table.GetValueAt(i)->GetName());
}

} // namespace EngineCore
} // namespace Orrery

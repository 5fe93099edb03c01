// Tables of resources by integer key (a bank's sounds or clips) that hold
// one reference to each resource they list. Kernel layer.
#pragma once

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

} // namespace EngineCore
} // namespace Orrery

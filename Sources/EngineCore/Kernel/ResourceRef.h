// A reference to a resource by type and name, as resources list what they
// reference and the game file lists what the game uses. Kernel layer; a plain
// value held in engine arrays.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

struct ResourceRef
{
    uint8_t type = 0;
    String name;

    // Same type byte and the same name, length and bytes.
    bool operator==(const ResourceRef& other) const { return type == other.type && name == other.name; }
};

typedef Array<ResourceRef, kMemCategoryMisc> ResourceRefList;

// Appends {type, name} unless an equal reference is listed; true when added.
inline bool AddUniqueResourceRef(ResourceRefList& list, uint8_t type, const String& name)
{
    ResourceRef reference;
    reference.type = type;
    reference.name = name;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == reference)
            return false;
    }
    return list.Add(reference) >= 0;
}

} // namespace EngineCore
} // namespace Orrery

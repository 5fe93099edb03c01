// Table with 32-bit integer keys in ascending order, found by bisection.
// Core library; the engine's identifier maps (resources, objects, handles).
#pragma once

#include "SortedHashTable.h"

namespace Orrery {
namespace EngineCore {

template <typename V, uint8_t Category>
class IntegerHashTable : public SortedHashTable<uint32_t, V, Category>
{
};

} // namespace EngineCore
} // namespace Orrery

// Table with 64-bit integer keys in ascending order, found by bisection.
// Core library, for identifiers wider than 32 bits.
#pragma once

#include "SortedHashTable.h"

namespace Orrery {
namespace EngineCore {

template <typename V, uint8_t Category>
class IntegerHashTable64 : public SortedHashTable<uint64_t, V, Category>
{
};

} // namespace EngineCore
} // namespace Orrery

// Table with uint128 keys in ascending order (high half, then low half),
// found by bisection. Core library.
#pragma once

#include "SortedHashTable.h"
#include "uint128.h"

namespace Orrery {
namespace EngineCore {

template <typename V, uint8_t Category>
class IntegerHashTable128 : public SortedHashTable<uint128, V, Category>
{
public:
    using SortedHashTable<uint128, V, Category>::SearchInsertionIndex;
};

} // namespace EngineCore
} // namespace Orrery

// Table with String keys ordered by length first (shorter first), then by
// their bytes as unsigned values, found by bisection. Core library: name maps
// of the game, the script host and the resource factory.
#pragma once

#include "SortedHashTable.h"
#include "String.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

// Length first, then bytes; two empty keys are equal.
struct StringKeyOrder
{
    bool operator()(const String& a, const String& b) const
    {
        if (a.GetLength() != b.GetLength())
            return a.GetLength() < b.GetLength();
        return a.GetLength() != 0 && std::memcmp(a.GetBuffer(), b.GetBuffer(), a.GetLength()) < 0;
    }
};

template <typename V, uint8_t Category>
class StringHashTable : public SortedHashTable<String, V, Category, StringKeyOrder>
{
public:
    using SortedHashTable<String, V, Category, StringKeyOrder>::SearchInsertionIndex;
};

} // namespace EngineCore
} // namespace Orrery

// Table with String keys ordered by length first (shorter first), then by
// their bytes as unsigned values, found by bisection. Core library: name maps
// of the game, the script host and the resource factory.
#pragma once

#include "SortedHashTable.h"
#include "String.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace StringKeyBytes {

// The word's bytes as one unsigned number whose order is the bytes' order.
template <typename Word>
inline Word LoadOrdered(const unsigned char* bytes)
{
    Word word;
    std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (sizeof word == 8)
        word = static_cast<Word>(__builtin_bswap64(word));
    else
        word = static_cast<Word>(__builtin_bswap32(static_cast<uint32_t>(word)));
#endif
    return word;
}

// True when the count bytes of a order before those of b, as unsigned values.
// Keys are short, so whole words are compared in line rather than through a
// memcmp call; a last word that overlaps the one before it still orders
// correctly, as the bytes before it are equal.
inline bool Less(const unsigned char* a, const unsigned char* b, uint32_t count)
{
    if (count < 4)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (a[i] != b[i])
                return a[i] < b[i];
        }
        return false;
    }
    if (count < 8)
    {
        const uint32_t x = LoadOrdered<uint32_t>(a), y = LoadOrdered<uint32_t>(b);
        if (x != y)
            return x < y;
        return LoadOrdered<uint32_t>(a + count - 4) < LoadOrdered<uint32_t>(b + count - 4);
    }
    uint32_t offset = 0;
    for (; offset + 8 < count; offset += 8)
    {
        const uint64_t x = LoadOrdered<uint64_t>(a + offset), y = LoadOrdered<uint64_t>(b + offset);
        if (x != y)
            return x < y;
    }
    return LoadOrdered<uint64_t>(a + count - 8) < LoadOrdered<uint64_t>(b + count - 8);
}

} // namespace StringKeyBytes

// Length first, then bytes; two empty keys are equal.
struct StringKeyOrder
{
    static constexpr bool kComparesByBranches = true;
    bool operator()(const String& a, const String& b) const
    {
        if (a.GetLength() != b.GetLength())
            return a.GetLength() < b.GetLength();
        return StringKeyBytes::Less(reinterpret_cast<const unsigned char*>(a.GetBuffer()),
                                    reinterpret_cast<const unsigned char*>(b.GetBuffer()), a.GetLength());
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

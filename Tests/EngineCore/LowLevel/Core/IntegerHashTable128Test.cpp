/*
 * Checks that a table with 128-bit keys keeps them sorted as unsigned numbers, the high half
 * deciding before the low one. One test pins positions with hand-picked keys; the other hands a
 * key conversion and a random key source to CheckTableAgainstMap, with unsigned __int128 as the
 * reference order.
 */
#include "EngineCore/LowLevel/Core/IntegerHashTable128.h"

#include "TableOracle.h"

using namespace Orrery::EngineCore;

namespace {
typedef IntegerHashTable128<int, kMemCategoryMisc> Table128;
// uint128 is initialised low half first; the helper swaps the arguments so that keys read high
// half first.
uint128 Key(uint64_t high, uint64_t low) { return uint128{low, high}; }
} // namespace

TEST(IntegerHashTable128Test, OrdersByHighThenLowHalfUnsigned)
{
    Table128 table;
    EXPECT_TRUE(table.Add(Key(1, 0), 1));
    EXPECT_TRUE(table.Add(Key(0, ~0ull), 2)); // a huge low half stays below a higher high half
    EXPECT_TRUE(table.Add(Key(0, 1), 3));
    EXPECT_TRUE(table.Add(Key(~0ull, 0), 4)); // top bit set: unsigned, so last
    EXPECT_FALSE(table.Add(Key(0, 1), 5));
    ASSERT_EQ(table.GetCount(), 4u);
    EXPECT_TRUE(table.GetKeyAt(0) == Key(0, 1));
    EXPECT_TRUE(table.GetKeyAt(1) == Key(0, ~0ull));
    EXPECT_TRUE(table.GetKeyAt(2) == Key(1, 0));
    EXPECT_TRUE(table.GetKeyAt(3) == Key(~0ull, 0));

    uint32_t index = 99;
    EXPECT_FALSE(table.SearchInsertionIndex(Key(1, 0), index));
    // (0, 2) belongs between (0, 1) at 0 and (0, ~0) at 1, so its insertion index is 1.
    EXPECT_TRUE(table.SearchInsertionIndex(Key(0, 2), index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(table.SearchInsertionIndex(Key(0, 0), index));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(table.SearchInsertionIndex(Key(~0ull, 1), index));
    EXPECT_EQ(index, 4u);
}

TEST(IntegerHashTable128Test, MatchesStdMapOverRandomKeys)
{
    typedef unsigned __int128 Wide;
    CheckTableAgainstMap<Table128, Wide, std::less<Wide>>(
        [](Wide key) { return Key(static_cast<uint64_t>(key >> 64), static_cast<uint64_t>(key)); },
        [](std::mt19937_64& random) {
            // Few distinct halves, some with the top bit set, so that both halves decide.
            static const uint64_t halves[] = {0, 1, 2, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, ~0ull};
            uint64_t r = random();
            Wide high = halves[r % 6];
            // The sum is taken in 64 bits and wraps before it is widened: ~0 + 3 gives 2. No carry
            // can therefore spill into the high half.
            Wide low = halves[(r >> 8) % 6] + (r >> 16) % 40;
            return high << 64 | low;
        },
        20000, 7);
}

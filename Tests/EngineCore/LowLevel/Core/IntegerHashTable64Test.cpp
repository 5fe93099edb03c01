/*
 * Checks that a table with 64-bit keys compares both 32-bit words, with fixed keys that share a
 * low word and with random keys run through CheckTableAgainstMap.
 */
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"

#include "TableOracle.h"

using namespace Orrery::EngineCore;

TEST(IntegerHashTable64Test, OrdersByTheWholeSixtyFourBits)
{
    IntegerHashTable64<int, kMemCategoryMisc> table;
    // Equal low 32 bits: a table that compared only them would refuse.
    EXPECT_TRUE(table.Add(0x100000005ull, 1));
    EXPECT_TRUE(table.Add(5ull, 2));
    EXPECT_TRUE(table.Add(0xFFFFFFFF00000005ull, 3));
    EXPECT_FALSE(table.Add(5ull, 4));
    ASSERT_EQ(table.GetCount(), 3u);
    EXPECT_EQ(table.GetKeyAt(0), 5ull);
    EXPECT_EQ(table.GetKeyAt(1), 0x100000005ull);
    EXPECT_EQ(table.GetKeyAt(2), 0xFFFFFFFF00000005ull);
}

TEST(IntegerHashTable64Test, MatchesStdMapOverRandomKeys)
{
    CheckTableAgainstMap<IntegerHashTable64<int, kMemCategoryMisc>, uint64_t, std::less<uint64_t>>(
        [](uint64_t key) { return key; },
        [](std::mt19937_64& random) {
            uint64_t r = random();
            // Shifts bind tighter than the |. When bit 40 is set, 3 becomes 0x600000000 and the
            // top two bits of r fill in 0 to 3, so many keys differ in the high word alone.
            return (r % 2000) << ((r >> 40) % 2 ? 33 : 0) | (r >> 62);
        },
        20000, 5);
}

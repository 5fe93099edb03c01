/*
 * Exercises the sorted table with 32-bit keys: single insertion and lookup, refusal of duplicates,
 * a failed allocation, and sorted batches. Results are compared with a std::map, a linear scan or
 * hand-picked positions. CheckInvariants is used throughout as the structural check, so one test
 * breaks tables on purpose to show that it notices. The bisection is also tested by itself on
 * plain arrays, in both of its stepping variants.
 */
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"

#include "TableOracle.h"

#include <map>
#include <random>
#include <set>
#include <vector>

using namespace Orrery::EngineCore;

TEST(IntegerHashTableTest, InsertsInOrderAndRefusesTheSecondFive)
{
    IntegerHashTable<int, kMemCategoryMisc> table;
    EXPECT_TRUE(table.Add(5, 50));
    EXPECT_TRUE(table.Add(1, 10));
    EXPECT_TRUE(table.Add(9, 90));
    // A refused Add leaves the stored value alone: index 1 still holds 50 below, not 55.
    EXPECT_FALSE(table.Add(5, 55));
    EXPECT_FALSE(table.AddEmpty(9));
    ASSERT_EQ(table.GetCount(), 3u);
    EXPECT_EQ(table.GetKeyAt(0), 1u);
    EXPECT_EQ(table.GetKeyAt(1), 5u);
    EXPECT_EQ(table.GetKeyAt(2), 9u);
    EXPECT_EQ(table.GetValueAt(1), 50);

    // Insertion between, before and after; the extreme keys.
    EXPECT_TRUE(table.AddEmpty(7));
    EXPECT_TRUE(table.Add(0, 0));
    EXPECT_TRUE(table.Add(0xFFFFFFFFu, -1));
    uint32_t index = 0;
    // The keys are now 0, 1, 5, 7, 9 and 0xFFFFFFFF, which puts 7 at index 3. AddEmpty gave it a
    // value of 0.
    ASSERT_TRUE(table.SearchIndex(7, index));
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(table.GetValueAt(index), 0);
    EXPECT_FALSE(table.SearchIndex(6, index));
    EXPECT_TRUE(table.CheckInvariants());
}

TEST(IntegerHashTableTest, FailedGrowthRefusesWithoutChange)
{
    IntegerHashTable<int, kMemCategoryMisc> table;
    for (uint32_t key : {40u, 10u, 30u, 20u})
        table.Add(key, static_cast<int>(key));
    // The failure is armed just before the Add and switched off right after it, so that neither
    // filling the table nor the checks and clean-up run under it.
    Memory::FailAllocationsAfter(1, 1);
    EXPECT_FALSE(table.Add(25, 25));
    Memory::FailAllocationsAfter(-1);
    EXPECT_EQ(table.GetCount(), 4u);
    EXPECT_TRUE(table.CheckInvariants());
}

TEST(IntegerHashTableTest, MatchesStdMapOverRandomKeys)
{
    CheckTableAgainstMap<IntegerHashTable<int, kMemCategoryMisc>, uint32_t, std::less<uint32_t>>(
        [](uint32_t key) { return key; },
        [](std::mt19937_64& random) {
            // Mostly a small domain (duplicates), sometimes the extremes.
            uint64_t r = random();
            // One draw in 50 gives one of the three highest keys, 0xFFFFFFFD to 0xFFFFFFFF; the
            // others fall in 0 to 2999.
            return r % 50 == 0 ? static_cast<uint32_t>(0xFFFFFFFFu - r % 3) : static_cast<uint32_t>(r % 3000);
        },
        20000, 3);
}

namespace {
// Plants keys where the table's own insertion would never put them.
class PlantedTable : public IntegerHashTable<int, kMemCategoryMisc>
{
public:
    // Goes straight to InsertAt with a chosen index, skipping the search that would keep the keys
    // sorted and unique.
    void PlantAt(uint32_t index, uint32_t key) { InsertAt(index, key, nullptr); }
    // Appends to the key array alone, which leaves it one entry longer than the values.
    void PlantKeyOnly(uint32_t key) { m_keys.Add(key); }
};
} // namespace

TEST(IntegerHashTableTest, InvariantCheckDetectsDisorderDuplicatesAndAKeyWithoutValue)
{
    // Each case starts from the keys 10, 20, 30 and breaks one rule. The results are 50, 10, 20,
    // 30, then 10, 10, 20, 30, and last 10, 20, 30, 90, which is still sorted and unique but has
    // no value for 90.
    const struct
    {
        const char* name;
        void (*breakTable)(PlantedTable&);
    } cases[] = {
        {"out of order", [](PlantedTable& table) { table.PlantAt(0, 50); }},
        {"duplicate", [](PlantedTable& table) { table.PlantAt(1, 10); }},
        {"key without value", [](PlantedTable& table) { table.PlantKeyOnly(90); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlantedTable table;
        for (uint32_t key : {10u, 20u, 30u})
            table.Add(key, static_cast<int>(key));
        // The table has to pass before it is broken; otherwise the failure below would prove
        // nothing about the planted key.
        ASSERT_TRUE(table.CheckInvariants());
        c.breakTable(table);
        EXPECT_FALSE(table.CheckInvariants());
    }
}

namespace {

// The same keys through the step by a branch that string keys take.
struct BranchingKeyOrder : AscendingKeyOrder<uint32_t>
{
    static constexpr bool kComparesByBranches = true;
};

// The bisection must name the last key not above the one sought (its index
// when equal, the next index otherwise) for every table size, including runs
// of equal keys, which the tables' own insertion never makes; both steps.
template <typename Order>
void CheckBisectionAgainstALinearScan()
{
    // Sizes 0 to 33 take in the powers of two up to 32 with their neighbours, where a halving
    // search is most easily off by one.
    for (uint32_t count = 0; count <= 33; ++count)
        for (bool runs : {false, true})
        {
            std::vector<uint32_t> keys;
            // Stored keys are odd, so even ones are absent. Without runs they are 1, 3, 5 and so
            // on; with runs each value fills three slots: 1, 1, 1, 3, 3, 3.
            for (uint32_t i = 0; i < count; ++i)
                keys.push_back(runs ? 2 * (i / 3) + 1 : 2 * i + 1);
            // The range starts below the first key and ends above the largest possible one, 2 *
            // count - 1, so both ends are searched for absent keys.
            for (uint32_t key = 0; key <= 2 * count + 2; ++key)
            {
                // The scan stops behind the last key not above the one sought, then steps back if
                // that key is equal. In 1, 1, 1, 3, 3 it stops at 3 for both 1 and 2; key 1 is
                // found at index 2, while key 2 is absent with index 3.
                uint32_t expectedIndex = 0;
                while (expectedIndex < count && keys[expectedIndex] <= key)
                    ++expectedIndex;
                const bool expectedFound = expectedIndex > 0 && keys[expectedIndex - 1] == key;
                if (expectedFound)
                    --expectedIndex;
                // Preset to a value no table here can produce, so an index left unwritten shows
                // up, even for an empty array.
                uint32_t index = 12345;
                const bool found =
                    BisectSortedKeys<uint32_t, Order>(keys.data(), count, key, index);
                EXPECT_EQ(found, expectedFound) << "count " << count << " runs " << runs << " key " << key;
                EXPECT_EQ(index, expectedIndex) << "count " << count << " runs " << runs << " key " << key;
            }
        }
}

} // namespace

TEST(IntegerHashTableTest, BisectionFindsTheSameIndexAsALinearScan)
{
    CheckBisectionAgainstALinearScan<AscendingKeyOrder<uint32_t>>();
    CheckBisectionAgainstALinearScan<BranchingKeyOrder>();
}

// The bulk removal and merge agree with a map over random batches: keys
// present and absent, at both ends and between, empty batches and tables.
TEST(IntegerHashTableTest, SortedBatchesMatchStdMap)
{
    std::mt19937_64 random(7);
    for (int round = 0; round < 300; ++round)
    {
        IntegerHashTable<int, kMemCategoryMisc> table;
        std::map<uint32_t, int> oracle;
        const uint32_t domain = 1 + static_cast<uint32_t>(random() % 200);
        for (int step = 0; step < 6; ++step)
        {
            // The set sorts the keys and drops repeats, giving the batch calls strictly ascending
            // input.
            std::set<uint32_t> batch;
            const uint32_t size = static_cast<uint32_t>(random() % (domain + 1));
            for (uint32_t n = 0; n < size; ++n)
                batch.insert(static_cast<uint32_t>(random() % domain));
            const std::vector<uint32_t> keys(batch.begin(), batch.end());
            if (random() % 2)
            {
                std::vector<int> values;
                // The step is part of the value, so a key offered twice comes with different
                // values. Key 7 stored in step 0 has 70; step 2 offers 72.
                for (uint32_t key : keys)
                    values.push_back(static_cast<int>(key) * 10 + step);
                ASSERT_TRUE(table.AddSorted(keys.data(), values.data(), static_cast<uint32_t>(keys.size())));
                // emplace keeps an existing entry, so the value comparison below also demands that
                // AddSorted leave the values of present keys unchanged.
                for (size_t n = 0; n < keys.size(); ++n)
                    oracle.emplace(keys[n], values[n]);
            }
            else
            {
                // erase returns 1 for a key that was there and 0 otherwise; the sum is the count
                // RemoveSorted has to report.
                uint32_t present = 0;
                for (uint32_t key : keys)
                    present += static_cast<uint32_t>(oracle.erase(key));
                ASSERT_EQ(table.RemoveSorted(keys.data(), static_cast<uint32_t>(keys.size())), present);
            }
            ASSERT_TRUE(table.CheckInvariants());
            ASSERT_EQ(table.GetCount(), oracle.size());
            uint32_t index = 0;
            for (const auto& entry : oracle)
            {
                ASSERT_EQ(table.GetKeyAt(index), entry.first);
                ASSERT_EQ(table.GetValueAt(index), entry.second);
                ++index;
            }
        }
    }
}

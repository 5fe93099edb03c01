#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include "TableOracle.h"

#include <string>

using namespace Orrery::EngineCore;

namespace {
typedef StringHashTable<int, kMemCategoryMisc> NameTable;

// Written apart from the table's order: size first, then unsigned bytes
// (std::string compares through char_traits, which is unsigned).
struct LengthThenBytes
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
};
} // namespace

TEST(StringHashTableTest, OrdersByLengthThenBytes)
{
    NameTable table;
    EXPECT_TRUE(table.Add("ab", 1));
    EXPECT_TRUE(table.Add("b", 2));
    EXPECT_TRUE(table.Add("aa", 3));
    EXPECT_TRUE(table.Add("", 4));
    EXPECT_TRUE(table.Add("\xC3\xA9", 5)); // bytes above 0x7F sort after ASCII
    EXPECT_FALSE(table.Add("aa", 6));
    EXPECT_FALSE(table.AddEmpty(String()));
    const char* order[] = {"", "b", "aa", "ab", "\xC3\xA9"};
    ASSERT_EQ(table.GetCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(table.GetKeyAt(i).GetBuffer(), order[i]);

    uint32_t index = 99;
    EXPECT_TRUE(table.SearchIndex("", index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(table.GetValueAt(index), 4);
    EXPECT_TRUE(table.SearchInsertionIndex("c", index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(table.SearchInsertionIndex("ab", index));
    EXPECT_TRUE(table.CheckInvariants());
}

TEST(StringHashTableTest, MatchesStdMapOverRandomKeys)
{
    CheckTableAgainstMap<NameTable, std::string, LengthThenBytes>(
        [](const std::string& key) { return String(key.c_str()); },
        [](std::mt19937_64& random) {
            static const char alphabet[] = {'a', 'b', 'Z', '\x80', '\xFF'};
            std::string key;
            for (uint64_t n = random() % 5; n > 0; --n)
                key += alphabet[random() % 5];
            return key;
        },
        10000, 11);
}

TEST(StringHashTableTest, InvariantCheckFollowsTheLengthFirstOrder)
{
    // Alphabetical is not this table's order: "b" goes before "aa".
    class PlantedStringTable : public StringHashTable<int, kMemCategoryMisc>
    {
    public:
        void Append(const char* key) { InsertAt(GetCount(), String(key), nullptr); }
    };
    PlantedStringTable sorted;
    sorted.Append("b");
    sorted.Append("aa");
    EXPECT_TRUE(sorted.CheckInvariants());
    PlantedStringTable alphabetical;
    alphabetical.Append("aa");
    alphabetical.Append("b");
    EXPECT_FALSE(alphabetical.CheckInvariants());
}

// Keys of one length compare a word at a time: every length around the word
// sizes, the first difference at each position, and a later difference the
// other way that must not decide (caught only if bytes keep their order
// within a word).
TEST(StringHashTableTest, OrdersKeysOfOneLengthByTheirFirstDifferentByte)
{
    StringKeyOrder less;
    const char pairs[][2] = {{'a', 'b'}, {'\x7F', '\x80'}, {'\x01', '\xFF'}};
    for (size_t size = 1; size <= 24; ++size)
    {
        for (size_t at = 0; at < size; ++at)
        {
            for (size_t later = at; later < size; ++later)
            {
                for (const char* pair : pairs)
                {
                    std::string low(size, 'm'), high(size, 'm');
                    low[at] = pair[0];
                    high[at] = pair[1];
                    if (later != at)
                    {
                        low[later] = '\xFF';
                        high[later] = '\x01';
                    }
                    const String a(low.c_str()), b(high.c_str());
                    ASSERT_EQ(a.GetLength(), b.GetLength());
                    EXPECT_TRUE(less(a, b)) << size << " " << at << " " << later;
                    EXPECT_FALSE(less(b, a)) << size << " " << at << " " << later;
                    EXPECT_FALSE(less(a, String(low.c_str())));
                }
            }
        }
    }
}

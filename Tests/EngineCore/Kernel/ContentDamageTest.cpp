/*
 * Checks the process-wide list of damaged game content: what counts as the same damage, what a
 * kept record holds and how the fixed storage behaves when it is full. Records go in through
 * Record or RecordFile, and GetCount and GetItem read them back in order of arrival. The tests
 * share one static list, so the fixture resets it before and after each.
 */
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <gtest/gtest.h>

#include <string>

using Orrery::EngineCore::ContentDamage;
using Orrery::EngineCore::String;

namespace {

class ContentDamageTest : public ::testing::Test
{
protected:
    void SetUp() override { ContentDamage::Reset(); }
    void TearDown() override { ContentDamage::Reset(); }
};

TEST_F(ContentDamageTest, AnEntryAndTheResourceReadFromItCountOnceWhateverThePack)
{
    ContentDamage::Record(ContentDamage::kEntryCorrupt, "/games/a/LumoMain.kvk", "Resources/Models/Cube.msh");
    // The resource that entry could not give, and the same entry met again
    // (every read of it fails) or in a continuation pack.
    ContentDamage::Record(ContentDamage::kResourceUnreadable, "", "Cube");
    ContentDamage::Record(ContentDamage::kEntryCorrupt, "/games/a/LumoMain.kvk", "Resources/Models/Cube.msh");
    ContentDamage::Record(ContentDamage::kEntryCorrupt, "/games/a/LumoMains01.kvk", "Resources/Models/Cube.msh");
    // Packs count by their path.
    ContentDamage::Record(ContentDamage::kPackUnreadable, "/games/a/LumoStartup.kvk", nullptr);
    ContentDamage::Record(ContentDamage::kPackUnreadable, "/games/a/LumoStartup.kvk", "");
    ContentDamage::Record(ContentDamage::kPackWithoutGame, "/games/a/LumoMain.kvk", "");
    // Seven records make three items: the Cube entry, the startup pack and the main pack. The main
    // pack counts although the Cube entry names it too, because that item is known by its entry.
    EXPECT_EQ(ContentDamage::GetCount(), 3u);

    ContentDamage::Item item;
    ASSERT_TRUE(ContentDamage::GetItem(0, item));
    EXPECT_EQ(item.kind, ContentDamage::kEntryCorrupt);
    EXPECT_STREQ(item.pack, "/games/a/LumoMain.kvk");
    EXPECT_STREQ(item.entry, "Resources/Models/Cube.msh");
    ASSERT_TRUE(ContentDamage::GetItem(1, item));
    EXPECT_EQ(item.kind, ContentDamage::kPackUnreadable);
    // The null entry given to the first pack record reads back as an empty string.
    EXPECT_STREQ(item.entry, "");
    ASSERT_TRUE(ContentDamage::GetItem(2, item));
    EXPECT_EQ(item.kind, ContentDamage::kPackWithoutGame);
    EXPECT_FALSE(ContentDamage::GetItem(3, item));

    ContentDamage::Reset();
    EXPECT_EQ(ContentDamage::GetCount(), 0u);
    EXPECT_FALSE(ContentDamage::GetItem(0, item));
}

TEST_F(ContentDamageTest, AFileReadWithDamageKeepsWhatWasWrongAndCountsOnceWithItsEntry)
{
    // No pack serves the file: its path stands alone.
    ContentDamage::RecordFile(String("/games/a/Resources/Meshes/Cube.msh"),
                              "a damaged index buffer record was refused");
    // The absolute file path, the entry's relative path and the resource name Cube all count as
    // one. The first record wins, so the kind, the empty pack and the text stay those of
    // RecordFile.
    ContentDamage::Record(ContentDamage::kEntryCorrupt, "/games/a/LumoMain.kvk", "Resources/Meshes/Cube.msh");
    ContentDamage::Record(ContentDamage::kResourceUnreadable, "", "Cube");
    EXPECT_EQ(ContentDamage::GetCount(), 1u);
    ContentDamage::Item item;
    ASSERT_TRUE(ContentDamage::GetItem(0, item));
    EXPECT_EQ(item.kind, ContentDamage::kResourceDamaged);
    EXPECT_STREQ(item.pack, "");
    EXPECT_STREQ(item.entry, "/games/a/Resources/Meshes/Cube.msh");
    EXPECT_STREQ(item.what, "a damaged index buffer record was refused");
}

TEST_F(ContentDamageTest, PastTheKeptItemsTheCountGoesOnAndLongTextsAreCut)
{
    // The names all differ, so nothing merges and the count passes the storage by five, while
    // items can be read only up to index kKeptItems - 1.
    const uint32_t total = ContentDamage::kKeptItems + 5;
    for (uint32_t i = 0; i < total; ++i)
        ContentDamage::Record(ContentDamage::kResourceUnreadable, "", ("Model" + std::to_string(i)).c_str());
    EXPECT_EQ(ContentDamage::GetCount(), total);
    ContentDamage::Item item;
    ASSERT_TRUE(ContentDamage::GetItem(ContentDamage::kKeptItems - 1, item));
    EXPECT_EQ(std::string(item.entry), "Model" + std::to_string(ContentDamage::kKeptItems - 1));
    EXPECT_FALSE(ContentDamage::GetItem(ContentDamage::kKeptItems, item));

    ContentDamage::Reset();
    const std::string longName(3 * ContentDamage::kTextCapacity, 'x');
    ContentDamage::Record(ContentDamage::kEntryCorrupt, longName.c_str(), longName.c_str());
    ASSERT_TRUE(ContentDamage::GetItem(0, item));
    // One place of the capacity goes to the terminating zero, so kTextCapacity - 1 characters
    // remain.
    EXPECT_EQ(std::string(item.pack), longName.substr(0, ContentDamage::kTextCapacity - 1));
    EXPECT_EQ(std::string(item.entry), longName.substr(0, ContentDamage::kTextCapacity - 1));
}

} // namespace

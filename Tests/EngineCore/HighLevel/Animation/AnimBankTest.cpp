/*
 * Loads animation banks from files and checks the table that maps clip indices to clips, mostly by
 * flattening it with Entries and comparing the pairs. The tests follow a bank from loading through
 * SetClip and Save to Reload, with the clips' reference counts and the bank's modified flag as
 * evidence. The last two load files whose clip count or length does not fit their content and
 * check which clips remain.
 */
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "AnimFileOracle.h"
#include "BinaryWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
// Index and clip name of every entry, in table order.
std::vector<std::pair<uint32_t, std::string>> Entries(const AnimBank* bank)
{
    // Both lookups go by table position and not by clip index, so a bank with clips at 2 and 5
    // gives two adjacent pairs and the gap shows in the first members.
    std::vector<std::pair<uint32_t, std::string>> entries;
    for (uint32_t i = 0; i < bank->GetClipCount(); ++i)
        entries.emplace_back(bank->GetClips().GetKeyAt(i), bank->GetClips().GetValueAt(i)->GetName().GetBuffer());
    return entries;
}

typedef std::vector<std::pair<uint32_t, std::string>> EntryList;
} // namespace

typedef AnimFileTest AnimBankTest;

TEST_F(AnimBankTest, VersionOneIndicesArePositions)
{
    Held<AnimBank> bank(GetBank("v1"));
    ASSERT_NE(bank.p, nullptr);
    EXPECT_EQ(Entries(bank.p), (EntryList{{0, "v1"}, {1, "v2"}, {2, "v6"}}));
    EXPECT_FALSE(bank->IsModified());
}

TEST_F(AnimBankTest, VersionTwoFirstClipHasTheLowestIndex)
{
    Held<AnimBank> bank(GetBank("v2"));
    ASSERT_NE(bank.p, nullptr);
    EXPECT_EQ(Entries(bank.p), (EntryList{{2, "v2"}, {5, "v1"}}));
    EXPECT_EQ(bank->GetFirstClip(), bank->GetClip(2));
    EXPECT_EQ(bank->GetClip(3), nullptr);
}

TEST_F(AnimBankTest, EmptyOrMissingNamesLeaveTheirIndexEmpty)
{
    Held<AnimBank> bank(GetBank("gaps"));
    ASSERT_NE(bank.p, nullptr);
    EXPECT_EQ(Entries(bank.p), (EntryList{{0, "v1"}, {3, "v2"}}));
    EXPECT_TRUE(Logged('W', "Could not load resource 'missing'"));
}

TEST_F(AnimBankTest, BankHoldsOneReferencePerClip)
{
    Held<AnimBank> bank(GetBank("v2"));
    ASSERT_NE(bank.p, nullptr);
    AnimClip* clip = bank->GetClip(2);
    EXPECT_EQ(clip->GetReferenceCount(), 1u);

    bank->ClearFlag(kResourceFlagModified);
    // Setting the clip an index already holds, or null where nothing is held, succeeds without
    // touching counts or flag. The flag is cleared first so that a needless change would show.
    EXPECT_TRUE(bank->SetClip(2, clip));
    EXPECT_TRUE(bank->SetClip(7, nullptr));
    EXPECT_EQ(clip->GetReferenceCount(), 1u);
    EXPECT_EQ(bank->GetClipCount(), 2u);
    EXPECT_FALSE(bank->IsModified());

    // References count per index: with v2 at both 2 and 7 its count is 2, although one bank holds
    // it.
    EXPECT_TRUE(bank->SetClip(7, clip));
    EXPECT_EQ(clip->GetReferenceCount(), 2u);
    EXPECT_TRUE(bank->IsModified());
    EXPECT_TRUE(bank->SetClip(2, bank->GetClip(5)));
    EXPECT_EQ(clip->GetReferenceCount(), 1u);
    EXPECT_EQ(bank->GetClip(5)->GetReferenceCount(), 2u);
    // This gives back the last counted reference to v2, so clip must not be used from here on.
    EXPECT_TRUE(bank->SetClip(7, nullptr));
    EXPECT_EQ(Entries(bank.p), (EntryList{{2, "v1"}, {5, "v1"}}));
}

TEST_F(AnimBankTest, ReferencedResourcesAreItsClipsOnly)
{
    Held<AnimBank> bank(GetBank("v1"));
    ASSERT_NE(bank.p, nullptr);
    ResourceRefList list;
    EXPECT_FALSE(bank->GetReferencedResources(kResourceTypeAnimBank, list, false));
    EXPECT_EQ(list.GetCount(), 0u);
    // Clips up to version 5 load marked modified: v1 and v2, not v6.
    EXPECT_TRUE(bank->GetReferencedResources(kResourceTypeAnimClip, list, true));
    EXPECT_EQ(list.GetCount(), 2u);
    // The list already holds v1 and v2, so this call adds v6 alone. The repeat below answers false
    // because it has nothing new to add.
    EXPECT_TRUE(bank->GetReferencedResources(kResourceTypeAll, list, false));
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_FALSE(bank->GetReferencedResources(kResourceTypeAll, list, false));
    EXPECT_EQ(list[2].type, kResourceTypeAnimClip);
    EXPECT_EQ(list[2].name, String("v6"));
}

TEST_F(AnimBankTest, SaveWritesVersionTwoInIndexOrder)
{
    Held<AnimBank> bank(GetBank("v2"));
    ASSERT_NE(bank.p, nullptr);
    std::string path = m_home + "Resources/AnimBanks/copy.anb";
    ASSERT_TRUE(bank->Save(String(path.c_str())));
    // After the header come the clip count and then one index and name pair per clip, in rising
    // index order.
    BinaryWriter expected;
    expected.bytes = ResourceFixture::Header("RkX", 2);
    expected.U32(2);
    expected.U32(2);
    expected.Str("v2");
    expected.U32(5);
    expected.Str("v1");
    EXPECT_EQ(CommandOracle::ReadFile(path), expected.bytes);

    Held<AnimBank> copy(GetBank("copy"));
    ASSERT_NE(copy.p, nullptr);
    EXPECT_EQ(Entries(copy.p), Entries(bank.p));
    EXPECT_EQ(copy->GetClip(2), bank->GetClip(2));
}

TEST_F(AnimBankTest, ReloadReplacesTheClips)
{
    Held<AnimBank> bank(GetBank("v2"));
    ASSERT_NE(bank.p, nullptr);
    AnimClip* kept = bank->GetClip(5);
    kept->AddRef();
    ASSERT_TRUE(bank->SetClip(9, bank->GetClip(2)));
    ASSERT_TRUE(bank->Reload());
    EXPECT_EQ(Entries(bank.p), (EntryList{{2, "v2"}, {5, "v1"}}));
    // One reference is the test's and one the bank's. A count of 3 would mean that the reload kept
    // its old reference, and 1 that index 5 now holds another clip object.
    EXPECT_EQ(kept->GetReferenceCount(), 2u);
    kept->Release();
}

// A clip count from the file was trusted: 0xFFFFFFFF read past the end.
TEST_F(AnimBankTest, ClipCountIsBoundedByTheBytesLeft)
{
    uint32_t failed = Memory::GetFailedAllocationCount();
    Held<AnimBank> bank(GetBank("clip_count"));
    ASSERT_NE(bank.p, nullptr);
    EXPECT_EQ(Memory::GetFailedAllocationCount(), failed);
    EXPECT_EQ(Entries(bank.p), (EntryList{{0, "v1"}}));
}

TEST_F(AnimBankTest, TruncatedFileFailsKeepingTheClipsBeforeTheEnd)
{
    // Starts as true so that the expected false has to come from the load itself.
    bool loaded = true;
    Held<AnimBank> bank(LoadUnregistered<AnimBank>(kResourceTypeAnimBank, "truncated", loaded));
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(Logged('W', "Trying to load corrupted resource file 'truncated'"));
    EXPECT_EQ(Entries(bank.p), (EntryList{{0, "v1"}}));
}

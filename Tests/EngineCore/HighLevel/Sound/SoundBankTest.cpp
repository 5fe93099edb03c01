/*
 * Checks a sound bank as a sparse table from index to sound: how files of versions 1 to 3 and
 * damaged ones load, what saving writes, and how edits move reference counts and the index bound.
 * The fixture writes three sounds first; a test then typically builds a bank file in memory,
 * writes it to disk and loads it through the factory. Contents are compared as lists of index and
 * name in ascending index order. The bound is the highest used index plus one, so holes below it
 * count and trailing ones do not.
 */
#include "SoundBankFixture.h"

#include "CommandOracle.h"

#include "EngineCore/HighLevel/HUD/HUDSoundPlayer.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;
using namespace SoundBankFixture;

namespace {

class SoundBankTest : public SoundBankFixture::Test
{
protected:
    void SetUp() override
    {
        SoundBankFixture::Test::SetUp();
        // A fatal assertion inside the base SetUp returns from that function alone, so the failure
        // has to be looked up here before a sound is written.
        if (HasFatalFailure())
            return;
        for (const char* name : {"a", "b", "c"})
            WriteSound(name, 0.1f);
    }

    // Loaded outside the factory's table, so that a failed load still gives
    // the bank to look at.
    SoundBank* LoadUnregistered(const std::string& name, bool& loaded)
    {
        Resource* resource = m_factory->CreateResource(kResourceTypeSoundBank, String(name.c_str()), false);
        EXPECT_NE(resource, nullptr);
        loaded = resource && resource->Load();
        return static_cast<SoundBank*>(resource);
    }
};

TEST_F(SoundBankTest, FilesLoadIntoSoundsByIndexWithTheirBound)
{
    // Declares 0xFFFFFFFF entries but supplies one, index 4 with the name a. That entry is kept,
    // so the failed load still ends with a bound of 5.
    BinaryWriter hugeCount;
    hugeCount.bytes = ResourceFixture::Header("RkX", 2);
    hugeCount.U32(0xFFFFFFFFu);
    hugeCount.U32(4);
    hugeCount.Str("a");
    BinaryWriter hugeName;
    hugeName.bytes = BankFile(2, {{0, "a"}});
    // The count follows the header directly, low byte first, so this one byte turns the count of 1
    // into 2. The second entry then claims a name of 0xFFFFFFF0 bytes where two are present.
    hugeName.bytes[ResourceFixture::Header("RkX", 2).size()] = 2; // count 2
    hugeName.U32(1);
    hugeName.U32(0xFFFFFFF0u);
    hugeName.bytes += "bb";
    // The header, the count, the first entry and 6 bytes of the second.
    const std::string cut =
        BankFile(2, {{1, "a"}, {2, "b"}}).substr(0, ResourceFixture::Header("RkX", 2).size() + 4 + 9 + 6);
    // A failed load keeps the entries read before the damage. In the cut file the count takes 4
    // bytes and the first entry 9 (index 4, name length 4, one letter), and the 6 left over end
    // inside the second name's length. The last row departs from highest index plus one: for
    // 0xFFFFFFFF the sum would wrap to 0 and put index 1 out of reach, so the bound stays at
    // 0xFFFFFFFF.
    const struct
    {
        const char* what;
        std::string file;
        bool loaded;
        EntryList entries;
        uint32_t bound;
        const char* warning;
    } cases[] = {
        {"version 1: positions are indices, an empty name a hole", BankFile(1, {{0, "a"}, {0, ""}, {0, "b"}}), true,
         {{0, "a"}, {2, "b"}}, 3, nullptr},
        {"version 2: kept ascending", BankFile(2, {{5, "a"}, {2, "b"}}), true, {{2, "b"}, {5, "a"}}, 6, nullptr},
        {"a duplicate index: the second replaces the first", BankFile(2, {{3, "a"}, {3, "b"}}), true, {{3, "b"}}, 4,
         nullptr},
        {"a missing sound leaves a hole", BankFile(2, {{0, "a"}, {1, "missing"}}), true, {{0, "a"}}, 1,
         "Could not load resource 'missing'"},
        {"a newer version reads as 2", BankFile(3, {{7, "c"}}), true, {{7, "c"}}, 8,
         "Trying to load resource file 'bank' which has been saved in a more recent format"},
        {"an unknown tag", BankFile(2, {{0, "a"}}, "RkZ"), false, {}, 0,
         "Trying to load corrupted resource file 'bank'"},
        {"a count past the bytes left", hugeCount.bytes, false, {{4, "a"}}, 5,
         "Trying to load corrupted resource file 'bank'"},
        {"a name longer than the file", hugeName.bytes, false, {{0, "a"}}, 1,
         "Trying to load corrupted resource file 'bank'"},
        {"a file cut inside an entry keeps the entries before", cut, false, {{1, "a"}}, 2,
         "Trying to load corrupted resource file 'bank'"},
        {"an empty bank", BankFile(2, {}), true, {}, 0, nullptr},
        {"the highest index keeps the lower ones in reach", BankFile(2, {{1, "a"}, {0xFFFFFFFFu, "b"}}), true,
         {{1, "a"}, {0xFFFFFFFFu, "b"}}, 0xFFFFFFFFu, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture::Lines().clear();
        WriteBank("bank", c.file);
        // Taken before the load: a reservation sized by a count such as 0xFFFFFFFF would be
        // expected to fail and so raise this number.
        const uint32_t failed = Memory::GetFailedAllocationCount();
        // Starts as the opposite of the expected value, so a helper that left it unset would fail
        // the check.
        bool loaded = !c.loaded;
        Held<SoundBank> bank(LoadUnregistered("bank", loaded));
        ASSERT_NE(bank.p, nullptr);
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(Entries(bank.p), c.entries);
        EXPECT_EQ(bank->GetIndexBound(), c.bound);
        EXPECT_EQ(Memory::GetFailedAllocationCount(), failed) << "nothing reserved from the file's count";
        if (c.warning)
        {
            EXPECT_TRUE(Logged('W', c.warning));
        }
        if (c.loaded)
        {
            EXPECT_FALSE(bank->IsModified());
        }
        // Holds because no row keeps the same sound under two indices; in the duplicate row the
        // replaced sound a is no longer listed.
        for (const auto& entry : c.entries)
            EXPECT_EQ(bank->GetSound(entry.first)->GetReferenceCount(), 1u) << "one reference, the bank's";
    }
}

TEST_F(SoundBankTest, SaveWritesVersionTwoInIndexOrderAndLoadsBackEqual)
{
    WriteBank("bank", BankFile(2, {{5, "a"}, {2, "b"}}));
    Held<SoundBank> bank(GetBank("bank"));
    ASSERT_NE(bank.p, nullptr);
    const std::string path = m_home + "Resources/SoundBanks/copy.snb";
    ASSERT_TRUE(bank->Save(String(path.c_str())));
    EXPECT_EQ(CommandOracle::ReadFile(path), BankFile(2, {{2, "b"}, {5, "a"}}));

    Held<SoundBank> copy(GetBank("copy"));
    ASSERT_NE(copy.p, nullptr);
    EXPECT_EQ(Entries(copy.p), Entries(bank.p));
    EXPECT_EQ(copy->GetIndexBound(), 6u);
    EXPECT_EQ(copy->GetSound(2), bank->GetSound(2)) << "both share the factory's sound";
    // No path is given here; the file under the copy's own name must still hold the same bytes
    // afterwards.
    ASSERT_TRUE(copy->Save(String()));
    EXPECT_EQ(CommandOracle::ReadFile(path), BankFile(2, {{2, "b"}, {5, "a"}}));
}

TEST_F(SoundBankTest, SettingSoundsKeepsOneReferenceAndTheBound)
{
    Held<SoundBank> bank(static_cast<SoundBank*>(m_factory->CreateResource(kResourceTypeSoundBank, String("x"), false)));
    Held<SNDSound> a(GetSound("a"));
    Held<SNDSound> b(GetSound("b"));
    ASSERT_NE(a.p, nullptr);
    ASSERT_NE(b.p, nullptr);
    EXPECT_TRUE(bank->SetSound(4, a.p));
    // Cleared so that the next call shows whether setting an unchanged sound marks the bank as
    // modified.
    bank->ClearFlag(kResourceFlagModified);
    EXPECT_TRUE(bank->SetSound(4, a.p));
    EXPECT_EQ(a->GetReferenceCount(), 2u) << "the same sound twice holds one reference";
    EXPECT_FALSE(bank->IsModified());
    EXPECT_TRUE(bank->SetSound(9, nullptr));
    EXPECT_EQ(bank->GetIndexBound(), 5u) << "null on an empty index adds nothing";

    EXPECT_TRUE(bank->SetSound(1, b.p));
    EXPECT_TRUE(bank->SetSound(9, a.p));
    EXPECT_EQ(bank->GetIndexBound(), 10u);
    // The test's own reference plus one each for indices 4 and 9. Clearing 9 and replacing 4 give
    // both back, while b ends at 3: the test's and those of indices 1 and 4.
    EXPECT_EQ(a->GetReferenceCount(), 3u);
    EXPECT_TRUE(bank->SetSound(9, nullptr));
    EXPECT_EQ(bank->GetIndexBound(), 5u) << "the next key plus one";
    EXPECT_TRUE(bank->SetSound(4, b.p));
    EXPECT_EQ(a->GetReferenceCount(), 1u);
    EXPECT_EQ(b->GetReferenceCount(), 3u);
    EXPECT_EQ(bank->GetSound(2), nullptr) << "a hole";
    EXPECT_EQ(bank->GetSound(40), nullptr);
    EXPECT_TRUE(bank->IsModified());

    bank->Clear();
    EXPECT_EQ(bank->GetIndexBound(), 0u);
    EXPECT_EQ(b->GetReferenceCount(), 1u);
    EXPECT_TRUE(bank->IsModified());
}

TEST_F(SoundBankTest, ReferencedResourcesAreItsSoundsOnce)
{
    WriteBank("bank", BankFile(1, {{0, "a"}, {0, "b"}, {0, "a"}}));
    Held<SoundBank> bank(GetBank("bank"));
    ASSERT_NE(bank.p, nullptr);
    ResourceRefList list;
    // A bank does not list itself, so asking for banks finds nothing. The result tells whether
    // something was added, which is why the last call, with both sounds already in the list, gives
    // false.
    EXPECT_FALSE(bank->GetReferencedResources(kResourceTypeSoundBank, list, false));
    EXPECT_FALSE(bank->GetReferencedResources(kResourceTypeSound, list, true)) << "no sound is modified";
    EXPECT_TRUE(bank->GetReferencedResources(kResourceTypeAll, list, false));
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list[0].type, kResourceTypeSound);
    EXPECT_EQ(list[0].name, String("a"));
    EXPECT_EQ(list[1].name, String("b"));
    EXPECT_FALSE(bank->GetReferencedResources(kResourceTypeSound, list, false));
}

TEST_F(SoundBankTest, ReloadReplacesTheSounds)
{
    WriteBank("bank", BankFile(2, {{2, "a"}}));
    Held<SoundBank> bank(GetBank("bank"));
    ASSERT_NE(bank.p, nullptr);
    Held<SNDSound> c(GetSound("c"));
    // Index 8 is not in the file, so the reload has to drop it: the bound goes from 9 to 2 and c
    // is left with the test's reference.
    ASSERT_TRUE(bank->SetSound(8, c.p));
    WriteBank("bank", BankFile(2, {{1, "b"}}));
    ASSERT_TRUE(bank->Reload());
    EXPECT_EQ(Entries(bank.p), (EntryList{{1, "b"}}));
    EXPECT_EQ(bank->GetIndexBound(), 2u);
    EXPECT_EQ(c->GetReferenceCount(), 1u);
}

TEST_F(SoundBankTest, TheHUDsPlayerReadsTheBank)
{
    WriteBank("bank", BankFile(2, {{0, "a"}, {3, "b"}}));
    Held<SoundBank> bank(GetBank("bank"));
    ASSERT_NE(bank.p, nullptr);
    const HUDSoundPlayer& player = HUDSoundPlayer::GetDefault();
    // The count is the bound, 3 + 1, with the holes at 1 and 2 included.
    EXPECT_EQ(player.GetSoundCount(bank.p), 4u);
    EXPECT_EQ(player.GetSound(bank.p, 3), bank->GetSound(3));
    EXPECT_NE(player.GetSound(bank.p, 3), nullptr);
    EXPECT_EQ(player.GetSound(bank.p, 1), nullptr);
    EXPECT_EQ(player.GetSoundCount(nullptr), 0u);
    EXPECT_EQ(player.GetSound(nullptr, 0), nullptr);
}

} // namespace

// The engine's native function table and the registration that fills it.
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeAPI.h"
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeConventions.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>
#include <string>

using namespace Orrery::EngineCore;

namespace {

// The tests compare the addresses of these two and do not call them. Their different results keep
// the bodies distinct, so the two cannot end up sharing one address.
int32_t First(int32_t, const LumoX::AIVariable*, LumoX::AIVariable*) { return 1; }
int32_t Second(int32_t, const LumoX::AIVariable*, LumoX::AIVariable*) { return 2; }

// Slots are numbered from 1, so the loop runs from 1 up to and including kNativeSlotCount.
uint32_t FilledSlots(const AINativeAPI& table)
{
    uint32_t filled = 0;
    for (uint32_t slot = 1; slot <= kNativeSlotCount; ++slot)
        filled += table.GetSlot(slot) ? 1 : 0;
    return filled;
}

// Follows one table through a first registration, refused identifiers and a replacement, counting
// filled slots in between so that a write to a wrong slot would show.
TEST(AINativeAPITest, AnIdFillsItsOwnSlotOnly)
{
    AINativeAPI table;
    EXPECT_EQ(FilledSlots(table), 0u);
    EXPECT_TRUE(table.SetFunction(0x0c0b94c3, First));
    EXPECT_EQ(table.GetSlot(kSlot_animation_setCurrentClip), &First);
    EXPECT_EQ(FilledSlots(table), 1u);
    // Native code reads slot n n pointers past the table's start.
    EXPECT_EQ(reinterpret_cast<LumoX::AIFunctionCall const*>(&table)[1], &First);

    // An unknown identifier and 0 are both refused, and the count afterwards shows that Second was
    // written nowhere.
    EXPECT_FALSE(table.SetFunction(0x12345678, Second));
    EXPECT_FALSE(table.SetFunction(0, Second));
    EXPECT_EQ(FilledSlots(table), 1u);

    // This identifier belongs to slot 1606, the last one. Registering it twice succeeds both times
    // and the later function wins.
    EXPECT_TRUE(table.SetFunction(0x01532fff, First));
    EXPECT_TRUE(table.SetFunction(0x01532fff, Second));
    EXPECT_EQ(table.GetSlot(kNativeSlotCount), &Second);
    EXPECT_EQ(reinterpret_cast<LumoX::AIFunctionCall const*>(&table)[kNativeSlotCount], &Second);
    // The neighbours on both sides of the valid range, 0 and 1607, read as null and not as memory
    // outside the slots.
    EXPECT_EQ(table.GetSlot(0), nullptr);
    EXPECT_EQ(table.GetSlot(kNativeSlotCount + 1), nullptr);
}

// Checks a sample of identifiers against fixed slots, then the whole sorted table for order, range
// and uniqueness.
TEST(AINativeAPITest, TheSlotDataHoldsEveryKnownIdOnce)
{
    struct Row
    {
        uint32_t identifier;
        uint32_t slot;
    };
    const Row rows[] = {
        {0x0c0b94c3, 1},    {0x731527b4, 2},    {0x3a2b8193, 133},  {0x8561fef1, 134}, {0x15584248, 297},
        {0x2e7ec658, 298},  {0x73b8bf5d, 646},  {0x7bb71948, 670},  {0x94bb1235, 1470}, {0x01532fff, 1606},
        {0xf936556b, 440},  {0x7c1891a9, 579},  {0xe86d8eef, 149},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AINativeAPI::FindSlot(row.identifier), row.slot) << std::hex << row.identifier;

    EXPECT_EQ(kNativeKnownIdCount, 1605u);
    std::set<uint32_t> slots;
    for (uint32_t i = 0; i < kNativeKnownIdCount; ++i)
    {
        const AINativeSlotEntry& entry = kNativeSlotsById[i];
        if (i > 0)
        {
            // Strictly ascending order also rules out a repeated identifier. A new row must be
            // inserted at its sorted place, not appended.
            EXPECT_LT(kNativeSlotsById[i - 1].identifier, entry.identifier);
        }
        EXPECT_GE(entry.slot, 1u);
        EXPECT_LE(entry.slot, kNativeSlotCount);
        EXPECT_EQ(AINativeAPI::FindSlot(entry.identifier), entry.slot);
        slots.insert(entry.slot);
    }
    // 1605 different slots within 1 to 1606 leave exactly one without an identifier, and the next
    // line shows that it is 105.
    EXPECT_EQ(slots.size(), 1605u);
    EXPECT_EQ(slots.count(105), 0u); // no function is known for it
}

// The package boundaries where the slots of the later packages moved.
TEST(AINativeAPITest, SlotConstantsAtPackageBoundaries)
{
    struct Boundary
    {
        uint32_t constant;
        uint32_t slot;
    };
    // Mostly pairs of a package's last slot and the next package's first, such as 927 for object
    // and 928 for pixelmap. One slot too many or too few inside a package shifts the constants
    // behind it, and the first pair that fails tells where.
    const Boundary boundaries[] = {
        {kSlot_animation_setCurrentClip, 1},        {kSlot_object_getHashCode, 838},
        {kSlot_object_enableZoneActivation, 927},   {kSlot_pixelmap_getResourceHandle, 928},
        {kSlot_sound_getSpatializationGain, 1403},  {kSlot_string_isEmpty, 1404},
        {kSlot_system_getCurrentScreenPixelDensity, 1477}, {kSlot_table_isEmpty, 1478},
        {kSlot_table_copy, 1498},                   {kSlot_user_getSceneName, 1499},
        {kSlot_mesh_getSubsetIndexCount, 740},      {kSlot_mesh_getSubsetLODCount, 741},
        {kSlot_xml_createFromResource, kNativeSlotCount},
    };
    for (const Boundary& boundary : boundaries)
        EXPECT_EQ(boundary.constant, boundary.slot);
}

// Receives registrations without keeping the functions. The call counter includes repeats while
// the set drops them, so the two may differ.
class RecordingTable : public LumoX::AIEngineAPI
{
public:
    bool SetFunction(uint32_t identifier, LumoX::AIFunctionCall) override
    {
        ++calls;
        ids.insert(identifier);
        return false; // knows none: the log still counts the calls
    }
    int calls = 0;
    std::set<uint32_t> ids;
};

class NativeRegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Capture is installed before clearing, so a test starts with no lines from an earlier
        // one.
        LogCapture::Install();
        LogCapture::Clear();
    }
    void TearDown() override
    {
        LogCapture::Uninstall();
        LogCapture::Clear();
    }
};

TEST_F(NativeRegistrationTest, LogsTheCallsMade)
{
    RecordingTable table;
    ASSERT_TRUE(RegisterNativeAPI(&table));
    // Every SetFunction call returned false here, so a matching number proves that the message
    // counts attempts and not successes.
    EXPECT_TRUE(LogCapture::LoggedIn('M', kLogCategoryDebug,
                                     "Registered " + std::to_string(table.calls) + " native API functions"));
    // Even though the table refused them, the identifiers offered must all be ones the real table
    // has a slot for.
    for (uint32_t identifier : table.ids)
        EXPECT_NE(AINativeAPI::FindSlot(identifier), 0u) << std::hex << identifier;
    EXPECT_FALSE(RegisterNativeAPI(nullptr));
}

// Every native a package lists lands in a slot of its own that names a
// function; only system.getInstallationStatus is listed twice.
TEST_F(NativeRegistrationTest, EachListedNativeFillsItsNamedSlot)
{
    AINativeAPI table;
    ASSERT_TRUE(RegisterNativeAPI(&table));
    // A multiset, because the repeated listing of a native has to stay visible to the counts
    // below.
    std::multiset<uint32_t> listed;
    for (uint32_t package = 0; package < GetNativePackageCount(); ++package)
    {
        const AINativeEntryList natives = GetNativePackageAt(package);
        for (uint32_t i = 0; i < natives.count; ++i)
        {
            const AINativeEntry& native = natives.entries[i];
            // These two stop the test instead of merely recording a failure, since slot - 1 is
            // used as an index right after.
            ASSERT_GE(native.slot, 1u);
            ASSERT_LE(native.slot, kNativeSlotCount);
            EXPECT_NE(kNativeFunctionsBySlot[native.slot - 1].name, nullptr) << native.slot;
            EXPECT_NE(native.function, nullptr) << native.slot;
            // For the native listed twice, this holds only if both entries carry the same
            // function, as the later registration replaces the earlier.
            EXPECT_EQ(table.GetSlot(native.slot), native.function) << kNativeFunctionsBySlot[native.slot - 1].name;
            listed.insert(native.slot);
        }
    }
    for (uint32_t slot : listed)
        EXPECT_EQ(listed.count(slot), slot == kSlot_system_getInstallationStatus ? 2u : 1u) << slot;
    // The size includes the repeated entry, so the logged number is one more than the number of
    // distinct slots.
    EXPECT_TRUE(LogCapture::LoggedIn('M', kLogCategoryDebug,
                                     "Registered " + std::to_string(listed.size()) + " native API functions"));
}

// Every package has its natives: each slot that names a function is
// filled, and only the slots that name none stay empty (105 has no id; 297,
// 298 and 646 have ids no function is registered under).
TEST_F(NativeRegistrationTest, EverySlotThatNamesAFunctionIsFilled)
{
    AINativeAPI table;
    ASSERT_TRUE(RegisterNativeAPI(&table));
    std::vector<uint32_t> empty;
    for (uint32_t slot = 1; slot <= kNativeSlotCount; ++slot)
    {
        const char* name = kNativeFunctionsBySlot[slot - 1].name;
        // Compares two truth values, so it fails both for a named slot left empty and for a filled
        // slot without a name.
        EXPECT_EQ(table.GetSlot(slot) != nullptr, name != nullptr) << slot << " " << (name ? name : "(none)");
        if (!name)
            empty.push_back(slot);
    }
    EXPECT_EQ(empty, (std::vector<uint32_t>{105, 297, 298, 646})) << "slots that name no function";
}

// This half of the table: slots 133 and 134 and 670 to the end, by name.
TEST(AINativeAPITest, TheSecondHalfOfTheTableHasItsRows)
{
    uint32_t rows = 0;
    for (uint32_t slot = 1; slot <= kNativeSlotCount; ++slot)
    {
        // Slots 670 to 1606 are 937 rows, and 133 and 134 make 939. The expected total therefore
        // requires an identifier in every one of them.
        const bool secondHalf = slot == 133 || slot == 134 || slot >= 670;
        rows += secondHalf && kNativeFunctionsBySlot[slot - 1].identifier != 0 ? 1 : 0;
    }
    EXPECT_EQ(rows, 939u);
    EXPECT_STREQ(kNativeFunctionsBySlot[kSlot_string_isEmpty - 1].name, "string.isEmpty");
    EXPECT_STREQ(kNativeFunctionsBySlot[kSlot_table_isEmpty - 1].name, "table.isEmpty");
    // Rows are indexed from 0, so index 104 is slot 105, the one with neither identifier nor name.
    EXPECT_EQ(kNativeFunctionsBySlot[104].identifier, 0u);
    EXPECT_EQ(kNativeFunctionsBySlot[104].name, nullptr);
}

} // namespace

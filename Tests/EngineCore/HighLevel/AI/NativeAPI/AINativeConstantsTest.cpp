// The script API's numeric constants as native values.
#include "EngineCore/HighLevel/AI/NativeAPI/AINativeConstants.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

using namespace Orrery::EngineCore;

namespace {

// The set is process-wide; building it from the engine's own registry gives
// what the Kernel builds, so no test leaves anything else behind.
class AINativeConstantsTest : public ::testing::Test
{
protected:
    // Runs before each test with that test's own registry. A failed build stops the test before
    // any lookup.
    void SetUp() override { ASSERT_TRUE(AINativeConstants::Build(m_api)); }

    // Shortens the lookups below. The result is null when the pair is unknown, so tests that
    // expect a value either assert on it first or read it directly.
    static const LumoX::AIVariable* Find(const char* package, const char* name)
    {
        return AINativeConstants::Find(package, name);
    }

    AIScriptAPI m_api;
};

TEST_F(AINativeConstantsTest, CountsPerPackageInAlphabeticalOrder)
{
    // Packages counted together share a line.
    const std::map<std::string, std::string> group = {{"input", "hud"}, {"user", "system"}};
    // The counts add up to 590, the total checked further down. Adding a constant means changing
    // its line here and the total, and for input or user the line is hud or system.
    const std::map<std::string, uint32_t> expected = {
        {"animation", 10}, {"application", 83}, {"cache", 3},  {"camera", 5},  {"debug", 1},   {"dynamics", 6},
        {"hud", 295},      {"light", 2},        {"math", 3},   {"mesh", 4},    {"network", 6}, {"object", 24},
        {"pixelmap", 8},   {"projector", 5},    {"scene", 11}, {"sensor", 2},  {"server", 3},  {"session", 3},
        {"sfx", 1},        {"shape", 17},       {"system", 98},
    };
    std::map<std::string, uint32_t> counted;
    std::set<std::pair<std::string, std::string>> seen;
    std::string previous;
    for (uint32_t i = 0; i < AINativeConstants::GetCount(); ++i)
    {
        const AINativeConstants::Entry* entry = AINativeConstants::GetAt(i);
        // Must stop the test, because the entry is dereferenced on the next line.
        ASSERT_NE(entry, nullptr) << i;
        const std::string package = entry->package;
        // Equal neighbours are allowed since a package has many entries. What fails is a package
        // name that sorts before the one preceding it.
        EXPECT_LE(previous, package) << entry->name;
        previous = package;
        // insert reports false for a pair already present. The key holds both package and name, so
        // the same name in two packages is no duplicate.
        EXPECT_TRUE(seen.insert({package, entry->name}).second) << package << "." << entry->name;
        const auto grouped = group.find(package);
        ++counted[grouped == group.end() ? package : grouped->second];
    }
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(AINativeConstants::GetCount(), 590u);
    // Valid indices end at 589, and the first one past them gives null.
    EXPECT_EQ(AINativeConstants::GetAt(590), nullptr);

    // The same registry gives the same set again.
    const AINativeConstants::Entry* first = AINativeConstants::GetAt(0);
    ASSERT_TRUE(AINativeConstants::Build(m_api));
    EXPECT_EQ(AINativeConstants::GetCount(), 590u);
    // The address itself is compared: rebuilding from the same registry neither appends entries
    // nor moves the first one.
    EXPECT_EQ(AINativeConstants::GetAt(0), first);
    EXPECT_STREQ(first->name, "kPlaybackModeOnce");
}

// Samples values whose type and number native code depends on, from a plain mode number to floats
// that must match to the last bit.
TEST_F(AINativeConstantsTest, ValuesAreThoseOfTheScriptConstants)
{
    const LumoX::AIVariable* mirrored = Find("animation", "kPlaybackModeLoopMirrored");
    ASSERT_NE(mirrored, nullptr);
    EXPECT_EQ(mirrored->type, LumoX::AIVariable::kTypeNumber);
    EXPECT_EQ(mirrored->number, 4.0f);

    // kPi is narrowed from double to float here, so the expected value has the precision that a
    // constant can hold.
    const struct
    {
        const char* name;
        float value;
    } floats[] = {{"kPi", static_cast<float>(M_PI)}, {"kInfinity", FLT_MAX}, {"kEpsilon", 1e-06f}};
    for (const auto& row : floats)
    {
        const LumoX::AIVariable* value = Find("math", row.name);
        ASSERT_NE(value, nullptr) << row.name;
        EXPECT_EQ(value->type, LumoX::AIVariable::kTypeNumber) << row.name;
        uint32_t bits = 0;
        uint32_t expectedBits = 0;
        // Comparing bit patterns leaves no tolerance, so a constant off by the smallest float step
        // fails.
        std::memcpy(&bits, &value->number, sizeof(bits));
        std::memcpy(&expectedBits, &row.value, sizeof(expectedBits));
        EXPECT_EQ(bits, expectedBits) << row.name;
    }
    // The script's infinity is the largest finite float. Native code testing it with isinf would
    // get false.
    EXPECT_EQ(Find("math", "kInfinity")->number, 3.40282347e+38f);

    // A name that several packages hold is told apart by its package.
    EXPECT_EQ(Find("network", "kStatusNone")->number, 0.0f);
    // The same name gives 0 for network and 1 for user, so a lookup that ignored the package would
    // fail one of the two.
    EXPECT_EQ(Find("user", "kStatusNone")->number, 1.0f);
    EXPECT_EQ(Find("network", "kStatusAuthenticated")->number, 2.0f);
    EXPECT_EQ(Find("mesh", "kLockReadWrite")->number, 3.0f);
}

// Separates a constant that exists with a nil value from one that is missing: the former gives a
// pointer to a nil variable, the latter null.
TEST_F(AINativeConstantsTest, NilValues)
{
    const LumoX::AIVariable& nil = AINativeConstants::GetNil();
    EXPECT_EQ(nil.type, LumoX::AIVariable::kTypeNil);
    EXPECT_EQ(nil.handle, 0u);

    // The I-beam cursor is nil for native code, not the script's 7.
    const LumoX::AIVariable* beam = Find("hud", "kCursorShapeIBeam");
    ASSERT_NE(beam, nullptr);
    // The type and the handle are both checked, so the entry matches what GetNil returns in full.
    EXPECT_EQ(beam->type, LumoX::AIVariable::kTypeNil);
    EXPECT_EQ(beam->handle, 0u);
    // A neighbour in the same family keeps its number, so nil applies to the single constant and
    // not to the cursor shapes as a group.
    EXPECT_EQ(Find("hud", "kCursorShapeNone")->type, LumoX::AIVariable::kTypeNumber);
}

TEST_F(AINativeConstantsTest, ConstantsNativeCodeHasNoValueFor)
{
    // Three sorts of miss share one table: names the script side may know but the native set
    // lacks, names or packages that do not exist, and null for either part. Each must give null
    // rather than a nil variable.
    const struct
    {
        const char* package;
        const char* name;
    } absent[] = {
        {"application", "kOptionBloomFilterQuality"},
        {"application", "kOptionStereoscopic3DDistortionCoefficient0"},
        {"application", "kOptionStereoscopic3DDistortionCenterOffsetY"},
        {"application", "kStereoscopic3DModeOverUnderNoStretch"},
        {"application", "kOptionDumpShaders"},
        {"input", "kJoypadTypeIPhone"},
        {"hud", "kCommandTypeSendMetaEventToUser"},
        {"object", "kTypeOccluder"},
        {"sound", "kReverbPresetGeneric"},
        {"animation", "kNoSuchConstant"},
        {"nosuchpackage", "kPi"},
        {nullptr, "kPi"},
        {"math", nullptr},
    };
    // The message replaces null parts with the word "null", because streaming a null character
    // pointer is undefined.
    for (const auto& row : absent)
        EXPECT_EQ(Find(row.package, row.name), nullptr)
            << (row.package ? row.package : "null") << "." << (row.name ? row.name : "null");
    // The successors of the names left out stay.
    EXPECT_EQ(Find("input", "kJoypadTypePhone")->number, 3.0f);
    EXPECT_EQ(Find("hud", "kCommandTypeSendEventToUser")->number, 23.0f);
    EXPECT_EQ(Find("application", "kStereoscopic3DModeColumnInterleaved")->number, 4.0f);
}

} // namespace

/*
 * Runs the light script package inside a script host and checks both what scripts read back and
 * what the native light attributes hold. The fixture registers the package, creates one object
 * with a point light and one without, and publishes both as script globals. Its tests then send
 * Lua calls through Run and Result while m_light sets the starting state and reads the outcome
 * natively, so a setter and getter that are wrong in the same way still get caught. The table test
 * needs no host and reads the package entries directly.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Light.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "ScriptAPIEntryTexts.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach: l, a point light; p, a plain object.
class AIScriptAPI_LightTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure is tested
        // here before m_host is used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Light::GetInstance()));
        Object* lit = NewPlainObject(100, Object::kTypeLight);
        Object* plain = NewPlainObject(101);
        m_light = static_cast<ObjectLightAttributes*>(lit->GetAttributes(Object::kTypeLight));
        ASSERT_NE(m_light, nullptr);
        // This is the kind that getType later reports as 1, the value of kTypePoint.
        m_light->SetKind(ObjectLightAttributes::kKindPoint);
        OpenWithUser();
        SetHandle("l", AIScriptHost::kHandleObject, lit);
        SetHandle("p", AIScriptHost::kHandleObject, plain);
    }

    ObjectLightAttributes* m_light = nullptr;
};

TEST(AIScriptAPI_LightEntriesTest, EntriesAndConstantsKeepTheirTexts)
{
    const AIScriptAPI_Light& package = AIScriptAPI_Light::GetInstance();
    ASSERT_EQ(package.GetFunctionCount(), 11u);
    ASSERT_EQ(package.GetConstantCount(), 2u);
    // The first field is the index in the function table, so a row also pins the position of its
    // entry, not just its texts.
    const ScriptAPIEntryTexts::Row rows[] = {
        {0, "getType", "kType", "hObject"},
        {6, "getColor", "r, g, b", "hObject"},
        {7, "setClipMaskBit", "", "hObject, nBit, bValue"},
        {10, "getDynamicShadowsViewSpaceClipRectangle", "nMinX, nMinY, nMaxX, nMaxY", "hObject"},
    };
    ScriptAPIEntryTexts::ExpectRows(package, rows);
    for (const auto& row : rows)
        EXPECT_EQ(package.GetFunctionAt(row.row)->flags, 0u) << row.name;
    EXPECT_STREQ(package.GetConstantAt(0)->name, "kTypePoint");
    EXPECT_EQ(package.GetConstantAt(0)->value.number, 1.0f);
    EXPECT_STREQ(package.GetConstantAt(1)->name, "kTypeDirectional");
    EXPECT_EQ(package.GetConstantAt(1)->value.number, 2.0f);
}

// Colour components become truncated, saturated bytes; alpha is opaque.
TEST_F(AIScriptAPI_LightTest, ColorStoresSaturatedBytes)
{
    // Half of 255 is 127.5, stored as 127 and read back as about 127 / 255 = 0.498. A quarter is
    // 63.75, stored as 63. Values above 1 stop at 255 and negative ones at 0, so the text read
    // back differs from the argument passed in.
    const struct
    {
        const char* arguments;
        GFXColor stored;
        const char* readBack;
    } cases[] = {
        {"0.5, 1, 2", MakeGFXColor(127, 255, 255, 255), "0.49803924560547,1,1"},
        {"-1, 0.25, -0.5", MakeGFXColor(0, 63, 0, 255), "0,0.24705883860588,0"},
    };
    for (const auto& c : cases)
    {
        Run(std::string("light.setColor(l, ") + c.arguments + ")");
        EXPECT_EQ(m_light->GetColor(), c.stored) << c.arguments;
        EXPECT_EQ(Result("joined(light.getColor(l))"), c.readBack) << c.arguments;
    }
}

// Only the low byte of a bit number counts (256 and 4e9 are bit 0, 259.9 is
// bit 3); bits 16 to 255 are past the mask and name none.
TEST_F(AIScriptAPI_LightTest, ClipMaskBitsUseTheLowByteAndIgnoreBitsPastTheMask)
{
    m_light->SetClipMask(0);
    // A negative number counts as bit 0: wrapped to a byte, -1 would be 255 and name no bit. A
    // mask of 0 marks bits that must change nothing in either direction.
    const struct
    {
        const char* bit;
        uint16_t mask;
    } cases[] = {{"3", 0x8},   {"15", 0x8000}, {"256", 0x1}, {"259.9", 0x8},
                 {"4e9", 0x1}, {"16", 0},      {"255", 0},   {"-1", 0x1}};
    for (const auto& c : cases)
    {
        m_light->SetClipMask(0);
        Run(std::string("light.setClipMaskBit(l, ") + c.bit + ", true)");
        EXPECT_EQ(m_light->GetClipMask(), c.mask) << c.bit;
        EXPECT_EQ(Result(std::string("light.getClipMaskBit(l, ") + c.bit + ")"), c.mask ? "true" : "false") << c.bit;
        // Starting from a full mask shows that clearing one bit leaves the others alone. The
        // complement is computed as int, hence the cast back to 16 bits.
        m_light->SetClipMask(0xFFFF);
        Run(std::string("light.setClipMaskBit(l, ") + c.bit + ", false)");
        EXPECT_EQ(m_light->GetClipMask(), static_cast<uint16_t>(0xFFFF & ~c.mask)) << c.bit;
    }
}

TEST_F(AIScriptAPI_LightTest, FlagsTypeAndClipRectangle)
{
    // The shadow flag is set natively and no script call here touches it, so it must survive both
    // rounds of setters.
    m_light->SetFlags(ObjectLightAttributes::kFlagCastsShadows);
    Run("light.setDynamic(l, true) light.setActive(l, 1)");
    EXPECT_EQ(m_light->GetFlags(), uint32_t(ObjectLightAttributes::kFlagCastsShadows |
                                            ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive));
    EXPECT_EQ(Result("joined(light.isDynamic(l), light.isActive(l), light.getType(l))"), "true,true,1");
    // The flags follow Lua truth: the number 1 switched active on above, and nil switches it off
    // here.
    Run("light.setDynamic(l, false) light.setActive(l, nil)");
    EXPECT_EQ(m_light->GetFlags(), uint32_t(ObjectLightAttributes::kFlagCastsShadows));

    // The four numbers are exact in binary floating point, so their texts can be compared without
    // a tolerance.
    Run("light.setDynamicShadowsViewSpaceClipRectangle(l, 0.5, -2, -0.25, 3)");
    EXPECT_EQ(Result("joined(light.getDynamicShadowsViewSpaceClipRectangle(l))"), "0.5,-2,-0.25,3");
}

// Without a light (plain object, forged or missing handle): setters do
// nothing and getters give their defaults; the type is nil, not 0.
TEST_F(AIScriptAPI_LightTest, ObjectsWithoutALightGiveTheDefaults)
{
    for (const char* h : {"p", "handle(999)", "nil"})
    {
        const std::string o = h;
        Run("light.setColor(" + o + ", 0, 0, 0) light.setDynamic(" + o + ", true)");
        EXPECT_EQ(Result("joined(light.getType(" + o + "), light.isDynamic(" + o + "), light.isActive(" + o +
                         "), light.getClipMaskBit(" + o + ", 0))"),
                  "nil,false,false,false")
            << h;
        EXPECT_EQ(Result("joined(light.getColor(" + o + "))"), "0,0,0") << h;
        EXPECT_EQ(Result("joined(light.getDynamicShadowsViewSpaceClipRectangle(" + o + "))"), "-1,-1,1,1") << h;
    }
    // The light behind l still has its initial colour, so no call with a lightless handle wrote to
    // it instead.
    EXPECT_EQ(m_light->GetColor(), 0xFFFFFFFFu);
}

} // namespace

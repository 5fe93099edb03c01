// The light natives through the native table.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Calls the light natives through the native table on two scene objects, one with a light and one
// without. Setters are checked by reading m_light, the attributes of the lit object, and getters
// by the text of their results. The object without a light shows that a good object handle is not
// enough: the natives then give the same defaults as for a bad handle.
class AINative_LightTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_lit = NewPlainObject(100, Object::kTypeLight);
        m_plain = NewPlainObject(101);
        // The attributes come back as a general type, so the cast relies on asking for kTypeLight.
        // The null check must come before SetKind uses the pointer.
        m_light = static_cast<ObjectLightAttributes*>(m_lit->GetAttributes(Object::kTypeLight));
        ASSERT_NE(m_light, nullptr);
        m_light->SetKind(ObjectLightAttributes::kKindPoint);
        Begin();
    }

    Object* m_lit = nullptr;
    Object* m_plain = nullptr;
    ObjectLightAttributes* m_light = nullptr;
};

TEST_F(AINative_LightTest, ColourTakesBytesWithAlpha255AndComesBackAsUnits)
{
    // Units are held to 0..1, scaled by 255 and cut: 1 gives FF, 0.5 gives 127.5 and so 7F, and 2
    // gives FF. Red is the top byte and alpha, at FF, the lowest.
    EXPECT_EQ(Call("light.setColor", {ObjectHandle(m_lit), Number(1.0f), Number(0.5f), Number(2.0f)}), "");
    EXPECT_EQ(m_light->GetColor(), 0xFF7FFFFFu);
    // A negative number and NaN both give 0, and the text 1 counts as the number, so only blue and
    // alpha are set.
    Call("light.setColor", {ObjectHandle(m_lit), Number(-1.0f), Number(NAN), Text("1")});
    EXPECT_EQ(m_light->GetColor(), 0x0000FFFFu);
    Call("light.setColor", {ObjectHandle(m_lit), Number(1.0f), Number(0.5f), Number(0.0f)});
    // The byte is what is kept, so 0.5 comes back as 127 / 255 = 0.498039.
    EXPECT_EQ(Call("light.getColor", {ObjectHandle(m_lit)}), "1,0.498039,0");
}

TEST_F(AINative_LightTest, ClipMaskBitsKeepTheirLow8BitsAndOnlyThe16OfTheMask)
{
    struct Case
    {
        float bit;
        uint16_t mask;
    };
    // 259 is 0x103, whose low byte is 3, so it sets the same bit as 3. -1 and NaN give bit 0, and
    // bit 20 lies past the 16 of the mask and sets nothing.
    const Case cases[] = {{3.0f, 0x8}, {259.0f, 0x8}, {-1.0f, 0x1}, {15.0f, 0x8000},
                          {20.0f, 0},   {NAN, 0x1},     {4e9f, 0x1}}; // 4e9's low byte is 0
    for (const Case& c : cases)
    {
        // Cleared for each case, so the mask holds just the bit under test.
        m_light->SetClipMask(0);
        Call("light.setClipMaskBit", {ObjectHandle(m_lit), Number(c.bit), Boolean(true)});
        EXPECT_EQ(m_light->GetClipMask(), c.mask) << c.bit;
        EXPECT_EQ(Call("light.getClipMaskBit", {ObjectHandle(m_lit), Number(c.bit)}), c.mask ? "true" : "false")
            << c.bit;
    }
    m_light->SetClipMask(0xFFFF);
    Call("light.setClipMaskBit", {ObjectHandle(m_lit), Number(3.0f), Boolean(false)});
    // Clearing bit 3 takes 0x8 from 0xFFFF and leaves the other bits set.
    EXPECT_EQ(m_light->GetClipMask(), 0xFFF7);
}

TEST_F(AINative_LightTest, FlagsTypeAndRectangle)
{
    Call("light.setActive", {ObjectHandle(m_lit), Boolean(true)});
    // Any number counts as true here, even 0; the nil passed further down counts as false.
    Call("light.setDynamic", {ObjectHandle(m_lit), Number(0.0f)});
    EXPECT_EQ(Call("light.isActive", {ObjectHandle(m_lit)}), "true");
    EXPECT_EQ(Call("light.isDynamic", {ObjectHandle(m_lit)}), "true");
    Call("light.setDynamic", {ObjectHandle(m_lit), Nil()});
    EXPECT_EQ(Call("light.isDynamic", {ObjectHandle(m_lit)}), "false");
    // The point kind given in SetUp reads back as 1.
    EXPECT_EQ(Call("light.getType", {ObjectHandle(m_lit)}), "1");
    Call("light.setDynamicShadowsViewSpaceClipRectangle",
         {ObjectHandle(m_lit), Number(-0.5f), Number(-0.25f), Number(0.5f), Number(0.75f)});
    EXPECT_EQ(Call("light.getDynamicShadowsViewSpaceClipRectangle", {ObjectHandle(m_lit)}), "-0.5,-0.25,0.5,0.75");
}

TEST_F(AINative_LightTest, BadHandlesAndObjectsWithoutTheLightGiveTheDefaults)
{
    const struct
    {
        const char* name;
        std::string defaults;
    } getters[] = {
        {"light.getType", "nil"},
        {"light.isDynamic", "false"},
        {"light.isActive", "false"},
        {"light.getColor", "0,0,0"},
        {"light.getClipMaskBit", "false"},
        {"light.getDynamicShadowsViewSpaceClipRectangle", "-1,-1,1,1"},
    };
    for (const auto& getter : getters)
    {
        // The number is the bit for getClipMaskBit; the other getters are simply passed one
        // argument more than they need.
        ExpectBadHandlesGive(getter.name, {ObjectHandle(m_lit), Number(0.0f)}, 0, getter.defaults);
        EXPECT_EQ(Call(getter.name, {ObjectHandle(m_plain), Number(0.0f)}), getter.defaults) << getter.name;
    }
    const uint32_t color = m_light->GetColor();
    const uint32_t flags = m_light->GetFlags();
    const uint16_t mask = m_light->GetClipMask();
    const float* rectangle = m_light->GetShadowClipRectangle();
    // The values are copied because the getter returns a pointer, and comparing through it later
    // could compare the rectangle with itself.
    const float before[4] = {rectangle[0], rectangle[1], rectangle[2], rectangle[3]};
    for (const char* setter : {"light.setColor", "light.setActive", "light.setDynamic", "light.setClipMaskBit",
                               "light.setDynamicShadowsViewSpaceClipRectangle"})
    {
        // One argument list serves all five setters, long enough for the rectangle, which takes
        // four numbers after the object.
        ExpectBadHandlesGive(setter, {ObjectHandle(m_lit), Number(1.0f), Number(1.0f), Number(1.0f), Number(1.0f)}, 0,
                             "");
        EXPECT_EQ(Call(setter, {ObjectHandle(m_plain), Number(1.0f), Number(1.0f), Number(1.0f), Number(1.0f)}), "");
    }
    // Checked once after the loop, so a change by any of the setters shows up here, whichever
    // handle let it through.
    EXPECT_EQ(m_light->GetColor(), color);
    EXPECT_EQ(m_light->GetFlags(), flags);
    EXPECT_EQ(m_light->GetClipMask(), mask);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_light->GetShadowClipRectangle()[i], before[i]) << i;
}

} // namespace

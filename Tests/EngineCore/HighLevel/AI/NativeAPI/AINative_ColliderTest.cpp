// The collider natives through the native table.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Checks how the collider natives create, switch, read and destroy the collider of one object
// placed in a scene. The tests call the natives through a handle to that object and compare the
// text results with the attributes that Collider finds on it. The steps within a test build on
// each other, so their order matters.
class AINative_ColliderTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A fatal failure in the base SetUp does not stop this function by itself.
        if (HasFatalFailure())
            return;
        m_placed = NewObject(70, {}, NewScene("Yard"));
        Begin();
    }
    // Looks the collider up afresh at each call, because create and destroy change it; null means
    // that the object has none.
    ObjectColliderAttributes* Collider() const
    {
        return static_cast<ObjectColliderAttributes*>(m_placed->GetAttributes(Object::kTypeCollider));
    }

    Object* m_placed = nullptr;
};

TEST_F(AINative_ColliderTest, CreateOnlyWhereThereIsNoneAndTheSwitchesReadBack)
{
    const Value placed = ObjectHandle(m_placed);
    EXPECT_EQ(Call("collider.isAlwaysDisabled", {placed}), "false");
    EXPECT_EQ(Call("collider.create", {placed}), "true");
    ASSERT_NE(Collider(), nullptr);
    const struct
    {
        const char* setter;
        Value on;
        const char* always;
        // Both switches are read after every row, which shows that they are independent: turning
        // one on or off leaves the other as the row before set it. Nil turns a switch off.
        const char* inactive;
    } steps[] = {
        {"collider.setAlwaysDisabled", Boolean(true), "true", "false"},
        {"collider.setDisabledWhenObjectInactive", Boolean(true), "true", "true"},
        {"collider.setAlwaysDisabled", Boolean(false), "false", "true"},
        {"collider.setDisabledWhenObjectInactive", Nil(), "false", "false"},
        {"collider.setAlwaysDisabled", Boolean(true), "true", "false"},
    };
    for (const auto& step : steps)
    {
        EXPECT_EQ(Call(step.setter, {placed, step.on}), "");
        EXPECT_EQ(Call("collider.isAlwaysDisabled", {placed}), step.always) << step.setter;
        EXPECT_EQ(Call("collider.isDisabledWhenObjectInactive", {placed}), step.inactive) << step.setter;
    }
    // A second create is refused and keeps the collider as it was.
    ObjectColliderAttributes* before = Collider();
    EXPECT_EQ(Call("collider.create", {placed}), "false");
    EXPECT_EQ(Collider(), before);
    // The last row left this switch on, so a collider that had been reset by the refused create
    // would show here.
    EXPECT_TRUE(Collider()->IsAlwaysDisabled());

    EXPECT_EQ(Call("collider.destroy", {placed}), "");
    EXPECT_EQ(Collider(), nullptr);
    // Without a collider the setters make none and the getters give false.
    Call("collider.setAlwaysDisabled", {placed, Boolean(true)});
    EXPECT_EQ(Collider(), nullptr);
    EXPECT_EQ(Call("collider.isAlwaysDisabled", {placed}), "false");
    EXPECT_EQ(Call("collider.create", {placed}), "true");
    // The new collider starts with the switch off: neither the destroyed collider's state nor the
    // call made without one carries over.
    EXPECT_EQ(Call("collider.isAlwaysDisabled", {placed}), "false");
}

TEST_F(AINative_ColliderTest, BadHandlesChangeNothingAndGiveTheDefaults)
{
    const Value placed = ObjectHandle(m_placed);
    // Run before a collider exists, so one made by mistake would be seen on the next line.
    ExpectBadHandlesGive("collider.create", {placed}, 0, "false");
    EXPECT_EQ(Collider(), nullptr);
    ASSERT_EQ(Call("collider.create", {placed}), "true");
    ExpectBadHandlesGive("collider.destroy", {placed}, 0, "");
    ExpectBadHandlesGive("collider.setAlwaysDisabled", {placed, Boolean(true)}, 0, "");
    ExpectBadHandlesGive("collider.setDisabledWhenObjectInactive", {placed, Boolean(true)}, 0, "");
    // Fatal, since the lines below use the collider; it also shows that destroy with a bad handle
    // removed nothing.
    ASSERT_NE(Collider(), nullptr);
    EXPECT_FALSE(Collider()->IsAlwaysDisabled());
    EXPECT_FALSE(Collider()->IsDisabledWhenObjectInactive());
    ExpectBadHandlesGive("collider.isAlwaysDisabled", {placed}, 0, "false");
    ExpectBadHandlesGive("collider.isDisabledWhenObjectInactive", {placed}, 0, "false");
}

} // namespace

// The group natives through the native table.
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Runs the two group natives, the child count and the child at an index, against a group object
// that holds two plain children. SetUp builds the group once the base fixture stands and then
// calls Begin; after that the tests call natives and read m_results. Named turns a returned handle
// back into the object behind it, so results are compared by object and not by handle number.
class AINative_GroupTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the objects would be made on a half-built fixture.
        if (HasFatalFailure())
            return;
        m_group = NewPlainObject(100, Object::kTypeGroup);
        for (uint32_t i = 0; i < 2; ++i)
        {
            m_children[i] = NewPlainObject(101 + i);
            ASSERT_TRUE(m_group->GetGroupAttributes()->AddChild(m_children[i], false, -1));
        }
        Begin();
    }

    // The object a handle result names; null for anything else.
    Object* Named(const Value& result) const
    {
        const AIScriptHost::Handle* handle =
            result.type == Value::kTypeHandle ? m_host->GetHandle(static_cast<uint32_t>(result.handle)) : nullptr;
        return handle && handle->kind == AIScriptHost::kHandleObject ? static_cast<Object*>(handle->pointer) : nullptr;
    }

    Object* m_group = nullptr;
    Object* m_children[2] = {};
};

TEST_F(AINative_GroupTest, ChildrenInOrderAsNewHandlesAndNilFromTheCountOn)
{
    EXPECT_EQ(Call("group.getSubObjectCount", {ObjectHandle(m_group)}), "2");
    // The index is cut to a whole number and raised to at least 0: 1.9 gives child 1, -1 and nil
    // give child 0. Index 2 equals the count and gives nil.
    const struct
    {
        Value index;
        int child; // -1 for nil
    } cases[] = {{Number(0.0f), 0}, {Number(1.9f), 1}, {Number(-1.0f), 0}, {Number(2.0f), -1}, {Nil(), 0}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(CallNative("group.getSubObjectAt", {ObjectHandle(m_group), c.index}).size(), 1u);
        if (c.child < 0)
            EXPECT_EQ(m_results[0].type, Value::kTypeNil) << Describe(c.index);
        else
            EXPECT_EQ(Named(m_results[0]), m_children[c.child]) << Describe(c.index);
    }
    // Two calls, two handles on the one child.
    const std::string first = Call("group.getSubObjectAt", {ObjectHandle(m_group), Number(0.0f)});
    EXPECT_NE(Call("group.getSubObjectAt", {ObjectHandle(m_group), Number(0.0f)}), first);
}

TEST_F(AINative_GroupTest, BadHandlesAndObjectsThatAreNoGroupGiveTheDefaults)
{
    ExpectBadHandlesGive("group.getSubObjectCount", {ObjectHandle(m_group)}, 0, "0");
    ExpectBadHandlesGive("group.getSubObjectAt", {ObjectHandle(m_group), Number(0.0f)}, 0, "nil");
    EXPECT_EQ(Call("group.getSubObjectCount", {ObjectHandle(m_children[0])}), "0");
    EXPECT_EQ(Call("group.getSubObjectAt", {ObjectHandle(m_children[0]), Number(0.0f)}), "nil");
}

} // namespace

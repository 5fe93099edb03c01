/*
 * Checks the script package that lets a script walk the children of a group. The first test reads
 * the entries' texts straight from the package singleton and needs no Lua host. The second
 * registers the package with the host, builds a group with two children, opens the script state
 * and compares the handles Lua gets back with the engine's own pointers.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Group.h"

#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

class AIScriptAPI_GroupTest : public ScriptAPIFixture::Test
{
};

TEST(AIScriptAPI_GroupEntriesTest, EntriesKeepTheirTexts)
{
    const AIScriptAPI_Group& package = AIScriptAPI_Group::GetInstance();
    ASSERT_EQ(package.GetFunctionCount(), 2u);
    EXPECT_EQ(package.GetConstantCount(), 0u);
    EXPECT_STREQ(package.GetFunctionAt(0)->name, "getSubObjectCount");
    EXPECT_STREQ(package.GetFunctionAt(0)->returns, "nCount");
    EXPECT_STREQ(package.GetFunctionAt(1)->name, "getSubObjectAt");
    EXPECT_STREQ(package.GetFunctionAt(1)->returns, "hObject");
    EXPECT_STREQ(package.GetFunctionAt(1)->arguments, "hObject, nIndex");
}

// Children in order as new handles; nil from the count on and without a group.
TEST_F(AIScriptAPI_GroupTest, ListsChildrenInOrder)
{
    ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Group::GetInstance()));
    ObjectFactory* factory = m_kernel->GetObjectFactory();
    Object* group = factory->CreateObject(Object::kTypeGroup, 100);
    m_objects.push_back(group);
    Object* children[2] = {factory->CreateObject(0, 101), factory->CreateObject(0, 102)};
    for (Object* child : children)
    {
        m_objects.push_back(child);
        ASSERT_TRUE(group->GetGroupAttributes()->AddChild(child, false, -1));
    }
    OpenWithUser();
    SetHandle("g", AIScriptHost::kHandleObject, group);
    // c is a child that is no group itself; the last check uses it to show that such an object
    // counts 0 children and gives nil.
    SetHandle("c", AIScriptHost::kHandleObject, children[0]);
    EXPECT_EQ(Result("group.getSubObjectCount(g)"), "2");
    lua_State* state = m_host->GetLuaState();
    for (uint32_t i = 0; i < 2; ++i)
    {
        Run("__child = group.getSubObjectAt(g, " + std::to_string(i) + ")");
        lua_getglobal(state, "__child");
        // A handle reaches Lua as a pointer-sized number, so the userdata is cast back to an
        // integer before the host looks it up.
        const AIScriptHost::Handle* handle = m_host->GetHandle(reinterpret_cast<uintptr_t>(lua_touserdata(state, -1)));
        ASSERT_NE(handle, nullptr) << i;
        EXPECT_EQ(handle->kind, uint32_t(AIScriptHost::kHandleObject));
        EXPECT_EQ(handle->pointer, children[i]) << i;
        lua_pop(state, 1);
    }
    // Index 2 equals the count and gives nil, while -1 still gives a handle, hence the false.
    EXPECT_EQ(Result("joined(group.getSubObjectAt(g, 2), group.getSubObjectAt(g, -1) == nil)"), "nil,false");
    EXPECT_EQ(Result("joined(group.getSubObjectCount(c), group.getSubObjectAt(c, 0), group.getSubObjectCount(nil))"),
              "0,nil,0");
}

} // namespace

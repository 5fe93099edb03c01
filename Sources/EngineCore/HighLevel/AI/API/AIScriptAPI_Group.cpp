#include "AIScriptAPI_Group.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

uint32_t GroupAPI::GetSubObjectCount(const ObjectGroupAttributes* group) { return group ? group->GetChildCount() : 0; }

Object* GroupAPI::GetSubObjectAt(const ObjectGroupAttributes* group, uint32_t index)
{
    return group && index < group->GetChildCount() ? group->GetChildAt(index) : nullptr;
}

// Named, not anonymous: unity builds put packages into one file.
namespace GroupPackage {

// The group attributes of the object in slot 1; null for a bad handle or an
// object without the group bit.
const ObjectGroupAttributes* ResolveGroup(lua_State* state)
{
    return ResolveAttributes<ObjectGroupAttributes>(state, 1, Object::kTypeGroup);
}

// group.getSubObjectCount ( hObject )
int GetSubObjectCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, GroupAPI::GetSubObjectCount(ResolveGroup(state)));
    return check.Return(1);
}

// group.getSubObjectAt ( hObject, nIndex )
int GetSubObjectAt(lua_State* state)
{
    LuaStackCheck check(state);
    if (Object* child = GroupAPI::GetSubObjectAt(ResolveGroup(state), ReadIndex(state, 2)))
        PushHandle(state, AIScriptHost::kHandleObject, child);
    else
        lua_pushnil(state);
    return check.Return(1);
}

} // namespace GroupPackage

#include "Generated/AIScriptAPI_GroupTable.inc"

} // namespace EngineCore
} // namespace Orrery

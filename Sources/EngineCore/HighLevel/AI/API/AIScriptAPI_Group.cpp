#include "AIScriptAPI_Group.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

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
    const ObjectGroupAttributes* group = ResolveGroup(state);
    PushUnsigned(state, group ? group->GetChildCount() : 0);
    return check.Return(1);
}

// group.getSubObjectAt ( hObject, nIndex )
int GetSubObjectAt(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectGroupAttributes* group = ResolveGroup(state);
    const uint32_t index = ReadIndex(state, 2);
    if (group && index < group->GetChildCount())
        PushHandle(state, AIScriptHost::kHandleObject, group->GetChildAt(index));
    else
        lua_pushnil(state);
    return check.Return(1);
}

} // namespace GroupPackage

#include "Generated/AIScriptAPI_GroupTable.inc"

} // namespace EngineCore
} // namespace Orrery

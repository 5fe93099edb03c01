#include "AIScriptAPI_Collider.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

bool ColliderAPI::Create(Object* object)
{
    if (!object || (object->GetTypeMask() & Object::kTypeCollider))
        return false;
    // The object reports success even when the allocation failed; the
    // attributes themselves say whether they exist.
    object->CreateAttributes(Object::kTypeCollider, true);
    return object->GetAttributes(Object::kTypeCollider) != nullptr;
}

void ColliderAPI::Destroy(Object* object)
{
    if (object && (object->GetTypeMask() & Object::kTypeCollider))
        object->DestroyAttributes(Object::kTypeCollider, true);
}

// Named, not anonymous: unity builds put packages into one file.
namespace ColliderPackage {

ObjectColliderAttributes* ResolveCollider(lua_State* state)
{
    return ResolveAttributes<ObjectColliderAttributes>(state, 1, Object::kTypeCollider);
}

// collider.create ( hObject ): false when the object has a collider already.
int Create(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ColliderAPI::Create(ResolveObject(state, 1)));
    return check.Return(1);
}

// collider.destroy ( hObject )
int Destroy(lua_State* state)
{
    LuaStackCheck check(state);
    ColliderAPI::Destroy(ResolveObject(state, 1));
    return check.Return(0);
}

// collider.setAlwaysDisabled ( hObject, bSet )
int SetAlwaysDisabled(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectColliderAttributes* collider = ResolveCollider(state))
        collider->SetAlwaysDisabled(ReadBoolean(state, 2));
    return check.Return(0);
}

// collider.isAlwaysDisabled ( hObject )
int IsAlwaysDisabled(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectColliderAttributes* collider = ResolveCollider(state);
    PushBoolean(state, collider && collider->IsAlwaysDisabled());
    return check.Return(1);
}

// collider.setDisabledWhenObjectInactive ( hObject, bSet )
int SetDisabledWhenObjectInactive(lua_State* state)
{
    LuaStackCheck check(state);
    if (ObjectColliderAttributes* collider = ResolveCollider(state))
        collider->SetDisabledWhenObjectInactive(ReadBoolean(state, 2));
    return check.Return(0);
}

// collider.isDisabledWhenObjectInactive ( hObject )
int IsDisabledWhenObjectInactive(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectColliderAttributes* collider = ResolveCollider(state);
    PushBoolean(state, collider && collider->IsDisabledWhenObjectInactive());
    return check.Return(1);
}

} // namespace ColliderPackage

#include "Generated/AIScriptAPI_ColliderTable.inc"

} // namespace EngineCore
} // namespace Orrery

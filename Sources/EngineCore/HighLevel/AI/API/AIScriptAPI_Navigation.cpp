#include "AIScriptAPI_Navigation.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <lua.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace NavigationPackage {

// ---------------------------------------------------------------------------
// Shared helpers

NAVController* ControllerOf(const Object* object) { return object ? object->GetNAVController() : nullptr; }

// The navigation controller of the object in slot 1; null for a bad handle
// or an object without one.
NAVController* ResolveController(lua_State* state) { return ControllerOf(ResolveObject(state, 1)); }

SceneNavigationManager* MeshOf(const Object* object)
{
    Scene* scene = object ? object->GetScene() : nullptr;
    return scene ? scene->GetNavigationManager() : nullptr;
}

// The navigation mesh of the scene whose handle is in slot 1; null otherwise.
SceneNavigationManager* ResolveSceneMesh(lua_State* state)
{
    Scene* scene = static_cast<Scene*>(ResolveHandle(state, 1, AIScriptHost::kHandleScene));
    return scene ? scene->GetNavigationManager() : nullptr;
}

// Node numbers come in as unsigned integers; those past the engine's signed
// node indices name no node.
int32_t ReadNode(lua_State* state, int slot)
{
    const uint32_t node = ReadIndex(state, slot);
    return node <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(node) : -1;
}

// A node number, or nil for none (-1 inside the engine).
void PushNode(lua_State* state, int32_t node)
{
    if (node >= 0)
        PushUnsigned(state, static_cast<uint32_t>(node));
    else
        lua_pushnil(state);
}

Vector3 GlobalTranslationOf(const Object& object)
{
    Vector3 point;
    object.GetTransform().GetGlobalTranslation(point);
    return point;
}

int PushNumberOf(lua_State* state, float (NAVController::*get)() const, float byDefault)
{
    LuaStackCheck check(state);
    const NAVController* controller = ResolveController(state);
    PushNumber(state, controller ? (controller->*get)() : byDefault);
    return check.Return(1);
}

int SetNumberOf(lua_State* state, void (NAVController::*set)(float))
{
    LuaStackCheck check(state);
    if (NAVController* controller = ResolveController(state))
        (controller->*set)(ReadNumber(state, 2));
    return check.Return(0);
}

int PushNodeOf(lua_State* state, int32_t (NAVController::*get)() const)
{
    LuaStackCheck check(state);
    const NAVController* controller = ResolveController(state);
    PushNode(state, controller ? (controller->*get)() : -1);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Object functions

// navigation.setTargetNode ( hObject, hNode )
int SetTargetNode(lua_State* state)
{
    LuaStackCheck check(state);
    NAVController* controller = ResolveController(state);
    const int32_t node = ReadNode(state, 2);
    PushBoolean(state, controller && node >= 0 && controller->SetTargetNode(node));
    return check.Return(1);
}

// navigation.setAcceleration ( hObject, nAccel )
int SetAcceleration(lua_State* state) { return SetNumberOf(state, &NAVController::SetAcceleration); }
// navigation.getAcceleration ( hObject )
int GetAcceleration(lua_State* state) { return PushNumberOf(state, &NAVController::GetAcceleration, 0.0f); }
// navigation.setSpeedLimit ( hObject, nLimit ): negative limits store 0
int SetSpeedLimit(lua_State* state) { return SetNumberOf(state, &NAVController::SetSpeedLimit); }
// navigation.getSpeedLimit ( hObject )
int GetSpeedLimit(lua_State* state) { return PushNumberOf(state, &NAVController::GetSpeedLimit, 0.0f); }
// navigation.setHeightOffset ( hObject, nHeight ): moves the object by the change
int SetHeightOffset(lua_State* state) { return SetNumberOf(state, &NAVController::SetHeightOffset); }
// navigation.getHeightOffset ( hObject )
int GetHeightOffset(lua_State* state) { return PushNumberOf(state, &NAVController::GetHeightOffset, 0.0f); }
// navigation.setWaitTimeout ( hObject, nTimeout )
int SetWaitTimeout(lua_State* state) { return SetNumberOf(state, &NAVController::SetWaitTimeout); }
// navigation.getWaitTimeout ( hObject )
int GetWaitTimeout(lua_State* state) { return PushNumberOf(state, &NAVController::GetWaitTimeout, 0.0f); }
// navigation.getNode ( hObject )
int GetNode(lua_State* state) { return PushNodeOf(state, &NAVController::GetCurrentNode); }
// navigation.getTargetNode ( hObject )
int GetTargetNode(lua_State* state) { return PushNodeOf(state, &NAVController::GetTargetNode); }
// navigation.getTargetNodeDistance ( hObject )
int GetTargetNodeDistance(lua_State* state) { return PushNumberOf(state, &NAVController::GetTargetDistance, 0.0f); }
// navigation.getSpeed ( hObject )
int GetSpeed(lua_State* state) { return PushNumberOf(state, &NAVController::GetSpeed, 0.0f); }

// navigation.getVelocity ( hObject )
int GetVelocity(lua_State* state)
{
    LuaStackCheck check(state);
    const NAVController* controller = ResolveController(state);
    return check.Return(PushVector3(state, controller ? controller->GetVelocity() : Vector3(0.0f, 0.0f, 0.0f)));
}

// navigation.setRandomTargetNode ( hObject ): a node of the controller's
// cluster (of the whole mesh before it has one).
int SetRandomTargetNode(lua_State* state)
{
    LuaStackCheck check(state);
    const Object* object = ResolveObject(state, 1);
    NAVController* controller = ControllerOf(object);
    SceneNavigationManager* mesh = MeshOf(object);
    const int32_t node = controller && mesh ? mesh->GetRandomNode(controller->GetCluster()) : -1;
    PushBoolean(state, node >= 0 && controller->SetTargetNode(node));
    return check.Return(1);
}

// navigation.setNearestTargetNode ( hObject, hOtherObject ): the enabled node
// of the controller's cluster nearest the other object.
int SetNearestTargetNode(lua_State* state)
{
    LuaStackCheck check(state);
    const Object* object = ResolveObject(state, 1);
    const Object* other = ResolveObject(state, 2);
    NAVController* controller = ControllerOf(object);
    SceneNavigationManager* mesh = MeshOf(object);
    const int32_t node = controller && other && mesh
                             ? mesh->FindNearestNodeInCluster(GlobalTranslationOf(*other), controller->GetCluster())
                             : -1;
    PushBoolean(state, node >= 0 && controller->SetTargetNode(node));
    return check.Return(1);
}

// navigation.setNearestNode ( hObject, hOtherObject ): stands the object on
// the node nearest the other object, making its controller when missing;
// without another object, takes the object off its node.
int SetNearestNode(lua_State* state)
{
    LuaStackCheck check(state);
    Object* object = ResolveObject(state, 1);
    const Object* other = ResolveObject(state, 2);
    bool done = false;
    if (object && !other)
    {
        if (NAVController* controller = object->GetNAVController())
            controller->SetCurrentNode(-1);
        done = true;
    }
    else if (SceneNavigationManager* mesh = object ? MeshOf(object) : nullptr)
    {
        if (object->GetNAVController() || object->CreateNAVController())
        {
            const int32_t node = mesh->FindNearestNode(GlobalTranslationOf(*other));
            if (node >= 0)
            {
                object->GetNAVController()->SetCurrentNode(node);
                done = true;
            }
        }
    }
    PushBoolean(state, done);
    return check.Return(1);
}

// navigation.setPathMaxLength ( hObject, nMaxLength ): trims the current path
int SetPathMaxLength(lua_State* state) { return SetNumberOf(state, &NAVController::SetPathMaxLength); }
// navigation.getPathMaxLength ( hObject )
int GetPathMaxLength(lua_State* state)
{
    return PushNumberOf(state, &NAVController::GetPathMaxLength, std::numeric_limits<float>::max());
}

// navigation.getPathNodeCount ( hObject )
int GetPathNodeCount(lua_State* state)
{
    LuaStackCheck check(state);
    const NAVController* controller = ResolveController(state);
    PushUnsigned(state, controller ? controller->GetPath().GetCount() : 0);
    return check.Return(1);
}

// navigation.getPathNodeAt ( hObject, nIndex )
int GetPathNodeAt(lua_State* state)
{
    LuaStackCheck check(state);
    const NAVController* controller = ResolveController(state);
    const uint32_t index = ReadIndex(state, 2);
    int32_t node = -1;
    if (controller && index < controller->GetPath().GetCount())
    {
        const uint32_t entry = controller->GetPath()[index];
        node = entry <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(entry) : -1;
    }
    PushNode(state, node);
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Scene node functions

// navigation.enableNodesInBox ( hScene, nBoxMinX, nBoxMinY, nBoxMinZ, nBoxMaxX, nBoxMaxY, nBoxMaxZ, bEnable )
int EnableNodesInBox(lua_State* state)
{
    LuaStackCheck check(state);
    if (SceneNavigationManager* mesh = ResolveSceneMesh(state))
    {
        // The corners may come in either order.
        const Vector3 a = ReadVector3(state, 2);
        const Vector3 b = ReadVector3(state, 5);
        const Box box(Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                      Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
        mesh->EnableNodesInBox(box, ReadBoolean(state, 8));
    }
    return check.Return(0);
}

// The node of the scene in slot 1 whose number is in slot 2; null past the table.
SceneNavigationManager::Node* ResolveSceneNode(lua_State* state)
{
    SceneNavigationManager* mesh = ResolveSceneMesh(state);
    return mesh ? mesh->GetNode(ReadIndex(state, 2)) : nullptr;
}

// navigation.enableNode ( hScene, hNode, bEnable )
int EnableNode(lua_State* state)
{
    LuaStackCheck check(state);
    if (SceneNavigationManager::Node* node = ResolveSceneNode(state))
    {
        if (ReadBoolean(state, 3))
            node->flags &= ~SceneNavigationManager::kNodeFlagDisabled;
        else
            node->flags |= SceneNavigationManager::kNodeFlagDisabled;
    }
    return check.Return(0);
}

// navigation.getNodeTranslation ( hScene, hNode )
int GetNodeTranslation(lua_State* state)
{
    LuaStackCheck check(state);
    const SceneNavigationManager::Node* node = ResolveSceneNode(state);
    return check.Return(node ? PushVector3(state, node->position) : PushDefaults(state, "vvv"));
}

int PushNodeFlag(lua_State* state, uint16_t flag, bool whenSet)
{
    LuaStackCheck check(state);
    const SceneNavigationManager::Node* node = ResolveSceneNode(state);
    PushBoolean(state, node && ((node->flags & flag) != 0) == whenSet);
    return check.Return(1);
}

// navigation.isNodeOnBorder ( hScene, hNode )
int IsNodeOnBorder(lua_State* state) { return PushNodeFlag(state, SceneNavigationManager::kNodeFlagBorder, true); }
// navigation.isNodeEnabled ( hScene, hNode )
int IsNodeEnabled(lua_State* state) { return PushNodeFlag(state, SceneNavigationManager::kNodeFlagDisabled, false); }
// navigation.isNodeInUse ( hScene, hNode ): true for a node that no
// controller holds, the way scripts have always read it.
int IsNodeInUse(lua_State* state) { return PushNodeFlag(state, SceneNavigationManager::kNodeFlagInUse, false); }

} // namespace NavigationPackage

#include "Generated/AIScriptAPI_NavigationTable.inc"

} // namespace EngineCore
} // namespace Orrery

/*
 * Lets Lua scripts steer objects over a scene's navigation mesh and read or switch the mesh's
 * nodes. The NavigationPackage functions take their arguments from the Lua stack, resolve handles
 * to a controller, mesh or node, and hand these to NavigationAPI, which does the work and pushes
 * nothing itself. A failed lookup travels between the two as a null pointer or as -1, so the null
 * tests sit mainly in NavigationAPI. No state is kept here: changes land in the object's
 * controller or in the flags of the mesh's nodes. Targets need an existing controller, and
 * SetNearestNode is the only routine here that creates one.
 */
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

namespace NavigationAPI {

namespace {
// The mesh searches below compare against node positions, so they get the object's global
// translation, not one relative to a parent.
Vector3 GlobalTranslationOf(const Object& object)
{
    Vector3 point;
    object.GetTransform().GetGlobalTranslation(point);
    return point;
}
} // namespace

int32_t NodeIndex(uint32_t number)
{
    // The bound is tested before the cast, because a larger value would not fit the signed type:
    // 2147483647 is kept, 2147483648 gives -1.
    return number <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(number) : -1;
}

NAVController* ControllerOf(const Object* object) { return object ? object->GetNAVController() : nullptr; }

// Goes through the Scene overload, so an object without a scene and a scene without a mesh both
// come out as null.
SceneNavigationManager* MeshOf(const Object* object) { return object ? MeshOf(object->GetScene()) : nullptr; }

SceneNavigationManager* MeshOf(Scene* scene) { return scene ? scene->GetNavigationManager() : nullptr; }

bool SetTargetNode(NAVController* controller, uint32_t node)
{
    const int32_t index = NodeIndex(node);
    // The tests run left to right, so the controller is never asked for node -1; past them, the
    // result is the controller's own answer.
    return controller && index >= 0 && controller->SetTargetNode(index);
}

// Takes the getter as a member pointer, so one null test serves the float getters that share the
// default of 0.
float GetNumber(const NAVController* controller, float (NAVController::*get)() const)
{
    return controller ? (controller->*get)() : 0.0f;
}

float GetPathMaxLength(const NAVController* controller)
{
    // Does not use GetNumber, whose default of 0 would read as a limit that allows no path at all.
    return controller ? controller->GetPathMaxLength() : std::numeric_limits<float>::max();
}

int32_t GetNode(const NAVController* controller, int32_t (NAVController::*get)() const)
{
    return controller ? (controller->*get)() : -1;
}

Vector3 GetVelocity(const NAVController* controller)
{
    return controller ? controller->GetVelocity() : Vector3(0.0f, 0.0f, 0.0f);
}

uint32_t GetPathNodeCount(const NAVController* controller) { return controller ? controller->GetPath().GetCount() : 0; }

int32_t GetPathNodeAt(const NAVController* controller, uint32_t index)
{
    // The count is tested before the element is read: on a path of 3 nodes, indices 0 to 2 are
    // read and 3 gives -1. The stored entry also passes through NodeIndex, so one beyond the
    // signed range gives -1 too.
    return controller && index < controller->GetPath().GetCount() ? NodeIndex(controller->GetPath()[index]) : -1;
}

bool SetRandomTargetNode(const Object* object)
{
    NAVController* controller = ControllerOf(object);
    const SceneNavigationManager* mesh = MeshOf(object);
    // A missing controller or mesh and a search without result all end as -1. The test of node
    // below therefore also guards the controller pointer, which is known to be non-null once node
    // is 0 or more.
    const int32_t node = controller && mesh ? mesh->GetRandomNode(controller->GetCluster()) : -1;
    return node >= 0 && controller->SetTargetNode(node);
}

bool SetNearestTargetNode(const Object* object, const Object* other)
{
    NAVController* controller = ControllerOf(object);
    const SceneNavigationManager* mesh = MeshOf(object);
    // The search runs on the mesh of the moving object's scene; the other object gives only its
    // position, and its own scene is not looked at. As in SetRandomTargetNode, a node of 0 or more
    // proves that the controller exists.
    const int32_t node = controller && other && mesh
                             ? mesh->FindNearestNodeInCluster(GlobalTranslationOf(*other), controller->GetCluster())
                             : -1;
    return node >= 0 && controller->SetTargetNode(node);
}

bool SetNearestNode(Object* object, const Object* other)
{
    if (!object)
        return false;
    // Only an existing controller is taken off its node; none is created for this, since an object
    // without one stands on no node anyway.
    if (!other)
    {
        if (NAVController* controller = object->GetNAVController())
            controller->SetCurrentNode(-1);
        return true;
    }
    const SceneNavigationManager* mesh = MeshOf(object);
    // The mesh is tested first, so an object outside a scene is not given a controller. An
    // existing controller is kept, and CreateNAVController runs only when there is none.
    if (!mesh || !(object->GetNAVController() || object->CreateNAVController()))
        return false;
    // Unlike SetNearestTargetNode, this search is not limited to a cluster, so the object can be
    // placed on another part of the mesh. A controller created just above stays on the object even
    // if no node is found.
    const int32_t node = mesh->FindNearestNode(GlobalTranslationOf(*other));
    if (node < 0)
        return false;
    // The controller is fetched again because it may have been created a moment ago; the test
    // above ensures it is there.
    object->GetNAVController()->SetCurrentNode(node);
    return true;
}

SceneNavigationManager::Node* GetNode(SceneNavigationManager* mesh, uint32_t number)
{
    return mesh ? mesh->GetNode(number) : nullptr;
}

void EnableNodesInBox(SceneNavigationManager* mesh, const Vector3& a, const Vector3& b, bool enable)
{
    if (!mesh)
        return;
    // Sorts each axis on its own, so any two opposite corners work: (5, 0, 2) and (1, 3, 4) give
    // the box from (1, 0, 2) to (5, 3, 4).
    const Box box(Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                  Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
    mesh->EnableNodesInBox(box, enable);
}

void EnableNode(SceneNavigationManager::Node* node, bool enable)
{
    if (!node)
        return;
    // The flag means disabled, so enabling clears the bit and disabling sets it. The masks leave
    // the border and in-use bits as they are.
    if (enable)
        node->flags &= ~SceneNavigationManager::kNodeFlagDisabled;
    else
        node->flags |= SceneNavigationManager::kNodeFlagDisabled;
}

bool IsNodeOnBorder(const SceneNavigationManager::Node* node)
{
    return node && (node->flags & SceneNavigationManager::kNodeFlagBorder) != 0;
}

bool IsNodeEnabled(const SceneNavigationManager::Node* node)
{
    // False has two meanings here, a disabled node or no node at all, so it does not prove that
    // the number names a node.
    return node && (node->flags & SceneNavigationManager::kNodeFlagDisabled) == 0;
}

bool IsNodeInUse(const SceneNavigationManager::Node* node)
{
    return node && (node->flags & SceneNavigationManager::kNodeFlagInUse) == 0;
}

} // namespace NavigationAPI

// Named, not anonymous: unity builds put packages into one file.
namespace NavigationPackage {

using namespace NavigationAPI;

// The navigation controller of the object in slot 1; null for a bad handle
// or an object without one.
NAVController* ResolveController(lua_State* state) { return ControllerOf(ResolveObject(state, 1)); }

// The node of the scene in slot 1 whose number is in slot 2; null past the table.
SceneNavigationManager::Node* ResolveSceneNode(lua_State* state)
{
    // MeshOf and GetNode both accept null, so a bad scene handle, a scene without a mesh and a
    // number past the table all arrive at the same null.
    return NavigationAPI::GetNode(MeshOf(static_cast<Scene*>(ResolveHandle(state, 1, AIScriptHost::kHandleScene))),
                                  ReadIndex(state, 2));
}

// A node number, or nil for none.
void PushNode(lua_State* state, int32_t node)
{
    // Node 0 is valid, so the test is for 0 or more; scripts must compare with nil, not with 0, to
    // detect a missing node.
    if (node >= 0)
        PushUnsigned(state, static_cast<uint32_t>(node));
    else
        lua_pushnil(state);
}

// Shared body of the float getters below; each passes its NAVController member, and the default of
// 0 comes from GetNumber.
int PushNumberOf(lua_State* state, float (NAVController::*get)() const)
{
    LuaStackCheck check(state);
    PushNumber(state, GetNumber(ResolveController(state), get));
    return check.Return(1);
}

int SetNumberOf(lua_State* state, void (NAVController::*set)(float))
{
    LuaStackCheck check(state);
    // The value in slot 2 is read only when a controller was found; otherwise the call ends
    // without touching it.
    if (NAVController* controller = ResolveController(state))
        (controller->*set)(ReadNumber(state, 2));
    return check.Return(0);
}

// Like PushNumberOf but for nodes: GetNode's -1 for a missing controller reaches the script as nil
// through PushNode.
int PushNodeOf(lua_State* state, int32_t (NAVController::*get)() const)
{
    LuaStackCheck check(state);
    PushNode(state, NavigationAPI::GetNode(ResolveController(state), get));
    return check.Return(1);
}

// Takes a plain function pointer, since the tests are free functions of NavigationAPI; they accept
// null, so the resolved node needs no check here.
int PushNodeFlag(lua_State* state, bool (*test)(const SceneNavigationManager::Node*))
{
    LuaStackCheck check(state);
    PushBoolean(state, test(ResolveSceneNode(state)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Object functions

// navigation.setTargetNode ( hObject, hNode )
int SetTargetNode(lua_State* state)
{
    LuaStackCheck check(state);
    // The qualifier is needed: inside this namespace the plain name finds the Lua function itself,
    // which hides the routine brought in by the using directive.
    PushBoolean(state, NavigationAPI::SetTargetNode(ResolveController(state), ReadIndex(state, 2)));
    return check.Return(1);
}

// navigation.setAcceleration ( hObject, nAccel )
int SetAcceleration(lua_State* state) { return SetNumberOf(state, &NAVController::SetAcceleration); }
// navigation.getAcceleration ( hObject )
int GetAcceleration(lua_State* state) { return PushNumberOf(state, &NAVController::GetAcceleration); }
// navigation.setSpeedLimit ( hObject, nLimit ): negative limits store 0
int SetSpeedLimit(lua_State* state) { return SetNumberOf(state, &NAVController::SetSpeedLimit); }
// navigation.getSpeedLimit ( hObject )
int GetSpeedLimit(lua_State* state) { return PushNumberOf(state, &NAVController::GetSpeedLimit); }
// navigation.setHeightOffset ( hObject, nHeight ): moves the object by the change
int SetHeightOffset(lua_State* state) { return SetNumberOf(state, &NAVController::SetHeightOffset); }
// navigation.getHeightOffset ( hObject )
int GetHeightOffset(lua_State* state) { return PushNumberOf(state, &NAVController::GetHeightOffset); }
// navigation.setWaitTimeout ( hObject, nTimeout )
int SetWaitTimeout(lua_State* state) { return SetNumberOf(state, &NAVController::SetWaitTimeout); }
// navigation.getWaitTimeout ( hObject )
int GetWaitTimeout(lua_State* state) { return PushNumberOf(state, &NAVController::GetWaitTimeout); }
// navigation.getNode ( hObject )
int GetNode(lua_State* state) { return PushNodeOf(state, &NAVController::GetCurrentNode); }
// navigation.getTargetNode ( hObject )
int GetTargetNode(lua_State* state) { return PushNodeOf(state, &NAVController::GetTargetNode); }
// navigation.getTargetNodeDistance ( hObject )
int GetTargetNodeDistance(lua_State* state) { return PushNumberOf(state, &NAVController::GetTargetDistance); }
// navigation.getSpeed ( hObject )
int GetSpeed(lua_State* state) { return PushNumberOf(state, &NAVController::GetSpeed); }

// navigation.getVelocity ( hObject )
int GetVelocity(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(PushVector3(state, NavigationAPI::GetVelocity(ResolveController(state))));
}

// navigation.setRandomTargetNode ( hObject )
int SetRandomTargetNode(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, NavigationAPI::SetRandomTargetNode(ResolveObject(state, 1)));
    return check.Return(1);
}

// navigation.setNearestTargetNode ( hObject, hOtherObject )
int SetNearestTargetNode(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, NavigationAPI::SetNearestTargetNode(ResolveObject(state, 1), ResolveObject(state, 2)));
    return check.Return(1);
}

// navigation.setNearestNode ( hObject, hOtherObject )
int SetNearestNode(lua_State* state)
{
    LuaStackCheck check(state);
    // A second handle that resolves to null selects the branch that takes the object off its node,
    // so the script gets true whenever the first object resolves.
    PushBoolean(state, NavigationAPI::SetNearestNode(ResolveObject(state, 1), ResolveObject(state, 2)));
    return check.Return(1);
}

// navigation.setPathMaxLength ( hObject, nMaxLength ): trims the current path
int SetPathMaxLength(lua_State* state) { return SetNumberOf(state, &NAVController::SetPathMaxLength); }

// navigation.getPathMaxLength ( hObject )
int GetPathMaxLength(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, NavigationAPI::GetPathMaxLength(ResolveController(state)));
    return check.Return(1);
}

// navigation.getPathNodeCount ( hObject )
int GetPathNodeCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, NavigationAPI::GetPathNodeCount(ResolveController(state)));
    return check.Return(1);
}

// navigation.getPathNodeAt ( hObject, nIndex )
int GetPathNodeAt(lua_State* state)
{
    LuaStackCheck check(state);
    PushNode(state, NavigationAPI::GetPathNodeAt(ResolveController(state), ReadIndex(state, 2)));
    return check.Return(1);
}

// ---------------------------------------------------------------------------
// Scene node functions

// navigation.enableNodesInBox ( hScene, nBoxMinX, nBoxMinY, nBoxMinZ, nBoxMaxX, nBoxMaxY, nBoxMaxZ, bEnable )
int EnableNodesInBox(lua_State* state)
{
    LuaStackCheck check(state);
    // Each corner fills three slots, 2 to 4 and 5 to 7, which puts the switch in slot 8.
    NavigationAPI::EnableNodesInBox(MeshOf(static_cast<Scene*>(ResolveHandle(state, 1, AIScriptHost::kHandleScene))),
                                    ReadVector3(state, 2), ReadVector3(state, 5), ReadBoolean(state, 8));
    return check.Return(0);
}

// navigation.enableNode ( hScene, hNode, bEnable )
int EnableNode(lua_State* state)
{
    LuaStackCheck check(state);
    NavigationAPI::EnableNode(ResolveSceneNode(state), ReadBoolean(state, 3));
    return check.Return(0);
}

// navigation.getNodeTranslation ( hScene, hNode )
int GetNodeTranslation(lua_State* state)
{
    LuaStackCheck check(state);
    const SceneNavigationManager::Node* node = ResolveSceneNode(state);
    // The number of results is whatever the chosen helper returns, so both branches must leave as
    // many values as they report.
    return check.Return(node ? PushVector3(state, node->position) : PushDefaults(state, "vvv"));
}

// navigation.isNodeOnBorder ( hScene, hNode )
int IsNodeOnBorder(lua_State* state) { return PushNodeFlag(state, &NavigationAPI::IsNodeOnBorder); }
// navigation.isNodeEnabled ( hScene, hNode )
int IsNodeEnabled(lua_State* state) { return PushNodeFlag(state, &NavigationAPI::IsNodeEnabled); }
// navigation.isNodeInUse ( hScene, hNode ): true for a free node
int IsNodeInUse(lua_State* state) { return PushNodeFlag(state, &NavigationAPI::IsNodeInUse); }

} // namespace NavigationPackage

#include "Generated/AIScriptAPI_NavigationTable.inc"

} // namespace EngineCore
} // namespace Orrery

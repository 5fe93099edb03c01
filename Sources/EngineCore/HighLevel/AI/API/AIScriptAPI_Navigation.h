// The script package "navigation". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/navigation.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class NAVController;
class Object;
class Scene;
class Vector3;

// The package's engine work, shared by its Lua and native bindings. A null
// controller (bad handle, object without one) makes setters do nothing and
// getters give their defaults; nodes are engine indices, -1 for none.
namespace NavigationAPI {
// A script node number as an engine index; those past the engine's signed
// indices name no node (-1).
int32_t NodeIndex(uint32_t number);
// The object's controller; null for no object or none.
NAVController* ControllerOf(const Object* object);
// The navigation mesh of the object's scene; null outside a scene.
SceneNavigationManager* MeshOf(const Object* object);
SceneNavigationManager* MeshOf(Scene* scene);

bool SetTargetNode(NAVController* controller, uint32_t node);
// A number of the controller (speed, limit...); 0 without a controller.
float GetNumber(const NAVController* controller, float (NAVController::*get)() const);
// The largest float without a controller: no limit.
float GetPathMaxLength(const NAVController* controller);
// A node of the controller (current, target); -1 without a controller.
int32_t GetNode(const NAVController* controller, int32_t (NAVController::*get)() const);
Vector3 GetVelocity(const NAVController* controller);
uint32_t GetPathNodeCount(const NAVController* controller);
// -1 past the path.
int32_t GetPathNodeAt(const NAVController* controller, uint32_t index);
// A node of the controller's cluster (of the whole mesh before it has one).
bool SetRandomTargetNode(const Object* object);
// The enabled node of the controller's cluster nearest the other object.
bool SetNearestTargetNode(const Object* object, const Object* other);
// Stands the object on the node nearest the other object, making its
// controller when missing; without another object, takes the object off
// its node (true). False for no object, or one in no scene.
bool SetNearestNode(Object* object, const Object* other);

// The scene's node; null without a mesh or past its table.
SceneNavigationManager::Node* GetNode(SceneNavigationManager* mesh, uint32_t number);
// The corners may come in either order.
void EnableNodesInBox(SceneNavigationManager* mesh, const Vector3& a, const Vector3& b, bool enable);
void EnableNode(SceneNavigationManager::Node* node, bool enable);
// False without a node.
bool IsNodeOnBorder(const SceneNavigationManager::Node* node);
bool IsNodeEnabled(const SceneNavigationManager::Node* node);
// True for a node that no controller holds, the way scripts have always read it.
bool IsNodeInUse(const SceneNavigationManager::Node* node);
} // namespace NavigationAPI

class AIScriptAPI_Navigation : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Navigation& GetInstance();

    const char* GetName() const override { return "navigation"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Navigation() = default;
};

} // namespace EngineCore
} // namespace Orrery

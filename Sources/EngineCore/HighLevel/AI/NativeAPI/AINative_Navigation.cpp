// The natives of the script package "navigation": thin readers around the
// same engine routines as the Lua bindings. Node numbers are plain numbers,
// not handles; no node comes back as nil.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Navigation.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace NavigationNatives {

// The natives that steer an object start here, with the object at position 0. The controller may
// be missing, so callers either test the pointer or leave that to NavigationAPI.
NAVController* Controller(const AINativeArguments& in) { return NavigationAPI::ControllerOf(in.ReadObject(0)); }

// The natives about a single node start here: the scene handle at 0 leads to its navigation mesh,
// and the number at 1 picks the node in it. No step is tested in between, so the result may be
// null and callers must allow for that.
SceneNavigationManager::Node* SceneNode(const AINativeArguments& in)
{
    return NavigationAPI::GetNode(NavigationAPI::MeshOf(in.HandleAs<Scene>(0, AIScriptHost::kHandleScene)),
                                  in.Index(1));
}

void WriteNode(AINativeResults& out, int32_t node)
{
    // A negative number stands for no node, while 0 is a real node: -1 becomes nil and 0 is
    // written as 0. The test has to come before the cast, which would turn -1 into 4294967295.
    if (node >= 0)
        out.Unsigned(static_cast<uint32_t>(node));
    else
        out.Nil();
}

// One body for the setters that take a single float. The member function is a template argument,
// so each instantiation has the plain signature that the entry table needs.
template <void (NAVController::*Set)(float)>
int32_t SetNumber(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Without a controller the call does nothing, and the script is not told, since setters write
    // no result.
    if (NAVController* controller = Controller(in))
        (controller->*Set)(in.Number(1));
    return 0;
}

template <float (NAVController::*Get)() const>
int32_t GetNumber(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The getter goes on as an ordinary argument together with a controller that may be null.
    // NavigationAPI decides what number stands for a missing one, so the script receives one
    // number in either case.
    out.Number(NavigationAPI::GetNumber(Controller(AINativeArguments(count, arguments)), Get));
    return out.Count();
}

template <int32_t (NAVController::*Get)() const>
int32_t GetNode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // NavigationAPI must be spelled out, because GetNode alone would name this template. The
    // routine there has two forms: this one takes a controller and a getter, the one in SceneNode
    // a mesh and a number.
    WriteNode(out, NavigationAPI::GetNode(Controller(AINativeArguments(count, arguments)), Get));
    return out.Count();
}

// The node is given by its plain number, as getNode and getTargetNode return it. The boolean says
// whether the target was accepted.
int32_t SetTargetNode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(NavigationAPI::SetTargetNode(Controller(in), in.Index(1)));
    return out.Count();
}

int32_t GetVelocity(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Vector(NavigationAPI::GetVelocity(Controller(AINativeArguments(count, arguments))));
    return out.Count();
}

// Passes the object itself, not its controller as SetTargetNode does, because that is what the
// NavigationAPI routine takes.
int32_t SetRandomTargetNode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Boolean(NavigationAPI::SetRandomTargetNode(AINativeArguments(count, arguments).ReadObject(0)));
    return out.Count();
}

int32_t SetNearestTargetNode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The order matters: position 0 is the object whose navigation changes, as in the other
    // natives, and position 1 is the one it is measured against.
    out.Boolean(NavigationAPI::SetNearestTargetNode(in.ReadObject(0), in.ReadObject(1)));
    return out.Count();
}

// Takes the same pair of objects as SetNearestTargetNode and differs in the routine it calls, so
// the two are easy to confuse when editing.
int32_t SetNearestNode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(NavigationAPI::SetNearestNode(in.ReadObject(0), in.ReadObject(1)));
    return out.Count();
}

// Has its own native although the setter uses the SetNumber template: the value comes from a
// NavigationAPI routine and not from a getter of the controller.
int32_t GetPathMaxLength(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Number(NavigationAPI::GetPathMaxLength(Controller(AINativeArguments(count, arguments))));
    return out.Count();
}

int32_t GetPathNodeCount(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Unsigned(NavigationAPI::GetPathNodeCount(Controller(AINativeArguments(count, arguments))));
    return out.Count();
}

// The argument is a place along the path, while the result is the number of the node found there;
// place 0 may well hold node 17. A negative answer reaches the script as nil.
int32_t GetPathNodeAt(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    WriteNode(out, NavigationAPI::GetPathNodeAt(Controller(in), in.Index(1)));
    return out.Count();
}

int32_t EnableNodesInBox(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The two corners take arguments 1 to 3 and 4 to 6, which puts the flag at 7. The flag is
    // handed on as it is, so the same call can also switch the nodes off.
    NavigationAPI::EnableNodesInBox(NavigationAPI::MeshOf(in.HandleAs<Scene>(0, AIScriptHost::kHandleScene)),
                                    in.ReadVector3(1), in.ReadVector3(4), in.Boolean(7));
    return 0;
}

int32_t EnableNode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The flag is at position 2 because SceneNode has already used 0 and 1 for the scene and the
    // node.
    NavigationAPI::EnableNode(SceneNode(in), in.Boolean(2));
    return 0;
}

int32_t GetNodeTranslation(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The position is read straight from the node, so the null test is needed here. The other
    // branch still writes results, which keeps a script's assignment to several variables working.
    if (const SceneNavigationManager::Node* node = SceneNode(AINativeArguments(count, arguments)))
        out.Vector(node->position);
    else
        out.Defaults("vvv");
    return out.Count();
}

// The predicate is a template argument and receives the node untested. A function added through
// this template must therefore accept null.
template <bool (*Test)(const SceneNavigationManager::Node*)>
int32_t TestNode(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Boolean(Test(SceneNode(AINativeArguments(count, arguments))));
    return out.Count();
}

// The templates need functions of exactly the stated type, such as a const getter returning float,
// so a changed signature in NAVController shows up here as a compile error.
const AINativeEntry kEntries[] = {
    {kSlot_navigation_setTargetNode, &SetTargetNode},
    {kSlot_navigation_setAcceleration, &SetNumber<&NAVController::SetAcceleration>},
    {kSlot_navigation_getAcceleration, &GetNumber<&NAVController::GetAcceleration>},
    {kSlot_navigation_setSpeedLimit, &SetNumber<&NAVController::SetSpeedLimit>},
    {kSlot_navigation_getSpeedLimit, &GetNumber<&NAVController::GetSpeedLimit>},
    {kSlot_navigation_setHeightOffset, &SetNumber<&NAVController::SetHeightOffset>},
    {kSlot_navigation_getHeightOffset, &GetNumber<&NAVController::GetHeightOffset>},
    {kSlot_navigation_getNode, &GetNode<&NAVController::GetCurrentNode>},
    {kSlot_navigation_getTargetNode, &GetNode<&NAVController::GetTargetNode>},
    {kSlot_navigation_getTargetNodeDistance, &GetNumber<&NAVController::GetTargetDistance>},
    {kSlot_navigation_getSpeed, &GetNumber<&NAVController::GetSpeed>},
    {kSlot_navigation_getVelocity, &GetVelocity},
    {kSlot_navigation_setRandomTargetNode, &SetRandomTargetNode},
    {kSlot_navigation_setNearestTargetNode, &SetNearestTargetNode},
    {kSlot_navigation_setNearestNode, &SetNearestNode},
    {kSlot_navigation_setPathMaxLength, &SetNumber<&NAVController::SetPathMaxLength>},
    {kSlot_navigation_getPathMaxLength, &GetPathMaxLength},
    {kSlot_navigation_getPathNodeCount, &GetPathNodeCount},
    {kSlot_navigation_getPathNodeAt, &GetPathNodeAt},
    {kSlot_navigation_enableNodesInBox, &EnableNodesInBox},
    {kSlot_navigation_enableNode, &EnableNode},
    {kSlot_navigation_getNodeTranslation, &GetNodeTranslation},
    {kSlot_navigation_isNodeOnBorder, &TestNode<&NavigationAPI::IsNodeOnBorder>},
    {kSlot_navigation_isNodeEnabled, &TestNode<&NavigationAPI::IsNodeEnabled>},
    {kSlot_navigation_isNodeInUse, &TestNode<&NavigationAPI::IsNodeInUse>},
    {kSlot_navigation_setWaitTimeout, &SetNumber<&NAVController::SetWaitTimeout>},
    {kSlot_navigation_getWaitTimeout, &GetNumber<&NAVController::GetWaitTimeout>},
};

} // namespace NavigationNatives

// Hands out the whole table by its array, so its length follows the rows above.
AINativeEntryList GetNativesNavigation() { return MakeNativeEntryList(NavigationNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery

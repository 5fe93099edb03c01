/*
 * Checks that navigation script calls reach the object controllers and the scene's node mesh, and
 * that bad handles, node numbers and values give defaults or leave the state alone. SetUp adds the
 * nodes, rebuilds the mesh and only then creates the objects and opens the call that scripts run
 * in. Tests look node numbers up by position through NodeAt and paste them into the Lua text.
 * Between script calls they read the mesh and controllers directly, or call Update on the walker
 * to let time pass.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Navigation.h"

#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "ScriptAPIEntryTexts.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;

namespace {

// Scene S (script s) has a 4 x 4 grid of navigation nodes, one unit apart,
// at x and z from 0 to 3. Scripts reach: o, an object of S with a
// navigation controller; q, a plain object of S; p, a plain object in no scene.
class AIScriptAPI_NavigationTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Navigation::GetInstance()));
        m_scene = NewScene("S");
        m_mesh = m_scene->GetNavigationManager();
        for (int x = 0; x < 4; ++x)
        {
            for (int z = 0; z < 4; ++z)
                ASSERT_TRUE(m_mesh->AddNode(Vector3(static_cast<float>(x), 0.0f, static_cast<float>(z))));
        }
        ASSERT_TRUE(m_mesh->RebuildMesh());
        // Tests below use 16 as the first number past the node table, so the count has to be
        // exact.
        ASSERT_EQ(m_mesh->GetNodeCount(), 16u);
        m_walker = NewPlainObject(100, 0, m_scene);
        ASSERT_TRUE(m_walker->CreateNAVController());
        // Left without a controller on purpose: tests check which calls create one and which do
        // not.
        m_other = NewPlainObject(101, 0, m_scene);
        m_plain = NewPlainObject(102);
        OpenWithUser();
        SetHandle("o", AIScriptHost::kHandleObject, m_walker);
        SetHandle("q", AIScriptHost::kHandleObject, m_other);
        SetHandle("p", AIScriptHost::kHandleObject, m_plain);
        SetHandle("s", AIScriptHost::kHandleScene, m_scene);
    }
    // The number of the node at (x, 0, z).
    int32_t NodeAt(float x, float z)
    {
        // Searches by position so that tests don't depend on how the mesh numbers its nodes.
        // Comparing floats with == works here because the coordinates are small whole numbers,
        // which a float holds exactly.
        for (uint32_t i = 0; i < m_mesh->GetNodeCount(); ++i)
        {
            const Vector3& p = m_mesh->GetNode(i)->position;
            if (p.x == x && p.z == z)
                return static_cast<int32_t>(i);
        }
        // ADD_FAILURE marks the test as failed but does not stop it, so the caller carries on with
        // -1.
        ADD_FAILURE() << x << "," << z;
        return -1;
    }
    // Dereferences without a check; SetUp has already asserted that the controller was created.
    NAVController& Walker() { return *m_walker->GetNAVController(); }

    Scene* m_scene = nullptr;
    SceneNavigationManager* m_mesh = nullptr;
    Object* m_walker = nullptr;
    Object* m_other = nullptr;
    Object* m_plain = nullptr;
};

TEST(AIScriptAPI_NavigationEntriesTest, EntriesKeepTheirTexts)
{
    const AIScriptAPI_Navigation& package = AIScriptAPI_Navigation::GetInstance();
    ASSERT_EQ(package.GetFunctionCount(), 27u);
    EXPECT_EQ(package.GetConstantCount(), 0u);
    // The leading number is the entry's index in the package. The rows run from the first entry,
    // 0, to the last, 26, so an entry inserted or removed between them shifts a later row and
    // fails the test.
    const ScriptAPIEntryTexts::Row rows[] = {
        {0, "setTargetNode", "bOK", "hObject, nNode"},
        {13, "getVelocity", "vx, vy, vz", "hObject"},
        {16, "setNearestNode", "bOK", "hObject, hOtherObject"},
        {20, "getPathNodeAt", "nNode", "hObject, nIndex"},
        {21, "enableNodesInBox", "", "hScene, nBoxMinX, nBoxMinY, nBoxMinZ, nBoxMaxX, nBoxMaxY, nBoxMaxZ, bEnable"},
        {26, "isNodeInUse", "bYes", "hScene, nNode"},
    };
    ScriptAPIEntryTexts::ExpectRows(package, rows);
}

TEST_F(AIScriptAPI_NavigationTest, ControllerSettingsAndDefaults)
{
    // A new controller stands on no node and has no target, and scripts see both as nil.
    EXPECT_EQ(Result("joined(navigation.getNode(o), navigation.getTargetNode(o))"), "nil,nil");
    Run("navigation.setSpeedLimit(o, -3) navigation.setAcceleration(o, -2) navigation.setWaitTimeout(o, 4) "
        "navigation.setPathMaxLength(o, 7)");
    // The negative speed limit comes back as 0, while the negative acceleration is kept as given.
    EXPECT_EQ(Result("joined(navigation.getSpeedLimit(o), navigation.getAcceleration(o), navigation.getWaitTimeout(o), "
                     "navigation.getPathMaxLength(o))"),
              "0,-2,4,7");
    // The height offset moves the object by the change.
    Run("navigation.setHeightOffset(o, 1.5)");
    EXPECT_EQ(Result("navigation.getHeightOffset(o)"), "1.5");
    Vector3 at;
    m_walker->GetTransform().GetGlobalTranslation(at);
    EXPECT_FLOAT_EQ(at.y, 1.5f);

    // Three ways to have no controller: a valid object without one, a handle that names nothing,
    // and nil. All three must give the same defaults.
    for (const char* h : {"q", "handle(999)", "nil"})
    {
        const std::string o = h;
        Run("navigation.setSpeedLimit(" + o + ", 5)");
        EXPECT_EQ(Result("joined(navigation.getSpeedLimit(" + o + "), navigation.getNode(" + o +
                         "), navigation.getPathNodeCount(" + o + "), navigation.getPathNodeAt(" + o +
                         ", 0), navigation.setTargetNode(" + o + ", 0), navigation.setRandomTargetNode(" + o + "))"),
                  "0,nil,0,nil,false,false")
            << h;
        // The expected length is the largest float, printed with Lua's 14 significant digits.
        // getVelocity stands last in the argument list because only the last call there passes on
        // all of its results, here three zeros.
        EXPECT_EQ(Result("joined(navigation.getPathMaxLength(" + o + "), navigation.getVelocity(" + o + "))"),
                  "3.4028234663853e+38,0,0,0")
            << h;
    }
    // The setters and getters above must not have created a controller as a side effect;
    // setNearestNode is the call that does.
    EXPECT_EQ(m_other->GetNAVController(), nullptr);
}

// setNearestNode: without another object it only takes the object off its
// node; with one, it makes the controller and stands the object on the
// node nearest that object.
TEST_F(AIScriptAPI_NavigationTest, SetNearestNodeActsWithOrWithoutAController)
{
    // The point (2.2, 0.9) is off the grid, and its nearest node is (2, 1).
    m_plain->GetTransform().SetTranslation(Vector3(2.2f, 0.0f, 0.9f), kSpaceGlobal);
    EXPECT_EQ(Result("navigation.setNearestNode(q, p)"), "true");
    ASSERT_NE(m_other->GetNAVController(), nullptr);
    const int32_t node = NodeAt(2, 1);
    EXPECT_EQ(m_other->GetNAVController()->GetCurrentNode(), node);
    EXPECT_EQ(Result("navigation.getNode(q)"), std::to_string(node));
    Vector3 at;
    m_other->GetTransform().GetGlobalTranslation(at);
    // The object is moved onto the node itself, so it ends at 2 and 1 and not at p's 2.2 and 0.9.
    EXPECT_FLOAT_EQ(at.x, 2.0f);
    EXPECT_FLOAT_EQ(at.z, 1.0f);
    // The held node reads as not in use: scripts have always read it so.
    EXPECT_EQ(Result("joined(navigation.isNodeInUse(s, " + std::to_string(node) + "), navigation.isNodeInUse(s, " +
                     std::to_string(NodeAt(0, 0)) + "))"),
              "false,true");

    EXPECT_EQ(Result("joined(navigation.setNearestNode(q, nil), navigation.getNode(q))"), "true,nil");
    // Releasing the node turns the reading back to true, the value a free node gives.
    EXPECT_EQ(Result("navigation.isNodeInUse(s, " + std::to_string(node) + ")"), "true");
    // Needs an object that never had a controller, since q received one above. With nil there is
    // nothing to release, yet the call still succeeds and creates none.
    Object* fresh = NewPlainObject(103, 0, m_scene);
    SetHandle("f", AIScriptHost::kHandleObject, fresh);
    EXPECT_EQ(Result("navigation.setNearestNode(f, nil)"), "true");
    EXPECT_EQ(fresh->GetNAVController(), nullptr);
    // Out of any scene, or for a bad handle.
    EXPECT_EQ(Result("joined(navigation.setNearestNode(p, q), navigation.setNearestNode(handle(999), q))"),
              "false,false");
}

TEST_F(AIScriptAPI_NavigationTest, NodeSwitchesAndQueries)
{
    // Corners in either order; bounds included.
    Run("navigation.enableNodesInBox(s, 1, 5, 0, 2, -2, 1, false)");
    // Once its corners are sorted, the box covers x 1 to 2, y -2 to 5 and z 0 to 1. These four
    // nodes lie right on its x and z bounds, so they also show that bounds count as inside.
    for (const auto& xz : {std::pair<float, float>(1, 0), {1, 1}, {2, 0}, {2, 1}})
        EXPECT_TRUE(m_mesh->GetNode(NodeAt(xz.first, xz.second))->flags & SceneNavigationManager::kNodeFlagDisabled);
    EXPECT_FALSE(m_mesh->GetNode(NodeAt(3, 0))->flags & SceneNavigationManager::kNodeFlagDisabled);
    // The same box with its corners swapped. It enables the four nodes again, which the check of
    // all 16 at the end relies on.
    Run("navigation.enableNodesInBox(s, 2, -2, 1, 1, 5, 0, true)");
    EXPECT_FALSE(m_mesh->GetNode(NodeAt(1, 0))->flags & SceneNavigationManager::kNodeFlagDisabled);

    const std::string n = std::to_string(NodeAt(3, 3));
    Run("navigation.enableNode(s, " + n + ", false)");
    EXPECT_EQ(Result("navigation.isNodeEnabled(s, " + n + ")"), "false");
    // A disabled node is passed over by the nearest-node search even when the search starts
    // exactly on it.
    EXPECT_NE(m_mesh->FindNearestNode(Vector3(3, 0, 3)), NodeAt(3, 3));
    Run("navigation.enableNode(s, " + n + ", true)");
    EXPECT_EQ(Result("joined(navigation.isNodeEnabled(s, " + n + "), navigation.isNodeOnBorder(s, " + n +
                     "), navigation.getNodeTranslation(s, " + n + "))"),
              "true,true,3,0,3");
    EXPECT_EQ(Result("navigation.isNodeOnBorder(s, " + std::to_string(NodeAt(1, 1)) + ")"), "false");

    // Past the table, a bad scene: nothing is written, the defaults come back.
    for (const char* at : {"(s, 16", "(s, 1e12", "(handle(999), 0", "(o, 0"})
    {
        const std::string call = at;
        Run("navigation.enableNode" + call + ", false)");
        EXPECT_EQ(Result("joined(navigation.isNodeEnabled" + call + "), navigation.isNodeOnBorder" + call +
                         "), navigation.isNodeInUse" + call + "), navigation.getNodeTranslation" + call + "))"),
                  "false,false,false,nil,nil,nil")
            << at;
    }
    // Looks at every node, so a bad number that was wrapped or clamped onto a real one would show
    // up here.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_FALSE(m_mesh->GetNode(i)->flags & SceneNavigationManager::kNodeFlagDisabled) << i;
}

// A NaN or endless negative acceleration, stored as given, made the speed
// NaN or endless for good: the walker stood still after a sound one came.
TEST_F(AIScriptAPI_NavigationTest, AnUnsoundAccelerationLeavesNoSpeedBehind)
{
    // Start and goal both have z 0, so the walk runs along +x and the final check on x can tell
    // that the object moved.
    Walker().SetCurrentNode(NodeAt(0, 0));
    ASSERT_EQ(Result("navigation.setTargetNode(o, " + std::to_string(NodeAt(3, 0)) + ")"), "true");
    // In Lua 0/0 is NaN and -1/0 is negative infinity.
    for (const char* unsound : {"0/0", "-1/0"})
    {
        SCOPED_TRACE(unsound);
        Run(std::string("navigation.setAcceleration(o, ") + unsound + ")");
        Walker().Update(0.05f);
        // In the second round the walker comes in with the speed of 0.05 left by the first, so
        // here it also has to drop back to 0.
        EXPECT_EQ(Result("navigation.getSpeed(o)"), "0");
        Run("navigation.setAcceleration(o, 2)");
        Walker().Update(0.05f);
        // Both rounds expect the same speed, which holds only if the unsound value left nothing
        // behind.
        EXPECT_FLOAT_EQ(Walker().GetSpeed(), 0.05f);
    }
    EXPECT_GT(m_walker->GetTransform().GetTranslation().x, 0.0f) << "it walks again";
}

TEST_F(AIScriptAPI_NavigationTest, TargetsAndPaths)
{
    Walker().SetCurrentNode(NodeAt(0, 0));
    const std::string goal = std::to_string(NodeAt(3, 0));
    EXPECT_EQ(Result("joined(navigation.setTargetNode(o, " + goal + "), navigation.getTargetNode(o))"), "true," + goal);
    Walker().Update(0.01f); // plans the path and takes a first step
    const uint32_t count = Walker().GetPath().GetCount();
    // Without a path the index checks below would have nothing to read.
    ASSERT_GT(count, 0u);
    EXPECT_EQ(Result("navigation.getPathNodeCount(o)"), std::to_string(count));
    EXPECT_EQ(Result("navigation.getPathNodeAt(o, 0)"), std::to_string(Walker().GetPath()[0]));
    // Path indices start at 0, so count is the first one past the end.
    EXPECT_EQ(Result("navigation.getPathNodeAt(o, " + std::to_string(count) + ")"), "nil");

    // The point (0.1, 2.9) is nearest to node (0, 3), which replaces the earlier target.
    m_plain->GetTransform().SetTranslation(Vector3(0.1f, 0.0f, 2.9f), kSpaceGlobal);
    EXPECT_EQ(Result("joined(navigation.setNearestTargetNode(o, p), navigation.getTargetNode(o))"),
              "true," + std::to_string(NodeAt(0, 3)));
    // A number past the engine's node indices names no node.
    EXPECT_EQ(Result("joined(navigation.setNearestTargetNode(o, nil), navigation.setTargetNode(o, 4294967295))"),
              "false,false");
    EXPECT_EQ(Result("navigation.setRandomTargetNode(o)"), "true");
    // The choice is random, so the test asks only for some valid target, not a particular node.
    EXPECT_GE(Walker().GetTargetNode(), 0);
}

} // namespace

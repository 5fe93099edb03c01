// The navigation natives through the native table.
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Scene S has a 4 x 4 grid of navigation nodes one unit apart, x and z from
// 0 to 3. m_walker (in S) has a navigation controller, m_other (in S) and
// m_away (in no scene) have none.
class AINative_NavigationTest : public NativeFixture::Test
{
protected:
    // The nodes have to be added before RebuildMesh, and the handles in m_o and m_s are taken once
    // the objects and the script call exist.
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_scene = NewScene("S");
        m_mesh = m_scene->GetNavigationManager();
        for (int x = 0; x < 4; ++x)
        {
            for (int z = 0; z < 4; ++z)
                ASSERT_TRUE(m_mesh->AddNode(Vector3(static_cast<float>(x), 0.0f, static_cast<float>(z))));
        }
        ASSERT_TRUE(m_mesh->RebuildMesh());
        // Guards the constant that DisabledNodes uses as its loop bound: a rebuild that dropped or
        // merged nodes would stop the set-up here.
        ASSERT_EQ(m_mesh->GetNodeCount(), kNodeCount);
        m_walker = NewPlainObject(100, 0, m_scene);
        ASSERT_TRUE(m_walker->CreateNAVController());
        m_other = NewPlainObject(101, 0, m_scene);
        m_away = NewPlainObject(102);
        Begin();
        m_o = ObjectHandle(m_walker);
        m_s = Handle(AIScriptHost::kHandleScene, m_scene);
    }
    // The number of the node at (x, 0, z).
    uint32_t NodeAt(float x, float z)
    {
        // The node is looked up by position, not computed as 4 * x + z, so the tests do not depend
        // on how the mesh numbers its nodes. Comparing floats with == works because the
        // coordinates are small whole numbers stored as given.
        for (uint32_t i = 0; i < m_mesh->GetNodeCount(); ++i)
        {
            const Vector3& p = m_mesh->GetNode(i)->position;
            if (p.x == x && p.z == z)
                return i;
        }
        // Without a match the test is marked as failed but goes on, with 0, which is the number of
        // a real node.
        ADD_FAILURE() << x << "," << z;
        return 0;
    }
    // Scripts have only float numbers, so a node number travels as one. The numbers 0 to 15 are
    // exact in a float.
    static Value Node(uint32_t node) { return Number(static_cast<float>(node)); }
    // Needs the controller that SetUp makes for m_walker; there is no null check.
    NAVController& Walker() { return *m_walker->GetNAVController(); }
    // Reads the flags from the mesh itself and not through navigation.isNodeEnabled, so that what
    // the switching natives write is checked without relying on another native.
    std::set<uint32_t> DisabledNodes()
    {
        std::set<uint32_t> disabled;
        for (uint32_t i = 0; i < kNodeCount; ++i)
        {
            if (m_mesh->GetNode(i)->flags & SceneNavigationManager::kNodeFlagDisabled)
                disabled.insert(i);
        }
        return disabled;
    }
    void Place(Object* object, float x, float z)
    {
        object->GetTransform().SetTranslation(Vector3(x, 0.0f, z), kSpaceGlobal);
    }

    // 4 x 4 nodes: 0 to 15 name a node, and 16 is the first number that names none.
    static constexpr uint32_t kNodeCount = 16;
    Scene* m_scene = nullptr;
    SceneNavigationManager* m_mesh = nullptr;
    Object* m_walker = nullptr;
    Object* m_other = nullptr;
    Object* m_away = nullptr;
    Value m_o = {};
    Value m_s = {};
};

TEST_F(AINative_NavigationTest, ControllerSettingsReadBackAsStored)
{
    // A negative speed limit reads back as 0, while a negative acceleration is kept: -5 gives "0"
    // but -2 gives "-2".
    const struct
    {
        const char* set;
        const char* get;
        float value;
        std::string read;
    } cases[] = {
        {"navigation.setSpeedLimit", "navigation.getSpeedLimit", -5.0f, "0"},
        {"navigation.setSpeedLimit", "navigation.getSpeedLimit", 2.5f, "2.5"},
        {"navigation.setAcceleration", "navigation.getAcceleration", -2.0f, "-2"},
        {"navigation.setWaitTimeout", "navigation.getWaitTimeout", 4.0f, "4"},
        {"navigation.setPathMaxLength", "navigation.getPathMaxLength", 7.0f, "7"},
        {"navigation.setHeightOffset", "navigation.getHeightOffset", 1.5f, "1.5"},
    };
    for (const auto& c : cases)
    {
        // The empty text stands for a setter that gives no result at all, which is not the same as
        // "nil".
        EXPECT_EQ(Call(c.set, {m_o, Number(c.value)}), "") << c.set;
        EXPECT_EQ(Call(c.get, {m_o}), c.read) << c.set << " " << c.value;
    }
    // The height offset moved the object by the change.
    Vector3 at;
    m_walker->GetTransform().GetGlobalTranslation(at);
    EXPECT_FLOAT_EQ(at.y, 1.5f);
    EXPECT_EQ(Call("navigation.getNode", {m_o}), "nil") << "not yet placed";
    EXPECT_EQ(Call("navigation.getTargetNode", {m_o}), "nil");
}

TEST_F(AINative_NavigationTest, BadHandlesAndObjectsWithoutAControllerGiveTheDefaults)
{
    // Beside the getters this holds the natives that set something and answer with a bool, since
    // they too have a default to give.
    const struct
    {
        const char* name;
        std::string defaults;
    } getters[] = {
        {"navigation.getAcceleration", "0"},
        {"navigation.getSpeedLimit", "0"},
        {"navigation.getHeightOffset", "0"},
        {"navigation.getNode", "nil"},
        {"navigation.getTargetNode", "nil"},
        {"navigation.getTargetNodeDistance", "0"},
        {"navigation.getSpeed", "0"},
        {"navigation.getVelocity", "0,0,0"},
        {"navigation.setRandomTargetNode", "false"},
        {"navigation.setNearestTargetNode", "false"},
        {"navigation.setNearestNode", "false"},
        {"navigation.setTargetNode", "false"},
        // No limit, not 0.
        {"navigation.getPathMaxLength", "3.40282e+38"},
        {"navigation.getPathNodeCount", "0"},
        {"navigation.getPathNodeAt", "nil"},
        {"navigation.getWaitTimeout", "0"},
    };
    for (const auto& getter : getters)
    {
        // One argument list serves all rows, so natives that take the object alone are handed a
        // second argument as well.
        ExpectBadHandlesGive(getter.name, {m_o, ObjectHandle(m_other)}, 0, getter.defaults);
        // setNearestNode makes a controller for an object that has none, so here it would answer
        // true and break the check after the loop.
        if (std::string(getter.name) != "navigation.setNearestNode")
        {
            EXPECT_EQ(Call(getter.name, {ObjectHandle(m_other), ObjectHandle(m_walker)}), getter.defaults)
                << getter.name;
        }
    }
    // None of the calls above may have made a controller in passing.
    EXPECT_EQ(m_other->GetNAVController(), nullptr);

    // Taken before the setters run, as the values to compare with afterwards. The height offset
    // needs no copy because it starts at 0.
    const float limit = Walker().GetSpeedLimit();
    const float acceleration = Walker().GetAcceleration();
    const float timeout = Walker().GetWaitTimeout();
    const float maxLength = Walker().GetPathMaxLength();
    for (const char* setter : {"navigation.setSpeedLimit", "navigation.setAcceleration", "navigation.setHeightOffset",
                               "navigation.setPathMaxLength", "navigation.setWaitTimeout"})
    {
        ExpectBadHandlesGive(setter, {m_o, Number(3.0f)}, 0, "");
        // An object without a controller is a good handle with nothing behind it: the setter has
        // to stay quiet and, as checked below, must not make the controller.
        EXPECT_EQ(Call(setter, {ObjectHandle(m_other), Number(3.0f)}), "") << setter;
    }
    EXPECT_EQ(Walker().GetSpeedLimit(), limit);
    EXPECT_EQ(Walker().GetAcceleration(), acceleration);
    EXPECT_EQ(Walker().GetHeightOffset(), 0.0f);
    EXPECT_EQ(Walker().GetWaitTimeout(), timeout);
    EXPECT_EQ(Walker().GetPathMaxLength(), maxLength);
    EXPECT_EQ(m_other->GetNAVController(), nullptr);

    // The scene's nodes.
    const struct
    {
        const char* name;
        std::string defaults;
    } nodeGetters[] = {{"navigation.getNodeTranslation", "nil,nil,nil"},
                       {"navigation.isNodeOnBorder", "false"},
                       {"navigation.isNodeEnabled", "false"},
                       {"navigation.isNodeInUse", "false"}};
    for (const auto& getter : nodeGetters)
    {
        ExpectBadHandlesGive(getter.name, {m_s, Number(0.0f)}, 0, getter.defaults);
        ExpectBadHandlesGive(getter.name, {m_o, Number(0.0f)}, 0, getter.defaults);
    }
    ExpectBadHandlesGive("navigation.enableNode", {m_s, Number(0.0f), Boolean(false)}, 0, "");
    // The box from -9 to 9 holds the whole grid, so a single bad handle taken for the scene would
    // disable 16 nodes and show in the check below.
    ExpectBadHandlesGive("navigation.enableNodesInBox",
                         {m_s, Number(-9.0f), Number(-9.0f), Number(-9.0f), Number(9.0f), Number(9.0f),
                          Number(9.0f), Boolean(false)},
                         0, "");
    EXPECT_TRUE(DisabledNodes().empty());
}

TEST_F(AINative_NavigationTest, SetNearestNodePlacesClearsAndMakesTheController)
{
    // Off the node at (2, 1) by 0.2 and 0.1, which makes that one the nearest. m_away is in no
    // scene: it lends its position and nothing else.
    Place(m_away, 2.2f, 0.9f);
    EXPECT_EQ(Call("navigation.getNode", {ObjectHandle(m_other)}), "nil");
    EXPECT_EQ(Call("navigation.setNearestNode", {ObjectHandle(m_other), ObjectHandle(m_away)}), "true");
    // m_other had no controller until the call above. The test stops here if there is still none,
    // since it is dereferenced below.
    ASSERT_NE(m_other->GetNAVController(), nullptr);
    const uint32_t node = NodeAt(2, 1);
    EXPECT_EQ(Call("navigation.getNode", {ObjectHandle(m_other)}), std::to_string(node));
    Vector3 at;
    m_other->GetTransform().GetGlobalTranslation(at);
    // The object is put on the node itself: 2 and 1, not the 2.2 and 0.9 of the object it was
    // measured from.
    EXPECT_FLOAT_EQ(at.x, 2.0f);
    EXPECT_FLOAT_EQ(at.z, 1.0f);
    // The held node reads as not in use: the package has always read it so.
    EXPECT_EQ(Call("navigation.isNodeInUse", {m_s, Node(node)}), "false");
    EXPECT_EQ(Call("navigation.isNodeInUse", {m_s, Node(NodeAt(0, 0))}), "true");

    // No other object (nil, or a handle that is not an object's): off the node.
    for (const Value& none : {Nil(), m_s})
    {
        // Puts the object back on the node, which the round before took it off. Otherwise the
        // second round would clear what is already clear.
        m_other->GetNAVController()->SetCurrentNode(static_cast<int32_t>(node));
        EXPECT_EQ(Call("navigation.setNearestNode", {ObjectHandle(m_other), none}), "true") << Describe(none);
        EXPECT_EQ(Call("navigation.getNode", {ObjectHandle(m_other)}), "nil");
        EXPECT_EQ(Call("navigation.isNodeInUse", {m_s, Node(node)}), "true");
    }
    // An object that never had a controller: clearing still answers true, as there is nothing left
    // to do.
    Object* fresh = NewPlainObject(103, 0, m_scene);
    EXPECT_EQ(Call("navigation.setNearestNode", {ObjectHandle(fresh), Nil()}), "true");
    EXPECT_EQ(fresh->GetNAVController(), nullptr) << "clearing makes no controller";
    // An object in no scene gets no node.
    EXPECT_EQ(Call("navigation.setNearestNode", {ObjectHandle(m_away), ObjectHandle(m_other)}), "false");
}

TEST_F(AINative_NavigationTest, TargetsAndPaths)
{
    // The start node is set on the controller directly, so the path has a known beginning at the
    // corner (0, 0).
    Walker().SetCurrentNode(static_cast<int32_t>(NodeAt(0, 0)));
    const uint32_t goal = NodeAt(3, 0);
    EXPECT_EQ(Call("navigation.setTargetNode", {m_o, Node(goal)}), "true");
    EXPECT_EQ(Call("navigation.getTargetNode", {m_o}), std::to_string(goal));
    Walker().Update(0.05f); // plans the path and takes a first step
    // Read after the Update, because setTargetNode stores the target and the path is planned in
    // the Update.
    const uint32_t count = Walker().GetPath().GetCount();
    // An empty path would make the read of GetPath()[0] below invalid, hence ASSERT and not
    // EXPECT.
    ASSERT_GT(count, 0u);
    const float speed = Walker().GetSpeed();
    ASSERT_GT(speed, 0.0f);
    EXPECT_EQ(Call("navigation.getPathNodeCount", {m_o}), std::to_string(count));
    EXPECT_EQ(Call("navigation.getPathNodeAt", {m_o, Number(0.0f)}), std::to_string(Walker().GetPath()[0]));
    // The path's places run from 0 to count - 1, so count itself is the first one past the end.
    EXPECT_EQ(Call("navigation.getPathNodeAt", {m_o, Number(static_cast<float>(count))}), "nil");
    EXPECT_NE(Call("navigation.getSpeed", {m_o}), "0");

    // The current target again: true, and the walk goes on.
    EXPECT_EQ(Call("navigation.setTargetNode", {m_o, Node(goal)}), "true");
    // No Update has run since speed was read, so the value has to be exactly the same; a target
    // set afresh would have shown as a changed speed or path.
    EXPECT_EQ(Walker().GetSpeed(), speed);
    EXPECT_EQ(Walker().GetPath().GetCount(), count);

    // Numbers that name no node of the scene.
    for (float none : {16.0f, 1e12f, 4294967295.0f})
        EXPECT_EQ(Call("navigation.setTargetNode", {m_o, Number(none)}), "false") << none;

    // The nearest node is (0, 3), off by 0.1 on both axes, and not the goal at (3, 0), so the
    // target has to change.
    Place(m_away, 0.1f, 2.9f);
    EXPECT_EQ(Call("navigation.setNearestTargetNode", {m_o, ObjectHandle(m_away)}), "true");
    EXPECT_EQ(Call("navigation.getTargetNode", {m_o}), std::to_string(NodeAt(0, 3)));
    // Here nil is a failure, unlike in setNearestNode, where it means leaving the node.
    EXPECT_EQ(Call("navigation.setNearestTargetNode", {m_o, Nil()}), "false");
    EXPECT_EQ(Call("navigation.setRandomTargetNode", {m_o}), "true");
    // The choice is random, so no certain node can be expected, only that there is a target at
    // all.
    EXPECT_GE(Walker().GetTargetNode(), 0);
    // Outside a scene there is nothing to choose from.
    ASSERT_TRUE(m_away->CreateNAVController());
    // m_away was given a controller first, so the false comes from the missing scene and not from
    // a missing controller.
    EXPECT_EQ(Call("navigation.setRandomTargetNode", {ObjectHandle(m_away)}), "false");
    EXPECT_EQ(Call("navigation.setNearestTargetNode", {ObjectHandle(m_away), m_o}), "false");
}

// A NaN or endless negative acceleration, stored as given, made the speed
// NaN or endless for good: the walker stood still after a sound one came.
TEST_F(AINative_NavigationTest, AnUnsoundAccelerationLeavesNoSpeedBehind)
{
    // A start and a target are needed, or the Updates below would have no path to gain speed on.
    Walker().SetCurrentNode(static_cast<int32_t>(NodeAt(0, 0)));
    ASSERT_EQ(Call("navigation.setTargetNode", {m_o, Node(NodeAt(3, 0))}), "true");
    for (float unsound : {NAN, -INFINITY})
    {
        SCOPED_TRACE(unsound);
        Call("navigation.setAcceleration", {m_o, Number(unsound)});
        // This step runs with the unsound value in place, and the speed has to read 0 after it,
        // neither NaN nor endless.
        Walker().Update(0.05f);
        EXPECT_EQ(Call("navigation.getSpeed", {m_o}), "0");
        Call("navigation.setAcceleration", {m_o, Number(2.0f)});
        Walker().Update(0.05f);
        // Both rounds end at the same 0.05. In the second one the speed gained in the first is
        // gone before the sound value returns, because the step with -INFINITY brought it to 0.
        EXPECT_FLOAT_EQ(Walker().GetSpeed(), 0.05f);
    }
    EXPECT_GT(m_walker->GetTransform().GetTranslation().x, 0.0f) << "it walks again";
}

TEST_F(AINative_NavigationTest, BoxCornersInAnyOrderDisableTheSameNodes)
{
    // Three spellings of one box: x from 1 to 2, y from -2 to 5, z from 0 to 1. The second swaps
    // the corners whole. The third has x rising while y and z fall, so the corners have to be put
    // in order axis by axis.
    const struct
    {
        float a[3], b[3];
    } boxes[] = {
        {{1, -2, 0}, {2, 5, 1}},
        {{2, 5, 1}, {1, -2, 0}},
        {{1, 5, 1}, {2, -2, 0}},
    };
    // The limits count as inside: these four nodes lie at x 1 or 2 and z 0 or 1, right on the
    // sides of the box.
    const std::set<uint32_t> expected = {NodeAt(1, 0), NodeAt(1, 1), NodeAt(2, 0), NodeAt(2, 1)};
    for (const auto& box : boxes)
    {
        Call("navigation.enableNodesInBox", {m_s, Number(box.a[0]), Number(box.a[1]), Number(box.a[2]),
                                             Number(box.b[0]), Number(box.b[1]), Number(box.b[2]), Boolean(false)});
        EXPECT_EQ(DisabledNodes(), expected) << box.a[0] << "," << box.a[2];
        // Enables the same box with its corners exchanged, which tests the order for this
        // direction too and leaves the grid clean for the next round.
        Call("navigation.enableNodesInBox", {m_s, Number(box.b[0]), Number(box.b[1]), Number(box.b[2]),
                                             Number(box.a[0]), Number(box.a[1]), Number(box.a[2]), Boolean(true)});
        EXPECT_TRUE(DisabledNodes().empty());
    }
}

TEST_F(AINative_NavigationTest, NodeSwitchesAndQueries)
{
    const uint32_t corner = NodeAt(3, 3);
    Call("navigation.enableNode", {m_s, Node(corner), Boolean(false)});
    EXPECT_EQ(Call("navigation.isNodeEnabled", {m_s, Node(corner)}), "false");
    // The disabled node is passed over by the nearest-node choices.
    Place(m_away, 3.0f, 3.0f);
    EXPECT_EQ(Call("navigation.setNearestNode", {ObjectHandle(m_other), ObjectHandle(m_away)}), "true");
    // m_away stands exactly on the disabled corner, so without the rule this node would win with a
    // distance of 0.
    EXPECT_NE(m_other->GetNAVController()->GetCurrentNode(), static_cast<int32_t>(corner));
    Walker().SetCurrentNode(static_cast<int32_t>(NodeAt(0, 0)));
    EXPECT_EQ(Call("navigation.setNearestTargetNode", {m_o, ObjectHandle(m_away)}), "true");
    EXPECT_NE(Walker().GetTargetNode(), static_cast<int32_t>(corner));

    // The number 0 switches the node on: it is not taken for false, as Boolean(false) above is.
    Call("navigation.enableNode", {m_s, Node(corner), Number(0.0f)});
    EXPECT_EQ(Call("navigation.isNodeEnabled", {m_s, Node(corner)}), "true");
    EXPECT_EQ(Call("navigation.isNodeOnBorder", {m_s, Node(corner)}), "true");
    // The node at (1, 1) has neighbours on all four sides, while the corner lies on the edge of
    // the grid.
    EXPECT_EQ(Call("navigation.isNodeOnBorder", {m_s, Node(NodeAt(1, 1))}), "false");
    EXPECT_EQ(Call("navigation.getNodeTranslation", {m_s, Node(corner)}), "3,0,3");

    // Numbers at or past the count: nothing is read or written.
    for (float none : {16.0f, 1e12f})
    {
        // 16 is the first number past the grid, and 1e12 is more than 32 bits can hold, so it must
        // not wrap round to a node that exists. A node wrongly disabled here would show in
        // DisabledNodes after the loop.
        Call("navigation.enableNode", {m_s, Number(none), Boolean(false)});
        EXPECT_EQ(Call("navigation.getNodeTranslation", {m_s, Number(none)}), "nil,nil,nil") << none;
        for (const char* test : {"navigation.isNodeOnBorder", "navigation.isNodeEnabled", "navigation.isNodeInUse"})
            EXPECT_EQ(Call(test, {m_s, Number(none)}), "false") << test << " " << none;
    }
    EXPECT_TRUE(DisabledNodes().empty());
    // -1 reads as node 0.
    EXPECT_EQ(Call("navigation.getNodeTranslation", {m_s, Number(-1.0f)}),
              Call("navigation.getNodeTranslation", {m_s, Number(0.0f)}));
}

} // namespace

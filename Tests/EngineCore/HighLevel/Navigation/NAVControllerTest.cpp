/*
 * Walks scene objects over small node grids and checks planning, speed, arrival, waiting, node
 * holds, copying and reloading. A test builds a grid in the scene's navigation mesh, attaches a
 * controller to a registered object, sets the current node and then the target, and steps time
 * with Update. That order matters, since a target is refused while there is no valid current node.
 * Controllers affect one another through the in-use flags of the shared mesh nodes, which the
 * fixture collects to see who still holds what.
 */
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "NavigationFixture.h"
#include "SceneFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NavigationFixture;

namespace {

class NAVControllerTest : public SceneFixture::Test
{
protected:
    Mesh& Nav() { return *m_scene->GetNavigationManager(); }
    // A plain object of the scene with a navigation controller.
    NAVController* Walker(uint32_t id)
    {
        Object* object = New(0, id);
        EXPECT_TRUE(m_scene->RegisterObject(object, false));
        // The registered object stays alive through the scene, so the controller returned below
        // remains usable after this release.
        object->Release();
        EXPECT_TRUE(object->CreateNAVController());
        return object->GetNAVController();
    }
    static Vector3 Where(const NAVController* c) { return c->GetOwnerObject()->GetTransform().GetTranslation(); }
    // The path is stored goal first, so the next node to walk to is the last item: going from 0 to
    // 2 gives {2, 1}. The node being stood on is not part of it.
    std::vector<uint32_t> Path(const NAVController* c) const
    {
        return std::vector<uint32_t>(c->GetPath().GetItems(), c->GetPath().GetItems() + c->GetPath().GetCount());
    }
    std::set<uint32_t> Held()
    {
        // The whole mesh is scanned, so a hold left behind by any controller shows up, not just
        // those of the one under test.
        std::set<uint32_t> held;
        for (uint32_t i = 0; i < Nav().GetNodeCount(); ++i)
        {
            if (Nav().GetNode(i)->flags & Mesh::kNodeFlagInUse)
                held.insert(i);
        }
        return held;
    }
    // The state of a new controller and of one after Reset; -1 stands for no node. The height
    // offset is left out because a reset keeps it.
    static void ExpectInitial(const NAVController& c)
    {
        EXPECT_EQ(0u, c.GetPath().GetCount());
        EXPECT_EQ(0.0f, c.GetSpeed());
        EXPECT_EQ(-1, c.GetPreviousNode());
        EXPECT_EQ(-1, c.GetCurrentNode());
        EXPECT_EQ(-1, c.GetNextNode());
        EXPECT_EQ(-1, c.GetTargetNode());
        EXPECT_EQ(1.0f, c.GetAcceleration());
        EXPECT_EQ(10.0f, c.GetSpeedLimit());
        EXPECT_EQ(Vector3(), c.GetVelocity());
        EXPECT_EQ(std::numeric_limits<float>::max(), c.GetPathMaxLength());
        EXPECT_EQ(1.0f, c.GetWaitTimeout());
        EXPECT_EQ(0.0f, c.GetWaitTime());
    }
};

TEST_F(NAVControllerTest, WalksOnlyOnceCurrentAndTargetOfOneClusterAreSet)
{
    // Two separate strips: nodes 0 to 2, and nodes 3 and 4 set off by 10. With no link between
    // them the rebuild puts them in different clusters.
    AddGrid(Nav(), 3, 1, 1.0f);
    AddGrid(Nav(), 2, 1, 1.0f, 10.0f);
    Nav().RebuildMesh();
    NAVController* c = Walker(1);
    ExpectInitial(*c);
    EXPECT_EQ(-1, c->GetCluster());
    EXPECT_EQ(0.0f, c->GetProgress());

    c->Update(0.1f);
    EXPECT_FALSE(c->SetTargetNode(2)) << "no current node, no cluster";
    EXPECT_EQ(-1, c->GetTargetNode());
    c->SetCurrentNode(1);
    // Moving the current node must let go of node 1, or the held set below would contain both. The
    // object is placed on the node at once, without an Update.
    c->SetCurrentNode(0);
    EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), Where(c));
    EXPECT_EQ(0, c->GetCluster());
    EXPECT_EQ(std::set<uint32_t>({0}), Held());
    c->Update(0.1f);
    EXPECT_EQ(0.0f, c->GetSpeed());
    EXPECT_FALSE(c->SetTargetNode(3)) << "another cluster";
    EXPECT_FALSE(c->SetTargetNode(99)) << "outside the table";
    EXPECT_EQ(-1, c->GetTargetNode());
    EXPECT_TRUE(c->SetTargetNode(2));
    EXPECT_TRUE(c->SetTargetNode(2));

    c->Update(0.1f);
    // 0.5 * acceleration 1 * 0.1 s = 0.05.
    EXPECT_FLOAT_EQ(0.05f, c->GetSpeed()) << "half the acceleration a second";
    EXPECT_EQ(std::vector<uint32_t>({2, 1}), Path(c));
    EXPECT_EQ(1, c->GetNextNode());
    // While walking, the controller holds both the node it comes from and the one it is heading
    // for.
    EXPECT_EQ(std::set<uint32_t>({0, 1}), Held());
    EXPECT_GT(Where(c).x, 0.0f);
    // At a speed of 0.05 for 0.1 s the object covers about 0.005, so it has moved but by less than
    // 0.01.
    EXPECT_LT(Where(c).x, 0.01f);
    EXPECT_EQ(0.0f, Where(c).z);
    EXPECT_FLOAT_EQ(0.05f, c->GetVelocity().x);
    EXPECT_FLOAT_EQ(2.0f - Where(c).x, c->GetTargetDistance());
}

TEST_F(NAVControllerTest, PathLongerThanTheMaximumIsCutAndRetargeted)
{
    BuildGrid(Nav(), 10, 1);
    NAVController* c = Walker(1);
    c->SetCurrentNode(0);
    // Nodes are one unit apart, so 3.5 allows three whole steps from node 0. Planning then
    // replaces the target 9 by node 3 instead of failing.
    c->SetPathMaxLength(3.5f);
    ASSERT_TRUE(c->SetTargetNode(9));
    c->Update(0.01f);
    EXPECT_EQ(3, c->GetTargetNode());
    EXPECT_EQ(std::vector<uint32_t>({3, 2, 1}), Path(c));
    // A later, shorter limit cuts the walk in progress.
    c->SetPathMaxLength(1.5f);
    // The setter shortens the stored path itself, with no Update in between, and moves the target
    // along with it.
    EXPECT_EQ(std::vector<uint32_t>({2, 1}), Path(c));
    EXPECT_EQ(2, c->GetTargetNode());
}

// The frame that reaches the last node does not move the object; the next
// one ends the walk.
TEST_F(NAVControllerTest, ArrivalIsRecognisedTheFrameAfterTheLastNode)
{
    BuildGrid(Nav(), 4, 1);
    NAVController* c = Walker(1);
    c->SetCurrentNode(0);
    // The speed grows by 0.5 * 20 * 0.1 = 1 a frame, which gets the object over three units well
    // within the 100 frames allowed.
    c->SetAcceleration(20.0f);
    ASSERT_TRUE(c->SetTargetNode(3));
    float lastX = 0.0f;
    int frame = 0;
    for (; frame < 100 && c->GetCurrentNode() != 3; ++frame)
    {
        const Vector3 before = Where(c);
        c->Update(0.1f);
        EXPECT_GE(Where(c).x, lastX) << frame;
        EXPECT_NEAR(0.0f, Where(c).z, 1e-6f) << "the curve stays on the straight corridor";
        lastX = Where(c).x;
        if (c->GetCurrentNode() == 3)
        {
            EXPECT_EQ(before, Where(c)) << "not moved in the frame reaching the goal";
            EXPECT_EQ(3, c->GetTargetNode());
        }
    }
    ASSERT_EQ(3, c->GetCurrentNode());
    // On the arrival frame the target and the speed are still set. A caller that waits for the end
    // of a walk has to look for the target becoming -1, one Update later.
    EXPECT_GT(c->GetSpeed(), 0.0f);
    const Vector3 stop = Where(c);
    c->Update(0.1f);
    EXPECT_EQ(-1, c->GetTargetNode());
    EXPECT_EQ(0.0f, c->GetSpeed());
    EXPECT_EQ(0.0f, c->GetTargetDistance());
    EXPECT_EQ(stop, Where(c));
    // Standing still keeps the goal node held, while the nodes passed on the way are free again.
    EXPECT_EQ(std::set<uint32_t>({3}), Held());
}

// B plans through the node A then takes; B waits in front of it and, after
// the timeout, plans round it.
TEST_F(NAVControllerTest, SecondControllerWaitsThenGoesRoundTheHeldNode)
{
    BuildGrid(Nav(), 5, 3); // node (i, k) is i * 3 + k
    NAVController* b = Walker(1);
    NAVController* a = Walker(2);
    b->SetCurrentNode(0);
    b->SetAcceleration(10.0f);
    ASSERT_TRUE(b->SetTargetNode(12));
    b->Update(0.01f);
    const std::vector<uint32_t> planned = Path(b);
    // The straight way along k = 0 is 0, 3, 6, 9, 12. The rest of the test depends on node 6 being
    // on the plan, so that is checked before A steps in.
    ASSERT_NE(planned.end(), std::find(planned.begin(), planned.end(), 6u));
    a->SetCurrentNode(7);
    ASSERT_TRUE(a->SetTargetNode(6));
    // A stands next to node 6, and this Update makes it the next node, which takes hold of it
    // before B gets there.
    a->Update(0.01f);
    EXPECT_EQ(6, a->GetNextNode());

    bool waited = false;
    std::set<int32_t> stoodOn;
    // The target turns -1 when B has finished. With the default timeout of 1 s, the wait lasts
    // about 20 of these 0.05 s frames, so 400 leave ample room for the detour.
    for (int frame = 0; frame < 400 && b->GetTargetNode() != -1; ++frame)
    {
        a->Update(0.05f);
        b->Update(0.05f);
        stoodOn.insert(b->GetCurrentNode());
        if (b->GetWaitTime() > 0.0f)
        {
            waited = true;
            // Node 3 is the last free one before 6. B stops dead there instead of slowing down
            // towards the held node.
            EXPECT_EQ(3, b->GetCurrentNode());
            EXPECT_EQ(0.0f, b->GetSpeed());
            EXPECT_EQ(Vector3(), b->GetVelocity());
        }
    }
    EXPECT_TRUE(waited);
    EXPECT_EQ(12, b->GetCurrentNode());
    EXPECT_EQ(0u, stoodOn.count(6)) << "went round";
    EXPECT_EQ(6, a->GetCurrentNode());
    // Each controller ends up holding its own goal; A's start node 7 and the nodes of B's detour
    // are free.
    EXPECT_EQ(std::set<uint32_t>({6, 12}), Held());
}

TEST_F(NAVControllerTest, HeightOffsetResetAndDestructionLetNodesGo)
{
    BuildGrid(Nav(), 3, 3);
    NAVController* c = Walker(1);
    c->SetCurrentNode(4);
    c->SetHeightOffset(2.0f);
    // Changing the offset lifts the object immediately, and it is applied again on each placement.
    // It is an absolute height over the node: setting 0.5 after 2 gives 0.5, not 2.5.
    EXPECT_EQ(Vector3(1.0f, 2.0f, 1.0f), Where(c));
    c->SetCurrentNode(8);
    EXPECT_EQ(Vector3(2.0f, 2.0f, 2.0f), Where(c));
    c->SetHeightOffset(0.5f);
    EXPECT_EQ(Vector3(2.0f, 0.5f, 2.0f), Where(c));
    c->SetAcceleration(4.0f);
    c->SetWaitTimeout(3.0f);
    ASSERT_TRUE(c->SetTargetNode(0));
    c->Update(0.1f);
    // The way from 8 to 0 runs diagonally through 4, so the first step holds those two nodes.
    EXPECT_EQ(std::set<uint32_t>({4, 8}), Held());
    c->Reset();
    EXPECT_TRUE(Held().empty());
    ExpectInitial(*c);
    EXPECT_EQ(0.5f, c->GetHeightOffset()) << "kept by a reset";

    // A node is taken again so that destroying the controller has something to let go. The pointer
    // c must not be used after that call.
    c->SetCurrentNode(2);
    EXPECT_EQ(std::set<uint32_t>({2}), Held());
    c->GetOwnerObject()->DestroyNAVController();
    EXPECT_TRUE(Held().empty());
}

// A copy takes the plain values; a record keeps nothing of the walk.
TEST_F(NAVControllerTest, CopiesTakePlainValuesAndReloadsStartAfresh)
{
    BuildGrid(Nav(), 3, 1);
    NAVController* c = Walker(1);
    c->SetCurrentNode(0);
    c->SetAcceleration(3.0f);
    c->SetSpeedLimit(4.0f);
    c->SetWaitTimeout(2.0f);
    ASSERT_TRUE(c->SetTargetNode(2));
    c->Update(0.1f);
    Object* source = c->GetOwnerObject();

    Object* copy = m_objects->CreateObjectCopy(source, 0);
    ASSERT_NE(nullptr, copy);
    const NAVController* d = copy->GetNAVController();
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(0, d->GetCurrentNode());
    EXPECT_EQ(2, d->GetTargetNode());
    EXPECT_EQ(c->GetSpeed(), d->GetSpeed());
    EXPECT_EQ(3.0f, d->GetAcceleration());
    EXPECT_EQ(4.0f, d->GetSpeedLimit());
    EXPECT_EQ(2.0f, d->GetWaitTimeout());
    // The copy knows where it is and where it is going, but not the route; next node and path
    // start out empty.
    EXPECT_EQ(-1, d->GetNextNode());
    EXPECT_EQ(0u, d->GetPath().GetCount());
    copy->Release();

    File out;
    ASSERT_TRUE(out.OpenForSave("/dev/null", true, 4096));
    ASSERT_TRUE(source->Save(out));
    // The record is taken from the file's memory buffer while it is open, so the output path does
    // not matter and can be the null device.
    const std::string record(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
    out.Close();
    CommandOracle::WriteFile(m_scratch.File("walker.rec"), record.data(), record.size());
    File in;
    ASSERT_TRUE(in.OpenForLoad(m_scratch.File("walker.rec").c_str(), true, "", false, 0, false));
    Object* reloaded = New();
    ASSERT_TRUE(reloaded->LoadWithHeader(in));
    EXPECT_FALSE(in.HasOverrun());
    in.Close();
    ASSERT_NE(nullptr, reloaded->GetNAVController());
    // The source had its own acceleration, speed limit and timeout and was under way, yet the
    // reloaded controller shows the defaults.
    ExpectInitial(*reloaded->GetNAVController());
    reloaded->Release();
}

// Node indices copied from an object that walked a larger mesh do not
// reach outside this one.
TEST_F(NAVControllerTest, CopiedIndicesOutsideTheMeshAreIgnored)
{
    BuildGrid(Nav(), 10, 1);
    NAVController* big = Walker(1);
    NAVController* c = Walker(2);
    big->SetCurrentNode(8);
    ASSERT_TRUE(big->SetTargetNode(9));
    ASSERT_TRUE(c->GetOwnerObject()->Copy(*big->GetOwnerObject(), false));
    // The larger walker lets go of its nodes while they still exist, before the mesh is cleared.
    big->Reset();
    Nav().Clear();
    BuildGrid(Nav(), 2, 1);
    EXPECT_EQ(8, c->GetCurrentNode());
    EXPECT_EQ(9, c->GetTargetNode());
    c->Update(0.1f);
    EXPECT_EQ(0u, c->GetPath().GetCount());
    // Node 1 exists in the new mesh, but the current node 8 does not, so there is no cluster to
    // match it against.
    EXPECT_FALSE(c->SetTargetNode(1));
    // Setting a valid node recovers the controller. The stale index 8 must not be used to release
    // a node that is no longer there.
    c->SetCurrentNode(0);
    EXPECT_EQ(std::set<uint32_t>({0}), Held());
}

} // namespace

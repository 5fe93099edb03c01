/*
 * Checks path searches over a navigation mesh: which nodes a path may cross, the order in which it
 * is returned, and the marks that tell one search from the next. Small grids have their expected
 * paths written out by hand. The last test writes a random mesh and its search results to a text
 * file and has a Python script judge them. Flags are set after the rebuild, since they address
 * nodes by sorted index.
 */
#include "CommandOracle.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "NavigationFixture.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NavigationFixture;

namespace {

class SceneNavigationPathTest : public ResourceFixture::Test
{
protected:
    // Checks the search result and returns the path with the goal first. It uses EXPECT, so a
    // wrong result is reported with its two ends and the test goes on.
    std::vector<uint32_t> Search(uint32_t start, uint32_t goal, bool expected)
    {
        Mesh::NodeIndexList path;
        EXPECT_EQ(expected, m_mesh.FindPath(start, goal, path)) << start << " -> " << goal;
        return std::vector<uint32_t>(path.GetItems(), path.GetItems() + path.GetCount());
    }
    // Adds bits to those already set, so a node flagged twice carries both flags.
    void Flag(uint32_t node, uint16_t flag) { m_mesh.GetNode(node)->flags |= flag; }

    Mesh m_mesh;
};

TEST_F(SceneNavigationPathTest, StartAtTheGoalLeavesThePathAsItWas)
{
    BuildGrid(m_mesh, 2, 2);
    Mesh::NodeIndexList path;
    // The 42 is no node of this mesh; it only shows that the caller's list is neither cleared nor
    // extended.
    path.Add(42);
    EXPECT_TRUE(m_mesh.FindPath(3, 3, path));
    ASSERT_EQ(1u, path.GetCount());
    EXPECT_EQ(42u, path[0]);
    // A search would have moved the mark from 2 to 4.
    EXPECT_EQ(2, m_mesh.GetOpenMark()) << "no search ran";
}

TEST_F(SceneNavigationPathTest, CornerToCornerGoesThroughTheCentreGoalFirst)
{
    BuildGrid(m_mesh, 3, 3);
    // Nodes 0, 4 and 8 lie on the diagonal, so two diagonal steps beat any way along the sides.
    EXPECT_EQ(std::vector<uint32_t>({8, 4, 0}), Search(0, 8, true));
    // Appended after what the caller's list holds.
    Mesh::NodeIndexList path;
    path.Add(7);
    ASSERT_TRUE(m_mesh.FindPath(2, 6, path));
    EXPECT_EQ(std::vector<uint32_t>({7, 6, 4, 2}), std::vector<uint32_t>(path.GetItems(), path.GetItems() + 4));
}

// Held nodes are avoided unless they are the goal; disabled ones always.
TEST_F(SceneNavigationPathTest, HeldAndDisabledNodesOnTheWay)
{
    BuildGrid(m_mesh, 3, 1); // a corridor 0 - 1 - 2
    // Node 2 is held but is also the goal, so it can still be reached. Holding node 1 as well
    // closes the corridor, because it is only passed through.
    Flag(2, Mesh::kNodeFlagInUse);
    EXPECT_EQ(std::vector<uint32_t>({2, 1, 0}), Search(0, 2, true));
    Flag(1, Mesh::kNodeFlagInUse);
    EXPECT_TRUE(Search(0, 2, false).empty()) << "no way round the held middle";
    Flag(0, Mesh::kNodeFlagInUse | Mesh::kNodeFlagDisabled);
    EXPECT_EQ(std::vector<uint32_t>({1, 0}), Search(0, 1, true)) << "the start's own flags do not matter";

    Mesh open;
    BuildGrid(open, 3, 3);
    open.GetNode(4)->flags |= Mesh::kNodeFlagInUse;
    Mesh::NodeIndexList path;
    ASSERT_TRUE(open.FindPath(0, 8, path));
    // Without the centre, the shortest way has four nodes, for example 0, 1, 5, 8 with one
    // diagonal step.
    EXPECT_EQ(4u, path.GetCount());
    for (uint32_t k = 0; k < path.GetCount(); ++k)
        EXPECT_NE(4u, path[k]) << "walks round the held centre";
    // Being the goal excuses a held node but not a disabled one, so the search now fails and adds
    // nothing to the path.
    open.GetNode(8)->flags |= Mesh::kNodeFlagDisabled;
    path.RemoveAll();
    EXPECT_FALSE(open.FindPath(0, 8, path));
    EXPECT_EQ(0u, path.GetCount());
}

TEST_F(SceneNavigationPathTest, GoalInAnotherClusterIsNotReached)
{
    AddGrid(m_mesh, 2, 2, 1.0f);
    AddGrid(m_mesh, 2, 2, 1.0f, 5.0f);
    m_mesh.RebuildMesh();
    ASSERT_EQ(2u, m_mesh.GetClusterCount());
    ASSERT_EQ(8u, m_mesh.GetNodeCount());
    // The squares are nodes 0 to 3 and 4 to 7. No link joins them, so node 7 is valid but out of
    // reach, while 8 is the first index past the table.
    EXPECT_TRUE(Search(0, 7, false).empty());
    // Out of the table: refused rather than read.
    EXPECT_TRUE(Search(0, 8, false).empty());
    EXPECT_TRUE(Search(9, 0, false).empty());
}

// The marks advance by 2 a search; the 126th would close with 255 and
// clears every node's mark first. Every search still finds its way.
TEST_F(SceneNavigationPathTest, MarksAreClearedEvery126Searches)
{
    BuildGrid(m_mesh, 4, 4);
    m_mesh.AddNode(Vector3(20.0f, 0.0f, 0.0f)); // never reached
    m_mesh.RebuildMesh();
    const uint32_t far = 16;
    for (int search = 1; search <= 127; ++search)
    {
        if (search == 126)
        {
            // The closed mark starts at 3 and has grown by 2 in each of 125 searches: 3 + 250 =
            // 253.
            EXPECT_EQ(253, m_mesh.GetClosedMark());
            // No search gets to this node, so its 77 can only vanish if the marks of the whole
            // table are cleared. Marks left behind could otherwise match a value that comes round
            // again.
            m_mesh.GetNode(far)->searchMark = 77;
        }
        Mesh::NodeIndexList path;
        // Odd searches go from corner to corner and even ones come back, so both directions cross
        // the marks of the search before. The diagonal of a 4 by 4 grid has four nodes.
        ASSERT_TRUE(m_mesh.FindPath(search % 2 ? 0 : 15, search % 2 ? 15 : 0, path)) << search;
        EXPECT_EQ(4u, path.GetCount()) << search;
        if (search == 126)
        {
            EXPECT_EQ(2, m_mesh.GetOpenMark());
            EXPECT_EQ(3, m_mesh.GetClosedMark());
            EXPECT_EQ(0, m_mesh.GetNode(far)->searchMark);
        }
    }
    // The 127th search counts on from the restarted marks, from 3 to 5.
    EXPECT_EQ(5, m_mesh.GetClosedMark());
}

// Random floors with holes, steps and flags, checked by networkx: clusters
// are the connected components, and each search answers reachability with
// a path along the links over nodes it may walk.
TEST_F(SceneNavigationPathTest, ClustersAndSearchesAgreeWithAGraphOracle)
{
    // Error output is joined to the normal output, so a failed import prints something and the
    // test is skipped instead of failing.
    if (!CommandOracle::HasTool("/usr/bin/python3") ||
        CommandOracle::Run("/usr/bin/python3 -c 'import networkx' 2>&1") != "")
        GTEST_SKIP() << "python3-networkx is not installed";
    Math::SetRandomSeed(2024);
    const uint32_t side = 24;
    for (uint32_t n = 0; n < side * side; ++n)
    {
        // Columns 12 to 17 are raised by 0.5, and elsewhere rows 8 to 15 by 3, which gives both
        // low steps and high ones.
        const float x = float(n % side), z = float(n / side);
        if (Math::RandomFloat() < 0.2f)
            continue;
        // Blocks of the floor raised by less or more than a spacing.
        const float y = (n % side) / 6 == 2 ? 0.5f : ((n / side) / 8 == 1 ? 3.0f : 0.0f);
        m_mesh.AddNode(Vector3(x, y, z));
        // A floor 4 higher is far enough away to survive the clean, so these places hold two
        // nodes.
        if ((n % 7) == 0)
            m_mesh.AddNode(Vector3(x, y + 4.0f, z)); // a floor above
    }
    m_mesh.RebuildMesh();
    const uint32_t count = m_mesh.GetNodeCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        // One draw decides both flags, so a node is disabled or held but not both, each in about a
        // tenth of the cases.
        const float r = Math::RandomFloat();
        if (r < 0.1f)
            Flag(i, Mesh::kNodeFlagDisabled);
        else if (r < 0.2f)
            Flag(i, Mesh::kNodeFlagInUse);
    }
    std::ofstream dump(m_scratch.File("mesh.txt"));
    for (uint32_t i = 0; i < count; ++i)
    {
        const Mesh::Node& node = *m_mesh.GetNode(i);
        // A node line holds the index, flags, cluster and eight links; a path line holds start,
        // goal, result and the path. The script reads this layout, so both have to change
        // together.
        dump << "node " << i << " " << node.flags << " " << node.cluster;
        for (int32_t n : node.neighbours)
            dump << " " << n;
        dump << "\n";
    }
    uint32_t found = 0;
    for (int search = 0; search < 300; ++search)
    {
        const uint32_t start = Math::Random() % count;
        const uint32_t goal = Math::Random() % count;
        // Equal ends return early without a search, so they would tell the script nothing.
        if (start == goal)
            continue;
        Mesh::NodeIndexList path;
        const bool ok = m_mesh.FindPath(start, goal, path);
        found += ok;
        dump << "path " << start << " " << goal << " " << ok;
        for (uint32_t k = 0; k < path.GetCount(); ++k)
            dump << " " << path[k];
        dump << "\n";
    }
    // Closing writes out what is still buffered; the script would otherwise read a file cut short.
    dump.close();
    // Guards against a mesh so broken up that nearly every search fails and hardly any path is
    // checked.
    EXPECT_GT(found, 30u) << "the mesh leaves enough ways open";
    int status = -1;
    const std::string report = CommandOracle::Run(
        "/usr/bin/python3 '" LUMO_TEST_DATA_DIR "/Navigation/nav_oracle.py' '" + m_scratch.File("mesh.txt") + "'",
        &status);
    EXPECT_EQ(0, status) << report;
    // A zero status alone is not enough: the report must also mention its searches, so a script
    // that ends early without output does not pass.
    EXPECT_NE(std::string::npos, report.find(" searches")) << report;
}

} // namespace

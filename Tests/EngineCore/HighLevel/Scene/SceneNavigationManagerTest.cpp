/*
 * Checks how a navigation mesh turns loose node positions into sorted nodes, links, columns and
 * clusters, how it is stored and reloaded, and how it answers nearest-node and random-node
 * queries. Tests add positions and then call RebuildMesh, because node indices follow the sorted
 * order and not the order of adding. The storage tests fill a Payload by hand or from a finished
 * mesh, load its bytes, and use the log to tell a load taken as written from one that rebuilt the
 * tables. Log capture is shared with the rebuild, so tests clear it before the step they want to
 * observe.
 */
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "NavigationFixture.h"
#include "SceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NavigationFixture;

namespace {

// The list is static because the host callback is a plain function with nowhere to keep state. It
// outlives each test, so a test that reads it has to clear it first.
std::vector<size_t>& IdleCalls()
{
    static std::vector<size_t> calls;
    return calls;
}

// Records how many log lines were written when the host got its idle call.
void RecordIdleCall() { IdleCalls().push_back(LogCapture::Messages().size()); }

// Seven phases log a start and an end line each, and the caller's closing line makes fifteen. The
// order matters, since the result is compared as a whole list.
std::vector<std::string> RebuildLines(const std::string& last)
{
    return {"Navigation mesh : sorting nodes...",         "Navigation mesh : sorted nodes in Ns",
            "Navigation mesh : cleaning nodes...",        "Navigation mesh : cleaned nodes in Ns",
            "Navigation mesh : connecting nodes...",      "Navigation mesh : connected nodes in Ns",
            "Navigation mesh : finding border nodes...",  "Navigation mesh : found border nodes in Ns",
            "Navigation mesh : building lookup table...", "Navigation mesh : built lookup table in Ns",
            "Navigation mesh : building clusters table...", "Navigation mesh : built clusters table in Ns",
            "Navigation mesh : checking integrity...",    "Navigation mesh : checked integrity in Ns",
            last};
}

// The logged messages with each phase's whole seconds shown as N.
std::vector<std::string> LoggedRebuildLines()
{
    std::vector<std::string> lines = LogCapture::Messages();
    // Durations differ from run to run, so they are masked before comparing: " in 0s" and " in
    // 12s" both become " in Ns". The $ limits this to the end of a line, and lines without a
    // duration pass through unchanged.
    const std::regex seconds(" in [0-9]+s$");
    for (std::string& line : lines)
        line = std::regex_replace(line, seconds, " in Ns");
    return lines;
}

class SceneNavigationManagerTest : public ResourceFixture::Test
{
protected:
    // Also runs after a failed ASSERT has left a test early, so RecordIdleCall does not stay
    // installed whichever way the test ends. It comes before the base tear-down because it still
    // needs m_kernel.
    void TearDown() override
    {
        m_kernel->SetIdleCallback(nullptr);
        ResourceFixture::Test::TearDown();
    }
    bool Load(const std::string& bytes) { return LoadPayload(m_mesh, bytes, m_scratch.File("nav.bin")); }
    // Copies the eight neighbour slots so that they compare as one list, with -1 for an empty
    // slot. The node must exist, as the pointer is used unchecked.
    std::vector<int32_t> Links(uint32_t node) const
    {
        const Mesh::Node* n = m_mesh.GetNode(node);
        return std::vector<int32_t>(n->neighbours, n->neighbours + 8);
    }
    // Copies the node indices of one cluster in flood order. Callers first assert the cluster
    // count, so that g names an existing cluster.
    std::vector<uint32_t> Cluster(uint32_t g) const
    {
        const Mesh::NodeIndexList& list = m_mesh.GetClusterAt(g);
        return std::vector<uint32_t>(list.GetItems(), list.GetItems() + list.GetCount());
    }

    Mesh m_mesh;
};

TEST_F(SceneNavigationManagerTest, RebuildSortsLinksAndIndexesAGrid)
{
    BuildGrid(m_mesh, 3, 3, 2.0f);
    ASSERT_EQ(9u, m_mesh.GetNodeCount());
    // Nodes sort by x first and then by z, so i / 3 is the column and i % 3 the row: node 5 lies
    // at x = 2, z = 4.
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(Vector3(2.0f * (i / 3), 0.0f, 2.0f * (i % 3)), m_mesh.GetNode(i)->position) << i;
    // Slots: -z, +z, +x, -x, then +x-z, +x+z, -x-z, -x+z.
    EXPECT_EQ(std::vector<int32_t>({3, 5, 7, 1, 6, 8, 0, 2}), Links(4));
    // Node 0 is the corner at the origin, so only +z (1), +x (3) and +x+z (4) are filled.
    EXPECT_EQ(std::vector<int32_t>({-1, 1, 3, -1, -1, 4, -1, -1}), Links(0));
    // Node 8 is the opposite corner and mirrors node 0: -z is 7, -x is 5 and -x-z is 4.
    EXPECT_EQ(std::vector<int32_t>({7, -1, -1, 5, -1, -1, 4, -1}), Links(8));
    // A node with any empty slot is a border node. In a 3 by 3 grid the centre, node 4, is the
    // only one with all eight links.
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(i == 4 ? 0 : Mesh::kNodeFlagBorder, m_mesh.GetNode(i)->flags) << i;
    // The lookup has one entry for each column of equal x, giving the run of nodes it covers.
    // Column 2 has key 4, starts at node 6 and holds 3 nodes.
    ASSERT_EQ(3u, m_mesh.GetLookupCount());
    for (uint32_t c = 0; c < 3; ++c)
    {
        EXPECT_EQ(2.0f * c, m_mesh.GetLookupAt(c).keyX);
        EXPECT_EQ(3 * c, m_mesh.GetLookupAt(c).firstNode);
        EXPECT_EQ(3u, m_mesh.GetLookupAt(c).nodeCount);
    }
    ASSERT_EQ(1u, m_mesh.GetClusterCount());
    // Depth first through the slots in order: up the first column, across
    // the top, down the middle...
    EXPECT_EQ(std::vector<uint32_t>({0, 1, 2, 5, 4, 3, 6, 7, 8}), Cluster(0));
}

// Off-grid coordinates within a quarter spacing sort as one column or row;
// the order must still be a strict one (the old tolerant comparison was not).
TEST_F(SceneNavigationManagerTest, NodesNearGridLinesSortAsTheirColumnAndRow)
{
    m_mesh.SetNodeSpacing(1.0f);
    // Two nodes of one column can lie 0.4 apart, at -0.2 and +0.2, although each is within 0.25 of
    // its grid line. The x and z offsets cycle at different rates, so the mixture varies over the
    // grid.
    const float jitter[] = {0.0f, 0.2f, -0.2f, 0.1f, -0.1f};
    // Nodes are added row by row, while the sorted mesh runs column by column, so the rebuild has
    // to reorder them. Rounding removes the jitter again: node 45 must come out in column 2, row
    // 5.
    for (uint32_t n = 0; n < 400; ++n)
        m_mesh.AddNode(Vector3((n % 20) + jitter[n % 5], 0.0f, (n / 20) + jitter[(n / 3) % 5]));
    m_mesh.RebuildMesh();
    ASSERT_EQ(400u, m_mesh.GetNodeCount());
    for (uint32_t i = 0; i < 400; ++i)
    {
        EXPECT_EQ(i / 20, static_cast<uint32_t>(std::lround(m_mesh.GetNode(i)->position.x))) << i;
        EXPECT_EQ(i % 20, static_cast<uint32_t>(std::lround(m_mesh.GetNode(i)->position.z))) << i;
    }
    ExpectIndicesInside(m_mesh);
}

// A lower node survives the clean only 1.6 spacings or more below the one above it.
TEST_F(SceneNavigationManagerTest, CleanKeepsOnlyFloorsFarEnoughApart)
{
    // The spacing is left at its default. In the first case 9 is 1 below the top floor and 8.5 is
    // 1.5 below it, so both go; in the last case each floor is 1.7 below the next and all three
    // stay.
    struct Case
    {
        std::vector<float> heights;
        std::vector<float> kept;
    } cases[] = {{{9.0f, 10.0f, 8.5f}, {10.0f}}, {{8.0f, 10.0f}, {10.0f, 8.0f}}, {{10.0f, 8.3f, 6.6f}, {10.0f, 8.3f, 6.6f}}};
    for (const Case& c : cases)
    {
        Mesh mesh;
        for (float y : c.heights)
            mesh.AddNode(Vector3(3.0f, y, 4.0f));
        mesh.RebuildMesh();
        std::vector<float> kept;
        for (uint32_t i = 0; i < mesh.GetNodeCount(); ++i)
            kept.push_back(mesh.GetNode(i)->position.y);
        // The order is part of the check: nodes at the same x and z are sorted from the highest
        // down, whatever order they were added in.
        EXPECT_EQ(c.kept, kept) << c.heights.size();
        // Stacked floors are no neighbours of one another.
        for (uint32_t i = 0; i < mesh.GetNodeCount(); ++i)
            EXPECT_EQ(static_cast<int32_t>(i), mesh.GetNode(i)->cluster);
    }
}

TEST_F(SceneNavigationManagerTest, UnlinkedGroupsAndLoneNodesGetClustersInSortedOrder)
{
    // The groups are added from the highest x to the lowest, so clusters numbered 0, 1, 2 from low
    // x upwards can only come from the sorted order.
    AddGrid(m_mesh, 2, 2, 1.0f, 10.0f);
    m_mesh.AddNode(Vector3(5.0f, 0.0f, 0.0f));
    AddGrid(m_mesh, 2, 1, 1.0f, 0.0f);
    m_mesh.RebuildMesh();
    ASSERT_EQ(7u, m_mesh.GetNodeCount());
    ASSERT_EQ(3u, m_mesh.GetClusterCount());
    EXPECT_EQ(std::vector<uint32_t>({0, 1}), Cluster(0));
    EXPECT_EQ(std::vector<uint32_t>({2}), Cluster(1));
    // From 3 the +z slot leads to 4, whose +x slot leads to 6, and the -z slot of 6 then reaches
    // 5. The diagonals come last in slot order, so 6 is listed before 5.
    EXPECT_EQ(std::vector<uint32_t>({3, 4, 6, 5}), Cluster(2));
    EXPECT_EQ(std::vector<int32_t>(8, -1), Links(2));
    EXPECT_EQ(Mesh::kNodeFlagBorder, m_mesh.GetNode(2)->flags);
}

// The explicit stack floods in the order a recursive flood would, on a
// mesh with holes, several groups and diagonal-only joins.
TEST_F(SceneNavigationManagerTest, ClusterFloodMatchesARecursiveFlood)
{
    // A fixed seed punches the same holes in the 30 by 30 floor on every run, so a failure can be
    // repeated.
    Math::SetRandomSeed(1234);
    for (uint32_t n = 0; n < 900; ++n)
    {
        if (Math::RandomFloat() < 0.35f)
            continue;
        m_mesh.AddNode(Vector3(float(n % 30), 0.0f, float(n / 30)));
    }
    m_mesh.RebuildMesh();
    const uint32_t count = m_mesh.GetNodeCount();
    std::vector<int32_t> cluster(count, -1);
    std::vector<std::vector<uint32_t>> lists;
    // The reference flood goes down into each new node before it tries the next slot, which fixes
    // the order of the list. It is a std::function because a lambda has no name by which to call
    // itself.
    std::function<void(uint32_t)> flood = [&](uint32_t i) {
        for (int32_t n : m_mesh.GetNode(i)->neighbours)
        {
            // A node is marked before the flood enters it. Links run both ways, so without the
            // mark two neighbours would call each other endlessly.
            if (n >= 0 && cluster[n] == -1)
            {
                cluster[n] = static_cast<int32_t>(lists.size() - 1);
                lists.back().push_back(n);
                flood(n);
            }
        }
    };
    // Each node still unclaimed opens a new list, so clusters are numbered by their lowest node
    // index.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (cluster[i] != -1)
            continue;
        lists.push_back({i});
        cluster[i] = static_cast<int32_t>(lists.size() - 1);
        flood(i);
    }
    ASSERT_EQ(lists.size(), m_mesh.GetClusterCount());
    for (uint32_t g = 0; g < lists.size(); ++g)
        EXPECT_EQ(lists[g], Cluster(g)) << "cluster " << g;
}

TEST_F(SceneNavigationManagerTest, RebuildLogsEachPhaseAndCallsTheHostAfterEveryLine)
{
    IdleCalls().clear();
    // The callback has to be installed before BuildGrid, which runs the rebuild itself.
    m_kernel->SetIdleCallback(RecordIdleCall);
    // 100 columns of 10: the size line counts 72 bytes a node and 12 a column.
    BuildGrid(m_mesh, 100, 10);
    // 1000 nodes of 72 bytes are 72000 bytes, or 70 whole units of 1024; 100 columns of 12 bytes
    // are 1200, or 1.
    EXPECT_EQ(RebuildLines("Navigation mesh updated : 1000 nodes (70Ko+1Ko)"), LoggedRebuildLines());
    // Each entry is the number of lines logged at the moment of the call, so 1 to 15 without gaps
    // or repeats means exactly one call after each line.
    EXPECT_EQ(std::vector<size_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), IdleCalls());
    for (const LogCapture::Line& line : LogCapture::Lines())
        EXPECT_EQ(kLogCategoryDebug, line.category) << line.text;

    // Without a host callback the rebuild runs all the same.
    m_kernel->SetIdleCallback(nullptr);
    LogCapture::Clear();
    // A mesh without nodes still passes through every phase and reports success.
    Mesh empty;
    EXPECT_TRUE(empty.RebuildMesh());
    EXPECT_EQ(RebuildLines("Navigation mesh updated : 0 nodes (0Ko+0Ko)"), LoggedRebuildLines());
}

// A hand-written version-6 payload is taken as written: no rebuild, no
// line, and it saves back byte for byte but for the in-memory flags.
TEST_F(SceneNavigationManagerTest, Version6PayloadLoadsAsWrittenAndSavesBack)
{
    Payload p;
    p.spacing = 2.0f;
    p.nodes.resize(2);
    // 0x40 is set to show that only the in-use and disabled bits are dropped on loading, while
    // other bits are kept.
    p.nodes[0].flags = Mesh::kNodeFlagBorder | Mesh::kNodeFlagInUse | 0x40;
    // Slot 2 is +x and leads to node 1; node 1 answers through slot 3, -x. The lookup and cluster
    // below agree with these links, so nothing calls for a rebuild.
    p.nodes[0].neighbours = {-1, -1, 1, -1, -1, -1, -1, -1};
    p.nodes[0].cluster = 0;
    p.nodes[1].flags = Mesh::kNodeFlagBorder | Mesh::kNodeFlagDisabled;
    p.nodes[1].x = 2.0f;
    p.nodes[1].y = 0.5f;
    p.nodes[1].neighbours = {-1, -1, -1, 0, -1, -1, -1, -1};
    p.nodes[1].cluster = 0;
    p.lookup = {{0.0f, 0, 1}, {2.0f, 1, 1}};
    p.clusters = {{0, 1}};
    ASSERT_TRUE(Load(p.Bytes()));
    EXPECT_TRUE(LogCapture::Messages().empty());
    EXPECT_EQ(2.0f, m_mesh.GetNodeSpacing());
    EXPECT_EQ(Mesh::kNodeFlagBorder | 0x40, m_mesh.GetNode(0)->flags);
    EXPECT_EQ(Mesh::kNodeFlagBorder, m_mesh.GetNode(1)->flags);
    // The expected bytes differ from the loaded ones only in the two in-memory flags, so the
    // comparison covers every other stored field.
    p.nodes[0].flags = Mesh::kNodeFlagBorder | 0x40;
    p.nodes[1].flags = Mesh::kNodeFlagBorder;
    EXPECT_EQ(p.Bytes(), SavePayload(m_mesh));
}

TEST_F(SceneNavigationManagerTest, InUseAndDisabledFlagsAreNotRestoredByAReload)
{
    BuildGrid(m_mesh, 4, 4);
    m_mesh.GetNode(5)->flags |= Mesh::kNodeFlagInUse;
    // The box includes its edges: node 15 at (3, 3) sits on its corner and is disabled. Checking
    // that before saving shows the flag was really there to lose.
    m_mesh.EnableNodesInBox(Box(Vector3(1.0f, 0.0f, 1.0f), Vector3(3.0f, 0.0f, 3.0f)), false);
    EXPECT_TRUE(m_mesh.GetNode(15)->flags & Mesh::kNodeFlagDisabled);
    const std::string saved = SavePayload(m_mesh);
    Mesh reloaded;
    ASSERT_TRUE(LoadPayload(reloaded, saved, m_scratch.File("nav.bin")));
    for (uint32_t i = 0; i < reloaded.GetNodeCount(); ++i)
        EXPECT_EQ(0, reloaded.GetNode(i)->flags & (Mesh::kNodeFlagInUse | Mesh::kNodeFlagDisabled)) << i;
}

// Every older version is rebuilt from its positions into the tables a
// rebuild of the same positions gives; spacing is read from version 3 on.
TEST_F(SceneNavigationManagerTest, OlderPayloadsAreRebuiltFromTheirPositions)
{
    // The reference is built straight from a grid, and its saved bytes are what each older version
    // has to arrive at.
    Mesh reference;
    BuildGrid(reference, 4, 3, 2.0f);
    const Payload expected = Snapshot(reference);
    for (uint8_t version = 1; version <= 5; ++version)
    {
        Payload old;
        old.version = version;
        old.spacing = 2.0f;
        // Stored unsorted, with links that mean nothing.
        for (size_t i = expected.nodes.size(); i-- > 0;)
        {
            StoredNode n = expected.nodes[i];
            // Link 77 is past the 12 nodes, and the flags and lookup are just as wrong. If any of
            // them survived the load, the saved bytes would differ from the reference.
            n.neighbours = std::vector<int32_t>(8, 77);
            n.flags = 0xFFFF;
            old.nodes.push_back(n);
        }
        old.lookup = {{0.0f, 5, 99}};
        Mesh mesh;
        // Versions 1 and 2 do not supply a spacing, so the mesh must be given it before loading.
        // The rebuild relies on it to link nodes 2 units apart.
        if (version < 3)
            mesh.SetNodeSpacing(2.0f);
        LogCapture::Clear();
        ASSERT_TRUE(LoadPayload(mesh, old.Bytes(), m_scratch.File("nav.bin"))) << int(version);
        EXPECT_EQ(SavePayload(reference), SavePayload(mesh)) << int(version);
        EXPECT_EQ(RebuildLines("Navigation mesh updated : 12 nodes (0Ko+0Ko)"), LoggedRebuildLines())
            << int(version);
    }
}

// Indices that would take a query outside its table have the mesh rebuilt;
// counts beyond the bytes of the payload leave the mesh empty.
TEST_F(SceneNavigationManagerTest, HostileVersion6PayloadsAreRebuiltOrRefused)
{
    Mesh reference;
    BuildGrid(reference, 3, 2);
    const Payload good = Snapshot(reference);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The 3 by 2 grid has nodes 0 to 5 in three columns of two and a single cluster. Neighbour 6
    // is therefore the first index past the table, and a third node in the last column would be
    // node 6. The wrapping start matters because 0xFFFFFFFF + 2 is 1 in 32 bits, which looks in
    // range if only the end is checked.
    struct Case
    {
        const char* name;
        std::function<void(Payload&)> spoil;
    } rebuilt[] = {
        {"neighbour past the table", [](Payload& p) { p.nodes[1].neighbours[5] = 6; }},
        {"negative neighbour", [](Payload& p) { p.nodes[0].neighbours[2] = -9; }},
        {"lookup past the table", [](Payload& p) { p.lookup[2].count = 3; }},
        {"empty column", [](Payload& p) { p.lookup[0].count = 0; }},
        {"lookup start wraps", [](Payload& p) { p.lookup[1] = {1.0f, 0xFFFFFFFF, 2}; }},
        {"cluster entry past the table", [](Payload& p) { p.clusters[0][3] = 1000; }},
        {"cluster entry of another cluster", [](Payload& p) { p.clusters.push_back({2}); }},
        {"node cluster past the list", [](Payload& p) { p.nodes[4].cluster = 3; }},
        {"position not a number", [&](Payload& p) { p.nodes[2].z = nan; }},
        {"infinite position", [](Payload& p) { p.nodes[3].x = std::numeric_limits<float>::infinity(); }},
    };
    for (const Case& c : rebuilt)
    {
        // Each case spoils a fresh copy, so exactly one kind of damage is tested at a time.
        Payload p = good;
        c.spoil(p);
        Mesh mesh;
        LogCapture::Clear();
        EXPECT_TRUE(LoadPayload(mesh, p.Bytes(), m_scratch.File("nav.bin"))) << c.name;
        // The load succeeds either way, so the closing line of the rebuild is what shows that the
        // stored tables were not simply taken over.
        EXPECT_TRUE(LogCapture::Contains('M', "Navigation mesh updated : ")) << c.name;
        ExpectIndicesInside(mesh);
        Mesh::NodeIndexList path;
        // The results of these queries are not checked, since a NaN has no nearest node to compare
        // with. They run to exercise the rebuilt tables with awkward input.
        mesh.FindPath(0, mesh.GetNodeCount() - 1, path);
        mesh.FindNearestNode(Vector3(1.0f, 0.0f, nan));
        mesh.FindNearestNode(Vector3(nan, nan, nan));
        EXPECT_LT(mesh.GetRandomNode(-1), static_cast<int32_t>(mesh.GetNodeCount())) << c.name;
    }

    // Overwrites one 32-bit count in a copy of the payload and leaves its length alone, so the
    // count no longer fits the bytes that follow.
    const auto withCount = [](const std::string& bytes, size_t at, uint32_t count) {
        std::string spoilt = bytes;
        spoilt.replace(at, 4, reinterpret_cast<const char*>(&count), 4);
        return spoilt;
    };
    const std::string bytes = good.Bytes();
    // The node count sits after the first 5 bytes, and the nodes start at 9 with 50 bytes each.
    // This puts the lookup count at 309, the cluster count at 309 + 4 + 36 = 349 and the size of
    // the first cluster at 353. These offsets must follow any change of the layout or of the grid.
    const size_t nodesAt = 5, lookupAt = 9 + 6 * 50, clustersAt = lookupAt + 4 + 3 * 12, clusterSizeAt = clustersAt + 4;
    // The counts range from absurd to barely wrong: the cluster holds 6 entries, so a size of 7
    // asks for just one more than is there, and another payload lacks only its last byte.
    const std::string refused[] = {
        withCount(bytes, nodesAt, 0xFFFFFFFF), withCount(bytes, nodesAt, 0x1000), withCount(bytes, lookupAt, 0x20000000),
        withCount(bytes, clustersAt, 0xFFFFFFF0), withCount(bytes, clusterSizeAt, 7), bytes.substr(0, bytes.size() - 1),
        std::string(),
    };
    for (const std::string& spoilt : refused)
    {
        Mesh mesh;
        // The mesh starts with four nodes, so the zero counts below show that a refused load also
        // discards what was there before.
        BuildGrid(mesh, 2, 2);
        LogCapture::Clear();
        EXPECT_FALSE(LoadPayload(mesh, spoilt, m_scratch.File("nav.bin"))) << spoilt.size();
        EXPECT_EQ(0u, mesh.GetNodeCount());
        EXPECT_EQ(0u, mesh.GetLookupCount());
        EXPECT_EQ(0u, mesh.GetClusterCount());
        EXPECT_EQ(-1, mesh.FindNearestNode(Vector3()));
        EXPECT_TRUE(LogCapture::Contains('W', "Navigation mesh data is truncated")) << spoilt.size();
    }
}

// Duplicate positions are valid indices: they load as written and every
// query stays inside the table.
TEST_F(SceneNavigationManagerTest, DuplicatePositionsLoadAndAnswerQueries)
{
    Payload p;
    p.nodes.resize(3);
    // Each node has to name the cluster that lists it, or the load would rebuild the mesh instead
    // of keeping the three nodes.
    for (StoredNode& n : p.nodes)
        n.cluster = 0;
    p.nodes[0].neighbours[1] = 1;
    p.nodes[1].neighbours[1] = 2;
    p.lookup = {{0.0f, 0, 3}};
    p.clusters = {{0, 1, 2}};
    ASSERT_TRUE(Load(p.Bytes()));
    // An empty log means no rebuild ran. One would have cleaned the stack, as nodes at the same
    // place are closer than the clean allows.
    EXPECT_TRUE(LogCapture::Messages().empty());
    EXPECT_EQ(0, m_mesh.FindNearestNode(Vector3(0.0f, 0.0f, 0.0f)));
    Mesh::NodeIndexList path;
    EXPECT_TRUE(m_mesh.FindPath(0, 2, path));
    // The links run one way through slot 1, from 0 to 1 to 2, so the only path holds all three
    // nodes.
    EXPECT_EQ(3u, path.GetCount());
}

TEST_F(SceneNavigationManagerTest, NearestNodeComesFromTheClosestColumnAndFloor)
{
    BuildGrid(m_mesh, 3, 3);
    m_mesh.AddNode(Vector3(1.0f, 5.0f, 1.0f)); // a floor above the centre
    // The added node takes part in the sorted tables only after this rebuild. It becomes node 4,
    // which moves the centre to 5 and the last column to 7, 8 and 9.
    m_mesh.RebuildMesh();
    ASSERT_EQ(10u, m_mesh.GetNodeCount());
    // Column x = 1 holds z = 0, the upper floor at z = 1, then the centre.
    struct Case
    {
        Vector3 point;
        int32_t node;
    } cases[] = {
        {Vector3(-9.0f, 0.0f, 1.0f), 1},  {Vector3(50.0f, 0.0f, 2.2f), 9}, {Vector3(0.4f, 0.0f, -3.0f), 0},
        {Vector3(0.6f, 0.0f, 9.0f), 6},   {Vector3(1.0f, 4.0f, 0.9f), 4},  {Vector3(1.0f, 0.2f, 0.9f), 5},
        {Vector3(2.0f, 0.0f, 1.4f), 8},   {Vector3(2.0f, 0.0f, 1.6f), 9},  {Vector3(1.5f, 0.0f, 0.0f), 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.node, m_mesh.FindNearestNode(c.point)) << c.point.x << " " << c.point.y << " " << c.point.z;

    // A disabled answer gives way to the closest enabled node of all.
    m_mesh.EnableNodesInBox(Box(Vector3(2.0f, 0.0f, 0.0f), Vector3(2.0f, 0.0f, 1.0f)), false);
    EXPECT_EQ(7, m_mesh.FindNearestNodeFromLookup(Vector3(2.1f, 0.0f, 0.0f)));
    EXPECT_EQ(3, m_mesh.FindNearestNode(Vector3(2.1f, 0.0f, -0.5f)));
    m_mesh.EnableNodesInBox(Box(Vector3(-10.0f, -10.0f, -10.0f), Vector3(10.0f, 10.0f, 10.0f)), false);
    EXPECT_EQ(-1, m_mesh.FindNearestNode(Vector3(2.1f, 0.0f, 0.0f)));
    // Only column x = 0 is enabled again, so the answer is node 2 even though the query point lies
    // far closer to the disabled last column.
    m_mesh.EnableNodesInBox(Box(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 2.0f)), true);
    EXPECT_EQ(2, m_mesh.FindNearestNode(Vector3(2.1f, 0.0f, 3.0f)));

    Mesh empty;
    EXPECT_EQ(-1, empty.FindNearestNode(Vector3()));
}

TEST_F(SceneNavigationManagerTest, NearestNodeInClusterAndRandomNodes)
{
    // The square becomes nodes 0 to 3 in cluster 0, and the row at x = 10 becomes nodes 4 to 6 in
    // cluster 1.
    AddGrid(m_mesh, 2, 2, 1.0f);
    AddGrid(m_mesh, 3, 1, 1.0f, 10.0f);
    m_mesh.RebuildMesh();
    ASSERT_EQ(2u, m_mesh.GetClusterCount());
    EXPECT_EQ(4, m_mesh.FindNearestNodeInCluster(Vector3(0.0f, 0.0f, 0.0f), 1));
    // Cluster -1 stands for the whole mesh, while any other number without a cluster, such as 2 or
    // -2, gives -1.
    EXPECT_EQ(0, m_mesh.FindNearestNodeInCluster(Vector3(0.0f, 0.0f, 0.0f), -1));
    // Node 6 is at the query point itself, but the search stays in cluster 0 and returns 2. Once 2
    // is disabled, the answer is 3.
    EXPECT_EQ(2, m_mesh.FindNearestNodeInCluster(Vector3(12.0f, 0.0f, 0.0f), 0));
    m_mesh.GetNode(2)->flags |= Mesh::kNodeFlagDisabled;
    EXPECT_EQ(3, m_mesh.FindNearestNodeInCluster(Vector3(12.0f, 0.0f, 0.0f), 0));
    EXPECT_EQ(-1, m_mesh.FindNearestNodeInCluster(Vector3(), 2));
    EXPECT_EQ(-1, m_mesh.FindNearestNodeInCluster(Vector3(), -2));

    Math::SetRandomSeed(99);
    std::vector<int> seen(7, 0);
    for (int draw = 0; draw < 200; ++draw)
    {
        const int32_t any = m_mesh.GetRandomNode(-1);
        // The draw leaves out the last entry, so 7 nodes give 0 to 5 and cluster 1 gives 4 or 5
        // but not 6. The ASSERT also guards the index into seen.
        ASSERT_TRUE(any >= 0 && any < 6) << "the last node is never drawn";
        ++seen[any];
        const int32_t inSecond = m_mesh.GetRandomNode(1);
        ASSERT_TRUE(inSecond == 4 || inSecond == 5) << inSecond;
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[5], 0);
    EXPECT_EQ(-1, m_mesh.GetRandomNode(2));
    EXPECT_EQ(-1, m_mesh.GetRandomNode(-3));

    // With a single node there is nothing left once the last is excluded, so that node is
    // returned; an empty mesh gives -1.
    Mesh one;
    one.AddNode(Vector3(4.0f, 0.0f, 4.0f));
    one.RebuildMesh();
    EXPECT_EQ(0, one.GetRandomNode(-1));
    EXPECT_EQ(0, one.GetRandomNode(0));
    Mesh none;
    EXPECT_EQ(-1, none.GetRandomNode(-1));
}

TEST_F(SceneNavigationManagerTest, ClearEmptiesTablesAndRestartsMarksButKeepsSpacing)
{
    BuildGrid(m_mesh, 3, 3, 0.5f);
    Mesh::NodeIndexList path;
    ASSERT_TRUE(m_mesh.FindPath(0, 8, path));
    // The marks start at 2 and 3 and move on by 2 with a search, so one search leaves the open
    // mark at 4. Clear has to bring both back to the start.
    EXPECT_EQ(4, m_mesh.GetOpenMark());
    m_mesh.Clear();
    EXPECT_EQ(0u, m_mesh.GetNodeCount());
    EXPECT_EQ(0u, m_mesh.GetLookupCount());
    EXPECT_EQ(0u, m_mesh.GetClusterCount());
    EXPECT_EQ(2, m_mesh.GetOpenMark());
    EXPECT_EQ(3, m_mesh.GetClosedMark());
    EXPECT_EQ(0.5f, m_mesh.GetNodeSpacing());
}

// Takes its mesh from a whole scene instead of owning one, so that saving and loading go through
// the scene.
class SceneNavigationFileTest : public SceneFixture::Test
{
};

// The scene file carries the mesh: saved with the scene, it comes back
// as written, without a rebuild.
TEST_F(SceneNavigationFileTest, SceneSaveAndLoadKeepTheMesh)
{
    // The reference is used again after Unload and Load, so the scene must keep the same manager
    // object throughout.
    Mesh& mesh = *m_scene->GetNavigationManager();
    BuildGrid(mesh, 5, 4, 1.5f);
    const std::string before = SavePayload(mesh);
    ASSERT_TRUE(m_scene->Save(String()));
    m_scene->Unload();
    // The mesh has to be empty at this point, or the comparison below could pass on nodes that
    // were never reloaded.
    EXPECT_EQ(0u, mesh.GetNodeCount());
    // BuildGrid has already logged a rebuild, so the log is emptied to leave only what the load
    // writes.
    LogCapture::Clear();
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_EQ(before, SavePayload(mesh));
    EXPECT_FALSE(LogCapture::Contains('M', "Navigation mesh"));
}

} // namespace

/*
 * Checks the quadtree a terrain lays over its chunk grid: how it is built, stored and rebuilt from
 * damaged sections, which nodes an observer's distance selects, and how node meshes and textures
 * are made, shared and let go. Leaves stand for chunks, inner nodes for coarser squares over four
 * children. An update selects and sorts the active nodes and acquires textures for one at most, so
 * tests either run frames with a camera or call the methods on a single node. Textures come from
 * the factory, a queued file read or the host's download cache; rings of 92 keep recent meshes and
 * textures alive.
 */
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GameOption.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PackSource.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "BinaryWriter.h"
#include "CRCTablePack.h"
#include "NumpyOracle.h"
#include "TerrainFixture.h"
#include "TerrainTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace Orrery::EngineCore;
using namespace TerrainTestFiles;

namespace {

// The host's download cache: statuses from a table, add requests recorded.
std::map<std::string, float> g_cacheStatus;
std::vector<std::pair<std::string, std::string>> g_cacheAdds;

// -1 stands for a name the cache does not know. Before a request it makes the tree ask for the
// file; once that download is in flight, the same -1 reads as a failure. The tests use 0.5 for a
// download under way and 1 for a finished one.
float TableCacheStatus(const String& name, void*)
{
    auto found = g_cacheStatus.find(name.GetBuffer());
    return found == g_cacheStatus.end() ? -1.0f : found->second;
}

void RecordCacheAdd(const String& name, const String& uri, const String&, bool, void*)
{
    // Nothing is downloaded, so a test moves the status on by hand in the other table.
    g_cacheAdds.emplace_back(name.GetBuffer(), uri.GetBuffer());
}

class TerrainChunkTreeTest : public TerrainFixture::Test
{
protected:
    void SetUp() override
    {
        TerrainFixture::Test::SetUp();
        m_camera = New(Object::kTypeCamera);
        m_observers.Add(m_camera);
        // The tables are global and would otherwise carry one test's downloads into the next.
        g_cacheStatus.clear();
        g_cacheAdds.clear();
    }
    void TearDown() override
    {
        m_kernel->SetCacheGetFileStatusCallback(nullptr, nullptr);
        m_kernel->SetCacheAddFileCallback(nullptr, nullptr);
        m_camera->Release();
        TerrainFixture::Test::TearDown();
    }

    // countX x countZ flat chunks of side 16; chunk k names "T<k>" in
    // slots 0 and 1 when named.
    void Lay(Terrain& terrain, uint32_t countX, uint32_t countZ, bool named = false)
    {
        LayGrid(terrain, countX, countZ, 16.0f, 3, [](uint32_t) { return 0.0f; });
        for (uint32_t k = 0; named && k < terrain.GetChunkCount(); ++k)
        {
            // The two slots get different names, such as T3 and U3 for chunk 3, so that a mix-up
            // between slots shows.
            terrain.GetChunkAt(k).SetTextureName(0, String(("T" + std::to_string(k)).c_str()));
            terrain.GetChunkAt(k).SetTextureName(1, String(("U" + std::to_string(k)).c_str()));
        }
    }
    // The terrain's tree built, its node meshes of cells per side (-1: as
    // the terrain has them).
    static TerrainChunkTree& BuildTree(Terrain& terrain, int cells = -1)
    {
        // The count is an int so that -1 can stand for no change; the terrain itself takes 8 bits.
        if (cells >= 0)
            terrain.SetNodeMeshResolution(uint8_t(cells));
        EXPECT_TRUE(terrain.GetChunkTree().Build(&terrain));
        return terrain.GetChunkTree();
    }
    void Observe(Terrain& terrain, const Vector3& at)
    {
        m_camera->GetTransform().SetTranslation(at, kSpaceGlobal);
        // One Update is one frame: selection, sorting and at most one acquisition. Tests that need
        // more acquisitions call this again.
        terrain.Update(m_observers);
    }
    static std::vector<uint32_t> Active(const TerrainChunkTree& tree)
    {
        std::vector<uint32_t> nodes;
        for (uint32_t i = 0; i < tree.GetActiveNodeCount(); ++i)
            nodes.push_back(tree.GetActiveNodeAt(i).nodeIndex);
        // The tree's own order is by visibility and distance; sorting by index makes the nodes
        // comparable with a plain list.
        std::sort(nodes.begin(), nodes.end());
        return nodes;
    }
    static GFXMeshInstance* InstanceOf(const TerrainChunkTree::Node& node)
    {
        // A node without an object, or an object without a shape, gives null here, which MeshOf
        // passes on as having no mesh.
        ObjectAttributes* shape = node.object ? node.object->GetAttributes(Object::kTypeShape) : nullptr;
        return shape ? static_cast<ObjectShapeAttributes*>(shape)->GetMeshInstance() : nullptr;
    }
    static GFXMesh* MeshOf(const TerrainChunkTree::Node& node)
    {
        GFXMeshInstance* instance = InstanceOf(node);
        return instance ? instance->GetMesh() : nullptr;
    }
    // A registered texture the factory hands out by name; the test's reference.
    GFXTexture* Texture(const char* name)
    {
        // The reference belongs to the test, which has to release it, and the reference counts
        // expected in the tests include it. Once registered, the texture fills a slot of that name
        // without a file read, unless the terrain is streamed.
        return static_cast<GFXTexture*>(m_factory->CreateResource(kResourceTypeTexture, String(name), true));
    }
    void SetQuality(uint32_t quality)
    {
        // The game is added once and reused, so a later call changes the option alone. The tree
        // takes the new quality at its next update.
        if (m_kernel->GetGameFactory()->GetGameCount() == 0)
        {
            Game* game = Memory::New<Game>(kMemCategoryNone);
            ASSERT_TRUE(m_kernel->GetGameFactory()->AddGame(game));
        }
        m_kernel->GetGameFactory()->GetGameAt(0)->SetOption(kOptionTerrainsQuality, quality, 0);
    }
    // Polls the file manager until done holds; the bound only guards a
    // failing run.
    bool PumpFiles(const std::function<bool()>& done)
    {
        // Finished reads are noticed through Update, so waiting without calling it would not bring
        // done about. A run past 20 seconds returns false and lets the caller's assertion fail.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            m_kernel->GetFileManager()->Update();
            std::this_thread::yield();
        }
        return true;
    }

    Object* m_camera = nullptr;
    Terrain::ObserverList m_observers;
};

// Tree --------------------------------------------------------------------------

TEST_F(TerrainChunkTreeTest, SquareRootsLieAlongTheLongerAxis)
{
    // In these grids a root is a square as wide as the shorter axis. 8 x 4 gives two 4 x 4 roots
    // of 16 + 4 + 1 = 21 nodes, 42 in all; 8 x 8 gives one root of 64 + 16 + 4 + 1 = 85. With
    // chunks of side 16 the second root starts at 4 * 16 = 64 on the longer axis. Flat ground at
    // height 0 still has a box from -1 to 1 in y.
    const struct
    {
        uint32_t x, z, roots, nodes, depth;
        Box secondRoot;
    } cases[] = {
        {8, 8, 1, 85, 4, Box()},
        {8, 4, 2, 42, 3, Box(Vector3(64, -1, 0), Vector3(128, 1, 64))},
        {4, 8, 2, 42, 3, Box(Vector3(0, -1, 64), Vector3(64, 1, 128))},
        {1, 1, 1, 1, 1, Box()},
    };
    for (const auto& c : cases)
    {
        LogCapture::Lines().clear();
        Terrain terrain;
        Lay(terrain, c.x, c.z);
        TerrainChunkTree& tree = terrain.GetChunkTree();
        ASSERT_TRUE(tree.Build(&terrain));
        const std::string at = std::to_string(c.x) + "x" + std::to_string(c.z);
        EXPECT_EQ(c.roots, tree.GetRootCount()) << at;
        EXPECT_EQ(c.nodes, tree.GetNodeCount()) << at;
        EXPECT_EQ(c.depth, tree.GetTotalDepth()) << at;
        EXPECT_TRUE(LoggedIn('M', 0,
                             "Terrain quadtree built : " + std::to_string(c.nodes) + " nodes (total depth : " +
                                 std::to_string(c.depth) + ")"))
            << at;
        if (c.roots == 2)
        {
            const Box& box = tree.GetNodeAt(tree.GetRootAt(1)).box;
            EXPECT_EQ(c.secondRoot.min, box.min) << at;
            EXPECT_EQ(c.secondRoot.max, box.max) << at;
        }
    }
    Terrain empty;
    EXPECT_FALSE(empty.GetChunkTree().Build(&empty));
    EXPECT_FALSE(empty.GetChunkTree().Build(nullptr));
}

// A leaf takes the chunk at its grid place: one missing from the list was
// read past the chunks.
TEST_F(TerrainChunkTreeTest, AGridWithAPlaceBeyondTheChunksIsNotBuilt)
{
    Terrain terrain;
    Lay(terrain, 2, 2);
    // Chunks 1 and 2 still reach the far edges, so the bounding box gives a 2 x 2 grid while three
    // chunks are left for its four places.
    terrain.RemoveChunkAt(3);
    terrain.UpdateBoundingBox();
    ASSERT_EQ(2u, terrain.GetChunkCountX());
    ASSERT_EQ(2u, terrain.GetChunkCountZ());
    LogCapture::Lines().clear();
    EXPECT_FALSE(terrain.GetChunkTree().Build(&terrain));
    EXPECT_TRUE(Logged('W', "Terrain quadtree could not be built (3 chunks do not fill a 2 x 2 grid)"));
    EXPECT_EQ(0u, terrain.GetChunkTree().GetNodeCount());
}

TEST_F(TerrainChunkTreeTest, ChildrenSplitZThenXAndLeavesTakeTheirChunk)
{
    Terrain terrain;
    Lay(terrain, 2, 2, true);
    terrain.GetChunkAt(3).SetTextureName(2, String("Third"));
    TerrainChunkTree& tree = BuildTree(terrain);
    const TerrainChunkTree::Node& root = tree.GetNodeAt(0);
    // Child c covers z half (c & 1) and x half (c >> 1): chunks 0, 2, 1, 3.
    const int32_t chunks[4] = {0, 2, 1, 3};
    for (uint32_t c = 0; c < 4; ++c)
    {
        ASSERT_EQ(int32_t(c + 1), root.children[c]);
        // The four children follow the root directly, so child c is node c + 1.
        const TerrainChunkTree::Node& leaf = tree.GetNodeAt(c + 1);
        const TerrainChunk& chunk = terrain.GetChunkAt(uint32_t(chunks[c]));
        EXPECT_EQ(chunks[c], leaf.chunkIndex) << c;
        EXPECT_EQ(0, leaf.parent);
        EXPECT_EQ(chunk.GetObject(), leaf.object);
        EXPECT_EQ(chunk.GetBox().min, leaf.box.min);
        EXPECT_EQ(chunk.GetTextureName(0), leaf.textureNames[0]);
        EXPECT_EQ(chunk.GetTextureName(1), leaf.textureNames[1]);
        EXPECT_TRUE(leaf.textureNames[2].IsEmpty()) << "a built leaf takes two names";
        EXPECT_EQ(TerrainChunkTree::kNodeGeometryStale, leaf.flags);
        EXPECT_EQ(0, leaf.depth);
    }
    EXPECT_EQ(2u, terrain.GetChunkAt(0).GetObject()->GetReferenceCount()) << "the chunk's and the leaf's";
    EXPECT_EQ(Vector3(0, -1, 0), root.box.min);
    EXPECT_EQ(Vector3(32, 1, 32), root.box.max);
    // Depth counts up from the leaves: a leaf is 0, this root 1. The total depth counts levels and
    // is 2 for the same tree.
    EXPECT_EQ(1, root.depth);
    ASSERT_NE(nullptr, root.object);
    EXPECT_NE(nullptr, root.object->GetAttributes(Object::kTypeShape));
    Vector3 placed;
    root.object->GetTransform().GetGlobalTranslation(placed);
    // An inner node has an object of its own in the middle of its box, here 32 / 2 = 16 in x and
    // z, whereas a leaf shares its chunk's object.
    EXPECT_EQ(Vector3(16, 0, 16), placed);

    GFXMaterial* material = tree.GetChunkMaterial();
    ASSERT_NE(nullptr, material);
    EXPECT_EQ(0x800u | 0x2000u | 0x4000u | 0x10000u, material->GetFlags() & (0x800u | 0x2000u | 0x4000u | 0x10000u));
    EXPECT_EQ(0u, material->GetFlags2() & 0x200u);
}

// Tree sections ----------------------------------------------------------------------

// A tree section over 2 x 2 chunks: an inner root whose stored box is stale
// and whose flags carry run-time bits, then its four leaves.
struct TreeSectionLayout
{
    const char* third = "Far2"; // null: a section of version 17
    // The defaults describe a valid section, and a test changes one field to damage it in one way.
    // Leaf i is node i + 1, and its chunk follows the order in which Build splits: 0, 2, 1, 3.
    uint16_t root = 0;
    uint16_t nodeCount = 5;
    int32_t children[4] = {1, 2, 3, 4};
    int32_t leafParent[4] = {0, 0, 0, 0};
    int32_t leafChunk[4] = {0, 2, 1, 3};
    uint32_t cutAt = 0; // bytes kept, 0: all
};

// Lays out a section as three 16-bit values (root count, root index, node count), then the inner
// root with parent -1, chunk -1, flags, box, names and four children, then four leaves of 12 bytes
// with parent, chunk and flags. A leaf stores no box or names, as it takes them from its chunk.
// The default root box does not enclose the leaves, so a refresh from them shows.
std::string TreeSectionBytes(const TreeSectionLayout& layout, const Box& rootBox = Box(Vector3(1, 2, 3), Vector3(4, 5, 6)))
{
    BinaryWriter w;
    AppendU16(w.bytes, 1);
    AppendU16(w.bytes, layout.root);
    AppendU16(w.bytes, layout.nodeCount);
    w.U32(0xFFFFFFFF);
    w.U32(0xFFFFFFFF);
    // 0x100 has to survive a load; 0x1E are run-time bits (stale and failed) that loading clears.
    w.U32(0x100 | 0x1E);
    for (float f : {rootBox.min.x, rootBox.min.y, rootBox.min.z, rootBox.max.x, rootBox.max.y, rootBox.max.z})
        w.F32(f);
    w.Str("Far0");
    w.Str("Far1");
    if (layout.third)
        w.Str(layout.third);
    for (int32_t child : layout.children)
        w.U32(uint32_t(child));
    for (int i = 0; i < 4; ++i)
    {
        w.U32(uint32_t(layout.leafParent[i]));
        w.U32(uint32_t(layout.leafChunk[i]));
        // 0x40 survives a load, while 0x4 is a failed bit and is cleared.
        w.U32(0x4 | 0x40);
    }
    if (layout.cutAt)
        w.bytes.resize(layout.cutAt);
    return w.bytes;
}

TEST_F(TerrainChunkTreeTest, Version17ReadsTwoNamesPerInnerNodeAndVersion18Three)
{
    for (uint8_t version : {17, 18})
    {
        Terrain terrain;
        Lay(terrain, 2, 2, true);
        terrain.GetChunkAt(2).SetTextureName(2, String("Third"));
        TreeSectionLayout layout;
        if (version < 18)
            layout.third = nullptr;
        // Registered beforehand so that loading can texture the root at once, without a file read.
        GFXTexture* names[3] = {Texture("Far0"), Texture("Far1"), Texture("Far2")};
        TerrainChunkTree& tree = terrain.GetChunkTree();
        File in;
        OpenWith(in, TreeSectionBytes(layout));
        LogCapture::Lines().clear();
        EXPECT_TRUE(tree.Load(in, version, &terrain));
        EXPECT_EQ(in.GetSize(), in.GetCursor()) << int(version);
        // A rebuilt tree would also have five nodes, so the absence of this warning is what shows
        // that the section itself was used.
        EXPECT_FALSE(Logged('W', "Terrain quadtree section is damaged: rebuilt from the chunks"));
        ASSERT_EQ(5u, tree.GetNodeCount());
        EXPECT_EQ(2u, tree.GetTotalDepth());
        const TerrainChunkTree::Node& root = tree.GetNodeAt(0);
        EXPECT_STREQ("Far1", root.textureNames[1].GetBuffer());
        EXPECT_STREQ(version >= 18 ? "Far2" : "", root.textureNames[2].GetBuffer()) << int(version);
        // Stale and failed bits cleared, then 0x2 set; the root's mesh is made
        // at once, which clears it again.
        EXPECT_EQ(0x100u, root.flags);
        EXPECT_NE(nullptr, MeshOf(root));
        EXPECT_EQ(names[1], root.textures[1]) << "the roots are textured at once";
        const TerrainChunkTree::Node& leaf = tree.GetNodeAt(2);
        EXPECT_EQ(0x40u | 0x2u, leaf.flags);
        EXPECT_EQ(terrain.GetChunkAt(2).GetObject(), leaf.object);
        EXPECT_STREQ("Third", leaf.textureNames[2].GetBuffer()) << "a loaded leaf takes all three names";
        EXPECT_EQ(-1, leaf.children[0]);
        Vector3 placed;
        root.object->GetTransform().GetGlobalTranslation(placed);
        // The middle of the stored box in x and z, (1 + 4) / 2 = 2.5 and (3 + 6) / 2 = 4.5, with y
        // at 0.
        EXPECT_EQ(Vector3(2.5f, 0, 4.5f), placed) << "at the stored box until saved";

        // Saving refreshes the inner box from the leaves and writes three names.
        File out;
        OpenEmpty(out);
        EXPECT_TRUE(tree.Save(out));
        TreeSectionLayout current;
        // Version 17 had no third name, but saving writes three, so an empty one is expected in
        // its place.
        current.third = version >= 18 ? "Far2" : "";
        std::string expected = TreeSectionBytes(current, Box(Vector3(0, -1, 0), Vector3(32, 1, 32)));
        // Flags as held now: the root 0x100, the leaves 0x40 | 0x2.
        const uint32_t rootFlags = 0x100, leafFlags = 0x42;
        // The root's flags lie behind the 6-byte head and the root's parent and chunk, at 6 + 8 =
        // 14. A leaf record has 12 bytes with the flags in its last 4, so leaf 0 starts 48 bytes
        // before the end and its flags 40.
        std::memcpy(&expected[6 + 8], &rootFlags, 4);
        for (int i = 0; i < 4; ++i)
            std::memcpy(&expected[expected.size() - 12 * (4 - i) + 8], &leafFlags, 4);
        EXPECT_EQ(expected, Bytes(out)) << int(version);
        for (GFXTexture* texture : names)
            texture->Release();
    }
}

// Nothing asks a stored tree to list parents first: the boxes are still
// refreshed from the leaves up.
TEST_F(TerrainChunkTreeTest, ASectionMayListTheLeavesBeforeTheirRoot)
{
    Terrain terrain;
    Lay(terrain, 2, 2);
    BinaryWriter w;
    // One root, which is node 4, and five nodes. The leaves come first and name a parent that has
    // not been read yet when their own record is.
    for (uint16_t v : {1, 4, 5})
        AppendU16(w.bytes, v);
    for (int32_t chunk : {0, 2, 1, 3})
    {
        w.U32(4);
        w.U32(uint32_t(chunk));
        w.U32(0);
    }
    w.U32(0xFFFFFFFF);
    w.U32(0xFFFFFFFF);
    w.U32(0);
    for (int i = 0; i < 6; ++i)
        w.F32(0.0f);
    for (int i = 0; i < 3; ++i)
        w.Str("");
    for (uint32_t child : {0u, 1u, 2u, 3u})
        w.U32(child);
    TerrainChunkTree& tree = terrain.GetChunkTree();
    File in;
    OpenWith(in, w.bytes);
    LogCapture::Lines().clear();
    ASSERT_TRUE(tree.Load(in, 39, &terrain));
    EXPECT_FALSE(Logged('W', "Terrain quadtree section is damaged: rebuilt from the chunks"));
    ASSERT_EQ(4u, tree.GetRootAt(0));
    File out;
    OpenEmpty(out);
    tree.Save(out);
    // The section stored zeros for this box, so the value can only come from the leaves, refreshed
    // by Save.
    EXPECT_EQ(Vector3(32, 1, 32), tree.GetNodeAt(4).box.max);
    EXPECT_EQ(Vector3(0, -1, 0), tree.GetNodeAt(4).box.min);
    EXPECT_EQ(w.bytes.size(), out.GetSize());
}

TEST_F(TerrainChunkTreeTest, AForgedSectionIsRebuiltFromTheGrid)
{
    // The forged indices break rules that walking the tree relies on: indices in range, a child
    // naming its parent, no child used twice or leading back to the root. A root listed as its own
    // child would otherwise be walked without end. The last row keeps 40 bytes: 6 of head, 12 of
    // parent, chunk and flags, and 22 of the box, which would need 24.
    const struct
    {
        const char* name;
        std::function<void(TreeSectionLayout&)> forge;
    } cases[] = {
        {"root past the nodes", [](TreeSectionLayout& s) { s.root = 5; }},
        {"child past the nodes", [](TreeSectionLayout& s) { s.children[3] = 9; }},
        {"child without its parent link", [](TreeSectionLayout& s) { s.leafParent[1] = 3; }},
        {"child looping to the root", [](TreeSectionLayout& s) { s.children[2] = 0; }},
        {"one child twice", [](TreeSectionLayout& s) { s.children[2] = 1; }},
        {"leaf past the chunks", [](TreeSectionLayout& s) { s.leafChunk[0] = 4; }},
        {"negative leaf chunk", [](TreeSectionLayout& s) { s.leafChunk[0] = -7; }},
        {"node count past the data", [](TreeSectionLayout& s) { s.nodeCount = 60000; }},
        {"cut inside a record", [](TreeSectionLayout& s) { s.cutAt = 40; }},
    };
    for (const auto& c : cases)
    {
        Terrain terrain;
        Lay(terrain, 2, 2);
        TreeSectionLayout layout;
        c.forge(layout);
        File in;
        OpenWith(in, TreeSectionBytes(layout));
        LogCapture::Lines().clear();
        // Damage does not show in the result: Load gives true because the rebuild from the chunks
        // succeeds, so the warning and the build message are what tell the two apart.
        EXPECT_TRUE(terrain.GetChunkTree().Load(in, 39, &terrain)) << c.name;
        EXPECT_TRUE(Logged('W', "Terrain quadtree section is damaged: rebuilt from the chunks")) << c.name;
        EXPECT_TRUE(Logged('M', "Terrain quadtree built : 5 nodes (total depth : 2)")) << c.name;
        EXPECT_EQ(5u, terrain.GetChunkTree().GetNodeCount()) << c.name;
    }
}

// Selection ----------------------------------------------------------------------

TEST_F(TerrainChunkTreeTest, AFarObserverDrawsTheRootAndNearingOneChildBringsInAllFour)
{
    Terrain terrain;
    Lay(terrain, 8, 8);
    TerrainChunkTree& tree = BuildTree(terrain, 2);
    // Threshold 0.5 with a screen-size factor of 2: a node is reached within
    // four diagonals (root 724, child 362, grandchild 181).
    Observe(terrain, Vector3(64, 800, 64));
    // 800 is beyond the root's reach of 724, yet the root is drawn, as it has no parent to stand
    // in for it.
    EXPECT_EQ(std::vector<uint32_t>{0}, Active(tree));
    Observe(terrain, Vector3(64, 500, 64));
    // At 500 the root is reached, but the children's centres are about 502 away and their reach is
    // 362.
    EXPECT_EQ(std::vector<uint32_t>{0}, Active(tree)) << "no child is reached yet";
    EXPECT_NE(nullptr, MeshOf(tree.GetNodeAt(0)));
    // Only child 0 is within reach (349); the others come at their level.
    Observe(terrain, Vector3(-140, 250, -140));
    // Child 1, for one, is about 384 away and past its reach of 362. A node still gives way to all
    // four children together, since a partial set would leave part of its ground undrawn.
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), Active(tree));
    for (uint32_t c = 1; c <= 4; ++c)
    {
        EXPECT_NE(nullptr, MeshOf(tree.GetNodeAt(c))) << c;
        EXPECT_EQ(0u, tree.GetNodeAt(c).flags & TerrainChunkTree::kNodeGeometryStale) << c;
    }
    // Back to where only the root is reached: the children's subtree is
    // released, meshes and all.
    Observe(terrain, Vector3(64, 500, 64));
    EXPECT_EQ(std::vector<uint32_t>{0}, Active(tree));
    EXPECT_EQ(nullptr, MeshOf(tree.GetNodeAt(1)));
    EXPECT_NE(0u, tree.GetNodeAt(1).flags & TerrainChunkTree::kNodeGeometryStale);
    // The root's mesh and the four children's, 1 + 4, although the children no longer show theirs.
    EXPECT_EQ(5u, tree.GetCachedGeometryCount()) << "released meshes stay in the ring";
}

TEST_F(TerrainChunkTreeTest, ActiveNodesSortVisibleFirstThenNearer)
{
    // The first three fields are node index, squared distance and visibility. Node 0 is the
    // nearest but hidden, so it goes last; of the two visible ones, 4 comes before 9.
    std::vector<TerrainChunkTree::ActiveNode> nodes = {
        {0, 1.0f, false, {}, {}, {}},
        {1, 9.0f, true, {}, {}, {}},
        {2, 4.0f, true, {}, {}, {}},
    };
    std::sort(nodes.begin(), nodes.end(), TerrainChunkTree::CompareActiveNodes);
    EXPECT_EQ(2u, nodes[0].nodeIndex);
    EXPECT_EQ(1u, nodes[1].nodeIndex);
    EXPECT_EQ(0u, nodes[2].nodeIndex);
    // std::sort needs a strict order: a comparison that gave true for equal elements would make
    // the sort undefined behaviour.
    EXPECT_FALSE(TerrainChunkTree::CompareActiveNodes(nodes[0], nodes[0])) << "equal compare equal";
}

// A chunk placed at NaN gave a NaN distance, an unordered sort key.
TEST_F(TerrainChunkTreeTest, ANodePlacedAtNaNSortsAsTheFarthest)
{
    Terrain terrain;
    Lay(terrain, 2, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    terrain.GetChunkAt(3).SetPosition(Vector3(nan, 0, nan));
    TerrainChunkTree& tree = BuildTree(terrain, 1);
    // At its usual place chunk 3 would be the nearest from here, so finding its leaf last shows
    // that the NaN distance was turned into a far one.
    Observe(terrain, Vector3(30, 40, 30));
    ASSERT_EQ(4u, tree.GetActiveNodeCount());
    EXPECT_EQ(4u, tree.GetActiveNodeAt(3).nodeIndex) << "chunk 3's leaf last";
    // A NaN on either side would make the comparison false, so the loop also shows that the stored
    // keys are proper numbers.
    for (uint32_t a = 0; a + 1 < 4; ++a)
        EXPECT_LE(tree.GetActiveNodeAt(a).distanceSquared, tree.GetActiveNodeAt(a + 1).distanceSquared) << a;
}

// Node meshes ----------------------------------------------------------------------

TEST_F(TerrainChunkTreeTest, InnerMeshesCarrySkirtsAndLeavesDoNot)
{
    // With r cells per side the grid has (r + 1)^2 vertices and 6r^2 indices; the skirts of an
    // inner node add 4(r + 1) vertices and 24r indices. For r = 4 that is 25 + 20 and 96 + 96. The
    // index size follows from the vertex count: 253 cells give 65532 vertices, which fit 16 bits,
    // and 255 give 66560, which do not.
    const struct
    {
        uint8_t cells;
        uint32_t node; // 0: the root, 1: a leaf
        uint32_t vertices, indices;
        uint8_t indexSize;
    } cases[] = {
        {4, 0, 25 + 20, 96 + 96, 2},
        {4, 1, 25, 96, 2},
        {1, 0, 4 + 8, 6 + 24, 2},
        // 256 x 256 grid points and their skirts do not fit 16-bit indices.
        {255, 0, 65536 + 1024, 6 * 255 * 255 + 24 * 255, 4},
        {253, 0, 254 * 254 + 4 * 254, 6 * 253 * 253 + 24 * 253, 2},
    };
    for (const auto& c : cases)
    {
        Terrain terrain;
        Lay(terrain, 2, 2);
        terrain.SetNodeMeshResolution(c.cells);
        TerrainChunkTree& tree = terrain.GetChunkTree();
        ASSERT_TRUE(tree.Build(&terrain));
        tree.BuildNodeGeometry(c.node);
        const std::string at = std::to_string(c.cells) + "/" + std::to_string(c.node);
        GFXMeshInstance* instance = InstanceOf(tree.GetNodeAt(c.node));
        ASSERT_NE(nullptr, instance) << at;
        ASSERT_NE(nullptr, instance->GetMesh()) << at;
        EXPECT_EQ(tree.GetChunkMaterial(), instance->GetSubsetMaterial(0)) << at;
        EXPECT_EQ(1u, instance->GetMeshOptions() & 1u) << at;
        GFXMeshSubset* subset = instance->GetMesh()->GetSubsetAt(0);
        EXPECT_EQ(c.vertices, subset->GetVertexBuffer()->vertexCount) << at;
        EXPECT_EQ(1, subset->GetVertexBuffer()->format) << at;
        EXPECT_EQ(c.indices, subset->GetIndexBuffer()->indexCount) << at;
        EXPECT_EQ(c.indexSize, subset->GetIndexBuffer()->indexSize) << at;
        EXPECT_EQ(0u, tree.GetNodeAt(c.node).flags & TerrainChunkTree::kNodeGeometryStale) << at;
    }
}

// A 2-cell root over 32 x 32: s = 16, h = 16. Grid vertex (i, j) sits at
// (16i - 16, 16j - 16) with coordinates (j / 2, i / 2); the skirt rows follow.
TEST_F(TerrainChunkTreeTest, NodeVerticesAndTrianglesFollowTheGridOrder)
{
    Terrain terrain;
    Lay(terrain, 2, 2);
    TerrainChunkTree& tree = BuildTree(terrain, 2);
    tree.BuildNodeGeometry(0);
    GFXMesh* mesh = MeshOf(tree.GetNodeAt(0));
    ASSERT_NE(nullptr, mesh);
    GFXVertexBuffer* vertices = mesh->GetSubsetAt(0)->GetVertexBuffer();
    GFXIndexBuffer* indices = mesh->GetSubsetAt(0)->GetIndexBuffer();
    ASSERT_EQ(9u + 12u, vertices->vertexCount);
    // Grid vertex (i, j) has the number 3i + j, so 3 is (1, 0). A skirt vertex repeats x, z and
    // the coordinates of the edge vertex it hangs from: 9 + 1 matches 3, 12 + 2 matches 8, 15 + 1
    // matches 1 and 18 + 0 matches 6.
    const struct
    {
        uint32_t vertex;
        float x, z, u, v;
    } cases[] = {
        {0, -16, -16, 0, 0},
        {1, -16, 0, 0.5f, 0},
        {3, 0, -16, 0, 0.5f},
        {8, 16, 16, 1, 1},
        {9 + 1, 0, -16, 0, 0.5f},  // edge z = -h
        {12 + 2, 16, 16, 1, 1},    // edge z = last
        {15 + 1, -16, 0, 0.5f, 0}, // edge x = -h
        {18 + 0, 16, -16, 0, 1},   // edge x = last
    };
    ASSERT_TRUE(vertices->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0));
    for (const auto& c : cases)
    {
        const uint8_t* at = vertices->locked + size_t(c.vertex) * vertices->stride;
        float position[3], uv[2];
        std::memcpy(position, at + vertices->positionOffset, sizeof(position));
        std::memcpy(uv, at + vertices->uv0Offset, sizeof(uv));
        EXPECT_EQ(c.x, position[0]) << c.vertex;
        EXPECT_EQ(c.z, position[2]) << c.vertex;
        EXPECT_EQ(c.u, uv[0]) << c.vertex;
        EXPECT_EQ(c.v, uv[1]) << c.vertex;
    }
    vertices->Unlock();
    // The first cell, then the first skirt segment after the 24 grid indices.
    ASSERT_EQ(2u, indices->indexSize);
    ASSERT_TRUE(indices->Lock(GFXIndexBuffer::kLockRead, 0, 0, 0));
    std::vector<uint16_t> all(indices->indexCount);
    std::memcpy(all.data(), indices->locked, all.size() * 2);
    indices->Unlock();
    // The first cell has the corners 0, 1, 3 and 4 and is cut along the diagonal from 0 to 4,
    // which both triangles share.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 4, 4, 3, 0}), std::vector<uint16_t>(all.begin(), all.begin() + 6));
    // The segment joins the edge vertices 0 and 3 to the skirt vertices 9 and 10 that hang from
    // them. It starts at 24 because the 2 x 2 cells before it take 6 indices each.
    EXPECT_EQ((std::vector<uint16_t>{0, 10, 9, 10, 0, 3}), std::vector<uint16_t>(all.begin() + 24, all.begin() + 30));
}

TEST_F(TerrainChunkTreeTest, ZeroCellsMakeNoMeshButTheNodeIsNoLongerStale)
{
    Terrain terrain;
    Lay(terrain, 2, 2);
    TerrainChunkTree& tree = BuildTree(terrain, 0);
    tree.BuildNodeGeometry(0);
    EXPECT_EQ(nullptr, MeshOf(tree.GetNodeAt(0)));
    // The stale bit goes although there is no mesh; a node that stayed stale would keep counting
    // as one still to be built.
    EXPECT_EQ(0u, tree.GetNodeAt(0).flags & TerrainChunkTree::kNodeGeometryStale);
    EXPECT_EQ(0u, tree.GetCachedGeometryCount());
}

TEST_F(TerrainChunkTreeTest, NodeGridsAndSkirtsMatchTheChunkSamples)
{
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy not available";
    Terrain terrain;
    Lay(terrain, 2, 2);
    const uint8_t n = 5;
    // No two samples share a height: chunk k covers 40k to 40k + 24 before halving, so the ranges
    // do not overlap, and a sample taken from the wrong chunk, row or column shows. Halves are
    // exact in floating point.
    for (uint32_t k = 0; k < 4; ++k)
    {
        TerrainGeometryMap& map = terrain.GetChunkAt(k).GetGeometryMap();
        ASSERT_TRUE(map.Resize(n));
        for (uint32_t row = 0; row < n; ++row)
            for (uint32_t column = 0; column < n; ++column)
                map.SetHeight(column, row, float(k * 40 + row * 5 + column) * 0.5f);
    }
    TerrainChunkTree& tree = BuildTree(terrain, 8);
    tree.BuildNodeGeometry(0);
    GFXMesh* mesh = MeshOf(tree.GetNodeAt(0));
    ASSERT_NE(nullptr, mesh);
    GFXVertexBuffer* vertices = mesh->GetSubsetAt(0)->GetVertexBuffer();

    // r, s, h, the node centre, the box minimum, the chunk size, the counts,
    // n, the floor, then every chunk's samples in storage order.
    std::vector<double> input = {8, 4, 16, 16, 16, 0, 0, 16, 2, 2, n, -1};
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t i = 0; i < uint32_t(n) * n; ++i)
            input.push_back(terrain.GetChunkAt(k).GetGeometryMap().GetSample(i).height);
    // Works out the heights apart from the tree's code. A vertex takes the chunk under it, clamped
    // to the grid, and then one stored sample, its position cut down to a whole number without
    // interpolation. With s = 4, i = 1 lies at x = 4 and takes sample 4 / 16 * 4 = 1 of the first
    // chunk; i = 4 at x = 16 takes sample 0 of the next; i = 8 at x = 32 is clamped to that
    // chunk's last sample, 4. Skirts hang 10 below their edge but not under the floor: 12 gives 2,
    // and 3 gives -1.
    const std::string script =
        "r=int(a[0]); s,h,px,pz,mx,mz,cs=a[1:8]; cx,cz,n=int(a[8]),int(a[9]),int(a[10]); fl=a[11];"
        "H=a[12:].reshape(cx*cz, n*n);"
        "X=lambda i: px+s*i-h; Z=lambda j: pz+s*j-h;"
        "XI=lambda x: np.minimum(np.maximum((x-mx)/(cx*cs)*cx, 0).astype(int), cx-1);"
        "ZI=lambda z: np.minimum(np.maximum((z-mz)/(cz*cs)*cz, 0).astype(int), cz-1);"
        "U=lambda z: (np.clip((z-mz-cs*ZI(z))/cs, 0, 1)*(n-1)).astype(int);"
        "V=lambda x: (np.clip((x-mx-cs*XI(x))/cs, 0, 1)*(n-1)).astype(int);"
        "ht=lambda i, j: H[XI(X(i))+ZI(Z(j))*cx, V(X(i))*n+U(Z(j))];"
        "I, J = np.meshgrid(np.arange(r+1), np.arange(r+1), indexing='ij');"
        "g=ht(I, J).ravel(); k=np.arange(r+1);"
        "e=[ht(k, 0*k), ht(k, 0*k+r), ht(0*k, k), ht(0*k+r, k)];"
        "sk=np.concatenate([np.maximum(fl, x-10) for x in e]);"
        "print(' '.join('%.6f' % y for y in np.concatenate([g, sk])))";
    const std::vector<double> expected = NumpyOracle::Run(script, input);
    // 9 x 9 grid vertices and 4 x 9 skirt vertices, 117 in all. The script prints them in the
    // mesh's own order, so the loop below can compare by number.
    ASSERT_EQ(size_t(vertices->vertexCount), expected.size());
    ASSERT_TRUE(vertices->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0));
    for (uint32_t v = 0; v < vertices->vertexCount; ++v)
    {
        Vector3 position;
        std::memcpy(&position, vertices->locked + size_t(v) * vertices->stride + vertices->positionOffset,
                    sizeof(position));
        EXPECT_NEAR(expected[v], position.y, 1e-4) << "vertex " << v;
    }
    vertices->Unlock();
}

TEST_F(TerrainChunkTreeTest, The93rdMeshEvictsTheOldestFromTheRing)
{
    Terrain terrain;
    Lay(terrain, 16, 16);
    TerrainChunkTree& tree = BuildTree(terrain, 1);
    ASSERT_GT(tree.GetNodeCount(), 93u);
    tree.BuildNodeGeometry(0);
    GFXMesh* first = MeshOf(tree.GetNodeAt(0));
    ASSERT_NE(nullptr, first);
    // The extra reference keeps this mesh alive after it leaves the ring. Its address cannot be
    // reused then, so comparing pointers with the new mesh further down is meaningful.
    first->AddRef();
    // With node 0 these make 93 meshes for 92 places, so node 0's is pushed out as the oldest
    // while the node itself still shows it.
    for (uint32_t i = 1; i < 93; ++i)
        tree.BuildNodeGeometry(i);
    EXPECT_EQ(92u, tree.GetCachedGeometryCount());
    // Taken without a reference: the ring holds this mesh, and rebuilding node 0 pushes out node
    // 1's, not this one.
    GFXMesh* third = MeshOf(tree.GetNodeAt(2));
    // Node 0 left the ring: its mesh is built anew (and evicts node 1's).
    tree.ReleaseNodeGeometry(0);
    tree.BuildNodeGeometry(0);
    EXPECT_NE(first, MeshOf(tree.GetNodeAt(0)));
    // Node 2 is still in the ring: the same mesh comes back.
    tree.ReleaseNodeGeometry(2);
    EXPECT_EQ(nullptr, MeshOf(tree.GetNodeAt(2)));
    tree.BuildNodeGeometry(2);
    EXPECT_EQ(third, MeshOf(tree.GetNodeAt(2)));
    first->Release();
}

// Textures ----------------------------------------------------------------------

TEST_F(TerrainChunkTreeTest, QualityThinsOutTheInnerTextureHolders)
{
    Terrain terrain;
    Lay(terrain, 32, 32);
    TerrainChunkTree& tree = BuildTree(terrain, 1);
    ASSERT_EQ(6u, tree.GetTotalDepth());
    // One node per depth: the chain of first children from the root.
    std::vector<uint32_t> byDepth(6);
    // A leaf's first child is -1, which ends the walk. Depth counts from the leaves, so the root
    // lands at 5 and the last node visited at 0.
    for (int32_t n = 0; n >= 0; n = tree.GetNodeAt(uint32_t(n)).children[0])
        byDepth[tree.GetNodeAt(uint32_t(n)).depth] = uint32_t(n);
    const struct
    {
        // The leaf and the root hold textures in every row. Between them quality 3 drops depths 1
        // and 3, quality 1 drops depths 1 to 3, and quality 0 drops depths 1 to 4.
        uint32_t quality;
        bool holds[6]; // by depth 0 (leaf) to 5 (root)
    } cases[] = {
        {4, {true, true, true, true, true, true}},
        {3, {true, false, true, false, true, true}},
        {1, {true, false, false, false, true, true}},
        {0, {true, false, false, false, false, true}},
    };
    for (const auto& c : cases)
    {
        SetQuality(c.quality);
        // The tree takes the new quality during this update. From such a height the root is not
        // reached, so it does not split.
        Observe(terrain, Vector3(256, 100000, 256));
        ASSERT_EQ(c.quality, tree.GetTerrainsQuality());
        for (uint32_t d = 0; d < 6; ++d)
            EXPECT_EQ(c.holds[d], tree.IsTextureHolder(byDepth[d])) << "quality " << c.quality << " depth " << d;
    }
}

// Raising or lowering the quality lets go of what the nodes may no longer
// hold, and of what failed nodes hold; failed bits stay.
TEST_F(TerrainChunkTreeTest, AQualityChangeReleasesIneligibleAndFailedNodes)
{
    Terrain terrain;
    Lay(terrain, 4, 4);
    TerrainChunkTree& tree = BuildTree(terrain, 1);
    const Vector3 far(32, 100000, 32); // the root is not reached: nothing else is released
    SetQuality(4);
    Observe(terrain, far);
    // The root (depth 2), its first child (depth 1) and a leaf with a failed slot.
    const uint32_t root = 0, middle = 1, leaf = uint32_t(tree.GetNodeAt(middle).children[0]);
    GFXTexture* textures[3] = {Texture("Top"), Texture("Middle"), Texture("Bottom")};
    const uint32_t nodes[3] = {root, middle, leaf};
    for (uint32_t k = 0; k < 3; ++k)
    {
        // With the node named directly and the texture registered, the acquisition succeeds in one
        // call, whatever the node's depth.
        tree.GetNodeAt(nodes[k]).textureNames[0] = textures[k]->GetName();
        ASSERT_TRUE(tree.AcquireNodeTextures(nodes[k])) << k;
    }
    // Sets a failed bit by hand. Slot 0 has 0x4 and slot 1 has 0x8, while the texture sits in slot
    // 0: a failure in one slot makes the node let go of the others too.
    tree.GetNodeAt(leaf).flags |= 0x8u;
    SetQuality(3);
    Observe(terrain, far);
    // The root is at depth 2, which may still hold textures at quality 3.
    EXPECT_EQ(textures[0], tree.GetNodeAt(root).textures[0]);
    EXPECT_EQ(nullptr, tree.GetNodeAt(middle).textures[0]) << "depth 1 holds nothing at quality 3";
    EXPECT_EQ(nullptr, tree.GetNodeAt(leaf).textures[0]) << "a failed node lets go";
    EXPECT_EQ(0x8u, tree.GetNodeAt(leaf).flags & TerrainChunkTree::kNodeTextureFailedMask);
    for (GFXTexture* texture : textures)
        texture->Release();
}

// The read queued on the file manager is the one the slot takes once it is
// loaded; the read blocks other names meanwhile.
TEST_F(TerrainChunkTreeTest, AQueuedReadGivesItsSlotTheTextureOnceLoaded)
{
    Terrain terrain;
    Lay(terrain, 2, 2);
    terrain.GetChunkAt(0).SetTextureName(0, String("Grass"));
    terrain.GetChunkAt(1).SetTextureName(0, String("Sand"));
    TerrainChunkTree& tree = BuildTree(terrain);
    tree.SetTextureExtension(String(".tga"));
    // A small TGA file: an 18-byte header followed by 4 x 4 x 3 = 48 bytes of pixels.
    std::string tga(18, '\0');
    tga[2] = 2; // uncompressed true colour
    tga[12] = tga[14] = 4; // 4 x 4
    tga[16] = 24;
    tga.append(4 * 4 * 3, '\x4d');
    WriteHomeFile("Resources/Textures/Grass.tga", tga);
    WriteHomeFile("Resources/Textures/Sand.tga", tga);
    FileManager* files = m_kernel->GetFileManager();
    const String path((m_home + "Resources/Textures/Grass.tga").c_str());
    // Leaf 1 holds chunk 0, leaf 3 chunk 1.
    EXPECT_FALSE(tree.AcquireNodeTextures(1));
    // 0x20 marks a queued read. The call gives false because no texture has been gained yet.
    EXPECT_NE(0u, tree.GetNodeAt(1).flags & 0x20u);
    EXPECT_FALSE(tree.AcquireNodeTextures(3));
    EXPECT_EQ(0u, tree.GetNodeAt(3).flags & 0x20u) << "one read at a time";
    // Waiting for either outcome ends the pump as soon as the read fails, instead of running into
    // the time limit; the acquisition below would then report it.
    ASSERT_TRUE(PumpFiles([&] { return files->IsFileLoaded(path) || files->HasFileFailed(path); }));
    // The loaded file does not fill the slot by itself: this second call takes it, clears the
    // queued bit and frees the read for the next name.
    ASSERT_TRUE(tree.AcquireNodeTextures(1));
    ASSERT_NE(nullptr, tree.GetNodeAt(1).textures[0]);
    EXPECT_STREQ("Grass", tree.GetNodeAt(1).textures[0]->GetName().GetBuffer());
    EXPECT_EQ(0u, tree.GetNodeAt(1).flags & (0x20u | 0x4u));
    EXPECT_EQ(1u, tree.GetKeptTextureCount());
    // The read slot is free again: the next name is asked for.
    EXPECT_FALSE(tree.AcquireNodeTextures(3));
    EXPECT_NE(0u, tree.GetNodeAt(3).flags & 0x20u);
    // Clearing the tree drops the read it waits for.
    const String sand((m_home + "Resources/Textures/Sand.tga").c_str());
    ASSERT_TRUE(PumpFiles([&] { return files->IsFileLoaded(sand) || files->HasFileFailed(sand); }));
    ASSERT_TRUE(files->IsFileLoaded(sand));
    // The read of Sand has finished but no slot has taken it, so Clear has to drop it from the
    // file manager, or the loaded data would stay there unclaimed.
    tree.Clear();
    EXPECT_FALSE(files->IsFileLoaded(sand));
}

TEST_F(TerrainChunkTreeTest, AChildOfACompleteParentBorrowsItsTextures)
{
    Terrain terrain;
    Lay(terrain, 2, 2, true);
    TerrainChunkTree& tree = BuildTree(terrain, 1);
    GFXTexture* rootTexture = Texture("Root");
    // One named slot with its texture makes the root complete; slots without a name do not count.
    tree.GetNodeAt(0).textureNames[0] = String("Root");
    ASSERT_TRUE(tree.AcquireNodeTextures(0));
    ASSERT_EQ(rootTexture, tree.GetNodeAt(0).textures[0]);
    // Near enough for the root to give way to its children.
    Observe(terrain, Vector3(16, 40, 16));
    ASSERT_EQ(4u, tree.GetActiveNodeCount());
    // A child shows a piece of the parent's texture, half as long on both sides. The first
    // coordinate runs along z and the second along x, so child c starts at ((c & 1) / 2, (c >> 1)
    // / 2). Node 2 is child 1 and starts at (0.5, 0).
    const struct
    {
        uint32_t node;
        float offset[2];
    } cases[] = {{1, {0, 0}}, {2, {0.5f, 0}}, {3, {0, 0.5f}}, {4, {0.5f, 0.5f}}};
    for (const auto& c : cases)
    {
        // Active nodes are not in index order, so the entry has to be looked for. The loop ends
        // because the four active nodes are the four leaves.
        uint32_t a = 0;
        while (tree.GetActiveNodeAt(a).nodeIndex != c.node)
            ++a;
        // -1 means that no node has to be acquired first, as the complete parent already supplies
        // the texture.
        EXPECT_EQ(-1, tree.FindTextureSource(a)) << c.node;
        const TerrainChunkTree::ActiveNode& active = tree.GetActiveNodeAt(a);
        EXPECT_EQ(rootTexture, active.textures[0]) << c.node;
        EXPECT_FLOAT_EQ(c.offset[0], active.textureOffset[0]) << c.node;
        EXPECT_FLOAT_EQ(c.offset[1], active.textureOffset[1]) << c.node;
        EXPECT_FLOAT_EQ(0.5f, active.textureScale[0]) << c.node;
        EXPECT_FLOAT_EQ(0.5f, active.textureScale[1]) << c.node;
    }
    // An incomplete root is the source to acquire first.
    tree.GetNodeAt(0).textureNames[1] = String("Missing");
    // The argument is a place in the active list, the result a node index. Here it is the root,
    // whose second slot now has a name but no texture.
    EXPECT_EQ(0, tree.FindTextureSource(0));
    rootTexture->Release();
}

TEST_F(TerrainChunkTreeTest, OneAcquisitionPerFrameNearestFirst)
{
    Terrain terrain;
    Lay(terrain, 2, 2);
    terrain.SetNodeMeshResolution(1);
    std::vector<GFXTexture*> textures;
    for (uint32_t k = 0; k < 4; ++k)
    {
        const std::string name = "L" + std::to_string(k);
        terrain.GetChunkAt(k).SetTextureName(0, String(name.c_str()));
        textures.push_back(Texture(name.c_str()));
    }
    TerrainChunkTree& tree = BuildTree(terrain);
    // Nearest chunk 3 (leaf 4), then chunks 1 and 2, then 0.
    Observe(terrain, Vector3(30, 40, 30));
    ASSERT_EQ(4u, tree.GetActiveNodeCount());
    EXPECT_EQ(4u, tree.GetActiveNodeAt(0).nodeIndex);
    EXPECT_EQ(textures[3], tree.GetNodeAt(4).textures[0]);
    EXPECT_EQ(nullptr, tree.GetNodeAt(1).textures[0]);
    // One of the four active nodes has its textures, so the status is 1 / 4.
    EXPECT_FLOAT_EQ(0.25f, terrain.GetStatus());
    // Three more frames serve the three nodes left, one in each.
    for (int frame = 0; frame < 3; ++frame)
        Observe(terrain, Vector3(30, 40, 30));
    EXPECT_EQ(textures[0], tree.GetNodeAt(1).textures[0]);
    EXPECT_FLOAT_EQ(1.0f, terrain.GetStatus());
    for (GFXTexture* texture : textures)
        texture->Release();

    Terrain empty;
    EXPECT_FLOAT_EQ(1.0f, empty.GetStatus()) << "no active node: nothing to wait for";
}

TEST_F(TerrainChunkTreeTest, TexturesWithTheSameStoredCRCAreShared)
{
    Terrain terrain;
    Lay(terrain, 2, 2);
    terrain.GetChunkAt(0).SetTextureName(0, String("A"));
    terrain.GetChunkAt(1).SetTextureName(0, String("B"));
    TerrainChunkTree& tree = BuildTree(terrain);
    tree.SetTextureExtension(String(".tga"));
    ASSERT_TRUE(m_kernel->GetFileManager()->AddPakFile(
        new CRCTablePack({{"Resources/Textures/A.tga", 0xC0FFEE}, {"Resources/Textures/B.tga", 0xC0FFEE}})));
    // A alone is registered as a texture, so leaf 3 can get one for B through the shared CRC and
    // in no other way.
    GFXTexture* a = Texture("A");
    // Leaf 1 holds chunk 0, leaf 3 chunk 1.
    ASSERT_TRUE(tree.AcquireNodeTextures(1));
    ASSERT_TRUE(tree.AcquireNodeTextures(3));
    EXPECT_EQ(a, tree.GetNodeAt(3).textures[0]) << "B's file has A's CRC";
    EXPECT_EQ(0xC0FFEEu, tree.GetNodeAt(3).textureKeys[0]);
    // Gives -1 once the CRC has left the table, which keeps that apart from an entry with a count
    // of 0. The count goes from 2 to 1 as leaf 1 lets go, and the entry disappears with its last
    // user.
    auto count = [&]() -> int {
        uint32_t entry = 0;
        return tree.GetTextureTable().SearchIndex(0xC0FFEE, entry) ? int(tree.GetTextureTable().GetValueAt(entry).useCount)
                                                                  : -1;
    };
    EXPECT_EQ(2, count());
    tree.ReleaseNodeTextures(1, 0);
    EXPECT_EQ(1, count());
    EXPECT_EQ(a, tree.GetNodeAt(3).textures[0]);
    tree.ReleaseNodeTextures(3, 0);
    EXPECT_EQ(-1, count());
    a->Release();
}

TEST_F(TerrainChunkTreeTest, The93rdAcquiredTextureReleasesTheFirstFromTheKeepAliveRing)
{
    Terrain terrain;
    Lay(terrain, 93, 1);
    std::vector<GFXTexture*> textures;
    for (uint32_t k = 0; k < 93; ++k)
    {
        const std::string name = "R" + std::to_string(k);
        terrain.GetChunkAt(k).SetTextureName(0, String(name.c_str()));
        textures.push_back(Texture(name.c_str()));
    }
    TerrainChunkTree& tree = BuildTree(terrain);
    // In a strip one chunk wide the squares are single chunks, so a node is both root and leaf,
    // and node r holds texture r.
    ASSERT_EQ(93u, tree.GetRootCount());
    // Fills the 92 places of the ring without pushing anything out.
    for (uint32_t r = 0; r < 92; ++r)
        ASSERT_TRUE(tree.AcquireNodeTextures(r));
    // Held by the test, the node and the ring.
    EXPECT_EQ(3u, textures[0]->GetReferenceCount());
    tree.ReleaseNodeTextures(0, 0);
    EXPECT_EQ(2u, textures[0]->GetReferenceCount()) << "the ring keeps it alive";
    ASSERT_TRUE(tree.AcquireNodeTextures(92));
    EXPECT_EQ(92u, tree.GetKeptTextureCount());
    EXPECT_EQ(1u, textures[0]->GetReferenceCount()) << "pushed out by the 93rd";
    // The ring lets go of its oldest texture alone: the second still has the references of the
    // test, its node and the ring.
    EXPECT_EQ(3u, textures[1]->GetReferenceCount());
    for (GFXTexture* texture : textures)
        texture->Release();
}

TEST_F(TerrainChunkTreeTest, AFailedReadSetsTheFailedBitAndIsNotRetried)
{
    Terrain terrain;
    Lay(terrain, 2, 2);
    terrain.GetChunkAt(0).SetTextureName(0, String("Missing"));
    TerrainChunkTree& tree = BuildTree(terrain);
    tree.SetTextureExtension(String(".tga"));
    FileManager* files = m_kernel->GetFileManager();
    const String path((m_home + "Resources/Textures/Missing.tga").c_str());
    EXPECT_FALSE(tree.AcquireNodeTextures(1));
    EXPECT_NE(0u, tree.GetNodeAt(1).flags & 0x20u) << "read queued";
    ASSERT_TRUE(PumpFiles([&] { return files->HasFileFailed(path); }));
    EXPECT_FALSE(tree.AcquireNodeTextures(1));
    EXPECT_EQ(0x4u, tree.GetNodeAt(1).flags & (0x4u | 0x20u)) << "failed, no longer queued";
    // The file manager forgets the failure here, so the node's own failed bit is what has to hold
    // back a new read.
    files->ClearFileFailed(path);
    EXPECT_FALSE(tree.AcquireNodeTextures(1));
    EXPECT_FALSE(files->IsFileQueued(path)) << "not asked for again";
}

TEST_F(TerrainChunkTreeTest, StreamedTexturesComeThroughTheCache)
{
    Terrain terrain;
    Lay(terrain, 2, 2);
    // The address has no slash at its end; the request checked below shows that one is put in
    // before the path.
    terrain.SetStreamingURL(String("http://host/land"));
    terrain.GetChunkAt(0).SetTextureName(0, String("Far"));
    terrain.GetChunkAt(0).SetTextureName(1, String("Gone"));
    TerrainChunkTree& tree = BuildTree(terrain);
    m_kernel->SetCacheGetFileStatusCallback(TableCacheStatus, nullptr);
    m_kernel->SetCacheAddFileCallback(RecordCacheAdd, nullptr);
    // Registering the texture does not spare the download: on a streamed terrain the slot waits
    // until the cache reports the file as ready.
    GFXTexture* far = Texture("Far");

    // Not cached: asked for; "Gone" waits while "Far" is in flight.
    EXPECT_FALSE(tree.AcquireNodeTextures(1));
    ASSERT_EQ(1u, g_cacheAdds.size());
    EXPECT_EQ("Resources/Textures/Far.dds", g_cacheAdds[0].first) << "the cache's name for it";
    EXPECT_EQ("http://host/land/Resources/Textures/Far.dds", g_cacheAdds[0].second);
    g_cacheStatus["Resources/Textures/Far.dds"] = 0.5f;
    // At 0.5 the download is still running, so there is no second request for Far, and none for
    // Gone, as one download is in flight at a time.
    EXPECT_FALSE(tree.AcquireNodeTextures(1));
    EXPECT_EQ(1u, g_cacheAdds.size());
    g_cacheStatus["Resources/Textures/Far.dds"] = 1.0f;
    // True although Gone is still open: the result tells that a texture was gained in this call,
    // not that the node is complete.
    EXPECT_TRUE(tree.AcquireNodeTextures(1));
    EXPECT_EQ(far, tree.GetNodeAt(1).textures[0]);

    // "Gone" is asked for, then fails in flight.
    EXPECT_FALSE(tree.AcquireNodeTextures(1));
    ASSERT_EQ(2u, g_cacheAdds.size());
    EXPECT_EQ("Resources/Textures/Gone.dds", g_cacheAdds[1].first);
    // Gone has no entry in the status table and reads as -1, which right after its request means
    // failed. The bit set is 0x8, that of slot 1, and slot 0 keeps its texture.
    EXPECT_FALSE(tree.AcquireNodeTextures(1));
    EXPECT_EQ(0x8u, tree.GetNodeAt(1).flags & TerrainChunkTree::kNodeTextureFailedMask);
    far->Release();
}

// The download in flight belongs to one name exactly, and only while its
// slot is drawn: released, its failure held the download slot for good.
TEST_F(TerrainChunkTreeTest, ADownloadIsItsNameAloneAndIsLetGoWithItsSlot)
{
    Terrain terrain;
    Lay(terrain, 2, 2);
    terrain.SetStreamingURL(String("http://host/"));
    // Far is the beginning of Farm, so a comparison by prefix would take one download for the
    // other.
    terrain.GetChunkAt(0).SetTextureName(0, String("Farm"));
    terrain.GetChunkAt(1).SetTextureName(0, String("Far"));
    TerrainChunkTree& tree = BuildTree(terrain);
    m_kernel->SetCacheGetFileStatusCallback(TableCacheStatus, nullptr);
    m_kernel->SetCacheAddFileCallback(RecordCacheAdd, nullptr);
    // Leaf 1 holds chunk 0 ("Farm"), leaf 3 chunk 1 ("Far"); "Farm.dds" fails.
    EXPECT_FALSE(tree.AcquireNodeTextures(1));
    ASSERT_EQ(1u, g_cacheAdds.size());
    // Farm's request still holds the one download place, so this call asks for nothing. Farm's
    // status reads as failed by now, and that must not be charged to leaf 3.
    EXPECT_FALSE(tree.AcquireNodeTextures(3));
    EXPECT_EQ(0u, tree.GetNodeAt(3).flags & TerrainChunkTree::kNodeTextureFailedMask) << "not Far's download";
    EXPECT_EQ(1u, g_cacheAdds.size());
    // Letting go of leaf 1 has to free the download place too; otherwise no slot would ask about
    // Farm again and Far would wait for good.
    tree.ReleaseNodeTextures(1, 0);
    EXPECT_FALSE(tree.AcquireNodeTextures(3));
    ASSERT_EQ(2u, g_cacheAdds.size());
    EXPECT_EQ("Resources/Textures/Far.dds", g_cacheAdds[1].first);
}

TEST_F(TerrainChunkTreeTest, WithoutACacheStreamedSlotsFail)
{
    Terrain terrain;
    Lay(terrain, 2, 2);
    terrain.SetStreamingURL(String("http://host/"));
    terrain.GetChunkAt(0).SetTextureName(0, String("Far"));
    TerrainChunkTree& tree = BuildTree(terrain);
    // No cache callbacks are set in this test, so a streamed slot has nowhere to come from. The
    // first call logs the warning, and the failed bit of slot 0 is checked after a second call.
    EXPECT_FALSE(tree.AcquireNodeTextures(1));
    EXPECT_TRUE(Logged('W', "Cache system not available..."));
    EXPECT_FALSE(tree.AcquireNodeTextures(1));
    EXPECT_EQ(0x4u, tree.GetNodeAt(1).flags & TerrainChunkTree::kNodeTextureFailedMask);
}

} // namespace

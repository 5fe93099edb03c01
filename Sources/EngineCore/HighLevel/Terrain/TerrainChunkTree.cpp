// The tree itself: building, the file section, clearing, the height queries
// and the per-view selection. Node meshes are in TerrainChunkTreeGeometry.cpp,
// textures in TerrainChunkTreeTextures.cpp.
#include "TerrainChunkTree.h"

#include "Terrain.h"
#include "TerrainChunk.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GameOption.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Orrery {
namespace EngineCore {

namespace {
constexpr uint8_t kTreeGateThirdName = 18;
constexpr int32_t kTreeNone = -1;
constexpr float kTreeNormalScale = 1.0f / 127.0f;
// The shape object an inner node owns.
constexpr uint32_t kTreeInnerObjectType = 0x10;
// No square of a 16-bit chunk count needs more levels than this; a section
// claiming more is forged.
constexpr uint8_t kTreeMaxDepth = 32;
// Smallest stored node: parent, chunk index, flags.
constexpr uint32_t kTreeSmallestNode = 12;

// The sample at or below the fractions (mesh building reads it), the
// fractions clamped to the chunk; -1 for an empty map.
int32_t NearestTreeSample(const TerrainGeometryMap& map, float u, float v)
{
    const uint32_t n = map.GetSize();
    if (n == 0)
        return -1;
    auto along = [n](float t) {
        // Written so that NaN lands on 0 too.
        const float clamped = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
        const uint32_t i = Math::SaturateToInteger<uint32_t>(clamped * static_cast<float>(n - 1));
        return i > n - 1 ? n - 1 : i;
    };
    // Rows run along v and columns along u. With 33 samples per side, u 0.5 and v 0.25 give column
    // 16 and row 8, so sample 8 x 33 + 16 = 280.
    return static_cast<int32_t>(along(v) * n + along(u));
}

Box UnionOfTreeBoxes(const Box& a, const Box& b)
{
    return Box(Vector3(std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)),
               Vector3(std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z)));
}

// One node record as stored, checked before any of it is used.
struct StoredTreeNode
{
    int32_t parent;
    int32_t chunk;
    uint32_t flags;
    Box box;
    String names[TerrainChunkTree::kSlotCount];
    int32_t children[TerrainChunkTree::kChildCount];
};
} // namespace

// An empty name means that the slot has nothing to load, so it does not count as missing.
bool TerrainChunkTree::Node::NeedsTextures() const
{
    for (uint32_t s = 0; s < kSlotCount; ++s)
    {
        if (!textureNames[s].IsEmpty() && !textures[s])
            return true;
    }
    return false;
}

TerrainChunkTree::TerrainChunkTree() : m_textureExtension(".pvr") { EnsureChunkMaterial(); }

TerrainChunkTree::~TerrainChunkTree()
{
    // Clear keeps the material, so that a tree can be emptied and rebuilt without making it anew;
    // its reference is given up here.
    Clear();
    if (m_chunkMaterial)
        m_chunkMaterial->Release();
}

// Does nothing once the material exists, so it can be called again after an attempt that found no
// kernel or factory.
void TerrainChunkTree::EnsureChunkMaterial()
{
    if (m_chunkMaterial)
        return;
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    m_chunkMaterial = factory ? static_cast<GFXMaterial*>(factory->CreateTemporaryResource(kResourceTypeMaterial)) : nullptr;
    if (!m_chunkMaterial)
        return;
    m_chunkMaterial->SetFlagBit11(true);
    m_chunkMaterial->SetFlagBit13(true);
    m_chunkMaterial->SetFlagBit14(true);
    // Mode 2: flag 0x10000 set, the second word's 0x200 cleared.
    m_chunkMaterial->SetFlagBit16Mode(2);
}

// Copies the terrain's box, grid size and LOD threshold, so these must be up to date before the
// tree is built or read. The terrain must not be null.
void TerrainChunkTree::SetTerrain(Terrain* terrain)
{
    m_terrain = terrain;
    m_box = terrain->GetBoundingBox();
    m_chunkCountX = terrain->GetChunkCountX();
    m_chunkCountZ = terrain->GetChunkCountZ();
    const float width = std::fabs(m_box.max.x - m_box.min.x);
    // Chunks are square, so the width alone gives their side: 128 units over 4 columns make 32. A
    // grid without columns gives 0, which FindChunk tests for before dividing.
    m_chunkSize = m_chunkCountX ? width / static_cast<float>(m_chunkCountX) : 0.0f;
    m_lodSwitchThreshold = terrain->GetLODSwitchThreshold();
}

// Building ----------------------------------------------------------------------

int32_t TerrainChunkTree::AppendNode(int32_t parent)
{
    // Nodes are separate heap objects and the array holds pointers, so a Node reference stays
    // valid while the array grows. Parents and children refer to each other by index in this
    // array.
    Node* node = Memory::New<Node>(kMemCategoryTerrain);
    if (!node)
        return kTreeNone;
    node->parent = parent;
    const int32_t index = m_nodes.Add(node);
    if (index < 0)
        Memory::Delete(node);
    return index;
}

bool TerrainChunkTree::CreateInnerObject(Node& node)
{
    Kernel* kernel = Kernel::GetInstance();
    ObjectFactory* factory = kernel ? kernel->GetObjectFactory() : nullptr;
    // The node owns the reference it gets here; FreeNodes releases it.
    node.object = factory ? factory->CreateObject(kTreeInnerObjectType, 0) : nullptr;
    return node.object != nullptr;
}

void TerrainChunkTree::PlaceInnerObject(Node& node)
{
    if (!node.object)
        return;
    // The object stands at the horizontal centre at height 0, so the node's box has to be final
    // before this call. AddActiveNode measures the node's distance from this point.
    const Vector3 centre((node.box.min.x + node.box.max.x) * 0.5f, 0.0f, (node.box.min.z + node.box.max.z) * 0.5f);
    node.object->GetTransform().SetTranslation(centre, kSpaceGlobal);
    node.object->Update(true);
}

void TerrainChunkTree::TakeChunk(Node& node)
{
    TerrainChunk& chunk = m_terrain->GetChunkAt(static_cast<uint32_t>(node.chunkIndex));
    node.box = chunk.GetBox();
    node.object = chunk.GetObject();
    // The object belongs to the chunk. This extra reference balances the Release in FreeNodes and
    // keeps the object alive should the chunk go first.
    if (node.object)
        node.object->AddRef();
}

// Covers the chunks with x in [x0, x1) and z in [z0, z1) by halving both ranges until neither
// spans more than one chunk. A false return leaves the nodes made so far in place; Build then
// clears the whole tree.
bool TerrainChunkTree::Subdivide(uint32_t nodeIndex, uint32_t x0, uint32_t x1, uint32_t z0, uint32_t z1)
{
    if (x0 + 1 >= x1 && z0 + 1 >= z1)
    {
        Node& leaf = *m_nodes[nodeIndex];
        // The terrain's own index rule: in a grid 4 chunks wide, x 3 and z 2 is chunk 11.
        const uint32_t chunk = x0 + z0 * m_chunkCountX;
        leaf.chunkIndex = static_cast<int32_t>(chunk);
        TakeChunk(leaf);
        for (uint32_t s = 0; s < 2; ++s)
            leaf.textureNames[s] = m_terrain->GetChunkAt(chunk).GetTextureName(s);
        return true;
    }
    if (!CreateInnerObject(*m_nodes[nodeIndex]))
        return false;
    const uint32_t zm = z0 + (z1 - z0) / 2, xm = x0 + (x1 - x0) / 2;
    // Child order is low x low z, low x high z, high x low z, high x high z. A 4 by 4 range splits
    // at 2 into four 2 by 2 ranges, and those split into leaves.
    const uint32_t ranges[kChildCount][4] = {{x0, xm, z0, zm}, {x0, xm, zm, z1}, {xm, x1, z0, zm}, {xm, x1, zm, z1}};
    // The four children are appended before any of them is subdivided, so siblings get consecutive
    // indices: under a first root 0 they are 1 to 4, and the children of node 1 are 5 to 8.
    for (uint32_t c = 0; c < kChildCount; ++c)
    {
        const int32_t child = AppendNode(static_cast<int32_t>(nodeIndex));
        if (child < 0)
            return false;
        m_nodes[nodeIndex]->children[c] = child;
    }
    for (uint32_t c = 0; c < kChildCount; ++c)
    {
        const uint32_t* r = ranges[c];
        if (!Subdivide(static_cast<uint32_t>(m_nodes[nodeIndex]->children[c]), r[0], r[1], r[2], r[3]))
            return false;
    }
    // The children's boxes are complete only now, and the object's place is derived from the
    // joined box, so these two calls must stay after the recursion and in this order.
    RefreshInnerBox(nodeIndex);
    PlaceInnerObject(*m_nodes[nodeIndex]);
    return true;
}

void TerrainChunkTree::RefreshInnerBox(uint32_t nodeIndex)
{
    Node& node = *m_nodes[nodeIndex];
    if (node.IsLeaf())
        return;
    // Starting from the first child's box, not from a default one, keeps unrelated points such as
    // the origin out of the union.
    Box box = m_nodes[static_cast<uint32_t>(node.children[0])]->box;
    for (uint32_t c = 1; c < kChildCount; ++c)
        box = UnionOfTreeBoxes(box, m_nodes[static_cast<uint32_t>(node.children[c])]->box);
    node.box = box;
}

void TerrainChunkTree::RefreshSubtreeBoxes(uint32_t nodeIndex)
{
    // Children first: a read tree need not list them after their parent.
    const Node& node = *m_nodes[nodeIndex];
    for (uint32_t c = 0; c < kChildCount && !node.IsLeaf(); ++c)
        RefreshSubtreeBoxes(static_cast<uint32_t>(node.children[c]));
    RefreshInnerBox(nodeIndex);
}

// Numbers the levels from the bottom: a leaf has depth 0 and an inner node one more than its first
// child. The other children are visited as well so that their own depths get set. The root of a 4
// by 4 square has depth 2.
uint8_t TerrainChunkTree::ComputeDepth(uint32_t nodeIndex)
{
    Node& node = *m_nodes[nodeIndex];
    node.depth = 0;
    for (uint32_t c = 0; c < kChildCount && !node.IsLeaf(); ++c)
    {
        const uint8_t below = ComputeDepth(static_cast<uint32_t>(node.children[c]));
        if (c == 0)
            node.depth = static_cast<uint8_t>(below + 1);
    }
    return node.depth;
}

void TerrainChunkTree::ComputeAllDepths()
{
    for (uint32_t r = 0; r < m_roots.GetCount(); ++r)
        ComputeDepth(m_roots[r]);
    // This counts levels, so it is one above the first root's depth: 3 for a 4 by 4 square.
    m_totalDepth = m_roots.GetCount() ? static_cast<uint8_t>(m_nodes[m_roots[0]]->depth + 1) : 0;
}

bool TerrainChunkTree::Build(Terrain* terrain)
{
    if (!terrain || terrain->GetChunkCount() == 0)
        return false;
    // A call refused above leaves the old tree standing; from here on a failure leaves an empty
    // one.
    Clear();
    SetTerrain(terrain);
    const bool xSmaller = m_chunkCountX < m_chunkCountZ;
    const uint32_t m = xSmaller ? m_chunkCountX : m_chunkCountZ;
    const uint32_t M = xSmaller ? m_chunkCountZ : m_chunkCountX;
    // A long grid is covered by a row of square trees whose side is the shorter dimension. 4 by 8
    // chunks give m 4, M 8 and two roots, one over z 0 to 3 and one over z 4 to 7.
    const uint32_t rootCount = m ? M / m : 0;
    // The leaves index the chunks by grid place: a grid with places beyond
    // the chunk list cannot be covered.
    const uint32_t lastX = (xSmaller ? m : rootCount * m) - 1, lastZ = (xSmaller ? rootCount * m : m) - 1;
    // For a 4 by 8 grid the last place is x 3, z 7, which is chunk 31, so at least 32 chunks are
    // needed. Testing rootCount first skips the wrapped values that an empty grid gives.
    if (rootCount && lastX + lastZ * m_chunkCountX >= terrain->GetChunkCount())
    {
        Log::WarningF(kLogCategoryNone, "Terrain quadtree could not be built (%d chunks do not fill a %d x %d grid)",
                      static_cast<int>(terrain->GetChunkCount()), static_cast<int>(m_chunkCountX),
                      static_cast<int>(m_chunkCountZ));
        return false;
    }
    bool built = true;
    for (uint32_t i = 0; i < rootCount && built; ++i)
    {
        const int32_t root = AppendNode(kTreeNone);
        built = root >= 0 && m_roots.Add(static_cast<uint32_t>(root)) >= 0;
        if (built)
            built = xSmaller ? Subdivide(static_cast<uint32_t>(root), 0, m, i * m, (i + 1) * m)
                             : Subdivide(static_cast<uint32_t>(root), i * m, (i + 1) * m, 0, m);
    }
    if (!built)
    {
        // Half a tree would draw holes: none at all until memory allows.
        Log::WarningF(kLogCategoryNone, "Terrain quadtree could not be built (out of memory)");
        Clear();
        return false;
    }
    ComputeAllDepths();
    Log::MessageF(kLogCategoryNone, "Terrain quadtree built : %d nodes (total depth : %d)",
                  static_cast<int>(m_nodes.GetCount()), static_cast<int>(m_totalDepth));
    return true;
}

// Loading and saving --------------------------------------------------------------

bool TerrainChunkTree::HasValidLinks(uint32_t chunkCount) const
{
    // Every node reached exactly once from the roots, each link mirrored by
    // its parent, leaves on existing chunks, depth bounded.
    const uint32_t count = m_nodes.GetCount();
    Array<uint8_t, kMemCategoryTerrain> seen;
    if (count && seen.AddEmpty(count, false) < 0)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        seen[i] = 0;
    struct Visit
    {
        uint32_t node;
        uint32_t depth;
    };
    // An explicit stack instead of recursion, so that links not yet checked cannot exhaust the
    // call stack.
    Array<Visit, kMemCategoryTerrain> stack;
    for (uint32_t r = 0; r < m_roots.GetCount(); ++r)
    {
        const uint32_t root = m_roots[r];
        if (root >= count || m_nodes[root]->parent != kTreeNone || stack.Add(Visit{root, 0}) < 0)
            return false;
        while (stack.GetCount())
        {
            const Visit visit = stack[stack.GetCount() - 1];
            stack.RemoveAt(stack.GetCount() - 1);
            // Meeting a node a second time means a loop or a child listed twice. Either would
            // upset the recursive walks, which follow child links without a check of their own.
            if (seen[visit.node] || visit.depth > kTreeMaxDepth)
                return false;
            seen[visit.node] = 1;
            const Node& node = *m_nodes[visit.node];
            if (node.chunkIndex != kTreeNone)
            {
                if (node.chunkIndex < 0 || static_cast<uint32_t>(node.chunkIndex) >= chunkCount)
                    return false;
                continue;
            }
            for (int32_t child : node.children)
            {
                // The range is tested before the child is dereferenced, and the child must name
                // this node as its parent. A failed stack.Add also returns false, so running out
                // of memory leads to a rebuild just as damage does.
                if (child < 0 || static_cast<uint32_t>(child) >= count ||
                    m_nodes[static_cast<uint32_t>(child)]->parent != static_cast<int32_t>(visit.node) ||
                    stack.Add(Visit{static_cast<uint32_t>(child), visit.depth + 1}) < 0)
                    return false;
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        // A node that no root leads to makes the section unsound as well.
        if (!seen[i])
            return false;
    }
    return true;
}

bool TerrainChunkTree::Load(File& file, uint8_t version, Terrain* terrain)
{
    Clear();
    if (terrain)
        SetTerrain(terrain);
    // Without a terrain the count is 0, so HasValidLinks refuses a leaf whatever its index. That
    // is why m_terrain can be used for leaves once that check has passed.
    const uint32_t chunkCount = m_terrain ? m_terrain->GetChunkCount() : 0;
    uint16_t rootCount = 0;
    file.ReadUInt16(rootCount);
    // A count that BoundCount would lower does not fit in the file, so it marks the section as
    // damaged instead of being trimmed. Once sound is false, the loops below stop and the records
    // after that point are not used.
    bool sound = !file.HasOverrun() && file.BoundCount(rootCount, sizeof(uint16_t)) == rootCount;
    for (uint32_t r = 0; r < rootCount && sound; ++r)
    {
        uint16_t root = 0;
        file.ReadUInt16(root);
        sound = m_roots.Add(root) >= 0;
    }
    uint16_t nodeCount = 0;
    file.ReadUInt16(nodeCount);
    sound = sound && !file.HasOverrun() && file.BoundCount(nodeCount, kTreeSmallestNode) == nodeCount;
    const uint32_t names = version >= kTreeGateThirdName ? kSlotCount : kSlotCount - 1;
    for (uint32_t i = 0; i < nodeCount && sound; ++i)
    {
        StoredTreeNode stored;
        uint32_t parent = 0, chunk = 0;
        file.ReadUInt32(parent).ReadUInt32(chunk).ReadUInt32(stored.flags);
        // Links are stored as unsigned words: 0xFFFFFFFF turns back into -1, meaning no parent or
        // no chunk.
        stored.parent = static_cast<int32_t>(parent);
        stored.chunk = static_cast<int32_t>(chunk);
        // A leaf's record ends after its first three fields; its box, names and object are taken
        // from the chunk further down.
        const bool inner = stored.chunk == kTreeNone;
        if (inner)
        {
            file.ReadVector3(stored.box.min).ReadVector3(stored.box.max);
            for (uint32_t s = 0; s < names; ++s)
                file.ReadString(stored.names[s]);
            for (int32_t& child : stored.children)
            {
                uint32_t value = 0;
                file.ReadUInt32(value);
                child = static_cast<int32_t>(value);
            }
        }
        // The node is appended even when its record ran past the end of the file; the Clear before
        // the rebuild frees it.
        const int32_t index = AppendNode(stored.parent);
        sound = !file.HasOverrun() && index >= 0;
        if (!sound)
            break;
        Node& node = *m_nodes[static_cast<uint32_t>(index)];
        node.chunkIndex = stored.chunk;
        // Stored run-time states do not hold for a fresh node: the texture failure bits are
        // dropped, and the mesh is marked stale because none exists yet.
        node.flags = (stored.flags & ~(kNodeGeometryStale | kNodeTextureFailedMask)) | kNodeGeometryStale;
        if (inner)
        {
            node.box = stored.box;
            for (uint32_t s = 0; s < kSlotCount; ++s)
                node.textureNames[s] = stored.names[s];
            for (uint32_t c = 0; c < kChildCount; ++c)
                node.children[c] = stored.children[c];
        }
    }
    // Save writes this same empty form for a tree too large for its 16-bit counts. With no chunks
    // either, an empty tree is valid and passes on through the checks below.
    if (sound && m_nodes.GetCount() == 0 && chunkCount != 0)
    {
        // An older writer kept no tree for a terrain with chunks.
        if (Build(m_terrain))
            PrepareRoots();
        return true;
    }
    if (!sound || !HasValidLinks(chunkCount))
    {
        Log::WarningF(kLogCategoryLoadSave, "Terrain quadtree section is damaged: rebuilt from the chunks");
        ContentDamage::RecordFile(file.GetPath(), "a damaged terrain quadtree section was rebuilt");
        // Clear leaves m_terrain set, which the Build after it needs. If that fails too, the tree
        // stays empty and the method still returns true.
        Clear();
        if (m_terrain && Build(m_terrain))
            PrepareRoots();
        return true;
    }
    for (uint32_t i = 0; i < m_nodes.GetCount(); ++i)
    {
        Node& node = *m_nodes[i];
        if (node.chunkIndex != kTreeNone)
        {
            // Objects are taken or made only after the links have passed, so a rejected section
            // creates none.
            TakeChunk(node);
            for (uint32_t s = 0; s < kSlotCount; ++s)
                node.textureNames[s] = m_terrain->GetChunkAt(static_cast<uint32_t>(node.chunkIndex)).GetTextureName(s);
        }
        else if (CreateInnerObject(node))
        {
            // An inner node whose object cannot be made stays in the tree without one, whereas in
            // Build the same failure gives up the whole tree. Code that uses node.object therefore
            // has to test it.
            PlaceInnerObject(node);
        }
    }
    ComputeAllDepths();
    PrepareRoots();
    return true;
}

void TerrainChunkTree::PrepareRoots()
{
    // The coarse level is ready at once.
    for (uint32_t r = 0; r < m_roots.GetCount(); ++r)
    {
        // Update falls back on a root when it is too small on screen to be refined, so a root can
        // be wanted from the first view on.
        BuildNodeGeometry(m_roots[r]);
        AcquireNodeTextures(m_roots[r]);
    }
}

bool TerrainChunkTree::Save(File& file)
{
    // The section counts nodes in 16 bits: a larger tree is left out and
    // built again from the chunks when read.
    if (m_nodes.GetCount() > 0xFFFF || m_roots.GetCount() > 0xFFFF)
    {
        file.WriteUInt16(0).WriteUInt16(0);
        return true;
    }
    // Inner boxes are stored and leaf boxes are not, so the inner ones are joined again from the
    // leaves before they are written.
    for (uint32_t r = 0; r < m_roots.GetCount(); ++r)
        RefreshSubtreeBoxes(m_roots[r]);
    file.WriteUInt16(static_cast<uint16_t>(m_roots.GetCount()));
    for (uint32_t r = 0; r < m_roots.GetCount(); ++r)
        file.WriteUInt16(static_cast<uint16_t>(m_roots[r]));
    file.WriteUInt16(static_cast<uint16_t>(m_nodes.GetCount()));
    for (uint32_t i = 0; i < m_nodes.GetCount(); ++i)
    {
        const Node& node = *m_nodes[i];
        // Must match what Load reads: three words for a leaf, followed by box, names and four
        // child links for an inner node. The flags go out with their run-time bits, which Load
        // resets.
        file.WriteUInt32(static_cast<uint32_t>(node.parent))
            .WriteUInt32(static_cast<uint32_t>(node.chunkIndex))
            .WriteUInt32(node.flags);
        if (node.chunkIndex != kTreeNone)
            continue;
        file.WriteVector3(node.box.min).WriteVector3(node.box.max);
        for (const String& name : node.textureNames)
            file.WriteString(name);
        for (int32_t child : node.children)
            file.WriteUInt32(static_cast<uint32_t>(child));
    }
    return true;
}

void TerrainChunkTree::FreeNodes()
{
    for (uint32_t i = 0; i < m_nodes.GetCount(); ++i)
    {
        Node* node = m_nodes[i];
        // Textures are released by node index, so the node must still be in the array at this
        // point.
        for (uint32_t s = 0; s < kSlotCount; ++s)
            ReleaseNodeTextures(i, s);
        if (node->object)
        {
            // An inner node's object is the tree's own, so its sector is reset before it is let
            // go. A leaf's object belongs to its chunk and keeps its sector.
            if (node->chunkIndex == kTreeNone)
                node->object->SetSectorIndex(-1);
            node->object->Release();
        }
        Memory::Delete(node);
    }
    m_nodes.RemoveAll();
    m_roots.RemoveAll();
    // Active entries refer to nodes by index, so they cannot outlive the node array's contents.
    m_activeNodes.RemoveAll(false);
    m_totalDepth = 0;
}

void TerrainChunkTree::Clear()
{
    for (uint32_t i = 0; i < m_geometryCount; ++i)
    {
        // The meshes sit in a ring that starts at m_geometryFirst; the modulo carries positions
        // past the last slot back to slot 0.
        GeometryEntry& entry = m_geometry[(m_geometryFirst + i) % kGeometryCacheSize];
        if (entry.mesh)
            entry.mesh->Release();
        entry = GeometryEntry{0, nullptr};
    }
    m_geometryFirst = m_geometryCount = 0;
    ClearPendingRead();
    // The nodes go before the keep-alive ring is emptied, so that a texture ReleaseNodeTextures
    // might leave in the ring is released as well.
    FreeNodes();
    for (uint32_t i = 0; i < m_keepAliveCount; ++i)
    {
        GFXTexture*& texture = m_keepAlive[(m_keepAliveFirst + i) % kTextureKeepAliveSize];
        if (texture)
            texture->Release();
        texture = nullptr;
    }
    m_keepAliveFirst = m_keepAliveCount = 0;
    m_textureTable.RemoveAll();
    m_downloadName.Empty();
}

void TerrainChunkTree::ComputeObjectSectors()
{
    Scene* scene = m_terrain ? m_terrain->GetScene() : nullptr;
    SceneSectorManager* sectors = scene ? scene->GetSectorManager() : nullptr;
    if (!sectors)
        return;
    for (uint32_t i = 0; i < m_nodes.GetCount(); ++i)
    {
        Node& node = *m_nodes[i];
        // The node's box is handed over with the object, so the boxes have to be current when this
        // runs.
        if (node.object)
            sectors->ComputeObjectSector(node.object, &node.box);
    }
}

// Height queries ------------------------------------------------------------------

const TerrainChunk* TerrainChunkTree::FindChunk(float x, float z, float& u, float& v) const
{
    if (!m_terrain || m_chunkCountX == 0 || m_chunkCountZ == 0)
        return nullptr;
    const float depth = std::fabs(m_box.max.z - m_box.min.z), width = std::fabs(m_box.max.x - m_box.min.x);
    auto indexAlong = [](float offset, float extent, uint32_t count) {
        // A point on the far edge gives t equal to count, say 4 of 4, and is pulled back to the
        // last chunk, 3. An extent of 0 gives chunk 0.
        const float t = extent > 0.0f ? offset / extent * static_cast<float>(count) : 0.0f;
        const uint32_t i = Math::SaturateToInteger<uint32_t>(t);
        return i > count - 1 ? count - 1 : i;
    };
    const uint32_t zi = indexAlong(z - m_box.min.z, depth, m_chunkCountZ);
    const uint32_t xi = indexAlong(x - m_box.min.x, width, m_chunkCountX);
    const uint32_t index = xi + zi * m_chunkCountX;
    // The chunk list may be shorter than the grid, so a place inside the box can still have no
    // chunk.
    if (index >= m_terrain->GetChunkCount())
        return nullptr;
    if (m_chunkSize > 0.0f)
    {
        // u runs along z and v along x. With 32-unit chunks starting at the origin, x 70 and z 10
        // fall in column 2 and row 0, with u = 10 / 32 = 0.3125 and v = 6 / 32 = 0.1875.
        u = (z - m_box.min.z - m_chunkSize * static_cast<float>(zi)) / m_chunkSize;
        v = (x - m_box.min.x - m_chunkSize * static_cast<float>(xi)) / m_chunkSize;
    }
    else
    {
        u = v = 0.0f;
    }
    return &m_terrain->GetChunkAt(index);
}

float TerrainChunkTree::GetHeight(float x, float z, bool interpolate) const
{
    float u = 0.0f, v = 0.0f;
    const TerrainChunk* chunk = FindChunk(x, z, u, v);
    if (!chunk)
        return 0.0f;
    const TerrainGeometryMap& map = chunk->GetGeometryMap();
    if (interpolate)
        return map.GetHeight(u, v);
    // Without interpolation the raw sample at or below the point is returned. An empty map gives
    // 0, as a missing chunk does, which a caller cannot tell from a real height of 0.
    const int32_t sample = NearestTreeSample(map, u, v);
    return sample < 0 ? 0.0f : map.GetSample(static_cast<uint32_t>(sample)).height;
}

Vector3 TerrainChunkTree::GetNormal(float x, float z, bool interpolate) const
{
    float u = 0.0f, v = 0.0f;
    const TerrainChunk* chunk = FindChunk(x, z, u, v);
    // Without a chunk, callers that interpolate get a normal pointing straight up and the others
    // the zero vector, which they have to expect.
    if (!chunk)
        return interpolate ? Vector3(0.0f, 1.0f, 0.0f) : Vector3();
    const TerrainGeometryMap& map = chunk->GetGeometryMap();
    if (interpolate)
        return map.GetNormal(u, v);
    const int32_t sample = NearestTreeSample(map, u, v);
    if (sample < 0)
        return Vector3();
    const int8_t* normal = map.GetSample(static_cast<uint32_t>(sample)).normal;
    // Stored components are scaled by 127, so 0, 127, 0 becomes 0, 1, 0.
    return Vector3(normal[0], normal[1], normal[2]) * kTreeNormalScale;
}

// Per-view selection --------------------------------------------------------------

void TerrainChunkTree::Update(const ObserverList& observers)
{
    if (!m_terrain || observers.GetCount() == 0)
        return;
    // The three lists run in step: one index gives the position, frustum and camera of the same
    // observer. SelectNodes reads the cameras, AddActiveNode the other two.
    m_observerPositions.RemoveAll(false);
    m_observerFrustums.RemoveAll(false);
    m_observerCameras.RemoveAll(false);
    for (uint32_t i = 0; i < observers.GetCount(); ++i)
    {
        Object* observer = observers[i];
        const ObjectAttributes* attributes = observer ? observer->GetAttributes(Object::kTypeCamera) : nullptr;
        if (!attributes)
            continue;
        const ObjectCameraAttributes* camera = static_cast<const ObjectCameraAttributes*>(attributes);
        Vector3 position;
        observer->GetTransform().GetGlobalTranslation(position);
        // When an observer cannot be stored the method ends before the selection, and the active
        // list of the previous view stays as it was.
        if (m_observerPositions.Add(position) < 0 || m_observerFrustums.Add(camera->GetFrustum()) < 0 ||
            m_observerCameras.Add(camera) < 0)
            return;
    }
    // The box changes only with the chunks; written only when it did, so
    // that the particle thread's height queries never see it change
    // under them.
    const Box& box = m_terrain->GetBoundingBox();
    if (!(box.min == m_box.min) || !(box.max == m_box.max))
        m_box = box;
    Kernel* kernel = Kernel::GetInstance();
    if (m_textureFolder.IsEmpty() && m_terrain->GetScene())
    {
        // The folder is the scene name up to and including its last slash: Scenes/Alpha gives
        // Scenes/. A name without a slash leaves it empty, and the next call looks again.
        const String& name = m_terrain->GetScene()->GetName();
        const int32_t slash = name.ReverseFindFirstOf("/");
        if (slash >= 0)
            m_textureFolder.AppendBuffer(static_cast<uint32_t>(slash + 1), name.GetBuffer());
    }
    m_packPath = kernel->GetDefaultResourcePath();
    GameFactory* games = kernel->GetGameFactory();
    if (games && games->GetGameCount() != 0)
    {
        const uint32_t quality = games->GetGameAt(0)->GetOption(kOptionTerrainsQuality);
        if (quality != m_terrainsQuality)
        {
            m_terrainsQuality = static_cast<uint8_t>(quality);
            // This has to come before the selection, because AddActiveNode copies the nodes'
            // textures into the active list.
            ReleaseIneligibleTextures();
        }
    }
    m_activeNodes.RemoveAll(false);
    // Makes room for one entry per chunk, so that even a selection made up of leaves need not grow
    // the list step by step.
    if (m_activeNodes.GetCapacity() < m_terrain->GetChunkCount())
        m_activeNodes.Grow(m_terrain->GetChunkCount() - m_activeNodes.GetCapacity());
    for (uint32_t r = 0; r < m_roots.GetCount(); ++r)
    {
        // False means that nothing was added for this root, so it is added whole and its area
        // stays covered.
        if (!SelectNodes(m_roots[r]))
            AddActiveNode(m_roots[r]);
    }
    std::sort(m_activeNodes.GetItems(), m_activeNodes.GetItems() + m_activeNodes.GetCount(), CompareActiveNodes);
    RunTexturePass();
}

// Picks the nodes to draw for this node's area. False means that the node is too small on screen
// for all observers and nothing was added, so the caller must add it or a node above it. True
// means that the area is already covered by entries in the active list.
bool TerrainChunkTree::SelectNodes(uint32_t nodeIndex)
{
    Node& node = *m_nodes[nodeIndex];
    bool reached = false;
    // One observer that sees the node large enough is sufficient, so the loop stops at the first.
    for (uint32_t o = 0; o < m_observerCameras.GetCount() && !reached; ++o)
        reached = m_observerCameras[o]->ComputeScreenSize(node.box) >= m_lodSwitchThreshold;
    if (!reached)
        return false;
    bool taken[kChildCount] = {false, false, false, false};
    bool anyTaken = false;
    for (uint32_t c = 0; c < kChildCount && !node.IsLeaf(); ++c)
    {
        taken[c] = SelectNodes(static_cast<uint32_t>(m_nodes[nodeIndex]->children[c]));
        anyTaken |= taken[c];
    }
    if (anyTaken)
    {
        // If children 0 and 2 were taken, they have added nodes for their own areas; 1 and 3 are
        // added whole here, which fills the gaps without drawing the parent over them.
        for (uint32_t c = 0; c < kChildCount; ++c)
        {
            if (!taken[c])
                AddActiveNode(static_cast<uint32_t>(m_nodes[nodeIndex]->children[c]));
        }
        return true;
    }
    AddActiveNode(nodeIndex);
    // This node is drawn as a whole, so the meshes and textures of the finer levels below it can
    // go.
    for (uint32_t c = 0; c < kChildCount && !node.IsLeaf(); ++c)
        ReleaseSubtree(static_cast<uint32_t>(node.children[c]));
    return true;
}

void TerrainChunkTree::ReleaseSubtree(uint32_t nodeIndex)
{
    Node& node = *m_nodes[nodeIndex];
    // Already released as a whole: every frame would walk it again.
    if (!node.holdsBelow)
        return;
    ReleaseNodeGeometry(nodeIndex);
    for (uint32_t s = 0; s < kSlotCount; ++s)
        ReleaseNodeTextures(nodeIndex, s);
    for (uint32_t c = 0; c < kChildCount && !node.IsLeaf(); ++c)
        ReleaseSubtree(static_cast<uint32_t>(node.children[c]));
    // Ancestors keep their mark even if nothing below them holds any more. That costs one needless
    // walk later but does not hide a resource from release.
    node.holdsBelow = false;
}

// Keeps the rule that ReleaseSubtree relies on: a marked node has marked ancestors, so an unmarked
// node has nothing to release below it. For node 7 under node 3 under a marked root 0, this marks
// 7 and 3 and stops.
void TerrainChunkTree::MarkHolding(uint32_t nodeIndex)
{
    // A holding node's ancestors hold already: stop at the first one.
    for (int32_t n = static_cast<int32_t>(nodeIndex); n >= 0 && !m_nodes[static_cast<uint32_t>(n)]->holdsBelow;)
    {
        m_nodes[static_cast<uint32_t>(n)]->holdsBelow = true;
        n = m_nodes[static_cast<uint32_t>(n)]->parent;
    }
}

void TerrainChunkTree::AddActiveNode(uint32_t nodeIndex)
{
    const Node& node = *m_nodes[nodeIndex];
    ActiveNode active;
    active.nodeIndex = nodeIndex;
    // Stays at the origin for a node that has no object.
    Vector3 position;
    if (node.object)
        node.object->GetTransform().GetGlobalTranslation(position);
    // A place read as NaN counts as farthest: the sort needs ordered keys.
    active.distanceSquared = m_observerPositions.GetCount() ? std::numeric_limits<float>::infinity() : 0.0f;
    active.visible = false;
    for (uint32_t o = 0; o < m_observerPositions.GetCount(); ++o)
    {
        // The nearest observer sets the distance, while a single frustum that ClassifyBox does not
        // report as 0 is enough to make the node visible.
        const float d2 = (m_observerPositions[o] - position).LengthSquared();
        if (d2 < active.distanceSquared)
            active.distanceSquared = d2;
        active.visible |= Frustum::ClassifyBox(m_observerFrustums[o], node.box) != 0;
    }
    // The textures are copied as they stand before RunTexturePass. Offset 0 and scale 1 spread a
    // texture over the node unchanged.
    for (uint32_t s = 0; s < kSlotCount; ++s)
        active.textures[s] = node.textures[s];
    active.textureOffset[0] = active.textureOffset[1] = 0.0f;
    active.textureScale[0] = active.textureScale[1] = 1.0f;
    m_activeNodes.Add(active);
}

} // namespace EngineCore
} // namespace Orrery

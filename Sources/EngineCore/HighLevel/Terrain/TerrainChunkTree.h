// The quadtrees a terrain lays over its chunk grid. Every rendered view it
// picks, for all observing cameras, the nodes to draw (a coarse node far
// away, its children once one grows large enough on screen), builds their
// height-grid meshes on demand and acquires their textures a little at a
// time, from the packs through the file manager or from the download cache.
// It also answers the terrain's height and normal queries.
// Terrain layer; embedded in its Terrain. Main thread, except the read-only
// height queries.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class GFXMaterial;
class GFXMesh;
class GFXTexture;
class Object;
class ObjectCameraAttributes;
class Terrain;
class TerrainChunk;

class TerrainChunkTree
{
public:
    enum : uint32_t
    {
        kSlotCount = 3,
        kChildCount = 4, // a node splits its square in four
        kGeometryCacheSize = 92,
        kTextureKeepAliveSize = 92,
        kTexturePacingInterval = 1
    };
    enum NodeFlag : uint32_t
    {
        kNodeGeometryStale = 0x2,
        kNodeTextureFailed0 = 0x4,  // slot s: 0x4 << s
        kNodeReadQueued0 = 0x20,    // slot s: 0x20 << s
        kNodeTextureFailedMask = 0x4 | 0x8 | 0x10,
        kNodeReadQueuedMask = 0x20 | 0x40 | 0x80
    };

    struct Node
    {
        int32_t parent = -1;
        int32_t children[kChildCount] = {-1, -1, -1, -1};
        int32_t chunkIndex = -1;
        uint32_t flags = kNodeGeometryStale;
        Box box{Vector3(), Vector3()};
        uint8_t depth = 0;
        Object* object = nullptr; // one reference
        String textureNames[kSlotCount];
        GFXTexture* textures[kSlotCount] = {}; // one reference each
        uint32_t textureKeys[kSlotCount] = {};
        // Run-time only: the node or one below it may hold a mesh, textures
        // or a pending read. Released subtrees are not walked again.
        bool holdsBelow = false;

        bool IsLeaf() const { return children[0] < 0; }
        bool HasFailedSlot() const { return (flags & kNodeTextureFailedMask) != 0; }
        // A slot with a name whose texture is not held.
        bool NeedsTextures() const;
    };
    // The textures are the nodes' (no reference of their own): the list is
    // rebuilt before every use.
    struct ActiveNode
    {
        uint32_t nodeIndex;
        float distanceSquared;
        bool visible;
        GFXTexture* textures[kSlotCount];
        float textureOffset[2];
        float textureScale[2];
    };
    struct TextureInfo
    {
        GFXTexture* texture; // no reference of its own
        uint32_t useCount;
    };
    typedef Array<Object*, kMemCategoryObjects> ObserverList;

    TerrainChunkTree();
    ~TerrainChunkTree();
    TerrainChunkTree(const TerrainChunkTree&) = delete;
    TerrainChunkTree& operator=(const TerrainChunkTree&) = delete;

    // Clears the tree and builds it from the terrain's chunk grid; false
    // when the terrain is null or has no chunks.
    bool Build(Terrain* terrain);
    // Takes the terrain's box, counts, chunk size and threshold.
    void SetTerrain(Terrain* terrain);
    // Reads the tree section (terrain data of that version) up to its end.
    // A section whose indices do not make a tree over the terrain's chunks
    // is dropped with a warning and the tree is built from the grid. True.
    bool Load(File& file, uint8_t version, Terrain* terrain);
    // Refreshes the inner boxes, then writes the section. True.
    bool Save(File& file);
    // Empties both caches, cancels the pending read, releases every node's
    // object and textures and frees the nodes.
    void Clear();

    // The per-view selection, meshes and texture pass for the observers.
    void Update(const ObserverList& observers);
    // Gives every node's object the sector holding the node's box.
    void ComputeObjectSectors();

    // At a global point inside the terrain's box: interpolated from the
    // chunk's geometry map, or its nearest lower sample (the fractions
    // clamped to the chunk). 0 and a zero normal (an upward one when
    // interpolated) where the grid has no chunk.
    float GetHeight(float x, float z, bool interpolate) const;
    Vector3 GetNormal(float x, float z, bool interpolate) const;

    // Whether the node may hold textures of its own at the current quality.
    bool IsTextureHolder(uint32_t nodeIndex) const;
    // One acquisition attempt; true when a slot took a texture.
    bool AcquireNodeTextures(uint32_t nodeIndex);
    // The highest incomplete eligible ancestor below the nearest complete
    // one (whose textures the active node then borrows), or -1.
    int32_t FindTextureSource(uint32_t activeIndex);
    void ReleaseNodeTextures(uint32_t nodeIndex, uint32_t slot);

    // The node's mesh, from the geometry cache or built; clears flag 0x2.
    void BuildNodeGeometry(uint32_t nodeIndex);
    // Drops the node's mesh from its object and marks it stale.
    void ReleaseNodeGeometry(uint32_t nodeIndex);

    const Box& GetBox() const { return m_box; }
    uint32_t GetChunkCountX() const { return m_chunkCountX; }
    uint32_t GetChunkCountZ() const { return m_chunkCountZ; }
    // The chunk's side, a float: a narrow terrain's truncated size would be 0.
    float GetChunkSize() const { return m_chunkSize; }
    uint32_t GetRootCount() const { return m_roots.GetCount(); }
    uint32_t GetRootAt(uint32_t index) const { return m_roots[index]; }
    uint32_t GetNodeCount() const { return m_nodes.GetCount(); }
    Node& GetNodeAt(uint32_t index) { return *m_nodes[index]; }
    const Node& GetNodeAt(uint32_t index) const { return *m_nodes[index]; }
    uint8_t GetTotalDepth() const { return m_totalDepth; }
    uint32_t GetActiveNodeCount() const { return m_activeNodes.GetCount(); }
    const ActiveNode& GetActiveNodeAt(uint32_t index) const { return m_activeNodes[index]; }
    float GetLODSwitchThreshold() const { return m_lodSwitchThreshold; }
    void SetLODSwitchThreshold(float threshold) { m_lodSwitchThreshold = threshold; }
    float GetTextureReadyRatio() const { return m_textureReadyRatio; }
    uint8_t GetTerrainsQuality() const { return m_terrainsQuality; }
    GFXMaterial* GetChunkMaterial() const { return m_chunkMaterial; }
    const IntegerHashTable<TextureInfo, kMemCategoryTerrain>& GetTextureTable() const { return m_textureTable; }
    uint32_t GetKeptTextureCount() const { return m_keepAliveCount; }
    uint32_t GetCachedGeometryCount() const { return m_geometryCount; }
    const String& GetTextureFolder() const { return m_textureFolder; }
    void SetTextureExtension(const String& extension) { m_textureExtension = extension; }

    // Sorting order of the active nodes: visible first, then nearer.
    static bool CompareActiveNodes(const ActiveNode& a, const ActiveNode& b)
    {
        if (a.visible != b.visible)
            return a.visible;
        return a.distanceSquared < b.distanceSquared;
    }

private:
    struct GeometryEntry
    {
        uint32_t nodeIndex;
        GFXMesh* mesh; // one reference
    };

    // The chunk under the point and the point's fractions in it (u along
    // z, v along x); null where the grid has no chunk.
    const TerrainChunk* FindChunk(float x, float z, float& u, float& v) const;
    void EnsureChunkMaterial();
    // A new node appended to the nodes; -1 when memory runs out.
    int32_t AppendNode(int32_t parent);
    bool Subdivide(uint32_t nodeIndex, uint32_t x0, uint32_t x1, uint32_t z0, uint32_t z1);
    bool CreateInnerObject(Node& node);
    void PlaceInnerObject(Node& node);
    void TakeChunk(Node& node);
    uint8_t ComputeDepth(uint32_t nodeIndex);
    void ComputeAllDepths();
    bool HasValidLinks(uint32_t chunkCount) const;
    // Builds the roots' meshes and acquires their textures.
    void PrepareRoots();
    void RefreshInnerBox(uint32_t nodeIndex);
    void RefreshSubtreeBoxes(uint32_t nodeIndex);
    void FreeNodes();

    bool SelectNodes(uint32_t nodeIndex);
    void AddActiveNode(uint32_t nodeIndex);
    void ReleaseSubtree(uint32_t nodeIndex);
    // Marks the node and its ancestors as holding something below.
    void MarkHolding(uint32_t nodeIndex);
    void RunTexturePass();
    void ReleaseIneligibleTextures();

    GFXMesh* FindCachedGeometry(uint32_t nodeIndex) const;
    void AddCachedGeometry(uint32_t nodeIndex, GFXMesh* mesh);
    GFXMesh* CreateNodeMesh(const Node& node) const;
    void PutMeshOnObject(Node& node, GFXMesh* mesh);

    bool AcquireRootTextures(Node& node);
    bool AcquirePackTextures(Node& node);
    bool AcquireStreamedTextures(Node& node);
    // Puts the texture (the caller's reference) into the slot, under the
    // key, and keeps it alive; a missing texture marks the slot failed.
    bool TakeSlotTexture(Node& node, uint32_t slot, GFXTexture* texture, uint32_t key);
    void KeepTextureAlive(GFXTexture* texture);
    void TakeTableTexture(uint32_t key, GFXTexture* texture);
    void ClearPendingRead();

    Terrain* m_terrain = nullptr;
    Box m_box{Vector3(), Vector3()};
    uint32_t m_chunkCountX = 0;
    uint32_t m_chunkCountZ = 0;
    float m_chunkSize = 0.0f;
    Array<uint32_t, kMemCategoryTerrain> m_roots;
    Array<Node*, kMemCategoryTerrain> m_nodes;
    Array<ActiveNode, kMemCategoryTerrain> m_activeNodes;

    IntegerHashTable<TextureInfo, kMemCategoryTerrain> m_textureTable;
    GFXTexture* m_keepAlive[kTextureKeepAliveSize] = {};
    uint32_t m_keepAliveFirst = 0;
    uint32_t m_keepAliveCount = 0;
    GeometryEntry m_geometry[kGeometryCacheSize] = {};
    uint32_t m_geometryFirst = 0;
    uint32_t m_geometryCount = 0;
    uint32_t m_texturePacingInterval = kTexturePacingInterval;
    uint32_t m_framesSinceAcquisition = 0;
    float m_textureReadyRatio = 1.0f;
    String m_downloadName;
    String m_pendingName;
    String m_pendingPath;
    String m_textureFolder;
    String m_packPath;
    String m_textureExtension;

    Array<Vector3, kMemCategoryTerrain> m_observerPositions;
    Array<Frustum, kMemCategoryTerrain> m_observerFrustums;
    Array<const ObjectCameraAttributes*, kMemCategoryTerrain> m_observerCameras;
    float m_lodSwitchThreshold = 0.5f;
    GFXMaterial* m_chunkMaterial = nullptr;
    uint8_t m_terrainsQuality = 0;
    uint8_t m_totalDepth = 0;
};

} // namespace EngineCore
} // namespace Orrery

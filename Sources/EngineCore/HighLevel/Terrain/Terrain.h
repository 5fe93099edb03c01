// A scene's terrain: square chunks on a regular grid (chunk index = x index
// + x count x z index), the vegetation, material and road layers and the
// geometry modifiers over them, four material colours, the world box and
// grid size, flags, and the chunk tree that answers height queries. Read
// from and written to the scene file's terrain section; every rendered view
// its vegetation pass fills the layers' anchor lists.
// Terrain layer; owned by its Scene (Scene::CreateTerrain, DestroyTerrain),
// memory category "Terrain". Main thread, except the read-only height and
// normal queries, which the particle updater thread calls while nothing
// changes the chunks.
#pragma once

#include "TerrainChunk.h"
#include "TerrainChunkTree.h"
#include "TerrainMaskMap.h"
#include "TerrainMaterialLayer.h"
#include "TerrainRoadLayer.h"
#include "TerrainVegetationLayer.h"

#include "EngineCore/Kernel/ResourceRef.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class Frustum;
class Object;
class Scene;
class TerrainHeightMap;

class Terrain
{
public:
    enum Flag : uint32_t
    {
        // Bits 0x02, 0x10 and 0x100 are the renderer's; 0x100 follows 0x10
        // in files older than the current form.
        kFlagRendererBit1 = 0x02,
        kFlagRendererBit4 = 0x10,
        kFlagCollisionMeshes = 0x20,
        kFlagOmitInteriorNormals = 0x40,
        kFlagSkipNodeTextureNames = 0x80,
        kFlagRendererBit8 = 0x100
    };
    enum : uint8_t { kFileVersion = 39 };
    enum : uint32_t { kMaterialColorCount = 4, kExtraSizeCount = 3 };

    // Authoring data over chunks: written back, never created or read here.
    struct GeometryModifier
    {
        GeometryModifier() = default;
        // Releases the two height maps.
        ~GeometryModifier();
        GeometryModifier(const GeometryModifier&) = delete;
        GeometryModifier& operator=(const GeometryModifier&) = delete;
        bool Save(File& file);

        uint8_t bytes[3] = {};
        float values[14] = {}; // F0 to F13
        TerrainHeightMap* heightMaps[2] = {};
        Array<uint32_t, kMemCategoryTerrain> chunks;
        TerrainMaskTable masks;
    };
    // A chunk the vegetation pass kept, with its squared distance.
    struct SortedChunk
    {
        float distanceSquared;
        uint32_t visibility; // 2 when the box lies wholly inside the frustum
        uint32_t chunkIndex;
    };
    typedef Array<Object*, kMemCategoryObjects> ObserverList;

    Terrain() = default;
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    void SetScene(Scene* scene) { m_scene = scene; }
    Scene* GetScene() const { return m_scene; }

    // The terrain section payload. A sub-section that cannot be read is
    // skipped; both return true.
    bool Load(File& file);
    // Stitches the chunk edges, rounds the heights and empties full masks in
    // memory as it writes; first waits for the particle steps in flight.
    bool Save(File& file);

    // The box from the chunk boxes and the grid size from their columns and
    // rows (0.5 of tolerance).
    void UpdateBoundingBox();
    // False, outputs untouched, outside the box (NaN included).
    // GetHeightAndNormal also runs on the particle updater thread, without
    // a lock: whatever changes the chunks of a terrain that particles may
    // query (saving, destroying it) first calls WaitForHeightQueries.
    bool GetHeight(float x, float z, float& height) const;
    bool GetNormal(float x, float z, Vector3& normal) const;
    bool GetHeightAndNormal(float x, float z, float& height, Vector3& normal) const;
    // The share of chunk textures ready.
    float GetStatus() const { return m_chunkTree.GetTextureReadyRatio(); }

    void SetLODSwitchThreshold(float threshold);
    float GetLODSwitchThreshold() const { return m_lodSwitchThreshold; }
    void SetTextureFilteringMode(uint8_t mode) { m_textureFilteringMode = mode; }
    uint8_t GetTextureFilteringMode() const { return m_textureFilteringMode; }
    void SetVegetationLayerTextureFilteringMode(uint32_t layer, uint8_t mode);
    // Kept ending with '/', so chunk names can be appended to it.
    void SetStreamingURL(const String& url);
    const String& GetStreamingURL() const { return m_streamingURL; }

    // Appends a chunk with its object; index -1 and false when either
    // cannot be made.
    bool AddChunk(uint32_t& index);
    bool AddVegetationLayer(uint32_t& index);
    // Out-of-range indices are ignored; later elements move down by one.
    void RemoveChunkAt(uint32_t index);
    void RemoveVegetationLayerAt(uint32_t index);
    void RemoveMaterialLayerAt(uint32_t index);
    void RemoveGeometryModifierAt(uint32_t index);

    // The per-view step: the vegetation pass for the first observer.
    void Update(const ObserverList& observers);
    // Appends the resources the terrain uses; true when any was appended.
    bool SearchReferencedResources(uint32_t type, ResourceRefList& list, bool onlyModified,
                                   bool skipEditorData) const;
    // Returns once the particle updater has run every queued step, so that
    // none is inside a height query. Main thread.
    static void WaitForHeightQueries();
    // Averages the edges chunk k shares with its four grid neighbours.
    void StitchChunkEdges(uint32_t chunkIndex);

    uint32_t GetChunkCount() const { return m_chunks.GetCount(); }
    TerrainChunk& GetChunkAt(uint32_t index) { return m_chunks[index]; }
    const TerrainChunk& GetChunkAt(uint32_t index) const { return m_chunks[index]; }
    uint32_t GetVegetationLayerCount() const { return m_vegetationLayers.GetCount(); }
    TerrainVegetationLayer& GetVegetationLayerAt(uint32_t index) { return m_vegetationLayers[index]; }
    const TerrainVegetationLayer& GetVegetationLayerAt(uint32_t index) const { return m_vegetationLayers[index]; }
    uint32_t GetMaterialLayerCount() const { return m_materialLayers.GetCount(); }
    uint32_t GetRoadLayerCount() const { return m_roadLayers.GetCount(); }
    uint32_t GetGeometryModifierCount() const { return m_geometryModifiers.GetCount(); }
    const Array<SortedChunk, kMemCategoryTerrain>& GetSortedChunks() const { return m_sortedChunks; }

    GFXColor GetMaterialColor(uint32_t index) const { return m_materialColors[index]; }
    void SetMaterialColor(uint32_t index, GFXColor color) { m_materialColors[index] = color; }
    const Box& GetBoundingBox() const { return m_box; }
    uint16_t GetChunkCountX() const { return m_chunkCountX; }
    uint16_t GetChunkCountZ() const { return m_chunkCountZ; }
    uint8_t GetNodeMeshResolution() const { return m_nodeMeshResolution; }
    // Cells per side of the chunk tree's node meshes; stale meshes use it.
    void SetNodeMeshResolution(uint8_t cells) { m_nodeMeshResolution = cells; }
    uint16_t GetExtraSize(uint32_t index) const { return m_extraSizes[index]; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    TerrainChunkTree& GetChunkTree() { return m_chunkTree; }
    const TerrainChunkTree& GetChunkTree() const { return m_chunkTree; }

    static bool CompareSortedChunks(const SortedChunk& a, const SortedChunk& b)
    {
        return a.distanceSquared > b.distanceSquared;
    }

private:
    bool IsInsideBox(float x, float z) const;
    bool LoadChunkSection(File& file, uint8_t version);
    bool LoadMaterialSection(File& file, uint8_t version);
    bool LoadVegetationSection(File& file, uint8_t version);
    void SaveChunkSection(File& file);
    void SaveLayerSections(File& file);
    // The vegetation pass (TerrainVegetation.cpp).
    void UpdateVegetation(Object* observer);
    void SortVisibleChunks(const Frustum& frustum, const Vector3& eye);
    void AddChunkAnchors(const SortedChunk& sorted, const Vector3& eye, const Frustum& frustum);

    Array<TerrainChunk, kMemCategoryTerrain> m_chunks;
    Array<GeometryModifier, kMemCategoryTerrain> m_geometryModifiers;
    Array<TerrainVegetationLayer, kMemCategoryTerrain> m_vegetationLayers;
    Array<TerrainRoadLayer, kMemCategoryTerrain> m_roadLayers;
    Array<TerrainMaterialLayer, kMemCategoryTerrain> m_materialLayers;
    GFXColor m_materialColors[kMaterialColorCount] = {0x000000FF, 0x404040FF, 0x808080FF, 0x000000FF};
    Box m_box{Vector3(), Vector3()};
    uint16_t m_chunkCountX = 0;
    uint16_t m_chunkCountZ = 0;
    uint8_t m_nodeMeshResolution = 32;
    uint8_t m_textureFilteringMode = 1;
    uint16_t m_extraSizes[kExtraSizeCount] = {1024, 1024, 1024};
    uint32_t m_flags = 0;
    float m_lodSwitchThreshold = 0.5f;
    Scene* m_scene = nullptr;
    TerrainChunkTree m_chunkTree;
    Array<SortedChunk, kMemCategoryTerrain> m_sortedChunks;
    String m_streamingURL;
};

} // namespace EngineCore
} // namespace Orrery

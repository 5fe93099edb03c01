// The sectors of a scene: a binary tree of axis-aligned boxes over its
// terrain and objects, the potentially-visible set some sectors carry, and
// the sector each object and terrain chunk-tree node records. Scene layer;
// owned by its Scene, created in the scene's constructor and deleted by its
// destructor. The tree comes from the scene file or is built by Sectorize.
// Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class Frustum;
class Object;
class Scene;
class Terrain;

// One bit per sector, least significant bit first: set when that sector may
// be seen from the owner. The byte count sits in the block's header. A plain
// handle: the owner releases it (sectors are moved by byte copy).
class SceneSectorPVS
{
public:
    // Zeroed bytes for sectorCount sectors; false, left empty, below 8
    // sectors or when the block cannot be had.
    bool Create(uint32_t sectorCount);
    void Release();
    bool IsEmpty() const { return m_bytes == nullptr; }
    uint32_t GetByteCount() const;
    uint8_t* GetBytes() const { return m_bytes; }
    // False for a bit past the set.
    bool IsSectorVisible(uint32_t sector) const;
    void SetSectorVisible(uint32_t sector, bool visible);

private:
    uint8_t* m_bytes = nullptr;
};

class SceneSectorManager : public ProgressData
{
public:
    enum SplitAxis : uint8_t
    {
        kAxisNone = 0,
        kAxisX = 1,
        kAxisY = 2,
        kAxisZ = 3
    };
    enum Flag : uint32_t
    {
        kFlagTerrainExtentOnly = 0x1,
        kFlagBalancedSplits = 0x2,
        kFlagClearedOnReset = 0x4
    };
    // A depth read from a file is cut to this (builds stop sooner still, see
    // Sectorize).
    enum : uint16_t { kMaxLoadedDepth = 20 };

    struct Sector
    {
        int32_t parent;
        int32_t upperChild;
        int32_t lowerChild;
        uint16_t depth;
        uint8_t stamp;
        uint8_t splitAxis;
        float splitPosition;
        Box box;
        SceneSectorPVS visibilitySet;
    };

    SceneSectorManager();
    ~SceneSectorManager() override;

    // The owner, not owned.
    void SetScene(Scene* scene) { m_scene = scene; }
    Scene* GetScene() const { return m_scene; }

    // Forgets the sectors and their sets (unloading); the settings stay.
    void Clear();
    // Rebuilds the tree over the scene's terrain and shapes, then places
    // every object and every node of the terrain's chunk tree. False without
    // a scene.
    bool Sectorize();

    // The deepest sector wholly holding box (the object's own box when null),
    // stored in the object; -1 outside the root. Without sectors nothing is
    // stored.
    int32_t ComputeObjectSector(Object* object, const Box* box);
    // -1 with no sectors or outside the root; a split plane belongs to the
    // upper side.
    int32_t FindSectorOfPoint(const Vector3& point) const;
    bool IsInVisibilityBox(const Vector3& point) const;
    // Whether objects in sectors a and b may meet: the same sector, either
    // outside the sectors (-1), or one above the other.
    bool AreSectorsNested(int32_t a, int32_t b) const;
    // Stamps the sectors the frustum meets with a new frame stamp; false with
    // no sectors.
    bool MarkSectorsInFrustum(const Frustum& frustum);

    // The sectors payload of the scene file, whose version gates the fields.
    // A tree that does not hold together is dropped (the load sectorizes).
    bool Load(File& file, uint8_t sceneFileVersion);
    bool Save(File& file) const;

    uint32_t GetSectorCount() const { return m_sectors.GetCount(); }
    const Sector& GetSectorAt(uint32_t index) const { return m_sectors[index]; }
    // Null for an index out of range or a sector without a set.
    const SceneSectorPVS* GetVisibilitySet(int32_t sector) const;
    SceneSectorPVS* GetVisibilitySet(int32_t sector)
    {
        return const_cast<SceneSectorPVS*>(static_cast<const SceneSectorManager*>(this)->GetVisibilitySet(sector));
    }
    // An empty set for the sector (seeing nothing) in place of its own, for
    // the tools that compute what sectors see; null for an index out of
    // range, below 8 sectors or when memory runs out.
    SceneSectorPVS* MakeVisibilitySet(int32_t sector);
    int32_t GetLeafCount() const { return m_leafCount; }
    uint8_t GetFrameStamp() const { return m_frameStamp; }

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    uint16_t GetMaxDepth() const { return m_maxDepth; }
    void SetMaxDepth(uint16_t depth) { m_maxDepth = depth; }
    uint16_t GetMaxContents() const { return m_maxContents; }
    void SetMaxContents(uint16_t contents) { m_maxContents = contents; }
    const Vector3& GetMinSectorSize() const { return m_minSectorSize; }
    void SetMinSectorSize(const Vector3& size) { m_minSectorSize = size; }
    const Box& GetLimitBox() const { return m_limitBox; }
    void SetLimitBox(const Box& box) { m_limitBox = box; }
    const Box& GetVisibilityBox() const { return m_visibilityBox; }
    void SetVisibilityBox(const Box& box) { m_visibilityBox = box; }
    uint16_t GetReservedSetting() const { return m_reservedSetting; }

    // Steps of Sectorize, public for the terrain and for tests.
    // The terrain's box when it has chunks (with room above and below), else
    // the shapes' and dynamic point lights'; all zeros when there is nothing.
    Box ComputeRootBox() const;
    void Subdivide(uint32_t sector, uint32_t depth);
    // The split axis (kAxisNone: no split) and its position.
    uint8_t ChooseSplit(uint32_t sector, bool horizontal, bool height, float& position) const;
    // Shape objects (and terrain chunks) wholly inside the box; their corners
    // go to points when given.
    uint32_t CountContents(const Box& box, Array<Vector3, kMemCategorySectoring>* points) const;

private:
    Box ComputeTerrainRootBox(const Terrain& terrain) const;
    Box ComputeObjectRootBox() const;
    bool AppendSector(int32_t parent, uint16_t depth, const Box& box);
    void ReleaseSets();
    // Parents before children, children in range and naming this parent.
    bool IsTreeSound() const;

    Scene* m_scene = nullptr;
    Array<Sector, kMemCategorySectoring> m_sectors;
    uint32_t m_flags = 0;
    uint16_t m_maxDepth = 10;
    uint16_t m_maxContents = 0;
    Vector3 m_minSectorSize{16.0f, 16.0f, 16.0f};
    Box m_limitBox{Vector3(-9999.0f, -9999.0f, -9999.0f), Vector3(9999.0f, 9999.0f, 9999.0f)};
    Box m_visibilityBox{Vector3(-9999.0f, -9999.0f, -9999.0f), Vector3(9999.0f, 9999.0f, 9999.0f)};
    uint16_t m_reservedSetting = 8;
    uint8_t m_frameStamp = 0;
    int32_t m_leafCount = 0;
};

} // namespace EngineCore
} // namespace Orrery

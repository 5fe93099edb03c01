// Per-object use of a mesh: the mesh, one material slot per subset, the
// skinning data of a skinned mesh and the instance's record. Graphics
// resource layer; owned by the shape attributes of an object, holds one
// reference on its mesh and on each material, and owns its skinning data.
// The instance's record is kept as the bytes it was loaded from until the
// mesh instance format is read here, so a loaded instance has no mesh yet.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class GFXMaterial;
class GFXIndexBuffer;
class GFXMesh;
class GFXSkeleton;
class GFXSkinningData;

class GFXMeshInstance
{
public:
    enum Flag : uint32_t
    {
        kFlagHasSkinningData = 0x20,
        kFlagCullingTrees = 0x80 // some subset is drawn through its culled index list
    };
    // Drawing options the renderer reads.
    enum Option : uint32_t
    {
        kOptionOccluder = 0x1,
        kOptionFacingBillboard = 0x2,   // turned towards the camera
        kOptionAxisBillboard = 0x10     // turned about its own Y axis only
    };
    // Bits of the flags word read from the instance's record.
    enum RecordFlag : uint32_t
    {
        kRecordFlagSphereBox0 = 0x2, // either bit boxes the shape as a cube around its sphere
        kRecordFlagSphereBox1 = 0x10
    };

    GFXMeshInstance() = default;
    ~GFXMeshInstance();
    GFXMeshInstance(const GFXMeshInstance&) = delete;
    GFXMeshInstance& operator=(const GFXMeshInstance&) = delete;

    // May be null.
    GFXMesh* GetMesh() const { return m_mesh; }
    // Holds one reference on the new mesh and drops the old one; a different
    // mesh empties the material slots (one per subset) and poses a skinned
    // mesh's skeleton. The same mesh again changes nothing.
    void SetMesh(GFXMesh* mesh);
    uint32_t GetFlags() const { return m_flags; }

    uint32_t GetMaterialCount() const { return m_materials.GetCount(); }
    // Null for an empty slot or an index past the slots.
    GFXMaterial* GetSubsetMaterial(uint32_t subset) const;
    // Holds one reference on the material; false for a subset past the slots.
    bool SetSubsetMaterial(uint32_t subset, GFXMaterial* material);

    uint32_t GetRecordFlags() const { return m_recordFlags; }
    void SetRecordFlags(uint32_t flags) { m_recordFlags = flags; }
    // Kernel time, in seconds, of the last frame that drew the instance.
    double GetLastDrawnTime() const { return m_lastDrawnTime; }
    void SetLastDrawnTime(double time) { m_lastDrawnTime = time; }

    // What the renderer reads per draw: the options above, the opacity byte
    // (255 opaque) and the masks a light's or projector's clip mask must
    // share a bit with.
    uint32_t GetOptions() const { return m_options; }
    void SetOptions(uint32_t options) { m_options = options; }
    uint8_t GetOpacity() const { return m_opacity; }
    void SetOpacity(uint8_t opacity) { m_opacity = opacity; }
    uint16_t GetLightMask() const { return m_lightMask; }
    void SetLightMask(uint16_t mask) { m_lightMask = mask; }
    uint16_t GetProjectorMask() const { return m_projectorMask; }
    void SetProjectorMask(uint16_t mask) { m_projectorMask = mask; }

    // Draws the subset through its culling tree: builds the subset's tree
    // unless it has one and keeps an index list of the instance's own, as
    // long as the subset's indices, that the renderer fills each frame with
    // the triangles in view. False for a subset that does not exist or has
    // no vertices, and (logged) for one of 65535 vertices or more.
    bool CreateCullingTree(uint32_t subset);
    // Releases the index lists; the subsets keep their trees.
    void DestroyCullingTrees();
    // The subset's culled index list, or null.
    GFXIndexBuffer* GetCulledIndexBuffer(uint32_t subset) const
    {
        return subset < m_culledIndices.GetCount() ? m_culledIndices[subset] : nullptr;
    }

    // Null unless the instance is skinned.
    GFXSkinningData* GetSkinningData() const { return m_skinningData; }
    // Replaces the skinning data by a pose of skeleton; false, leaving the
    // instance unskinned, when memory runs out.
    bool CreateSkinningData(GFXSkeleton* skeleton);
    void DestroySkinningData();

    // Takes what is left of the file's innermost section as the instance's
    // record; false when it cannot be read or kept.
    bool Load(File& file, uint8_t recordVersion);
    // Writes the kept record back. False for an instance with a mesh: its
    // record cannot be written yet, and writing the old one would lose it.
    bool Save(File& file);
    // Takes the source's mesh, materials, record and skinning; false when
    // memory runs out part-way.
    bool Copy(const GFXMeshInstance& source);

private:
    void ResizeMaterials(uint32_t count);

    GFXMesh* m_mesh = nullptr;
    Array<GFXMaterial*, kMemCategoryMeshes> m_materials;
    GFXSkinningData* m_skinningData = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_recordFlags = 0;
    double m_lastDrawnTime = 0.0;
    Buffer m_record;
    uint32_t m_options = 0;
    uint8_t m_opacity = 255;
    uint16_t m_lightMask = 0xFFFF;
    uint16_t m_projectorMask = 0xFFFF;
    // One per subset once a tree is asked for; null for subsets without.
    Array<GFXIndexBuffer*, kMemCategoryMeshes> m_culledIndices;
};

} // namespace EngineCore
} // namespace Orrery

// Mesh resources (type 2, "msh" files in "Meshes/"): an ordered list of
// drawable subsets, the mesh's bounding volumes and an optional skeleton.
// Graphics resource layer; created by the ResourceFactory (or built by the
// mesh generator and scripts), destroyed by its last Release. Owns its
// subsets; holds one reference on its skeleton. Main thread only.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Sphere.h"

namespace Orrery {
namespace EngineCore {

class GFXMeshSubset;
class GFXSkeleton;

class GFXMesh : public Resource
{
public:
    // The newest file version this class reads, and the one it writes.
    enum : uint8_t { kFileVersion = 10 };
    enum MeshFlags : uint32_t
    {
        kMeshFlagSkinned = 0x1 // a skeleton is named; other bits are carried
    };
    // Skinned subsets referring to more joints are skinned on the CPU.
    enum : uint32_t { kMaxGPUSkinningJoints = 18 };

    GFXMesh();
    // Frees the subsets and drops the skeleton.
    ~GFXMesh() override;
    void Release() override;
    uint32_t GetGraphicMemorySize() const override;
    // False when the file cannot be opened or its header is refused; a
    // missing skeleton or a mesh without subsets only warns.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;

    // Local space of the mesh.
    const Box& GetBox() const { return m_box; }
    void SetBox(const Box& box) { m_box = box; }
    const Sphere& GetSphere() const { return m_sphere; }
    void SetSphere(const Sphere& sphere) { m_sphere = sphere; }

    uint32_t GetMeshFlags() const { return m_meshFlags; }
    uint32_t GetSubsetCount() const { return m_subsets.GetCount(); }
    GFXMeshSubset* GetSubsetAt(uint32_t index) const { return m_subsets[index]; }
    // A new empty subset, owned by the mesh; null when memory runs out.
    GFXMeshSubset* AddSubset();
    // An index past the end changes nothing.
    void RemoveSubset(uint32_t index);
    void RemoveAllSubsets();

    bool IsSkinned() const { return (m_meshFlags & kMeshFlagSkinned) != 0; }
    void SetSkinned(bool skinned);
    // Null without one; the mesh holds one reference on it. Setting one binds
    // every subset's joints to it. Either way the name of a skeleton the file
    // named but that could not be loaded is forgotten.
    GFXSkeleton* GetSkeleton() const { return m_skeleton; }
    void SetSkeleton(GFXSkeleton* skeleton);

    // Every subset's box again, their union, and a sphere at the origin
    // around every position (radius at least 0.01).
    void UpdateBoundingVolumes();
    // The union of the boxes the subsets hold, and a sphere at the origin
    // around any box of the start values.
    void UpdateBoundingVolumesFromSubsets();
    // Triangles drawn at full detail: per subset the main index list's
    // count, or an unindexed subset's vertex count, over 3 (remainder
    // dropped). A subset without vertices counts none.
    uint32_t GetTriangleCount() const;
    // The vertices of every subset's buffer.
    uint32_t GetVertexCount() const;
    // A deep copy of source's subsets; shares its skeleton. False for null.
    bool Copy(const GFXMesh* source);

private:
    uint32_t m_meshFlags = 0;
    Sphere m_sphere;
    Box m_box;
    Array<GFXMeshSubset*, kMemCategoryMeshes> m_subsets;
    GFXSkeleton* m_skeleton = nullptr;
    // The skeleton the file named when it could not be loaded: saved back
    // (with the skinned bit) so that one missing file does not drop it.
    String m_missingSkeletonName;
};

} // namespace EngineCore
} // namespace Orrery

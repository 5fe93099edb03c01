// Mesh resources (type 2, "msh" files in "Meshes/"): drawable subsets of
// vertex and index buffers, with an optional skeleton.
// Graphics resource layer; created by the ResourceFactory, destroyed by its last Release.
// Its file content is not read yet: Load checks the file's header, and Save is
// refused so that no file is overwritten without its content; boxes,
// subsets and skeletons are set by their makers.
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
    // The newest file version this class reads.
    enum : uint8_t { kFileVersion = 10 };

    GFXMesh();
    // Frees the subsets and drops the skeleton.
    ~GFXMesh() override;
    void Release() override;
    // Opens the file and checks its header; false when it is missing, empty
    // or corrupted.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;

    // Local space of the mesh.
    const Box& GetBox() const { return m_box; }
    void SetBox(const Box& box) { m_box = box; }
    const Sphere& GetSphere() const { return m_sphere; }
    void SetSphere(const Sphere& sphere) { m_sphere = sphere; }

    uint32_t GetSubsetCount() const { return m_subsets.GetCount(); }
    GFXMeshSubset* GetSubsetAt(uint32_t index) const { return m_subsets[index]; }
    // A new empty subset, owned by the mesh; null when memory runs out.
    GFXMeshSubset* AddSubset();

    bool IsSkinned() const { return m_skinned; }
    void SetSkinned(bool skinned) { m_skinned = skinned; }
    // Null without one; the mesh holds one reference on it.
    GFXSkeleton* GetSkeleton() const { return m_skeleton; }
    void SetSkeleton(GFXSkeleton* skeleton);

private:
    Box m_box;
    Sphere m_sphere;
    Array<GFXMeshSubset*, kMemCategoryMeshes> m_subsets;
    bool m_skinned = false;
    GFXSkeleton* m_skeleton = nullptr;
};

} // namespace EngineCore
} // namespace Orrery

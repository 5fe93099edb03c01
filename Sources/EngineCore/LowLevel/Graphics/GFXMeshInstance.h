// Per-object use of a mesh: the mesh and, for a skinned mesh, its skinning
// data. Graphics resource layer; owned by the shape attributes of an object,
// holds one reference on its mesh and owns its skinning data. Materials,
// colour buffers and overrides come with the shapes that draw them.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXMesh;
class GFXSkeleton;
class GFXSkinningData;

class GFXMeshInstance
{
public:
    enum Flag : uint32_t
    {
        kFlagHasSkinningData = 0x20
    };

    GFXMeshInstance() = default;
    ~GFXMeshInstance();
    GFXMeshInstance(const GFXMeshInstance&) = delete;
    GFXMeshInstance& operator=(const GFXMeshInstance&) = delete;

    // May be null.
    GFXMesh* GetMesh() const { return m_mesh; }
    // Holds one reference on the new mesh and drops the old one.
    void SetMesh(GFXMesh* mesh);
    uint32_t GetFlags() const { return m_flags; }

    // Kernel time, in seconds, of the last frame that drew the instance.
    double GetLastDrawnTime() const { return m_lastDrawnTime; }
    void SetLastDrawnTime(double time) { m_lastDrawnTime = time; }

    // Null unless the instance is skinned.
    GFXSkinningData* GetSkinningData() const { return m_skinningData; }
    // Replaces the skinning data by a pose of skeleton; false, leaving the
    // instance unskinned, when memory runs out.
    bool CreateSkinningData(GFXSkeleton* skeleton);
    void DestroySkinningData();

private:
    GFXMesh* m_mesh = nullptr;
    GFXSkinningData* m_skinningData = nullptr;
    uint32_t m_flags = 0;
    double m_lastDrawnTime = 0.0;
};

} // namespace EngineCore
} // namespace Orrery

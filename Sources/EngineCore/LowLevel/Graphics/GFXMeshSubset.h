// One drawable part of a mesh: a primitive type over a vertex buffer and an
// optional index buffer. Graphics resource layer; owned by its GFXMesh and
// made by GFXMesh::AddSubset. Only the primitive type so far: the buffers
// come with the mesh file reader.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXMeshSubset
{
public:
    enum PrimitiveType : uint8_t
    {
        kPrimitiveTriangleList = 0
    };

    GFXMeshSubset() = default;
    GFXMeshSubset(const GFXMeshSubset&) = delete;
    GFXMeshSubset& operator=(const GFXMeshSubset&) = delete;

    uint8_t GetPrimitiveType() const { return m_primitiveType; }

private:
    uint8_t m_primitiveType = kPrimitiveTriangleList;
};

} // namespace EngineCore
} // namespace Orrery

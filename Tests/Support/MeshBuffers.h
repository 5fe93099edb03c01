// Vertex and index buffers of meshes built in code: positions of a format
// written straight into memory-only buffers, and read back. Shared by the
// mesh tests and the benchmarks; no test framework needed.
#pragma once

#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace MeshTest {

using Orrery::EngineCore::GFXIndexBuffer;
using Orrery::EngineCore::GFXMeshSubset;
using Orrery::EngineCore::GFXVertexBuffer;
using Orrery::EngineCore::Vector2;
using Orrery::EngineCore::Vector3;

// A buffer of the format holding count zero vertices; null on failure.
inline GFXVertexBuffer* NewVertices(uint8_t format, uint32_t count)
{
    GFXVertexBuffer* buffer = nullptr;
    GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageMemoryOnly, 0, count, buffer);
    return buffer;
}

inline void SetFloats(GFXVertexBuffer* vb, uint32_t i, int8_t offset, const float* values, uint32_t count)
{
    std::memcpy(vb->memory + i * vb->stride + offset, values, count * sizeof(float));
}
inline Vector3 Get3(const GFXVertexBuffer* vb, uint32_t i, int8_t offset)
{
    Vector3 v;
    std::memcpy(&v, vb->memory + i * vb->stride + offset, sizeof(v));
    return v;
}
inline Vector3 Position(const GFXVertexBuffer* vb, uint32_t i) { return Get3(vb, i, vb->positionOffset); }
inline Vector3 Normal(const GFXVertexBuffer* vb, uint32_t i) { return Get3(vb, i, vb->normalOffset); }
inline void SetPosition(GFXVertexBuffer* vb, uint32_t i, const Vector3& p) { SetFloats(vb, i, vb->positionOffset, &p.x, 3); }
inline void SetUV(GFXVertexBuffer* vb, uint32_t i, const Vector2& uv) { SetFloats(vb, i, vb->uv0Offset, &uv.x, 2); }

inline GFXIndexBuffer* NewIndices(const std::vector<uint32_t>& values, uint8_t size = 2)
{
    GFXIndexBuffer* buffer = nullptr;
    GFXIndexBuffer::Create(size, GFXVertexBuffer::kUsageMemoryOnly, 0, static_cast<uint32_t>(values.size()), buffer);
    for (uint32_t i = 0; buffer && i < values.size(); ++i)
    {
        if (size == 2)
            reinterpret_cast<uint16_t*>(buffer->memory)[i] = static_cast<uint16_t>(values[i]);
        else
            reinterpret_cast<uint32_t*>(buffer->memory)[i] = values[i];
    }
    return buffer;
}

inline std::vector<uint32_t> Indices(const GFXIndexBuffer* buffer)
{
    std::vector<uint32_t> values;
    for (uint32_t i = 0; buffer && i < buffer->indexCount; ++i)
        values.push_back(buffer->indexSize == 2 ? reinterpret_cast<const uint16_t*>(buffer->memory)[i]
                                                : reinterpret_cast<const uint32_t*>(buffer->memory)[i]);
    return values;
}

// Gives the subset a vertex buffer of the format at the positions and,
// when indices is not empty, an index buffer.
inline void Fill(GFXMeshSubset& subset, uint8_t format, const std::vector<Vector3>& positions,
                 const std::vector<uint32_t>& indices = {})
{
    GFXVertexBuffer* vb = NewVertices(format, static_cast<uint32_t>(positions.size()));
    for (uint32_t i = 0; vb && static_cast<uint8_t>(vb->positionOffset) != 0xFF && i < positions.size(); ++i)
        SetPosition(vb, i, positions[i]);
    subset.SetVertexBuffer(vb);
    if (vb)
        vb->Release();
    if (!indices.empty())
    {
        GFXIndexBuffer* ib = NewIndices(indices);
        subset.SetIndexBuffer(ib);
        ib->Release();
    }
}

} // namespace MeshTest

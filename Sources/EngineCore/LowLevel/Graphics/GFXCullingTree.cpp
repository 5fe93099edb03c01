#include "GFXCullingTree.h"

#include "GFXIndexBuffer.h"
#include "GFXVertexBuffer.h"

namespace Orrery {
namespace EngineCore {

bool GFXCullingTree::Build(GFXVertexBuffer* vertices, GFXIndexBuffer* indices, uint32_t trianglesPerLeaf)
{
    (void)trianglesPerLeaf; // one leaf holds everything until the tree divides
    m_indices.RemoveAll();
    if (!vertices || !vertices->vertexCount || vertices->vertexCount > kMaxVertexCount ||
        (indices && (!indices->indexCount || !indices->memory)))
        return false;
    const uint32_t count = indices ? indices->indexCount : vertices->vertexCount;
    const uint32_t whole = count - count % 3;
    if (!m_indices.Grow(whole))
        return false;
    for (uint32_t t = 0; t < whole; t += 3)
    {
        uint32_t corner[3];
        for (uint32_t k = 0; k < 3; ++k)
            corner[k] = indices ? indices->IndexAt(t + k) : t + k;
        if (corner[0] >= vertices->vertexCount || corner[1] >= vertices->vertexCount ||
            corner[2] >= vertices->vertexCount)
            continue;
        for (uint32_t k = 0; k < 3; ++k)
            m_indices.Add(static_cast<uint16_t>(corner[k]));
    }
    return true;
}

bool GFXCullingTree::Query(GFXIndexBuffer* destination) const
{
    const uint32_t count = m_indices.GetCount();
    if (!destination || destination->indexCount < count)
        return false;
    if (!count)
    {
        destination->drawCount = 0;
        return true;
    }
    if (!destination->Lock(GFXVertexBuffer::kLockWrite, 0, count, 0))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t value = m_indices[i];
        if (destination->indexSize == 2)
            reinterpret_cast<uint16_t*>(destination->locked)[i] = static_cast<uint16_t>(value);
        else
            reinterpret_cast<uint32_t*>(destination->locked)[i] = value;
    }
    destination->Unlock();
    destination->drawCount = count;
    return true;
}

} // namespace EngineCore
} // namespace Orrery

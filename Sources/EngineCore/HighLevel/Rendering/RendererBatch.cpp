// The Renderer's batch buffers: runs of small mesh subsets baked into world
// space and appended to shared dynamic buffers, drawn once with the identity
// model matrix.
#include "Renderer.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {

// Both counts are only starting sizes. The first append that does not fit takes BatchEnsureRoom
// straight to the growth floor, so 512 vertices become 32768 in one step.
const uint32_t kBatchInitialIndexCount = 1024;
const uint32_t kBatchInitialVertexCount = 512;
// The least a batch buffer grows to, and the count a batch stays below.
const uint32_t kBatchGrowthFloor = 32768;
// AppendToBatchChecked multiplies this by m_batchVertexLimit and m_batchIndexReserveUnit to get
// the room that must remain after an append for the batch to go on.
const uint32_t kBatchReserveFactor = 8;
const uint8_t kBatchIndexSize = 2;
// The row is the reversed layout flag and the column is whether colour is present. BatchIsFormat,
// BatchHasOwnColor and the layout choice in AppendToBatchChecked repeat these numbers, so a change
// here has to be made there too.
const uint8_t kBatchFormats[2][2] = {{1, 15}, {17, 18}};
const float kBatchEpsilon = 1e-6f;
// Compared with a squared length, so it corresponds to a normal about 1e-5 long.
const float kBatchNormalEpsilon = 1e-10f;

enum BatchTransform
{
    kBatchTranslate, // positions moved, normals copied
    kBatchRotate,    // 3 by 3 block applied, normal lengths kept
    kBatchScale      // 3 by 3 block applied, normals renormalised
};

// One append's vertex copy: where to read, where to write, what to apply.
struct BatchCopy
{
    const uint8_t* source;
    uint32_t sourceStride;
    uint8_t sourcePosition, sourceNormal, sourceUV;
    const uint8_t* colors; // null: no colour written
    uint32_t colorStride;
    uint8_t colorOffset;
    const uint8_t* indices; // the source's indices when expanded
    uint8_t indexSize;
    uint8_t* destination; // at the first vertex written
    uint32_t destinationStride;
    uint8_t destinationPosition, destinationNormal, destinationColor, destinationUV;
    uint32_t count;
    float m[16];
    // Kept apart from m because BatchClassify divides it by m[15] for a pure translation, while m
    // stays a plain copy of the model matrix.
    float t[3];
    float uvOffset[2], uvScale[2];

    // Maps the i-th index to its vertex number. Only widths of 2 and 4 bytes are handled, which
    // BatchIndicesInRange has checked before an expanded copy runs. The memcpy reads work at any
    // alignment.
    uint32_t SourceVertex(uint32_t i) const
    {
        if (indexSize == 2)
        {
            uint16_t value;
            std::memcpy(&value, indices + i * 2, 2);
            return value;
        }
        uint32_t value;
        std::memcpy(&value, indices + i * 4, 4);
        return value;
    }
};

// One tight loop per combination: the choices are template arguments, so
// none of them is tested per vertex.
template <int kTransform, bool kExpanded, bool kUV, bool kColor>
void BatchCopyVertices(const BatchCopy& shared)
{
    // A local copy: the byte writes below may alias anything reachable, so
    // fields read through the reference would be reloaded for every vertex.
    const BatchCopy c = shared;
    // Points into the local copy rather than into shared, so the matrix gains from that copy as
    // well.
    const float* m = c.m;
    for (uint32_t i = 0; i < c.count; ++i)
    {
        // An expanded copy writes one vertex per index, so shared vertices are duplicated: indices
        // 0, 1, 2, 2, 1, 3 over four source vertices give six written vertices.
        const uint32_t s = kExpanded ? c.SourceVertex(i) : i;
        // The product is widened to size_t first, so a large vertex number times the stride does
        // not wrap at 32 bits where size_t is wider.
        const uint8_t* from = c.source + static_cast<size_t>(s) * c.sourceStride;
        uint8_t* to = c.destination + static_cast<size_t>(i) * c.destinationStride;
        float p[3], q[3];
        std::memcpy(p, from + c.sourcePosition, sizeof(p));
        if (kTransform == kBatchTranslate)
        {
            const float out[3] = {p[0] + c.t[0], p[1] + c.t[1], p[2] + c.t[2]};
            std::memcpy(to + c.destinationPosition, out, sizeof(out));
            // Without a rotation or scale the normal stays valid, so its twelve bytes go straight
            // across.
            std::memcpy(to + c.destinationNormal, from + c.sourceNormal, sizeof(q));
        }
        else
        {
            std::memcpy(q, from + c.sourceNormal, sizeof(q));
            // The position is a row vector: x, y and z weigh m[0], m[4] and m[8] for the new x.
            // With m[1] = 1, m[4] = -1, m[10] = 1 and the rest of the block zero, (1, 0, 0)
            // becomes (0, 1, 0) before the translation is added.
            const float out[3] = {p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + c.t[0],
                                  p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + c.t[1],
                                  p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + c.t[2]};
            // Normals are directions, so they go through the 3 by 3 block without the translation.
            float n[3] = {q[0] * m[0] + q[1] * m[4] + q[2] * m[8], q[0] * m[1] + q[1] * m[5] + q[2] * m[9],
                          q[0] * m[2] + q[1] * m[6] + q[2] * m[10]};
            if (kTransform == kBatchScale)
            {
                const float squared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
                // A block that doubles sizes turns (0, 0, 1) into (0, 0, 2): squared is 4 and
                // scale is 0.5, which restores length 1. A normal too short to divide by becomes
                // zero instead of infinite.
                const float scale = squared > kBatchNormalEpsilon ? 1.0f / std::sqrt(squared) : 0.0f;
                n[0] *= scale, n[1] *= scale, n[2] *= scale;
            }
            std::memcpy(to + c.destinationPosition, out, sizeof(out));
            std::memcpy(to + c.destinationNormal, n, sizeof(n));
        }
        // Colours are looked up with the same source vertex number as positions, even when they
        // come from another buffer. That is why BatchCanRead wants at least as many colour
        // vertices as source vertices.
        if (kColor)
            std::memcpy(to + c.destinationColor,
                        c.colors + static_cast<size_t>(s) * c.colorStride + c.colorOffset, sizeof(uint32_t));
        if (kUV)
        {
            float uv[2];
            std::memcpy(uv, from + c.sourceUV, sizeof(uv));
            // Scale comes before offset: a coordinate of 0.5 with scale 0.25 and offset 0.5
            // becomes 0.625.
            uv[0] = uv[0] * c.uvScale[0] + c.uvOffset[0];
            uv[1] = uv[1] * c.uvScale[1] + c.uvOffset[1];
            std::memcpy(to + c.destinationUV, uv, sizeof(uv));
        }
        else
            std::memcpy(to + c.destinationUV, from + c.sourceUV, 2 * sizeof(float));
    }
}

typedef void (*BatchCopyFunction)(const BatchCopy&);

// Each picker turns one run-time flag into a template argument and passes the rest on. Three
// transforms and three flags make 24 loops in total.
template <int kTransform, bool kExpanded, bool kUV>
BatchCopyFunction BatchPickColor(bool color)
{
    return color ? &BatchCopyVertices<kTransform, kExpanded, kUV, true>
                 : &BatchCopyVertices<kTransform, kExpanded, kUV, false>;
}

template <int kTransform, bool kExpanded>
BatchCopyFunction BatchPickUV(bool uv, bool color)
{
    return uv ? BatchPickColor<kTransform, kExpanded, true>(color)
              : BatchPickColor<kTransform, kExpanded, false>(color);
}

template <int kTransform>
BatchCopyFunction BatchPickExpanded(bool expanded, bool uv, bool color)
{
    return expanded ? BatchPickUV<kTransform, true>(uv, color) : BatchPickUV<kTransform, false>(uv, color);
}

// Runs once per written append, so the combination is decided here and not inside the loop. The
// last return takes whatever is neither translate nor rotate, so the caller has to reject the -1
// of BatchClassify first.
BatchCopyFunction BatchPickCopy(int transform, bool expanded, bool uv, bool color)
{
    if (transform == kBatchTranslate)
        return BatchPickExpanded<kBatchTranslate>(expanded, uv, color);
    if (transform == kBatchRotate)
        return BatchPickExpanded<kBatchRotate>(expanded, uv, color);
    return BatchPickExpanded<kBatchScale>(expanded, uv, color);
}

// Classifies the model matrix and fills the copy's matrix and translation;
// -1 for a mirroring (or NaN) matrix.
int BatchClassify(const Matrix44& model, BatchCopy& copy)
{
    const float* m = model.m;
    std::memcpy(copy.m, m, sizeof(copy.m));
    copy.t[0] = m[12], copy.t[1] = m[13], copy.t[2] = m[14];
    // The comparison is exact on purpose of the shortcut: a block that differs from identity even
    // slightly must go through the matrix path, because the translate loop ignores m altogether.
    if (m[0] == 1.0f && m[5] == 1.0f && m[10] == 1.0f && m[1] == 0.0f && m[2] == 0.0f && m[4] == 0.0f &&
        m[6] == 0.0f && m[8] == 0.0f && m[9] == 0.0f)
    {
        // With m[15] = 2 a translation of 10 becomes 5. An m[15] close to zero gives a zero
        // translation instead of a division by zero.
        const float w = std::fabs(m[15]) >= kBatchEpsilon ? 1.0f / m[15] : 0.0f;
        copy.t[0] *= w, copy.t[1] *= w, copy.t[2] *= w;
        return kBatchTranslate;
    }
    // The determinant of the 3 by 3 block, that is, the signed factor by which it changes volumes.
    const float d = m[2] * (m[4] * m[9] - m[5] * m[8]) + m[0] * (m[5] * m[10] - m[6] * m[9]) +
                    m[1] * (m[6] * m[8] - m[4] * m[10]);
    // Written as a negated comparison so that NaN fails too. A mirroring block would turn the
    // triangles' winding around, and the append copies indices in their original order.
    if (!(d >= 0.0f))
        return -1;
    // A pure rotation has determinant 1 and needs no renormalising. A uniform scale of 2 gives 8
    // and takes the scale loop, as does a flattening block with determinant 0.
    return std::fabs(d - 1.0f) >= kBatchEpsilon ? kBatchScale : kBatchRotate;
}

bool BatchIsFormat(uint8_t format)
{
    return format == 1 || format == 15 || format == 17 || format == 18;
}

// These are the two colour formats of kBatchFormats. A source in one of them can serve as its own
// colour source.
bool BatchHasOwnColor(uint8_t format)
{
    return format == 15 || format == 18;
}

// Every index below the vertex count: expanded sources are read by them.
bool BatchIndicesInRange(const GFXIndexBuffer* indices, uint32_t vertexCount)
{
    // SourceVertex treats a width other than 2 as 4 bytes, so other widths have to stop here.
    if (!indices->memory || (indices->indexSize != 2 && indices->indexSize != 4))
        return false;
    // Walks the whole index buffer on each indexed append. With four vertices, index 3 passes and
    // index 4 refuses the source; an empty index buffer passes.
    for (uint32_t i = 0; i < indices->indexCount; ++i)
    {
        if (indices->IndexAt(i) >= vertexCount)
            return false;
    }
    return true;
}

// Grows by doubling, at least to the floor, until needed fits; a single
// growth step could still leave too little room. Resizing sets the used
// count to the new capacity: the batch's own count is kept, so that a
// refused append leaves it as it was.
template <class Buffer>
bool BatchEnsureRoom(Buffer* buffer, uint32_t capacity, uint64_t needed, bool (Buffer::*resize)(uint32_t))
{
    // Counted in 64 bits so that doubling cannot wrap. From a capacity of 512, a need of 600 gives
    // 32768, and a need of 70000 goes through 32768 and 65536 to 131072.
    uint64_t grown = capacity;
    while (grown < needed)
        grown = 2 * grown > kBatchGrowthFloor ? 2 * grown : kBatchGrowthFloor;
    // Enough room already: the buffer is not resized.
    if (grown == capacity)
        return true;
    const uint32_t used = buffer->drawCount;
    // A size that does not fit 32 bits fails without calling the resize, so the cast never
    // shortens it.
    const bool resized = grown <= UINT32_MAX && (buffer->*resize)(static_cast<uint32_t>(grown));
    buffer->drawCount = used;
    return resized;
}

// Whether the copy can read every vertex, index and colour of the source,
// with float attributes: sources it would read past or misread are refused.
bool BatchCanRead(const GFXVertexBuffer* source, const GFXIndexBuffer* sourceIndices,
                  const GFXVertexBuffer* colorSource)
{
    // The loops read positions, normals and texture coordinates as floats, so fixed-point vertices
    // would be misread.
    if (!source->memory || !BatchIsFormat(source->format) || (source->flags & GFXVertexBuffer::kFlagFixedPoint))
        return false;
    // A colour source is optional, but one that is given must hold a colour attribute for each
    // source vertex.
    if (colorSource && (colorSource->colorOffset == GFXVertexBuffer::kAttributeAbsent || !colorSource->memory ||
                        colorSource->vertexCount < source->vertexCount))
        return false;
    // Checked for both uses of the indices: an expanded copy reads vertices through them, and
    // AppendBatchIndices adds them to the batch's base vertex, where one out of range would point
    // at another append's vertices.
    return !sourceIndices || BatchIndicesInRange(sourceIndices, source->vertexCount);
}

// Writes copy.count vertices at V of destination with the loop of this
// call's combination; expandedIndices: the source's indices when it is read
// one vertex per index. A failed lock writes nothing.
void BatchWriteVertices(BatchCopy& copy, int transform, GFXVertexBuffer* destination, uint32_t V,
                        const GFXIndexBuffer* expandedIndices, const GFXVertexBuffer* colorSource)
{
    if (!copy.count || !destination->Lock(GFXVertexBuffer::kLockWrite, V, copy.count, 0))
        return;
    // Offset 0 and scale 1, within the epsilon, leave the coordinates alone, so the loop that
    // copies their eight bytes unchanged is picked.
    const bool uv = std::fabs(copy.uvOffset[0]) >= kBatchEpsilon || std::fabs(copy.uvOffset[1]) >= kBatchEpsilon ||
                    std::fabs(copy.uvScale[0] - 1.0f) >= kBatchEpsilon ||
                    std::fabs(copy.uvScale[1] - 1.0f) >= kBatchEpsilon;
    // The destination decides too: a batch opened without colour has nowhere to put one, so a
    // later source's colours are dropped.
    const bool color = colorSource && destination->colorOffset != GFXVertexBuffer::kAttributeAbsent;
    // The lock was taken at V, so the loop counts its vertices from zero. The pointer is used only
    // until Unlock.
    copy.destination = destination->locked;
    copy.colors = color ? colorSource->memory : nullptr;
    copy.colorStride = color ? colorSource->stride : 0;
    copy.colorOffset = color ? colorSource->colorOffset : 0;
    copy.indices = expandedIndices ? expandedIndices->memory : nullptr;
    copy.indexSize = expandedIndices ? expandedIndices->indexSize : 0;
    BatchPickCopy(transform, expandedIndices != nullptr, uv, color)(copy);
    destination->Unlock();
}

// Fills everything that follows from the two vertex layouts. The destination pointer is left to
// BatchWriteVertices, since it comes from the lock. The destination's colour offset may be the
// absent marker here and is used only when the colour loop is picked.
void BatchSetSourceLayout(BatchCopy& c, const GFXVertexBuffer* source, const GFXVertexBuffer* destination)
{
    c.source = source->memory;
    c.sourceStride = source->stride;
    c.sourcePosition = source->positionOffset;
    c.sourceNormal = source->normalOffset;
    c.sourceUV = source->uv0Offset;
    c.destinationStride = destination->stride;
    c.destinationPosition = destination->positionOffset;
    c.destinationNormal = destination->normalOffset;
    c.destinationColor = destination->colorOffset;
    c.destinationUV = destination->uv0Offset;
}

} // namespace

// Makes only the buffers that are missing, for the device's current layout, so it can be called
// again, for example after the device has switched layouts. A null device counts as not reversed.
bool Renderer::CreateBatchBuffers()
{
    if (!m_batchIndexBuffer &&
        GFXIndexBuffer::Create(kBatchIndexSize, GFXIndexBuffer::kUsageDynamic, 0, kBatchInitialIndexCount,
                               m_batchIndexBuffer))
        m_batchIndexBuffer->drawCount = 0;
    const int reversed = m_device && m_device->UsesReversedVertexFormats() ? 1 : 0;
    for (int color = 0; color < 2; ++color)
    {
        // A reference to the member slot, so that Create stores the new buffer in the renderer
        // itself.
        GFXVertexBuffer*& buffer = m_batchVertexBuffers[reversed][color];
        if (!buffer && GFXVertexBuffer::Create(kBatchFormats[reversed][color], GFXVertexBuffer::kUsageDynamic, 0,
                                               kBatchInitialVertexCount, buffer))
            buffer->drawCount = 0;
    }
    // The result does not tell whether the creations succeeded. AppendToBatchChecked tests the
    // buffers it needs for null and refuses the append.
    return true;
}

// Releases the buffers of both layouts, whichever one the device uses now. The slots are nulled,
// so a second call does nothing and CreateBatchBuffers can start afresh.
void Renderer::DestroyBatchBuffers()
{
    if (m_batchIndexBuffer)
        m_batchIndexBuffer->Release();
    m_batchIndexBuffer = nullptr;
    for (auto& layout : m_batchVertexBuffers)
    {
        for (GFXVertexBuffer*& buffer : layout)
        {
            if (buffer)
                buffer->Release();
            buffer = nullptr;
        }
    }
    // These point at buffers owned by the members above, so they are cleared without a release of
    // their own.
    m_currentBatchVertexBuffer = nullptr;
    m_currentBatchIndexBuffer = nullptr;
}

// Chooses by the device's layout, whereas an append that opens a batch chooses by the source's
// format. Null when that buffer has not been made.
GFXVertexBuffer* Renderer::GetBatchVertexBuffer(bool withColor) const
{
    const int reversed = m_device && m_device->UsesReversedVertexFormats() ? 1 : 0;
    return m_batchVertexBuffers[reversed][withColor ? 1 : 0];
}

// Ends the current batch but keeps the buffers and their capacity. A null current vertex buffer is
// the mark of no open batch, so the next append opens one and chooses its buffers again. The
// counts have to be zeroed before the pointers are dropped.
void Renderer::ResetBatch()
{
    if (m_currentBatchIndexBuffer)
        m_currentBatchIndexBuffer->drawCount = 0;
    if (m_currentBatchVertexBuffer)
        m_currentBatchVertexBuffer->drawCount = 0;
    m_currentBatchIndexBuffer = nullptr;
    m_currentBatchVertexBuffer = nullptr;
}

// False covers two cases: the source was refused, or it was appended and the batch is now full. A
// caller that would draw a refused source another way needs AppendToBatchChecked to tell them
// apart.
bool Renderer::AppendToBatch(GFXVertexBuffer* source, GFXIndexBuffer* sourceIndices, GFXVertexBuffer* colorSource,
                             const float texcoordOffset[2], const float texcoordScale[2])
{
    return AppendToBatchChecked(source, sourceIndices, colorSource, texcoordOffset, texcoordScale) == kBatchMore;
}

// Validates the source, opens a batch if none is open, makes room, then writes indices and
// vertices and advances the used counts. kBatchMore and kBatchFull both mean the source is in the
// batch; kBatchRefused leaves the used counts as they were.
Renderer::BatchAppend Renderer::AppendToBatchChecked(GFXVertexBuffer* source, GFXIndexBuffer* sourceIndices,
                                                     GFXVertexBuffer* colorSource, const float texcoordOffset[2],
                                                     const float texcoordScale[2])
{
    if (!m_device || !source)
        return kBatchRefused;
    // Done before the batch is opened, because the presence of a colour source selects the colour
    // buffer.
    if (!colorSource && BatchHasOwnColor(source->format))
        colorSource = source;
    BatchCopy copy;
    // The world transform comes from the device's inputs, so the caller must have set the model
    // matrix before appending.
    const int transform = BatchClassify(m_device->GetInputDatas().model, copy);
    // These refusals come before any batch state is touched, so a batch already open can still be
    // drawn.
    if (transform < 0 || !BatchCanRead(source, sourceIndices, colorSource))
        return kBatchRefused;
    const bool opening = !m_currentBatchVertexBuffer;
    if (opening)
    {
        // A layout whose buffers were never made (the device's other one) is refused.
        const int reversed = source->format == 17 || source->format == 18 ? 1 : 0;
        GFXVertexBuffer* destination = m_batchVertexBuffers[reversed][colorSource ? 1 : 0];
        if (!destination || (sourceIndices && !m_batchIndexBuffer))
            return kBatchRefused;
        // The opening append fixes the vertex layout, and whether the batch is indexed, until
        // ResetBatch.
        m_currentBatchVertexBuffer = destination;
        m_currentBatchIndexBuffer = sourceIndices ? m_batchIndexBuffer : nullptr;
    }
    GFXVertexBuffer* vertices = m_currentBatchVertexBuffer;
    GFXIndexBuffer* indices = m_currentBatchIndexBuffer;
    // An indexed source in a batch opened without indices is written out vertex by vertex. The
    // reverse case, an unindexed source in an indexed batch, gets consecutive indices instead.
    const bool expanded = sourceIndices && !indices;
    // For a quad of four vertices and six indices, an indexed batch takes n = 4 and k = 6, while
    // an unindexed batch takes n = 6 and has no use for k.
    const uint32_t n = expanded ? sourceIndices->indexCount : source->vertexCount;
    const uint32_t k = sourceIndices && !expanded ? sourceIndices->indexCount : source->vertexCount;
    const uint32_t V = vertices->drawCount;
    const uint32_t U = indices ? indices->drawCount : 0;
    // Both buffers get their room before either is written, so a refusal cannot leave indices that
    // point at vertices never added.
    if ((indices && !BatchEnsureRoom(indices, indices->indexCount, uint64_t(U) + k, &GFXIndexBuffer::Resize)) ||
        !BatchEnsureRoom(vertices, vertices->vertexCount, uint64_t(V) + n, &GFXVertexBuffer::Resize))
    {
        // Only an append that opened the batch closes it again; an older batch keeps its earlier
        // contents and stays open.
        if (opening)
            ResetBatch();
        return kBatchRefused;
    }
    if (indices)
        AppendBatchIndices(sourceIndices, V, U, k);
    copy.uvOffset[0] = texcoordOffset[0], copy.uvOffset[1] = texcoordOffset[1];
    copy.uvScale[0] = texcoordScale[0], copy.uvScale[1] = texcoordScale[1];
    copy.count = n;
    BatchSetSourceLayout(copy, source, vertices);
    BatchWriteVertices(copy, transform, vertices, V, expanded ? sourceIndices : nullptr, colorSource);
    const uint64_t usedVertices = uint64_t(V) + n;
    // The cap at the capacity also keeps the 64-bit sum within the 32-bit count.
    vertices->drawCount = static_cast<uint32_t>(usedVertices < vertices->vertexCount ? usedVertices
                                                                                     : vertices->vertexCount);
    const uint64_t usedIndices = indices ? uint64_t(U) + k : 0;
    // With a vertex limit of 100 the reserve is 800, so the batch asks for more up to 31967 used
    // vertices and reports full from 31968.
    const uint64_t reserve = uint64_t(kBatchReserveFactor) * m_batchVertexLimit;
    const uint64_t indexReserve = uint64_t(kBatchReserveFactor) * m_batchIndexReserveUnit;
    // Both sums must stay below the floor. For an unindexed batch the used indices count as zero,
    // yet the index reserve still applies.
    return usedVertices + reserve < kBatchGrowthFloor && usedIndices + indexReserve < kBatchGrowthFloor ? kBatchMore
                                                                                                   : kBatchFull;
}

// Indices of an append: V + i for an unindexed source, V + its own index
// otherwise, stored at the batch buffer's width.
void Renderer::AppendBatchIndices(GFXIndexBuffer* sourceIndices, uint32_t V, uint32_t U, uint32_t k)
{
    GFXIndexBuffer* indices = m_currentBatchIndexBuffer;
    // Locks only the range being added, so i starts from zero in the locked memory. An empty
    // append skips the lock.
    if (k && indices->Lock(GFXIndexBuffer::kLockWrite, U, k, 0))
    {
        for (uint32_t i = 0; i < k; ++i)
        {
            // Moves the index to where the append's vertices begin: with V = 100, source index 3
            // becomes 103.
            const uint32_t value = V + (sourceIndices ? sourceIndices->IndexAt(i) : i);
            if (indices->indexSize == 2)
            {
                // The batch index buffer is created with 2-byte indices, so the shifted value has
                // to be below 65536 to survive this cast. Ending a batch once kBatchFull is
                // returned keeps V far below that.
                const uint16_t shortValue = static_cast<uint16_t>(value);
                std::memcpy(indices->locked + i * 2, &shortValue, 2);
            }
            else
                std::memcpy(indices->locked + i * 4, &value, 4);
        }
        indices->Unlock();
    }
    const uint64_t used = uint64_t(U) + k;
    indices->drawCount = static_cast<uint32_t>(used < indices->indexCount ? used : indices->indexCount);
}

} // namespace EngineCore
} // namespace Orrery

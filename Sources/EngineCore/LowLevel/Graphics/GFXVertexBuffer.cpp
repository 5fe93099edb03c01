#include "GFXVertexBuffer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
struct VertexLayout
{
    uint8_t format, stride;
    int8_t position, normal, uv0, uv1, uv2, color, skinWeights, skinIndices, tangent;
};
// Every vertex format: byte offsets in a vertex, -1 for an absent attribute.
const VertexLayout kVertexLayouts[] = {
    {1, 32, 0, 12, 24, -1, -1, -1, -1, -1, -1},
    {2, 40, 0, 12, 24, -1, -1, -1, 32, 36, -1},
    {3, 4, -1, -1, -1, -1, -1, 0, -1, -1, -1},
    {4, 16, -1, -1, -1, -1, -1, -1, -1, -1, 0},
    {5, 16, 0, -1, -1, -1, -1, 12, -1, -1, -1},
    {6, 24, 0, -1, 16, -1, -1, 12, -1, -1, -1},
    {7, 8, -1, -1, 0, -1, -1, -1, -1, -1, -1},
    {8, 44, 0, 12, 28, 36, -1, 24, -1, -1, -1},
    {9, 40, 0, 12, 24, 32, -1, -1, -1, -1, -1},
    {10, 48, 0, 12, 24, 32, -1, -1, 40, 44, -1},
    {11, 52, 0, 12, 28, 36, 44, 24, -1, -1, -1},
    {12, 44, 0, 12, 28, -1, -1, 24, 36, 40, -1},
    {13, 52, 0, 12, 28, 36, -1, 24, 44, 48, -1},
    {14, 60, 0, 12, 28, 36, 44, 24, 52, 56, -1},
    {15, 36, 0, 12, 28, -1, -1, 24, -1, -1, -1},
    {16, 24, 12, -1, 0, -1, -1, 8, -1, -1, -1},
    {17, 32, 20, 8, 0, -1, -1, -1, -1, -1, -1},
    {18, 36, 24, 12, 0, -1, -1, 8, -1, -1, -1},
    {19, 16, 4, -1, -1, -1, -1, 0, -1, -1, -1},
    {20, 20, 0, -1, 12, -1, -1, -1, -1, -1, -1},
    {21, 20, 8, -1, 0, -1, -1, -1, -1, -1, -1},
};

const VertexLayout* FindVertexLayout(uint8_t format)
{
    for (const VertexLayout& layout : kVertexLayouts)
    {
        if (layout.format == format)
            return &layout;
    }
    return nullptr;
}

GFXDevice* GetDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetGFXDevice() : nullptr;
}
} // namespace

GFXVertexBuffer::~GFXVertexBuffer() { FreeData(); }

void GFXVertexBuffer::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXVertexBuffer::SetupFormat(uint8_t vertexFormat)
{
    const VertexLayout* layout = FindVertexLayout(vertexFormat);
    if (!layout)
        return false;
    format = vertexFormat;
    stride = layout->stride;
    positionOffset = layout->position;
    normalOffset = layout->normal;
    uv0Offset = layout->uv0;
    uv1Offset = layout->uv1;
    uv2Offset = layout->uv2;
    colorOffset = layout->color;
    skinWeightsOffset = layout->skinWeights;
    skinIndicesOffset = layout->skinIndices;
    tangentOffset = layout->tangent;
    return true;
}

bool GFXVertexBuffer::Create(uint8_t format, uint8_t usage, uint32_t flag, uint32_t count, GFXVertexBuffer*& out)
{
    out = nullptr;
    GFXVertexBuffer* buffer = Memory::New<GFXVertexBuffer>(kMemCategoryMeshes);
    if (!buffer)
    {
        Log::Error(kLogCategoryRendering, "Not enough memory to allocate vertex buffer");
        return false;
    }
    buffer->usage = usage;
    buffer->creationFlag = flag;
    if (!buffer->SetupFormat(format) || !buffer->Resize(count))
    {
        buffer->Release();
        return false;
    }
    out = buffer;
    return true;
}

bool GFXVertexBuffer::Resize(uint32_t count)
{
    if (memory && count == vertexCount)
        return true;
    const uint64_t bytes = static_cast<uint64_t>(count) * stride;
    if (bytes > UINT32_MAX || !stride)
        return false;
    uint8_t* data = nullptr;
    if (bytes)
    {
        data = static_cast<uint8_t*>(Memory::Alloc(static_cast<uint32_t>(bytes), kMemCategoryMeshes, __FILE__, __LINE__));
        if (!data)
        {
            Log::Error(kLogCategoryRendering, "Not enough memory to allocate vertex buffer data");
            return false;
        }
        const uint64_t kept = static_cast<uint64_t>(vertexCount < count ? vertexCount : count) * stride;
        if (memory && kept)
            std::memcpy(data, memory, kept);
        std::memset(data + kept, 0, bytes - kept);
    }
    const uint32_t keptCount = vertexCount < count ? vertexCount : count;
    FreeData();
    memory = data;
    m_ownsMemory = true;
    vertexCount = drawCount = count;
    CreateDeviceBuffer();
    if (deviceHandle && keptCount && Lock(kLockWrite, 0, keptCount, 0))
        Unlock();
    return true;
}

void GFXVertexBuffer::FreeData()
{
    DestroyDeviceBuffer();
    if (m_ownsMemory && memory)
        Memory::Free(memory, static_cast<uint32_t>(vertexCount * stride));
    memory = nullptr;
    m_ownsMemory = false;
    vertexCount = drawCount = 0;
}

void GFXVertexBuffer::CreateDeviceBuffer()
{
    GFXDevice* device = GetDevice();
    const uint32_t bytes = vertexCount * stride;
    if (usage == kUsageMemoryOnly || !bytes || !device || !device->CreateVertexBuffer(deviceHandle, stride, bytes, usage))
        return;
    Memory::AddGraphicAllocation(this, bytes);
}

void GFXVertexBuffer::DestroyDeviceBuffer()
{
    if (!deviceHandle)
        return;
    Memory::RemoveGraphicAllocation(this, vertexCount * stride);
    GFXDevice* device = GetDevice();
    if (device)
        device->DestroyVertexBuffer(deviceHandle);
    // A device already shut down has let its buffers go.
    deviceHandle = 0;
}

bool GFXVertexBuffer::Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t hint)
{
    if (!vertexCount)
        Log::Warning(kLogCategoryDebug, "Locking an empty vertex buffer");
    if (!count)
        count = first < vertexCount ? vertexCount - first : 0;
    // A range past the end would hand out memory the buffer does not own.
    const bool inBounds = first <= vertexCount && count <= vertexCount - first;
    lockedOffset = inBounds ? first * stride : 0;
    lockedSize = inBounds ? count * stride : 0;
    if (!lockedSize || !memory)
    {
        locked = nullptr;
        return false;
    }
    locked = memory + lockedOffset;
    lockMode = mode;
    lockHint = hint;
    return true;
}

void GFXVertexBuffer::Unlock()
{
    GFXDevice* device = deviceHandle ? GetDevice() : nullptr;
    if (locked && lockMode != kLockRead && device)
        device->UpdateVertexBuffer(deviceHandle, lockedOffset, lockedSize, locked, lockHint);
    locked = nullptr;
    lockMode = kLockNone;
    lockHint = 0;
    lockedOffset = lockedSize = 0;
}

namespace {
const uint32_t kVertexRecordMarker = 0xFFFFFFFF;
const uint8_t kVertexRecordVersion = 3;
// The first record version with the quantised flag, and the last whose
// quantised positions are 16-bit.
const uint8_t kVertexRecordQuantizedFlagVersion = 2;
const uint8_t kVertexRecordQuantizedPositionsVersion = 2;
const float kVertexRecordUnit16 = 1.0f / 65535.0f;
const float kVertexRecordUnitNormal = 1.0f / 32767.0f;

// Bytes one quantised vertex takes in a record.
uint32_t QuantizedVertexBytes(const GFXVertexBuffer& buffer, uint8_t version)
{
    uint32_t bytes = 0;
    if (buffer.positionOffset >= 0)
        bytes += version <= kVertexRecordQuantizedPositionsVersion ? 6 : 12;
    if (buffer.normalOffset >= 0)
        bytes += 6;
    bytes += (buffer.uv0Offset >= 0 ? 4 : 0) + (buffer.uv1Offset >= 0 ? 4 : 0);
    return bytes;
}

float ReadUnit16(File& file, float minimum, float extent)
{
    uint16_t q = 0;
    file.ReadUInt16(q);
    return minimum + extent * (static_cast<float>(q) * kVertexRecordUnit16);
}

void ReadQuantizedVertices(File& file, GFXVertexBuffer& buffer, uint8_t version)
{
    Vector3 positionMin, positionExtent;
    Vector2 uvMin[2], uvExtent[2];
    const bool packedPositions = version <= kVertexRecordQuantizedPositionsVersion;
    if (buffer.positionOffset >= 0 && packedPositions)
        file.ReadVector3(positionMin).ReadVector3(positionExtent);
    const int8_t uvOffsets[2] = {buffer.uv0Offset, buffer.uv1Offset};
    for (int set = 0; set < 2; ++set)
    {
        if (uvOffsets[set] >= 0)
            file.ReadVector2(uvMin[set]).ReadVector2(uvExtent[set]);
    }
    for (uint32_t v = 0; v < buffer.vertexCount && !file.HasOverrun(); ++v)
    {
        uint8_t* vertex = buffer.locked + v * buffer.stride;
        if (buffer.positionOffset >= 0)
        {
            Vector3 p;
            if (packedPositions)
            {
                p.x = ReadUnit16(file, positionMin.x, positionExtent.x);
                p.y = ReadUnit16(file, positionMin.y, positionExtent.y);
                p.z = ReadUnit16(file, positionMin.z, positionExtent.z);
            }
            else
            {
                file.ReadVector3(p);
            }
            std::memcpy(vertex + buffer.positionOffset, &p, sizeof(p));
        }
        if (buffer.normalOffset >= 0)
        {
            int16_t n[3] = {0, 0, 0};
            file.ReadInt16(n[0]).ReadInt16(n[1]).ReadInt16(n[2]);
            Vector3 normal(n[0] * kVertexRecordUnitNormal, n[1] * kVertexRecordUnitNormal, n[2] * kVertexRecordUnitNormal);
            const float length2 = normal.LengthSquared();
            normal = length2 > 1e-10f ? normal * (1.0f / std::sqrt(length2)) : Vector3();
            std::memcpy(vertex + buffer.normalOffset, &normal, sizeof(normal));
        }
        for (int set = 0; set < 2; ++set)
        {
            if (uvOffsets[set] < 0)
                continue;
            Vector2 uv;
            uv.x = ReadUnit16(file, uvMin[set].x, uvExtent[set].x);
            uv.y = ReadUnit16(file, uvMin[set].y, uvExtent[set].y);
            std::memcpy(vertex + uvOffsets[set], &uv, sizeof(uv));
        }
    }
}

bool NearlyEqualFloats(const uint8_t* a, const uint8_t* b, int8_t offset, uint32_t count, float tolerance)
{
    if (offset < 0)
        return true;
    float fa[4], fb[4];
    std::memcpy(fa, a + offset, count * sizeof(float));
    std::memcpy(fb, b + offset, count * sizeof(float));
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!(std::fabs(fa[i] - fb[i]) < tolerance))
            return false;
    }
    return true;
}

bool SameBytes(const uint8_t* a, const uint8_t* b, int8_t offset, uint32_t count)
{
    return offset < 0 || std::memcmp(a + offset, b + offset, count) == 0;
}

// The attributes of one vertex as offsets, for copies between formats.
void CopyVertexAttribute(uint8_t* to, int8_t toOffset, const uint8_t* from, int8_t fromOffset, uint32_t bytes)
{
    if (toOffset >= 0 && fromOffset >= 0)
        std::memcpy(to + toOffset, from + fromOffset, bytes);
}
} // namespace

bool GFXVertexBuffer::Load(File& file)
{
    FreeData();
    uint32_t marker = 0, count = 0;
    uint8_t version = 0, recordStride = 0, recordFormat = 0, quantized = 0;
    file.ReadUInt32(marker);
    if (marker == kVertexRecordMarker)
    {
        file.ReadUInt8(version).ReadUInt32(count).ReadUInt8(recordStride).ReadUInt8(recordFormat);
        if (version >= kVertexRecordQuantizedFlagVersion)
            file.ReadUInt8(quantized);
    }
    else
    {
        count = marker;
        file.ReadUInt8(recordStride).ReadUInt8(recordFormat);
        // Old records knew one 4-byte format only.
        if (recordStride == 4)
            recordFormat = 3;
    }
    // A stride other than the format's would let readers of the attributes
    // run past each vertex.
    const VertexLayout* layout = FindVertexLayout(recordFormat);
    if (file.HasOverrun() || !layout || layout->stride != recordStride)
        return false;
    SetupFormat(recordFormat);
    if (!count)
        return true;
    const bool packed = (quantized & 1) != 0;
    const uint32_t vertexBytes = packed ? QuantizedVertexBytes(*this, version) : stride;
    // Quantised data holds positions, normals and texture coordinates only;
    // a format with none of them would size the buffer from nothing.
    if (!vertexBytes || static_cast<uint64_t>(count) * vertexBytes > file.GetReadableSize() || !Resize(count))
        return false;
    if (!Lock(kLockReadWrite, 0, 0, 0))
    {
        Log::Warning(kLogCategoryLoadSave, "Could not lock vertex buffer data while attempting to load it");
        return false;
    }
    if (packed)
        ReadQuantizedVertices(file, *this, version);
    else
        file.ReadBytes(locked, stride, count);
    Unlock();
    return !file.HasOverrun();
}

bool GFXVertexBuffer::Save(File& file)
{
    if (vertexCount && !Lock(kLockRead, 0, 0, 0))
    {
        Log::Warning(kLogCategoryRendering, "Could not lock vertex buffer data while attempting to save it");
        return false;
    }
    file.WriteUInt32(kVertexRecordMarker).WriteUInt8(kVertexRecordVersion).WriteUInt32(vertexCount);
    file.WriteUInt8(stride).WriteUInt8(format).WriteUInt8(0);
    if (vertexCount)
    {
        file.WriteBytes(locked, stride, vertexCount);
        Unlock();
    }
    return true;
}

bool GFXVertexBuffer::Compare(uint32_t a, uint32_t b) const
{
    if (!memory || a >= vertexCount || b >= vertexCount)
        return false;
    const uint8_t* va = memory + a * stride;
    const uint8_t* vb = memory + b * stride;
    const float kPosition = 1e-4f, kOther = 1e-3f;
    switch (format)
    {
    case 1:
    case 2:
    case 9:
    case 10:
    case 17:
        return NearlyEqualFloats(va, vb, positionOffset, 3, kPosition) &&
               NearlyEqualFloats(va, vb, normalOffset, 3, kOther) && NearlyEqualFloats(va, vb, uv0Offset, 2, kOther) &&
               NearlyEqualFloats(va, vb, uv1Offset, 2, kOther) && SameBytes(va, vb, skinWeightsOffset, 4) &&
               SameBytes(va, vb, skinIndicesOffset, 4);
    case 3:
        return SameBytes(va, vb, colorOffset, 4);
    case 5:
    case 6:
    case 16:
    case 19:
        return NearlyEqualFloats(va, vb, positionOffset, 3, kPosition) && SameBytes(va, vb, colorOffset, 4) &&
               NearlyEqualFloats(va, vb, uv0Offset, 2, kOther);
    case 7:
        return NearlyEqualFloats(va, vb, uv0Offset, 2, kOther);
    default:
        return false;
    }
}

bool GFXVertexBuffer::CopyVertices(const GFXVertexBuffer* source, uint32_t sourceFirst, uint32_t first, uint32_t count)
{
    // The source is read from its memory copy: a read needs no upload.
    if (!source || !count || source == this || !source->memory || sourceFirst > source->vertexCount ||
        count > source->vertexCount - sourceFirst || !Lock(kLockWrite, first, count, 0))
        return false;
    const uint8_t* from = source->memory + sourceFirst * source->stride;
    if (source->format == format)
    {
        std::memcpy(locked, from, static_cast<size_t>(count) * stride);
    }
    else
    {
        const bool skin = skinWeightsOffset >= 0 && source->skinWeightsOffset >= 0;
        for (uint32_t v = 0; v < count; ++v)
        {
            uint8_t* to = locked + v * stride;
            const uint8_t* vertex = from + v * source->stride;
            CopyVertexAttribute(to, positionOffset, vertex, source->positionOffset, 12);
            CopyVertexAttribute(to, normalOffset, vertex, source->normalOffset, 12);
            CopyVertexAttribute(to, colorOffset, vertex, source->colorOffset, 4);
            CopyVertexAttribute(to, uv0Offset, vertex, source->uv0Offset, 8);
            CopyVertexAttribute(to, uv1Offset, vertex, source->uv1Offset, 8);
            CopyVertexAttribute(to, uv2Offset, vertex, source->uv2Offset, 8);
            CopyVertexAttribute(to, tangentOffset, vertex, source->tangentOffset, 16);
            if (skin)
            {
                CopyVertexAttribute(to, skinWeightsOffset, vertex, source->skinWeightsOffset, 4);
                CopyVertexAttribute(to, skinIndicesOffset, vertex, source->skinIndicesOffset, 4);
            }
        }
    }
    Unlock();
    return true;
}

} // namespace EngineCore
} // namespace Orrery

#include "GFXIndexBuffer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>
#include <vector>

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kIndexRecordMarker = 0xFFFFFFFF;
const uint8_t kIndexRecordVersion = 1;

GFXDevice* GetIndexBufferDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetGFXDevice() : nullptr;
}

uint32_t ReadIndexAt(const uint8_t* data, uint8_t size, uint32_t i)
{
    if (size == 2)
    {
        uint16_t v;
        std::memcpy(&v, data + i * 2, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, data + i * 4, 4);
    return v;
}

void WriteIndexAt(uint8_t* data, uint8_t size, uint32_t i, uint32_t value)
{
    if (size == 2)
    {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(data + i * 2, &v, 2);
    }
    else
    {
        std::memcpy(data + i * 4, &value, 4);
    }
}

uint32_t SharedCornerScore(const uint8_t* data, uint8_t size, uint32_t a, uint32_t b)
{
    uint32_t score = 0;
    for (uint32_t i = 0; i < 3; ++i)
    {
        for (uint32_t j = 0; j < 3; ++j)
            score += ReadIndexAt(data, size, a + i) == ReadIndexAt(data, size, b + j) ? 1 : 0;
    }
    return score;
}
} // namespace

GFXIndexBuffer::~GFXIndexBuffer() { FreeData(); }

void GFXIndexBuffer::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXIndexBuffer::Create(uint8_t indexSize, uint8_t usage, uint32_t flag, uint32_t count, GFXIndexBuffer*& out)
{
    out = nullptr;
    GFXIndexBuffer* buffer = Memory::New<GFXIndexBuffer>(kMemCategoryMeshes);
    if (!buffer)
    {
        Log::Error(kLogCategoryNone, "Not enough memory to allocate index buffer");
        return false;
    }
    buffer->usage = usage;
    buffer->creationFlag = flag;
    if (!buffer->AllocateData(count, indexSize))
    {
        buffer->Release();
        return false;
    }
    out = buffer;
    return true;
}

bool GFXIndexBuffer::AllocateData(uint32_t count, uint8_t size)
{
    FreeData();
    if (size != 2 && size != 4)
        return false;
    const uint64_t bytes = static_cast<uint64_t>(count) * size;
    if (bytes > UINT32_MAX)
        return false;
    indexSize = size;
    if (bytes)
    {
        memory = static_cast<uint8_t*>(Memory::Alloc(static_cast<uint32_t>(bytes), kMemCategoryMeshes, __FILE__, __LINE__));
        if (!memory)
        {
            Log::Error(kLogCategoryNone, "Not enough memory to allocate Index buffer data");
            return false;
        }
        std::memset(memory, 0, static_cast<size_t>(bytes));
        m_ownsMemory = true;
    }
    indexCount = drawCount = limitCount = count;
    GFXDevice* device = GetIndexBufferDevice();
    if (bytes && usage != GFXVertexBuffer::kUsageMemoryOnly && device &&
        device->CreateIndexBuffer(deviceHandle, indexSize, static_cast<uint32_t>(bytes), usage))
        Memory::AddGraphicAllocation(this, static_cast<uint32_t>(bytes));
    return true;
}

void GFXIndexBuffer::FreeData()
{
    if (deviceHandle)
    {
        Memory::RemoveGraphicAllocation(this, indexCount * indexSize);
        if (GFXDevice* device = GetIndexBufferDevice())
            device->DestroyIndexBuffer(deviceHandle);
        deviceHandle = 0;
    }
    if (m_ownsMemory && memory)
        Memory::Free(memory, indexCount * indexSize);
    if (m_ownsMemory)
        memory = nullptr;
    m_ownsMemory = false;
    if (!memory)
        indexCount = drawCount = limitCount = 0;
}

bool GFXIndexBuffer::Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t hint)
{
    if (!indexCount)
        Log::Warning(kLogCategoryDebug, "Locking an empty index buffer");
    if (!count)
        count = first < indexCount ? indexCount - first : 0;
    const bool inBounds = first <= indexCount && count <= indexCount - first;
    lockedOffset = inBounds ? first * indexSize : 0;
    lockedSize = inBounds ? count * indexSize : 0;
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

void GFXIndexBuffer::Unlock()
{
    if (locked && lockMode != GFXVertexBuffer::kLockRead)
    {
        GFXDevice* device = deviceHandle ? GetIndexBufferDevice() : nullptr;
        if (device)
            device->UpdateIndexBuffer(deviceHandle, lockedOffset, lockedSize, locked, lockHint);
        if (usage == GFXVertexBuffer::kUsageStatic)
            ComputeIndexRange();
    }
    locked = nullptr;
    lockMode = GFXVertexBuffer::kLockNone;
    lockHint = 0;
    lockedOffset = lockedSize = 0;
}

void GFXIndexBuffer::ComputeIndexRange()
{
    if (!memory)
        return;
    minIndex = 0;
    maxIndex = 0xFFFFFFFF;
    if (!indexCount)
        return;
    uint32_t low = 0xFFFFFFFF, high = 0;
    for (uint32_t i = 0; i < indexCount; ++i)
    {
        const uint32_t v = ReadIndexAt(memory, indexSize, i);
        low = v < low ? v : low;
        high = v > high ? v : high;
    }
    minIndex = low;
    maxIndex = high;
}

bool GFXIndexBuffer::Load(File& file)
{
    FreeData();
    uint32_t marker = 0, count = 0;
    uint8_t version = 0, size = 0;
    file.ReadUInt32(marker);
    if (marker == kIndexRecordMarker)
        file.ReadUInt8(version).ReadUInt32(count);
    else
        count = marker;
    file.ReadUInt8(size);
    if (file.HasOverrun() || (size != 2 && size != 4) ||
        static_cast<uint64_t>(count) * size > file.GetReadableSize())
        return false;
    if (!count)
    {
        indexSize = size;
        return true;
    }
    if (!AllocateData(count, size))
        return false;
    if (!Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0))
    {
        Log::Warning(kLogCategoryLoadSave, "Could not lock index buffer data while attempting to load it");
        return false;
    }
    file.ReadBytes(locked, size, count);
    Unlock();
    return !file.HasOverrun();
}

bool GFXIndexBuffer::Save(File& file)
{
    if (indexCount && !Lock(GFXVertexBuffer::kLockRead, 0, 0, 0))
    {
        Log::Warning(kLogCategoryLoadSave, "Could not lock index buffer data while attempting to save it");
        return false;
    }
    file.WriteUInt32(kIndexRecordMarker).WriteUInt8(kIndexRecordVersion).WriteUInt32(indexCount).WriteUInt8(indexSize);
    if (indexCount)
    {
        file.WriteBytes(locked, indexSize, indexCount);
        Unlock();
    }
    return true;
}

bool GFXIndexBuffer::CopyIndices(const GFXIndexBuffer* source, uint32_t sourceFirst, uint32_t first, uint32_t count,
                                 uint32_t base)
{
    if (!source || source == this || !count || !source->memory || sourceFirst > source->indexCount ||
        count > source->indexCount - sourceFirst || !Lock(GFXVertexBuffer::kLockWrite, first, count, 0))
        return false;
    const uint8_t* from = source->memory + sourceFirst * source->indexSize;
    if (!base && source->indexSize == indexSize)
    {
        std::memcpy(locked, from, static_cast<size_t>(count) * indexSize);
    }
    else
    {
        for (uint32_t i = 0; i < count; ++i)
            WriteIndexAt(locked, indexSize, i, ReadIndexAt(from, source->indexSize, i) + base);
    }
    Unlock();
    return true;
}

bool GFXIndexBuffer::Optimize(bool reorder)
{
    if (!indexCount || !memory)
        return false;
    bool changed = false;
    if (indexSize == 4)
    {
        std::vector<uint32_t> values(indexCount);
        bool fits = true;
        for (uint32_t i = 0; i < indexCount && fits; ++i)
        {
            values[i] = ReadIndexAt(memory, 4, i);
            fits = values[i] < 65536;
        }
        const uint32_t count = indexCount;
        if (fits && AllocateData(count, 2) && Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0))
        {
            for (uint32_t i = 0; i < count; ++i)
                WriteIndexAt(locked, 2, i, values[i]);
            Unlock();
            changed = true;
        }
    }
    if (!reorder || !Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, 0))
        return changed;
    const uint32_t whole = indexCount - indexCount % 3;
    for (uint32_t t = 0; t + 3 < whole; t += 3)
    {
        uint32_t best = 0, bestScore = 0;
        for (uint32_t c = t + 3; c + 3 <= whole; c += 3)
        {
            const uint32_t score = SharedCornerScore(locked, indexSize, t, c);
            if (score > bestScore)
            {
                bestScore = score;
                best = c;
            }
        }
        if (bestScore > 0 && best != t + 3)
        {
            for (uint32_t k = 0; k < 3; ++k)
            {
                const uint32_t a = ReadIndexAt(locked, indexSize, t + 3 + k);
                WriteIndexAt(locked, indexSize, t + 3 + k, ReadIndexAt(locked, indexSize, best + k));
                WriteIndexAt(locked, indexSize, best + k, a);
            }
            changed = true;
        }
    }
    Unlock();
    return changed;
}

} // namespace EngineCore
} // namespace Orrery

/*
 * Keeps a list of 2- or 4-byte indices in CPU memory, with a device copy when a device exists and
 * the usage allows one. Changes go through a lock: the caller writes into the locked range, and
 * Unlock sends it to the device and, for static buffers, recomputes the smallest and largest
 * index. Resizing, narrowing and loading get the new block before they free the old one. Block
 * sizes are derived from indexCount and indexSize, so both must still describe the old block when
 * FreeData runs.
 */
#include "GFXIndexBuffer.h"

#include "GFXBufferLock.h"

#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {

// Null before a kernel exists or while it has no device; callers then work on the CPU copy alone.
GFXDevice* GetIndexDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetGFXDevice() : nullptr;
}

bool IsIndexSize(uint8_t size) { return size == 2 || size == 4; }

// Copies bytes instead of casting the pointer, so the data needs no alignment. Any size other than
// 2 is read as 4 bytes, so callers must have checked the size.
uint32_t ReadIndexAt(const uint8_t* data, uint8_t size, uint32_t i)
{
    if (size == 2)
    {
        uint16_t value;
        std::memcpy(&value, data + i * 2, 2);
        return value;
    }
    uint32_t value;
    std::memcpy(&value, data + i * 4, 4);
    return value;
}

void WriteIndexAt(uint8_t* data, uint8_t size, uint32_t i, uint32_t value)
{
    if (size == 2)
    {
        // Only the low 16 bits are kept: 65535 survives, 65536 becomes 0. ReduceToShortIndices
        // therefore tests the values before it narrows them.
        const uint16_t shortValue = static_cast<uint16_t>(value);
        std::memcpy(data + i * 2, &shortValue, 2);
    }
    else
        std::memcpy(data + i * 4, &value, 4);
}

// Equal pairs between the three indices of two triangles.
uint32_t SharedIndexScore(const uint8_t* data, uint8_t size, uint32_t t, uint32_t c)
{
    // Triangles (0,1,2) and (2,1,3) score 2, for the shared 1 and 2. Repeated indices count once
    // per pair, so (5,5,5) against itself scores 9.
    uint32_t score = 0;
    for (uint32_t i = 0; i < 3; ++i)
    {
        const uint32_t a = ReadIndexAt(data, size, t + i);
        for (uint32_t j = 0; j < 3; ++j)
            score += a == ReadIndexAt(data, size, c + j) ? 1 : 0;
    }
    return score;
}

// Null for zero bytes as well as for more than 32 bits can hold, with an error logged both times;
// callers handle empty lists before they come here. The upper limit also keeps the 32-bit products
// of indexCount and indexSize elsewhere from wrapping.
uint8_t* AllocateIndexBlock(uint64_t bytes)
{
    uint8_t* data = bytes && bytes <= UINT32_MAX
                        ? static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(bytes), kMemCategoryMeshes))
                        : nullptr;
    if (!data)
        Log::Error(kLogCategoryNone, "Not enough memory to allocate Index buffer data");
    return data;
}

} // namespace

// The kernel is used without a null check here and in the destructor, so it must outlive the
// buffer.
GFXIndexBuffer::GFXIndexBuffer() { Kernel::GetInstance()->RegisterIndexBuffer(this); }

GFXIndexBuffer::~GFXIndexBuffer()
{
    FreeData();
    Kernel::GetInstance()->UnregisterIndexBuffer(this);
}

void GFXIndexBuffer::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

// On failure out is null and nothing is left to release. A count of 0 succeeds and gives a buffer
// without memory.
bool GFXIndexBuffer::Create(uint8_t size, uint8_t bufferUsage, uint32_t flag, uint32_t count, GFXIndexBuffer*& out)
{
    out = nullptr;
    if (!IsIndexSize(size))
        return false;
    GFXIndexBuffer* buffer = Memory::New<GFXIndexBuffer>(kMemCategoryMeshes);
    if (!buffer)
    {
        Log::Error(kLogCategoryNone, "Not enough memory to allocate index buffer");
        return false;
    }
    // Size, usage and counts must be set before AllocateData, which derives the block size and the
    // device buffer from them.
    buffer->indexSize = size;
    buffer->usage = bufferUsage;
    buffer->creationFlag = flag;
    buffer->indexCount = buffer->drawCount = buffer->limitCount = count;
    if (!buffer->AllocateData())
    {
        buffer->Release();
        return false;
    }
    out = buffer;
    return true;
}

bool GFXIndexBuffer::AllocateData()
{
    const uint64_t bytes = static_cast<uint64_t>(indexCount) * indexSize;
    memory = nullptr;
    if (!bytes)
        return true;
    memory = AllocateIndexBlock(bytes);
    if (!memory)
    {
        // The counts go to 0 with the missing block, so that later calls see an empty list and not
        // entries without memory.
        indexCount = drawCount = limitCount = 0;
        return false;
    }
    std::memset(memory, 0, static_cast<size_t>(bytes));
    CreateDeviceBuffer(false);
    return true;
}

void GFXIndexBuffer::FreeData()
{
    // The device buffer goes first; its accounting uses the same counts as the block, so neither
    // may change before this call.
    DestroyDeviceBuffer();
    if (memory)
        Memory::Free(memory, indexCount * indexSize);
    memory = nullptr;
}

// Keeps the leading indices and zeroes any added ones: growing six 2-byte indices to nine keeps 12
// bytes and clears 6. The draw and limit counts are reset to the new count, even if they were
// smaller before.
bool GFXIndexBuffer::Resize(uint32_t count)
{
    if (count == indexCount)
        return true;
    if (!count)
    {
        FreeData();
        indexCount = drawCount = limitCount = 0;
        return true;
    }
    // The new block comes first, so that a failure keeps the old indices.
    const uint64_t bytes = static_cast<uint64_t>(count) * indexSize;
    uint8_t* data = AllocateIndexBlock(bytes);
    if (!data)
        return false;
    const uint64_t kept = static_cast<uint64_t>(indexCount < count ? indexCount : count) * indexSize;
    if (memory && kept)
        std::memcpy(data, memory, static_cast<size_t>(kept));
    std::memset(data + kept, 0, static_cast<size_t>(bytes - kept));
    FreeData();
    memory = data;
    indexCount = drawCount = limitCount = count;
    // The upload's unlock recomputes a static buffer's range.
    if (!CreateDeviceBuffer(true) && usage == kUsageStatic)
        ComputeIndexRange();
    return true;
}

bool GFXIndexBuffer::Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t hint)
{
    if (!indexCount)
        Log::Warning(kLogCategoryDebug, "Locking an empty index buffer");
    return GFXLockElementRange(*this, indexCount, indexSize, mode, first, count, hint);
}

void GFXIndexBuffer::Unlock()
{
    // The upload and the range need the lock's fields and the written data, so the lock is cleared
    // last. A read lock changes nothing and skips both.
    if (locked && lockMode != kLockRead)
    {
        UploadLockedRange();
        if (usage == kUsageStatic)
            ComputeIndexRange();
    }
    GFXClearLock(*this);
}

void GFXIndexBuffer::UploadLockedRange()
{
    // Without a device buffer there is nothing to send; the written indices stay in CPU memory
    // until CreateDeviceBuffer uploads them.
    GFXDevice* device = deviceHandle ? GetIndexDevice() : nullptr;
    if (device && locked)
        device->UpdateIndexBuffer(deviceHandle, lockedOffset, lockedSize, locked, lockHint);
}

uint32_t GFXIndexBuffer::IndexAt(uint32_t i) const { return ReadIndexAt(memory, indexSize, i); }

// The locked range starts at lockedOffset: entry i is entry i of that range.
bool GFXIndexBuffer::SetLockedIndex(uint32_t i, uint32_t value)
{
    // The end of the entry is compared with the locked bytes, in 64 bits so that a large i cannot
    // wrap. With six 2-byte indices locked (12 bytes), entry 5 ends at 12 and passes, entry 6
    // would end at 14 and is refused.
    if (!locked || !IsIndexSize(indexSize) || i >= indexCount ||
        (static_cast<uint64_t>(i) + 1) * indexSize > lockedSize)
        return false;
    WriteIndexAt(locked, indexSize, i, value);
    return true;
}

bool GFXIndexBuffer::GetLockedIndex(uint32_t i, uint32_t& value) const
{
    if (!locked || !IsIndexSize(indexSize) || i >= indexCount ||
        (static_cast<uint64_t>(i) + 1) * indexSize > lockedSize)
        return false;
    value = ReadIndexAt(locked, indexSize, i);
    return true;
}

void GFXIndexBuffer::ComputeIndexRange()
{
    if (!memory)
        return;
    // The unknown markers are set first, so an empty list or an odd index size leaves them in
    // place. Without memory the earlier return keeps the previous range.
    minIndex = kUnknownMinIndex;
    maxIndex = kUnknownMaxIndex;
    if (!IsIndexSize(indexSize) || !indexCount)
        return;
    uint32_t smallest = 0xFFFFFFFFu, largest = 0;
    for (uint32_t i = 0; i < indexCount; ++i)
    {
        const uint32_t value = ReadIndexAt(memory, indexSize, i);
        smallest = value < smallest ? value : smallest;
        largest = value > largest ? value : largest;
    }
    minIndex = smallest;
    maxIndex = largest;
}

bool GFXIndexBuffer::SetUsage(uint8_t newUsage)
{
    if (newUsage == usage)
        return true;
    // A dynamic buffer's range is not maintained by Unlock, so it is marked unknown. For other
    // usages it is computed here, which also covers the case where no device buffer is made and no
    // upload follows.
    if (newUsage == kUsageDynamic)
    {
        minIndex = kUnknownMinIndex;
        maxIndex = kUnknownMaxIndex;
    }
    else
        ComputeIndexRange();
    DestroyDeviceBuffer();
    // The new usage is set between the two calls because CreateDeviceBuffer passes it to the
    // device and makes nothing for memory-only buffers.
    usage = newUsage;
    CreateDeviceBuffer(true);
    return true;
}

// False when no device buffer was made: memory-only usage, an empty list, an existing handle, no
// device or a refusal by the device. Callers that need the index range use this to compute it
// themselves, as no Unlock has done it.
bool GFXIndexBuffer::CreateDeviceBuffer(bool upload)
{
    const uint32_t bytes = indexCount * indexSize;
    GFXDevice* device = GetIndexDevice();
    if (usage == kUsageMemoryOnly || !bytes || deviceHandle || !device ||
        !device->CreateIndexBuffer(deviceHandle, indexSize, bytes, usage))
        return false;
    Memory::AddGraphicAllocation(this, bytes);
    // An empty write lock and unlock sends the CPU copy. It must follow the creation, since the
    // upload is skipped while the handle is 0.
    if (upload && Lock(kLockWrite, 0, 0, 0))
        Unlock();
    return true;
}

void GFXIndexBuffer::DestroyDeviceBuffer()
{
    if (!deviceHandle)
        return;
    Memory::RemoveGraphicAllocation(this, indexCount * indexSize);
    if (GFXDevice* device = GetIndexDevice())
        device->DestroyIndexBuffer(deviceHandle);
    // A device already shut down has let its buffers go.
    deviceHandle = 0;
}

// Copies count indices and adds baseOffset to each, converting between index sizes where they
// differ. Both buffers are unlocked on every path out.
bool GFXIndexBuffer::CopyIndices(const GFXIndexBuffer* source, uint32_t sourceFirst, uint32_t first, uint32_t count,
                                 uint32_t baseOffset)
{
    // Locking does not change what a buffer holds: the source is locked
    // through a copy of its pointer so that const sources work.
    GFXIndexBuffer* from = const_cast<GFXIndexBuffer*>(source);
    if (!from || !from->Lock(kLockRead, sourceFirst, count, 0))
        return false;
    // Pointer, length and size are taken now because a copy inside one buffer drops this lock, and
    // its fields, before taking the write lock.
    const uint8_t* in = from->locked;
    const uint32_t available = from->lockedSize / from->indexSize;
    const uint8_t fromSize = from->indexSize;
    // Locks do not nest: a copy inside one buffer releases the read lock first.
    if (from == this)
        from->Unlock();
    if (!Lock(kLockWrite, first, count, 0))
    {
        if (from != this)
            from->Unlock();
        return false;
    }
    uint32_t n = lockedSize / indexSize;
    // The shorter range decides: 6 source indices into a locked range of 4 copy 4.
    n = n < available ? n : available;
    // Raw bytes can move only when width and values stay the same, and memmove allows for overlap.
    // Otherwise each entry is rebuilt: index 5 with an offset of 100 is written as 105.
    if (!baseOffset && fromSize == indexSize)
        std::memmove(locked, in, static_cast<size_t>(n) * indexSize);
    else if (from == this && first > sourceFirst)
    {
        // Overlapping ranges inside one buffer: back to front.
        for (uint32_t i = n; i-- > 0;)
            WriteIndexAt(locked, indexSize, i, ReadIndexAt(in, fromSize, i) + baseOffset);
    }
    else
    {
        for (uint32_t i = 0; i < n; ++i)
            WriteIndexAt(locked, indexSize, i, ReadIndexAt(in, fromSize, i) + baseOffset);
    }
    Unlock();
    if (from != this)
        from->Unlock();
    return true;
}

// True when the size or the order of the indices changed. Narrowing comes first, so the reordering
// works on the final format.
bool GFXIndexBuffer::Optimize(bool reorder)
{
    if (!indexCount || !memory)
        return false;
    bool changed = indexSize == 4 && ReduceToShortIndices();
    // The call stands on the left so that it always runs; after a successful narrowing, the other
    // order would skip it.
    if (reorder)
        changed = ReorderTriangles() || changed;
    return changed;
}

// Turns 4-byte indices into 2-byte ones when every value is below 65536, and leaves the list as it
// was otherwise.
bool GFXIndexBuffer::ReduceToShortIndices()
{
    if (!Lock(kLockRead, 0, 0, 0))
        return false;
    bool fits = true;
    for (uint32_t i = 0; i < indexCount && fits; ++i)
        fits = ReadIndexAt(locked, 4, i) < 65536;
    Unlock();
    if (!fits)
        return false;
    // The short block is made before the long one goes, so that a failure
    // changes nothing.
    uint8_t* shorter = AllocateIndexBlock(static_cast<uint64_t>(indexCount) * 2);
    if (!shorter)
        return false;
    for (uint32_t i = 0; i < indexCount; ++i)
        WriteIndexAt(shorter, 2, i, ReadIndexAt(memory, 4, i));
    const uint32_t count = indexCount;
    // Must run while indexSize is still 4, as it frees the long block by that size.
    FreeData();
    memory = shorter;
    indexSize = 2;
    indexCount = count;
    if (!CreateDeviceBuffer(true) && usage == kUsageStatic)
        ComputeIndexRange();
    return true;
}

// Greedy pass: behind each triangle it puts the later one that shares the most indices with it.
// Whole triangles are swapped, so the order of the three indices inside each stays the same. Every
// pair may be compared, so the time grows with the square of the triangle count.
bool GFXIndexBuffer::ReorderTriangles()
{
    if (!Lock(kLockReadWrite, 0, 0, 0))
        return false;
    bool changed = false;
    // One or two leftover indices are not a triangle and stay in place: of 8 indices, 6 take part.
    const uint32_t whole = indexCount - indexCount % 3;
    for (uint32_t t = 0; t + 3 < whole; t += 3)
    {
        uint32_t best = t + 3;
        uint32_t bestScore = SharedIndexScore(locked, indexSize, t, best);
        for (uint32_t c = t + 6; c + 3 <= whole; c += 3)
        {
            const uint32_t score = SharedIndexScore(locked, indexSize, t, c);
            // Only a strictly higher score wins, so on a tie the earlier triangle is kept and
            // needless swaps are avoided.
            if (score > bestScore)
                best = c, bestScore = score;
        }
        if (best == t + 3 || !bestScore)
            continue;
        for (uint32_t i = 0; i < 3; ++i)
        {
            const uint32_t a = ReadIndexAt(locked, indexSize, t + 3 + i);
            WriteIndexAt(locked, indexSize, t + 3 + i, ReadIndexAt(locked, indexSize, best + i));
            WriteIndexAt(locked, indexSize, best + i, a);
        }
        changed = true;
    }
    Unlock();
    return changed;
}

// Record ---------------------------------------------------------------------

bool GFXIndexBuffer::Load(File& file)
{
    // Two record layouts are read: with the marker, a version and the count follow; without it,
    // the first word is itself the count. The index size comes next in both.
    uint32_t first = 0, count = 0;
    uint8_t version = 0, size = 0;
    file.ReadUInt32(first);
    if (first == kRecordMarker)
        file.ReadUInt8(version).ReadUInt32(count);
    else
        count = first;
    file.ReadUInt8(size);
    // Multiplied in 64 bits and held against the bytes left in the file, so a damaged count is
    // refused before any memory is asked for.
    const uint64_t bytes = static_cast<uint64_t>(count) * size;
    if (file.HasOverrun() || !IsIndexSize(size) || bytes > file.GetReadableSize())
    {
        Log::WarningF(kLogCategoryLoadSave, "Refused a damaged index buffer record in '%s' (%u indices of %u bytes)",
                      file.GetPath().GetBuffer(), count, size);
        ContentDamage::RecordFile(file.GetPath(), "a damaged index buffer record was refused");
        return false;
    }
    // The new block comes first: a load that cannot get it keeps the old indices.
    uint8_t* data = nullptr;
    if (bytes && !(data = AllocateIndexBlock(bytes)))
        return false;
    FreeData();
    memory = data;
    indexSize = size;
    indexCount = drawCount = limitCount = count;
    if (!count)
        return true;
    // No upload here, as the block is not filled yet. The file is read into the write lock below,
    // and its Unlock sends the indices and updates a static buffer's range.
    CreateDeviceBuffer(false);
    if (!Lock(kLockWrite, 0, 0, 0))
    {
        Log::Warning(kLogCategoryLoadSave, "Could not lock index buffer data while attempting to load it");
        return false;
    }
    file.ReadBytes(locked, 1, lockedSize);
    Unlock();
    return true;
}

bool GFXIndexBuffer::Save(File& file)
{
    // An empty list has nothing to lock: its record is the header alone.
    if (!indexCount)
    {
        file.WriteUInt32(kRecordMarker).WriteUInt8(kRecordVersion).WriteUInt32(0).WriteUInt8(indexSize);
        return true;
    }
    if (!Lock(kLockRead, 0, 0, 0))
    {
        Log::Warning(kLogCategoryLoadSave, "Could not lock index buffer data while attempting to save it");
        return false;
    }
    // Written only once the lock is held, so a failed lock leaves no header without indices in the
    // file. The marker layout is used here and for empty lists, and Load reads both back.
    file.WriteUInt32(kRecordMarker).WriteUInt8(kRecordVersion).WriteUInt32(indexCount).WriteUInt8(indexSize);
    file.WriteBytes(locked, 1, lockedSize);
    Unlock();
    return true;
}

} // namespace EngineCore
} // namespace Orrery

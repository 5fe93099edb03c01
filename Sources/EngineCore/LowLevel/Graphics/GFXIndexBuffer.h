// An index buffer: index size, counts, memory copy and device buffer handle,
// as the graphics device's primitive draw reads them. Graphics resource layer;
// reference counted: the device holds the buffer bound for the next draw and
// mesh subsets hold their triangle and level-of-detail lists. Made by Create
// (or Memory::New for a bare record whose memory the maker keeps); the last
// Release frees it with what Create allocated. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;

class GFXIndexBuffer : public RefCounter
{
public:
    GFXIndexBuffer() = default;
    ~GFXIndexBuffer() override;
    void Release() override;

    // A buffer of count zeroed indices of 2 or 4 bytes (usage as for vertex
    // buffers), with a device buffer when the device gives one. False, out
    // null, for another size, a size past 32 bits or when memory runs out.
    static bool Create(uint8_t indexSize, uint8_t usage, uint32_t flag, uint32_t count, GFXIndexBuffer*& out);
    // Points locked at first index (count 0: to the end); false for an empty
    // range or one past the last index.
    bool Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t hint);
    // Uploads a range that was not only read, and recomputes the index
    // range of a static buffer.
    void Unlock();

    // The index buffer record of subset records: replaces the contents.
    // False, with the buffer empty, for a record cut short or an index size
    // other than 2 or 4.
    bool Load(File& file);
    bool Save(File& file);
    // Copies count indices of source, adding base (values are cut to the
    // index size here). False when the source range lies outside its
    // indices or this range does not lock.
    bool CopyIndices(const GFXIndexBuffer* source, uint32_t sourceFirst, uint32_t first, uint32_t count,
                     uint32_t base = 0);
    // Reduces 4-byte indices to 2 bytes when every value fits and, with
    // reorder, moves each next triangle to the one sharing most indices with
    // the previous. True when anything changed.
    bool Optimize(bool reorder);

    uint8_t indexSize = 2;      // bytes per index; the draw needs 2
    uint32_t indexCount = 0;
    uint32_t drawCount = 0;
    uint32_t limitCount = 0;
    uint32_t minIndex = 0;
    uint32_t maxIndex = 0xFFFFFFFF;
    uint8_t usage = 2;          // GFXVertexBuffer::Usage
    uint32_t creationFlag = 0;
    uint8_t* memory = nullptr;  // owned once made by Create or Load
    uint8_t* locked = nullptr;
    uint8_t lockMode = 0;       // GFXVertexBuffer::LockMode
    uint8_t lockHint = 0;
    uint32_t lockedOffset = 0;
    uint32_t lockedSize = 0;
    uint32_t deviceHandle = 0;  // 0 when no device buffer

private:
    bool AllocateData(uint32_t count, uint8_t size);
    void FreeData();
    void ComputeIndexRange();
    bool m_ownsMemory = false;
};

} // namespace EngineCore
} // namespace Orrery

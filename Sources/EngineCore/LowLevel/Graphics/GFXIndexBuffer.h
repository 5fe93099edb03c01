// An index buffer: 2- or 4-byte vertex indices in main memory, mirrored in a
// device buffer, with the range of its values, the record that subset files
// store it in, and the tools that bring a list to the 2-byte indices the
// device draws. Graphics resource layer; reference counted (subsets, mesh
// instances and the device hold them). Made by Create, or constructed bare
// and filled by Load; the last Release frees memory and device buffer.
// Every buffer is on the Kernel's list of live index buffers. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;

class GFXIndexBuffer : public RefCounter
{
public:
    enum Usage : uint8_t
    {
        kUsageStatic = 0,
        kUsageDynamic = 1,
        kUsageMemoryOnly = 2 // no device buffer
    };
    enum LockMode : uint8_t
    {
        kLockNone = 0,
        kLockRead = 1,
        kLockWrite = 2,
        kLockReadWrite = 3
    };
    // Upload hint of a lock: re-specify the device storage before writing.
    static constexpr uint8_t kLockDiscard = 1;
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr uint32_t kRecordMarker = 0xFFFFFFFFu;
    // The range a buffer reports while its values are not known.
    static constexpr uint32_t kUnknownMinIndex = 0;
    static constexpr uint32_t kUnknownMaxIndex = 0xFFFFFFFFu;

    GFXIndexBuffer();
    ~GFXIndexBuffer() override;
    void Release() override;

    // count zeroed indices of 2 or 4 bytes, with a device buffer when the
    // usage asks for one and the device gives it. False, out null, for
    // another index size or when memory runs out; the caller gets the only
    // reference.
    static bool Create(uint8_t size, uint8_t usage, uint32_t flag, uint32_t count, GFXIndexBuffer*& out);

    // indexSize x indexCount zeroed bytes and a device buffer (not
    // uploaded). False only when the bytes cannot be had.
    bool AllocateData();
    void FreeData();
    // Keeps the leading indices and zeroes the new ones. False, with the old
    // indices kept, when the new block cannot be had.
    bool Resize(uint32_t count);

    // Points locked at the first index (count 0: to the end). False for an
    // empty range or one that runs past the last index.
    bool Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t hint);
    // Uploads a range that was not only read; a static buffer then
    // recomputes its range.
    void Unlock();
    void UploadLockedRange();
    void ComputeIndexRange();
    // Index i of the memory copy; the caller keeps i below indexCount.
    uint32_t IndexAt(uint32_t i) const;
    // Entry i of the locked range, for scripts that write single indices: a
    // 2-byte buffer keeps the low 16 bits. False while unlocked and past
    // the range.
    bool SetLockedIndex(uint32_t i, uint32_t value);
    bool GetLockedIndex(uint32_t i, uint32_t& value) const;
    // A dynamic buffer reports the unknown range; the device buffer is
    // rebuilt with the whole data.
    bool SetUsage(uint8_t newUsage);
    // False for a memory-only buffer or when the device refuses.
    bool CreateDeviceBuffer(bool upload);
    void DestroyDeviceBuffer();

    // Copies count indices (0: as many as both ranges hold) from source,
    // adding baseOffset to each and converting between index sizes (values
    // are cut to 16 bits in a 2-byte buffer).
    bool CopyIndices(const GFXIndexBuffer* source, uint32_t sourceFirst, uint32_t first, uint32_t count,
                     uint32_t baseOffset = 0);
    // Brings a 4-byte list whose values all fit to 2-byte indices and, with
    // reorder, moves each triangle's best neighbour next to it (quadratic in
    // the triangles). True when anything changed.
    bool Optimize(bool reorder);

    // The record of subset files. Load replaces the contents; a damaged
    // record (short data, an index size that is not 2 or 4) is refused with
    // a warning and leaves the buffer as it was.
    bool Load(File& file);
    bool Save(File& file);

    uint32_t indexCount = 0;
    uint32_t drawCount = 0;       // indices the device draws
    uint32_t limitCount = 0;      // the device's bound on drawCount in its draw-limit mode
    uint32_t minIndex = kUnknownMinIndex;
    uint32_t maxIndex = kUnknownMaxIndex;
    uint8_t indexSize = 4;        // bytes per index; the device draws only 2
    uint8_t usage = kUsageStatic;
    uint8_t lockMode = kLockNone;
    uint8_t lockHint = 0;
    uint8_t* memory = nullptr;    // owned; null while no indices are held
    uint8_t* locked = nullptr;
    uint32_t lockedOffset = 0;
    uint32_t lockedSize = 0;
    uint32_t creationFlag = 0;    // as given to Create
    uint32_t deviceHandle = 0;    // 0 when no device buffer

private:
    bool ReduceToShortIndices();
    bool ReorderTriangles();
};

} // namespace EngineCore
} // namespace Orrery

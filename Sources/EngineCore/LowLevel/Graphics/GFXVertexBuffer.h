// A vertex buffer: its memory copy, layout and device buffer handle, as the
// graphics device reads them when it binds vertex streams. Graphics resource
// layer; reference counted: the device holds the buffers bound for the next
// draw and its own pools and geometry caches. Made by Create (or
// Memory::New for a bare record); the last Release frees it with its memory
// copy and device buffer. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;

class GFXVertexBuffer : public RefCounter
{
public:
    enum Flags : uint8_t
    {
        kFlagFixedPoint = 0x2 // vertex data held as 16.16 fixed point
    };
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
    static const uint8_t kLockDiscard = 1;

    GFXVertexBuffer() = default;
    ~GFXVertexBuffer() override;
    void Release() override;

    // A buffer of count zeroed vertices of the format (1 to 21), with a
    // device buffer when the device gives one.
    // False, out null, for another format, a size past 32 bits or when memory
    // runs out; the caller gets the only reference.
    static bool Create(uint8_t format, uint8_t usage, uint32_t flag, uint32_t count, GFXVertexBuffer*& out);
    // Keeps the leading vertices; false, with the buffer unchanged, when the
    // new size cannot be had.
    bool Resize(uint32_t count);
    // Points locked at first vertex of the memory copy (count 0: to the end).
    // False for an empty range or one that runs past the last vertex.
    bool Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t hint);
    // Uploads a range that was not only read through the device, with the
    // lock's hint.
    void Unlock();

    // The vertex buffer record of mesh files: replaces the contents. False,
    // with the buffer empty, for a record cut short, an unknown format or a
    // stride that is not the format's.
    bool Load(File& file);
    // Writes the record (version 3, raw data); false when the lock fails.
    bool Save(File& file);
    // Whether vertices a and b are equal for welding (positions within 1e-4,
    // normals and texture coordinates within 1e-3, colours and skin bytes
    // exactly); formats without a rule never compare equal.
    bool Compare(uint32_t a, uint32_t b) const;
    // Copies count vertices of source from sourceFirst to first here: bytes
    // for equal formats, else the attributes both have. False when the
    // source range lies outside its vertices or this range does not lock.
    bool CopyVertices(const GFXVertexBuffer* source, uint32_t sourceFirst, uint32_t first, uint32_t count);

    uint32_t vertexCount = 0;   // the capacity
    uint8_t stride = 0;         // bytes per vertex
    uint8_t format = 0;
    uint8_t lockMode = kLockNone;
    uint8_t usage = kUsageMemoryOnly;
    uint32_t creationFlag = 0;
    uint8_t* memory = nullptr;  // owned once made by Create
    uint8_t* locked = nullptr;
    uint32_t lockedOffset = 0;
    uint32_t lockedSize = 0;
    uint8_t lockHint = 0;
    uint32_t drawCount = 0;     // vertices to draw
    uint32_t deviceHandle = 0;  // 0 when no device buffer
    // Byte offsets in a vertex; -1 when absent.
    int8_t positionOffset = -1;
    int8_t normalOffset = -1;
    int8_t uv0Offset = -1;
    int8_t uv1Offset = -1;
    int8_t uv2Offset = -1;
    int8_t colorOffset = -1;
    int8_t skinWeightsOffset = -1;
    int8_t skinIndicesOffset = -1;
    int8_t tangentOffset = -1;
    uint8_t influences = 1;     // 1..4
    uint8_t lightmapUVSet = 0;
    uint8_t flags = 0;

private:
    bool SetupFormat(uint8_t vertexFormat);
    void CreateDeviceBuffer();
    void DestroyDeviceBuffer();
    void FreeData();
    bool m_ownsMemory = false;
};

} // namespace EngineCore
} // namespace Orrery

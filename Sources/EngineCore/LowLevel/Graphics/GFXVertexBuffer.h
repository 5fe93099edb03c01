// A vertex buffer: vertices of one of 21 fixed formats in main memory,
// mirrored in a device buffer, with the record that mesh and subset files
// store them in and the skin-influence tools that run on load. Graphics
// resource layer; reference counted (meshes, subsets, instances and the
// device's pools hold them). Made by Create, or constructed bare and filled
// by Load; the last Release frees memory and device buffer. Every buffer is
// on the Kernel's list of live vertex buffers. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <atomic>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class Matrix44;

class GFXVertexBuffer : public RefCounter
{
public:
    enum Flags : uint8_t
    {
        kFlagFixedPoint = 0x2 // float attributes held as 16.16 fixed point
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
    static constexpr uint8_t kLockDiscard = 1;
    // An attribute offset of a format that lacks the attribute.
    static constexpr uint8_t kAttributeAbsent = 255;
    static bool HasAttribute(uint8_t offset) { return offset != kAttributeAbsent; }
    static constexpr uint8_t kFormatCount = 21;
    // The highest record version this build reads the way it was meant;
    // Save writes it.
    static constexpr uint8_t kRecordVersion = 3;
    static constexpr uint32_t kRecordMarker = 0xFFFFFFFFu;

    GFXVertexBuffer();
    ~GFXVertexBuffer() override;
    void Release() override;

    // A buffer of count zeroed vertices of the format, with a device buffer
    // when the usage asks for one and the device gives it (a buffer without
    // one still works from main memory). False, out null, for a format
    // outside 1..21 or when memory runs out; the caller gets the only
    // reference.
    static bool Create(uint8_t format, uint8_t usage, uint32_t flag, uint32_t count, GFXVertexBuffer*& out);
    // The stride of a format, 0 outside 1..21.
    static uint8_t GetFormatStride(uint8_t format);

    // Sets the nine offsets from the format's table; never the stride.
    void SetupFormat();
    // stride x vertexCount zeroed bytes and a device buffer (not uploaded).
    // False only when the bytes cannot be had.
    bool AllocateData();
    void FreeData();
    // Keeps the leading vertices and zeroes the new ones. False, with the
    // old vertices kept, when the new block cannot be had.
    bool Resize(uint32_t count);

    // Points locked at the first vertex of the memory copy (count 0: to the
    // end). False for an empty range or one that runs past the last vertex.
    bool Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t hint);
    // Uploads a range that was not only read, with the lock's hint.
    void Unlock();
    // The size bytes of the attribute at offset of vertex i of the locked
    // range, for scripts that write single vertices; null while unlocked,
    // for an absent attribute and for a vertex the lock does not cover.
    uint8_t* GetLockedAttribute(uint32_t vertex, uint8_t offset, uint32_t size) const;
    void UploadLockedRange();
    // A different usage rebuilds the device buffer with the whole data.
    bool SetUsage(uint8_t newUsage);
    // False for a memory-only buffer or when the device refuses.
    bool CreateDeviceBuffer(bool upload);
    void DestroyDeviceBuffer();

    // The record of mesh and subset files. Load replaces the contents; a
    // damaged record (short data, a stride that is not its format's) is
    // refused with a warning and leaves the buffer as it was.
    bool Load(File& file);
    bool Save(File& file);
    // Writes the quantised form of formats 1 and 9, flag byte included;
    // false, with nothing written, when another format or a texture
    // coordinate that would lose more than 1e-5 of its extent rules it out.
    bool WriteQuantizedData(File& file);

    // Copies count vertices (0: as many as both ranges hold) from source,
    // attribute by attribute when the formats differ; the transform, when
    // given, moves positions as points and normals as directions, the
    // normals by normalTransform instead when that is given (the inverse
    // transpose keeps them perpendicular under non-uniform scale).
    bool CopyVertices(const GFXVertexBuffer* source, uint32_t sourceFirst, uint32_t first, uint32_t count,
                      const Matrix44* transform = nullptr, const Matrix44* normalTransform = nullptr);
    // Whether two vertices are equal enough to be welded; false for
    // vertices out of range and formats that are never welded.
    bool Compare(uint32_t a, uint32_t b) const;
    // hasColor: some vertex colour is not black; hasAlpha: some alpha is
    // not 255. Both false without a colour attribute.
    void AnalyzeColors(bool& hasColor, bool& hasAlpha);

    void ComputeMaxSkinInfluences();
    // Keeps the count heaviest influences of each vertex, renormalised to
    // a sum of 255.
    void LimitSkinInfluences(uint8_t count);
    // Brings a non-zero sum to 255 one unit at a time, slot after slot;
    // false, unchanged, for a zero sum.
    static bool NormalizeSkinWeights(uint8_t& w0, uint8_t& w1, uint8_t& w2, uint8_t& w3);
    void SetMaxSkinInfluences(uint8_t count)
    {
        influences = count < 4 ? count : 4;
        Changed();
    }
    uint8_t GetMaxSkinInfluences() const { return influences; }
    // Process-wide: buffers loaded afterwards keep at most this many
    // influences per vertex. Clamped to 1..4.
    static void SetSkinInfluenceLimit(uint32_t count);
    static uint8_t GetSkinInfluenceLimit();

    // Only 6 to 16 and 1 to 17.
    bool ConvertToReversedFormat(uint8_t target);
    void ConvertFixedPoint(bool toFixed);

    // Moved by every change of the memory block, the device buffer, the
    // stride, the attribute offsets, the influence count and the lightmap
    // set: whoever keeps what it read of those compares this. The member
    // functions move it; code that writes one of those fields itself calls
    // Changed. Drawn from one process-wide count, so a buffer made where a
    // freed one was never shows that one's value.
    uint64_t GetRevision() const { return m_revision; }
    void Changed() { m_revision = s_revisions.fetch_add(1, std::memory_order_relaxed) + 1; }

    uint32_t vertexCount = 0;
    uint8_t stride = 0;         // bytes per vertex
    uint8_t format = 0;
    uint8_t lockMode = kLockNone;
    uint8_t usage = kUsageStatic;
    uint32_t creationFlag = 0;  // as given to Create
    uint32_t drawCount = 0;     // vertices drawn without an index buffer
    uint8_t* memory = nullptr;  // owned; null while no vertices are held
    uint8_t* locked = nullptr;
    uint32_t lockedOffset = 0;
    uint32_t lockedSize = 0;
    uint8_t lockHint = 0;
    uint8_t flags = 0;
    uint8_t influences = 4;     // highest skin-weight slot in use, 0..4
    // Byte offsets in a vertex; kAttributeAbsent when absent.
    uint8_t positionOffset = kAttributeAbsent;
    uint8_t normalOffset = kAttributeAbsent;
    uint8_t uv0Offset = kAttributeAbsent;
    uint8_t uv1Offset = kAttributeAbsent;
    uint8_t uv2Offset = kAttributeAbsent;
    uint8_t colorOffset = kAttributeAbsent;
    uint8_t skinWeightsOffset = kAttributeAbsent;
    uint8_t skinIndicesOffset = kAttributeAbsent;
    uint8_t tangentOffset = kAttributeAbsent;
    uint8_t lightmapUVSet = 0;  // lightmap coordinates in the first (0) or second (1) set
    // Bad-input warnings the device has already logged for this buffer, so
    // that each is logged once (GFXDevice::SkinVerticesInSoftware).
    uint8_t reportedFaults = 0;
    uint32_t deviceHandle = 0;  // 0 when no device buffer
    uint32_t uploadCount = 0;   // unlocks that sent a written range on

private:
    struct RecordHeader;
    bool ReadRecordHeader(File& file, RecordHeader& header);
    bool ReadQuantizedData(File& file, const RecordHeader& header);
    void ApplyLoadLimits();

    static std::atomic<uint64_t> s_revisions;
    uint64_t m_revision = s_revisions.fetch_add(1, std::memory_order_relaxed) + 1;
};

} // namespace EngineCore
} // namespace Orrery

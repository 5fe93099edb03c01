/*
 * Holds vertices of numbered formats in one memory block, with an optional copy in a device
 * buffer, and loads, saves, copies and converts them. The format table gives stride and attribute
 * offsets, which have to be in place before a vertex is reached. Loading, copying and converting
 * edit through Lock and Unlock, and Unlock uploads the range after a lock that was not read-only.
 * Device buffers are created after the memory and destroyed before it. Save writes a raw or packed
 * record, which Load checks against the file size before it gives up the old vertices.
 */
#include "GFXVertexBuffer.h"

#include "GFXBufferLock.h"

#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {

// Attribute slots, in the order of the offset fields.
enum VertexAttribute : uint8_t
{
    kVertexPosition,
    kVertexNormal,
    kVertexUV0,
    kVertexUV1,
    kVertexUV2,
    kVertexColor,
    kVertexSkinWeights,
    kVertexSkinIndices,
    kVertexTangent,
    kVertexAttributeCount
};

const uint8_t kVertexAttributeSizes[kVertexAttributeCount] = {12, 12, 8, 8, 8, 4, 4, 4, 16};

// Pointers to the offset members let loops over the slots read and write the named fields. Entry
// and slot must match, or a conversion would move one attribute's bytes to another's place.
uint8_t GFXVertexBuffer::*const kVertexOffsetFields[kVertexAttributeCount] = {
    &GFXVertexBuffer::positionOffset,    &GFXVertexBuffer::normalOffset,      &GFXVertexBuffer::uv0Offset,
    &GFXVertexBuffer::uv1Offset,         &GFXVertexBuffer::uv2Offset,         &GFXVertexBuffer::colorOffset,
    &GFXVertexBuffer::skinWeightsOffset, &GFXVertexBuffer::skinIndicesOffset, &GFXVertexBuffer::tangentOffset,
};

const uint8_t kVertexNo = GFXVertexBuffer::kAttributeAbsent;

struct VertexFormatLayout
{
    uint8_t stride;
    uint8_t offsets[kVertexAttributeCount];
};

// Formats 1..21: stride, then position, normal, texture coordinates 0, 1
// and 2, colour, skin weights, skin indices and tangent.
const VertexFormatLayout kVertexFormats[GFXVertexBuffer::kFormatCount] = {
    {32, {0, 12, 24, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo}},  {40, {0, 12, 24, kVertexNo, kVertexNo, kVertexNo, 32, 36, kVertexNo}},
    {4, {kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo, 0, kVertexNo, kVertexNo, kVertexNo}}, {16, {kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo, 0}},
    {16, {0, kVertexNo, kVertexNo, kVertexNo, kVertexNo, 12, kVertexNo, kVertexNo, kVertexNo}}, {24, {0, kVertexNo, 16, kVertexNo, kVertexNo, 12, kVertexNo, kVertexNo, kVertexNo}},
    {8, {kVertexNo, kVertexNo, 0, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo}}, {44, {0, 12, 28, 36, kVertexNo, 24, kVertexNo, kVertexNo, kVertexNo}},
    {40, {0, 12, 24, 32, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo}},   {48, {0, 12, 24, 32, kVertexNo, kVertexNo, 40, 44, kVertexNo}},
    {52, {0, 12, 28, 36, 44, 24, kVertexNo, kVertexNo, kVertexNo}},     {44, {0, 12, 28, kVertexNo, kVertexNo, 24, 36, 40, kVertexNo}},
    {52, {0, 12, 28, 36, kVertexNo, 24, 44, 48, kVertexNo}},      {60, {0, 12, 28, 36, 44, 24, 52, 56, kVertexNo}},
    {36, {0, 12, 28, kVertexNo, kVertexNo, 24, kVertexNo, kVertexNo, kVertexNo}},   {24, {12, kVertexNo, 0, kVertexNo, kVertexNo, 8, kVertexNo, kVertexNo, kVertexNo}},
    {32, {20, 8, 0, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo}},   {36, {24, 12, 0, kVertexNo, kVertexNo, 8, kVertexNo, kVertexNo, kVertexNo}},
    {16, {4, kVertexNo, kVertexNo, kVertexNo, kVertexNo, 0, kVertexNo, kVertexNo, kVertexNo}},  {20, {0, kVertexNo, 12, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo}},
    {20, {8, kVertexNo, 0, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo, kVertexNo}},
};

// Format numbers start at 1, so format 1 is entry 0; 0 and numbers past the table give null, which
// Create and the record reader take as a refusal.
const VertexFormatLayout* FindVertexFormat(uint8_t format)
{
    return format >= 1 && format <= GFXVertexBuffer::kFormatCount ? &kVertexFormats[format - 1] : nullptr;
}

// What welding compares, per format.
enum VertexCompareBits : uint8_t
{
    kCompareVertexPosition = 0x01,
    kCompareVertexNormal = 0x02,
    kCompareVertexUV0 = 0x04,
    kCompareVertexUV1 = 0x08,
    kCompareVertexColor = 0x10,
    kCompareVertexSkin = 0x20
};

// A format that is not listed gives 0, and Compare then calls its vertices different, even a
// vertex and itself.
uint8_t GetVertexCompareBits(uint8_t format)
{
    const uint8_t pnt = kCompareVertexPosition | kCompareVertexNormal | kCompareVertexUV0;
    switch (format)
    {
    case 1:
    case 17:
        return pnt;
    case 2:
        return pnt | kCompareVertexSkin;
    case 3:
        return kCompareVertexColor;
    case 5:
    case 19:
        return kCompareVertexPosition | kCompareVertexColor;
    case 6:
    case 16:
        return kCompareVertexPosition | kCompareVertexColor | kCompareVertexUV0;
    case 7:
        return kCompareVertexUV0;
    case 9:
        return pnt | kCompareVertexUV1;
    case 10:
        return pnt | kCompareVertexUV1 | kCompareVertexSkin;
    default:
        return 0;
    }
}

// Bit i set: 32-bit slot i of a vertex holds a float that fixed point
// converts.
uint32_t GetFixedPointSlots(uint8_t format)
{
    // The masks follow the format table and leave out colours and skin bytes, which are no floats.
    // Format 6 has its position in slots 0 to 2, the colour in 3 and coordinates in 4 and 5, hence
    // 0x37; format 16 turns that round, with the colour in slot 2, hence 0x3B.
    switch (format)
    {
    case 1:
    case 2:
    case 17:
        return 0xFF;
    case 4:
    case 7:
        return 0x3;
    case 5:
        return 0x7;
    case 6:
        return 0x37;
    case 9:
    case 10:
        return 0x3FF;
    case 16:
        return 0x3B;
    default:
        return 0;
    }
}

// 16.16 fixed point of a float; values past the 32-bit range stay at its
// ends (NaN gives 0) instead of being undefined.
int32_t VertexFixedFromFloat(float value)
{
    // 1.5 becomes 98304. The final cast drops the fraction towards zero, and the checks before it
    // must stay, as casting a value out of range is undefined.
    const float scaled = value * 65536.0f;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483648.0f)
        return INT32_MAX;
    if (scaled <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

// Shared by all buffers and read when a record is loaded; a later change leaves loaded buffers as
// they are.
uint8_t g_vertexSkinInfluenceLimit = 4;

const float kVertexQuantizeStep = 1.0f / 65535.0f;
const float kVertexQuantizeNormal = 1.0f / 32767.0f;
const float kVertexQuantizeMaxError = 1e-5f;

GFXDevice* GetVertexDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetGFXDevice() : nullptr;
}

bool HasVertexAttribute(uint8_t offset) { return offset != GFXVertexBuffer::kAttributeAbsent; }

// Copied as bytes, since a float read through a cast pointer into a byte block would break the
// aliasing and alignment rules.
float ReadVertexFloat(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

void WriteVertexFloat(uint8_t* at, float value) { std::memcpy(at, &value, sizeof(value)); }

// floor(s), plus one when the fraction is above one half.
float VertexRoundHalfDown(float s)
{
    // 2.5 gives 2 and 2.6 gives 3. The range check and the packing both round here, so the error
    // that is checked is the error that gets written.
    const float whole = std::floor(s);
    return s - whole > 0.5f ? whole + 1.0f : whole;
}

// Range of one texture coordinate set over the vertices, and whether 16-bit
// steps keep every component within the allowed relative error.
struct VertexUVRange
{
    float minimum[2];
    float extent[2];
    float scale[2]; // 1 / extent, 0 for a flat component
};

// Takes each component twice: once for its minimum and extent, once to pack and rebuild each value
// as the reader will. Rounding alone costs up to half a step, 1/131070 or about 7.6e-6 of the
// extent, which leaves little room under the limit of 1e-5. One failure makes the caller save the
// buffer raw.
bool MeasureVertexUVRange(const uint8_t* data, uint32_t count, uint8_t stride, uint8_t offset, VertexUVRange& range)
{
    for (int c = 0; c < 2; ++c)
    {
        float minimum = 3.4028235e38f, maximum = 1.17549435e-38f;
        for (uint32_t v = 0; v < count; ++v)
        {
            const float value = ReadVertexFloat(data + v * stride + offset + c * 4);
            minimum = value < minimum ? value : minimum;
            maximum = value > maximum ? value : maximum;
        }
        const float extent = maximum - minimum;
        range.minimum[c] = minimum;
        range.extent[c] = extent;
        // A flat component gets scale 0, so each value packs to 0 and comes back as the minimum,
        // and no division by an extent near zero takes place.
        range.scale[c] = std::fabs(extent) >= 1e-6f ? 1.0f / extent : 0.0f;
        // The largest error times the scale, taken vertex by vertex so that
        // a NaN (coordinates that are not finite, or whose extent is not)
        // fails too: the raw data keeps them.
        for (uint32_t v = 0; v < count; ++v)
        {
            const float value = ReadVertexFloat(data + v * stride + offset + c * 4);
            const float q = VertexRoundHalfDown((value - minimum) * range.scale[c] * 65535.0f);
            const float rebuilt = q * (extent * kVertexQuantizeStep) + minimum;
            if (!(std::fabs(value - rebuilt) * range.scale[c] <= kVertexQuantizeMaxError))
                return false;
        }
    }
    return true;
}

uint16_t QuantizeVertexUV(float value, const VertexUVRange& range, int c)
{
    // With minimum 0 and extent 2 a value of 0.5 gives 16383.75, stored as 16384 and read back as
    // about 0.500008.
    const float q = VertexRoundHalfDown((value - range.minimum[c]) * range.scale[c] * 65535.0f);
    // Also true for NaN, which must not reach the cast.
    if (!(q > 0.0f))
        return 0;
    return static_cast<uint16_t>(q >= 65535.0f ? 65535.0f : q);
}

// A component that is not finite has no direction to keep: it is written as
// 0 and counted in nonFinite.
int16_t QuantizeVertexNormal(float value, uint32_t& nonFinite)
{
    if (!std::isfinite(value))
    {
        ++nonFinite;
        return 0;
    }
    // The range is kept symmetric, so 1 and -1 become 32767 and -32767, and -32768 is not written.
    const float q = VertexRoundHalfDown(value * 32767.0f);
    if (!(q > -32767.0f))
        return -32767;
    return static_cast<int16_t>(q >= 32767.0f ? 32767.0f : q);
}

// Restores unit length, which rounding disturbs slightly. A stored normal shorter than 1 does not
// keep its length: (0, 0.5, 0) is saved as 16383 in y and comes back as (0, 1, 0).
void DecodeVertexNormal(const int16_t n[3], uint8_t* at)
{
    float x = n[0] * kVertexQuantizeNormal, y = n[1] * kVertexQuantizeNormal, z = n[2] * kVertexQuantizeNormal;
    const float squared = x * x + y * y + z * z;
    // One step alone squares to about 9.3e-10, so just three zeros fall under this limit; they
    // stay a zero vector instead of dividing by zero.
    if (squared <= 1e-10f)
        x = y = z = 0.0f;
    else
    {
        const float scale = 1.0f / std::sqrt(squared);
        x *= scale, y *= scale, z *= scale;
    }
    WriteVertexFloat(at, x);
    WriteVertexFloat(at + 4, y);
    WriteVertexFloat(at + 8, z);
}

} // namespace

// What a record's header says, and the bytes its data takes.
struct GFXVertexBuffer::RecordHeader
{
    uint8_t version = 0;
    uint32_t count = 0;
    uint8_t stride = 0;
    uint8_t format = 0;
    bool quantized = false;
    // Bytes that follow the header, ranges included; 64 bits wide, so a damaged count cannot wrap
    // it past the size check.
    uint64_t dataBytes = 0;
};

GFXVertexBuffer::GFXVertexBuffer() { Kernel::GetInstance()->RegisterVertexBuffer(this); }

GFXVertexBuffer::~GFXVertexBuffer()
{
    FreeData();
    Kernel::GetInstance()->UnregisterVertexBuffer(this);
}

void GFXVertexBuffer::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

uint8_t GFXVertexBuffer::GetFormatStride(uint8_t vertexFormat)
{
    const VertexFormatLayout* layout = FindVertexFormat(vertexFormat);
    return layout ? layout->stride : 0;
}

void GFXVertexBuffer::SetSkinInfluenceLimit(uint32_t count)
{
    g_vertexSkinInfluenceLimit = static_cast<uint8_t>(count < 1 ? 1 : (count > 4 ? 4 : count));
}

uint8_t GFXVertexBuffer::GetSkinInfluenceLimit() { return g_vertexSkinInfluenceLimit; }

std::atomic<uint64_t> GFXVertexBuffer::s_revisions{0};

bool GFXVertexBuffer::Create(uint8_t vertexFormat, uint8_t bufferUsage, uint32_t flag, uint32_t count,
                             GFXVertexBuffer*& out)
{
    out = nullptr;
    // A format the table does not know would make a buffer with no layout.
    if (!FindVertexFormat(vertexFormat))
        return false;
    GFXVertexBuffer* buffer = Memory::New<GFXVertexBuffer>(kMemCategoryMeshes);
    if (!buffer)
    {
        Log::Error(kLogCategoryRendering, "Not enough memory to allocate vertex buffer");
        return false;
    }
    buffer->vertexCount = buffer->drawCount = count;
    buffer->format = vertexFormat;
    buffer->usage = bufferUsage;
    buffer->creationFlag = flag;
    // Stride and offsets come before AllocateData, which sizes the block by the stride and creates
    // the device buffer with it.
    buffer->stride = GetFormatStride(vertexFormat);
    buffer->SetupFormat();
    if (!buffer->AllocateData())
    {
        buffer->Release();
        return false;
    }
    out = buffer;
    return true;
}

void GFXVertexBuffer::SetupFormat()
{
    const VertexFormatLayout* layout = FindVertexFormat(format);
    // Each slot is written, absent ones too, so no offset of an earlier format survives. The
    // stride is left to the caller.
    for (uint32_t a = 0; a < kVertexAttributeCount; ++a)
        this->*kVertexOffsetFields[a] = layout ? layout->offsets[a] : kAttributeAbsent;
    Changed();
}

bool GFXVertexBuffer::AllocateData()
{
    // Multiplied in 64 bits: 200 million vertices of 32 bytes make 6.4 billion, which is refused
    // below; in 32 bits the product would wrap to a smaller block than the vertices need.
    const uint64_t bytes = static_cast<uint64_t>(vertexCount) * stride;
    Changed();
    if (!bytes)
    {
        memory = nullptr;
        return true;
    }
    memory = bytes <= UINT32_MAX ? static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(bytes), kMemCategoryMeshes))
                                 : nullptr;
    if (!memory)
    {
        Log::Error(kLogCategoryRendering, "Not enough memory to allocate vertex buffer data");
        vertexCount = drawCount = 0;
        return false;
    }
    std::memset(memory, 0, static_cast<size_t>(bytes));
    CreateDeviceBuffer(false);
    return true;
}

void GFXVertexBuffer::FreeData()
{
    // Comes before the block goes, and callers change vertexCount and stride only after FreeData,
    // since both the release and the device accounting work out their sizes from them.
    DestroyDeviceBuffer();
    if (memory)
        Memory::Free(memory, vertexCount * stride);
    memory = nullptr;
    Changed();
}

bool GFXVertexBuffer::Resize(uint32_t count)
{
    if (count == vertexCount)
        return true;
    if (!count)
    {
        FreeData();
        vertexCount = drawCount = 0;
        return true;
    }
    // The new block comes first, so that a failure keeps the old vertices.
    const uint64_t bytes = static_cast<uint64_t>(count) * stride;
    uint8_t* data = bytes && bytes <= UINT32_MAX
                        ? static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(bytes), kMemCategoryMeshes))
                        : nullptr;
    if (bytes && !data)
    {
        Log::Error(kLogCategoryRendering, "Not enough memory to allocate vertex buffer data");
        return false;
    }
    const uint64_t kept = static_cast<uint64_t>(vertexCount < count ? vertexCount : count) * stride;
    if (data)
    {
        if (memory && kept)
            std::memcpy(data, memory, static_cast<size_t>(kept));
        std::memset(data + kept, 0, static_cast<size_t>(bytes - kept));
    }
    // The old count must still be set here, as it sizes the block being freed; the new one
    // follows.
    FreeData();
    memory = data;
    Changed();
    vertexCount = drawCount = count;
    if (memory)
        CreateDeviceBuffer(true);
    return true;
}

bool GFXVertexBuffer::Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t hint)
{
    if (!vertexCount)
        Log::Warning(kLogCategoryDebug, "Locking an empty vertex buffer");
    return GFXLockElementRange(*this, vertexCount, stride, mode, first, count, hint);
}

void GFXVertexBuffer::Unlock()
{
    // A read lock changes nothing and so uploads nothing. uploadCount rises for other locks even
    // when no device buffer exists, because the upload then returns quietly.
    if (locked && lockMode != kLockRead)
    {
        UploadLockedRange();
        ++uploadCount;
    }
    GFXClearLock(*this);
}

uint8_t* GFXVertexBuffer::GetLockedAttribute(uint32_t vertex, uint8_t offset, uint32_t size) const
{
    if (!locked || !HasAttribute(offset) || vertex >= vertexCount)
        return nullptr;
    // The vertex counts from the start of the locked range, not of the buffer. With stride 32,
    // offset 24 and 8 bytes, vertex 2 starts at 88 and needs a range of at least 96 bytes.
    const uint64_t start = static_cast<uint64_t>(vertex) * stride + offset;
    return start + size <= lockedSize ? locked + start : nullptr;
}

void GFXVertexBuffer::UploadLockedRange()
{
    GFXDevice* device = deviceHandle ? GetVertexDevice() : nullptr;
    if (device && locked)
        device->UpdateVertexBuffer(deviceHandle, lockedOffset, lockedSize, locked, lockHint);
}

bool GFXVertexBuffer::SetUsage(uint8_t newUsage)
{
    if (newUsage == usage)
        return true;
    // The usage is given when a device buffer is created, so a change means a new one, filled from
    // the memory block. With kUsageMemoryOnly the old one goes and none is made.
    DestroyDeviceBuffer();
    usage = newUsage;
    CreateDeviceBuffer(true);
    return true;
}

bool GFXVertexBuffer::CreateDeviceBuffer(bool upload)
{
    const uint32_t bytes = vertexCount * stride;
    GFXDevice* device = GetVertexDevice();
    // False here is no error: a device buffer is not wanted, not possible or already there, and
    // the memory block goes on serving. The callers do not look at the result.
    if (usage == kUsageMemoryOnly || !bytes || deviceHandle || !device)
        return false;
    const bool created = device->CreateVertexBuffer(deviceHandle, stride, bytes, usage);
    Changed();
    if (!created)
        return false;
    Memory::AddGraphicAllocation(this, bytes);
    // An empty write lock over the whole buffer is enough, as Unlock sends the locked bytes to the
    // device.
    if (upload && Lock(kLockWrite, 0, 0, 0))
        Unlock();
    return true;
}

void GFXVertexBuffer::DestroyDeviceBuffer()
{
    if (!deviceHandle)
        return;
    Memory::RemoveGraphicAllocation(this, vertexCount * stride);
    if (GFXDevice* device = GetVertexDevice())
        device->DestroyVertexBuffer(deviceHandle);
    // A device already shut down has let its buffers go.
    deviceHandle = 0;
    Changed();
}

// Record ---------------------------------------------------------------------

bool GFXVertexBuffer::ReadRecordHeader(File& file, RecordHeader& header)
{
    // The first word is either the marker or, in an unmarked record, already the vertex count; the
    // version then stays 0.
    uint32_t first = 0;
    file.ReadUInt32(first);
    const bool marked = first == kRecordMarker;
    if (marked)
        file.ReadUInt8(header.version).ReadUInt32(header.count);
    else
        header.count = first;
    file.ReadUInt8(header.stride).ReadUInt8(header.format);
    // Old records made stride 4 the colour buffer, whatever their format said.
    if (!marked && header.stride == 4)
        header.format = 3;
    if (marked && header.version >= 2)
    {
        uint8_t flag = 0;
        file.ReadUInt8(flag);
        header.quantized = (flag & 1) != 0;
    }
    if (file.HasOverrun())
        return false;

    // The stride must match the table, as the decoders step by the record's stride but place
    // attributes by the table's offsets.
    const VertexFormatLayout* layout = FindVertexFormat(header.format);
    if (!layout || layout->stride != header.stride)
        return false;
    if (!header.quantized)
    {
        header.dataBytes = static_cast<uint64_t>(header.count) * header.stride;
        return header.dataBytes <= file.GetReadableSize();
    }
    // Counts what ReadQuantizedData will consume, so the two must agree. A version 3 record of
    // format 1 takes 12 bytes for the position, 6 for the normal and 4 for coordinates; 1000
    // vertices make 22000, plus 16 for the coordinate range. In version 2 the position takes 6
    // bytes and its range 24, which makes 16040.
    const uint8_t* offsets = layout->offsets;
    const bool positionRange = HasVertexAttribute(offsets[kVertexPosition]) && header.version <= 2;
    uint64_t perVertex = 0, ranges = positionRange ? 24 : 0;
    if (HasVertexAttribute(offsets[kVertexPosition]))
        perVertex += positionRange ? 6 : 12;
    if (HasVertexAttribute(offsets[kVertexNormal]))
        perVertex += 6;
    for (VertexAttribute uv : {kVertexUV0, kVertexUV1})
    {
        if (HasVertexAttribute(offsets[uv]))
            perVertex += 4, ranges += 16;
    }
    // A quantised format that stores nothing would let a tiny record ask for
    // any number of vertices.
    if (!perVertex && header.count)
        return false;
    header.dataBytes = ranges + perVertex * header.count;
    return header.dataBytes <= file.GetReadableSize();
}

bool GFXVertexBuffer::Load(File& file)
{
    RecordHeader header;
    if (!ReadRecordHeader(file, header))
    {
        Log::WarningF(kLogCategoryLoadSave,
                      "Refused a damaged vertex buffer record in '%s' (%u vertices, stride %u, format %u)",
                      file.GetPath().GetBuffer(), header.count, header.stride, header.format);
        ContentDamage::RecordFile(file.GetPath(), "a damaged vertex buffer record was refused");
        return false;
    }
    // The new block comes first: a load that cannot get it keeps the old vertices.
    const uint64_t bytes = static_cast<uint64_t>(header.count) * header.stride;
    uint8_t* data = nullptr;
    if (bytes)
    {
        data = bytes <= UINT32_MAX ? static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(bytes), kMemCategoryMeshes))
                                   : nullptr;
        if (!data)
        {
            Log::Error(kLogCategoryRendering, "Not enough memory to allocate vertex buffer data");
            return false;
        }
        // Zeroed because a packed record carries only position, normal and the first two
        // coordinate sets; other attributes of the format stay 0.
        std::memset(data, 0, static_cast<size_t>(bytes));
    }
    // The old vertices go here, once the header has passed and the new block is there. A failure
    // to lock further down leaves a zeroed buffer of the new size.
    FreeData();
    vertexCount = drawCount = header.count;
    stride = header.stride;
    format = header.format;
    flags = static_cast<uint8_t>(flags & ~kFlagFixedPoint);
    SetupFormat();
    memory = data;
    Changed();
    if (!header.count)
        return true;
    CreateDeviceBuffer(false);
    if (!Lock(kLockReadWrite, 0, 0, 0))
    {
        Log::Warning(kLogCategoryLoadSave, "Could not lock vertex buffer data while attempting to load it");
        return false;
    }
    if (header.quantized)
        ReadQuantizedData(file, header);
    else
        file.ReadBytes(locked, 1, lockedSize);
    // Must come before ApplyLoadLimits, which takes locks of its own, and locks do not nest.
    Unlock();
    ApplyLoadLimits();
    return true;
}

// Needs the whole buffer locked and the offsets set for the record's format. The ranges stand
// first, position then coordinate sets, followed by the vertices with their attributes
// interleaved.
bool GFXVertexBuffer::ReadQuantizedData(File& file, const RecordHeader& header)
{
    const bool positionRange = HasVertexAttribute(positionOffset) && header.version <= 2;
    Vector3 positionMinimum, positionExtent;
    Vector2 uvMinimum[2], uvExtent[2];
    if (positionRange)
        file.ReadVector3(positionMinimum).ReadVector3(positionExtent);
    const uint8_t uvOffsets[2] = {uv0Offset, uv1Offset};
    for (int set = 0; set < 2; ++set)
    {
        if (HasVertexAttribute(uvOffsets[set]))
            file.ReadVector2(uvMinimum[set]).ReadVector2(uvExtent[set]);
    }
    const bool hasPosition = HasVertexAttribute(positionOffset), hasNormal = HasVertexAttribute(normalOffset);
    const bool hasUV[2] = {HasVertexAttribute(uvOffsets[0]), HasVertexAttribute(uvOffsets[1])};
    // Source reads the record's values in order: U16() one 16-bit value,
    // Floats(out, n) n raw floats.
    auto decode = [&](auto& source) {
        // One loop serves both sources, so the direct and the checked path cannot differ in the
        // order of values.
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            uint8_t* vertex = locked + v * stride;
            if (hasPosition && !positionRange)
                source.Floats(vertex + positionOffset, 3);
            else if (hasPosition)
            {
                const float* minimum = &positionMinimum.x;
                const float* extent = &positionExtent.x;
                for (int c = 0; c < 3; ++c)
                {
                    const uint16_t q = source.U16();
                    // A step of 0 gives the minimum and 65535 the minimum plus the extent; 32768
                    // with minimum -1 and extent 2 gives about 0.000015.
                    WriteVertexFloat(vertex + positionOffset + c * 4, minimum[c] + extent[c] * (q * kVertexQuantizeStep));
                }
            }
            if (hasNormal)
            {
                int16_t n[3];
                for (int c = 0; c < 3; ++c)
                    n[c] = static_cast<int16_t>(source.U16());
                DecodeVertexNormal(n, vertex + normalOffset);
            }
            for (int set = 0; set < 2; ++set)
            {
                if (!hasUV[set])
                    continue;
                const float minimum[2] = {uvMinimum[set].x, uvMinimum[set].y};
                const float extent[2] = {uvExtent[set].x, uvExtent[set].y};
                for (int c = 0; c < 2; ++c)
                {
                    const uint16_t q = source.U16();
                    WriteVertexFloat(vertex + uvOffsets[set] + c * 4, minimum[c] + extent[c] * (q * kVertexQuantizeStep));
                }
            }
        }
    };
    const uint64_t vertexBytes = (hasPosition ? (positionRange ? 6u : 12u) : 0u) + (hasNormal ? 6u : 0u) +
                                 (hasUV[0] ? 4u : 0u) + (hasUV[1] ? 4u : 0u);
    const uint64_t total = vertexBytes * vertexCount;
    const uint32_t cursor = file.GetCursor();
    // The cursor is compared first, since the unsigned subtraction would wrap if it lay past the
    // end.
    if (file.IsBinary() && cursor <= file.GetSize() && total <= file.GetSize() - cursor)
    {
        // The whole data is there: decoded straight from the file's bytes,
        // without a checked read per value.
        struct
        {
            const uint8_t* at;
            uint16_t U16()
            {
                const uint16_t value = static_cast<uint16_t>(at[0] | (at[1] << 8));
                at += 2;
                return value;
            }
            void Floats(uint8_t* out, uint32_t count)
            {
                std::memcpy(out, at, count * 4);
                at += count * 4;
            }
        } bytes = {file.GetData() + cursor};
        decode(bytes);
        // The direct path did not move the file's cursor, so it is set past the vertices for
        // whatever is read next.
        file.SetCursor(cursor + static_cast<uint32_t>(total));
        return !file.HasOverrun();
    }
    struct
    {
        File& file;
        uint16_t U16()
        {
            uint16_t value = 0;
            file.ReadUInt16(value);
            return value;
        }
        void Floats(uint8_t* out, uint32_t count) { file.ReadBytes(out, 4, count); }
    } reads = {file};
    decode(reads);
    return !file.HasOverrun();
}

void GFXVertexBuffer::ApplyLoadLimits()
{
    // Counted first, as the limit is compared with the influences found; a buffer already within
    // it is not sorted or rewritten.
    ComputeMaxSkinInfluences();
    if (g_vertexSkinInfluenceLimit < influences)
        LimitSkinInfluences(g_vertexSkinInfluenceLimit);
    GFXDevice* device = GetVertexDevice();
    if (!device || !device->UsesReversedVertexFormats())
        return;
    // ConvertToReversedFormat takes just formats 6 and 1. Format 3 holds a colour alone, so there
    // is no order to reverse and no warning.
    if (format == 6)
        ConvertToReversedFormat(16);
    else if (format == 1)
        ConvertToReversedFormat(17);
    else if (format != 3)
        Log::WarningF(kLogCategoryLoadSave, "Could not find suitable reversed vertex format");
}

bool GFXVertexBuffer::Save(File& file)
{
    // An empty buffer has nothing to lock: its record is the header alone,
    // so that a mesh holding one can still be saved.
    if (!vertexCount)
    {
        file.WriteUInt32(kRecordMarker).WriteUInt8(kRecordVersion).WriteUInt32(0);
        // The final 0 is the packing flag, which the reader expects from version 2 on.
        file.WriteUInt8(stride).WriteUInt8(format).WriteUInt8(0);
        return true;
    }
    if (!Lock(kLockRead, 0, 0, 0))
    {
        Log::Warning(kLogCategoryRendering, "Could not lock vertex buffer data while attempting to save it");
        return false;
    }
    file.WriteUInt32(kRecordMarker).WriteUInt8(kRecordVersion).WriteUInt32(vertexCount);
    file.WriteUInt8(stride).WriteUInt8(format);
    // WriteQuantizedData writes its flag of 1 only after its checks, so when it returns false the
    // file is still just past the format byte, and the raw flag of 0 fits there.
    if (!WriteQuantizedData(file))
        file.WriteUInt8(0).WriteBytes(locked, 1, lockedSize);
    Unlock();
    return true;
}

bool GFXVertexBuffer::WriteQuantizedData(File& file)
{
    // Formats 1 and 9 consist of position, normal and coordinates alone. A packed record has no
    // room for colours or skin data, so other formats would lose them.
    if ((format != 1 && format != 9) || !memory)
        return false;
    VertexUVRange ranges[2];
    const uint8_t uvOffsets[2] = {uv0Offset, uv1Offset};
    for (int set = 0; set < 2; ++set)
    {
        if (HasVertexAttribute(uvOffsets[set]) && !MeasureVertexUVRange(memory, vertexCount, stride, uvOffsets[set], ranges[set]))
            return false;
    }
    file.WriteUInt8(1);
    file.GetBuffer().Reserve(vertexCount * stride);
    for (int set = 0; set < 2; ++set)
    {
        if (HasVertexAttribute(uvOffsets[set]))
            file.WriteVector2(Vector2(ranges[set].minimum[0], ranges[set].minimum[1]))
                .WriteVector2(Vector2(ranges[set].extent[0], ranges[set].extent[1]));
    }
    uint32_t nonFinite = 0;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        const uint8_t* vertex = memory + v * stride;
        // Written as raw floats, which the reader expects only in versions above 2.
        file.WriteBytes(vertex + positionOffset, 4, 3);
        for (int c = 0; c < 3; ++c)
            file.WriteInt16(QuantizeVertexNormal(ReadVertexFloat(vertex + normalOffset + c * 4), nonFinite));
        for (int set = 0; set < 2; ++set)
        {
            if (!HasVertexAttribute(uvOffsets[set]))
                continue;
            for (int c = 0; c < 2; ++c)
                file.WriteUInt16(QuantizeVertexUV(ReadVertexFloat(vertex + uvOffsets[set] + c * 4), ranges[set], c));
        }
    }
    if (nonFinite)
        Log::WarningF(kLogCategoryLoadSave, "A vertex buffer of %u vertices holds %u normal components that are not "
                      "finite; they are saved as 0", vertexCount, nonFinite);
    return true;
}

// Tools ------------------------------------------------------------------------

bool GFXVertexBuffer::CopyVertices(const GFXVertexBuffer* source, uint32_t sourceFirst, uint32_t first,
                                   uint32_t count, const Matrix44* transform, const Matrix44* normalTransform)
{
    // Locking does not change what a buffer holds: the source is locked
    // through a copy of its pointer so that const sources work.
    GFXVertexBuffer* from = const_cast<GFXVertexBuffer*>(source);
    if (!from || !from->Lock(kLockRead, sourceFirst, count, 0))
        return false;
    const uint8_t* in = from->locked;
    uint32_t available = from->lockedSize / from->stride;
    // Locks do not nest: a copy inside one buffer releases the read lock first.
    if (from == this)
        from->Unlock();
    if (!Lock(kLockWrite, first, count, 0))
    {
        if (from != this)
            from->Unlock();
        return false;
    }
    // The shorter of the two locked ranges wins, and the result is true even if that is fewer than
    // count.
    uint32_t n = lockedSize / stride;
    n = n < available ? n : available;
    uint8_t* out = locked;
    if (from->format == format)
        std::memmove(out, in, static_cast<size_t>(n) * stride);
    else
    {
        // Weights mean nothing without their indices, so the two are copied together or not at
        // all.
        const bool skin = HasVertexAttribute(skinWeightsOffset) && HasVertexAttribute(from->skinWeightsOffset);
        for (uint32_t v = 0; v < n; ++v)
        {
            for (uint32_t a = 0; a < kVertexAttributeCount; ++a)
            {
                // Tangents are skipped between different formats. Whatever is skipped here, or
                // missing in the source, keeps the value the target had.
                if (a == kVertexTangent || ((a == kVertexSkinWeights || a == kVertexSkinIndices) && !skin))
                    continue;
                const uint8_t to = this->*kVertexOffsetFields[a], at = from->*kVertexOffsetFields[a];
                if (HasVertexAttribute(to) && HasVertexAttribute(at))
                    std::memmove(out + v * stride + to, in + v * from->stride + at, kVertexAttributeSizes[a]);
            }
        }
    }
    if (transform && HasVertexAttribute(positionOffset))
        Matrix44::TransformPoints(*transform, n, out + positionOffset, stride, out + positionOffset, stride);
    // The position transform stands in for a missing normal transform. That fits rotation and
    // equal scaling; with unequal scaling a caller has to pass the inverse transpose.
    if (!normalTransform)
        normalTransform = transform;
    if (normalTransform && HasVertexAttribute(normalOffset))
        Matrix44::TransformDirections(*normalTransform, n, out + normalOffset, stride, out + normalOffset, stride);
    Unlock();
    if (from != this)
        from->Unlock();
    return true;
}

// Reads the memory block directly, without a lock. Being close is not transitive: with x at 0,
// 0.00008 and 0.00016 the first matches the second and the second the third, but the first does
// not match the third, so the order of comparing can matter to a caller that merges vertices.
bool GFXVertexBuffer::Compare(uint32_t a, uint32_t b) const
{
    const uint8_t bits = GetVertexCompareBits(format);
    if (!bits || !memory || a >= vertexCount || b >= vertexCount)
        return false;
    const uint8_t* va = memory + a * stride;
    const uint8_t* vb = memory + b * stride;
    auto close = [&](uint8_t offset, int components, float tolerance) {
        for (int c = 0; c < components; ++c)
        {
            // Negated so that a NaN on either side counts as different.
            if (!(std::fabs(ReadVertexFloat(va + offset + c * 4) - ReadVertexFloat(vb + offset + c * 4)) < tolerance))
                return false;
        }
        return true;
    };
    if ((bits & kCompareVertexPosition) && !close(positionOffset, 3, 1e-4f))
        return false;
    if ((bits & kCompareVertexNormal) && !close(normalOffset, 3, 1e-3f))
        return false;
    if ((bits & kCompareVertexUV0) && !close(uv0Offset, 2, 1e-3f))
        return false;
    if ((bits & kCompareVertexUV1) && !close(uv1Offset, 2, 1e-3f))
        return false;
    if ((bits & kCompareVertexColor) && std::memcmp(va + colorOffset, vb + colorOffset, 4) != 0)
        return false;
    if ((bits & kCompareVertexSkin) && (std::memcmp(va + skinWeightsOffset, vb + skinWeightsOffset, 4) != 0 ||
                                        std::memcmp(va + skinIndicesOffset, vb + skinIndicesOffset, 4) != 0))
        return false;
    return true;
}

void GFXVertexBuffer::AnalyzeColors(bool& hasColor, bool& hasAlpha)
{
    hasColor = hasAlpha = false;
    if (!HasVertexAttribute(colorOffset) || !Lock(kLockRead, 0, 0, 0))
        return;
    // Stops once both answers are yes. A colour channel above 0 counts as colour, white included,
    // so only pure black has none; an alpha below 255 counts as alpha.
    for (uint32_t v = 0; v < vertexCount && !(hasColor && hasAlpha); ++v)
    {
        const uint8_t* rgba = locked + v * stride + colorOffset;
        hasColor = hasColor || rgba[0] || rgba[1] || rgba[2];
        hasAlpha = hasAlpha || rgba[3] != 255;
    }
    Unlock();
}

// Skin influences --------------------------------------------------------------

void GFXVertexBuffer::ComputeMaxSkinInfluences()
{
    if (!HasVertexAttribute(skinWeightsOffset) || !Lock(kLockRead, 0, 0, 0))
        return;
    uint8_t highest = 0;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        const uint8_t* weights = locked + v * stride + skinWeightsOffset;
        // Looks for the last used slot, not the number of used ones: weights 200, 0, 55, 0 give 3.
        // Slots at or below the highest so far are not looked at, since they cannot raise it.
        for (uint8_t slot = 4; slot > highest; --slot)
        {
            if (weights[slot - 1])
            {
                highest = slot;
                break;
            }
        }
    }
    influences = highest;
    Changed();
    Unlock();
}

void GFXVertexBuffer::LimitSkinInfluences(uint8_t count)
{
    if (!HasVertexAttribute(skinWeightsOffset) || !HasVertexAttribute(skinIndicesOffset) || !Lock(kLockReadWrite, 0, 0, 0))
        return;
    influences = 0;
    Changed();
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        uint8_t* weights = locked + v * stride + skinWeightsOffset;
        uint8_t* indices = locked + v * stride + skinIndicesOffset;
        uint8_t w[4], j[4];
        std::memcpy(w, weights, 4);
        std::memcpy(j, indices, 4);
        // Exchange sort, heaviest first; equal weights keep their order.
        for (int a = 0; a < 4; ++a)
        {
            for (int b = a + 1; b < 4; ++b)
            {
                if (w[a] < w[b])
                {
                    std::swap(w[a], w[b]);
                    std::swap(j[a], j[b]);
                }
            }
        }
        // With a limit of 2, weights 100, 50, 80, 25 are sorted to 100, 80, 50, 25, cut to 100,
        // 80, 0, 0 and brought back to a sum of 255 as 138, 117, 0, 0. A limit of 4 only sorts.
        if (count <= 3)
        {
            for (int s = count; s < 4; ++s)
                w[s] = 0;
            NormalizeSkinWeights(w[0], w[1], w[2], w[3]);
        }
        for (int s = 0; s < 4; ++s)
        {
            // An empty slot loses its index too; a leftover would make Compare, which checks all
            // four index bytes, tell equal vertices apart.
            if (!w[s])
                j[s] = 0;
            else if (s + 1 > influences)
                influences = static_cast<uint8_t>(s + 1);
        }
        std::memcpy(weights, w, 4);
        std::memcpy(indices, j, 4);
    }
    Unlock();
}

bool GFXVertexBuffer::NormalizeSkinWeights(uint8_t& w0, uint8_t& w1, uint8_t& w2, uint8_t& w3)
{
    // Moves the non-zero weights by one in turn, so the difference is shared evenly, not in
    // proportion: 200 and 100 come down to 177 and 78. Weights of 0 stay 0, so no bone is added.
    uint8_t* w[4] = {&w0, &w1, &w2, &w3};
    int sum = w0 + w1 + w2 + w3;
    // Four zeros leave nothing to raise, and the loop below would not end.
    if (!sum)
        return false;
    // Each pass over the slots moves the sum by at least one, so this ends.
    for (int slot = 0; sum != 255; slot = (slot + 1) & 3)
    {
        uint8_t& weight = *w[slot];
        if (sum > 255 && weight)
            --weight, --sum;
        else if (sum < 255 && weight && weight != 255)
            ++weight, ++sum;
    }
    return true;
}

// Layout conversions ---------------------------------------------------------------

bool GFXVertexBuffer::ConvertToReversedFormat(uint8_t target)
{
    if (!((format == 6 && target == 16) || (format == 1 && target == 17)))
        return false;
    const VertexFormatLayout& to = *FindVertexFormat(target);
    if (vertexCount && !Lock(kLockReadWrite, 0, 0, 0))
        return false;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        uint8_t* vertex = locked + v * stride;
        // The attributes trade places inside the same bytes, so they are read from a copy. In
        // format 6 the position moves from 0 to 12, the colour from 12 to 8 and the coordinates
        // from 16 to 0.
        uint8_t old[64];
        std::memcpy(old, vertex, stride);
        for (uint32_t a = 0; a < kVertexAttributeCount; ++a)
        {
            const uint8_t at = this->*kVertexOffsetFields[a];
            if (HasVertexAttribute(at))
                std::memcpy(vertex + to.offsets[a], old + at, kVertexAttributeSizes[a]);
        }
    }
    // Changed only after the loop, which needs the old offsets. The stride can stay, as both
    // formats of a pair have the same, 24 or 32 bytes.
    format = target;
    SetupFormat();
    if (vertexCount)
        Unlock();
    return true;
}

void GFXVertexBuffer::ConvertFixedPoint(bool toFixed)
{
    // The flag keeps vertices from being converted twice, which would read fixed numbers as floats
    // or floats as fixed numbers.
    if (((flags & kFlagFixedPoint) != 0) == toFixed || !Lock(kLockReadWrite, 0, 0, 0))
        return;
    const uint32_t slots = GetFixedPointSlots(format);
    for (uint32_t v = 0; v < vertexCount && slots; ++v)
    {
        uint8_t* vertex = locked + v * stride;
        for (uint32_t s = 0; s * 4 + 4 <= stride; ++s)
        {
            if (!(slots & (1u << s)))
                continue;
            if (toFixed)
            {
                const int32_t fixed = VertexFixedFromFloat(ReadVertexFloat(vertex + s * 4));
                std::memcpy(vertex + s * 4, &fixed, 4);
            }
            else
            {
                int32_t fixed;
                std::memcpy(&fixed, vertex + s * 4, 4);
                // 98304 gives 1.5 again. Anything finer than 1/65536 was dropped on the way to
                // fixed point and does not come back.
                WriteVertexFloat(vertex + s * 4, static_cast<float>(fixed) * (1.0f / 65536.0f));
            }
        }
    }
    Unlock();
    flags = static_cast<uint8_t>(toFixed ? flags | kFlagFixedPoint : flags & ~kFlagFixedPoint);
}

} // namespace EngineCore
} // namespace Orrery

/*
 * Stores, searches, blends and serialises keys laid out as a 32-bit frame followed by one to four
 * floats. The kind fixes the stride, so it has to be set before keys are added or loaded. Keys
 * added one by one, or read in compressed form, are sorted in by frame; raw and old-format keys
 * are appended in file order. Evaluation first chooses one or two keys, by direct index for a
 * baked curve and by bisection otherwise, then blends their values. Loading and saving share a
 * layout of kind, data size, format byte and keys inside one file section.
 */
#include "AnimCurve.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Shared by key equality, the squared length of a rotation, the span between two frames and the
// switch from spherical to linear blending, so changing it moves all of these limits.
const float kKeyEpsilon = 1e-6f;
const uint32_t kFrameBytes = 4;
// Before this version keys were stored with 16-bit frames.
const uint8_t kFirstVersionWith32BitFrames = 4;
// Versions 4 and 5 fall between the two limits: their frames are 32-bit but no format byte is
// stored, so Load reads them as raw keys.
const uint8_t kFirstVersionWithKeyFormat = 6;
const int kQuaternionModeShort = 0;
const int kQuaternionModePacked = 1;

uint32_t CompressedFrameBytes(uint8_t formatFlags)
{
    // The 8-bit flag wins if both frame flags are set, and neither flag means a full 32-bit frame.
    // Reader and writer both take the width from here, which keeps key sizes and field reads in
    // step.
    if (formatFlags & AnimCurve::kFormatFrame8)
        return 1;
    return (formatFlags & AnimCurve::kFormatFrame16) ? 2 : 4;
}

bool HasShortRotations(uint8_t formatFlags)
{
    return (formatFlags & (AnimCurve::kFormatRotation16 | AnimCurve::kFormatRotationPacked)) != 0;
}

// Bytes between the cursor and end (0 once past it).
uint32_t BytesBefore(const File& file, uint64_t end)
{
    return end > file.GetCursor() ? static_cast<uint32_t>(end - file.GetCursor()) : 0;
}
} // namespace

bool AnimCurve::KeyDataBuffer::AllocateData(uint8_t*& data, uint32_t count)
{
    return AllocateBlock(data, count, kMemCategoryAnimations);
}

uint8_t AnimCurve::GetStrideOfKind(uint8_t kind)
{
    uint32_t components = GetComponentCountOfKind(kind);
    // A float key takes 4 + 4 * 1 = 8 bytes, a Vector3 key 16 and a rotation 20. Stride 0 marks a
    // kind that can hold no keys, and GetKeyCount tests for it before dividing.
    return components ? static_cast<uint8_t>(kFrameBytes + 4 * components) : 0;
}

uint32_t AnimCurve::GetComponentCountOfKind(uint8_t kind)
{
    switch (kind)
    {
    case kValueVector3:
        return 3;
    case kValueRotation:
    case kValueVector4:
        return 4;
    case kValueFloat:
        return 1;
    case kValueVector2:
        return 2;
    default:
        return 0;
    }
}

void AnimCurve::SetType(uint8_t kind)
{
    m_kind = kind;
    // The stride is cached beside the kind and the two must change together, because each key
    // offset is computed from the stride.
    m_stride = GetStrideOfKind(kind);
}

bool AnimCurve::ReserveKeys(uint32_t count)
{
    // The product is formed in 64 bits so that it cannot wrap: 300,000,000 keys of 16 bytes are
    // 4,800,000,000 bytes, which in 32 bits would pass as a request for 505,032,704.
    uint64_t bytes = static_cast<uint64_t>(count) * m_stride;
    return bytes <= UINT32_MAX && m_keys.Reserve(static_cast<uint32_t>(bytes));
}

uint32_t AnimCurve::GetKeyFrame(uint32_t index) const
{
    uint32_t frame;
    // There is no range check, so index must be below GetKeyCount. The size_t cast keeps the
    // offset from being computed in a narrower type.
    std::memcpy(&frame, m_keys.GetData() + static_cast<size_t>(index) * m_stride, sizeof(frame));
    return frame;
}

const float* AnimCurve::GetKeyValue(uint32_t index) const
{
    // The pointer refers to the key buffer itself. Inserting a key in front of this one shifts its
    // bytes, so don't hold the pointer across changes to the curve.
    return reinterpret_cast<const float*>(m_keys.GetData() + static_cast<size_t>(index) * m_stride + kFrameBytes);
}

void AnimCurve::SetBaked(uint32_t first, uint32_t last)
{
    // From here on ChooseKeys takes key i to be frame first + i without reading the stored frames.
    // The mark stays until EmptyKeys clears it.
    m_flags |= kFlagBaked;
    m_firstBakedFrame = first;
    m_lastBakedFrame = last;
}

bool AnimCurve::FindKeys(float time, int32_t& before, int32_t& after) const
{
    before = after = -1;
    uint32_t count = GetKeyCount();
    if (count == 0)
        return false;
    // Written so that a NaN time takes the last key rather than bisecting
    // past the end.
    if (!(time < static_cast<float>(GetKeyFrame(count - 1))))
    {
        before = static_cast<int32_t>(count - 1);
        return true;
    }
    // A time exactly on the first key also ends here when more keys follow, giving before -1 and
    // after 0.
    if (static_cast<float>(GetKeyFrame(0)) >= time)
    {
        after = 0;
        return true;
    }
    // Key lo is before or at time and key hi is after it. The initial hi of count is never read,
    // and since the last key is known to be later than time, hi ends on a real key. With frames 0,
    // 10, 20, 30 and time 12, mid 2 lowers hi to 2, mid 1 raises lo to 1, and the result is 1 and
    // 2.
    uint32_t lo = 0, hi = count;
    while (lo + 1 != hi)
    {
        uint32_t mid = (lo + hi) / 2;
        if (static_cast<float>(GetKeyFrame(mid)) > time)
            hi = mid;
        else
            lo = mid;
    }
    before = static_cast<int32_t>(lo);
    after = static_cast<int32_t>(hi);
    return true;
}

uint32_t AnimCurve::FindInsertionIndex(uint32_t frame) const
{
    // A lower-bound search: with frames 0, 10, 20, frame 15 gives index 2 and frame 10 gives index
    // 1, the key itself, which is how InsertKey detects a duplicate. A frame beyond the last key
    // gives the count, meaning append.
    uint32_t lo = 0, hi = GetKeyCount();
    while (lo < hi)
    {
        uint32_t mid = lo + (hi - lo) / 2;
        if (GetKeyFrame(mid) < frame)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Searched on integer frames rather than float times, so that frames beyond
// a float's precision still keep the keys in strict order.
bool AnimCurve::InsertKey(uint8_t kind, uint32_t frame, const float* values)
{
    // The stride test also rejects a curve whose kind was never set, where kind and m_kind could
    // both be kValueNone.
    if (kind != m_kind || m_stride == 0)
        return false;
    uint32_t index = FindInsertionIndex(frame);
    if (index < GetKeyCount() && GetKeyFrame(index) == frame)
        return false;
    // Sized for the largest key, a frame and four floats. Smaller kinds fill and insert just the
    // first m_stride bytes.
    uint8_t key[kFrameBytes + 16];
    uint32_t components = GetComponentCountOfKind(kind);
    float value[4];
    std::memcpy(value, values, components * sizeof(float));
    if (kind == kValueRotation)
    {
        // A rotation of (0, 0, 0, 2) has squared length 4 and is scaled by 0.5 to (0, 0, 0, 1).
        // One at or below the epsilon is stored as given, which avoids dividing by zero.
        float lengthSquared = value[0] * value[0] + value[1] * value[1] + value[2] * value[2] + value[3] * value[3];
        if (lengthSquared > kKeyEpsilon)
        {
            float scale = 1.0f / std::sqrt(lengthSquared);
            for (float& c : value)
                c *= scale;
        }
    }
    std::memcpy(key, &frame, kFrameBytes);
    std::memcpy(key + kFrameBytes, value, components * sizeof(float));
    if (!m_keys.InsertData(m_stride, key, index * m_stride))
        return false;
    // Runs after each successful insertion, since a second, different key ends the constant state
    // that the first one set.
    UpdateConstantFlag();
    return true;
}

bool AnimCurve::AddKey(uint32_t frame, const Vector3& value)
{
    const float v[3] = {value.x, value.y, value.z};
    return InsertKey(kValueVector3, frame, v);
}

bool AnimCurve::AddKey(uint32_t frame, const Quaternion& value)
{
    const float v[4] = {value.x, value.y, value.z, value.w};
    return InsertKey(kValueRotation, frame, v);
}

bool AnimCurve::AddKey(uint32_t frame, float value) { return InsertKey(kValueFloat, frame, &value); }

bool AnimCurve::AddKey(uint32_t frame, const Vector2& value)
{
    const float v[2] = {value.x, value.y};
    return InsertKey(kValueVector2, frame, v);
}

bool AnimCurve::AddKey(uint32_t frame, const Vector4& value)
{
    const float v[4] = {value.x, value.y, value.z, value.w};
    return InsertKey(kValueVector4, frame, v);
}

bool AnimCurve::ChooseKeys(float time, uint32_t& first, uint32_t& second, float& weight, bool& single) const
{
    uint32_t count = GetKeyCount();
    if (count == 0)
        return false;
    // Assumed until two keys are found; callers then ignore second and weight.
    single = true;
    if (IsBaked())
    {
        // Compared before converting: a time outside the unsigned range (or
        // NaN) clamps instead of overflowing.
        double t = time;
        uint32_t frame = m_lastBakedFrame;
        if (!(t > m_firstBakedFrame))
            frame = m_firstBakedFrame;
        else if (t < m_lastBakedFrame)
            frame = static_cast<uint32_t>(t);
        // For a baked range of 10 to 20, time 12.7 truncates to frame 12 and index 2, with no
        // blending between frames. The clamp to count - 1 covers a range that is longer than the
        // keys present.
        uint32_t index = frame - m_firstBakedFrame;
        first = index < count ? index : count - 1;
        return true;
    }
    int32_t before, after;
    // The return value is not needed, as the empty curve was handled above, so at least one of the
    // two indices is set.
    FindKeys(time, before, after);
    if (before < 0 || after < 0)
    {
        first = static_cast<uint32_t>(before < 0 ? after : before);
        return true;
    }
    first = static_cast<uint32_t>(before);
    second = static_cast<uint32_t>(after);
    float t0 = static_cast<float>(GetKeyFrame(first));
    float span = static_cast<float>(GetKeyFrame(second)) - t0;
    // Keys at 10 and 20 with time 12.5 give 2.5 * 0.1 = 0.25. A span near zero gives weight 0, so
    // the first key answers instead of a division by zero.
    weight = (time - t0) * (std::fabs(span) < kKeyEpsilon ? 0.0f : 1.0f / span);
    single = false;
    return true;
}

bool AnimCurve::Evaluate(float time, Vector3& out) const
{
    uint32_t a = 0, b = 0;
    float f = 0.0f;
    bool single = true;
    if (m_kind != kValueVector3 || !ChooseKeys(time, a, b, f, single))
        return false;
    const float* p = GetKeyValue(a);
    if (single)
    {
        out = Vector3(p[0], p[1], p[2]);
        return true;
    }
    const float* q = GetKeyValue(b);
    out = Vector3(p[0] + f * (q[0] - p[0]), p[1] + f * (q[1] - p[1]), p[2] + f * (q[2] - p[2]));
    return true;
}

// Not renormalised: keys closer than the linear threshold blend linearly.
bool AnimCurve::EvaluateRotation(float time, Quaternion& out) const
{
    uint32_t a = 0, b = 0;
    float f = 0.0f;
    bool single = true;
    if (m_kind != kValueRotation || !ChooseKeys(time, a, b, f, single))
        return false;
    const float* pv = GetKeyValue(a);
    Quaternion p(pv[0], pv[1], pv[2], pv[3]);
    if (single)
    {
        out = p;
        return true;
    }
    const float* qv = GetKeyValue(b);
    Quaternion q(qv[0], qv[1], qv[2], qv[3]);
    float c = p.Dot(q);
    // q and -q are the same rotation, so a negative dot product is flipped to blend along the
    // shorter arc. The angle is then at most a quarter turn, where its sine is far from zero
    // unless the keys nearly coincide.
    if (c < 0.0f)
    {
        q = -q;
        c = -c;
    }
    float wa = 1.0f - f, wb = f;
    // Nearly equal keys keep the linear weights, because the sine would approach zero. A dot
    // product rounded slightly above 1 also stays linear and never reaches acos. For c = 0 and f =
    // 0.5, both weights become about 0.707.
    if (1.0f - c > kKeyEpsilon)
    {
        float theta = std::acos(c);
        float s = std::sin(theta);
        wa = std::sin(theta * (1.0f - f)) / s;
        wb = std::sin(theta * f) / s;
    }
    out = Quaternion(wa * p.x + wb * q.x, wa * p.y + wb * q.y, wa * p.z + wb * q.z, wa * p.w + wb * q.w);
    return true;
}

bool AnimCurve::AreKeysEqual(uint32_t i, uint32_t j) const
{
    uint32_t components = GetComponentCountOfKind(m_kind);
    uint32_t count = GetKeyCount();
    if (components == 0 || i >= count || j >= count)
        return false;
    const float* a = GetKeyValue(i);
    const float* b = GetKeyValue(j);
    for (uint32_t c = 0; c < components; ++c)
    {
        // Written as a negated less-than so that a NaN component makes the keys unequal.
        if (!(std::fabs(a[c] - b[c]) < kKeyEpsilon))
            return false;
    }
    return true;
}

void AnimCurve::UpdateConstantFlag()
{
    uint32_t count = GetKeyCount();
    // Three or more equal keys are not flagged until Optimize has thinned them to two, and an
    // empty curve is not constant.
    if (count == 1 || (count == 2 && AreKeysEqual(0, 1)))
        m_flags |= kFlagConstant;
    else
        m_flags &= ~kFlagConstant;
}

bool AnimCurve::Optimize()
{
    uint32_t i = 1;
    while (i + 1 < GetKeyCount())
    {
        // After a removal i stays put, so the key that moved into its place is tested next. Four
        // equal keys shrink to three and then two, where the loop ends; the first and last keys
        // are kept, which preserves the curve's extent.
        if (AreKeysEqual(i - 1, i) && AreKeysEqual(i + 1, i))
        {
            // Shrinking needs no new memory, so the move cannot fail.
            m_keys.MoveTail(i * m_stride, (i + 1) * m_stride);
            UpdateConstantFlag();
        }
        else
        {
            ++i;
        }
    }
    UpdateConstantFlag();
    return true;
}

void AnimCurve::EmptyKeys()
{
    m_keys.Reallocate(0);
    m_flags = 0;
    m_firstBakedFrame = m_lastBakedFrame = 0;
}

uint32_t AnimCurve::GetCompressedKeySize(uint8_t kind, uint8_t formatFlags)
{
    uint32_t value;
    switch (kind)
    {
    case kValueVector3:
        value = 12;
        break;
    case kValueRotation:
        value = HasShortRotations(formatFlags) ? 6 : 16;
        break;
    case kValueFloat:
        value = 4;
        break;
    case kValueVector2:
        value = 8;
        break;
    case kValueVector4:
        value = 16;
        break;
    default:
        return 0;
    }
    // A packed rotation with a 16-bit frame takes 2 + 6 = 8 bytes, against 20 in memory.
    return CompressedFrameBytes(formatFlags) + value;
}

// Keys of a 16-bit frame and the value, widened to the in-memory layout.
// Only whole keys are read; a kind without a stride has none.
bool AnimCurve::LoadOldKeys(File& file, uint32_t size)
{
    if (m_stride == 0)
        return true;
    const uint32_t valueBytes = m_stride - kFrameBytes;
    // A Vector3 key takes 12 + 2 = 14 bytes here, so a size of 100 yields 7 keys and leaves 2
    // bytes unread.
    const uint32_t count = size / (valueBytes + 2);
    if (!ReserveKeys(count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint16_t frame16 = 0;
        file.ReadUInt16(frame16);
        uint32_t frame = frame16;
        uint32_t offset = m_keys.GetSize();
        m_keys.AddData(m_stride, nullptr);
        std::memcpy(m_keys.GetData() + offset, &frame, kFrameBytes);
        file.ReadBytes(m_keys.GetData() + offset + kFrameBytes, 1, valueBytes);
    }
    return true;
}

bool AnimCurve::LoadRawKeys(File& file, uint32_t size)
{
    if (m_stride == 0)
        return true;
    const uint32_t count = size / m_stride;
    if (!ReserveKeys(count))
        return false;
    // The keys go in as one block without passing through InsertKey, so the ascending frame order
    // that the searches rely on must already be in the file.
    m_keys.AddData(count * m_stride, nullptr);
    file.ReadBytes(m_keys.GetData(), m_stride, count);
    return true;
}

void AnimCurve::LoadCompressedKeys(File& file, uint32_t size, uint8_t formatFlags)
{
    const uint32_t keySize = GetCompressedKeySize(m_kind, formatFlags);
    if (keySize == 0)
        return;
    const uint32_t count = size / keySize;
    const uint32_t frameBytes = CompressedFrameBytes(formatFlags);
    const uint32_t components = GetComponentCountOfKind(m_kind);
    ReserveKeys(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t frame = 0;
        if (frameBytes == 1)
        {
            uint8_t f;
            file.ReadUInt8(f);
            frame = f;
        }
        else if (frameBytes == 2)
        {
            uint16_t f;
            file.ReadUInt16(f);
            frame = f;
        }
        else
        {
            file.ReadUInt32(frame);
        }
        float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (m_kind == kValueRotation && HasShortRotations(formatFlags))
        {
            int16_t a, b, c;
            file.ReadInt16(a).ReadInt16(b).ReadInt16(c);
            Quaternion q;
            // Mode 0 takes precedence if both rotation flags are set.
            int mode = (formatFlags & kFormatRotation16) ? kQuaternionModeShort : kQuaternionModePacked;
            Quaternion::Decompress(q, a, b, c, mode);
            value[0] = q.x, value[1] = q.y, value[2] = q.z, value[3] = q.w;
        }
        else
        {
            for (uint32_t k = 0; k < components; ++k)
                file.ReadFloat(value[k]);
        }
        // A repeated frame is dropped, as a key added twice would be.
        InsertKey(m_kind, frame, value);
    }
}

// Counts come from what the section holds, not from the size field alone.
bool AnimCurve::Load(File& file, uint8_t version)
{
    EmptyKeys();
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    const uint64_t end = static_cast<uint64_t>(file.GetCursor()) + file.GetCurrentSectionSize();
    uint8_t kind = kValueNone;
    uint32_t size = 0;
    file.ReadUInt8(kind).ReadUInt32(size);
    // Must precede the key loaders, which derive key sizes and counts from the kind and stride.
    SetType(kind);
    if (size > 0)
    {
        if (version < kFirstVersionWith32BitFrames)
        {
            size = size < BytesBefore(file, end) ? size : BytesBefore(file, end);
            LoadOldKeys(file, size);
        }
        else
        {
            uint8_t formatFlags = 0;
            if (version >= kFirstVersionWithKeyFormat)
                file.ReadUInt8(formatFlags);
            // Clamped after the format byte is read, so that byte is not counted as key data. If
            // size says 160 but 100 bytes remain, raw 16-byte keys give 6 whole keys.
            size = size < BytesBefore(file, end) ? size : BytesBefore(file, end);
            if (formatFlags == 0)
                LoadRawKeys(file, size);
            else
                LoadCompressedKeys(file, size, formatFlags);
        }
    }
    file.EndReadSection();
    // Needed here because the raw and old-format loaders do not go through InsertKey.
    UpdateConstantFlag();
    return true;
}

bool AnimCurve::SaveCompressed(File& file) const
{
    const uint32_t count = GetKeyCount();
    if (count == 0)
        return false;
    // The widest frame decides; files keep keys in order, so it is the last.
    uint32_t lastFrame = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t frame = GetKeyFrame(i);
        lastFrame = frame > lastFrame ? frame : lastFrame;
    }
    // A last frame of 255 fits in 8 bits, 256 needs 16, and 65536 sets no frame flag.
    uint8_t flags = lastFrame < 256 ? kFormatFrame8 : (lastFrame < 65536 ? kFormatFrame16 : 0);
    if (m_kind == kValueRotation)
        flags |= kFormatRotationPacked;
    const uint32_t keySize = GetCompressedKeySize(m_kind, flags);
    // Format 0 is reserved for raw keys, so wide frames without short rotations are left to the
    // raw form. A rotation curve still gains, at 10 bytes a key instead of 20. This check comes
    // before any write, because Save falls back to raw output in the same section.
    if (flags == 0 || keySize == 0)
        return false;
    const uint32_t frameBytes = CompressedFrameBytes(flags);
    const uint32_t components = GetComponentCountOfKind(m_kind);
    const uint32_t size = count * keySize; // never more than the raw keys
    // The size counts the keys alone, not the format byte after it, which matches how Load clamps
    // it.
    file.WriteUInt32(size).WriteUInt8(flags);
    file.Reserve(file.GetSize() + size);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t frame = GetKeyFrame(i);
        if (frameBytes == 1)
            file.WriteUInt8(static_cast<uint8_t>(frame));
        else if (frameBytes == 2)
            file.WriteUInt16(static_cast<uint16_t>(frame));
        else
            file.WriteUInt32(frame);
        const float* value = GetKeyValue(i);
        if (m_kind == kValueRotation)
        {
            int16_t a, b, c;
            Quaternion::Compress(Quaternion(value[0], value[1], value[2], value[3]), a, b, c, kQuaternionModePacked);
            file.WriteInt16(a).WriteInt16(b).WriteInt16(c);
        }
        else
        {
            for (uint32_t k = 0; k < components; ++k)
                file.WriteFloat(value[k]);
        }
    }
    return true;
}

bool AnimCurve::Save(File& file, bool compress) const
{
    if (!file.BeginWriteSection())
    {
        file.EndWriteSection();
        return false;
    }
    file.WriteUInt8(m_kind);
    if (!compress || !SaveCompressed(file))
    {
        uint32_t size = m_keys.GetSize();
        file.WriteUInt32(size);
        // An empty curve gets no format byte, and Load accordingly reads one only when the size is
        // above zero.
        if (size > 0)
            file.WriteUInt8(0).WriteBytes(m_keys.GetData(), 1, size);
    }
    file.EndWriteSection();
    return true;
}

} // namespace EngineCore
} // namespace Orrery

// The keys of one animated quantity (a translation, a rotation, a scale...):
// frame-sorted keys packed in one byte buffer, searched by bisection,
// interpolated (linear, or shortest-path spherical for rotations), thinned
// and stored in a compact form inside clip files.
// Animation layer; owned by value by an AnimTrack, which its AnimChannel owns.
// Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class Quaternion;
class Vector2;
class Vector3;
class Vector4;

class AnimCurve
{
public:
    // What a key holds after its 32-bit frame.
    enum ValueKind : uint8_t
    {
        kValueNone = 0,
        kValueVector3 = 1,  // translation or scale
        kValueRotation = 2, // Quaternion (x, y, z, w)
        kValueFloat = 3,
        kValueVector2 = 4,
        kValueVector4 = 5,
        kValueKindCount
    };

    enum Flag : uint16_t
    {
        kFlagConstant = 0x1, // one key, or two keys with equal values
        kFlagBaked = 0x2     // one key per integer frame of the baked range
    };

    // Format flags of a stored curve's keys; 0 means raw in-memory keys.
    enum KeyFormat : uint8_t
    {
        kFormatFrame8 = 0x1,
        kFormatFrame16 = 0x2,
        kFormatRotation16 = 0x4, // three 16-bit values, Quaternion mode 0
        kFormatRotationPacked = 0x8 // three 16-bit values, Quaternion mode 1
    };

    // Key data in the "Animations" memory category.
    class KeyDataBuffer : public Buffer
    {
    protected:
        bool AllocateData(uint8_t*& data, uint32_t count) override;
    };

    AnimCurve() = default;
    virtual ~AnimCurve() = default;
    AnimCurve(const AnimCurve&) = delete;
    AnimCurve& operator=(const AnimCurve&) = delete;

    // Stores the kind and its stride (0 for a kind outside 1 to 5); existing
    // key data is not converted.
    void SetType(uint8_t kind);
    // Room for count keys; false when that is more than a buffer holds or
    // the memory could not be had.
    bool ReserveKeys(uint32_t count);

    // The keys around time: before is the last key not after it, after the
    // next one; -1 stands for none (before the first key only after is set,
    // past the last only before). False, both -1, for a curve without keys.
    bool FindKeys(float time, int32_t& before, int32_t& after) const;

    // False, with the curve unchanged, when the curve holds another kind,
    // a key at that frame exists or the buffer cannot grow. A rotation is
    // normalised first unless it is nearly zero.
    bool AddKey(uint32_t frame, const Vector3& value);
    bool AddKey(uint32_t frame, const Quaternion& value);
    bool AddKey(uint32_t frame, float value);
    bool AddKey(uint32_t frame, const Vector2& value);
    bool AddKey(uint32_t frame, const Vector4& value);

    // The value at time of a kind 1 (Evaluate) or kind 2 (EvaluateRotation)
    // curve. False, with out untouched, when the curve has no keys or holds
    // another kind.
    bool Evaluate(float time, Vector3& out) const;
    bool EvaluateRotation(float time, Quaternion& out) const;

    // Component-wise within 1e-6; keys of a kind outside 1 to 5 (or indices
    // past the count) are never equal. q and -q differ.
    bool AreKeysEqual(uint32_t i, uint32_t j) const;
    void UpdateConstantFlag();
    // Drops every key equal to both neighbours. Always true.
    bool Optimize();

    // Reads the curve's section of a clip file of that version into an empty
    // curve. False only when the section cannot be entered; keys the section
    // cannot hold in whole are not read.
    bool Load(File& file, uint8_t version);
    // Writes the curve's section, compressed where the keys allow it.
    bool Save(File& file, bool compress) const;
    // Bytes per key of the stored compressed form; 0 for a kind outside 1 to 5.
    static uint32_t GetCompressedKeySize(uint8_t kind, uint8_t formatFlags);

    uint32_t GetKeyDataSize() const { return m_keys.GetSize(); }
    uint32_t GetKeyCount() const { return m_stride ? m_keys.GetSize() / m_stride : 0; }
    uint32_t GetKeyFrame(uint32_t index) const;
    // The value floats of a key (index below GetKeyCount).
    const float* GetKeyValue(uint32_t index) const;
    uint8_t GetValueKind() const { return m_kind; }
    uint8_t GetKeyStride() const { return m_stride; }
    uint16_t GetFlags() const { return m_flags; }
    bool IsConstant() const { return (m_flags & kFlagConstant) != 0; }
    bool IsBaked() const { return (m_flags & kFlagBaked) != 0; }
    uint32_t GetFirstBakedFrame() const { return m_firstBakedFrame; }
    uint32_t GetLastBakedFrame() const { return m_lastBakedFrame; }
    // Marks a curve filled with one key per frame from first to last.
    void SetBaked(uint32_t first, uint32_t last);

    static uint8_t GetStrideOfKind(uint8_t kind);
    // Floats after the frame: 3, 4, 1, 2, 4; 0 for other kinds.
    static uint32_t GetComponentCountOfKind(uint8_t kind);

private:
    bool InsertKey(uint8_t kind, uint32_t frame, const float* values);
    // Index of the first key whose frame is not below frame.
    uint32_t FindInsertionIndex(uint32_t frame) const;
    // Which keys to blend and how: false for no keys; single is set when
    // one key (an end, or a baked frame) answers alone.
    bool ChooseKeys(float time, uint32_t& first, uint32_t& second, float& weight, bool& single) const;
    void EmptyKeys();

    bool LoadOldKeys(File& file, uint32_t size);
    bool LoadRawKeys(File& file, uint32_t size);
    void LoadCompressedKeys(File& file, uint32_t size, uint8_t formatFlags);
    bool SaveCompressed(File& file) const;

    uint16_t m_flags = 0;
    uint8_t m_kind = kValueNone;
    uint8_t m_stride = 0;
    KeyDataBuffer m_keys;
    uint32_t m_firstBakedFrame = 0;
    uint32_t m_lastBakedFrame = 0;
};

} // namespace EngineCore
} // namespace Orrery

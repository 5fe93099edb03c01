// The height samples of one terrain chunk: N x N heights with a normal each,
// stored compactly in files (8-bit or 16-bit height steps above a base,
// two-byte normals, interior normals optionally left out and rebuilt).
// Terrain layer; embedded in its TerrainChunk. Read-only queries may run on
// the particle updater thread while nothing changes the map.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;

class TerrainGeometryMap
{
public:
    enum Flag : uint8_t
    {
        kFlagHeights8 = 0x01,
        kFlagHeights16 = 0x02,
        kFlagInteriorNormalsOmitted = 0x08,
        kHeightEncodingFlags = kFlagHeights8 | kFlagHeights16
    };
    // Normal components are stored times this.
    static constexpr float kNormalScale = 127.0f;
    // Height steps of the 8-bit and 16-bit encodings.
    static constexpr float kHeightStep = 0.01f;

    // One sample: its height and its unit normal times 127.
    struct Element
    {
        float height;
        int8_t normal[3];
    };

    uint8_t GetSize() const { return m_size; }
    uint8_t GetSpacing() const { return m_spacing; }
    void SetSpacing(uint8_t spacing) { m_spacing = spacing; }
    uint8_t GetFlags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }
    bool IsEmpty() const { return m_size == 0; }
    uint32_t GetSampleCount() const { return m_samples.GetCount(); }
    // Element column + row x N; index below GetSampleCount.
    const Element& GetSample(uint32_t index) const { return m_samples[index]; }

    // size x size flat samples with upward normals (0 empties the map);
    // false, with the map empty, when they cannot be allocated.
    bool Resize(uint8_t size);

    // Bilinear height at fractions (u along the columns, v along the rows);
    // 0 for an empty map.
    float GetHeight(float u, float v) const;
    // Bilinear normal, normalised; (0, 1, 0) for an empty map.
    Vector3 GetNormal(float u, float v) const;
    // Nothing on an empty map or outside it.
    void SetHeight(uint32_t column, uint32_t row, float height);
    // Stored as the components times 127, truncated toward zero.
    void SetNormal(uint32_t column, uint32_t row, const Vector3& normal);
    // The vector over its length (zero when its square is not above 1e-10): a
    // division, so that an upright sum stores as exactly 127.
    static Vector3 Unit(const Vector3& v);
    // Normals from the heights; interiorOnly leaves the border samples alone.
    void ComputeNormals(bool interiorOnly);

    // False when the samples cannot be allocated (their bytes are skipped,
    // so the file stays in step) or the file ends inside the map. A stored
    // sample count other than N x N leaves the map empty.
    bool Load(File& file);
    // Rounds the heights to steps of 0.01 and picks the height encoding from
    // their range, in the map too; true.
    bool Save(File& file);

private:
    bool IsInterior(uint32_t index) const;
    const Element& At(uint32_t column, uint32_t row) const { return m_samples[column + row * m_size]; }

    uint8_t m_size = 0;
    uint8_t m_spacing = 1;
    uint8_t m_flags = 0;
    uint8_t m_reserved = 0;
    Array<Element, kMemCategoryTerrain> m_samples;
};

} // namespace EngineCore
} // namespace Orrery

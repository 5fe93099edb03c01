/*
 * Answers bilinear height and normal queries on a square grid of samples, rebuilds normals from
 * the heights, and converts the grid to and from its packed file form. Samples lie row by row, at
 * column + row * m_size, so m_size and the array must change together, which Resize sees to. Load
 * measures the stored block before it allocates, then decodes it, and rebuilds omitted normals
 * last because they need the neighbours' heights. Save rounds the heights in memory first and
 * chooses the encoding from the result, so it changes the map it writes.
 */
#include "TerrainGeometryMap.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Squared length of a stored unit normal: 127².
constexpr int32_t kGeometryMapUnitSquared = 16129;

// The 8-bit flag wins if both are set, the same order in which Load tests them; the byte count
// would otherwise not match the decoding.
uint32_t GeometryHeightBytes(uint8_t flags)
{
    if (flags & TerrainGeometryMap::kFlagHeights8)
        return 1;
    return (flags & TerrainGeometryMap::kFlagHeights16) ? 2 : 4;
}

// Cell index and weight along one axis of the bilinear queries.
struct GeometryAxis
{
    uint32_t i0, i1;
    // Weight of sample i1; i0 gets the rest.
    float f;
};

// The size must not be 0, or last wraps around. For t = 0.5 and size 5 the scaled position is 2,
// giving samples 2 and 3 with weight 0.
GeometryAxis GeometryAxisAt(float t, uint32_t size)
{
    const uint32_t last = size - 1;
    const float scaled = t * static_cast<float>(last);
    int32_t i0 = Math::SaturateToInteger<int32_t>(scaled);
    i0 = i0 < 0 ? 0 : (static_cast<uint32_t>(i0) > last ? static_cast<int32_t>(last) : i0);
    GeometryAxis axis;
    axis.i0 = static_cast<uint32_t>(i0);
    axis.i1 = axis.i0 + 1 > last ? last : axis.i0 + 1;
    // At the far edge both indices are the last sample, which then takes the full weight.
    axis.f = axis.i0 == axis.i1 ? 1.0f : scaled - static_cast<float>(axis.i0);
    return axis;
}

// 0.01 steps: exactly half a step rounds down.
float RoundGeometryHeight(float height)
{
    const float scaled = height * 100.0f;
    float step = std::floor(scaled);
    // 0.125 scales to 12.5 and becomes 0.12; -0.125 has the floor -13 and becomes -0.13.
    if (scaled - step > 0.5f)
        step += 1.0f;
    return step / 100.0f;
}
} // namespace

bool TerrainGeometryMap::Resize(uint8_t size)
{
    // Emptied first, so a failed allocation leaves no old samples behind.
    m_samples.RemoveAll();
    m_size = 0;
    const uint32_t count = static_cast<uint32_t>(size) * size;
    if (count && m_samples.AddEmpty(count, false) < 0)
    {
        m_samples.RemoveAll();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        m_samples[i] = Element{0.0f, {0, 127, 0}};
    m_size = size;
    return true;
}

bool TerrainGeometryMap::IsInterior(uint32_t index) const
{
    // Grids below 3 x 3 are all border. This also keeps size 0 away from the division.
    if (m_size < 3)
        return false;
    const uint32_t row = index / m_size, column = index % m_size;
    return row != 0 && row != m_size - 1u && column != 0 && column != m_size - 1u;
}

Vector3 TerrainGeometryMap::Unit(const Vector3& v)
{
    const float squared = v.LengthSquared();
    // The negated comparison catches NaN, and the second test catches a square that overflowed to
    // infinity.
    if (!(squared > 1e-10f) || !std::isfinite(squared))
        return Vector3();
    const float length = std::sqrt(squared);
    return Vector3(v.x / length, v.y / length, v.z / length);
}

float TerrainGeometryMap::GetHeight(float u, float v) const
{
    if (m_size == 0)
        return 0.0f;
    const GeometryAxis c = GeometryAxisAt(u, m_size), r = GeometryAxisAt(v, m_size);
    // Blends along the columns within each row, then between the rows. On a 2 x 2 map with 2 and 4
    // in row 0, u = 0.5 and v = 0 give 3.
    return r.f * (c.f * At(c.i1, r.i1).height + (1.0f - c.f) * At(c.i0, r.i1).height) +
           (1.0f - r.f) * (c.f * At(c.i1, r.i0).height + (1.0f - c.f) * At(c.i0, r.i0).height);
}

Vector3 TerrainGeometryMap::GetNormal(float u, float v) const
{
    if (m_size == 0)
        return Vector3(0.0f, 1.0f, 0.0f);
    const GeometryAxis c = GeometryAxisAt(u, m_size), r = GeometryAxisAt(v, m_size);
    const float w[4] = {r.f * c.f, r.f * (1.0f - c.f), (1.0f - r.f) * c.f, (1.0f - r.f) * (1.0f - c.f)};
    const Element* e[4] = {&At(c.i1, r.i1), &At(c.i0, r.i1), &At(c.i1, r.i0), &At(c.i0, r.i0)};
    Vector3 sum;
    for (int i = 0; i < 4; ++i)
        sum += Vector3(e[i]->normal[0], e[i]->normal[1], e[i]->normal[2]) * (w[i] / kNormalScale);
    // A blend of differing unit normals is shorter than 1, so it is brought back to unit length.
    return Unit(sum);
}

void TerrainGeometryMap::SetHeight(uint32_t column, uint32_t row, float height)
{
    if (column < m_size && row < m_size)
        m_samples[column + row * m_size].height = height;
}

void TerrainGeometryMap::SetNormal(uint32_t column, uint32_t row, const Vector3& normal)
{
    if (column >= m_size || row >= m_size)
        return;
    int8_t* out = m_samples[column + row * m_size].normal;
    out[0] = Math::SaturateToInteger<int8_t>(normal.x * kNormalScale);
    out[1] = Math::SaturateToInteger<int8_t>(normal.y * kNormalScale);
    out[2] = Math::SaturateToInteger<int8_t>(normal.z * kNormalScale);
}

// Sums the normals of the two triangles in each of the four quadrants around a sample. Only
// heights are read, so writing normals along the way does not disturb later samples.
void TerrainGeometryMap::ComputeNormals(bool interiorOnly)
{
    // Signed, so that the neighbour test below can see -1.
    const int32_t n = m_size, first = interiorOnly ? 1 : 0;
    const float s = static_cast<float>(m_spacing);
    for (int32_t c = first; c < n - first; ++c)
    {
        for (int32_t r = first; r < n - first; ++r)
        {
            const float h = At(c, r).height;
            // Unit edge from the sample towards the neighbour (dc, dr).
            auto edge = [&](int32_t dc, int32_t dr) {
                // Rows run along x and columns along z, as on the node meshes.
                return Unit(Vector3(dr * s, At(c + dc, r + dr).height - h, dc * s));
            };
            Vector3 sum;
            const int32_t quadrants[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
            for (const auto& q : quadrants)
            {
                const int32_t dc = q[0], dr = q[1];
                // Border samples use the quadrants that exist: two on an edge, one in a corner.
                if (c + dc < 0 || c + dc >= n || r + dr < 0 || r + dr >= n)
                    continue;
                const Vector3 sideC = edge(dc, 0), diagonal = edge(dc, dr), sideR = edge(0, dr);
                // The winding differs between quadrants, so each normal is turned to point up
                // before it is added. The edges have unit length, so a triangle counts by the sine
                // of its angle at the sample, not by its area.
                for (const Vector3& cross : {sideC.Cross(diagonal), diagonal.Cross(sideR)})
                    sum += cross.y < 0.0f ? -cross : cross;
            }
            SetNormal(static_cast<uint32_t>(c), static_cast<uint32_t>(r), Unit(sum));
        }
    }
}

bool TerrainGeometryMap::Load(File& file)
{
    uint8_t encoding = 0, size = 0, spacing = 1, flags = 0, reserved = 0;
    file.ReadUInt8(encoding).ReadUInt8(size).ReadUInt8(spacing).ReadUInt8(flags).ReadUInt8(reserved);
    float base = 0.0f;
    if (flags & kHeightEncodingFlags)
        file.ReadFloat(base);
    uint16_t count = 0;
    file.ReadUInt16(count);
    // The old samples go before the overrun check, so a truncated header also leaves the map
    // empty.
    Resize(0);
    if (file.HasOverrun())
        return false;
    m_spacing = spacing;
    m_flags = flags;
    m_reserved = reserved;
    // The interior test of the stored layout needs the size in place.
    m_size = size;
    const bool omitted = (flags & kFlagInteriorNormalsOmitted) != 0;
    const uint32_t heightBytes = GeometryHeightBytes(flags), normalBytes = encoding == 0 ? 3 : 2;
    uint64_t bytes = 0;
    // For 3 x 3 samples with 16-bit heights, two-byte normals and the interior one omitted this
    // gives 9 * 2 + 8 * 2 = 34 bytes.
    for (uint32_t i = 0; i < count; ++i)
        bytes += heightBytes + (omitted && IsInterior(i) ? 0 : normalBytes);
    m_size = 0;
    // Checked before allocating, so a false count costs no memory. The cursor goes to the end, and
    // one more read makes the file report the overrun.
    if (bytes > file.GetReadableSize())
    {
        file.SetCursor(file.GetCursor() + file.GetReadableSize());
        file.ReadUInt8(encoding); // marks the overrun
        return false;
    }
    // Queries index up to N² - 1: a shorter (or longer) array stays unused.
    const bool whole = count == static_cast<uint32_t>(size) * size;
    if (!whole || !Resize(size))
    {
        Resize(0);
        file.SetCursor(file.GetCursor() + static_cast<uint32_t>(bytes));
        // A wrong count is skipped and reported as success; a whole map that gets here could not
        // be allocated.
        return !whole;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        Element& e = m_samples[i];
        if (flags & kFlagHeights8)
        {
            uint8_t q = 0;
            file.ReadUInt8(q);
            e.height = base + q * kHeightStep;
        }
        else if (flags & kFlagHeights16)
        {
            uint16_t q = 0;
            file.ReadUInt16(q);
            e.height = base + q * kHeightStep;
        }
        else
        {
            file.ReadFloat(e.height);
        }
        // Keeps the upward normal from Resize until ComputeNormals replaces it below.
        if (omitted && IsInterior(i))
            continue;
        file.ReadInt8(e.normal[0]);
        if (normalBytes == 3)
        {
            file.ReadInt8(e.normal[1]).ReadInt8(e.normal[2]);
            continue;
        }
        file.ReadInt8(e.normal[2]);
        const int32_t x = e.normal[0], z = e.normal[2], radicand = kGeometryMapUnitSquared - x * x - z * z;
        // The stored normal had unit length, so y follows from x and z: 100 and 0 leave 6129,
        // whose root truncates to 78. Truncated or damaged values may go below zero and give 0.
        // The result never points down.
        e.normal[1] = radicand < 0 ? 0 : static_cast<int8_t>(std::sqrt(static_cast<float>(radicand)));
    }
    if (omitted)
        ComputeNormals(true);
    return !file.HasOverrun();
}

bool TerrainGeometryMap::Save(File& file)
{
    // Any encoding other than 0 makes Load expect two-byte normals, which is the form written
    // below.
    file.WriteUInt8(1);
    float low = 0.0f, high = 0.0f;
    for (uint32_t i = 0; i < m_samples.GetCount(); ++i)
    {
        const float h = m_samples[i].height = RoundGeometryHeight(m_samples[i].height);
        low = i == 0 || h < low ? h : low;
        high = i == 0 || h > high ? h : high;
    }
    const uint32_t range = Math::SaturateToInteger<uint32_t>((high - low) * 100.0f);
    m_flags &= static_cast<uint8_t>(~kHeightEncodingFlags);
    // Heights from 1.00 to 3.50 span 250 steps and fit 8 bits. The limits stay one below the
    // largest value, which leaves room when the truncated range is a step short of the rounded
    // ones.
    if (range < 255)
        m_flags |= kFlagHeights8;
    else if (range < 65535)
        m_flags |= kFlagHeights16;
    // The order of the fields must match Load, which reads the base only when one of the height
    // flags is set.
    file.WriteUInt8(m_size).WriteUInt8(m_spacing).WriteUInt8(m_flags).WriteUInt8(m_reserved);
    if (m_flags & kHeightEncodingFlags)
        file.WriteFloat(low);
    file.WriteUInt16(static_cast<uint16_t>(m_samples.GetCount()));
    const bool omitted = (m_flags & kFlagInteriorNormalsOmitted) != 0;
    for (uint32_t i = 0; i < m_samples.GetCount(); ++i)
    {
        const Element& e = m_samples[i];
        // Heights lie on 0.01 steps already: the nearest step keeps them
        // there, where truncating (h - min) x 100 could drop one.
        const float steps = std::round((e.height - low) * 100.0f);
        if (m_flags & kFlagHeights8)
            file.WriteUInt8(Math::SaturateToInteger<uint8_t>(steps));
        else if (m_flags & kFlagHeights16)
            file.WriteUInt16(Math::SaturateToInteger<uint16_t>(steps));
        else
            file.WriteFloat(e.height);
        if (!(omitted && IsInterior(i)))
            file.WriteInt8(e.normal[0]).WriteInt8(e.normal[2]);
    }
    return true;
}

} // namespace EngineCore
} // namespace Orrery

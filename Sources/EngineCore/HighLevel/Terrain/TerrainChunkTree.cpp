#include "TerrainChunkTree.h"

#include "Terrain.h"
#include "TerrainChunk.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
constexpr uint8_t kTreeGateThirdName = 18;
constexpr int32_t kTreeInnerNode = -1;
constexpr float kTreeNormalScale = 1.0f / 127.0f;

// Copies count bytes at the cursor into out; false past the data.
bool CopyTreeBytes(File& file, Buffer& out, uint32_t count)
{
    if (count > file.GetReadableSize())
        return false;
    const bool copied = out.AddData(count, file.GetData() + file.GetCursor());
    file.SetCursor(file.GetCursor() + count);
    return copied;
}

// Rewrites a section whose inner nodes carry two names with three.
bool ConvertOldTreeSection(File& file, Buffer& out)
{
    uint16_t roots = 0;
    file.ReadUInt16(roots);
    if (file.HasOverrun() || !out.AddData(2, &roots) || !CopyTreeBytes(file, out, roots * 2u))
        return false;
    uint16_t nodes = 0;
    file.ReadUInt16(nodes);
    if (file.HasOverrun() || !out.AddData(2, &nodes))
        return false;
    for (uint32_t i = 0; i < nodes; ++i)
    {
        int32_t chunk = 0;
        std::memcpy(&chunk, file.GetData() + file.GetCursor() + 4, file.GetReadableSize() >= 8 ? 4 : 0);
        // Parent, chunk index, flags; an inner node's box and two names follow.
        if (!CopyTreeBytes(file, out, 12))
            return false;
        if (chunk != kTreeInnerNode)
            continue;
        if (!CopyTreeBytes(file, out, 24))
            return false;
        for (int name = 0; name < 2; ++name)
        {
            uint32_t length = 0;
            file.ReadUInt32(length);
            if (file.HasOverrun() || !out.AddData(4, &length) || !CopyTreeBytes(file, out, length))
                return false;
        }
        const uint32_t emptyName = 0;
        if (!out.AddData(4, &emptyName) || !CopyTreeBytes(file, out, 16))
            return false;
    }
    return true;
}

// The sample at or below the fractions (mesh building reads it); -1 for an
// empty map.
int32_t NearestTreeSample(const TerrainGeometryMap& map, float u, float v)
{
    const uint32_t n = map.GetSize();
    if (n == 0)
        return -1;
    auto along = [n](float t) {
        const uint32_t i = Math::SaturateToInteger<uint32_t>(t * static_cast<float>(n - 1));
        return i > n - 1 ? n - 1 : i;
    };
    return static_cast<int32_t>(along(v) * n + along(u));
}
} // namespace

void TerrainChunkTree::SetTerrain(Terrain* terrain)
{
    m_terrain = terrain;
    m_box = terrain->GetBoundingBox();
    m_chunkCountX = terrain->GetChunkCountX();
    m_chunkCountZ = terrain->GetChunkCountZ();
    const float width = std::fabs(m_box.max.x - m_box.min.x);
    m_chunkSize = m_chunkCountX ? width / static_cast<float>(m_chunkCountX) : 0.0f;
    m_lodSwitchThreshold = terrain->GetLODSwitchThreshold();
}

bool TerrainChunkTree::Build(Terrain* terrain)
{
    if (!terrain || terrain->GetChunkCount() == 0)
        return false;
    SetTerrain(terrain);
    m_kept.SetSize(0);
    return true;
}

bool TerrainChunkTree::Load(File& file, uint8_t version, Terrain* terrain)
{
    if (terrain)
        SetTerrain(terrain);
    m_kept.SetSize(0);
    const bool kept = version >= kTreeGateThirdName ? CopyTreeBytes(file, m_kept, file.GetReadableSize())
                                                    : ConvertOldTreeSection(file, m_kept);
    // A section cut short is dropped whole: half a tree would misread later.
    if (!kept)
        m_kept.SetSize(0);
    return true;
}

bool TerrainChunkTree::Save(File& file) const
{
    if (m_kept.GetSize() != 0)
        file.WriteBytes(m_kept.GetData(), 1, m_kept.GetSize());
    else
        file.WriteUInt16(0).WriteUInt16(0);
    return true;
}

const TerrainChunk* TerrainChunkTree::FindChunk(float x, float z, float& u, float& v) const
{
    if (!m_terrain || m_chunkCountX == 0 || m_chunkCountZ == 0)
        return nullptr;
    const float depth = std::fabs(m_box.max.z - m_box.min.z), width = std::fabs(m_box.max.x - m_box.min.x);
    auto indexAlong = [](float offset, float extent, uint32_t count) {
        const float t = extent > 0.0f ? offset / extent * static_cast<float>(count) : 0.0f;
        const uint32_t i = Math::SaturateToInteger<uint32_t>(t);
        return i > count - 1 ? count - 1 : i;
    };
    const uint32_t zi = indexAlong(z - m_box.min.z, depth, m_chunkCountZ);
    const uint32_t xi = indexAlong(x - m_box.min.x, width, m_chunkCountX);
    const uint32_t index = xi + zi * m_chunkCountX;
    if (index >= m_terrain->GetChunkCount())
        return nullptr;
    if (m_chunkSize > 0.0f)
    {
        u = (z - m_box.min.z - m_chunkSize * static_cast<float>(zi)) / m_chunkSize;
        v = (x - m_box.min.x - m_chunkSize * static_cast<float>(xi)) / m_chunkSize;
    }
    else
    {
        u = v = 0.0f;
    }
    return &m_terrain->GetChunkAt(index);
}

float TerrainChunkTree::GetHeight(float x, float z, bool interpolate) const
{
    float u = 0.0f, v = 0.0f;
    const TerrainChunk* chunk = FindChunk(x, z, u, v);
    if (!chunk)
        return 0.0f;
    const TerrainGeometryMap& map = chunk->GetGeometryMap();
    if (interpolate)
        return map.GetHeight(u, v);
    const int32_t sample = NearestTreeSample(map, u, v);
    return sample < 0 ? 0.0f : map.GetSample(static_cast<uint32_t>(sample)).height;
}

Vector3 TerrainChunkTree::GetNormal(float x, float z, bool interpolate) const
{
    float u = 0.0f, v = 0.0f;
    const TerrainChunk* chunk = FindChunk(x, z, u, v);
    if (!chunk)
        return interpolate ? Vector3(0.0f, 1.0f, 0.0f) : Vector3();
    const TerrainGeometryMap& map = chunk->GetGeometryMap();
    if (interpolate)
        return map.GetNormal(u, v);
    const int32_t sample = NearestTreeSample(map, u, v);
    if (sample < 0)
        return Vector3();
    const int8_t* normal = map.GetSample(static_cast<uint32_t>(sample)).normal;
    return Vector3(normal[0], normal[1], normal[2]) * kTreeNormalScale;
}

} // namespace EngineCore
} // namespace Orrery

// The quadtree a terrain lays over its chunk grid. Only what the terrain
// needs of it yet: the terrain's box, chunk counts and chunk size, the height
// and normal queries at a global point, and its file section, kept as read
// (and written back as it came) so that a terrain saves without losing it.
// It holds no nodes: level of detail and chunk textures come later.
// Terrain layer; embedded in its Terrain. Main thread, except the read-only
// queries.
#pragma once

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class Terrain;
class TerrainChunk;

class TerrainChunkTree
{
public:
    // Takes the terrain's box, counts, chunk size and threshold; false when
    // the terrain is null or has no chunks.
    bool Build(Terrain* terrain);
    // Takes the terrain's box, counts, chunk size and threshold again.
    void SetTerrain(Terrain* terrain);
    // Reads the section payload up to its end (a terrain section of that
    // version); an older section's inner nodes get their empty third name,
    // so what is kept is in the current form. True.
    bool Load(File& file, uint8_t version, Terrain* terrain);
    // The kept section, or an empty tree. True.
    bool Save(File& file) const;

    // At a global point inside the terrain's box: interpolated from the
    // chunk's geometry map, or its nearest lower sample. 0 and a zero normal
    // (an upward one when interpolated) where the grid has no chunk.
    float GetHeight(float x, float z, bool interpolate) const;
    Vector3 GetNormal(float x, float z, bool interpolate) const;

    const Box& GetBox() const { return m_box; }
    uint32_t GetChunkCountX() const { return m_chunkCountX; }
    uint32_t GetChunkCountZ() const { return m_chunkCountZ; }
    // The chunk's side, a float: a narrow terrain's truncated size would be 0.
    float GetChunkSize() const { return m_chunkSize; }
    uint32_t GetNodeCount() const { return 0; }
    uint8_t GetTotalDepth() const { return 0; }
    float GetLODSwitchThreshold() const { return m_lodSwitchThreshold; }
    void SetLODSwitchThreshold(float threshold) { m_lodSwitchThreshold = threshold; }
    // No chunk texture is streamed yet: none is ready.
    float GetTextureReadyRatio() const { return 0.0f; }
    const Buffer& GetKeptSection() const { return m_kept; }

private:
    // The chunk under the point and the point's fractions in it (u along
    // z, v along x); null where the grid has no chunk.
    const TerrainChunk* FindChunk(float x, float z, float& u, float& v) const;

    Terrain* m_terrain = nullptr;
    Box m_box{Vector3(), Vector3()};
    uint32_t m_chunkCountX = 0;
    uint32_t m_chunkCountZ = 0;
    float m_chunkSize = 0.0f;
    float m_lodSwitchThreshold = 0.5f;
    Buffer m_kept;
};

} // namespace EngineCore
} // namespace Orrery

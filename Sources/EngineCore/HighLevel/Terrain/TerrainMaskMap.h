// One weight per cell of a chunk that a terrain layer covers: N x N bytes,
// kept with their layer and written back; nothing at run time reads them.
// Terrain layer; owned by its layer's mask table, one per covered chunk.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;

class TerrainMaskMap
{
public:
    uint8_t GetSize() const { return m_size; }
    const Array<uint8_t, kMemCategoryTerrain>& GetBytes() const { return m_bytes; }
    Array<uint8_t, kMemCategoryTerrain>& GetBytes() { return m_bytes; }

    // N x N zero bytes (the same size changes nothing); false when they
    // cannot be allocated, the size unchanged and the bytes emptied.
    bool Resize(uint8_t size);
    // A mask the file cuts short keeps what was read, as zeros past the cut.
    bool Load(File& file);
    // A full mask (every byte 0xFF) is the same as none: it is emptied first.
    bool Save(File& file);

private:
    uint8_t m_size = 0;
    uint8_t m_runtime = 0; // never stored
    Array<uint8_t, kMemCategoryTerrain> m_bytes;
};

// A layer's masks keyed by chunk index, each owned by the table.
class TerrainMaskTable
{
public:
    TerrainMaskTable() = default;
    ~TerrainMaskTable();
    TerrainMaskTable(const TerrainMaskTable&) = delete;
    TerrainMaskTable& operator=(const TerrainMaskTable&) = delete;

    // A new empty mask; null when the chunk has one already or memory runs out.
    TerrainMaskMap* Add(uint32_t chunkIndex);
    TerrainMaskMap* Find(uint32_t chunkIndex) const;
    // The covered chunks as layer records store them: a 16-bit count, then
    // each chunk index with its mask (an empty one where it has none).
    void SaveChunks(File& file, const Array<uint32_t, kMemCategoryTerrain>& chunks);
    void RemoveAll();
    uint32_t GetCount() const { return m_masks.GetCount(); }

private:
    IntegerHashTable<TerrainMaskMap*, kMemCategoryTerrain> m_masks;
};

} // namespace EngineCore
} // namespace Orrery

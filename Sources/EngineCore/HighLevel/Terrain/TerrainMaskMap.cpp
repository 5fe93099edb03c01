/*
 * Keeps square byte masks and the table that owns them by chunk index. A mask is stored as a size
 * byte followed by size x size weights, and size zero has no weights after it. Load goes through
 * Resize so that the byte array matches the size just read, and SaveChunks writes a mask record
 * after every chunk index.
 */
#include "TerrainMaskMap.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

bool TerrainMaskMap::Resize(uint8_t size)
{
    if (size == m_size)
        return true;
    m_bytes.RemoveAll();
    // Widened before multiplying; the largest size, 255, gives 65025 bytes.
    const uint32_t count = static_cast<uint32_t>(size) * size;
    if (count && m_bytes.AddEmpty(count, false) < 0)
    {
        m_bytes.RemoveAll();
        return false;
    }
    if (count)
        std::memset(m_bytes.GetItems(), 0, count);
    m_size = size;
    return true;
}

bool TerrainMaskMap::Load(File& file)
{
    uint8_t size = 0;
    file.ReadUInt8(size);
    if (!file.HasOverrun() && Resize(size) && size != 0)
        file.ReadBytes(m_bytes.GetItems(), 1, m_bytes.GetCount());
    // True even for a cut file; a caller learns of that from the file's HasOverrun.
    return true;
}

bool TerrainMaskMap::Save(File& file)
{
    bool full = m_size != 0;
    for (uint32_t i = 0; full && i < m_bytes.GetCount(); ++i)
        full = m_bytes[i] == 0xFF;
    if (full)
    {
        // Saving changes the mask in memory too: a 4 x 4 mask of sixteen 0xFF bytes becomes size 0
        // and is written as one zero byte.
        m_bytes.RemoveAll();
        m_size = 0;
    }
    file.WriteUInt8(m_size);
    if (m_size != 0)
        file.WriteBytes(m_bytes.GetItems(), 1, m_bytes.GetCount());
    return true;
}

TerrainMaskTable::~TerrainMaskTable() { RemoveAll(); }

TerrainMaskMap* TerrainMaskTable::Add(uint32_t chunkIndex)
{
    uint32_t index;
    if (m_masks.SearchIndex(chunkIndex, index))
        return nullptr;
    TerrainMaskMap* mask = Memory::New<TerrainMaskMap>(kMemCategoryTerrain);
    // The table owns the mask only once the insert succeeds; until then it has to be freed here.
    if (mask && !m_masks.Add(chunkIndex, mask))
        Memory::DeleteAndClear(mask);
    return mask;
}

TerrainMaskMap* TerrainMaskTable::Find(uint32_t chunkIndex) const
{
    uint32_t index;
    return m_masks.SearchIndex(chunkIndex, index) ? m_masks.GetValueAt(index) : nullptr;
}

void TerrainMaskTable::SaveChunks(File& file, const Array<uint32_t, kMemCategoryTerrain>& chunks)
{
    file.WriteUInt16(static_cast<uint16_t>(chunks.GetCount()));
    for (uint32_t i = 0; i < chunks.GetCount(); ++i)
    {
        file.WriteUInt16(static_cast<uint16_t>(chunks[i]));
        TerrainMaskMap empty;
        TerrainMaskMap* mask = Find(chunks[i]);
        (mask ? *mask : empty).Save(file);
    }
}

void TerrainMaskTable::RemoveAll()
{
    for (uint32_t i = 0; i < m_masks.GetCount(); ++i)
        Memory::Delete(m_masks.GetValueAt(i));
    m_masks.RemoveAll();
}

} // namespace EngineCore
} // namespace Orrery

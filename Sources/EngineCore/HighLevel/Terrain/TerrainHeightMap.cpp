/*
 * Reads and writes a height map as one flat record: three 16-bit and two 8-bit header values, a
 * 32-bit sample count, then the raw floats. Load gathers everything in locals and assigns the
 * members only once EndLockedLoad has accepted the file. Save writes the same fields in the same
 * order, so the two must change together.
 */
#include "TerrainHeightMap.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Orrery {
namespace EngineCore {

TerrainHeightMap::TerrainHeightMap() : Resource(kResourceTypeHeightMap) { SetFlag(kResourceFlagSavable); }

void TerrainHeightMap::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool TerrainHeightMap::Load()
{
    SetLocked(true);
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    uint16_t h16[3] = {};
    uint8_t h8[2] = {};
    uint32_t count = 0;
    file.ReadUInt16(h16[0]).ReadUInt16(h16[1]).ReadUInt16(h16[2]).ReadUInt8(h8[0]).ReadUInt8(h8[1]);
    file.ReadUInt32(count);
    // A count the bytes left cannot hold is a corrupt file, not a reservation.
    SampleList samples;
    // Dividing the bytes left, instead of multiplying the count, cannot overflow: 10 bytes left
    // hold at most 2 samples.
    const bool fits = !file.HasOverrun() && count <= file.GetReadableSize() / sizeof(float);
    if (fits && count && samples.AddEmpty(count, false) >= 0)
        file.ReadBytes(samples.GetItems(), sizeof(float), count);
    // An empty map is valid: a count of zero skips the allocation and 0 == 0 passes.
    const bool loaded = fits && samples.GetCount() == count;
    if (!loaded)
    {
        // Reading past the end marks the file corrupt for EndLockedLoad.
        uint8_t past = 0;
        file.SetCursor(file.GetSize());
        file.ReadUInt8(past);
    }
    if (!EndLockedLoad(file))
        return false;
    for (int i = 0; i < 3; ++i)
        header16[i] = h16[i];
    header8[0] = h8[0];
    header8[1] = h8[1];
    m_samples.Copy(samples);
    SetModified(false);
    return true;
}

bool TerrainHeightMap::Reload()
{
    // If the Load that follows fails, the map stays without samples while its header keeps the old
    // values.
    m_samples.RemoveAll();
    return Load() && OnReloaded();
}

bool TerrainHeightMap::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    file.WriteUInt16(header16[0]).WriteUInt16(header16[1]).WriteUInt16(header16[2]);
    file.WriteUInt8(header8[0]).WriteUInt8(header8[1]).WriteUInt32(m_samples.GetCount());
    if (m_samples.GetCount())
        file.WriteBytes(m_samples.GetItems(), sizeof(float), m_samples.GetCount());
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery

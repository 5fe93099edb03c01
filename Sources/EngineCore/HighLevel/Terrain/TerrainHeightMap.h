// Terrain height map resources (type 23, "hmp" files in "HeightMaps/"):
// a small header and an array of float samples that terrain geometry
// modifiers refer to; loaded and saved as they are, read by nothing else.
// Terrain layer; created by the ResourceFactory (memory category "Terrain"),
// destroyed by its last Release.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Array.h"

namespace Orrery {
namespace EngineCore {

class TerrainHeightMap : public Resource
{
public:
    // The file version written, and the newest one read.
    enum : uint8_t { kFileVersion = 0 };
    typedef Array<float, kMemCategoryTerrain> SampleList;

    TerrainHeightMap();
    ~TerrainHeightMap() override = default;
    void Release() override;
    // False, the map unchanged, for a missing, corrupt or short file; a newer
    // version is warned about and read.
    bool Load() override;
    // Empties the samples and loads again.
    bool Reload() override;
    bool Save(const String& path) override;

    uint16_t header16[3] = {0, 0, 1};
    uint8_t header8[2] = {0, 0};
    SampleList& GetSamples() { return m_samples; }
    const SampleList& GetSamples() const { return m_samples; }

private:
    SampleList m_samples;
};

} // namespace EngineCore
} // namespace Orrery

// A road layer of a terrain: splines over the chunks it covers. Authoring
// data that the reader skips and the writer below stores; nothing in the
// runtime creates or reads one. Terrain layer; held by value in its
// Terrain's road layer array.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class GFXTexture;

class TerrainRoadLayer
{
public:
    TerrainRoadLayer() = default;
    // Releases the two textures.
    ~TerrainRoadLayer();
    TerrainRoadLayer(const TerrainRoadLayer&) = delete;
    TerrainRoadLayer& operator=(const TerrainRoadLayer&) = delete;

    bool Save(File& file);

    uint8_t bytes[2] = {};
    String textureNames[2];
    GFXTexture* textures[2] = {};
    GFXColor color = 0;
    float values[3] = {}; // F0 to F2
    Array<Curve3, kMemCategoryTerrain> splines;
    Array<uint32_t, kMemCategoryTerrain> chunks;
    String name;
};

} // namespace EngineCore
} // namespace Orrery

// A material layer of a terrain: authoring data that the reader skips and
// the writer below stores. Nothing in the runtime creates or reads one.
// Terrain layer; held by value in its Terrain's material layer array.
#pragma once

#include "TerrainMaskMap.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class GFXTexture;

class TerrainMaterialLayer
{
public:
    TerrainMaterialLayer() = default;
    // Releases the two textures.
    ~TerrainMaterialLayer();
    TerrainMaterialLayer(const TerrainMaterialLayer&) = delete;
    TerrainMaterialLayer& operator=(const TerrainMaterialLayer&) = delete;

    bool Save(File& file);

    uint8_t bytes[3] = {};
    String textureNames[2];
    GFXTexture* textures[2] = {};
    GFXColor color = 0;
    Vector2 vectors[2];
    float values[9] = {}; // F0 to F8
    uint16_t value = 0;
    Array<uint32_t, kMemCategoryTerrain> chunks;
    TerrainMaskTable masks;
    String name;
};

} // namespace EngineCore
} // namespace Orrery

/*
 * Releases a material layer's textures and writes its record. The stored order is not the order of
 * the members.
 */
#include "TerrainMaterialLayer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Orrery {
namespace EngineCore {

TerrainMaterialLayer::~TerrainMaterialLayer()
{
    for (GFXTexture*& texture : textures)
    {
        if (texture)
            texture->Release();
        texture = nullptr;
    }
}

bool TerrainMaterialLayer::Save(File& file)
{
    file.WriteUInt8(bytes[0]).WriteUInt8(bytes[2]).WriteUInt8(bytes[1]);
    file.WriteString(textureNames[0]).WriteString(textureNames[1]).WriteVector2(vectors[0]).WriteVector2(vectors[1]);
    // values[5] to values[8] go first, then values[1] to values[4], and values[0] last; sorting
    // the list would change the format.
    for (uint32_t f : {5u, 6u, 7u, 8u, 1u, 2u, 3u, 4u, 0u})
        file.WriteFloat(values[f]);
    file.WriteUInt16(value);
    masks.SaveChunks(file, chunks);
    file.WriteString(name).WriteColor(color);
    return true;
}

} // namespace EngineCore
} // namespace Orrery

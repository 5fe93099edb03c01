/*
 * Releases a road layer's textures and writes its record: name and plain fields, then the splines,
 * then the covered chunks. Both lists start with a 16-bit count, and each spline adds its type and
 * its own 16-bit point count, which tells a reader where one spline ends and the next begins.
 */
#include "TerrainRoadLayer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Orrery {
namespace EngineCore {

TerrainRoadLayer::~TerrainRoadLayer()
{
    for (GFXTexture*& texture : textures)
    {
        if (texture)
            texture->Release();
        // The loop variable is a reference, so this clears the member itself.
        texture = nullptr;
    }
}

bool TerrainRoadLayer::Save(File& file)
{
    file.WriteString(name).WriteUInt8(bytes[0]).WriteUInt8(bytes[1]);
    file.WriteString(textureNames[0]).WriteString(textureNames[1]);
    file.WriteFloat(values[0]).WriteColor(color).WriteFloat(values[1]).WriteFloat(values[2]);
    file.WriteUInt16(static_cast<uint16_t>(splines.GetCount()));
    for (uint32_t s = 0; s < splines.GetCount(); ++s)
    {
        const Curve3& spline = splines[s];
        file.WriteUInt8(spline.GetType()).WriteUInt16(static_cast<uint16_t>(spline.GetPointCount()));
        for (uint32_t p = 0; p < spline.GetPointCount(); ++p)
            file.WriteVector3(spline.GetPointAt(p));
    }
    file.WriteUInt16(static_cast<uint16_t>(chunks.GetCount()));
    for (uint32_t i = 0; i < chunks.GetCount(); ++i)
        file.WriteUInt16(static_cast<uint16_t>(chunks[i]));
    return true;
}

} // namespace EngineCore
} // namespace Orrery

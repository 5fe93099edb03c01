// Texture resources (type 1, "Textures/"): images under one of nine file
// extensions, searched in a fixed order; texture files have no resource
// header. Graphics resource layer; created by the ResourceFactory, destroyed
// by its last Release. Pixels and the device object come with the graphics
// resources: for now Load finds the first TGA, JPEG, DDS or DDZ file whose
// header reads and keeps its image size.
#pragma once

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class GFXTexture : public Resource
{
public:
    GFXTexture();
    void Release() override;
    // Always true, as a texture none of whose files reads stays empty.
    bool Load() override;
    bool Reload() override;
    // Textures are never saved: false, without a message.
    bool Save(const String& path) override;

    // The size the image file's header gave; 0 while none was read.
    uint32_t GetImageWidth() const { return m_imageWidth; }
    uint32_t GetImageHeight() const { return m_imageHeight; }
    // 1 for a flat image; 2 or more makes a volume texture (colour grading
    // lookup tables). Set by the image creation that makes volumes.
    uint32_t GetImageDepth() const { return m_imageDepth; }
    void SetImageDepth(uint32_t depth) { m_imageDepth = depth; }

private:
    bool ReadImageHeader(const String& path, const char* extension);

    uint32_t m_imageWidth = 0;
    uint32_t m_imageHeight = 0;
    uint32_t m_imageDepth = 1;
};

} // namespace EngineCore
} // namespace Orrery

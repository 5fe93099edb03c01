// Render map resources (type 22, "rmp" files in "RenderMaps/"): a texture
// that a camera view is drawn into through a framebuffer object, with a
// depth texture or renderbuffer, sized on demand within a desired size kept
// in its file. Graphics resource layer; created by the ResourceFactory,
// destroyed by its last Release. The textures are temporary resources of
// the factory that the map holds one reference to each.
#pragma once

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class GFXTexture;

class GFXRenderMap : public Resource
{
public:
    // The newest file version this class reads.
    enum : uint8_t { kFileVersion = 1 };
    static const uint16_t kDefaultDesiredSize = 256;

    GFXRenderMap();
    ~GFXRenderMap() override;
    void Release() override;
    // Render maps reference no other resource.
    bool GetReferencedResources(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const override;
    // Reads the file word and the desired size; false when the file is
    // missing, corrupted or cut short.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;

    // Each side rounded down to a power of two (0 as 1) and capped at the
    // desired size; the colour texture is remade when the size changes, then
    // the depth attachment and the framebuffer where the device has
    // framebuffer objects. False only when the colour texture cannot be made;
    // a missing depth attachment or framebuffer is a warning.
    bool Resize(uint32_t width, uint32_t height);
    bool ResizeToDesired() { return Resize(m_desiredWidth, m_desiredHeight); }

    // Bounds only: the next resize applies them.
    void SetDesiredWidth(uint16_t width) { m_desiredWidth = width; }
    void SetDesiredHeight(uint16_t height) { m_desiredHeight = height; }
    uint16_t GetDesiredWidth() const { return m_desiredWidth; }
    uint16_t GetDesiredHeight() const { return m_desiredHeight; }
    // Read and written unchanged; nothing else uses it here.
    uint32_t GetFileWord() const { return m_fileWord; }
    void SetFileWord(uint32_t word) { m_fileWord = word; }

    GFXTexture* GetColorTexture() const { return m_colorTexture; }
    GFXTexture* GetDepthTexture() const { return m_depthTexture; }
    // The device's texture framebuffer over the two; 0 when none.
    uint32_t GetFramebuffer() const { return m_framebuffer; }

private:
    // A temporary texture of the factory, or null.
    static GFXTexture* NewTemporaryTexture();
    void DestroyFramebuffer();
    bool RemakeColorTexture(uint32_t width, uint32_t height);
    void RemakeDepthAndFramebuffer(uint32_t width, uint32_t height);

    uint32_t m_fileWord = 0;
    uint16_t m_desiredWidth = kDefaultDesiredSize;
    uint16_t m_desiredHeight = kDefaultDesiredSize;
    GFXTexture* m_colorTexture = nullptr;
    GFXTexture* m_depthTexture = nullptr;
    uint32_t m_framebuffer = 0;
};

} // namespace EngineCore
} // namespace Orrery

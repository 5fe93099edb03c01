/*
 * Manages an off-screen render target: a colour texture, a depth buffer and the framebuffer that
 * joins them. Load and Save handle only the desired size and one further word; the targets
 * themselves are made by Resize, which treats the desired size as an upper limit. Resize remakes
 * the colour texture first and, where the device has framebuffer objects, the depth buffer and
 * framebuffer after it. The framebuffer is destroyed before the textures attached to it are
 * released.
 */
#include "GFXRenderMap.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Orrery {
namespace EngineCore {

namespace {
uint32_t RenderMapFloorPowerOfTwo(uint32_t value)
{
    if (value == 0)
        return 1;
    uint32_t power = 1;
    // Comparing with half the value keeps the shift from overflowing. For 1000 the loop runs while
    // power is at most 500 and ends at 512; for the largest 32-bit value it ends at the top bit.
    while (power <= value / 2)
        power <<= 1;
    return power;
}

GFXDevice* RenderMapDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetGFXDevice() : nullptr;
}

// Takes the pointer by reference so that the caller's member is cleared and cannot be released
// twice.
void ReleaseRenderMapTexture(GFXTexture*& texture)
{
    if (texture)
        texture->Release();
    texture = nullptr;
}
} // namespace

GFXRenderMap::GFXRenderMap() : Resource(kResourceTypeRenderMap)
{
    SetFlag(kResourceFlagSavable);
    // Only an empty texture object, or null without a kernel or factory; Resize copes with both
    // and gives it storage.
    m_colorTexture = NewTemporaryTexture();
}

GFXRenderMap::~GFXRenderMap()
{
    DestroyFramebuffer();
    ReleaseRenderMapTexture(m_depthTexture);
    ReleaseRenderMapTexture(m_colorTexture);
}

void GFXRenderMap::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

// The textures are temporary ones made here rather than loaded by name, so there is nothing to
// list.
bool GFXRenderMap::GetReferencedResources(uint32_t, ResourceRefList&, bool) const { return false; }

// The caller owns the returned reference and must release it.
GFXTexture* GFXRenderMap::NewTemporaryTexture()
{
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    return factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(kResourceTypeTexture)) : nullptr;
}

void GFXRenderMap::DestroyFramebuffer()
{
    GFXDevice* device = RenderMapDevice();
    if (m_framebuffer && device)
        device->DestroyTextureFBO(m_framebuffer);
    m_framebuffer = 0;
}

bool GFXRenderMap::Resize(uint32_t width, uint32_t height)
{
    width = RenderMapFloorPowerOfTwo(width);
    height = RenderMapFloorPowerOfTwo(height);
    // The limit is applied after the rounding: a request for 1000 becomes 512, and with a desired
    // width of 256 it becomes 256.
    if (width > m_desiredWidth)
        width = m_desiredWidth;
    if (height > m_desiredHeight)
        height = m_desiredHeight;
    // A texture without a format has no storage yet, so it is remade whatever its size. When
    // format and size fit, the present targets stay in use.
    if (m_colorTexture && m_colorTexture->GetFormat() != GFXTexture::kFormatNone &&
        m_colorTexture->GetWidth() == width && m_colorTexture->GetHeight() == height)
        return true;
    if (!RemakeColorTexture(width, height))
        return false;
    Log::MessageF(kLogCategoryRendering, "Resized RenderMap '%s' : %dx%d (desired : %dx%d)", GetName().GetBuffer(),
                  static_cast<int>(width), static_cast<int>(height), static_cast<int>(m_desiredWidth),
                  static_cast<int>(m_desiredHeight));
    GFXDevice* device = RenderMapDevice();
    if (device && device->GetCapabilities().framebufferObjects)
        RemakeDepthAndFramebuffer(width, height);
    return true;
}

bool GFXRenderMap::RemakeColorTexture(uint32_t width, uint32_t height)
{
    // The framebuffer refers to the colour texture, so it goes first. The texture object is
    // replaced, not resized, so a pointer fetched earlier no longer names the map's texture.
    DestroyFramebuffer();
    ReleaseRenderMapTexture(m_colorTexture);
    m_colorTexture = NewTemporaryTexture();
    return m_colorTexture &&
           m_colorTexture->CreateRGBA(width, height, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1);
}

// A map without these still draws nothing but keeps its colour texture.
void GFXRenderMap::RemakeDepthAndFramebuffer(uint32_t width, uint32_t height)
{
    // Not tested for null: Resize calls this only with a device that has framebuffer objects, and
    // after RemakeColorTexture has destroyed the old framebuffer.
    GFXDevice* device = RenderMapDevice();
    ReleaseRenderMapTexture(m_depthTexture);
    m_depthTexture = NewTemporaryTexture();
    const uint8_t kind = device->GetCapabilities().depthTextures ? GFXTexture::kKindAttachment
                                                                 : GFXTexture::kKindRenderbuffer;
    if (!m_depthTexture || !m_depthTexture->CreateDepth24(width, height, 1, kind, 0, 0, nullptr, 0, 1))
    {
        ReleaseRenderMapTexture(m_depthTexture);
        Log::Warning(kLogCategoryRendering, "Could not create RenderMap depth texture");
        return;
    }
    if (!device->CreateTextureFBO(m_colorTexture, m_depthTexture, 0, m_framebuffer))
    {
        // Clears whatever the failed call may have left in the handle, so DestroyFramebuffer does
        // not pass it to the device later. The depth buffer goes too, as it has no use without a
        // framebuffer.
        m_framebuffer = 0;
        ReleaseRenderMapTexture(m_depthTexture);
        Log::Warning(kLogCategoryRendering, "Could not create RenderMap RTT object");
    }
}

bool GFXRenderMap::Load()
{
    SetLocked(true);
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    // Read into locals first, so a cut file leaves the former desired size in place. The textures
    // are not touched here; a new size takes effect at the next Resize.
    uint32_t word = 0;
    uint16_t width = 0, height = 0;
    file.ReadUInt32(word).ReadUInt16(width).ReadUInt16(height);
    const bool loaded = !file.HasOverrun();
    if (loaded)
    {
        m_fileWord = word;
        m_desiredWidth = width;
        m_desiredHeight = height;
    }
    else
    {
        WarnCorruptedFile();
    }
    // Both outcomes close the file and unlock the map. The load is announced only after that, and
    // only when it succeeded.
    file.Close();
    SetLocked(false);
    if (loaded)
        NotifyLoaded();
    return loaded;
}

bool GFXRenderMap::Reload() { return Load() && OnReloaded(); }

bool GFXRenderMap::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    // The word goes back as Load read it, in the same field order.
    file.WriteUInt32(m_fileWord).WriteUInt16(m_desiredWidth).WriteUInt16(m_desiredHeight);
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery

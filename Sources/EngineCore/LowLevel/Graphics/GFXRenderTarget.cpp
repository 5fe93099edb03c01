/*
 * Joins a window surface and its device contexts to the frame drawn on them, and copies or reads
 * that frame back. An attached window context takes precedence over the indexed contexts. Copying
 * and reading share one path: check the device and window, find the frame's size through
 * FrameSize, then let the window do the transfer. Size changes discard the effect resources, which
 * are sized from the context or the offscreen size.
 */
#include "GFXRenderTarget.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <algorithm>

namespace Orrery {
namespace EngineCore {

GFXRenderTarget::~GFXRenderTarget()
{
    // Framebuffers and textures are released through the device, so they go while the context
    // still exists; the window goes last because the context draws on its surface.
    DestroyEffectResources(false);
    AttachWindowContext(nullptr);
    GLESWindow::Destroy(m_window);
}

void GFXRenderTarget::SetEffectResource(uint32_t slot, RefCounter* resource)
{
    if (slot >= kEffectSlotCount || m_effectResources[slot] == resource)
        return;
    // Taking the new reference first keeps alive a resource that only the replaced one was
    // holding.
    if (resource)
        resource->AddRef();
    if (m_effectResources[slot])
        m_effectResources[slot]->Release();
    m_effectResources[slot] = resource;
}

void GFXRenderTarget::SetPosition(uint16_t x, uint16_t y)
{
    m_x = x;
    m_y = y;
}

void GFXRenderTarget::SetWindowFlags(uint8_t flagA, uint8_t flagB)
{
    m_windowFlagA = flagA;
    m_windowFlagB = flagB;
}

void GFXRenderTarget::AttachWindowContext(GFXDeviceContext* context)
{
    if (context == m_windowContext)
        return;
    if (m_windowContext)
    {
        // A deleted context must not stay the current one.
        GFXDeviceContext::Forget(m_windowContext);
        Memory::Delete(m_windowContext);
    }
    // Passing null clears both pointers, so neither is left pointing at the deleted context.
    m_windowContext = m_currentContext = context;
}

bool GFXRenderTarget::MakeContextCurrent(uint32_t index, bool reset)
{
    GFXDeviceContext* context = nullptr;
    if (m_windowContext)
        context = index == 0 ? m_windowContext : nullptr;
    else if (index < kContextSlots)
        context = m_indexedContexts[index];
    if (!context)
        return false;
    // Nothing is switched here, so reset has no effect on a context that is already current.
    if (context == GFXDeviceContext::GetCurrent())
        return true;
    // m_currentContext changes only once the switch is confirmed; a failure leaves it as it was.
    if (!GFXDeviceContext::MakeCurrent(context, reset) || GFXDeviceContext::GetCurrent() != context)
        return false;
    m_currentContext = context;
    return true;
}

void GFXRenderTarget::SetIndexedContext(uint32_t index, GFXDeviceContext* context)
{
    // The slot only borrows the context: the destructor does not delete it, so it must outlive its
    // use here.
    if (index < kContextSlots)
        m_indexedContexts[index] = context;
}

bool GFXRenderTarget::SetWindowSize(uint16_t width, uint16_t height)
{
    if (!m_windowContext ||
        (m_windowContext->GetSurfaceWidth() == width && m_windowContext->GetSurfaceHeight() == height))
        return false;
    m_windowContext->SetSurfaceSize(width, height);
    // The surface size is set first because the effect sizes are read from it. Slots other than
    // the two colour ones end up disabled and must be enabled again.
    DestroyEffectResources(false);
    DestroyEffectResources(true);
    return true;
}

bool GFXRenderTarget::SetOffscreenSize(uint16_t width, uint16_t height)
{
    if (m_offscreenActive && m_windowContext && (width != m_offscreenWidth || height != m_offscreenHeight))
    {
        m_offscreenWidth = width;
        m_offscreenHeight = height;
        // The buffers follow the new size.
        DestroyEffectResources(false);
        // Reinitialising also remakes framebuffers 0 and 1 at the new size, and turns offscreen
        // rendering off if either fails.
        DestroyEffectResources(true);
    }
    return true;
}

namespace {
bool IsDepthFormat(uint8_t format)
{
    // Relies on the depth formats being numbered consecutively between these two.
    return format >= GFXTexture::kFormatDepth32 && format <= GFXTexture::kFormatDepth24Stencil8;
}
} // namespace

// The frame a copy or read takes: the bound framebuffer's colour texture,
// else the window's surface.
static void FrameSize(const GFXDevice& device, const GLESWindow& window, uint16_t& width, uint16_t& height)
{
    const GFXDevice::InputDatas& in = device.GetInputDatas();
    // A texture framebuffer is bound inside a frame framebuffer, so it wins when both are set.
    const GFXTexture* bound = static_cast<const GFXTexture*>(in.textureFBO[0] ? in.textureFBO[0] : in.boundFBO[0]);
    width = bound ? static_cast<uint16_t>(bound->GetWidth()) : window.GetWidth();
    height = bound ? static_cast<uint16_t>(bound->GetHeight()) : window.GetHeight();
}

int GFXRenderTarget::CopyToTexture(GFXTexture* texture)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    if (!device || !device->IsDriverGLES() || !m_window || !texture || IsDepthFormat(texture->GetFormat()) ||
        texture->GetStorageKind() != GFXTexture::kKindAttachment)
        return 0;
    // A copy the device cannot take would leave the texture as it was.
    if ((texture->GetFlags() & GFXTexture::kFlagNonPowerOfTwo) && !device->GetCapabilities().npotTextures)
        return 0;
    uint16_t width = 0, height = 0;
    FrameSize(*device, *m_window, width, height);
    return m_window->CopyToTexture(texture->GetDeviceHandle(), static_cast<uint16_t>(texture->GetWidth()),
                                   static_cast<uint16_t>(texture->GetHeight()), width, height,
                                   GFXTexture::FormatHasAlpha(texture->GetFormat()))
               ? 1
               : 0;
}

void GFXRenderTarget::SetSize(uint16_t width, uint16_t height)
{
    m_width = width;
    m_height = height;
}

void GFXRenderTarget::AttachWindow(GLESWindow* window)
{
    if (window == m_window)
        return;
    // With a null window the old one is still destroyed, but the last size stays.
    GLESWindow::Destroy(m_window);
    m_window = window;
    if (window)
        SetSize(window->GetWidth(), window->GetHeight());
}

int GFXRenderTarget::ReadPixels(GFXPixelBuffer* buffer, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    if (!device || !device->IsDriverGLES() || !m_window || !buffer)
        return 0;
    uint32_t format = 0;
    switch (buffer->GetFormat())
    {
    case GFXPixelBuffer::kPixelFormatRGB: format = GLESWindow::kReadRGB; break;
    case GFXPixelBuffer::kPixelFormatRGBA: format = GLESWindow::kReadRGBA; break;
    case GFXPixelBuffer::kPixelFormatBGRA: format = GLESWindow::kReadBGRA; break;
    default: return 0;
    }
    // Widened before multiplying: 65535 x 65535 is 4294836225, too large for the int that 16-bit
    // operands promote to.
    if (buffer->GetPixelCount() < static_cast<uint64_t>(width) * height)
        return 0;
    uint16_t frameWidth = 0, frameHeight = 0;
    FrameSize(*device, *m_window, frameWidth, frameHeight);
    if (x >= frameWidth || y >= frameHeight)
        return 0;
    // The buffer keeps the caller's layout: rows stay the requested width apart.
    const uint32_t stride = static_cast<uint32_t>(width) * buffer->GetBytesPerPixel();
    // The origin check above keeps these subtractions positive. For a frame 800 wide, x 700 and
    // width 200 read 100 pixels, while at 4 bytes per pixel the rows still start 800 bytes apart.
    const uint16_t readWidth = std::min<uint16_t>(width, static_cast<uint16_t>(frameWidth - x));
    const uint16_t readHeight = std::min<uint16_t>(height, static_cast<uint16_t>(frameHeight - y));
    // Reached only when the requested width or height is zero, which counts as success without
    // locking.
    if (readWidth == 0 || readHeight == 0)
        return 1;
    if (!buffer->Lock(GFXPixelBuffer::kLockWrite))
        return 0;
    bool read = m_window->ReadPixels(x, y, readWidth, readHeight, format, buffer->GetLockedData(), stride);
    // Unlocked even when the read failed, so the buffer is not left locked.
    buffer->Unlock();
    return read ? 1 : 0;
}

void GFXRenderTarget::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

} // namespace EngineCore
} // namespace Orrery

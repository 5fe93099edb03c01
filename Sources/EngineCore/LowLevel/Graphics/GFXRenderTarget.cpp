#include "GFXRenderTarget.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Orrery {
namespace EngineCore {

GFXRenderTarget::~GFXRenderTarget()
{
    for (uint32_t slot = 0; slot < kEffectSlotCount; ++slot)
        SetEffectResource(slot, nullptr);
    DestroyEffectResources(false);
    AttachWindowContext(nullptr);
    GLESWindow::Destroy(m_window);
}

void GFXRenderTarget::SetEffectResource(uint32_t slot, RefCounter* resource)
{
    if (slot >= kEffectSlotCount || m_effectResources[slot] == resource)
        return;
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
    if (context == GFXDeviceContext::GetCurrent())
        return true;
    if (!GFXDeviceContext::MakeCurrent(context, reset) || GFXDeviceContext::GetCurrent() != context)
        return false;
    m_currentContext = context;
    return true;
}

void GFXRenderTarget::SetIndexedContext(uint32_t index, GFXDeviceContext* context)
{
    if (index < kContextSlots)
        m_indexedContexts[index] = context;
}

bool GFXRenderTarget::SetWindowSize(uint16_t width, uint16_t height)
{
    if (!m_windowContext ||
        (m_windowContext->GetSurfaceWidth() == width && m_windowContext->GetSurfaceHeight() == height))
        return false;
    m_windowContext->SetSurfaceSize(width, height);
    DestroyEffectResources(false);
    DestroyEffectResources(true);
    return true;
}

bool GFXRenderTarget::SetOffscreenSize(uint16_t width, uint16_t height)
{
    if (m_offscreen && m_windowContext && (width != m_offscreenWidth || height != m_offscreenHeight))
    {
        m_offscreenWidth = width;
        m_offscreenHeight = height;
    }
    return true;
}

bool GFXRenderTarget::CopyToTexture(GFXTexture* texture)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    if (!device || !device->IsDriverGLES() || !m_window || !texture ||
        texture->GetStorageKind() != GFXTexture::kKindAttachment || texture->GetWidth() > m_window->GetWidth() ||
        texture->GetHeight() > m_window->GetHeight())
        return false;
    return m_window->CopyToTexture(texture->GetDeviceHandle(), static_cast<uint16_t>(texture->GetWidth()),
                                   static_cast<uint16_t>(texture->GetHeight()),
                                   GFXTexture::FormatHasAlpha(texture->GetFormat()));
}

void GFXRenderTarget::DestroyEffectResources(bool) {}

int GFXRenderTarget::SetupEffectResources(bool) { return 0; }

void GFXRenderTarget::SetSize(uint16_t width, uint16_t height)
{
    m_width = width;
    m_height = height;
}

void GFXRenderTarget::AttachWindow(GLESWindow* window)
{
    if (window == m_window)
        return;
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
    if (buffer->GetFormat() != GFXPixelBuffer::kPixelFormatRGBA ||
        buffer->GetPixelCount() < static_cast<uint64_t>(width) * height)
        return 0;
    // The window's size bounds the read: the target's size may have been set apart.
    if (static_cast<uint32_t>(x) + width > m_window->GetWidth() ||
        static_cast<uint32_t>(y) + height > m_window->GetHeight())
        return 0;
    if (width == 0 || height == 0)
        return 1;
    if (!buffer->Lock(GFXPixelBuffer::kLockWrite))
        return 0;
    bool read = m_window->ReadPixels(x, y, width, height, buffer->GetLockedData());
    buffer->Unlock();
    return read ? 1 : 0;
}

void GFXRenderTarget::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

void GFXRenderTarget::EnableOffscreenRendering(bool enabled)
{
    m_offscreen = enabled;
    if (enabled)
        Log::MessageF(kLogCategoryRendering, "Enabled offscreen rendering : %dx%d", static_cast<int>(m_offscreenWidth),
                      static_cast<int>(m_offscreenHeight));
}

} // namespace EngineCore
} // namespace Orrery

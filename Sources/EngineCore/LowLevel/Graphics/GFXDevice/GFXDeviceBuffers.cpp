// The device's buffer, renderbuffer, texture and framebuffer entries: each
// dispatches on the driver type to the operations both OpenGL ES back-ends
// share, and fails (or does nothing) with another driver type.
#include "GFXDevice.h"

#include "GFXDeviceContext.h"

namespace Orrery {
namespace EngineCore {

namespace {
// The requested rectangles a texture framebuffer bind starts from.
void ZeroViewportAndScissor()
{
    // Without a current context there are no requested rectangles to clear.
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return;
    for (GFXDeviceContext::StateWord word :
         {GFXDeviceContext::kViewportX, GFXDeviceContext::kViewportY, GFXDeviceContext::kViewportWidth,
          GFXDeviceContext::kViewportHeight, GFXDeviceContext::kScissorX, GFXDeviceContext::kScissorY,
          GFXDeviceContext::kScissorWidth, GFXDeviceContext::kScissorHeight})
        context->SetState(word, 0);
}
} // namespace

// Overrides the vertex and index flags together, so the two cannot be set apart through this
// entry.
void GFXDevice::OverrideDynamicBufferCapability(bool enabled)
{
    Capabilities& caps = WritableCaps();
    caps.dynamicVertexBuffers = caps.dynamicIndexBuffers = enabled;
}

// The unnamed argument is ignored. The handle is cleared before the driver test, so a call refused
// for the driver type returns false with handle 0 and not a stale value.
bool GFXDevice::CreateVertexBuffer(uint32_t& handle, uint32_t, uint32_t byteSize, uint8_t usage)
{
    handle = 0;
    return IsDriverGLES() && CreateVertexBuffer_GLES(handle, byteSize, usage);
}

// The short-circuit keeps the back-end from being called before the driver is ready; the caller
// then gets false and nothing is uploaded.
bool GFXDevice::UpdateVertexBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data, uint8_t discard)
{
    return IsDriverReady() && UpdateVertexBuffer_GLES(handle, offset, size, data, discard);
}

// The handle is passed by reference to the back-end; when the driver is not ready it keeps its
// value.
void GFXDevice::DestroyVertexBuffer(uint32_t& handle)
{
    if (IsDriverReady())
        DestroyVertexBuffer_GLES(handle);
}

// Follows CreateVertexBuffer: unnamed argument ignored, handle cleared first.
bool GFXDevice::CreateIndexBuffer(uint32_t& handle, uint32_t, uint32_t byteSize, uint8_t usage)
{
    handle = 0;
    return IsDriverGLES() && CreateIndexBuffer_GLES(handle, byteSize, usage);
}

bool GFXDevice::UpdateIndexBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data, uint8_t discard)
{
    return IsDriverReady() && UpdateIndexBuffer_GLES(handle, offset, size, data, discard);
}

void GFXDevice::DestroyIndexBuffer(uint32_t& handle)
{
    if (IsDriverReady())
        DestroyIndexBuffer_GLES(handle);
}

// The handle is zeroed ahead of the readiness test, so a refused call leaves 0 behind.
bool GFXDevice::CreateRenderbuffer(uint32_t& handle, uint8_t format, uint32_t width, uint32_t height)
{
    handle = 0;
    return IsDriverReady() && CreateRenderbuffer_GLES(handle, format, width, height);
}

void GFXDevice::DestroyRenderbuffer(uint32_t& handle)
{
    if (IsDriverReady())
        DestroyRenderbuffer_GLES(handle);
}

// The two unnamed arguments between the level count and the pixels are ignored and do not reach
// the back-end.
bool GFXDevice::CreateTexture(uint32_t& handle, uint8_t format, uint32_t width, uint32_t height, uint32_t levelCount,
                              uint32_t, uint32_t, const uint8_t* pixels, uint32_t dataFormat)
{
    handle = 0;
    return IsDriverReady() && CreateTexture_GLES(handle, format, width, height, levelCount, pixels, dataFormat);
}

// The unnamed argument after the height is dropped; callers cannot influence the upload through
// it.
bool GFXDevice::UpdateTexture(uint32_t handle, int32_t level, uint32_t x, uint32_t y, uint32_t width,
                              uint32_t height, uint32_t, const uint8_t* pixels, uint32_t format)
{
    return IsDriverReady() && UpdateTexture_GLES(handle, level, x, y, width, height, pixels, format);
}

void GFXDevice::DestroyTexture(uint32_t& handle)
{
    if (IsDriverReady())
        DestroyTexture_GLES(handle);
}

// The value argument is handed on untouched, and the handle is 0 if the driver is not ready.
bool GFXDevice::CreateFBO(GFXTexture* color, GFXTexture* depth, uintptr_t value, uint32_t& handle)
{
    handle = 0;
    return IsDriverReady() && CreateFBO_GLES(color, depth, value, handle);
}

bool GFXDevice::CreateTextureFBO(GFXTexture* color, GFXTexture* depth, uintptr_t value, uint32_t& handle)
{
    handle = 0;
    return IsDriverReady() && CreateTextureFBO_GLES(color, depth, value, handle);
}

void GFXDevice::DestroyFBO(uint32_t& handle)
{
    if (IsDriverReady())
        DestroyFBO_GLES(handle);
}

void GFXDevice::DestroyTextureFBO(uint32_t& handle)
{
    if (IsDriverReady())
        DestroyTextureFBO_GLES(handle);
}

// The viewport is set up after a successful bind, since the render target has changed by then. On
// failure the function returns early and the viewport request is left alone.
bool GFXDevice::BindFBO(uint32_t handle)
{
    if (!IsDriverReady() || !BindFBO_GLES(handle))
        return false;
    SetupViewport(1.0f, nullptr);
    return true;
}

// Going back from the framebuffer changes the target as well, so the viewport is set up again
// here.
bool GFXDevice::UnbindFBO()
{
    if (!IsDriverReady() || !UnbindFBO_GLES())
        return false;
    SetupViewport(1.0f, nullptr);
    return true;
}

// The requested viewport and scissor are zeroed before the driver test, so they are zero even when
// the bind fails and false is returned; SetupViewport runs on success alone. The order matters:
// zeroing after SetupViewport would wipe what it requested.
bool GFXDevice::BindTextureFBO(uint32_t handle)
{
    ZeroViewportAndScissor();
    if (!IsDriverReady() || !BindTextureFBO_GLES(handle))
        return false;
    SetupViewport(1.0f, nullptr);
    return true;
}

// Keeps the same order as BindTextureFBO: rectangles zeroed, target switched, viewport set up.
bool GFXDevice::UnbindTextureFBO()
{
    ZeroViewportAndScissor();
    if (!IsDriverReady() || !UnbindTextureFBO_GLES())
        return false;
    SetupViewport(1.0f, nullptr);
    return true;
}

// The capability is never set on this platform.
bool GFXDevice::BeginOcclusionQuery(uint32_t& query)
{
    query = 0;
    // Needs an installed create hook, a true result from it and a non-zero query; a hook that
    // reports success but leaves the query at 0 still counts as failure.
    return m_occlusionSeam.create && m_occlusionSeam.create(m_occlusionSeam.user, query) && query != 0;
}

// The sample count is 0 when no result hook is installed. The hook's return value is passed on, so
// samples should be read after a true result.
bool GFXDevice::GetOcclusionQueryResult(uint32_t query, uint64_t& samples) const
{
    samples = 0;
    return m_occlusionSeam.result && m_occlusionSeam.result(m_occlusionSeam.user, query, samples);
}

} // namespace EngineCore
} // namespace Orrery

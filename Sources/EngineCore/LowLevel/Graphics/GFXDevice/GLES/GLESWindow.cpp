/*
 * Creates offscreen GL windows through the installed surface provider and copies their frames out:
 * to memory, to a texture, or depth only to another framebuffer. ReadPixels and CopyToTexture make
 * the window current, drain old errors, then build a FrameRead, which swaps a multisampled frame
 * for a single-sample copy until it goes out of scope. That copy lives in a resolve buffer the
 * window caches by size and frees in Destroy. Blits need ES 3 entry points, so each path to one
 * first asks CanCopyBetweenFramebuffers, and FramebufferCopyScope restores the bindings and
 * scissor the blits disturb.
 */
#include "GLESWindow.h"

#include "GLESDriverInfo.h"
#include "GLESSurfaceProvider.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace Orrery {
namespace EngineCore {

bool GLESWindow::IsAvailable()
{
    GLESSurfaceProvider* provider = GLESSurfaceProvider::GetInstalled();
    return provider && provider->IsAvailable();
}

// Returns null for a zero size, a version other than 1 or 2, no provider, or a failed allocation
// or surface. A window that is returned has its surface and provider set, which MakeCurrent and
// Destroy rely on without testing.
GLESWindow* GLESWindow::Create(uint32_t apiVersion, uint16_t width, uint16_t height)
{
    if (width == 0 || height == 0 || (apiVersion != 1 && apiVersion != 2))
        return nullptr;
    GLESSurfaceProvider* provider = GLESSurfaceProvider::GetInstalled();
    if (!provider)
    {
        Log::Warning(kLogCategoryRendering, "Could not create an OpenGL ES window: no surface provider is installed");
        return nullptr;
    }
    // Allocated before the surface, so a failure here leaves no surface to undo; a failed surface
    // only has to give the window back.
    GLESWindow* window = Memory::New<GLESWindow>(kMemCategoryNone);
    if (!window)
        return nullptr;
    void* surface = provider->CreateSurface(apiVersion, width, height, true);
    if (!surface)
    {
        Memory::Delete(window);
        return nullptr;
    }
    window->m_provider = provider;
    window->m_surface = surface;
    window->m_apiVersion = apiVersion;
    window->m_width = width;
    window->m_height = height;
    return window;
}

void GLESWindow::Destroy(GLESWindow* window)
{
    if (!window)
        return;
    // GL names belong to a context, so the window's own must be current before they are deleted,
    // and this must precede DestroySurface. A window that never resolved a frame skips the switch.
    if (window->m_resolveFramebuffer && window->MakeCurrent())
        window->DeleteResolveBuffer();
    window->m_provider->DestroySurface(window->m_surface);
    Memory::Delete(window);
}

bool GLESWindow::MakeCurrent() { return m_provider->MakeCurrent(m_surface); }

namespace {
// Errors left by earlier calls would be taken for this call's (a lost
// context may repeat its error, hence the bound).
void DrainGLErrors()
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
}

bool HasExtension(const char* name)
{
    // glGetString can answer null; the shared search takes that as an extension not present.
    return GLESDriverInfo::HasExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

const GLenum kBGRAFormat = 0x80E1; // GL_BGRA_EXT

} // namespace

// A copy between framebuffers is drawn through neither the scissor nor the
// bindings of the frame: both come back as they were.
class GLESWindow::FramebufferCopyScope
{
public:
    // The separate read and draw bindings exist from ES 3 on, so this is built only after
    // CanCopyBetweenFramebuffers has said yes. The scissor is turned off because it would clip a
    // blit's destination.
    FramebufferCopyScope()
    {
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
        m_scissor = glIsEnabled(GL_SCISSOR_TEST);
        if (m_scissor)
            glDisable(GL_SCISSOR_TEST);
    }
    ~FramebufferCopyScope()
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_read));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_draw));
        if (m_scissor)
            glEnable(GL_SCISSOR_TEST);
    }
    FramebufferCopyScope(const FramebufferCopyScope&) = delete;
    FramebufferCopyScope& operator=(const FramebufferCopyScope&) = delete;

private:
    GLint m_read = 0, m_draw = 0;
    GLboolean m_scissor = GL_FALSE;
};

bool GLESWindow::IsFrameMultisampled()
{
    // The answer is for the framebuffer bound for drawing, so FrameRead asks before anything is
    // rebound.
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    return sampleBuffers > 0;
}

bool GLESWindow::CanCopyBetweenFramebuffers()
{
    // m_framebufferCopies is 0 until asked, then 1 for yes or 2 for no, so the version string is
    // parsed once per window.
    if (m_framebufferCopies == 0)
    {
        // "OpenGL ES N.M ..." where N is at least 3.
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        const char* prefix = "OpenGL ES ";
        const size_t length = std::strlen(prefix);
        // "OpenGL ES 3.2" has '3' at index 10 and passes; "OpenGL ES 2.0" fails on the digit, and
        // "OpenGL ES-CM 1.1" already fails the prefix at index 9. A null version counts as no.
        const bool three = version && std::strncmp(version, prefix, length) == 0 && version[length] >= '3' &&
                           version[length] <= '9';
        m_framebufferCopies = three ? 1 : 2;
    }
    return m_framebufferCopies == 1;
}

// The source is whatever framebuffer is bound for reading, and the window must already be current,
// as this does not switch to it. False with error still GL_NO_ERROR means that no copy was tried;
// otherwise error holds what the blit left.
bool GLESWindow::CopyDepthTo(uint32_t framebuffer, uint16_t width, uint16_t height, uint32_t& error)
{
    error = GL_NO_ERROR;
    if (!framebuffer || !CanCopyBetweenFramebuffers())
        return false;
    DrainGLErrors();
    {
        FramebufferCopyScope scope;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        // Depth can only be blitted with GL_NEAREST. The error is read before the scope closes, so
        // that it is the copy's and not that of restoring the bindings.
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        error = glGetError();
    }
    return error == GL_NO_ERROR;
}

void GLESWindow::DeleteResolveBuffer()
{
    const GLuint framebuffer = m_resolveFramebuffer, renderbuffer = m_resolveRenderbuffer;
    if (framebuffer)
        glDeleteFramebuffers(1, &framebuffer);
    if (renderbuffer)
        glDeleteRenderbuffers(1, &renderbuffer);
    // Zeroed names and sizes mean no buffer: the next ResolveBoundFrame finds a size mismatch and
    // builds anew, and a second delete does nothing.
    m_resolveFramebuffer = m_resolveRenderbuffer = 0;
    m_resolveWidth = m_resolveHeight = 0;
}

// Reading a multisampled frame fails: while this lives, its single-sample
// copy is what is read, and the frame is bound again at the end.
class GLESWindow::FrameRead
{
public:
    FrameRead(GLESWindow& window, uint16_t width, uint16_t height)
    {
        // A single-sample frame needs no copy: m_readable stays true, no scope is opened and the
        // bound framebuffer is read directly.
        if (!window.IsFrameMultisampled())
            return;
        if (window.CanCopyBetweenFramebuffers())
        {
            // The scope opens before the resolve, which rebinds framebuffers, so the old bindings
            // come back even when the resolve fails.
            m_scope.emplace();
            m_readable = window.ResolveBoundFrame(width, height);
        }
        else
            m_readable = false;
    }
    FrameRead(const FrameRead&) = delete;
    FrameRead& operator=(const FrameRead&) = delete;
    bool IsReadable() const { return m_readable; }
    // Says once per call why the frame could not be read, with the GL error
    // (an invalid operation where the device gave none); false.
    bool Refuse(const char* what) const
    {
        const GLenum error = glGetError();
        Log::WarningF(kLogCategoryRendering, "%s (error 0x%04x)", what,
                      error != GL_NO_ERROR ? error : GL_INVALID_OPERATION);
        return false;
    }

private:
    // Empty unless a resolve was tried. Its destructor runs when the FrameRead ends, after the
    // caller's read, which is what keeps the copy bound for that long.
    std::optional<FramebufferCopyScope> m_scope;
    bool m_readable = true;
};

// Leaves the single-sample copy of the bound (multisampled) frame bound for
// reading; the caller's FramebufferCopyScope puts the frame back.
bool GLESWindow::ResolveBoundFrame(uint16_t width, uint16_t height)
{
    if (!CanCopyBetweenFramebuffers())
        return false;
    // Repeated reads of one size reuse the buffer; another size frees it and builds a new one.
    if (m_resolveWidth != width || m_resolveHeight != height)
    {
        DeleteResolveBuffer();
        GLuint framebuffer = 0, renderbuffer = 0;
        glGenRenderbuffers(1, &renderbuffer);
        // Stored at once, as the framebuffer name is below, so that DeleteResolveBuffer can free
        // both when the completeness check fails.
        m_resolveRenderbuffer = renderbuffer;
        GLint previous = 0;
        // FramebufferCopyScope does not cover the renderbuffer binding, so it is saved and put
        // back here.
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        // The multisampled frame's own format: a resolve copies between like formats only.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
        glGenFramebuffers(1, &framebuffer);
        m_resolveFramebuffer = framebuffer;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            DeleteResolveBuffer();
            return false;
        }
        // Recorded only once the framebuffer is complete; a failed attempt leaves 0 by 0 and is
        // tried again on the next call.
        m_resolveWidth = width;
        m_resolveHeight = height;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_resolveFramebuffer);
    // Reads from the multisampled frame, still bound for reading, so the read binding may move to
    // the copy only afterwards. An error here is not tested: it stays pending for the glGetError
    // that follows the caller's read.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_resolveFramebuffer);
    return true;
}

bool GLESWindow::ReadPixels(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint32_t format, uint8_t* out,
                            uint32_t rowStride)
{
    if (!out || !MakeCurrent())
        return false;
    const uint32_t bytesPerPixel = format == kReadRGB ? 3 : 4;
    // The stride must hold a full row: 100 RGB pixels need 300 bytes, so a rowStride of 299 is
    // refused.
    const uint32_t rowBytes = bytesPerPixel * width;
    if (rowStride < rowBytes)
        return false;
    DrainGLErrors();
    // A multisampled frame is the window's, of its size.
    const FrameRead frame(*this, m_width, m_height);
    if (!frame.IsReadable())
        return frame.Refuse("glReadPixels failed");
    // With GL's default alignment of 4, a row of 101 RGB pixels would take 304 bytes instead of
    // 303 and the rows would drift from rowStride.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Without the extension BGRA is read as RGBA, and bytes 0 and 2 of each pixel are swapped
    // after the read has succeeded.
    const bool swizzle = format == kReadBGRA && !HasExtension("GL_EXT_read_format_bgra");
    const GLenum glFormat = format == kReadRGB ? GL_RGB : (format == kReadBGRA && !swizzle ? kBGRAFormat : GL_RGBA);
    // Rows go one by one when the caller's stride is wider than the read.
    if (rowStride == rowBytes)
        glReadPixels(x, y, width, height, glFormat, GL_UNSIGNED_BYTE, out);
    else
    {
        for (uint16_t row = 0; row < height; ++row)
            glReadPixels(x, y + row, width, 1, glFormat, GL_UNSIGNED_BYTE, out + static_cast<size_t>(row) * rowStride);
    }
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
    {
        Log::WarningF(kLogCategoryRendering, "glReadPixels failed (error 0x%04x)", error);
        return false;
    }
    if (swizzle)
    {
        for (uint16_t row = 0; row < height; ++row)
        {
            // Each row starts from its stride, so padding is left alone: with 2 pixels and a
            // stride of 12, row 1 swaps within bytes 12 to 19 and skips 20 to 23.
            uint8_t* p = out + static_cast<size_t>(row) * rowStride;
            for (uint16_t i = 0; i < width; ++i, p += 4)
                std::swap(p[0], p[2]);
        }
    }
    return true;
}

bool GLESWindow::CopyToTexture(uint32_t texture, uint16_t textureWidth, uint16_t textureHeight, uint16_t frameWidth,
                               uint16_t frameHeight, bool alpha)
{
    if (!texture || !MakeCurrent())
        return false;
    DrainGLErrors();
    const FrameRead frame(*this, frameWidth, frameHeight);
    if (!frame.IsReadable())
        return frame.Refuse("Copying the frame into a texture failed");
    GLint activeUnit = GL_TEXTURE0, previous = 0;
    // The texture binding belongs to the active unit, so the unit is saved and switched before the
    // binding is read.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Equal sizes redefine level 0 from the frame, with or without alpha. Otherwise the texture
    // keeps its storage and only the overlap from the origin is written: a frame of 800 by 480
    // fills 512 by 480 of a 512 by 512 texture, and alpha plays no part.
    if (textureWidth == frameWidth && textureHeight == frameHeight)
        glCopyTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA : GL_RGB, 0, 0, frameWidth, frameHeight, 0);
    else
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, std::min(textureWidth, frameWidth),
                            std::min(textureHeight, frameHeight));
    GLenum error = glGetError();
    // The device's state cache still holds what unit 0 had.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // Comes after the rebind above, which has to act on unit 0.
    glActiveTexture(static_cast<GLenum>(activeUnit));
    if (error == GL_NO_ERROR)
        return true;
    Log::WarningF(kLogCategoryRendering, "Copying the frame into a texture failed (error 0x%04x)", error);
    return false;
}

} // namespace EngineCore
} // namespace Orrery

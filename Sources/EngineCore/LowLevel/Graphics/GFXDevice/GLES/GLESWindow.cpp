#include "GLESWindow.h"

#include "GLESSurfaceProvider.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Orrery {
namespace EngineCore {

bool GLESWindow::IsAvailable()
{
    GLESSurfaceProvider* provider = GLESSurfaceProvider::GetInstalled();
    return provider && provider->IsAvailable();
}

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
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions && std::strstr(extensions, name) != nullptr;
}

const GLenum kBGRAFormat = 0x80E1; // GL_BGRA_EXT
} // namespace

bool GLESWindow::ReadPixels(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint32_t format, uint8_t* out,
                            uint32_t rowStride)
{
    if (!out || !MakeCurrent())
        return false;
    const uint32_t bytesPerPixel = format == kReadRGB ? 3 : 4;
    const uint32_t rowBytes = bytesPerPixel * width;
    if (rowStride < rowBytes)
        return false;
    DrainGLErrors();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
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
    GLint activeUnit = GL_TEXTURE0, previous = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (textureWidth == frameWidth && textureHeight == frameHeight)
        glCopyTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA : GL_RGB, 0, 0, frameWidth, frameHeight, 0);
    else
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, std::min(textureWidth, frameWidth),
                            std::min(textureHeight, frameHeight));
    GLenum error = glGetError();
    // The device's state cache still holds what unit 0 had.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    glActiveTexture(static_cast<GLenum>(activeUnit));
    if (error == GL_NO_ERROR)
        return true;
    Log::WarningF(kLogCategoryRendering, "Copying the frame into a texture failed (error 0x%04x)", error);
    return false;
}

} // namespace EngineCore
} // namespace Orrery

#include "GLESWindow.h"

#include "GLESSurfaceProvider.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES2/GLES2DriverState.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <GLES2/gl2.h>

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

bool GLESWindow::ReadPixels(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint8_t* out)
{
    if (!out || !MakeCurrent())
        return false;
    // The result is this read's own: errors left by earlier calls go first
    // (a lost context may repeat its error, hence the bound).
    // Errors left by earlier calls would be taken for the copy's.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
    // Rows of 4-byte pixels need no pack alignment beyond the default.
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return true;
    Log::WarningF(kLogCategoryRendering, "glReadPixels failed (error 0x%04x)", error);
    return false;
}

bool GLESWindow::CopyToTexture(uint32_t texture, uint16_t width, uint16_t height, bool alpha)
{
    if (!texture || !MakeCurrent())
        return false;
    // Errors left by earlier calls would be taken for the copy's.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    GLES2DriverState::TexturesBoundElsewhere();
    glCopyTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA : GL_RGB, 0, 0, width, height, 0);
    GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return true;
    Log::WarningF(kLogCategoryRendering, "glCopyTexImage2D failed (error 0x%04x)", error);
    return false;
}

} // namespace EngineCore
} // namespace Orrery

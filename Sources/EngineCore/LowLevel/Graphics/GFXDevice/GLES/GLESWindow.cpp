#include "GLESWindow.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstring>
#include <new>

namespace Orrery {
namespace EngineCore {

namespace {
// One display for the process, initialised on first use and never
// terminated: windows share it, and terminating unloads the driver, which
// leaves its own blocks unreachable.
EGLDisplay GetDisplay()
{
    static EGLDisplay s_display = EGL_NO_DISPLAY;
    static bool s_tried = false;
    if (s_tried)
        return s_display;
    s_tried = true;
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay display = EGL_NO_DISPLAY;
    if (extensions && std::strstr(extensions, "EGL_MESA_platform_surfaceless"))
        display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr))
        s_display = display;
    else
        Log::WarningF(kLogCategoryRendering, "Could not initialize EGL display (error 0x%04x)", eglGetError());
    return s_display;
}

bool ChooseConfig(EGLDisplay display, uint32_t apiVersion, EGLConfig& config)
{
    const EGLint attributes[] = {EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT,
                                 EGL_RENDERABLE_TYPE, apiVersion == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE,        8,
                                 EGL_GREEN_SIZE,      8,
                                 EGL_BLUE_SIZE,       8,
                                 EGL_ALPHA_SIZE,      8,
                                 EGL_DEPTH_SIZE,      16,
                                 EGL_NONE};
    EGLint count = 0;
    return eglChooseConfig(display, attributes, &config, 1, &count) && count > 0;
}
} // namespace

bool GLESWindow::IsDisplayAvailable() { return GetDisplay() != EGL_NO_DISPLAY; }

GLESWindow* GLESWindow::Create(uint32_t apiVersion, uint16_t width, uint16_t height)
{
    EGLDisplay display = GetDisplay();
    if (display == EGL_NO_DISPLAY || width == 0 || height == 0 || (apiVersion != 1 && apiVersion != 2))
        return nullptr;
    EGLConfig config;
    if (!ChooseConfig(display, apiVersion, config))
    {
        Log::WarningF(kLogCategoryRendering, "Could not find an EGL configuration for OpenGL ES %u", apiVersion);
        return nullptr;
    }
    void* block = LUMO_ALLOC(sizeof(GLESWindow), kMemCategoryNone);
    if (!block)
        return nullptr;
    GLESWindow* window = new (block) GLESWindow();
    window->m_apiVersion = apiVersion;
    window->m_width = width;
    window->m_height = height;
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    window->m_surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, static_cast<EGLint>(apiVersion), EGL_NONE};
    if (window->m_surface != EGL_NO_SURFACE && eglBindAPI(EGL_OPENGL_ES_API))
        window->m_context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (window->m_surface == EGL_NO_SURFACE || window->m_context == EGL_NO_CONTEXT)
    {
        Log::WarningF(kLogCategoryRendering, "Could not create EGL surface or context (error 0x%04x)", eglGetError());
        Destroy(window);
        return nullptr;
    }
    if (!window->MakeCurrent())
    {
        Destroy(window);
        return nullptr;
    }
    return window;
}

void GLESWindow::Destroy(GLESWindow* window)
{
    if (!window)
        return;
    EGLDisplay display = GetDisplay();
    if (window->m_context != EGL_NO_CONTEXT)
    {
        if (eglGetCurrentContext() == window->m_context)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, window->m_context);
    }
    if (window->m_surface != EGL_NO_SURFACE)
        eglDestroySurface(display, window->m_surface);
    window->~GLESWindow();
    Memory::Free(window, sizeof(GLESWindow));
}

bool GLESWindow::MakeCurrent()
{
    if (eglGetCurrentContext() == m_context && eglGetCurrentSurface(EGL_DRAW) == m_surface)
        return true;
    if (eglMakeCurrent(GetDisplay(), m_surface, m_surface, m_context))
        return true;
    Log::Warning(kLogCategoryRendering, "eglMakeCurrent failed");
    return false;
}

bool GLESWindow::ReadPixels(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint8_t* out)
{
    if (!out || !MakeCurrent())
        return false;
    // The result is this read's own: errors left by earlier calls go first
    // (a lost context may repeat its error, hence the bound).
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

} // namespace EngineCore
} // namespace Orrery

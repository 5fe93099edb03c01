/*
 * Gives the engine off-screen EGL surfaces, each a pbuffer paired with its own OpenGL ES context
 * and handed out as an opaque pointer to a heap record. A request passes through the shared
 * display, the choice of a config and the creation of both EGL objects; it then tries to make the
 * new context current and records the size as the screen's. The display and the screen's size and
 * scale are process-wide statics without locks. A handle has to come back through DestroySurface,
 * which frees the EGL objects and the record.
 */
#include "HostGLContext.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace Orrery {
namespace Platform {

using EngineCore::Log;
using EngineCore::Memory;

namespace {
// What a handle given to the engine points at.
struct Surface
{
    // Both members start at EGL's "none" values, so DestroySurface can take a record whose
    // creation stopped half-way and release just what was made.
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
};

// One display for the process, initialised on first use and never
// terminated: surfaces share it, and terminating unloads the driver, which
// leaves its own blocks unreachable.
EGLDisplay GetDisplay()
{
    static EGLDisplay s_display = EGL_NO_DISPLAY;
    static bool s_tried = false;
    // A failed first try is remembered as well: later calls return EGL_NO_DISPLAY at once, without
    // another attempt or another warning.
    if (s_tried)
        return s_display;
    s_tried = true;
    // Asked without a display, EGL lists its client extensions, or returns null where it has no
    // such query; hence the null test before strstr.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay display = EGL_NO_DISPLAY;
    if (extensions && std::strstr(extensions, "EGL_MESA_platform_surfaceless"))
        display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // The default display is the fallback when no surfaceless one was obtained. A surfaceless
    // display that is obtained but fails to initialise does not lead here.
    if (display == EGL_NO_DISPLAY)
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    // The static is set only once initialisation succeeds, so callers may take any display other
    // than EGL_NO_DISPLAY as ready for use.
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr))
        s_display = display;
    else
        Log::WarningF(EngineCore::kLogCategoryRendering, "Could not initialize EGL display (error 0x%04x)",
                      eglGetError());
    return s_display;
}

// The size of the last surface made, which the host reports as its screen.
uint16_t s_screenWidth = 0;
uint16_t s_screenHeight = 0;
float s_screenScale = 1.0f;

const EGLint kColorBits = 8;
const EGLint kDepthBits = 24;
const EGLint kStencilBits = 8;
// Bounds the array ChooseConfig searches: matches EGL would list after the first 64 are not looked
// at.
const EGLint kMaxConfigs = 64;

// RGBA8 with a 24-bit depth buffer and exactly the stencil asked for: a
// request for none must not get a stencil buffer, which EGL's "at least"
// matching would allow.
bool ChooseConfig(EGLDisplay display, uint32_t apiVersion, bool stencil, EGLConfig& config)
{
    const EGLint stencilBits = stencil ? kStencilBits : 0;
    const EGLint attributes[] = {EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT,
                                 EGL_RENDERABLE_TYPE, apiVersion == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE,        kColorBits,
                                 EGL_GREEN_SIZE,      kColorBits,
                                 EGL_BLUE_SIZE,       kColorBits,
                                 EGL_ALPHA_SIZE,      kColorBits,
                                 EGL_DEPTH_SIZE,      kDepthBits,
                                 EGL_STENCIL_SIZE,    stencilBits,
                                 EGL_NONE};
    EGLConfig configs[kMaxConfigs];
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, configs, kMaxConfigs, &count))
        return false;
    // Only the stencil is compared again; colour and depth keep EGL's minimum meaning. With
    // stencil false, stencilBits is 0: a config with 8 stencil bits passes EGL's filter but fails
    // here, and the search goes on to the first that reports 0.
    for (EGLint i = 0; i < count; ++i)
    {
        EGLint found = -1;
        if (eglGetConfigAttrib(display, configs[i], EGL_STENCIL_SIZE, &found) && found == stencilBits)
        {
            config = configs[i];
            return true;
        }
    }
    // Also reached when EGL succeeds with a count of 0. The caller's config is then left unset and
    // must not be used.
    return false;
}
} // namespace

HostGLContext& HostGLContext::GetInstance()
{
    static HostGLContext s_instance;
    return s_instance;
}

void HostGLContext::Install() { GLESSurfaceProvider::Install(&GetInstance()); }

void HostGLContext::Uninstall()
{
    if (GLESSurfaceProvider::GetInstalled() == &GetInstance())
        GLESSurfaceProvider::Install(nullptr);
}

uint16_t HostGLContext::GetScreenWidth() { return s_screenWidth; }

uint16_t HostGLContext::GetScreenHeight() { return s_screenHeight; }

float HostGLContext::GetScreenScale() { return s_screenScale; }

void HostGLContext::SetScreenScale(float scale) { s_screenScale = scale; }

void HostGLContext::SetScreenSize(uint16_t width, uint16_t height)
{
    // CreateSurface writes the same two values, so the later of the two calls decides what the
    // host reports.
    s_screenWidth = width;
    s_screenHeight = height;
}

void* HostGLContext::GetEGLDisplay() { return GetDisplay(); }

bool HostGLContext::IsAvailable() { return GetDisplay() != EGL_NO_DISPLAY; }

void* HostGLContext::CreateSurface(uint32_t apiVersion, uint16_t width, uint16_t height, bool stencil)
{
    EGLDisplay display = GetDisplay();
    // A zero size or another API version is refused here without a log line; a missing display was
    // already logged by GetDisplay.
    if (display == EGL_NO_DISPLAY || width == 0 || height == 0 || (apiVersion != 1 && apiVersion != 2))
        return nullptr;
    EGLConfig config;
    if (!ChooseConfig(display, apiVersion, stencil, config))
    {
        Log::WarningF(EngineCore::kLogCategoryRendering, "Could not find an EGL configuration for OpenGL ES %u",
                      apiVersion);
        return nullptr;
    }
    Surface* made = Memory::New<Surface>(EngineCore::kMemCategoryNone);
    if (!made)
        return nullptr;
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    made->surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    // The version is 1 or 2 by now, and agrees with the renderable bit the config was chosen by.
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, static_cast<EGLint>(apiVersion), EGL_NONE};
    // eglCreateContext works for the API bound to the thread, so OpenGL ES is bound first. No
    // context is passed to share with, so textures and buffers of one surface do not exist in
    // another's.
    if (made->surface != EGL_NO_SURFACE && eglBindAPI(EGL_OPENGL_ES_API))
        made->context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (made->surface == EGL_NO_SURFACE || made->context == EGL_NO_CONTEXT)
    {
        // The error is read before DestroySurface runs, since its EGL calls would replace the
        // code.
        Log::WarningF(EngineCore::kLogCategoryRendering, "Could not create EGL surface or context (error 0x%04x)",
                      eglGetError());
        DestroySurface(made);
        return nullptr;
    }
    // A context that cannot be made current is kept: MakeCurrent has logged
    // why, and the window over it is still made.
    MakeCurrent(made);
    // Set past the last failure return, so a failed request leaves the reported screen as it was.
    s_screenWidth = width;
    s_screenHeight = height;
    return made;
}

void HostGLContext::DestroySurface(void* handle)
{
    Surface* surface = static_cast<Surface*>(handle);
    if (!surface)
        return;
    EGLDisplay display = GetDisplay();
    if (surface->context != EGL_NO_CONTEXT)
    {
        // EGL puts off destroying a context that is still current, so this one is released first.
        // A different surface's current context is left alone.
        if (eglGetCurrentContext() == surface->context)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, surface->context);
    }
    if (surface->surface != EGL_NO_SURFACE)
        eglDestroySurface(display, surface->surface);
    Memory::Delete(surface);
}

bool HostGLContext::MakeCurrent(void* handle)
{
    Surface* surface = static_cast<Surface*>(handle);
    if (!surface)
        return false;
    // Both the context and the draw surface must match to skip the switch, which would otherwise
    // flush the outgoing context for nothing.
    if (eglGetCurrentContext() == surface->context && eglGetCurrentSurface(EGL_DRAW) == surface->surface)
        return true;
    if (eglMakeCurrent(GetDisplay(), surface->surface, surface->surface, surface->context))
        return true;
    Log::Warning(EngineCore::kLogCategoryRendering, "eglMakeCurrent failed");
    return false;
}

void* HostGLContext::GetProcAddress(const char* name)
{
    return name ? reinterpret_cast<void*>(eglGetProcAddress(name)) : nullptr;
}

} // namespace Platform
} // namespace Orrery

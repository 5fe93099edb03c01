/*
 * Lends the engine the view's current context as its surface. The pointer CreateSurface returns is
 * the HostEAGLContext itself, which MakeCurrent casts back, so nothing is allocated and destroying
 * the surface has nothing to free.
 */
#include "HostViewGLContext.h"

#include "HostEAGLContext.h"
#include "HostGLContext.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace Platform {

using EngineCore::Log;

HostViewGLContext& HostViewGLContext::GetInstance()
{
    static HostViewGLContext s_instance;
    return s_instance;
}

void HostViewGLContext::Install() { GLESSurfaceProvider::Install(&GetInstance()); }

void HostViewGLContext::Uninstall()
{
    if (GLESSurfaceProvider::GetInstalled() == &GetInstance())
        GLESSurfaceProvider::Install(nullptr);
}

bool HostViewGLContext::IsAvailable() { return HostGLContext::GetEGLDisplay() != nullptr; }

void* HostViewGLContext::CreateSurface(uint32_t apiVersion, uint16_t width, uint16_t height, bool)
{
    HostEAGLContext* view = HostEAGLContext::GetCurrent();
    // The versions must match exactly: a request for 2 while a version 1 context is current gets
    // null.
    if (!view || view->GetAPI() != apiVersion || width == 0 || height == 0)
    {
        Log::WarningF(EngineCore::kLogCategoryRendering,
                      "Could not give the engine an OpenGL ES %u surface: no view context of that version is current",
                      apiVersion);
        return nullptr;
    }
    // The engine's window is the screen, as a surface of its own would be.
    HostGLContext::SetScreenSize(width, height);
    return view;
}

bool HostViewGLContext::MakeCurrent(void* surface)
{
    HostEAGLContext* view = static_cast<HostEAGLContext*>(surface);
    if (!view)
        return false;
    // A context already current counts as success without being set again.
    return HostEAGLContext::GetCurrent() == view || HostEAGLContext::SetCurrent(view);
}

void HostViewGLContext::DestroySurface(void*) {}

} // namespace Platform
} // namespace Orrery

// The host's OpenGL ES surfaces on Linux: EGL pbuffers of a fixed size (RGBA8,
// depth 24, stencil 8 or none), each with its own ES 1.1 or ES 2.0 context, on Mesa's surfaceless platform when
// it is offered. Stands in for the device's context API behind the engine's
// GLESSurfaceProvider. One process-wide instance, never destroyed; test
// fixtures install it at start (the shell gives the engine the view's context
// instead, HostViewGLContext). Main thread only.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESSurfaceProvider.h"

namespace Orrery {
namespace Platform {

class HostGLContext : public EngineCore::GLESSurfaceProvider
{
public:
    // Makes the host's provider the engine's; windows can be made from then on.
    static void Install();
    // Leaves no provider installed if the host's was; windows made before
    // keep working until destroyed.
    static void Uninstall();

    // The host's screen: the size of the last surface it made (0 x 0 before
    // the first) and a scale of 1 unless set (tests stand in a retina one).
    static uint16_t GetScreenWidth();
    static uint16_t GetScreenHeight();
    static float GetScreenScale();
    static void SetScreenScale(float scale);
    // For surfaces made elsewhere (the view's, given to the engine).
    static void SetScreenSize(uint16_t width, uint16_t height);

    // The process's EGL display (an EGLDisplay), initialised on first use;
    // null when none can be had.
    static void* GetEGLDisplay();

    // A driver entry point by name (extensions included); null when the
    // driver has none.
    static void* GetProcAddress(const char* name);

    // False, after a warning on the first try, when no EGL display can be
    // initialised.
    bool IsAvailable() override;
    void* CreateSurface(uint32_t apiVersion, uint16_t width, uint16_t height, bool stencil) override;
    // Logs "eglMakeCurrent failed" when it fails.
    bool MakeCurrent(void* surface) override;
    void DestroySurface(void* surface) override;

private:
    HostGLContext() = default;
    static HostGLContext& GetInstance();
};

} // namespace Platform
} // namespace Orrery

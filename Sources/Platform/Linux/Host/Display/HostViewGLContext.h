// The shell's OpenGL ES surfaces for the engine: the view's own context
// rather than a surface of the engine's, so that the engine's programs,
// buffers and textures live in the one context the view presents, and the
// engine draws into whichever framebuffer the view binds (framebuffers are
// not shared between contexts). The view's context must be current when the
// engine makes its window, and the view outlives the engine's window. One
// process-wide instance, never destroyed; the shell installs it at start.
// Main thread only.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESSurfaceProvider.h"

namespace Orrery {
namespace Platform {

class HostViewGLContext : public EngineCore::GLESSurfaceProvider
{
public:
    static void Install();
    // Leaves no provider installed if this one was.
    static void Uninstall();

    bool IsAvailable() override;
    // The current view context when it is of apiVersion (the stencil request
    // is the view's to answer: it has none); null after a warning otherwise.
    void* CreateSurface(uint32_t apiVersion, uint16_t width, uint16_t height, bool stencil) override;
    bool MakeCurrent(void* surface) override;
    // The context stays the view's, and current: the view still draws with it.
    void DestroySurface(void* surface) override;

private:
    HostViewGLContext() = default;
    static HostViewGLContext& GetInstance();
};

} // namespace Platform
} // namespace Orrery

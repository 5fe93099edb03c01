// What the OpenGL ES back-ends need of the platform: an offscreen surface with
// its own context of an OpenGL ES version, made current, and destroyed. The
// engine knows nothing of the context API; the platform layer implements this
// and installs it at start, before the first window is made. Graphics device
// layer; the installer owns the provider and keeps it alive while any surface
// it made exists. Main thread only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GLESSurfaceProvider
{
public:
    // True when surfaces can be had on this machine at all.
    virtual bool IsAvailable() = 0;
    // apiVersion 1 is OpenGL ES 1.1, 2 is OpenGL ES 2.0; the size is non-zero.
    // The surface has 8-bit colour channels, 24 depth bits and 8 stencil bits,
    // or no stencil bits when stencil is false. An opaque handle whose context
    // is current on return (when it cannot be made current, the provider has
    // logged why and the handle is still given), or null after the provider
    // has logged why.
    virtual void* CreateSurface(uint32_t apiVersion, uint16_t width, uint16_t height, bool stencil) = 0;
    // Cheap when the surface is already current; logs its own failure.
    virtual bool MakeCurrent(void* surface) = 0;
    // A current surface leaves none current.
    virtual void DestroySurface(void* surface) = 0;

    // The provider windows are made with; null uninstalls. Windows made
    // before keep the provider that made them.
    static void Install(GLESSurfaceProvider* provider);
    static GLESSurfaceProvider* GetInstalled();

protected:
    GLESSurfaceProvider() = default;
    // Not deleted through this interface: the installer owns the provider.
    ~GLESSurfaceProvider() = default;
};

} // namespace EngineCore
} // namespace Orrery

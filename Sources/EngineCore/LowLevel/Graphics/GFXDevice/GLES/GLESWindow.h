// The surface and context the OpenGL ES back-ends draw into: an offscreen
// surface of a fixed size with its own ES 1.1 or ES 2.0 context, made by the
// platform's installed GLESSurfaceProvider. Graphics device layer; made by
// GFXDevice::CreateWindow and owned by the render target made over it. Main
// thread only.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GLESSurfaceProvider;
class Memory;

class GLESWindow
{
public:
    // apiVersion 1 is OpenGL ES 1.1, 2 is OpenGL ES 2.0. The context is
    // current on return. Null for a zero size or another version, and after a
    // warning when no provider is installed or it cannot make the surface.
    static GLESWindow* Create(uint32_t apiVersion, uint16_t width, uint16_t height);
    // Null is ignored; a window whose context is current leaves none current.
    static void Destroy(GLESWindow* window);
    // True when a provider is installed and can make surfaces on this machine.
    static bool IsAvailable();

    uint16_t GetWidth() const { return m_width; }
    uint16_t GetHeight() const { return m_height; }
    uint32_t GetAPIVersion() const { return m_apiVersion; }

    // The provider logs its failure.
    bool MakeCurrent();
    // Reads the rectangle as 4-byte red, green, blue, alpha pixels, rows from
    // the bottom up, into out (width x height x 4 bytes). The caller checks
    // that the rectangle lies within the surface.
    bool ReadPixels(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint8_t* out);
    // Copies the surface's lower-left width x height pixels into level 0 of
    // the texture (RGBA when alpha, else RGB), which is redefined at that
    // size. False when the GL reports an error.
    bool CopyToTexture(uint32_t texture, uint16_t width, uint16_t height, bool alpha);

    GLESWindow(const GLESWindow&) = delete;
    GLESWindow& operator=(const GLESWindow&) = delete;

private:
    friend class Memory;
    GLESWindow() = default;
    ~GLESWindow() = default;

    // The provider that made the surface destroys it, even when another has
    // been installed since.
    GLESSurfaceProvider* m_provider = nullptr;
    void* m_surface = nullptr;
    uint32_t m_apiVersion = 0;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
};

} // namespace EngineCore
} // namespace Orrery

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
    // Pixel layouts of ReadPixels.
    enum ReadFormat : uint32_t
    {
        kReadRGB = 1,
        kReadRGBA = 2,
        kReadBGRA = 4
    };
    // Reads the rectangle of the bound framebuffer, rows from the bottom up,
    // each row starting rowStride bytes after the previous one. BGRA is
    // swizzled from an RGBA read when the driver cannot read it directly.
    // The caller clips the rectangle. A multisampled frame is read through
    // its resolved copy. False when the GL reports an error.
    bool ReadPixels(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint32_t format, uint8_t* out,
                    uint32_t rowStride);
    // Copies the bound framebuffer (frameWidth x frameHeight) into level 0
    // of the texture: re-specified whole (RGBA when alpha, else RGB) when
    // the sizes match, else updated in place over the smaller of the two.
    // Texture unit 0 keeps its binding. False when the GL reports an error.
    bool CopyToTexture(uint32_t texture, uint16_t textureWidth, uint16_t textureHeight, uint16_t frameWidth,
                       uint16_t frameHeight, bool alpha);

    // Whether the bound framebuffer holds several samples a pixel. Such a
    // frame is read through a single-sample copy of it (CopyToTexture
    // resolves it first), and its depth only through CopyDepthTo.
    bool IsFrameMultisampled();
    // Whether the context copies between framebuffers (OpenGL ES 3), which
    // reading a multisampled frame takes.
    bool CanCopyBetweenFramebuffers();
    // Copies the bound framebuffer's depth (width x height from the origin)
    // into the depth of the framebuffer named, one sample a pixel; the
    // bindings are kept. False, with the GL's error in error, when the
    // context cannot copy or the two depths differ in kind.
    bool CopyDepthTo(uint32_t framebuffer, uint16_t width, uint16_t height, uint32_t& error);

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
    // A multisampled frame is resolved here before it is copied or read:
    // made on first need, remade for another frame size.
    class FramebufferCopyScope;
    class FrameRead;
    bool ResolveBoundFrame(uint16_t width, uint16_t height);
    void DeleteResolveBuffer();
    uint32_t m_resolveFramebuffer = 0;
    uint32_t m_resolveRenderbuffer = 0;
    uint16_t m_resolveWidth = 0;
    uint16_t m_resolveHeight = 0;
    // 0 until asked, then 1 for a context that copies between framebuffers, 2 for one that cannot.
    uint8_t m_framebufferCopies = 0;
};

} // namespace EngineCore
} // namespace Orrery

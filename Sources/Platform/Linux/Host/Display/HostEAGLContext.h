// The rendering context of the shell's view on Linux, standing in for the
// device's context and its drawable layer: an EGL context of OpenGL ES 1.1
// or 2.0 over a pbuffer (headless) or a window whose image plays the
// layer's on-screen one. It also holds
// the view's few GL operations (framebuffer and renderbuffers, resolve,
// discard, images over the view, present), the only GL calls outside the
// graphics back-ends; each
// acts on the current context, which must be this one. Created and owned by
// the view; main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace Orrery {
namespace Platform {

class HostWindow;
struct HostImage;

// The drawable the colour renderbuffer takes its storage from: its size in
// pixels and the properties the view gives it.
struct HostEAGLLayer
{
    uint16_t width = 0;
    uint16_t height = 0;
    bool opaque = false;
    bool retainedBacking = true;
};

class HostEAGLContext
{
public:
    enum StorageFormat
    {
        kFormatRGBA8,
        kFormatDepth16,
        kFormatDepth24
    };

    // apiVersion 1 (ES 1.1) or 2 (ES 2.0, which Mesa answers with a later
    // ES); null after a logged warning. Windowed unless the configuration
    // is headless or no window can be had (then headless, said once).
    static HostEAGLContext* Create(uint32_t apiVersion);
    static void Destroy(HostEAGLContext* context);
    // Null clears the current context. False after a logged warning.
    static bool SetCurrent(HostEAGLContext* context);
    static HostEAGLContext* GetCurrent();

    uint32_t GetAPI() const { return m_api; }
    // The GL_VERSION text of the context (for tests and the log).
    const char* GetVersionText() const;

    uint32_t GenFramebuffer();
    uint32_t GenRenderbuffer();
    void BindFramebuffer(uint32_t framebuffer);
    void BindRenderbuffer(uint32_t renderbuffer);
    void DeleteFramebuffer(uint32_t framebuffer);
    void DeleteRenderbuffer(uint32_t renderbuffer);
    void AttachColor(uint32_t renderbuffer);
    void AttachDepth(uint32_t renderbuffer);
    // Storage for the bound renderbuffer; samples below 2 give plain storage.
    void RenderbufferStorage(StorageFormat format, int samples, int width, int height);
    // The bound renderbuffer gets RGBA8 storage of the layer's size, and the
    // on-screen image takes that size. False after a logged warning.
    bool RenderbufferStorageFromLayer(const HostEAGLLayer& layer);
    void GetRenderbufferSize(int& width, int& height);
    // GL_MAX_SAMPLES; 0 under ES 1.1, which has no multisampling.
    int GetMaxSamples();
    // GL_FRAMEBUFFER_COMPLETE (0x8CD5) when the bound framebuffer is complete.
    uint32_t CheckFramebufferStatus();
    static bool IsComplete(uint32_t status);

    void DisableScissor();
    // Multisample framebuffer into the view framebuffer, both of width x height.
    void Resolve(uint32_t multisampleFramebuffer, uint32_t viewFramebuffer, int width, int height);
    // Binds framebuffer and discards its depth attachment, and its colour
    // attachment 0 too when withColor; nothing where the driver cannot.
    void Discard(uint32_t framebuffer, bool withColor);
    // The framebuffer the driver was last told to discard, 0 for none (tests:
    // llvmpipe keeps discarded contents, so pixels cannot show it).
    uint32_t GetLastDiscarded() const { return m_lastDiscarded; }

    // Draws image stretched over framebuffer (width x height pixels), blended
    // over what it holds at alpha times the image's own. Its texture is kept
    // for the next draw of the same image, until ReleaseImage.
    void DrawImage(uint32_t framebuffer, int width, int height, const HostImage& image, float alpha);
    void ReleaseImage();
    // Clears the framebuffer to black and draws the image (a movie's
    // picture, made at the framebuffer's size) over it; black alone for an
    // empty image. The movies' texture is kept from one movie to the next
    // for the context's life: made again for each movie, the driver's
    // storage for it left a hole in the heap that its next storage, aligned,
    // could not take, and memory grew with every start.
    void DrawMovieFrame(uint32_t framebuffer, int width, int height, const HostImage& image);

    // Puts the bound renderbuffer's image on screen and swaps; counted.
    bool PresentRenderbuffer();
    uint32_t GetPresentCount() const { return m_presentCount; }
    // RGBA rows from the bottom up of what the last present put on screen
    // (headless: a window's screen is undefined after its swap); headless,
    // the presented renderbuffer as it is now, which is the presented image
    // until the view draws again, or the image it held when it was deleted.
    bool ReadScreen(int width, int height, std::vector<uint8_t>& pixels);
    // The same of a framebuffer of ours (0: the screen).
    bool ReadPixels(uint32_t framebuffer, int width, int height, std::vector<uint8_t>& pixels);

    // Made through Create only.
    HostEAGLContext() = default;

private:
    bool ResizeScreen(uint16_t width, uint16_t height);
    bool MakeCurrentHere();
    // Binds the framebuffer presents read from, renderbuffer its colour.
    void AttachToPresentFramebuffer(uint32_t renderbuffer);
    // Headless: the presented renderbuffer's bottom-left width x height.
    bool ReadPresented(int width, int height, std::vector<uint8_t>& pixels);
    void CopyToScreenES3(int width, int height);
    void CopyToScreenES1(int width, int height);
    bool MakeImageProgram();
    // A texture images are drawn from: its storage is made again only when
    // an image of another size comes.
    struct ImageTexture
    {
        uint32_t name = 0;
        uint32_t serial = 0;
        uint32_t width = 0;
        uint32_t height = 0;
    };
    void DrawImageFrom(ImageTexture& texture, uint32_t framebuffer, int width, int height, const HostImage& image,
                       float alpha);
    static void Upload(ImageTexture& texture, const HostImage& image);
    void DrawImageES2(float alpha);
    void DrawImageES1(float alpha);

    uint32_t m_api = 0;
    bool m_es3 = false;
    bool m_probed = false;
    // EGL's config, context and pbuffer, kept opaque here.
    void* m_config = nullptr;
    void* m_context = nullptr;
    void* m_surface = nullptr;
    HostWindow* m_window = nullptr;
    uint16_t m_screenWidth = 0;
    uint16_t m_screenHeight = 0;
    uint32_t m_presentFramebuffer = 0;
    uint32_t m_presentTexture = 0;
    // Headless: the renderbuffer the last present showed, 0 before one and
    // once it is deleted; then m_keptScreen holds its image, of the screen's
    // size (empty when it could not be read, or once the screen is resized).
    uint32_t m_presentedRenderbuffer = 0;
    std::vector<uint8_t> m_keptScreen;
    uint32_t m_presentCount = 0;
    uint32_t m_lastDiscarded = 0;
    // The views' images (ReleaseImage) and the movies'.
    ImageTexture m_imageTexture;
    ImageTexture m_movieTexture;
    uint32_t m_imageProgram = 0;
    int m_imageAlphaUniform = -1;
    bool m_imageProgramFailed = false;
    void (*m_discard)(uint32_t target, int count, const uint32_t* attachments) = nullptr;
};

} // namespace Platform
} // namespace Orrery

/*
 * Carries a view's drawing from its renderbuffers to a window or, headless, leaves it where it can
 * be read back. Create picks window or pbuffer, and SetCurrent makes the context current and, the
 * first time, finds out what the driver offers; m_es3 then decides between blit, multisample and
 * fallback paths. RenderbufferStorageFromLayer sizes screen and storage together, the draw calls
 * fill a framebuffer, and PresentRenderbuffer shows the bound renderbuffer. ReadScreen takes its
 * pixels from the window, the presented renderbuffer or a kept copy, in that order. The GL methods
 * need a current context.
 */
#include "HostEAGLContext.h"

#include "HostGLContext.h"
#include "../Media/HostPNG.h"
#include "../Process/HostShellConfig.h"
#include "HostWindow.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES3/gl3.h>

#include <cstring>

namespace Orrery {
namespace Platform {

using EngineCore::Log;
using EngineCore::Memory;

namespace {
// A minimum for each of red, green, blue and alpha when the config is chosen.
const EGLint kViewColorBits = 8;
// The headless pbuffer starts at 1x1, and a layer of zero width or height still gets a screen of
// at least this size.
const uint16_t kSmallestScreen = 1;
// RGBA at one byte a channel. It sizes the pixel buffers and also serves as the unpack alignment.
const int kViewBytesPerPixel = 4;
const int kES3 = 3;

// The context last made current through SetCurrent, one for the whole process. It may be out of
// date once other code makes another context current, so GetCurrent checks it against EGL.
HostEAGLContext* s_current = nullptr;

// A full-screen quad as a strip, and the image's corners on it: its first
// row (the top) at the top.
const GLfloat kImageCorners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
// The second coordinate runs against the corners' y: corner (-1, -1), bottom left, takes (0, 1),
// the image's last row, and corner (-1, 1), top left, takes (0, 0), the first row uploaded.
const GLfloat kImageTexCoords[] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
// Fixed attribute slots, bound to the shader's names before linking, so that drawing needs no
// lookup.
const GLuint kCornerAttribute = 0;
const GLuint kTexCoordAttribute = 1;
const char* const kImageVertexShader = "attribute vec2 a_corner;\n"
                                       "attribute vec2 a_texCoord;\n"
                                       "varying vec2 v_texCoord;\n"
                                       "void main() {\n"
                                       "    v_texCoord = a_texCoord;\n"
                                       "    gl_Position = vec4(a_corner, 0.0, 1.0);\n"
                                       "}\n";
// The colour is passed on unmultiplied and the fade touches alpha alone, which suits the SRC_ALPHA
// blend: a texel of alpha 0.5 drawn at 0.5 has alpha 0.25 and leaves 0.75 of what was below.
const char* const kImageFragmentShader = "precision mediump float;\n"
                                         "uniform sampler2D u_image;\n"
                                         "uniform float u_alpha;\n"
                                         "varying vec2 v_texCoord;\n"
                                         "void main() { vec4 c = texture2D(u_image, v_texCoord);"
                                         " gl_FragColor = vec4(c.rgb, c.a * u_alpha); }\n";

// Returns 0 when the shader cannot be created or compiled, with nothing left to delete. If
// creation itself gave 0, compiled stays false and deleting the name 0 is ignored by GL.
GLuint CompileShader(GLenum type, const char* source)
{
    GLuint shader = 0;
    LUMO_GL_CALL(shader = glCreateShader(type));
    LUMO_GL_CALL(glShaderSource(shader, 1, &source, nullptr));
    LUMO_GL_CALL(glCompileShader(shader));
    GLint compiled = GL_FALSE;
    LUMO_GL_CALL(glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled));
    if (compiled)
        return shader;
    LUMO_GL_CALL(glDeleteShader(shader));
    return 0;
}

// Fits both glInvalidateFramebuffer and glDiscardFramebufferEXT, which take the same arguments, so
// one pointer serves either.
typedef void (*DiscardFunction)(uint32_t target, int count, const uint32_t* attachments);

// Finds a config for the headless pbuffer. The count is tested as well because eglChooseConfig
// succeeds even when nothing matches. No depth is asked for: the view's depth is a renderbuffer of
// its own.
bool ChooseConfig(EGLDisplay display, uint32_t apiVersion, EGLConfig& config)
{
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                 EGL_RENDERABLE_TYPE, apiVersion == 1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE, kViewColorBits, EGL_GREEN_SIZE, kViewColorBits, EGL_BLUE_SIZE, kViewColorBits,
                                 EGL_ALPHA_SIZE, kViewColorBits, EGL_NONE};
    EGLint count = 0;
    return eglChooseConfig(display, attributes, &config, 1, &count) && count == 1;
}

// A pbuffer stands for the screen when there is no window. The caller owns the surface and must
// test it for EGL_NO_SURFACE.
EGLSurface MakeScreen(EGLConfig config, uint16_t width, uint16_t height)
{
    const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    return eglCreatePbufferSurface(HostGLContext::GetEGLDisplay(), config, attributes);
}

// Needs a current context; a null extension string counts as the extension being absent.
bool HasExtension(const char* name)
{
    const GLubyte* extensions = nullptr;
    LUMO_GL_CALL(extensions = glGetString(GL_EXTENSIONS));
    return extensions && std::strstr(reinterpret_cast<const char*>(extensions), name);
}

// What is not one of the two depth formats is stored as RGBA8.
GLenum InternalFormat(HostEAGLContext::StorageFormat format)
{
    switch (format)
    {
    case HostEAGLContext::kFormatDepth16:
        return GL_DEPTH_COMPONENT16;
    case HostEAGLContext::kFormatDepth24:
        return GL_DEPTH_COMPONENT24;
    default:
        return GL_RGBA8;
    }
}
} // namespace

// Accepts API 1 or 2; ES 3 is not asked for but found out in SetCurrent. A window is tried first
// unless the run is headless, then a pbuffer context. Returns null on failure; otherwise the
// caller hands the result to Destroy. The context is not yet current.
HostEAGLContext* HostEAGLContext::Create(uint32_t apiVersion)
{
    EGLDisplay display = HostGLContext::GetEGLDisplay();
    EGLConfig config = nullptr;
    // The tests run left to right, so a config is sought only on a display that exists and for a
    // version that is known. The API bound last is the one eglCreateContext makes a context for.
    if (!display || (apiVersion != 1 && apiVersion != 2) || !ChooseConfig(display, apiVersion, config) ||
        !eglBindAPI(EGL_OPENGL_ES_API))
    {
        Log::WarningF(EngineCore::kLogCategoryRendering, "Could not create an OpenGL ES %u context for the view",
                      apiVersion);
        return nullptr;
    }
    HostEAGLContext* made = Memory::New<HostEAGLContext>(EngineCore::kMemCategoryNone);
    if (!made)
        return nullptr;
    made->m_api = apiVersion;
    // Kept beyond creation because ResizeScreen makes each new pbuffer from it, and a surface must
    // be compatible with the context it is used with.
    made->m_config = config;
    if (!HostShellConfig::IsHeadless())
    {
        made->m_window = HostWindow::Create(apiVersion);
        if (made->m_window)
        {
            // The window's own GL context, held here so that GetCurrent can compare it. It goes
            // with the window, and Destroy does not destroy it separately.
            made->m_context = made->m_window->GetContext();
            return made;
        }
        // The display went while the window was made: the run ends, with
        // no view to run headless.
        if (HostWindow::IsLost())
        {
            Destroy(made);
            return nullptr;
        }
        Log::Warning(EngineCore::kLogCategoryRendering, "No window can be opened: the view runs headless");
        // As the run's banner says it.
        HostShellConfig::SetHeadless(true);
    }
    // The context shares objects with no other: textures and renderbuffers made in it belong to it
    // alone.
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, static_cast<EGLint>(apiVersion), EGL_NONE};
    made->m_context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    made->m_surface = MakeScreen(config, kSmallestScreen, kSmallestScreen);
    // Either of the two may have been made without the other; Destroy tests each one and releases
    // what exists.
    if (made->m_context == EGL_NO_CONTEXT || made->m_surface == EGL_NO_SURFACE)
    {
        Log::WarningF(EngineCore::kLogCategoryRendering,
                      "Could not create an OpenGL ES %u context for the view (error 0x%04x)", apiVersion,
                      eglGetError());
        Destroy(made);
        return nullptr;
    }
    // Must agree with the pbuffer just made, since ResizeScreen skips its work when the size it is
    // asked for equals the recorded one.
    made->m_screenWidth = made->m_screenHeight = kSmallestScreen;
    return made;
}

// Null is allowed. With a window, destroying the window takes the GL context along; headless, the
// context and pbuffer are destroyed here.
void HostEAGLContext::Destroy(HostEAGLContext* context)
{
    if (!context)
        return;
    EGLDisplay display = HostGLContext::GetEGLDisplay();
    // Comes first, because EGL puts off destroying a context that is still current, and s_current
    // would otherwise point at freed memory.
    if (s_current == context)
        SetCurrent(nullptr);
    if (context->m_window)
    {
        HostWindow::Destroy(context->m_window);
        Memory::Delete(context);
        return;
    }
    if (context->m_context != EGL_NO_CONTEXT)
        eglDestroyContext(display, context->m_context);
    if (context->m_surface != EGL_NO_SURFACE)
        eglDestroySurface(display, context->m_surface);
    Memory::Delete(context);
}

// Null releases whatever context is current. Otherwise the context is made current and, on its
// first success, its ES 3 support and discard function are looked up.
bool HostEAGLContext::SetCurrent(HostEAGLContext* context)
{
    if (!context)
    {
        // Released on the display of whichever context is current (a
        // window's may be another display than the headless one).
        s_current = nullptr;
        EGLDisplay display = eglGetCurrentDisplay();
        // With no display there is nothing current, which counts as released.
        return display == EGL_NO_DISPLAY || eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // On failure s_current keeps its former value, and nothing is probed, so a later call can
    // still do it.
    if (!context->MakeCurrentHere())
    {
        Log::Warning(EngineCore::kLogCategoryRendering, "eglMakeCurrent failed for the view's context");
        return false;
    }
    s_current = context;
    // What the driver offers is known once the context has been current.
    if (!context->m_probed)
    {
        context->m_probed = true;
        // Stays 0 when the query is refused or not made. A driver may answer a request for ES 2
        // with a compatible ES 3 context: major 3 then turns the ES 3 paths on, while an API 1
        // context keeps 0 and the fallbacks.
        GLint major = 0;
        // Its error is expected (ES 2.0 and 1.1 have no such query), so the
        // call is counted but not checked.
        if (context->m_api == 2)
        {
            ++EngineCore::g_glesCallCount;
            glGetIntegerv(GL_MAJOR_VERSION, &major);
            glGetError();
        }
        context->m_es3 = major >= kES3;
        // ES 3 has the call in its core, earlier versions through an extension. With neither the
        // name is null, no lookup is made, and Discard just binds.
        const char* discard = context->m_es3 ? "glInvalidateFramebuffer"
                              : HasExtension("GL_EXT_discard_framebuffer") ? "glDiscardFramebufferEXT"
                                                                            : nullptr;
        if (discard)
            context->m_discard = reinterpret_cast<DiscardFunction>(HostGLContext::GetProcAddress(discard));
    }
    return true;
}

// A window makes its own context and surface current; headless, the one pbuffer serves for both
// drawing and reading.
bool HostEAGLContext::MakeCurrentHere()
{
    if (m_window)
        return m_window->MakeCurrent();
    return eglMakeCurrent(HostGLContext::GetEGLDisplay(), m_surface, m_surface, m_context);
}

HostEAGLContext* HostEAGLContext::GetCurrent()
{
    // Another context made current since (the engine's) leaves none of ours.
    return s_current && eglGetCurrentContext() == s_current->m_context ? s_current : nullptr;
}

// The text belongs to the driver and must not be freed. It is empty when GL gives none, so the
// caller need not test for null.
const char* HostEAGLContext::GetVersionText() const
{
    const GLubyte* text = nullptr;
    LUMO_GL_CALL(text = glGetString(GL_VERSION));
    return text ? reinterpret_cast<const char*>(text) : "";
}

uint32_t HostEAGLContext::GenFramebuffer()
{
    GLuint name = 0;
    LUMO_GL_CALL(glGenFramebuffers(1, &name));
    return name;
}

uint32_t HostEAGLContext::GenRenderbuffer()
{
    GLuint name = 0;
    LUMO_GL_CALL(glGenRenderbuffers(1, &name));
    return name;
}

void HostEAGLContext::BindFramebuffer(uint32_t framebuffer) { LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, framebuffer)); }

void HostEAGLContext::BindRenderbuffer(uint32_t renderbuffer)
{
    LUMO_GL_CALL(glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer));
}

void HostEAGLContext::DeleteFramebuffer(uint32_t framebuffer) { LUMO_GL_CALL(glDeleteFramebuffers(1, &framebuffer)); }

void HostEAGLContext::DeleteRenderbuffer(uint32_t renderbuffer)
{
    // Headless, the screen is the presented renderbuffer: when the view lets
    // it go (resigning active, destroyed), what it shows is kept.
    if (renderbuffer && renderbuffer == m_presentedRenderbuffer)
    {
        // Must happen before the deletion below, which may free the pixels. The whole screen is
        // read, since ReadScreen accepts a kept image of exactly that size.
        if (!ReadPresented(m_screenWidth, m_screenHeight, m_keptScreen))
        {
            Log::Warning(EngineCore::kLogCategoryRendering,
                         "Could not keep the presented image of the view's deleted renderbuffer");
            // A failed read may already have filled the vector with zeros at full size, which
            // ReadScreen would take for a real image.
            m_keptScreen.clear();
        }
        // From here ReadScreen turns to the kept copy. GL may also hand out the same name again,
        // for a renderbuffer that was not presented.
        m_presentedRenderbuffer = 0;
    }
    LUMO_GL_CALL(glDeleteRenderbuffers(1, &renderbuffer));
}

// Acts on the framebuffer bound at the time, so the caller binds it first; AttachDepth works the
// same way.
void HostEAGLContext::AttachColor(uint32_t renderbuffer)
{
    LUMO_GL_CALL(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer));
}

void HostEAGLContext::AttachDepth(uint32_t renderbuffer)
{
    LUMO_GL_CALL(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer));
}

// Gives storage to the bound renderbuffer. Multisampling needs ES 3 and at least two samples: a
// request for 4 on ES 2 gets plain storage, as do 0 and 1.
void HostEAGLContext::RenderbufferStorage(StorageFormat format, int samples, int width, int height)
{
    if (samples >= 2 && m_es3)
        LUMO_GL_CALL(glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, InternalFormat(format), width, height));
    else
        LUMO_GL_CALL(glRenderbufferStorage(GL_RENDERBUFFER, InternalFormat(format), width, height));
}

// The view's renderbuffer must be bound. The screen is held to at least 1x1 but the storage is
// not: a 0x0 layer gives a 1x1 screen and 0x0 storage. If the screen cannot be sized, the storage
// is left as it was.
bool HostEAGLContext::RenderbufferStorageFromLayer(const HostEAGLLayer& layer)
{
    uint16_t width = layer.width > kSmallestScreen ? layer.width : kSmallestScreen;
    uint16_t height = layer.height > kSmallestScreen ? layer.height : kSmallestScreen;
    if (!ResizeScreen(width, height))
        return false;
    // A layer of no size gives storage of no size, which leaves the
    // framebuffer incomplete: the view reports it.
    RenderbufferStorage(kFormatRGBA8, 0, layer.width, layer.height);
    return true;
}

// Sizes the window, or replaces the pbuffer, which cannot change its size. Called both when
// storage is made and at each present, so an unchanged size has to be cheap.
bool HostEAGLContext::ResizeScreen(uint16_t width, uint16_t height)
{
    // The view's screen is the device's: the engine learns its size from
    // here before its device starts (and logs it as the display mode).
    HostGLContext::SetScreenSize(width, height);
    if (width == m_screenWidth && height == m_screenHeight)
        return true;
    // A screen of another size no longer shows the kept image.
    m_keptScreen.clear();
    if (m_window)
    {
        m_window->SetSize(width, height);
        m_screenWidth = width;
        m_screenHeight = height;
        return true;
    }
    // The new surface is made before the old one goes, so that on failure the context still has
    // its old surface and recorded size.
    EGLSurface screen = MakeScreen(m_config, width, height);
    if (screen == EGL_NO_SURFACE)
    {
        Log::WarningF(EngineCore::kLogCategoryRendering, "Could not size the view's screen to %ux%u (error 0x%04x)",
                      width, height, eglGetError());
        return false;
    }
    EGLDisplay display = HostGLContext::GetEGLDisplay();
    // Another context may be current, and it is left so; this one takes up the new surface when it
    // is next made current.
    bool current = GetCurrent() == this;
    if (current && !eglMakeCurrent(display, screen, screen, m_context))
    {
        eglDestroySurface(display, screen);
        Log::Warning(EngineCore::kLogCategoryRendering, "eglMakeCurrent failed for the view's context");
        return false;
    }
    // Only now is the old surface no longer in use by this context.
    eglDestroySurface(display, m_surface);
    m_surface = screen;
    m_screenWidth = width;
    m_screenHeight = height;
    return true;
}

// Asks about the bound renderbuffer. The values are written by GL alone, so callers initialise
// them.
void HostEAGLContext::GetRenderbufferSize(int& width, int& height)
{
    LUMO_GL_CALL(glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width));
    LUMO_GL_CALL(glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height));
}

// 0 tells the caller that there is no multisampling, in step with RenderbufferStorage and Resolve,
// which need ES 3 for it.
int HostEAGLContext::GetMaxSamples()
{
    if (!m_es3)
        return 0;
    GLint samples = 0;
    LUMO_GL_CALL(glGetIntegerv(GL_MAX_SAMPLES, &samples));
    return samples;
}

// Stays 0 if the check itself fails, which IsComplete does not accept.
uint32_t HostEAGLContext::CheckFramebufferStatus()
{
    GLenum status = 0;
    LUMO_GL_CALL(status = glCheckFramebufferStatus(GL_FRAMEBUFFER));
    return status;
}

bool HostEAGLContext::IsComplete(uint32_t status) { return status == GL_FRAMEBUFFER_COMPLETE; }

void HostEAGLContext::DisableScissor() { LUMO_GL_CALL(glDisable(GL_SCISSOR_TEST)); }

// Averages the samples into the view's framebuffer. ES 3 wants equal rectangles for this, hence no
// scaling. The blit obeys the scissor test, and the read and draw bindings are left on the two
// different framebuffers.
void HostEAGLContext::Resolve(uint32_t multisampleFramebuffer, uint32_t viewFramebuffer, int width, int height)
{
    if (!m_es3)
        return;
    LUMO_GL_CALL(glBindFramebuffer(GL_READ_FRAMEBUFFER, multisampleFramebuffer));
    LUMO_GL_CALL(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, viewFramebuffer));
    LUMO_GL_CALL(glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST));
}

// Tells the driver that the contents need not be kept. The framebuffer is left bound in every
// case, even when there is no discard function.
void HostEAGLContext::Discard(uint32_t framebuffer, bool withColor)
{
    BindFramebuffer(framebuffer);
    if (!m_discard)
        return;
    const uint32_t both[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
    const uint32_t depth[] = {GL_DEPTH_ATTACHMENT};
    // Without the colour only depth is dropped, so that an image still to be resolved or presented
    // survives.
    LUMO_GL_CALL(m_discard(GL_FRAMEBUFFER, withColor ? 2 : 1, withColor ? both : depth));
    m_lastDiscarded = framebuffer;
}

void HostEAGLContext::DrawImage(uint32_t framebuffer, int width, int height, const HostImage& image, float alpha)
{
    DrawImageFrom(m_imageTexture, framebuffer, width, height, image, alpha);
}

// Leaves the texture bound and holding the image's pixels. The serial stands for the pixels: an
// image whose pixels change must carry a new serial, or the old ones are drawn.
void HostEAGLContext::Upload(ImageTexture& texture, const HostImage& image)
{
    if (!texture.name)
        LUMO_GL_CALL(glGenTextures(1, &texture.name));
    LUMO_GL_CALL(glBindTexture(GL_TEXTURE_2D, texture.name));
    if (texture.serial == image.serial)
        return;
    // RGBA rows are a multiple of 4 bytes long, so they are read without padding, whatever
    // alignment was set before.
    LUMO_GL_CALL(glPixelStorei(GL_UNPACK_ALIGNMENT, kViewBytesPerPixel));
    const GLsizei width = static_cast<GLsizei>(image.width), height = static_cast<GLsizei>(image.height);
    // At an unchanged size the pixels go into the existing storage, which spares a new allocation
    // for each movie frame.
    if (texture.width == image.width && texture.height == image.height)
        LUMO_GL_CALL(glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                                     image.rgba.data()));
    else
    {
        // Nearest: an image made at the screen's size comes out pixel for pixel.
        LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST));
        LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST));
        // Without clamping, an ES 2 texture whose sides are not powers of two is incomplete and
        // samples as black.
        LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
        LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
        LUMO_GL_CALL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                  image.rgba.data()));
        texture.width = image.width;
        texture.height = image.height;
    }
    texture.serial = image.serial;
}

// Stretches the image over width by height of the framebuffer. The framebuffer binding and
// viewport are put back; scissor, depth test, culling and blending are left off, the colour mask
// open, and texture and array buffer unbound, so a caller that needs them sets them again.
void HostEAGLContext::DrawImageFrom(ImageTexture& texture, uint32_t framebuffer, int width, int height,
                                    const HostImage& image, float alpha)
{
    // The program is tested last, so that a draw with nothing to show does not build it. ES 1 has
    // no shaders and skips that test.
    if (image.IsEmpty() || width <= 0 || height <= 0 || alpha <= 0.0f || (m_api == 2 && !MakeImageProgram()))
        return;
    GLint previousFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    LUMO_GL_CALL(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer));
    LUMO_GL_CALL(glGetIntegerv(GL_VIEWPORT, viewport));
    LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, framebuffer));
    LUMO_GL_CALL(glViewport(0, 0, width, height));
    // The sampler uniform is not set anywhere and so keeps its initial value 0, which is this
    // unit.
    LUMO_GL_CALL(glActiveTexture(GL_TEXTURE0));
    Upload(texture, image);
    LUMO_GL_CALL(glDisable(GL_SCISSOR_TEST));
    LUMO_GL_CALL(glDisable(GL_DEPTH_TEST));
    LUMO_GL_CALL(glDisable(GL_CULL_FACE));
    LUMO_GL_CALL(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
    LUMO_GL_CALL(glEnable(GL_BLEND));
    LUMO_GL_CALL(glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
    // With a buffer bound, the array pointers given later would be read as offsets into it.
    LUMO_GL_CALL(glBindBuffer(GL_ARRAY_BUFFER, 0));
    if (m_api == 2)
        DrawImageES2(alpha);
    else
        DrawImageES1(alpha);
    LUMO_GL_CALL(glDisable(GL_BLEND));
    LUMO_GL_CALL(glBindTexture(GL_TEXTURE_2D, 0));
    LUMO_GL_CALL(glViewport(viewport[0], viewport[1], viewport[2], viewport[3]));
    LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<uint32_t>(previousFramebuffer)));
}

// Expects the texture, blending and framebuffer set up by DrawImageFrom. The former program is put
// back, since other drawing may count on it.
void HostEAGLContext::DrawImageES2(float alpha)
{
    GLint previousProgram = 0;
    LUMO_GL_CALL(glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram));
    LUMO_GL_CALL(glUseProgram(m_imageProgram));
    LUMO_GL_CALL(glUniform1f(m_imageAlphaUniform, alpha));
    LUMO_GL_CALL(glEnableVertexAttribArray(kCornerAttribute));
    LUMO_GL_CALL(glEnableVertexAttribArray(kTexCoordAttribute));
    LUMO_GL_CALL(glVertexAttribPointer(kCornerAttribute, 2, GL_FLOAT, GL_FALSE, 0, kImageCorners));
    LUMO_GL_CALL(glVertexAttribPointer(kTexCoordAttribute, 2, GL_FLOAT, GL_FALSE, 0, kImageTexCoords));
    LUMO_GL_CALL(glDrawArrays(GL_TRIANGLE_STRIP, 0, 4));
    // The arrays point into this file: nothing else may draw from them.
    LUMO_GL_CALL(glDisableVertexAttribArray(kCornerAttribute));
    LUMO_GL_CALL(glDisableVertexAttribArray(kTexCoordAttribute));
    LUMO_GL_CALL(glUseProgram(static_cast<GLuint>(previousProgram)));
}

// The fixed-function match of the image shader: modulating by white with the given alpha leaves
// the colour alone and scales the alpha.
void HostEAGLContext::DrawImageES1(float alpha)
{
    LUMO_GL_CALL(glEnable(GL_TEXTURE_2D));
    LUMO_GL_CALL(glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE));
    LUMO_GL_CALL(glColor4f(1.0f, 1.0f, 1.0f, alpha));
    // With both matrices at identity the corners are clip coordinates already and fill the
    // viewport. The matrices are not put back.
    LUMO_GL_CALL(glMatrixMode(GL_PROJECTION));
    LUMO_GL_CALL(glLoadIdentity());
    LUMO_GL_CALL(glMatrixMode(GL_MODELVIEW));
    LUMO_GL_CALL(glLoadIdentity());
    LUMO_GL_CALL(glEnableClientState(GL_VERTEX_ARRAY));
    LUMO_GL_CALL(glEnableClientState(GL_TEXTURE_COORD_ARRAY));
    LUMO_GL_CALL(glVertexPointer(2, GL_FLOAT, 0, kImageCorners));
    LUMO_GL_CALL(glTexCoordPointer(2, GL_FLOAT, 0, kImageTexCoords));
    LUMO_GL_CALL(glDrawArrays(GL_TRIANGLE_STRIP, 0, 4));
    LUMO_GL_CALL(glDisableClientState(GL_VERTEX_ARRAY));
    LUMO_GL_CALL(glDisableClientState(GL_TEXTURE_COORD_ARRAY));
    // The current colour outlives the draw and would fade whatever is modulated by it next.
    LUMO_GL_CALL(glColor4f(1.0f, 1.0f, 1.0f, 1.0f));
    LUMO_GL_CALL(glDisable(GL_TEXTURE_2D));
}

// Made on the first image draw; a driver that cannot build it draws no image
// (said once).
bool HostEAGLContext::MakeImageProgram()
{
    // Either outcome is remembered, so a failure is not compiled and logged again at each draw.
    if (m_imageProgram || m_imageProgramFailed)
        return m_imageProgram != 0;
    GLuint vertex = CompileShader(GL_VERTEX_SHADER, kImageVertexShader);
    GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, kImageFragmentShader);
    GLuint program = 0;
    LUMO_GL_CALL(program = glCreateProgram());
    LUMO_GL_CALL(glAttachShader(program, vertex));
    LUMO_GL_CALL(glAttachShader(program, fragment));
    // Locations bound by name take effect at the next link, so this has to come before it.
    LUMO_GL_CALL(glBindAttribLocation(program, kCornerAttribute, "a_corner"));
    LUMO_GL_CALL(glBindAttribLocation(program, kTexCoordAttribute, "a_texCoord"));
    LUMO_GL_CALL(glLinkProgram(program));
    GLint linked = GL_FALSE;
    LUMO_GL_CALL(glGetProgramiv(program, GL_LINK_STATUS, &linked));
    // Flagged for deletion: they go with the program.
    LUMO_GL_CALL(glDeleteShader(vertex));
    LUMO_GL_CALL(glDeleteShader(fragment));
    // A program that could not be created leaves linked false and ends here as well.
    if (!vertex || !fragment || !linked)
    {
        LUMO_GL_CALL(glDeleteProgram(program));
        m_imageProgramFailed = true;
        Log::Warning(EngineCore::kLogCategoryRendering, "Could not build the view's image program: no image is drawn");
        return false;
    }
    m_imageProgram = program;
    // Uniform locations exist only once the program is linked.
    LUMO_GL_CALL(m_imageAlphaUniform = glGetUniformLocation(program, "u_alpha"));
    return true;
}

// Clears the framebuffer to opaque black, then draws the frame over it. An empty image leaves it
// black, and transparent parts of a frame show black, not older drawing.
void HostEAGLContext::DrawMovieFrame(uint32_t framebuffer, int width, int height, const HostImage& image)
{
    GLint previousFramebuffer = 0;
    LUMO_GL_CALL(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer));
    LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, framebuffer));
    // A clear ignores the viewport but obeys the scissor and the colour mask, so these two could
    // leave part of the old frame standing.
    LUMO_GL_CALL(glDisable(GL_SCISSOR_TEST));
    LUMO_GL_CALL(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
    LUMO_GL_CALL(glClearColor(0.0f, 0.0f, 0.0f, 1.0f));
    LUMO_GL_CALL(glClear(GL_COLOR_BUFFER_BIT));
    LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<uint32_t>(previousFramebuffer)));
    // Movie frames have a texture of their own, so that they and the view's image do not replace
    // each other's upload.
    DrawImageFrom(m_movieTexture, framebuffer, width, height, image, 1.0f);
}

// The movie texture stays. Resetting the record also clears its name, serial and size, so the next
// DrawImage makes a new texture and uploads in full. The context must be current.
void HostEAGLContext::ReleaseImage()
{
    if (m_imageTexture.name)
        LUMO_GL_CALL(glDeleteTextures(1, &m_imageTexture.name));
    m_imageTexture = ImageTexture();
}

// Presents the bound renderbuffer, first bringing the screen to its size. False means that nothing
// was bound, that it has no size or that the screen could not follow. A lost window still counts
// as presented.
bool HostEAGLContext::PresentRenderbuffer()
{
    GLint source = 0;
    LUMO_GL_CALL(glGetIntegerv(GL_RENDERBUFFER_BINDING, &source));
    if (!source)
        return false;
    int width = 0;
    int height = 0;
    GetRenderbufferSize(width, height);
    if (width <= 0 || height <= 0 || !ResizeScreen(static_cast<uint16_t>(width), static_cast<uint16_t>(height)))
        return false;
    if (m_window && HostWindow::IsLost())
    {
        // Nothing can show on a display that is gone: the run is ending.
    }
    else if (m_window)
    {
        // The copy changes the framebuffer binding, and the view expects its own to be bound for
        // the next frame.
        GLint previous = 0;
        LUMO_GL_CALL(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous));
        AttachToPresentFramebuffer(static_cast<uint32_t>(source));
        if (m_es3)
            CopyToScreenES3(width, height);
        else
            CopyToScreenES1(width, height);
        BindFramebuffer(static_cast<uint32_t>(previous));
        // The swap shows the window's surface whatever framebuffer is bound, so it can follow the
        // rebinding.
        m_window->Swap();
    }
    else
    {
        // Headless, nothing shows the screen: the presented image stays in
        // the view's renderbuffer (its backing is retained) and ReadScreen
        // reads it there. Copying it out cost a small frame more than all
        // its drawing.
        m_presentedRenderbuffer = static_cast<uint32_t>(source);
        // The live renderbuffer is now what the screen shows, so an older copy must not outlast
        // it.
        m_keptScreen.clear();
        // Swapping a pbuffer shows nothing and changes no pixels.
        eglSwapBuffers(HostGLContext::GetEGLDisplay(), m_surface);
    }
    ++m_presentCount;
    return true;
}

// One framebuffer, made at first use, serves both presenting and reading back. It is left bound:
// the ES 1 copy reads from it at once, and callers restore their own binding.
void HostEAGLContext::AttachToPresentFramebuffer(uint32_t renderbuffer)
{
    if (!m_presentFramebuffer)
        m_presentFramebuffer = GenFramebuffer();
    BindFramebuffer(m_presentFramebuffer);
    AttachColor(renderbuffer);
}

// Copies from the present framebuffer to the window's, number 0. The scissor would cut the blit,
// so it is turned off and then put back if it was on.
void HostEAGLContext::CopyToScreenES3(int width, int height)
{
    GLboolean scissor = GL_FALSE;
    LUMO_GL_CALL(scissor = glIsEnabled(GL_SCISSOR_TEST));
    LUMO_GL_CALL(glDisable(GL_SCISSOR_TEST));
    LUMO_GL_CALL(glBindFramebuffer(GL_READ_FRAMEBUFFER, m_presentFramebuffer));
    LUMO_GL_CALL(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0));
    LUMO_GL_CALL(glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST));
    if (scissor)
        LUMO_GL_CALL(glEnable(GL_SCISSOR_TEST));
}

// ES 1.1 has no blit: the image goes through a texture drawn over the screen.
void HostEAGLContext::CopyToScreenES1(int width, int height)
{
    // Reads from the framebuffer that AttachToPresentFramebuffer left bound, so this must come
    // before binding 0. A 320x480 image takes 320 * 480 * 4 = 614400 bytes.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * kViewBytesPerPixel);
    LUMO_GL_CALL(glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()));
    LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, 0));
    if (!m_presentTexture)
        LUMO_GL_CALL(glGenTextures(1, &m_presentTexture));
    LUMO_GL_CALL(glBindTexture(GL_TEXTURE_2D, m_presentTexture));
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST));
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST));
    LUMO_GL_CALL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()));
    GLint viewport[4] = {0, 0, 0, 0};
    LUMO_GL_CALL(glGetIntegerv(GL_VIEWPORT, viewport));
    LUMO_GL_CALL(glViewport(0, 0, width, height));
    LUMO_GL_CALL(glDisable(GL_SCISSOR_TEST));
    LUMO_GL_CALL(glDisable(GL_DEPTH_TEST));
    // The image replaces what is on the screen, its alpha having no say.
    LUMO_GL_CALL(glDisable(GL_BLEND));
    LUMO_GL_CALL(glEnable(GL_TEXTURE_2D));
    // Replace takes the texel as it is, whatever the current colour.
    LUMO_GL_CALL(glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE));
    LUMO_GL_CALL(glMatrixMode(GL_PROJECTION));
    LUMO_GL_CALL(glLoadIdentity());
    LUMO_GL_CALL(glMatrixMode(GL_MODELVIEW));
    LUMO_GL_CALL(glLoadIdentity());
    LUMO_GL_CALL(glBindBuffer(GL_ARRAY_BUFFER, 0));
    static const GLfloat kCorners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    // Not turned over as kImageTexCoords is: glReadPixels gives the bottom row first and it
    // becomes texture row 0, so corner (-1, -1) takes (0, 0).
    static const GLfloat kTexCoords[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    LUMO_GL_CALL(glEnableClientState(GL_VERTEX_ARRAY));
    LUMO_GL_CALL(glEnableClientState(GL_TEXTURE_COORD_ARRAY));
    LUMO_GL_CALL(glVertexPointer(2, GL_FLOAT, 0, kCorners));
    LUMO_GL_CALL(glTexCoordPointer(2, GL_FLOAT, 0, kTexCoords));
    LUMO_GL_CALL(glDrawArrays(GL_TRIANGLE_STRIP, 0, 4));
    LUMO_GL_CALL(glDisableClientState(GL_VERTEX_ARRAY));
    LUMO_GL_CALL(glDisableClientState(GL_TEXTURE_COORD_ARRAY));
    LUMO_GL_CALL(glDisable(GL_TEXTURE_2D));
    LUMO_GL_CALL(glViewport(viewport[0], viewport[1], viewport[2], viewport[3]));
}

// Gives width by height pixels from the bottom left corner, bottom row first. A larger area than
// the screen is refused, as is a context that is not current.
bool HostEAGLContext::ReadScreen(int width, int height, std::vector<uint8_t>& pixels)
{
    if (width > m_screenWidth || height > m_screenHeight || GetCurrent() != this)
        return false;
    if (m_window)
        return ReadPixels(0, width, height, pixels);
    if (m_presentedRenderbuffer)
        return ReadPresented(width, height, pixels);
    // The kept image must fill the whole screen; an empty one, meaning that none was kept, fails
    // the same test.
    if (m_keptScreen.size() != static_cast<size_t>(m_screenWidth) * m_screenHeight * kViewBytesPerPixel || width <= 0 ||
        height <= 0)
        return false;
    // Each row is cut to the width asked for. With a screen 4 wide and 2 asked for, a row is 8
    // bytes and the source step 16: row 1 goes from bytes 16 to 23 into bytes 8 to 15.
    const size_t row = static_cast<size_t>(width) * kViewBytesPerPixel;
    pixels.resize(row * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[row * y], &m_keptScreen[static_cast<size_t>(m_screenWidth) * kViewBytesPerPixel * y], row);
    return true;
}

// Attaches the presented renderbuffer again, since the present framebuffer may hold an older one
// or none, and reads it only if the framebuffer is complete. The caller's binding is restored on
// either outcome.
bool HostEAGLContext::ReadPresented(int width, int height, std::vector<uint8_t>& pixels)
{
    GLint previous = 0;
    LUMO_GL_CALL(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous));
    AttachToPresentFramebuffer(m_presentedRenderbuffer);
    GLenum status = GL_FRAMEBUFFER_UNSUPPORTED;
    LUMO_GL_CALL(status = glCheckFramebufferStatus(GL_FRAMEBUFFER));
    BindFramebuffer(static_cast<uint32_t>(previous));
    return status == GL_FRAMEBUFFER_COMPLETE && ReadPixels(m_presentFramebuffer, width, height, pixels);
}

// Reads from the framebuffer's lower left corner and puts the former binding back. On a false
// return after the read was tried, pixels has its full size but holds no image.
bool HostEAGLContext::ReadPixels(uint32_t framebuffer, int width, int height, std::vector<uint8_t>& pixels)
{
    if (GetCurrent() != this || width <= 0 || height <= 0)
        return false;
    GLint previous = 0;
    LUMO_GL_CALL(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous));
    LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, framebuffer));
    // Errors left by earlier calls would be taken for the read's.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
    pixels.assign(static_cast<size_t>(width) * height * kViewBytesPerPixel, 0);
    // Called without the checking macro, because the error is needed here as the result; the call
    // is still counted.
    ++EngineCore::g_glesCallCount;
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    bool read = glGetError() == GL_NO_ERROR;
    LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, static_cast<uint32_t>(previous)));
    return read;
}

} // namespace Platform
} // namespace Orrery

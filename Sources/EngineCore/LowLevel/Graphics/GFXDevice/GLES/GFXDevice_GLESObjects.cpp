// Driver buffers, renderbuffers, textures and framebuffers, as both OpenGL
// ES back-ends make them; the two differ only in the usage hint of dynamic
// buffers. Keeps the device's lists of live driver objects and its two
// framebuffer tables current.
#include "GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES2/GLES2DriverState.h"

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <GLES2/gl2.h>

namespace Orrery {
namespace EngineCore {

namespace {
// Keeps each handle in the list once, by a linear search before adding. RemoveHandle depends on
// this, as it stops at the first match.
void AddHandle(GFXDevice::HandleList& list, uint32_t handle)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == handle)
            return;
    }
    // A list that cannot grow only loses bookkeeping.
    list.Add(handle);
}

// Returns straight after the removal, so the loop does not go on over a list that has just
// shifted. A handle that is not listed changes nothing.
void RemoveHandle(GFXDevice::HandleList& list, uint32_t handle)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == handle)
        {
            list.RemoveAt(i);
            return;
        }
    }
}

// Compressed formats by value: the extension headers name them unevenly.
const GLenum kDXT1 = 0x83F0, kDXT3 = 0x83F2, kDXT5 = 0x83F3, kETC1 = 0x8D64, kATCRGB = 0x8C92, kATCRGBA = 0x8C93;
const GLenum kPVRTC4RGB = 0x8C00, kPVRTC2RGB = 0x8C01, kPVRTC4RGBA = 0x8C02, kPVRTC2RGBA = 0x8C03;
const GLenum kDepth24 = 0x81A6, kDepthStencil = 0x84F9, kUnsigned24_8 = 0x84FA, kBGRA = 0x80E1;
const GLenum kIncompleteDrawBuffer = 0x8CDB;

// The framebuffer tables are keyed by pointer, so the GL name is widened to pointer size and
// carried as one. The key is only compared, and must not be dereferenced.
const void* TableKey(uint32_t handle) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(handle)); }

// How one pixel format is uploaded; blockBytes 0 for uncompressed formats.
struct TextureFormatGL
{
    // The engine's format number, as callers pass it; DescribeLevel searches for it and takes the
    // first match.
    uint8_t format;
    // A type of 0 marks compressed data and sends the level to glCompressedTexImage2D. For the
    // other rows internalFormat is also passed as the pixel format, since ES 2.0 wants the two
    // equal.
    GLenum internalFormat, type;
    // One of the two is nonzero in each row, and a nonzero blockBytes selects sizing by 4x4
    // blocks.
    uint8_t bytesPerPixel, blockBytes;
    // Depth formats need the depthTextures capability, and their levels are allocated without
    // pixel data.
    bool depth;
};
// A format found neither here nor in kPVRTCFormats makes DescribeLevel fail, and
// CreateTexture_GLES then refuses it. A new format therefore needs a row in one of the two tables.
const TextureFormatGL kTextureFormats[] = {
    {1, GL_RGB, GL_UNSIGNED_BYTE, 3, 0, false},
    {3, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, false},
    {5, kBGRA, GL_UNSIGNED_BYTE, 4, 0, false},
    {11, kDXT1, 0, 0, 8, false},
    {12, kDXT3, 0, 0, 16, false},
    {13, kDXT5, 0, 0, 16, false},
    {14, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 0, true},
    {15, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 0, true},
    {16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 0, true},
    {17, kDepthStencil, kUnsigned24_8, 2, 0, true},
    {22, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 0, false},
    {23, kETC1, 0, 0, 8, false},
    {27, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2, 0, false},
    {29, kATCRGB, 0, 0, 8, false},
    {30, kATCRGBA, 0, 0, 16, false},
    {31, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, 0, false},
    {32, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 0, false},
    {33, GL_ALPHA, GL_UNSIGNED_BYTE, 1, 0, false},
};
// PVRTC data holds at least two blocks a side, so small and non-square
// levels take more than their bits per pixel: sized as the decoder reads them.
const struct
{
    uint8_t format;
    GLenum internalFormat;
    uint8_t bitsPerPixel;
} kPVRTCFormats[] = {{18, kPVRTC2RGB, 2},
                     {19, kPVRTC4RGB, 4},
                     {20, kPVRTC2RGBA, 2},
                     {21, kPVRTC4RGBA, 4}};

// A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64. Zero
// would pass that test, so it is ruled out first.
bool IsPowerOfTwo(uint32_t value) { return value && !(value & (value - 1)); }

// The level's upload: internal format and type (type 0: compressed) and size.
bool DescribeLevel(uint8_t format, uint32_t width, uint32_t height, GLenum& internalFormat, GLenum& type,
                   uint64_t& bytes, bool& depth)
{
    // Cleared first because the PVRTC branch does not set it. The other outputs keep their old
    // values when the format is unknown.
    depth = false;
    for (const TextureFormatGL& entry : kTextureFormats)
    {
        if (entry.format != format)
            continue;
        internalFormat = entry.internalFormat;
        type = entry.type;
        depth = entry.depth;
        // Sides are rounded up to whole blocks: a 5x5 DXT1 level takes 2 x 2 blocks of 8 bytes, 32
        // in all, and a 1x1 level still takes a full block. An uncompressed 5x5 RGB level takes 75
        // bytes. The casts make the products 64-bit.
        bytes = entry.blockBytes ? ((width + 3) / 4) * static_cast<uint64_t>((height + 3) / 4) * entry.blockBytes
                                 : static_cast<uint64_t>(width) * height * entry.bytesPerPixel;
        return true;
    }
    for (const auto& entry : kPVRTCFormats)
    {
        if (entry.format != format)
            continue;
        internalFormat = entry.internalFormat;
        type = 0;
        bytes = ImageUtils::GetPVRTCLevelSize(width, height, entry.bitsPerPixel == 2);
        return true;
    }
    return false;
}

// Returns null for a status it does not list, which tells BuildFramebuffer_GLES to log the number
// instead.
const char* FramebufferStatusText(GLenum status)
{
    switch (status)
    {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS: return "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS";
    case kIncompleteDrawBuffer: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "GL_FRAMEBUFFER_UNSUPPORTED";
    default: return nullptr;
    }
}
} // namespace

// Buffers ---------------------------------------------------------------

namespace {
// Makes a buffer of the given size with undefined contents, to be filled through UpdateBufferGL.
// The handle is written only on success, so the public creators clear it beforehand.
bool CreateBufferGL(GLenum target, uint32_t& handle, uint32_t byteSize, GLenum usage, GFXDevice::HandleList& list)
{
    GLuint name = 0;
    LUMO_GL_CALL(glGenBuffers(1, &name));
    if (!name)
        return false;
    LUMO_GL_CALL(glBindBuffer(target, name));
    LUMO_GL_CALL(glBufferData(target, static_cast<GLsizeiptr>(byteSize), nullptr, usage));
    // A buffer left bound would make later client-memory pointers be taken as offsets into it.
    LUMO_GL_CALL(glBindBuffer(target, 0));
    AddHandle(list, name);
    handle = name;
    return true;
}

// Writes one range of an existing buffer. The range is not checked here; GL rejects one that runs
// past the end. Returning true means only that the calls were issued.
bool UpdateBufferGL(GLenum target, uint32_t handle, uint32_t offset, uint32_t size, const void* data, uint8_t discard)
{
    if (!handle || !data)
        return false;
    LUMO_GL_CALL(glBindBuffer(target, handle));
    // Respecifying the store with the same size and usage lets the driver hand out fresh memory
    // instead of waiting for draws that still read the old one. Everything outside the range
    // written next becomes undefined, so a caller that needs the rest of the buffer must not pass
    // 1. Other values write in place.
    if (discard == 1)
    {
        GLint bufferSize = 0, usage = GL_STATIC_DRAW;
        LUMO_GL_CALL(glGetBufferParameteriv(target, GL_BUFFER_SIZE, &bufferSize));
        LUMO_GL_CALL(glGetBufferParameteriv(target, GL_BUFFER_USAGE, &usage));
        LUMO_GL_CALL(glBufferData(target, bufferSize, nullptr, static_cast<GLenum>(usage)));
    }
    LUMO_GL_CALL(glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), data));
    LUMO_GL_CALL(glBindBuffer(target, 0));
    return true;
}

// Deletes the buffer, drops it from the live list and zeroes the caller's handle, so a second call
// does nothing.
void DestroyBufferGL(uint32_t& handle, GFXDevice::HandleList& list)
{
    if (!handle)
        return;
    const GLuint name = handle;
    LUMO_GL_CALL(glDeleteBuffers(1, &name));
    // GL may give a deleted name to a later buffer, so the driver state must hear of the deletion.
    GLES2DriverState::BufferDeleted(name);
    RemoveHandle(list, handle);
    handle = 0;
}
} // namespace

// The handle is cleared before any check, so each failure leaves 0 in it. Any usage other than
// kBufferStatic counts as dynamic and needs the dynamic capability.
bool GFXDevice::CreateVertexBuffer_GLES(uint32_t& handle, uint32_t byteSize, uint8_t usage)
{
    handle = 0;
    const bool offered = usage == kBufferStatic ? m_caps.staticVertexBuffers : m_caps.dynamicVertexBuffers;
    if (!IsInitialized() || !offered)
        return false;
    // Stream on ES 2.0, dynamic on ES 1.1.
    const GLenum hint = usage == kBufferStatic ? GL_STATIC_DRAW
                        : m_driverType == kDriverTypeGLES2 ? GL_STREAM_DRAW : GL_DYNAMIC_DRAW;
    return CreateBufferGL(GL_ARRAY_BUFFER, handle, byteSize, hint, m_internal.liveVertexBuffers);
}

bool GFXDevice::UpdateVertexBuffer_GLES(uint32_t handle, uint32_t offset, uint32_t size, const void* data,
                                        uint8_t discard)
{
    return UpdateBufferGL(GL_ARRAY_BUFFER, handle, offset, size, data, discard);
}

void GFXDevice::DestroyVertexBuffer_GLES(uint32_t& handle) { DestroyBufferGL(handle, m_internal.liveVertexBuffers); }

// Follows the rules of CreateVertexBuffer_GLES, with the index capabilities, the element array
// target and a live list of its own.
bool GFXDevice::CreateIndexBuffer_GLES(uint32_t& handle, uint32_t byteSize, uint8_t usage)
{
    handle = 0;
    const bool offered = usage == kBufferStatic ? m_caps.staticIndexBuffers : m_caps.dynamicIndexBuffers;
    if (!IsInitialized() || !offered)
        return false;
    const GLenum hint = usage == kBufferStatic ? GL_STATIC_DRAW
                        : m_driverType == kDriverTypeGLES2 ? GL_STREAM_DRAW : GL_DYNAMIC_DRAW;
    return CreateBufferGL(GL_ELEMENT_ARRAY_BUFFER, handle, byteSize, hint, m_internal.liveIndexBuffers);
}

bool GFXDevice::UpdateIndexBuffer_GLES(uint32_t handle, uint32_t offset, uint32_t size, const void* data,
                                       uint8_t discard)
{
    return UpdateBufferGL(GL_ELEMENT_ARRAY_BUFFER, handle, offset, size, data, discard);
}

void GFXDevice::DestroyIndexBuffer_GLES(uint32_t& handle) { DestroyBufferGL(handle, m_internal.liveIndexBuffers); }

// Renderbuffers and textures ----------------------------------------------

bool GFXDevice::CreateRenderbuffer_GLES(uint32_t& handle, uint8_t format, uint32_t width, uint32_t height)
{
    // Renderbuffers come with the framebuffer capability. On a false return the caller's handle
    // keeps its old value.
    if (!m_caps.framebufferObjects)
        return false;
    GLuint name = 0;
    LUMO_GL_CALL(glGenRenderbuffers(1, &name));
    if (!name)
        return false;
    LUMO_GL_CALL(glBindRenderbuffer(GL_RENDERBUFFER, name));
    // Any format other than kDepthFormat24 gets 16-bit depth.
    LUMO_GL_CALL(glRenderbufferStorage(GL_RENDERBUFFER, format == kDepthFormat24 ? kDepth24
                                                                                 : GL_DEPTH_COMPONENT16,
                                       static_cast<GLsizei>(width), static_cast<GLsizei>(height)));
    LUMO_GL_CALL(glBindRenderbuffer(GL_RENDERBUFFER, 0));
    AddHandle(m_internal.liveRenderbuffers, name);
    handle = name;
    return true;
}

void GFXDevice::DestroyRenderbuffer_GLES(uint32_t& handle)
{
    if (!handle || !m_caps.framebufferObjects)
        return;
    const GLuint name = handle;
    LUMO_GL_CALL(glDeleteRenderbuffers(1, &name));
    RemoveHandle(m_internal.liveRenderbuffers, handle);
    handle = 0;
}

// Checks the request, creates the texture and uploads its levels from the largest down. Colour
// pixels must hold all levels end to end without padding; their length is not passed, so it cannot
// be checked. Null pixels only allocate storage. The handle is written once GL has given a name,
// and a false return leaves it unchanged.
bool GFXDevice::CreateTexture_GLES(uint32_t& handle, uint8_t format, uint32_t width, uint32_t height,
                                   uint32_t levelCount, const uint8_t* pixels, uint32_t dataFormat)
{
    if (!width || !height || !levelCount || (levelCount >= 2 && !m_caps.mipmaps))
        return false;
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))
    {
        if (!m_caps.npotTextures)
            return false;
        // Textures with a side that is not a power of two keep only the base level. Together with
        // the clamped wrap modes and unmipmapped filter set below, this meets the ES 2.0 limits on
        // such textures.
        levelCount = 1;
    }
    GLenum internalFormat = 0, type = 0;
    uint64_t bytes = 0;
    bool depth = false;
    // The order matters: DescribeLevel sets depth, which the last test reads. Colour data must
    // already be in the texture's format because nothing is converted here, while for depth
    // textures dataFormat is ignored.
    if (width > m_caps.maxTextureSize || height > m_caps.maxTextureSize ||
        !DescribeLevel(format, width, height, internalFormat, type, bytes, depth) ||
        (depth ? !m_caps.depthTextures : dataFormat != format))
        return false;
    GLuint name = 0;
    LUMO_GL_CALL(glGenTextures(1, &name));
    if (!name)
        return false;
    handle = name;
    AddHandle(m_internal.liveTextures, name);
    // Selects unit 0 so the bind lands on a known unit. An ES 1.1 back-end without combiners skips
    // the call.
    if (m_caps.textureCombiners || m_driverType == kDriverTypeGLES2)
        LUMO_GL_CALL(glActiveTexture(GL_TEXTURE0));
    LUMO_GL_CALL(glBindTexture(GL_TEXTURE_2D, name));
    // The bind above went straight to GL, so the driver state is told that the texture bindings
    // changed.
    GLES2DriverState::TexturesBoundElsewhere();
    // Rows are tightly packed: a 3-byte row of an RGB level is not 4-aligned.
    LUMO_GL_CALL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    const uint8_t* level = depth ? nullptr : pixels;
    for (uint32_t i = 0; i < levelCount; ++i)
    {
        // Run again for each level because bytes depends on the current size. The result needs no
        // test, as the format was already found above.
        DescribeLevel(format, width, height, internalFormat, type, bytes, depth);
        const GLsizei w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
        if (type)
            LUMO_GL_CALL(glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), static_cast<GLint>(internalFormat), w, h, 0,
                                      internalFormat, type, level));
        else
            LUMO_GL_CALL(glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), internalFormat, w, h, 0,
                                                static_cast<GLsizei>(bytes), level));
        // A null pointer has to stay null, since it means allocation without data.
        if (level)
            level += bytes;
        // Each side halves, rounding down, and stops at 1. An 8x2 RGBA texture with four levels
        // goes 8x2, 4x1, 2x1, 1x1 and reads 64, 16, 8 and 4 bytes.
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    // GL's default minification filter expects mipmaps, and a texture with only its base level
    // would count as incomplete under it.
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                                 levelCount > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST));
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST));
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
    LUMO_GL_CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
    return true;
}

// Replaces a rectangle of one level in an existing texture. It takes only uncompressed formats
// with a byte per channel; any other format returns false before GL is touched. The rectangle
// itself is not checked against the texture's size.
bool GFXDevice::UpdateTexture_GLES(uint32_t handle, int32_t level, uint32_t x, uint32_t y, uint32_t width,
                                   uint32_t height, const uint8_t* pixels, uint32_t format)
{
    static const struct
    {
        uint8_t format;
        GLenum gl;
    } kUpdateFormats[] = {{1, GL_RGB}, {3, GL_RGBA}, {5, kBGRA}, {31, GL_LUMINANCE_ALPHA},
                          {32, GL_LUMINANCE}, {33, GL_ALPHA}};
    if (!handle || !pixels)
        return false;
    GLenum glFormat = 0;
    // Format numbers are unique in the table, so running on after a match is harmless. No match
    // leaves 0, which is refused below.
    for (const auto& entry : kUpdateFormats)
        glFormat = entry.format == format ? entry.gl : glFormat;
    if (!glFormat)
        return false;
    if (m_caps.textureCombiners || m_driverType == kDriverTypeGLES2)
        LUMO_GL_CALL(glActiveTexture(GL_TEXTURE0));
    LUMO_GL_CALL(glBindTexture(GL_TEXTURE_2D, handle));
    GLES2DriverState::TexturesBoundElsewhere();
    // With GL's default alignment of 4, a 3-pixel RGB row of 9 bytes would be read as 12 and the
    // rows after it would shift.
    LUMO_GL_CALL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    // A negative level means the base level.
    LUMO_GL_CALL(glTexSubImage2D(GL_TEXTURE_2D, level < 0 ? 0 : level, static_cast<GLint>(x), static_cast<GLint>(y),
                                 static_cast<GLsizei>(width), static_cast<GLsizei>(height), glFormat,
                                 GL_UNSIGNED_BYTE, pixels));
    return true;
}

void GFXDevice::DestroyTexture_GLES(uint32_t& handle)
{
    if (!handle)
        return;
    const GLuint name = handle;
    LUMO_GL_CALL(glDeleteTextures(1, &name));
    // Deleting a bound texture makes GL fall back to texture 0 on that binding, so the driver
    // state is told here too.
    GLES2DriverState::TexturesBoundElsewhere();
    RemoveHandle(m_internal.liveTextures, handle);
    handle = 0;
}

// Framebuffers -------------------------------------------------------------

uint32_t GFXDevice::ReadFramebufferBinding_GLES() const
{
    // Zero, GL's default framebuffer, is the answer when the binding may not be queried.
    GLint binding = 0;
    if (m_caps.readFramebufferBinding)
        LUMO_GL_CALL(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding));
    return static_cast<uint32_t>(binding);
}

// Builds a framebuffer, checks it and binds the previous one again whatever the outcome. Colour
// may be null, but depth is dereferenced and must not be. Returns the new name, or 0 after logging
// the reason and deleting the incomplete framebuffer.
uint32_t GFXDevice::BuildFramebuffer_GLES(GFXTexture* color, GFXTexture* depth, uint32_t previous)
{
    GLuint name = 0;
    LUMO_GL_CALL(glGenFramebuffers(1, &name));
    if (!name)
        return 0;
    LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, name));
    if (color)
        LUMO_GL_CALL(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                            color->GetDeviceHandle(), 0));
    if (depth->GetStorageKind() == kAttachmentRenderbuffer)
        LUMO_GL_CALL(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                               depth->GetDeviceHandle()));
    else
        LUMO_GL_CALL(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                                            depth->GetDeviceHandle(), 0));
    // A packed depth and stencil texture is the stencil buffer as well.
    if (depth->GetStorageKind() == kAttachmentTexture && depth->GetFormat() == GFXTexture::kFormatDepth24Stencil8)
        LUMO_GL_CALL(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                                            depth->GetDeviceHandle(), 0));
    // The check applies to the framebuffer bound at that moment, so it must come before the
    // previous one is restored.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, previous));
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return name;
    const char* text = FramebufferStatusText(status);
    if (text)
        Log::Warning(kLogCategoryRendering, text);
    else
        Log::WarningF(kLogCategoryRendering, "GL_FRAMEBUFFER_UNKNOWN_ERROR(%#.8x)", status);
    LUMO_GL_CALL(glDeleteFramebuffers(1, &name));
    return 0;
}

// Needs a colour texture and a depth attachment, which may be a texture or a renderbuffer. The
// record takes the address of the caller's handle variable, so that variable must stay in place
// for as long as the address is used.
bool GFXDevice::CreateFBO_GLES(GFXTexture* color, GFXTexture* depth, uintptr_t value, uint32_t& handle)
{
    handle = 0;
    if (!color || !depth || color->GetStorageKind() != kAttachmentTexture ||
        (depth->GetStorageKind() != kAttachmentTexture && depth->GetStorageKind() != kAttachmentRenderbuffer) ||
        !m_caps.framebufferObjects)
        return false;
    uint32_t name = BuildFramebuffer_GLES(color, depth, ReadFramebufferBinding_GLES());
    if (!name)
        return false;
    // BindFBO_GLES finds framebuffers only through the table, so one that cannot be recorded is
    // deleted again and the handle stays 0.
    if (!m_internal.fboTable.Add(TableKey(name), FBOData{color, depth, value, &handle}))
    {
        LUMO_GL_CALL(glDeleteFramebuffers(1, &name));
        return false;
    }
    handle = name;
    return true;
}

// Like CreateFBO_GLES, but with a table of its own and with colour optional.
bool GFXDevice::CreateTextureFBO_GLES(GFXTexture* color, GFXTexture* depth, uintptr_t value, uint32_t& handle)
{
    handle = 0;
    if (!depth || !m_caps.framebufferObjects)
        return false;
    const uint8_t depthKind = depth->GetStorageKind();
    // Without colour the depth texture is the only attachment.
    const bool attachable = color ? color->GetStorageKind() == kAttachmentTexture &&
                                        (depthKind == kAttachmentTexture || depthKind == kAttachmentRenderbuffer)
                                  : depthKind == kAttachmentTexture;
    // With colour, depth may be a texture or a renderbuffer. Without it, depth has to be a
    // texture, as a lone renderbuffer would leave nothing to sample later.
    if (!attachable)
        return false;
    uint32_t name = BuildFramebuffer_GLES(color, depth, ReadFramebufferBinding_GLES());
    if (!name)
        return false;
    if (!m_internal.textureFBOTable.Add(TableKey(name), FBOData{color, depth, value, &handle}))
    {
        LUMO_GL_CALL(glDeleteFramebuffers(1, &name));
        return false;
    }
    handle = name;
    return true;
}

void GFXDevice::DestroyFBO_GLES(uint32_t& handle)
{
    if (!handle)
        return;
    const GLuint name = handle;
    LUMO_GL_CALL(glDeleteFramebuffers(1, &name));
    // The key is made from the handle, so the record must go before the handle is zeroed.
    m_internal.fboTable.Remove(TableKey(handle));
    handle = 0;
}

void GFXDevice::DestroyTextureFBO_GLES(uint32_t& handle)
{
    if (!handle)
        return;
    const GLuint name = handle;
    LUMO_GL_CALL(glDeleteFramebuffers(1, &name));
    m_internal.textureFBOTable.Remove(TableKey(handle));
    handle = 0;
}

// Binds a recorded framebuffer, remembers the one it replaces and publishes its attachments in
// m_inputs. It refuses while a texture framebuffer is bound: that kind may nest inside this one,
// but not the other way round. Both slots are tested because a depth-only texture framebuffer has
// a null colour.
bool GFXDevice::BindFBO_GLES(uint32_t handle)
{
    uint32_t index = 0;
    if (!handle || m_inputs.textureFBO[0] || m_inputs.textureFBO[1] ||
        !m_internal.fboTable.SearchIndex(TableKey(handle), index))
        return false;
    const FBOData& record = m_internal.fboTable.GetValueAt(index);
    // Must be read before the bind below, or UnbindFBO_GLES would restore the framebuffer it is
    // leaving.
    m_internal.previousFBO = ReadFramebufferBinding_GLES();
    LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, handle));
    m_inputs.boundFBO[0] = record.color;
    m_inputs.boundFBO[1] = record.depth;
    m_inputs.boundFBO[2] = reinterpret_cast<void*>(record.value);
    m_internal.boundFBO = handle;
    return true;
}

// Restores the framebuffer saved by BindFBO_GLES. With nothing bound it makes no GL call, still
// clears the published attachments and returns true.
bool GFXDevice::UnbindFBO_GLES()
{
    if (m_caps.framebufferObjects && m_internal.boundFBO)
    {
        LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, m_internal.previousFBO));
        m_internal.previousFBO = 0;
    }
    m_inputs.boundFBO[0] = m_inputs.boundFBO[1] = m_inputs.boundFBO[2] = nullptr;
    m_internal.boundFBO = 0;
    return true;
}

bool GFXDevice::BindTextureFBO_GLES(uint32_t handle)
{
    uint32_t index = 0;
    if (!handle || !m_internal.textureFBOTable.SearchIndex(TableKey(handle), index))
        return false;
    const FBOData& record = m_internal.textureFBOTable.GetValueAt(index);
    // Where the binding cannot be queried, the device's own record stands in. If framebuffer 5 is
    // bound and texture framebuffer 7 is bound over it, 5 is saved and comes back on unbinding;
    // with none bound, 0 is saved.
    m_internal.previousTextureFBO =
        m_caps.readFramebufferBinding ? ReadFramebufferBinding_GLES() : m_internal.boundFBO;
    LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, handle));
    m_inputs.textureFBO[0] = record.color;
    m_inputs.textureFBO[1] = record.depth;
    m_inputs.textureFBO[2] = reinterpret_cast<void*>(record.value);
    m_internal.boundTextureFBO = handle;
    return true;
}

// The counterpart of BindTextureFBO_GLES. When the two kinds are nested, this one has to be
// unbound first, since its saved binding is the outer framebuffer.
bool GFXDevice::UnbindTextureFBO_GLES()
{
    if (m_caps.framebufferObjects && m_internal.boundTextureFBO)
    {
        LUMO_GL_CALL(glBindFramebuffer(GL_FRAMEBUFFER, m_internal.previousTextureFBO));
        m_internal.previousTextureFBO = 0;
    }
    m_inputs.textureFBO[0] = m_inputs.textureFBO[1] = m_inputs.textureFBO[2] = nullptr;
    m_internal.boundTextureFBO = 0;
    return true;
}

// Shader objects exist only in ES 2.0, so the ES 1.1 back-end does nothing here.
void GFXDevice::DeleteShader_GLES(int32_t handle)
{
    if (m_driverType == kDriverTypeGLES2)
        LUMO_GL_CALL(glDeleteShader(static_cast<GLuint>(handle)));
}

void GFXDevice::DeleteProgram_GLES(int32_t handle)
{
    if (m_driverType != kDriverTypeGLES2)
        return;
    LUMO_GL_CALL(glDeleteProgram(static_cast<GLuint>(handle)));
    // A later program may get the same name, so what the driver state holds under it must be
    // dropped.
    GLES2DriverState::ForgetProgram(static_cast<uint32_t>(handle));
}

} // namespace EngineCore
} // namespace Orrery

#include "GLESDriverInfo.h"

#include "GLESCheck.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

namespace Orrery {
namespace EngineCore {
namespace GLESDriverInfo {

namespace {
const char* GetString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : nullptr;
}

void CopyText(char (&out)[64], const char* text)
{
    std::strncpy(out, text ? text : "", sizeof(out) - 1);
    out[sizeof(out) - 1] = '\0';
}

GLint GetInteger(GLenum name)
{
    GLint value = 0;
    LUMO_GL_CALL(glGetIntegerv(name, &value));
    return value;
}
} // namespace

const char* GetExtensions()
{
    const char* extensions = GetString(GL_EXTENSIONS);
    return extensions ? extensions : "";
}

bool HasExtension(const char* extensions, const char* name)
{
    const size_t length = std::strlen(name);
    if (!extensions || length == 0)
        return false;
    for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name))
    {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

bool ReadCommon(GFXDevice::Capabilities& caps)
{
    caps = GFXDevice::Capabilities{};
    const char* version = GetString(GL_VERSION);
    if (!version)
        return false;
    caps.gpuVendor = GFXDevice::ParseGPUVendor(GetString(GL_VENDOR));
    CopyText(caps.rendererName, GetString(GL_RENDERER));
    CopyText(caps.driverVersion, version);
    const GLenum bits[6] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};
    for (int i = 0; i < 6; ++i)
        caps.surfaceBits[i] = static_cast<uint8_t>(GetInteger(bits[i]));
    caps.stencilAvailable = caps.surfaceBits[5] >= 1;
    caps.maxTextureSize = static_cast<uint32_t>(GetInteger(GL_MAX_TEXTURE_SIZE));
    const char* ext = GetExtensions();
    caps.compressionS3TC = HasExtension(ext, "GL_EXT_texture_compression_s3tc");
    caps.compressionPVRTC = HasExtension(ext, "GL_IMG_texture_compression_pvrtc");
    caps.compressionETC1 = HasExtension(ext, "GL_OES_compressed_ETC1_RGB8_texture");
    caps.compressionATC = HasExtension(ext, "GL_AMD_compressed_ATC_texture");
    caps.compressionPaletted = HasExtension(ext, "GL_OES_compressed_paletted_texture");
    caps.textureBGRA8888 =
        HasExtension(ext, "GL_EXT_texture_format_BGRA8888") || HasExtension(ext, "GL_IMG_texture_format_BGRA8888");
    caps.anisotropicFiltering = HasExtension(ext, "GL_EXT_texture_filter_anisotropic");
    if (caps.anisotropicFiltering)
    {
        GLfloat largest = 0.0f;
        LUMO_GL_CALL(glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &largest));
        caps.maxAnisotropy = static_cast<uint32_t>(largest);
    }
    caps.packedDepthStencil = HasExtension(ext, "GL_OES_packed_depth_stencil");
    caps.mipmaps = true;
    caps.skinningRing = true;
    caps.appendToDynamicPools = caps.outlinesAsLineStrips = true;
    caps.fullRendering = true;
    return true;
}

void Log(const GFXDevice::Capabilities& caps, uint8_t category)
{
    const uint8_t* b = caps.surfaceBits;
    Log::MessageF(category, "Surface bits : R%d G%d B%d A%d D%d S%d", b[0], b[1], b[2], b[3], b[4], b[5]);
    const char* vendor = GetString(GL_VENDOR);
    Log::MessageF(category, "GPU Vendor : %s", vendor ? vendor : "");
    Log::MessageF(category, "GPU Device : %s", caps.rendererName);
    Log::MessageF(category, "GPU Driver : %s", caps.driverVersion);
    Log::MessageF(category, "Max texture size : %u", caps.maxTextureSize);
    Log::MessageF(category, "Max texture units : %u", caps.textureUnits);
    Log::MessageF(category, "Max lights : %u", caps.lightCount);
    Log::MessageF(category, "Max vertex uniform vectors : %u", caps.vertexUniformVectors);
    Log::MessageF(category, "Max fragment uniform vectors : %u", caps.fragmentUniformVectors);
    Log::MessageF(category, "Max vertex attributes : %u", caps.vertexAttributes);
    Log::MessageF(category, "Max anisotropy : %u", caps.maxAnisotropy);
    Log::MessageF(category, "Extensions : %s", GetExtensions());
}

} // namespace GLESDriverInfo
} // namespace EngineCore
} // namespace Orrery

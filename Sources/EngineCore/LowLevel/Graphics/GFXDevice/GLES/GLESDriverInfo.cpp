/*
 * Queries the current GL context into a Capabilities record and prints that record to the log.
 * ReadCommon resets the whole record before filling it, so it has to run ahead of
 * SetRendererPreferences and of whatever else writes to the same caps. LogES2 and LogES1 print the
 * record's values but ask the driver again for text it does not hold, such as the vendor name and
 * the extension list, so the context must still be current when they run. Small helpers turn a
 * null string into empty text and a rejected query into 0.
 */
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
// The bias the shadow receiver programs start with until a game sets one.
const float kDefaultShadowDepthBias = 0.001f;

const char* GetString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : nullptr;
}

void CopyText(char (&out)[64], const char* text)
{
    // strncpy writes no terminator when the text fills the 63 bytes it may use, so the last byte
    // is set by hand: a 70-character name keeps its first 63. Null text becomes an empty string.
    std::strncpy(out, text ? text : "", sizeof(out) - 1);
    out[sizeof(out) - 1] = '\0';
}

GLint GetInteger(GLenum name)
{
    // A query the driver rejects leaves value untouched, so the starting 0 is what the caller then
    // gets; a debug build logs the error as well.
    GLint value = 0;
    LUMO_GL_CALL(glGetIntegerv(name, &value));
    return value;
}
} // namespace

uint32_t GetUnsigned(unsigned int name)
{
    const GLint value = GetInteger(name);
    // A bare cast would turn -1 into 4294967295, which would pass for a huge limit.
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// Never null, so LogExtensionNames can dereference the result at once. The text belongs to the
// driver and is not to be freed.
const char* GetExtensions()
{
    const char* extensions = GetString(GL_EXTENSIONS);
    return extensions ? extensions : "";
}

// Whole names only: a plain substring search would find "GL_X" inside a
// longer "GL_X_extra" and claim an extension the driver does not have.
bool HasExtension(const char* extensions, const char* name)
{
    // name is measured before extensions is tested, so only the list may be null. An empty name is
    // refused because strstr finds it everywhere, even in an empty list.
    const size_t length = std::strlen(name);
    if (!extensions || length == 0)
        return false;
    // A rejected hit does not end the search. For "GL_X" in "GL_X_extra GL_X" the hit at 0 is
    // followed by '_' and fails; the search resumes at 1 and finds the hit at 11, which has a
    // space before it and the terminator after it.
    for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name))
    {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

void SetRendererPreferences(GFXDevice::Capabilities& caps)
{
    caps.blendedDepthPrePass = false;
    caps.stateGrouping = false;
    caps.perInstanceVertexCopies = false;
}

bool ReadCommon(GFXDevice::Capabilities& caps)
{
    // The reset comes before the context test, so caps loses its old contents even when the result
    // is false. Fields not assigned below keep their reset values.
    caps = GFXDevice::Capabilities{};
    const char* version = GetString(GL_VERSION);
    if (!version)
        return false;
    caps.gpuVendor = GFXDevice::ParseGPUVendor(GetString(GL_VENDOR));
    CopyText(caps.rendererName, GetString(GL_RENDERER));
    CopyText(caps.driverVersion, version);
    const GLenum bits[6] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};
    // bits, surfaceBits and the labels in LogSurfaceAndStrings share one order, so a change to one
    // needs the same change in the others; index 5 is the stencil count tested below.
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
        // The limit is asked for only when the extension is listed, because the enumeration is
        // invalid without it. The float is cut to a whole number, 16.0 to 16.
        GLfloat largest = 0.0f;
        LUMO_GL_CALL(glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &largest));
        caps.maxAnisotropy = static_cast<uint32_t>(largest);
    }
    caps.packedDepthStencil = HasExtension(ext, "GL_OES_packed_depth_stencil");
    caps.mipmaps = true;
    caps.rgb565Textures = caps.luminanceTextures = true;
    caps.skinningRing = true;
    caps.appendToDynamicPools = caps.outlinesAsLineStrips = true;
    caps.fullRendering = true;
    caps.defaultShadowDepthBias = kDefaultShadowDepthBias;
    // Derived from gpuVendor, so it has to stay after the vendor is parsed: false for NVIDIA, true
    // for every other value.
    caps.depthOnlyFramebuffers = caps.gpuVendor != GFXDevice::kVendorNVIDIA;
    return true;
}

namespace {
const char* const kDriverInfoSeparator = "--------------------------------------------";
// Longer names are left out of the list.
const size_t kMaxLoggedExtensionName = 127;

void LogSeparator() { Log::Message(kLogCategoryRendering, kDriverInfoSeparator); }

void LogSurfaceAndStrings(const GFXDevice::Capabilities& caps, bool es2)
{
    static const char* const kSurfaceLines[6] = {"Surface R bits : %d", "Surface G bits : %d", "Surface B bits : %d",
                                                 "Surface A bits : %d", "Surface Z bits : %d", "Surface S bits : %d"};
    for (int i = 0; i < 6; ++i)
        Log::MessageF(kLogCategoryRendering, kSurfaceLines[i], caps.surfaceBits[i]);
    LogSeparator();
    // The record keeps only the parsed vendor, so the driver's own text is fetched again here.
    const char* vendor = GetString(GL_VENDOR);
    Log::MessageF(kLogCategoryRendering, "GPU Vendor : %s", vendor ? vendor : "");
    Log::MessageF(kLogCategoryRendering, "GPU Device : %s", caps.rendererName);
    Log::MessageF(kLogCategoryRendering, "GPU Driver : %s", caps.driverVersion);
    if (es2)
    {
        // ES 1.1 has no shading language and would answer this query with an error, hence the es2
        // flag.
        const char* language = GetString(GL_SHADING_LANGUAGE_VERSION);
        Log::MessageF(kLogCategoryRendering, "GPU Language : %s", language ? language : "");
    }
}

// Each name of the list on a line of its own, between the heading and a
// separator.
void LogExtensionNames(const char* heading)
{
    Log::Message(kLogCategoryRendering, heading);
    char name[kMaxLoggedExtensionName + 1];
    // Walks the list without changing it, since the text is the driver's. For "GL_A  GL_B" strcspn
    // measures 4, the name is copied out and logged, and strspn then skips both spaces to reach
    // GL_B. A name over 127 characters is stepped over in the same way, so it cannot overrun the
    // buffer or stall the loop.
    for (const char* at = GetExtensions(); *at;)
    {
        const size_t length = std::strcspn(at, " ");
        if (length > 0 && length <= kMaxLoggedExtensionName)
        {
            std::memcpy(name, at, length);
            name[length] = '\0';
            Log::MessageF(kLogCategoryRendering, "    %s", name);
        }
        at += length;
        at += std::strspn(at, " ");
    }
    LogSeparator();
}
} // namespace

// The unit count, point size, line widths and shader limits printed here are not filled by
// ReadCommon: they must be set in caps beforehand, or the lines show the reset values.
void LogES2(const GFXDevice::Capabilities& caps)
{
    LogSurfaceAndStrings(caps, true);
    LogSeparator();
    Log::MessageF(kLogCategoryRendering, "GPU Max Texture Units............... : %d", int(caps.textureImageUnits));
    Log::MessageF(kLogCategoryRendering, "GPU Max Texture Size................ : %d", int(caps.maxTextureSize));
    Log::MessageF(kLogCategoryRendering, "GPU Max Texture Anisotropy.......... : %d", int(caps.maxAnisotropy));
    Log::MessageF(kLogCategoryRendering, "GPU Max Point Size.................. : %d", int(caps.maxPointSize));
    Log::MessageF(kLogCategoryRendering, "GPU Min Line Width.................. : %.2f", caps.lineWidthRange[0]);
    Log::MessageF(kLogCategoryRendering, "GPU Max Line Width.................. : %.2f", caps.lineWidthRange[1]);
    LogSeparator();
    Log::MessageF(kLogCategoryRendering, "GPU Max Vertex Shader Uniforms...... : %d", int(caps.vertexUniformVectors));
    Log::MessageF(kLogCategoryRendering, "GPU Max Vertex Shader Attributes.... : %d", int(caps.vertexAttributes));
    Log::MessageF(kLogCategoryRendering, "GPU Max Fragment Shader Uniforms.... : %d", int(caps.fragmentUniformVectors));
    // Shown only: nothing reads it from the record.
    Log::MessageF(kLogCategoryRendering, "GPU Max Shader Varying Vectors...... : %d", int(GetInteger(GL_MAX_VARYING_VECTORS)));
    LogSeparator();
    LogExtensionNames("GLES2 Extensions :");
}

// As in LogES2, the texture units, lights, mipmap bias, point size and line widths have to be in
// caps already, because ReadCommon does not set them.
void LogES1(const GFXDevice::Capabilities& caps)
{
    LogSeparator();
    LogSurfaceAndStrings(caps, false);
    LogSeparator();
    Log::MessageF(kLogCategoryRendering, "GPU Max Texture Units............... : %d", int(caps.textureUnits));
    Log::MessageF(kLogCategoryRendering, "GPU Max Hardware Lights............. : %d", int(caps.lightCount));
    LogSeparator();
    Log::MessageF(kLogCategoryRendering, "GPU Max Texture Size................ : %d", int(caps.maxTextureSize));
    Log::MessageF(kLogCategoryRendering, "GPU Max Texture Anisotropy.......... : %d", int(caps.maxAnisotropy));
    Log::MessageF(kLogCategoryRendering, "GPU Max Texture Mipmap Bias......... : %.2f", caps.maxLodBias);
    Log::MessageF(kLogCategoryRendering, "GPU Max Point Size.................. : %d", int(caps.maxPointSize));
    Log::MessageF(kLogCategoryRendering, "GPU Min Line Width.................. : %.2f", caps.lineWidthRange[0]);
    Log::MessageF(kLogCategoryRendering, "GPU Max Line Width.................. : %.2f", caps.lineWidthRange[1]);
    // The element limits are not queried.
    Log::MessageF(kLogCategoryRendering, "GPU Max Elements Vertices........... : %d", 0);
    Log::MessageF(kLogCategoryRendering, "GPU Max Elements Indices............ : %d", 0);
    LogSeparator();
    LogExtensionNames("GLES Extensions :");
}

} // namespace GLESDriverInfo
} // namespace EngineCore
} // namespace Orrery

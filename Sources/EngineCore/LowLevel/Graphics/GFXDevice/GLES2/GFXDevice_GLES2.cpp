// The ES 2.0 back-end's start-up: the capability record from the current
// context.
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESDriverInfo.h"

#include <GLES2/gl2.h>

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// GLES2DriverState::kTextureUnits is 8 too, and its tables are sized by it. If only this cap were
// raised, binds to units 8 and up would go unrecorded and be sent again each time.
const uint32_t kMaxImageUnits = 8;
const uint8_t kOSTypeProgramBinaries = 10;
const uint8_t kOSTypeIOS = 7;
const uint8_t kOSTypeOther = 6;
// The calls below pass the lengths of these two tables as the literals 2 and 4, so an entry added
// here is not looked at until its call's count grows as well.
const char* const kGLES2TegraRenderers[] = {"NVIDIA AP", "NVIDIA Tegra"};
const char* const kGLES2TabletModels[] = {"KFTT", "KFJWA", "KFJWI", "Blaze_Tablet"};

// Matches whole strings, case included: "NVIDIA Tegra 3" does not match the entry "NVIDIA Tegra".
// A null text matches nothing, as the loop condition tests it before strcmp can read it.
bool GLES2IsOneOf(const char* text, const char* const* names, size_t count)
{
    for (size_t i = 0; text && i < count; ++i)
    {
        if (std::strcmp(text, names[i]) == 0)
            return true;
    }
    return false;
}
} // namespace

// Fills the capability record from top to bottom, and the order matters because later fields are
// derived from earlier ones. It queries GL, so the context must be current. When ReadCommon fails
// it returns false before SetInitialized is reached.
bool GFXDevice::LogDriverInfos_GLES2()
{
    using GLESDriverInfo::HasExtension;
    Capabilities& caps = WritableCaps();
    // gpuVendor, rendererName and compressionS3TC are read further down but not given a first
    // value here, so this call has to come before them.
    if (!GLESDriverInfo::ReadCommon(caps))
        return false;
    const char* ext = GLESDriverInfo::GetExtensions();
    const uint8_t osType = System::GetOSType();
    caps.driverLevel = kDriverLevel20;
    const uint32_t imageUnits = GLESDriverInfo::GetUnsigned(GL_MAX_TEXTURE_IMAGE_UNITS);
    // A driver reporting 16 units is recorded as 8, one reporting 4 as 4.
    caps.textureUnits = caps.textureImageUnits = imageUnits < kMaxImageUnits ? imageUnits : kMaxImageUnits;
    GLfloat range[2] = {0.0f, 0.0f};
    LUMO_GL_CALL(glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range));
    // The range starts at zero, so a query that writes nothing gives 0. The fraction is dropped,
    // 63.75 becoming 63, and the test keeps a negative float out of the unsigned conversion, which
    // would be undefined.
    caps.maxPointSize = range[1] > 0.0f ? static_cast<uint32_t>(range[1]) : 0;
    LUMO_GL_CALL(glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, caps.lineWidthRange));
    caps.vertexUniformVectors = GLESDriverInfo::GetUnsigned(GL_MAX_VERTEX_UNIFORM_VECTORS);
    caps.fragmentUniformVectors = GLESDriverInfo::GetUnsigned(GL_MAX_FRAGMENT_UNIFORM_VECTORS);
    caps.vertexAttributes = GLESDriverInfo::GetUnsigned(GL_MAX_VERTEX_ATTRIBS);
    // GLSL ES addresses textures by texel through its own coordinates.
    m_texelCoordinatePrograms = true;
    caps.textureEnvCombine = true;
    caps.staticVertexBuffers = caps.staticIndexBuffers = true;
    caps.dynamicVertexBuffers = caps.dynamicIndexBuffers =
        caps.gpuVendor == kVendorNVIDIA || caps.gpuVendor == kVendorBroadcom;
    // A true value already in the record stands. Otherwise all three extensions are needed; DXT1
    // alone leaves it false.
    caps.compressionS3TC = caps.compressionS3TC || (HasExtension(ext, "GL_EXT_texture_compression_dxt1") &&
                                                    HasExtension(ext, "GL_CHROMIUM_texture_compression_dxt3") &&
                                                    HasExtension(ext, "GL_CHROMIUM_texture_compression_dxt5"));
    caps.mirroredRepeat = caps.lodBias = caps.npotTextures = caps.framebufferObjects = true;
    caps.depthTextures = HasExtension(ext, "GL_OES_depth_texture") || HasExtension(ext, "GL_GOOGLE_depth_texture");
    caps.vertexPrograms = caps.fragmentPrograms = caps.projectorPasses = true;
    caps.shadowRendering = caps.linkedPrograms = true;
    caps.alphaFontPages = true;
    caps.perSourceShadowBuffers = true;
    // Framebuffers are core: textures are drawn into, and framebuffers of
    // one size share a depth texture where depth textures exist. Shadow
    // casters are drawn by the generic programs, which pack no depth.
    caps.renderToTexture = true;
    // Both lines read depthTextures, so they must follow its assignment. Without depth textures,
    // depthWritingPrograms stays false even where GL_EXT_frag_depth is present.
    caps.sharedDepth = caps.depthTextures;
    caps.depthWritingPrograms = caps.depthTextures && HasExtension(ext, "GL_EXT_frag_depth");
    caps.packDepth = caps.casterPass = false;
    // Sees the record as filled so far; the fields assigned after this call keep the values given
    // below, whatever it does with them.
    GLESDriverInfo::SetRendererPreferences(caps);
    caps.readFramebufferBinding = osType != kOSTypeProgramBinaries;
    caps.framebufferFetch = HasExtension(ext, "GL_EXT_shader_framebuffer_fetch");
    caps.bufferMapping = HasExtension(ext, "GL_OES_mapbuffer");
    caps.bufferRangeMapping = HasExtension(ext, "GL_EXT_map_buffer_range");
    caps.programBinaries = osType == kOSTypeProgramBinaries && HasExtension(ext, "GL_OES_get_program_binary");
    caps.iOSPlatform = osType == kOSTypeIOS;
    caps.vendorNotNVIDIA = caps.gpuVendor != kVendorNVIDIA;
    caps.vendorImagination = caps.gpuVendor == kVendorImagination;
    caps.vendorARM = true;
    caps.tegraRenderer = GLES2IsOneOf(caps.rendererName, kGLES2TegraRenderers, 2);
    caps.osType10Or6 = osType == kOSTypeProgramBinaries || osType == kOSTypeOther;
    caps.tabletModel = GLES2IsOneOf(System::GetDeviceModel(), kGLES2TabletModels, 4);
    SetShaderPaths(caps.vertexPrograms, caps.fragmentPrograms);
    GLESDriverInfo::LogES2(caps);
    // Comes last, once the record is complete and the shader paths are set.
    SetInitialized(true);
    return true;
}

} // namespace EngineCore
} // namespace Orrery

// The ES 1.1 back-end's start-up: the capability record from the current
// context.
#include "GLESCheck.h"
#include "GLESDriverInfo.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// These two values are compared with System::GetOSType() further down; a match turns framebuffer
// binding queries off for the whole device.
const uint8_t kOSTypeNoFramebufferQuery1 = 10;
const uint8_t kOSTypeNoFramebufferQuery2 = 23;
} // namespace

// Fills the shared capability record from the current context and marks the device initialized as
// its last step. driverVersion, gpuVendor and rendererName are read here but not set here, so they
// must be in place once ReadCommon returns. If ReadCommon fails, the rest of the record is left
// alone and SetInitialized is not reached.
bool GFXDevice::LogDriverInfos_GLES()
{
    using GLESDriverInfo::HasExtension;
    Capabilities& caps = WritableCaps();
    if (!GLESDriverInfo::ReadCommon(caps))
        return false;
    m_texelCoordinatePrograms = false;
    const char* ext = GLESDriverInfo::GetExtensions();
    const uint8_t osType = System::GetOSType();
    caps.driverLevel = ParseDriverLevelGLES(caps.driverVersion);
    const bool level10 = caps.driverLevel == kDriverLevel10;
    caps.textureUnits = GLESDriverInfo::GetUnsigned(GL_MAX_TEXTURE_UNITS);
    GLfloat pointSize = 0.0f;
    LUMO_GL_CALL(glGetFloatv(GL_POINT_SIZE_MAX, &pointSize));
    // The limit is cut to whole pixels, so 63.5 becomes 63. Zero or a negative value gives 0,
    // since a negative float must not be cast to an unsigned integer.
    caps.maxPointSize = pointSize > 0.0f ? static_cast<uint32_t>(pointSize) : 0;
    LUMO_GL_CALL(glGetFloatv(GL_SMOOTH_LINE_WIDTH_RANGE, caps.lineWidthRange));
    caps.lightCount = GLESDriverInfo::GetUnsigned(GL_MAX_LIGHTS);
    caps.lodBias = HasExtension(ext, "GL_EXT_texture_lod_bias");
    // The enum belongs to the extension, so asking without it would raise a GL error; maxLodBias
    // then keeps its earlier value.
    if (caps.lodBias)
        LUMO_GL_CALL(glGetFloatv(GL_MAX_TEXTURE_LOD_BIAS_EXT, &caps.maxLodBias));
    caps.fixedFunctionOnly = true;
    // Combiners are core from ES 1.1, so only a 1.0 driver has to name the extension.
    // CreateTexture_GLES later reads textureCombiners to decide whether to select a texture unit.
    caps.textureEnvCombine = !level10 || HasExtension(ext, "GL_ARB_texture_env_combine");
    caps.addCombining = caps.textureCombiners = caps.textureEnvCombine;
    caps.textureCrossbar = HasExtension(ext, "GL_OES_texture_env_crossbar");
    caps.staticVertexBuffers = caps.staticIndexBuffers =
        caps.driverLevel >= kDriverLevel11 || HasExtension(ext, "GL_OES_vertex_buffer_object");
    // Without these flags the buffer creators refuse every usage but kBufferStatic.
    caps.dynamicVertexBuffers = caps.dynamicIndexBuffers =
        caps.staticVertexBuffers && (caps.gpuVendor == kVendorNVIDIA || caps.gpuVendor == kVendorBroadcom);
    caps.mirroredRepeat =
        HasExtension(ext, "GL_OES_texture_mirrored_repeat") || HasExtension(ext, "GL_ARB_texture_mirrored_repeat");
    caps.npotTextures =
        HasExtension(ext, "GL_OES_texture_npot") || HasExtension(ext, "GL_APPLE_texture_2D_limited_npot");
    caps.depthTextures = HasExtension(ext, "GL_OES_depth_texture");
    caps.framebufferObjects = HasExtension(ext, "GL_OES_framebuffer_object");
    caps.alphaTestOnly = true;
    caps.perSourceShadowBuffers = caps.gpuVendor == kVendorARM;
    // Textures are drawn into through the framebuffer extension, whose
    // framebuffers may share one depth texture. Without programs no depth is
    // packed and casters have no pass of their own; the other preferences
    // stay as both back-ends have them.
    caps.renderToTexture = caps.framebufferObjects;
    caps.sharedDepth = caps.framebufferObjects && caps.depthTextures;
    caps.packDepth = caps.casterPass = false;
    GLESDriverInfo::SetRendererPreferences(caps);
    caps.luminanceAlphaFontPages = true;
    caps.noHardwareSkinning = true;
    caps.noMipmappedText = level10 || std::strstr(caps.rendererName, "MBX") != nullptr;
    // When this is false, ReadFramebufferBinding_GLES answers 0 without asking the driver.
    caps.readFramebufferBinding = osType != kOSTypeNoFramebufferQuery1 && osType != kOSTypeNoFramebufferQuery2;
    GLESDriverInfo::LogES1(caps);
    // Speed over quality wherever the fixed pipeline offers the choice.
    for (GLenum hint : {GL_PERSPECTIVE_CORRECTION_HINT, GL_LINE_SMOOTH_HINT, GL_POINT_SMOOTH_HINT, GL_FOG_HINT})
        LUMO_GL_CALL(glHint(hint, GL_FASTEST));
    SetInitialized(true);
    return true;
}

} // namespace EngineCore
} // namespace Orrery

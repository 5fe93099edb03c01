/*
 * Creates and tears down the device, reads the driver's identity strings, picks the back-end's
 * start-up and keeps the settings that draws use later. LogDriverInfos dispatches on the driver
 * type and adopts the current render target, so both must be set before it runs. Settings land in
 * m_inputs and m_lightLimits, while what the driver offers sits in m_caps, which is written
 * through WritableCaps so that its change count moves. Several setters clamp against m_caps, so
 * their result depends on what the record holds at the time of the call.
 */
#include "GFXDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Indexed by LightLimit, so the order must follow that enum. The last two entries, 6 and 12, are
// the per-pass limits and equal the maxima below.
const uint32_t kDefaultLightLimits[GFXDevice::kLightLimitCount] = {3, 6, 3, 12, 3, 12, 6, 12};
const int32_t kMaxSwapInterval = 4;
const uint8_t kMaxVertexLightsPerPass = 6;
const uint8_t kMaxPixelLightsPerPass = 12;

// Searched in this order; the first found wins.
struct VendorName
{
    const char* text;
    uint8_t vendor;
};
// The search is case-sensitive, and the table relies on it: "Imagination Technologies" contains
// "ati" in lower case and would otherwise stop at the ATI entry. Several names share one code, so
// the code does not tell which name matched.
const VendorName kVendorNames[] = {{"NVIDIA", GFXDevice::kVendorNVIDIA},
                                   {"ATI", GFXDevice::kVendorATI},
                                   {"AMD", GFXDevice::kVendorATI},
                                   {"Advanced Micro Devices", GFXDevice::kVendorATI},
                                   {"Qualcomm", GFXDevice::kVendorATI},
                                   {"ARM", GFXDevice::kVendorARM},
                                   {"Imagination", GFXDevice::kVendorImagination},
                                   {"Samsung", GFXDevice::kVendorSamsung},
                                   {"Broadcom", GFXDevice::kVendorBroadcom},
                                   {"Vivante", GFXDevice::kVendorVivante},
                                   {"QNX", GFXDevice::kVendorImagination}};

// The ES 1.x profiles' version prefixes; the API version follows them.
const char* const kES1VersionPrefixes[] = {"OpenGL ES-CM ", "OpenGL ES-CL "};
} // namespace

uint8_t GFXDevice::ParseGPUVendor(const char* vendor)
{
    if (!vendor)
        return kVendorUnknown;
    for (const VendorName& name : kVendorNames)
    {
        if (std::strstr(vendor, name.text))
            return name.vendor;
    }
    return kVendorUnknown;
}

uint32_t GFXDevice::ParseDriverLevelGLES(const char* version)
{
    if (!version)
        return kDriverLevel11;
    for (const char* prefix : kES1VersionPrefixes)
    {
        const char* at = std::strstr(version, prefix);
        // Compares just the three characters after the prefix: "OpenGL ES-CM 1.0" gives 10, while
        // "OpenGL ES-CM 1.1 build 1.0" gives 11 because the later 1.0 is not looked at.
        if (at)
            return std::strncmp(at + std::strlen(prefix), "1.0", 3) == 0 ? kDriverLevel10 : kDriverLevel11;
    }
    return kDriverLevel11;
}

bool GFXDevice::LogDriverInfos()
{
    // The back-end draws into the window it starts with until it shuts down.
    ReplaceReference(m_internal.defaultRenderTarget, m_currentRenderTarget);
    bool started = false;
    switch (m_driverType)
    {
    case kDriverTypeGLES2: started = LogDriverInfos_GLES2(); break;
    case kDriverTypeGLES: started = LogDriverInfos_GLES(); break;
    default: return false;
    }
    // The default texture and material are temporary resources of the
    // Kernel's factory: a device started on its own (tools, tests) has none.
    Kernel* kernel = Kernel::GetInstance();
    // A failed start returns false here, and a started device that is not the Kernel's own returns
    // true without default resources.
    if (!started || !kernel || kernel->GetGFXDevice() != this || !kernel->GetResourceFactory())
        return started;
    if (CreateDefaultTexture() && CreateDefaultMaterial())
        return true;
    Log::Error(kLogCategoryRendering, "Could not create the default texture and material (out of memory)");
    return false;
}

GFXDevice::GFXDevice()
{
    // m_lightLimits has no initialiser in the class, so its values are undefined until this loop
    // has run.
    for (uint32_t i = 0; i < kLightLimitCount; ++i)
        m_lightLimits[i] = kDefaultLightLimits[i];
    CreateHemisphereKernel();
}

GFXDevice::~GFXDevice()
{
    // Shutdown comes first, while the render targets and inputs released below are still held.
    if (IsInitialized())
        Shutdown();
    // What was made without a started back-end holds no driver object.
    DestroyInternalResources();
    ReplaceReference(m_currentRenderTarget, nullptr);
    ReplaceReference(m_internal.defaultRenderTarget, nullptr);
    ReleaseHeldInputs();
}

void GFXDevice::SetInitialized(bool initialized)
{
    // Touches bit 0 alone; the other status bits keep their values.
    m_statusFlags = static_cast<uint8_t>(initialized ? (m_statusFlags | 1) : (m_statusFlags & ~1));
}

void GFXDevice::SetClockReader(float (*reader)(void* user), void* user)
{
    m_clockReader = reader;
    m_clockUser = user;
}

void GFXDevice::SetShaderPaths(bool vertexPrograms, bool fragmentPrograms)
{
    // Selects the paths draws take, without checking them against the capability record that
    // SetCapabilities writes.
    m_inputs.vertexProgramPath = vertexPrograms ? 1 : 0;
    m_inputs.fragmentProgramPath = fragmentPrograms ? 1 : 0;
}

void GFXDevice::SetCapabilities(bool fixedFunctionOnly, bool vertexPrograms, bool fragmentPrograms)
{
    // WritableCaps moves the change count that the draw set-up memo compares. A write straight to
    // m_caps would let a pass replay states made under the old capabilities.
    Capabilities& caps = WritableCaps();
    caps.fixedFunctionOnly = fixedFunctionOnly;
    caps.vertexPrograms = vertexPrograms;
    caps.fragmentPrograms = fragmentPrograms;
}

// Both back-ends accept any interval; the platform's swap takes it.
bool GFXDevice::SetSwapInterval(int32_t interval)
{
    // 10 is kept as 4 and -1 as 0. The value is stored even when the driver type makes the result
    // false.
    int32_t kept = interval < kMaxSwapInterval ? interval : kMaxSwapInterval;
    // A negative interval would wrap to 255 in the byte.
    m_inputs.swapInterval = static_cast<uint8_t>(kept > 0 ? kept : 0);
    return IsDriverGLES();
}

GFXDevice::TextureCaps GFXDevice::GetTextureCaps() const
{
    TextureCaps caps;
    caps.maxTextureSize = m_caps.maxTextureSize;
    caps.nonPowerOfTwo = m_caps.npotTextures;
    caps.mipLevelsWithData = m_caps.mipmaps;
    caps.dxt = m_caps.compressionS3TC;
    caps.pvrtc = m_caps.compressionPVRTC;
    caps.etc1 = m_caps.compressionETC1;
    caps.atc = m_caps.compressionATC;
    caps.limitedNonPowerOfTwo = m_caps.limitedNpotTextures;
    caps.maxNonPowerOfTwoSize = m_caps.maxNpotTextureSize;
    caps.compressOnUpload = m_caps.compressOnUpload;
    caps.systemCopies = m_caps.systemTextureCopies;
    caps.renderTargetRGBFormat = m_caps.renderTargetRGBFormat;
    caps.preferredRGBFormat = m_caps.preferredRGBFormat;
    caps.preferredRGBAFormat = m_caps.preferredRGBAFormat;
    caps.rgb565 = m_caps.rgb565Textures;
    caps.luminance = m_caps.luminanceTextures;
    caps.alphaFontPages = m_caps.alphaFontPages;
    caps.luminanceAlphaFontPages = m_caps.luminanceAlphaFontPages;
    return caps;
}

void GFXDevice::SetTextureCaps(const TextureCaps& caps)
{
    // Overwrites all eighteen texture entries. To change one, start from GetTextureCaps, since a
    // fresh TextureCaps carries its own defaults, such as a maximum size of 2048. A new entry has
    // to be added to both copies.
    Capabilities& own = WritableCaps();
    own.maxTextureSize = caps.maxTextureSize;
    own.npotTextures = caps.nonPowerOfTwo;
    own.mipmaps = caps.mipLevelsWithData;
    own.compressionS3TC = caps.dxt;
    own.compressionPVRTC = caps.pvrtc;
    own.compressionETC1 = caps.etc1;
    own.compressionATC = caps.atc;
    own.limitedNpotTextures = caps.limitedNonPowerOfTwo;
    own.maxNpotTextureSize = caps.maxNonPowerOfTwoSize;
    own.compressOnUpload = caps.compressOnUpload;
    own.systemTextureCopies = caps.systemCopies;
    own.renderTargetRGBFormat = caps.renderTargetRGBFormat;
    own.preferredRGBFormat = caps.preferredRGBFormat;
    own.preferredRGBAFormat = caps.preferredRGBAFormat;
    own.rgb565Textures = caps.rgb565;
    own.luminanceTextures = caps.luminance;
    own.alphaFontPages = caps.alphaFontPages;
    own.luminanceAlphaFontPages = caps.luminanceAlphaFontPages;
}

void GFXDevice::SetRenderingDisabled(bool disabled)
{
    // Without the capability the request is dropped silently, whether it switches rendering off or
    // on.
    if (m_caps.canDisableRendering && IsRenderingDisabled() != disabled)
        m_renderingDisabled = disabled ? 1 : 0;
}

void GFXDevice::SetAnisotropy(uint32_t level)
{
    // Clamped once, against the present maximum; SetMaxAnisotropy does not clamp a stored level
    // again.
    m_inputs.anisotropyLevel = level < m_caps.maxAnisotropy ? level : m_caps.maxAnisotropy;
}

void GFXDevice::SetMipmapBias(float bias)
{
    if (bias != bias) // NaN bits from a script would stay unclamped.
        bias = 0.0f;
    // With a limit of 2, a bias of 3 is kept as 2 and -5 as -2.
    const float limit = m_caps.maxLodBias;
    m_inputs.mipmapBias = bias < -limit ? -limit : (bias > limit ? limit : bias);
}

void GFXDevice::SetVertexLightsPerPass(uint8_t count)
{
    // 0 becomes 1 and 9 becomes 6.
    m_lightLimits[kLimitVertexLightsPerPass] = count < 1 ? 1 : (count > kMaxVertexLightsPerPass ? kMaxVertexLightsPerPass : count);
}

void GFXDevice::SetPixelLightsPerPass(uint8_t count)
{
    m_lightLimits[kLimitPixelLightsPerPass] = count < 1 ? 1 : (count > kMaxPixelLightsPerPass ? kMaxPixelLightsPerPass : count);
}

int GFXDevice::SetStereoEye(uint8_t eye)
{
    m_inputs.stereoEye = eye;
    return 1;
}

} // namespace EngineCore
} // namespace Orrery

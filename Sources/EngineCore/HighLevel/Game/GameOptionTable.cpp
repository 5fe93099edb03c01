/*
 * Turns option values into calls on the graphics, input and sound devices, the renderer, the main
 * render target and a few static engine settings. Storing and applying are separate steps: Store
 * checks only the index and writes the raw value, while Apply picks the action by index and does
 * its own checks on the value. A slot can therefore hold a value that had no effect. Kernel
 * objects are looked up again on every call and tested for null; if one is absent its action is
 * skipped, and it takes effect only when the option is applied again. Some actions read or write
 * other slots, so call order matters.
 */
#include "GameOptionTable.h"

#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Slots are 32-bit integers, so a float option is kept as its bit pattern, not converted: 1.0f is
// stored as 0x3F800000, not as 1. memcpy does this without breaking the aliasing rules.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Null while the Kernel has no renderer, so callers test the result before using it.
RendererShadowManager* ShadowManager()
{
    Renderer* renderer = Kernel::GetInstance()->GetRenderer();
    return renderer ? &renderer->GetShadowManager() : nullptr;
}

// The inverse of FloatBits, for the options whose slot holds float bits. A plain integer passed
// here would be read as a quite different number: 1 becomes a tiny denormal, not 1.0f.
float BitsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// 2 takes the program paths the back-end offers; lower qualities fall back to
// the fixed-function path where the device has one.
void ApplyShadersQuality(GFXDevice& device, uint32_t quality)
{
    bool programsOnly = !device.IsFixedFunctionOnly();
    // A quality above 2 matches no branch and leaves the device's shader paths as they were.
    if (quality == 2)
        device.SetShaderPaths(device.CanUseVertexPrograms(), device.CanUseFragmentPrograms());
    else if (quality == 1)
        device.SetShaderPaths(device.CanUseVertexPrograms(), programsOnly);
    else if (quality == 0)
        device.SetShaderPaths(programsOnly, programsOnly);
}

// Switches only the enabled state; the buffer count, size and filter settings stay as they are.
// Does nothing without a renderer.
void SetShadowsEnabled(bool enabled)
{
    if (RendererShadowManager* shadows = ShadowManager())
        shadows->SetEnabled(enabled);
}
} // namespace

// The order matters: the textures quality sets the anisotropy level that the
// anisotropy option then replaces.
void GameOptionTable::ApplyDefaults(const Targets& targets)
{
    // Applied from top to bottom. Textures quality 1 sets the anisotropy to 1 << 1 = 2 and writes
    // 2 to the anisotropy slot; the later anisotropy entry puts both back to 1. Options not listed
    // here or set below, such as full screen, the shadows quality and the master volume, keep
    // whatever value they had.
    static const struct
    {
        GameOption index;
        uint32_t value;
    } kDefaults[] = {
        {kOptionTexturesQuality, 1},
        {kOptionBloomFilterQuality, 1},
        {kOptionSwapInterval, 0},
        {kOptionTerrainsQuality, 0},
        {kOptionNetworkStreams, 1},
        {kOptionShadersQuality, 2},
        {kOptionViewportRotation, 0},
        {kOptionAutomaticVirtualKeyboard, 0},
        {kOptionDynamicShadowsBufferCount, 4},
        {kOptionDynamicShadowsBufferSize, 1024},
        {kOptionDynamicShadowsScreenSpaceBlur, 1},
        {kOptionDynamicShadowsPCFSampleCount, 0},
        {kOptionDynamicShadowsConstantSampling, 0},
        {kOptionDynamicShadowsScreenSpaceBlurPassCount, 1},
        {kOptionDynamicShadowsScreenSpaceBlurBufferDownScaleU, 1},
        {kOptionDynamicShadowsScreenSpaceBlurBufferDownScaleV, 1},
        {kOptionHardwareOcclusion, 1},
        {kOptionRenderingEnabled, 1},
        {kOptionMaxEventBouncesPerFrame, 512},
        {kOptionMaxLightmapSize, 4096},
        {kOptionMaxDynamicFontSize, 4096},
        {kOptionUseSoftParticles, 0},
        {kOptionUseLowResolutionParticles, 0},
        {kOptionTexturesAnisotropyLevel, 1},
        {kOptionUseAutomaticRuntimeBatching, 1},
        {kOptionUseSlopeScaleDepthBias, 1},
        {kOptionDynamicLightingMaxVertexLightsPerPass, 6},
        {kOptionDynamicLightingMaxPixelLightsPerPass, 12},
        {kOptionSlot71, 128},
        {kOptionParticlesEnabled, 1},
        {kOptionParticlesRotationEnabled, 1},
        {kOptionHomeButtonMenuAllowed, 1},
        {kOptionMaxJoypadsAllowed, 8},
        {kOptionNativeStringPoolSize, 1048576},
        {kOptionAudioSpatializationEnabled, 1},
        {kOptionNetworkSocketTimeout, 5},
        {kOptionDistantEnvironmentSendMethod, 1},
        {kOptionMeshSkinningMaxJointsPerVertex, 4},
        {kOptionBakeAnimations, 1},
        {kOptionMaxParticlesPerEmitter, 8192},
    };
    for (const auto& option : kDefaults)
        StoreAndApply(option.index, option.value, targets);
    // The float options are set apart from the table because their values must go through
    // FloatBits. Apply has no case for the stereoscopic slots, so these calls only store.
    StoreAndApply(kOptionStereoscopic3DSeparation, FloatBits(0.064f), targets);
    StoreAndApply(kOptionStereoscopic3DConvergence, FloatBits(0.0f), targets);
    // Relies on the four coefficients having consecutive indexes, 63 to 66.
    for (uint32_t index = kOptionStereoscopic3DDistortionCoefficient0;
         index <= kOptionStereoscopic3DDistortionCoefficient3; ++index)
        StoreAndApply(index, FloatBits(0.0f), targets);
    StoreAndApply(kOptionStereoscopic3DDistortionScaleX, FloatBits(1.0f), targets);
    StoreAndApply(kOptionStereoscopic3DDistortionScaleY, FloatBits(1.0f), targets);
    StoreAndApply(kOptionStereoscopic3DDistortionCenterOffsetX, FloatBits(0.0f), targets);
    StoreAndApply(kOptionStereoscopic3DDistortionCenterOffsetY, FloatBits(0.0f), targets);
}

// Stores before applying, because Apply may read slots or overwrite them with implied values. An
// index that Store refuses never reaches Apply.
void GameOptionTable::StoreAndApply(uint32_t index, uint32_t value, const Targets& targets)
{
    if (Store(index, value))
        Apply(index, value, targets);
}

bool GameOptionTable::Store(uint32_t index, uint32_t value)
{
    // Only the index is checked, never the value. Index 95 is the last accepted; 96 is refused
    // with a warning and changes nothing. This check also keeps script-supplied numbers from
    // writing past the array.
    if (index >= kOptionCount)
    {
        Log::WarningF(kLogCategoryGame, "Ignored option %u: option indexes end at %u", static_cast<unsigned>(index),
                      static_cast<unsigned>(kOptionCount - 1));
        return false;
    }
    m_values[index] = value;
    return true;
}

// Expands one quality level into four shadow settings. The level must be 1 to 5, which Apply
// ensures before calling; level 0 would wrap the table index.
void GameOptionTable::ApplyShadowQuality(uint32_t level)
{
    // One row per level, from 1 to 5. Level 1 is three buffers without blur or extra samples;
    // level 4 is four buffers with blur and 4 samples. The buffer size is 1024 in every row.
    static const struct
    {
        uint32_t count, blur, samples, size;
    } kLevels[] = {{3, 0, 0, 1024}, {3, 1, 0, 1024}, {4, 1, 0, 1024}, {4, 1, 4, 1024}, {4, 1, 8, 1024}};
    const auto& settings = kLevels[level - 1];
    if (RendererShadowManager* shadows = ShadowManager())
    {
        shadows->SetEnabled(true);
        shadows->SetBufferCount(settings.count);
        shadows->SetScreenSpaceBlur(settings.blur != 0);
        shadows->SetPCFSampleCount(settings.samples);
        shadows->SetBufferSize(settings.size);
    }
    // The implied slots are written directly, since the shadow manager already has the values, and
    // also when there is no renderer, so that Get reports what the level stands for.
    m_values[kOptionDynamicShadowsBufferCount] = settings.count;
    m_values[kOptionDynamicShadowsScreenSpaceBlur] = settings.blur;
    m_values[kOptionDynamicShadowsPCFSampleCount] = settings.samples;
    m_values[kOptionDynamicShadowsBufferSize] = settings.size;
}

// One case per option index that acts; the others are only stored.
void GameOptionTable::Apply(uint32_t index, uint32_t value, const Targets& targets)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    GFXRenderTarget* target = Kernel::GetInstance()->GetMainRenderTarget();
    RendererShadowManager* shadows = ShadowManager();
    switch (index)
    {
    case kOptionFullscreen:
        // The size comes from the width and height slots, so these must be stored first; storing
        // them later does not resize until this option is applied again. The casts keep the low 16
        // bits of each.
        if (!targets.hostTakesFullscreen && device)
        {
            if (value == 0)
                device->LeaveFullScreen();
            else
                device->EnterFullScreen(static_cast<uint16_t>(m_values[kOptionFullscreenWidth]),
                                        static_cast<uint16_t>(m_values[kOptionFullscreenHeight]));
        }
        break;
    case kOptionTexturesQuality:
        // Qualities 0 to 4 become anisotropy 1, 2, 4, 8 and 16. The anisotropy slot follows even
        // without a device; higher values change neither.
        if (value <= 4)
        {
            if (device)
                device->SetAnisotropy(1u << value);
            m_values[kOptionTexturesAnisotropyLevel] = 1u << value;
        }
        break;
    case kOptionDynamicShadowsQuality:
        // Level 0 only disables shadows and leaves the implied slots alone, while 1 to 5 rewrite
        // them. Higher levels are ignored.
        if (value == 0)
            SetShadowsEnabled(false);
        else if (value <= 5)
            ApplyShadowQuality(value);
        break;
    case kOptionSwapInterval:
        if (device && value <= 4)
            device->SetSwapInterval(value);
        break;
    case kOptionBloomFilterQuality:
        if (target)
            target->SetBloomEnabled(value != 0);
        break;
    case kOptionShadersQuality:
        if (device)
            ApplyShadersQuality(*device, value);
        break;
    case kOptionViewportRotation:
        if (value <= 3)
        {
            // Indexed by the option value, hence the range check above: 1 gives -90 and 3 gives
            // 90. The device, the input and the status bar all get the same angle, so that they
            // stay in step.
            static const int16_t kAngles[] = {0, -90, 180, 90};
            if (device)
                device->SetRotationAngle(kAngles[value]);
            if (INPDevice* input = Kernel::GetInstance()->GetINPDevice())
                input->SetRotationAngle(kAngles[value]);
            System::SetStatusBarOrientation(kAngles[value]);
        }
        break;
    case kOptionDynamicShadowsBufferCount:
        // Zero disables shadows without passing a count of 0 on. A count of 1 to 4 also enables
        // them, so this option can undo a shadows quality of 0.
        if (value == 0)
            SetShadowsEnabled(false);
        else if (value <= 4)
        {
            if (shadows)
            {
                shadows->SetEnabled(true);
                shadows->SetBufferCount(value & 0xFFFF);
            }
        }
        else
            Log::Warning(kLogCategoryNone, "kOptionDynamicShadowsBufferCount : invalid parameter (use 0, 1, 2, 3 or 4)");
        break;
    case kOptionDynamicShadowsBufferSize:
        // A power of two has a single bit set, so value & (value - 1) is 0: 1024 & 1023 is 0, but
        // 1000 & 999 is 992 and is refused. The value is checked before the manager, so the
        // warning appears even without a renderer.
        if (value < 128 || value > 4096 || (value & (value - 1)) != 0)
            Log::Warning(kLogCategoryNone,
                         "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)");
        else if (shadows)
            shadows->SetBufferSize(value);
        break;
    case kOptionDynamicShadowsScreenSpaceBlur:
        if (shadows)
            shadows->SetScreenSpaceBlur(value != 0);
        break;
    case kOptionDynamicShadowsPCFSampleCount:
        // Other counts are ignored without a warning, though the slot keeps them.
        if (shadows && (value == 0 || value == 4 || value == 8))
            shadows->SetPCFSampleCount(value);
        break;
    case kOptionDynamicShadowsConstantSampling:
        if (shadows)
            shadows->SetConstantSampling(value != 0);
        break;
    case kOptionHardwareOcclusion:
        if (Renderer* renderer = Kernel::GetInstance()->GetRenderer())
            renderer->GetOcclusionManager().SetEnabled(value != 0);
        break;
    case kOptionAudioMasterVolume:
        // The slot is a percentage: 50 becomes 0.5 and 100 becomes 1.0. No upper limit is applied
        // here.
        if (SNDDevice* sound = Kernel::GetInstance()->GetSNDDevice())
            sound->SetMasterVolume(static_cast<float>(value) * 0.01f);
        break;
    case kOptionTexturesAnisotropyLevel:
        // Zero needs its own test because it would pass the power-of-two check. What remains is 1,
        // 2, 4, 8 and 16, the same levels the textures quality can set; whichever option is
        // applied last wins.
        if (device && value != 0 && value <= 16 && (value & (value - 1)) == 0)
            device->SetAnisotropy(value);
        break;
    case kOptionTexturesMipmapBias:
        if (device)
            device->SetMipmapBias(BitsFloat(value));
        break;
    case kOptionRenderingEnabled:
        // The device takes the opposite sense, so the option is inverted: 0 disables rendering.
        if (device)
            device->SetRenderingDisabled(value == 0);
        break;
    case kOptionMaxEventBouncesPerFrame:
        if (targets.messageManager)
            targets.messageManager->SetMaxEventBouncesPerFrame(value);
        break;
    case kOptionPrioritizeEventBounces:
        if (targets.messageManager)
            targets.messageManager->SetPrioritizeEventBounces(value != 0);
        break;
    case kOptionDumpShaders:
        if (device)
            device->SetShaderDumpEnabled(value != 0);
        break;
    case kOptionUseSoftParticles:
        if (Renderer* renderer = Kernel::GetInstance()->GetRenderer())
            renderer->SetSoftParticlesEnabled(value != 0);
        break;
    case kOptionDynamicShadowsDepthBias:
        if (shadows)
            shadows->SetDepthBias(BitsFloat(value));
        break;
    case kOptionDynamicShadowsScreenSpaceBlurPassCount:
        if (shadows && value <= 4)
            shadows->SetBlurPassCount(value);
        break;
    case kOptionDynamicShadowsScreenSpaceBlurBufferDownScaleU:
        if (shadows && value <= 3)
            shadows->SetBlurDownScaleU(value);
        break;
    case kOptionDynamicShadowsScreenSpaceBlurBufferDownScaleV:
        if (shadows && value <= 3)
            shadows->SetBlurDownScaleV(value);
        break;
    case kOptionUseAutomaticRuntimeBatching:
        if (Renderer* renderer = Kernel::GetInstance()->GetRenderer())
            renderer->SetRuntimeBatchingEnabled(value != 0);
        break;
    case kOptionUseSlopeScaleDepthBias:
        if (device)
            device->SetSlopeScaleDepthBiasEnabled(value != 0);
        break;
    case kOptionDynamicLightingMaxVertexLightsPerPass:
        // The low byte is taken first and then capped: 200 gives 6, while 256 has a low byte of 0
        // and gives 0. The pixel light case below works the same way with a cap of 12.
        if (device)
            device->SetVertexLightsPerPass(static_cast<uint8_t>(Min(value & 0xFF, 6)));
        break;
    case kOptionDynamicLightingMaxPixelLightsPerPass:
        if (device)
            device->SetPixelLightsPerPass(static_cast<uint8_t>(Min(value & 0xFF, 12)));
        break;
    case kOptionUseLowResolutionParticles:
        if (Renderer* renderer = Kernel::GetInstance()->GetRenderer())
            renderer->SetLowResolutionParticlesEnabled(value != 0);
        break;
    case kOptionUseOffscreenRendering:
        if (target)
            target->EnableOffscreenRendering(value != 0);
        break;
    case kOptionOffscreenRenderingBufferWidth:
        if (target)
            target->SetOffscreenWidth(static_cast<uint16_t>(value));
        break;
    case kOptionOffscreenRenderingBufferHeight:
        if (target)
            target->SetOffscreenHeight(static_cast<uint16_t>(value));
        break;
    case kOptionOffscreenRenderingBlitToScreen:
        if (target)
            target->SetBlitToScreenEnabled(value != 0);
        break;
    case kOptionParticlesRotationEnabled:
        // A static setting, so it needs no Kernel object and no null check.
        GFXParticleSystem::SetRotationEnabled(value != 0);
        break;
    case kOptionHomeButtonMenuAllowed:
        if (INPDevice* input = Kernel::GetInstance()->GetINPDevice())
            input->SetHomeButtonMenuAllowed(value != 0);
        break;
    case kOptionMaxJoypadsAllowed:
        if (INPDevice* input = Kernel::GetInstance()->GetINPDevice())
            input->SetJoypadLimit(value & 0xFF);
        break;
    case kOptionNativeStringPoolSize:
        if (targets.scriptHost)
            targets.scriptHost->SetNativeStringPoolSize(value);
        break;
    case kOptionAudioSpatializationEnabled:
        if (SNDDevice* sound = Kernel::GetInstance()->GetSNDDevice())
            sound->EnableSpatialization(value != 0);
        break;
    case kOptionMeshSkinningMaxJointsPerVertex:
        GFXVertexBuffer::SetSkinInfluenceLimit(value);
        break;
    case kOptionMaxDynamicFontSize:
        GFXFont::SetMaxDynamicFontSize(value);
        break;
    case kOptionParticlesEnabled:
        GFXParticleSystem::SetParticlesEnabled(value != 0);
        break;
    case kOptionBakeAnimations:
        AnimClip::SetBakeOnLoad(value != 0);
        break;
    case kOptionMaxParticlesPerEmitter:
        // Capped before the cast to 16 bits: 70000 becomes 8192, where the cast alone would wrap
        // it to 4464.
        GFXParticleSystem::SetMaxParticlesPerEmitter(static_cast<uint16_t>(Min(value, 8192)));
        break;
    case kOptionSlot71:
        if (Renderer* renderer = Kernel::GetInstance()->GetRenderer())
            renderer->SetOptionLimit(value);
        break;
    // Slots without an action end here, among them the full-screen width and height, which are
    // read when full screen is entered.
    default:
        break;
    }
}

} // namespace EngineCore
} // namespace Orrery

/*
 * Turns numbered game options into engine state. SetOption stores a value and, when asked to apply
 * it, tells the option callback and then hands the value to ApplyOption, which passes it to the
 * graphics device, render target, shadow manager, sound, input or another subsystem. Values travel
 * as 32-bit integers, so fractional options carry the bit pattern of a float. Subsystems are
 * looked up each time an option is applied, and one that is absent is skipped while the stored
 * value remains. ApplyOptionDefaults sends the starting values down the same path, in table order.
 */
#include "Game.h"

#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Copies the bytes instead of converting the number: 1.0f becomes 0x3F800000, not 1. BitsFloat
// undoes it. memcpy is used because reading a float through an integer pointer would break the
// aliasing rules.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Null while the kernel has no renderer, so callers test the result before use.
RendererShadowManager* ShadowManager()
{
    Renderer* renderer = Kernel::GetInstance()->GetRenderer();
    return renderer ? &renderer->GetShadowManager() : nullptr;
}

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
    // A quality above 2 matches no branch and leaves the shader paths as they were.
    if (quality == 2)
        device.SetShaderPaths(device.CanUseVertexPrograms(), device.CanUseFragmentPrograms());
    else if (quality == 1)
        device.SetShaderPaths(device.CanUseVertexPrograms(), programsOnly);
    else if (quality == 0)
        device.SetShaderPaths(programsOnly, programsOnly);
}

void SetShadowsEnabled(bool enabled)
{
    if (RendererShadowManager* shadows = ShadowManager())
        shadows->SetEnabled(enabled);
}
} // namespace

// The order matters: option 1 sets the anisotropy level option 23 then replaces.
void Game::ApplyOptionDefaults()
{
    static const struct
    {
        uint32_t index;
        uint32_t value;
    } kDefaults[] = {
        {1, 1},     {5, 1},     {4, 0},     {9, 0},     {10, 1},    {11, 2},    {12, 0},    {13, 0},
        {16, 4},    {17, 1024}, {18, 1},    {19, 0},    {20, 0},    {37, 1},    {38, 1},    {39, 1},
        {21, 1},    {25, 1},    {27, 512},  {33, 4096}, {50, 4096}, {34, 0},    {45, 0},    {23, 1},
        {40, 1},    {41, 1},    {43, 6},    {44, 12},   {71, 128},  {60, 1},    {51, 1},    {52, 1},
        {53, 8},    {54, 1048576}, {55, 1}, {56, 5},    {57, 1},    {59, 4},    {61, 1},    {62, 8192},
    };
    // Each default goes through SetOption with apply set to 1, so it reaches the option callback
    // and the subsystem as a later change would. Entries 16 to 19 give the same four shadow
    // settings as level 3 of ApplyShadowQuality.
    for (const auto& option : kDefaults)
        SetOption(option.index, option.value, 1);
    // Fractional defaults must be passed as bits; a plain 0.064f would be converted to the integer
    // 0. Options 31, 32 and 63 to 70 have no case in ApplyOption, so they are stored and announced
    // only.
    SetOption(31, FloatBits(0.064f), 1);
    SetOption(32, FloatBits(0.0f), 1);
    for (uint32_t index = 63; index <= 66; ++index)
        SetOption(index, FloatBits(0.0f), 1);
    SetOption(67, FloatBits(1.0f), 1);
    SetOption(68, FloatBits(1.0f), 1);
    SetOption(69, FloatBits(0.0f), 1);
    SetOption(70, FloatBits(0.0f), 1);
}

void Game::SetOption(uint32_t index, uint32_t value, int apply)
{
    // Checked before the write, since the index goes straight into m_options.
    if (index >= kOptionCount)
    {
        Log::WarningF(kLogCategoryGame, "Ignored option %u: option indexes end at %u", static_cast<unsigned>(index),
                      static_cast<unsigned>(kOptionCount - 1));
        return;
    }
    // Stored before ApplyOption checks the range, so a value rejected there can still be read back
    // from the option. Option 17 set to 300 logs a warning and leaves the shadow buffers alone,
    // yet m_options[17] holds 300.
    m_options[index] = value;
    // Any apply value other than 1 stores silently: no callback and no effect on the engine.
    if (apply != 1)
        return;
    // The callback runs after the store and before the engine reacts, so it finds the new value
    // already in m_options.
    if (m_callbacks.optionChanged.function)
        m_callbacks.optionChanged.function(this, index, value, m_callbacks.optionChanged.userData);
    ApplyOption(index, value);
}

// Expands one level into four shadow settings. The level must be 1 to 5 because it indexes the
// table as level - 1; ApplyOption handles 0 and larger values before calling. Level 4, for
// example, gives 4 buffers, blur on, 4 samples and a size of 1024.
void Game::ApplyShadowQuality(uint32_t level)
{
    static const struct
    {
        uint32_t count, blur, samples, size;
    } kLevels[] = {{3, 0, 0, 1024}, {3, 1, 0, 1024}, {4, 1, 0, 1024}, {4, 1, 4, 1024}, {4, 1, 8, 1024}};
    const auto& settings = kLevels[level - 1];
    if (RendererShadowManager* shadows = ShadowManager())
    {
        shadows->SetEnabled(true);
        shadows->SetBufferCount(settings.count);
        shadows->SetScreenSpaceBlurEnabled(settings.blur != 0);
        shadows->SetPCFSampleCount(settings.samples);
        shadows->SetBufferSize(settings.size);
    }
    // Written directly rather than through SetOption, so options 16 to 19 agree with the level
    // without further callbacks or a second application. This happens even without a shadow
    // manager.
    m_options[16] = settings.count;
    m_options[18] = settings.blur;
    m_options[19] = settings.samples;
    m_options[17] = settings.size;
}

// One case per option index that acts; the others are only stored.
void Game::ApplyOption(uint32_t index, uint32_t value)
{
    // Each of these pointers may be null, so every case tests the ones it uses.
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    GFXRenderTarget* target = Kernel::GetInstance()->GetMainRenderTarget();
    RendererShadowManager* shadows = ShadowManager();
    switch (index)
    {
    case 0:
        // When a callback is set, SetOption has already passed it the new value, and the device is
        // not switched here. Otherwise the size comes from options 14 and 15, which have no case
        // of their own: store them before applying option 0.
        if (!m_callbacks.optionChanged.function && device)
        {
            if (value == 0)
                device->LeaveFullScreen();
            else
                device->EnterFullScreen(static_cast<uint16_t>(m_options[14]), static_cast<uint16_t>(m_options[15]));
        }
        break;
    case 1:
        // The value is an exponent: 0 to 4 give levels 1, 2, 4, 8 and 16. Option 23 holds the
        // level itself and is kept in step, even without a device.
        if (value <= 4)
        {
            if (device)
                device->SetAnisotropy(1u << value);
            m_options[23] = 1u << value;
        }
        break;
    case 2:
        if (value == 0)
            SetShadowsEnabled(false);
        else if (value <= 5)
            ApplyShadowQuality(value);
        break;
    case 4:
        if (device && value <= 4)
            device->SetSwapInterval(value);
        break;
    case 5:
        if (target)
            target->SetBloomEnabled(value != 0);
        break;
    case 11:
        if (device)
            ApplyShadersQuality(*device, value);
        break;
    case 12:
        // The value counts quarter turns and indexes kAngles, so it must stay below 4. Device,
        // input and status bar receive the same angle; if one were left out, the picture and the
        // input would no longer line up.
        if (value <= 3)
        {
            static const int16_t kAngles[] = {0, -90, 180, 90};
            if (device)
                device->SetRotationAngle(kAngles[value]);
            if (INPDevice* input = Kernel::GetInstance()->GetINPDevice())
                input->SetRotationAngle(kAngles[value]);
            System::SetStatusBarOrientation(kAngles[value]);
        }
        break;
    case 16:
        // 0 turns shadows off and leaves the buffer count as it was; 1 to 4 also turn them on
        // again.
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
    case 17:
        // A power of two has a single bit set, so ANDing it with itself minus 1 gives 0. 512 & 511
        // is 0 and passes; 300 & 299 is 296 and is refused.
        if (value < 128 || value > 4096 || (value & (value - 1)) != 0)
            Log::Warning(kLogCategoryNone,
                         "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)");
        else if (shadows)
            shadows->SetBufferSize(value);
        break;
    case 18:
        if (shadows)
            shadows->SetScreenSpaceBlurEnabled(value != 0);
        break;
    case 19:
        if (shadows && (value == 0 || value == 4 || value == 8))
            shadows->SetPCFSampleCount(value);
        break;
    case 20:
        if (shadows)
            shadows->SetConstantSamplingEnabled(value != 0);
        break;
    case 21:
        if (Renderer* renderer = Kernel::GetInstance()->GetRenderer())
            renderer->GetOcclusionManager().SetEnabled(value != 0);
        break;
    case 22:
        if (SNDDevice* sound = Kernel::GetInstance()->GetSNDDevice())
            sound->SetMasterVolume(static_cast<float>(value) * 0.01f);
        break;
    case 23:
        // Accepts 1, 2, 4, 8 and 16. Zero needs its own test because it would pass the
        // power-of-two check.
        if (device && value != 0 && value <= 16 && (value & (value - 1)) == 0)
            device->SetAnisotropy(value);
        break;
    case 24:
        if (device)
            device->SetMipmapBias(BitsFloat(value));
        break;
    case 25:
        if (device)
            device->SetRenderingDisabled(value == 0);
        break;
    case 27:
        if (m_messageManager)
            m_messageManager->SetMaxEventBouncesPerFrame(value);
        break;
    case 28:
        if (m_messageManager)
            m_messageManager->SetPrioritizeEventBounces(value != 0);
        break;
    case 29:
        if (device)
            device->SetShaderDumpEnabled(value != 0);
        break;
    case 34:
        if (Renderer* renderer = Kernel::GetInstance()->GetRenderer())
            renderer->SetSoftParticlesEnabled(value != 0);
        break;
    case 36:
        if (shadows)
            shadows->SetDepthBias(BitsFloat(value));
        break;
    case 37:
        if (shadows && value <= 4)
            shadows->SetBlurPassCount(value);
        break;
    case 38:
        if (shadows && value <= 3)
            shadows->SetBlurDownScaleU(value);
        break;
    case 39:
        if (shadows && value <= 3)
            shadows->SetBlurDownScaleV(value);
        break;
    case 40:
        if (Renderer* renderer = Kernel::GetInstance()->GetRenderer())
            renderer->SetRuntimeBatchingEnabled(value != 0);
        break;
    case 41:
        if (device)
            device->SetSlopeScaleDepthBiasEnabled(value != 0);
        break;
    case 43:
        if (device)
            device->SetVertexLightsPerPass(static_cast<uint8_t>(Min(value & 0xFF, 6)));
        break;
    case 44:
        if (device)
            device->SetPixelLightsPerPass(static_cast<uint8_t>(Min(value & 0xFF, 12)));
        break;
    case 45:
        if (Renderer* renderer = Kernel::GetInstance()->GetRenderer())
            renderer->SetLowResolutionParticlesEnabled(value != 0);
        break;
    case 46:
        if (target)
            target->EnableOffscreenRendering(value != 0);
        break;
    case 47:
        if (target)
            target->SetOffscreenWidth(static_cast<uint16_t>(value));
        break;
    case 48:
        if (target)
            target->SetOffscreenHeight(static_cast<uint16_t>(value));
        break;
    case 49:
        if (target)
            target->SetBlitToScreenEnabled(value != 0);
        break;
    case 51:
        // A static setting shared by all particle systems, so no instance is looked up. Options 59
        // to 62 are static in the same way.
        GFXParticleSystem::SetRotationEnabled(value != 0);
        break;
    case 52:
        if (INPDevice* input = Kernel::GetInstance()->GetINPDevice())
            input->SetHomeButtonMenuAllowed(value != 0);
        break;
    case 53:
        if (INPDevice* input = Kernel::GetInstance()->GetINPDevice())
            input->SetJoypadLimit(value & 0xFF);
        break;
    case 54:
        if (m_scriptHost)
            m_scriptHost->SetNativeStringPoolSize(value);
        break;
    case 55:
        if (SNDDevice* sound = Kernel::GetInstance()->GetSNDDevice())
            sound->SetSpatializationEnabled(value != 0);
        break;
    case 59:
        GFXSkeleton::SetMaxJointsPerVertex(value);
        break;
    case 60:
        GFXParticleSystem::SetParticlesEnabled(value != 0);
        break;
    case 61:
        AnimController::SetBakingEnabled(value != 0);
        break;
    case 62:
        // Capped before the cast, so a large value cannot wrap in 16 bits: 100000 gives 8192.
        GFXParticleSystem::SetMaxParticlesPerEmitter(static_cast<uint16_t>(Min(value, 8192)));
        break;
    case 71:
        if (Renderer* renderer = Kernel::GetInstance()->GetRenderer())
            renderer->SetOptionLimit(value);
        break;
    default:
        break;
    }
}

} // namespace EngineCore
} // namespace Orrery

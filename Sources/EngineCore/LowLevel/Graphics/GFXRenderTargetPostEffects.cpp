// The post-render effect chain of a render target: where the frame is drawn
// (window, framebuffer 0, or the offscreen ping-pong pair), the passes after
// the opaque geometry and those at the end of a camera pass, each a
// full-target special pass of the device.
#include "GFXRenderTarget.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Blend presets of the device's special passes, by the chain's modes.
const uint32_t kBlendNormal = 0;
const uint32_t kBlendWeighted = 1;
const uint32_t kBlendMultiply = 2;
const uint32_t kBlendAdd = 4;
const float kHistoryLimit = 0.99f;
const float kStrengthLimit = 0.999f;
const float kBloomMotionEpsilon = 1e-6f;
// Bloom blur rounds beyond this change nothing visible and only cost.
const int32_t kBloomMaxRounds = 64;

GFXDevice* ChainDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetGFXDevice() : nullptr;
}

// A colour channel byte from a float: truncated, clamped to 0..255; NaN is 0.
uint32_t ChannelByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? 255u : static_cast<uint32_t>(value);
}

// Opaque colour from three 0..255 channel values.
GFXColor ChainColor(float r, float g, float b)
{
    return (ChannelByte(r) << 24) | (ChannelByte(g) << 16) | (ChannelByte(b) << 8) | 0xFFu;
}

// A weight in 0..limit; NaN and negatives are 0.
float ChainWeight(float value, float limit)
{
    if (!(value > 0.0f))
        return 0.0f;
    return value < limit ? value : limit;
}

// The slots that may be the final pass, latest-running first; slots 1, 2,
// 5, 6, 8 and 10 never are.
const uint32_t kFinalPassOrder[] = {GFXRenderTarget::kEffectLensDistortion, GFXRenderTarget::kEffectDistortionMesh,
                                    GFXRenderTarget::kEffectTexturePass,    GFXRenderTarget::kEffectMotionBlur,
                                    GFXRenderTarget::kEffectGamma,          GFXRenderTarget::kEffectGrading,
                                    GFXRenderTarget::kEffectMonochrome,     GFXRenderTarget::kEffectContrast,
                                    GFXRenderTarget::kEffectBloom,          GFXRenderTarget::kEffectDistortionMap,
                                    GFXRenderTarget::kEffectDistortion};

// One special pass: begun, drawn by draw() when it began, ended and reported
// to the device's observer. Whether it drew.
template <typename Draw>
bool RunPass(GFXDevice& device, uint32_t kind, const GFXTexture* texture, const GFXTexture* second, uint32_t preset,
             std::initializer_list<float> values, Draw draw)
{
    GFXDevice::SpecialPassRecord record{kind, texture, second, preset, {}, 0, false};
    uint32_t i = 0;
    for (float value : values)
    {
        if (i < 4)
            record.values[i++] = value;
    }
    if (device.BeginSpecialPass())
    {
        record.drawn = draw() != 0;
        device.EndSpecialPass();
    }
    device.ReportSpecialPass(record);
    return record.drawn;
}
} // namespace

void GFXRenderTarget::PrepareEffects()
{
    GFXDevice* device = ChainDevice();
    m_effectFlags &= ~kStateFrameInFramebuffer0;
    m_pingPong = 0;
    if (!device)
        return;
    if (m_effectEnabled[kEffectAmbientOcclusion])
    {
        if (!m_offscreenActive)
        {
            m_offscreenWidth = m_currentContext ? m_currentContext->GetSurfaceWidth() : m_width;
            m_offscreenHeight = m_currentContext ? m_currentContext->GetSurfaceHeight() : m_height;
            m_offscreenActive = true;
        }
        const bool made = EnsureFramebuffer(kFbo0) && EnsureFramebuffer(kFbo1) && EnsureFramebuffer(kFbo2) &&
                          EnsureBlurPyramid() && EnsureFramebuffer(kFboHalf);
        m_ambientOcclusionReady = made && device->CanUseFragmentPrograms();
        if (!EnsureFramebuffer(kFbo0) || !EnsureFramebuffer(kFbo1))
            m_offscreenActive = false;
    }
    else
    {
        m_ambientOcclusionReady = false;
    }
    m_presentOffscreen = m_offscreenRequested ? m_blitToScreen : m_offscreenActive;

    bool bound = false;
    if (m_offscreenActive)
    {
        m_boundFrameFbo = m_ambientOcclusionReady ? kFbo2 : kFbo0;
        bound = BindFramebuffer(m_boundFrameFbo);
    }
    else if (ShouldRedirectIntoFramebuffer0(*device))
    {
        m_boundFrameFbo = kFbo0;
        bound = BindFramebuffer(kFbo0);
    }
    if (!bound)
    {
        m_boundFrameFbo = kNoFramebuffer;
        return;
    }
    ClearBoundFramebuffer();
    m_effectFlags |= kStateFrameInFramebuffer0;
}

// With exactly one frame-reading effect and no history or depth pass, the
// scene goes straight into framebuffer 0 so that no copy is needed.
bool GFXRenderTarget::ShouldRedirectIntoFramebuffer0(GFXDevice& device)
{
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel || !kernel->GetCurrentGame() || !device.GetFragmentProgramPath() ||
        !device.GetCapabilities().framebufferObjects)
        return false;
    for (uint32_t slot : {kEffectMotionBlur, kEffectDepthBlur, kEffectSceneEffect8, kEffectVelocityBlur})
    {
        if (m_effectEnabled[slot])
            return false;
    }
    uint32_t count = 0;
    for (uint32_t slot : {kEffectBloom, kEffectMonochrome, kEffectDistortion, kEffectContrast, kEffectDistortionMap,
                          kEffectTexturePass, kEffectDistortionMesh, kEffectGamma, kEffectGrading,
                          kEffectLensDistortion})
        count += m_effectEnabled[slot] ? 1 : 0;
    return count == 1 && EnsureFramebuffer(kFbo0);
}

} // namespace EngineCore
} // namespace Orrery

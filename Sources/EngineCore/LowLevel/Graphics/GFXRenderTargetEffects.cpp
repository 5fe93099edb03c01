// The render target's effect resources: the lazily made frame copies,
// ping-pong framebuffers, blur pyramid and histories, their release,
// offscreen rendering and the copy getters the renderer's passes read.
#include "GFXRenderTarget.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <utility>

namespace Orrery {
namespace EngineCore {

namespace {
// Below this in either direction a target offers only the colour passes.
const uint16_t kEffectMinimumSize = 16;

GFXDevice* EffectDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetGFXDevice() : nullptr;
}

// Per texture: the right shift of the level's size and whether it holds depth.
struct EffectTextureShape
{
    uint8_t shift;
    bool depth;
};
const EffectTextureShape kEffectTextureShapes[] = {
    {0, false}, {0, false}, {0, true},  {0, true},  // colour 0, 1, depth 0, 1
    {1, false}, {1, true},  {2, false}, {2, true},  // half, quarter
    {0, false},                                     // occlusion auxiliary
    {1, false}, {1, false}, {2, false}, {2, false}, // pyramid half and quarter A, B
    {4, false}, {4, false},                         // pyramid sixteenth A, B
    {1, true},  {2, true},  {4, true},              // pyramid depths
    {0, false}, {0, true},                          // motion history
    {0, true},                                      // the frame's depth copy
};
static_assert(sizeof(kEffectTextureShapes) / sizeof(kEffectTextureShapes[0]) == 21, "one shape per effect texture");

// Per framebuffer: its colour and depth textures.
struct EffectFramebufferParts
{
    uint32_t color, depth;
};
} // namespace

bool GFXRenderTarget::SupportsEffects() const
{
    GFXDevice* device = EffectDevice();
    if (!device || !device->IsInitialized())
        return false;
    const GFXDevice::Capabilities& caps = device->GetCapabilities();
    return caps.framebufferObjects && caps.npotTextures && caps.renderToTexture;
}

uint16_t GFXRenderTarget::EffectWidth() const
{
    if (m_offscreenActive)
        return m_offscreenWidth;
    return m_currentContext ? m_currentContext->GetSurfaceWidth() : m_width;
}

uint16_t GFXRenderTarget::EffectHeight() const
{
    if (m_offscreenActive)
        return m_offscreenHeight;
    return m_currentContext ? m_currentContext->GetSurfaceHeight() : m_height;
}

GFXTexture* GFXRenderTarget::EnsureEffectTexture(uint32_t slot)
{
    if (slot >= kEffectTextureCount)
        return nullptr;
    if (m_effectTextures[slot])
        return m_effectTextures[slot];
    GFXDevice* device = EffectDevice();
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    const EffectTextureShape shape = kEffectTextureShapes[slot];
    const uint32_t width = EffectWidth() >> shape.shift, height = EffectHeight() >> shape.shift;
    if (!device || !factory || width == 0 || height == 0)
        return nullptr;
    auto* texture = static_cast<GFXTexture*>(factory->CreateTemporaryResource(kResourceTypeTexture));
    if (!texture)
        return nullptr;
    bool made = false;
    const GFXDevice::Capabilities& caps = device->GetCapabilities();
    // The frame's own depth keeps the window's precision (and a stencil)
    // where the device packs depth and stencil into one texture.
    const bool frameDepth = slot == kTexDepth0 || slot == kTexDepth1 || slot == kTexDepthCopy;
    if (frameDepth && caps.depthTextures && caps.packedDepthStencil)
    {
        made = texture->Create(GFXTexture::kFormatDepth24Stencil8, GFXTexture::kKindAttachment, 0, width, height, 1,
                               nullptr, 1, 0);
    }
    else if (shape.depth)
    {
        const uint8_t kind = caps.depthTextures ? GFXTexture::kKindAttachment : GFXTexture::kKindRenderbuffer;
        made = texture->CreateDepth24(width, height, 1, kind, 0, 0, nullptr, 0, 1);
    }
    else
    {
        // The frame copies follow a 16-bit colour buffer.
        const uint8_t* bits = caps.surfaceBits;
        const bool shallow = slot <= kTexColor1 && bits[0] + bits[1] + bits[2] + bits[3] <= 16 && bits[0] != 0;
        made = shallow ? texture->CreateRGB(width, height, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1)
                       : texture->CreateRGBA(width, height, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1);
    }
    if (!made)
    {
        texture->Release();
        return nullptr;
    }
    m_effectTextures[slot] = texture;
    return texture;
}

void GFXRenderTarget::ReleaseEffectTexture(uint32_t slot)
{
    if (m_effectTextures[slot])
        m_effectTextures[slot]->Release();
    m_effectTextures[slot] = nullptr;
}

// Where the device lets framebuffers share depth, the half and quarter
// framebuffers take the blur pyramid's depth of their size and the motion
// history takes the frame's, instead of depth textures of their own.
uint32_t GFXRenderTarget::SharedDepthSlot(uint32_t framebuffer, uint32_t depth)
{
    switch (framebuffer)
    {
    case kFboHalf:
        return kTexPyramidHalfDepth;
    case kFboQuarter:
        return kTexPyramidQuarterDepth;
    case kFboMotion:
        return kTexDepth0;
    default:
        return depth;
    }
}

bool GFXRenderTarget::EnsureFramebuffer(uint32_t slot)
{
    static const EffectFramebufferParts kParts[kEffectFramebufferCount] = {
        {kTexColor0, kTexDepth0},         {kTexColor1, kTexDepth1},           {kTexColor0, kTexDepth0},
        {kTexMotionColor, kTexMotionDepth}, {kTexHalfColor, kTexHalfDepth},   {kTexQuarterColor, kTexQuarterDepth},
        {kTexHalfA, kTexPyramidHalfDepth}, {kTexHalfB, kTexPyramidHalfDepth}, {kTexQuarterA, kTexPyramidQuarterDepth},
        {kTexQuarterB, kTexPyramidQuarterDepth}, {kTexSixteenthA, kTexPyramidSixteenthDepth},
        {kTexSixteenthB, kTexPyramidSixteenthDepth}, {kNoTexture, kTexDepthCopy},
    };
    if (m_framebuffers[slot])
        return true;
    GFXDevice* device = EffectDevice();
    if (!device)
        return false;
    // The occlusion pass reads the auxiliary texture beside framebuffer 2.
    if (slot == kFbo2 && !EnsureEffectTexture(kTexOcclusionAux))
        return false;
    const GFXDevice::Capabilities& caps = device->GetCapabilities();
    // The depth copy is drawn with colour writes off: a device that wants a
    // colour beside it gets the auxiliary texture, of the same size.
    uint32_t colorSlot = kParts[slot].color;
    if (colorSlot == kNoTexture && !caps.depthOnlyFramebuffers)
        colorSlot = kTexOcclusionAux;
    GFXTexture* color = colorSlot == kNoTexture ? nullptr : EnsureEffectTexture(colorSlot);
    GFXTexture* depth =
        EnsureEffectTexture(caps.sharedDepth ? SharedDepthSlot(slot, kParts[slot].depth) : kParts[slot].depth);
    if ((!color && colorSlot != kNoTexture) || !depth)
        return false;
    const bool made = slot < kFirstTextureFramebuffer ? device->CreateFBO(color, depth, 0, m_framebuffers[slot])
                                                      : device->CreateTextureFBO(color, depth, 0, m_framebuffers[slot]);
    if (!made)
    {
        m_framebuffers[slot] = 0;
        return false;
    }
    // The frame framebuffers start cleared; one bound now keeps its frame.
    if (slot <= kFbo2 && !device->GetInputDatas().boundFBO[0] && device->BindFBO(m_framebuffers[slot]))
    {
        ClearBoundFramebuffer();
        device->UnbindFBO();
    }
    return true;
}

void GFXRenderTarget::ClearBoundFramebuffer()
{
    GFXDevice* device = EffectDevice();
    if (device)
        device->Clear(true, true, true, true, device->GetInputDatas().clearColor, true, true, true, true);
}

void GFXRenderTarget::DestroyFramebuffer(uint32_t slot)
{
    GFXDevice* device = EffectDevice();
    if (!m_framebuffers[slot])
        return;
    if (device && slot < kFirstTextureFramebuffer)
        device->DestroyFBO(m_framebuffers[slot]);
    else if (device)
        device->DestroyTextureFBO(m_framebuffers[slot]);
    m_framebuffers[slot] = 0;
}

bool GFXRenderTarget::BindFramebuffer(uint32_t slot)
{
    GFXDevice* device = EffectDevice();
    if (!device || !EnsureFramebuffer(slot))
        return false;
    return slot < kFirstTextureFramebuffer ? device->BindFBO(m_framebuffers[slot])
                                           : device->BindTextureFBO(m_framebuffers[slot]);
}

void GFXRenderTarget::UnbindFramebuffer(uint32_t slot)
{
    GFXDevice* device = EffectDevice();
    if (!device)
        return;
    if (slot < kFirstTextureFramebuffer)
        device->UnbindFBO();
    else
        device->UnbindTextureFBO();
}

bool GFXRenderTarget::EnsureBlurPyramid()
{
    static const uint32_t kTextures[] = {kTexHalfA,      kTexHalfB,      kTexQuarterA,         kTexQuarterB,
                                         kTexSixteenthA, kTexSixteenthB, kTexPyramidHalfDepth, kTexPyramidQuarterDepth,
                                         kTexPyramidSixteenthDepth};
    for (uint32_t slot : kTextures)
    {
        if (!EnsureEffectTexture(slot))
        {
            for (uint32_t made : kTextures)
                ReleaseEffectTexture(made);
            for (uint32_t fbo = kFboHalfA; fbo <= kFboSixteenthB; ++fbo)
                DestroyFramebuffer(fbo);
            return false;
        }
    }
    bool all = true, created = false;
    for (uint32_t fbo = kFboHalfA; fbo <= kFboSixteenthB; ++fbo)
    {
        const bool existed = m_framebuffers[fbo] != 0;
        all = EnsureFramebuffer(fbo) && all;
        created = created || (!existed && m_framebuffers[fbo] != 0);
    }
    if (created)
    {
        const int w = EffectWidth(), h = EffectHeight();
        Log::MessageF(kLogCategoryRendering, "Created blur textures : %dx%d, %dx%d, %dx%d", w >> 1, h >> 1, w >> 2,
                      h >> 2, w >> 4, h >> 4);
    }
    return all;
}

int GFXRenderTarget::DestroyEffectResources(bool reinitialise)
{
    m_effectFlags = (m_effectFlags & kStateFrameInFramebuffer0) | kStateMotionHistoryInvalid |
                    kStateBloomHistoryInvalid | kStateVelocityHistoryInvalid;
    for (uint32_t slot = 0; slot < kEffectSlotCount; ++slot)
    {
        if (slot != kEffectColorLevels && slot != kEffectColorSaturation)
            m_effectAvailable[slot] = m_effectEnabled[slot] = false;
    }
    m_ambientOcclusionReady = false;
    // Released whatever the device offers now, so that nothing outlives a
    // device that lost its capabilities.
    for (uint32_t fbo = 0; fbo < kEffectFramebufferCount; ++fbo)
        DestroyFramebuffer(fbo);
    for (uint32_t texture = 0; texture < kEffectTextureCount; ++texture)
        ReleaseEffectTexture(texture);
    for (uint32_t resource = 0; resource < kEffectSlotCount; ++resource)
        SetEffectResource(resource, nullptr);
    if (!SupportsEffects())
        return 0;
    if (EffectWidth() < kEffectMinimumSize || EffectHeight() < kEffectMinimumSize)
        return 0;
    if (!reinitialise)
        return 1;

    for (uint32_t slot : {kEffectBloom, kEffectMotionBlur, kEffectMonochrome, kEffectDistortion, kEffectContrast,
                          kEffectVelocityBlur, kEffectDistortionMap, kEffectTexturePass, kEffectDistortionMesh,
                          kEffectGamma, kEffectGrading, kEffectLensDistortion})
        m_effectAvailable[slot] = true;
    const GFXDevice::Capabilities& caps = EffectDevice()->GetCapabilities();
    if (caps.depthTextures)
        m_effectAvailable[kEffectDepthBlur] = m_effectAvailable[kEffectSceneEffect8] = true;
    // The occlusion program needs fragment programs beside depth textures.
    if (caps.depthTextures && caps.fragmentPrograms)
        m_effectAvailable[kEffectAmbientOcclusion] = true;
    if (m_offscreenActive)
        m_offscreenActive = EnsureFramebuffer(kFbo0) && EnsureFramebuffer(kFbo1);
    return 1;
}

bool GFXRenderTarget::EnableOffscreenRendering(bool on)
{
    const bool accepted = on && SupportsEffects();
    m_offscreenRequested = accepted;
    if (accepted == m_offscreenActive)
        return m_offscreenActive;
    GFXDevice* device = EffectDevice();
    const uint16_t contextWidth = m_currentContext ? m_currentContext->GetSurfaceWidth() : m_width;
    const uint16_t contextHeight = m_currentContext ? m_currentContext->GetSurfaceHeight() : m_height;
    const uint32_t largest = device ? device->GetCapabilities().maxTextureSize : 0;
    auto size = [largest](uint16_t requested, uint16_t context) -> uint16_t {
        if (requested == 0)
            return context;
        return largest && requested > largest ? static_cast<uint16_t>(largest) : requested;
    };
    m_offscreenActive = accepted;
    m_offscreenWidth = size(m_requestedOffscreenWidth, contextWidth);
    m_offscreenHeight = size(m_requestedOffscreenHeight, contextHeight);
    // Both quarter turns swap, as the HUD treats them alike.
    if (device && device->GetRotationAngle() % 180 != 0)
        std::swap(m_offscreenWidth, m_offscreenHeight);
    if (accepted)
        Log::MessageF(kLogCategoryRendering, "Enabled offscreen rendering : %dx%d", static_cast<int>(m_offscreenWidth),
                      static_cast<int>(m_offscreenHeight));
    if (m_offscreenWidth != contextWidth || m_offscreenHeight != contextHeight)
    {
        DestroyEffectResources(false);
        DestroyEffectResources(true);
    }
    // Only what is missing is made: the resize above may have made both.
    if (m_offscreenActive)
        m_offscreenActive = EnsureFramebuffer(kFbo0) && EnsureFramebuffer(kFbo1);
    return m_offscreenActive;
}

bool GFXRenderTarget::CopyFrameInto(GFXTexture* texture)
{
    const bool copied = texture && CopyToTexture(texture) == 1;
    if (GFXDevice* device = EffectDevice())
        device->ReportSpecialPass({kPassFrameCopy, texture, nullptr, 0, {}, 0, copied});
    return copied;
}

GFXTexture* GFXRenderTarget::GetColorCopy(bool force)
{
    // While the frame is drawn into a framebuffer its own colour texture
    // cannot be its copy: the other of the pair takes it.
    const bool inFramebuffer = m_offscreenActive || (m_effectFlags & kStateFrameInFramebuffer0);
    const uint32_t slot = inFramebuffer ? (m_pingPong == 0 ? kTexColor1 : kTexColor0) : kTexColor0;
    GFXTexture* copy = EnsureEffectTexture(slot);
    if (!copy)
        return nullptr;
    if (force || !(m_effectFlags & kStateColorCopyCurrent))
    {
        if (!CopyFrameInto(copy))
            return nullptr;
        m_effectFlags |= kStateColorCopyCurrent;
    }
    return copy;
}

GFXTexture* GFXRenderTarget::GetDepthCopy(bool force)
{
    // Framebuffers 0 and 2, which the scene is drawn into, both hold it in
    // depth copy 0.
    if (m_depthFromWindow)
        return GetWindowDepthCopy(force);
    const bool inFramebuffer = m_offscreenActive || (m_effectFlags & kStateFrameInFramebuffer0) || m_depthRedirect;
    GFXTexture* depth = inFramebuffer ? EnsureEffectTexture(kTexDepth0) : nullptr;
    // A renderbuffer holds the depth but cannot be read.
    if (!depth || depth->GetKind() == GFXTexture::kKindRenderbuffer)
        return nullptr;
    if (m_boundFrameFbo != kFbo0 && m_boundFrameFbo != kFbo2)
        return depth;
    GFXTexture* copy = EnsureEffectTexture(kTexDepthCopy);
    if (!copy)
        return nullptr;
    if (force || !(m_effectFlags & kStateDepthCopyCurrent))
    {
        if (!CopyDepthInto(copy, depth))
            return nullptr;
        m_effectFlags |= kStateDepthCopyCurrent;
    }
    return copy;
}

int GFXRenderTarget::DrawColorCopy()
{
    GFXDevice* device = EffectDevice();
    GFXTexture* copy = m_effectTextures[kTexColor0];
    if (!device || !device->GetFragmentProgramPath() || !copy)
        return 0;
    int drawn = device->BeginSpecialPass();
    if (drawn)
    {
        drawn = device->DrawCopyPass(copy, 0);
        device->EndSpecialPass();
    }
    device->ReportSpecialPass({kPassCopy, copy, nullptr, 0, {}, 0, drawn != 0});
    return drawn;
}

} // namespace EngineCore
} // namespace Orrery

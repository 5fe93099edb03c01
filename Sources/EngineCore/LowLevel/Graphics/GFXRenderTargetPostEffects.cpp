// The post-render effect chain of a render target: where the frame is drawn
// (window, framebuffer 0, or the offscreen ping-pong pair), the copy of its
// depth, the passes after the opaque geometry and those at the end of a
// camera pass, each a full-target special pass of the device.
#include "GFXRenderTarget.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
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
// A history weight of 1 would show the old image forever. At 0.99 each new frame still contributes
// at least one hundredth.
const float kHistoryLimit = 0.99f;
const float kStrengthLimit = 0.999f;
// Below this feedback strength RunBloom uses the programs that read no history.
const float kBloomMotionEpsilon = 1e-6f;
const GFXColor kTransparentBlack = 0x00000000;
// Bloom blur rounds beyond this change nothing visible and only cost.
const int32_t kBloomMaxRounds = 64;

// Null without a kernel as well as without a device. PrepareEffects, BeginPostRenderEffects and
// ApplyPostRenderEffects check for that once. The Run, Present and End methods dereference the
// result unchecked, so they may be called only beneath such a check.
GFXDevice* ChainDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetGFXDevice() : nullptr;
}

// A colour channel byte from a float: truncated, clamped to 0..255; NaN is 0.
uint32_t ChannelByte(float value)
{
    // The comparison is negated on purpose: every comparison with NaN is false, so NaN takes this
    // branch along with zero and the negatives.
    if (!(value > 0.0f))
        return 0;
    // The upper bound is tested before the cast, because converting a float that does not fit the
    // integer type is undefined. For example 127.5 gives 127 and 300 gives 255.
    return value >= 255.0f ? 255u : static_cast<uint32_t>(value);
}

// Opaque colour from three 0..255 channel values.
GFXColor ChainColor(float r, float g, float b)
{
    // Red is in the top byte and alpha, always 255, in the lowest. The values 255, 127.5 and 0
    // give 0xFF7F00FF.
    return (ChannelByte(r) << 24) | (ChannelByte(g) << 16) | (ChannelByte(b) << 8) | 0xFFu;
}

// A weight in 0..limit; NaN and negatives are 0.
float ChainWeight(float value, float limit)
{
    if (!(value > 0.0f))
        return 0.0f;
    // With a limit of 0.99, a value of 0.5 stays 0.5 and a value of 1.5 becomes 0.99.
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
    // The record starts as not drawn, so a pass that the device refuses to begin is still
    // reported, with drawn false.
    GFXDevice::SpecialPassRecord record{kind, texture, second, preset, {}, 0, false};
    uint32_t i = 0;
    for (float value : values)
    {
        // The record holds four values. A longer list is cut off here without affecting the draw,
        // which takes its parameters through its own captures.
        if (i < 4)
            record.values[i++] = value;
    }
    // The end call belongs inside this branch: a pass that did not begin must not be ended, and
    // draw() is not called for it either.
    if (device.BeginSpecialPass())
    {
        record.drawn = draw() != 0;
        device.EndSpecialPass();
    }
    device.ReportSpecialPass(record);
    return record.drawn;
}
} // namespace

// Decides where the coming scene is drawn, binds that framebuffer and clears it. The choices are
// tried in order: the offscreen pair, framebuffer 0 for a single effect, framebuffer 0 for its
// depth, and otherwise the window. It has to run before the scene is drawn, as the other entry
// points rely on the flags and the bound framebuffer it leaves.
void GFXRenderTarget::PrepareEffects()
{
    GFXDevice* device = ChainDevice();
    // Reset before the device check, so that without a device the state still describes a frame in
    // the window.
    m_effectFlags &= ~kStateFrameInFramebuffer0;
    m_pingPong = 0;
    m_depthRedirect = m_depthFromWindow = false;
    if (!device)
        return;
    // A pass that never reached its end leaves its framebuffer bound.
    if (m_boundFrameFbo != kNoFramebuffer)
        UnbindFramebuffer(m_boundFrameFbo);
    m_boundFrameFbo = kNoFramebuffer;
    if (m_effectEnabled[kEffectAmbientOcclusion])
    {
        // Ambient occlusion works only on the offscreen pair, so it switches that path on by
        // itself, at the size of the current surface or, without a context, of the target.
        if (!m_offscreenActive)
        {
            m_offscreenWidth = m_currentContext ? m_currentContext->GetSurfaceWidth() : m_width;
            m_offscreenHeight = m_currentContext ? m_currentContext->GetSurfaceHeight() : m_height;
            m_offscreenActive = true;
        }
        // The conditions short-circuit: the first framebuffer that cannot be made stops the
        // creation of those after it.
        const bool made = EnsureFramebuffer(kFbo0) && EnsureFramebuffer(kFbo1) && EnsureFramebuffer(kFbo2) &&
                          EnsureBlurPyramid() && EnsureFramebuffer(kFboHalf);
        m_ambientOcclusionReady = made && device->CanUseFragmentPrograms();
        // Failing to get the occlusion buffers costs only the occlusion. The offscreen path is
        // given up only when one of the two framebuffers of the pair itself is missing.
        if (!EnsureFramebuffer(kFbo0) || !EnsureFramebuffer(kFbo1))
            m_offscreenActive = false;
    }
    else
    {
        m_ambientOcclusionReady = false;
    }
    // An offscreen frame that was asked for reaches the screen only if blitting is on. One that
    // was switched on for ambient occlusion alone has to be presented, or nothing would be seen.
    m_presentOffscreen = m_offscreenRequested ? m_blitToScreen : m_offscreenActive;

    bool bound = false;
    if (m_offscreenActive)
    {
        // With ambient occlusion the scene starts in framebuffer 2. RunAmbientOcclusion later
        // unbinds it, reads colour 0, depth 0 and the auxiliary texture, and leaves the frame in
        // framebuffer 0.
        m_boundFrameFbo = m_ambientOcclusionReady ? kFbo2 : kFbo0;
        bound = BindFramebuffer(m_boundFrameFbo);
    }
    else if (ShouldRedirectIntoFramebuffer0(*device))
    {
        m_boundFrameFbo = kFbo0;
        bound = BindFramebuffer(kFbo0);
    }
    else if (IsFrameDepthRead() && ShouldRedirectForDepth(*device))
    {
        // With the samples kept nothing is bound here: the frame stays in the window, and its
        // depth is to be read from a copy.
        m_depthFromWindow = ShouldKeepWindowSamples(m_windowDepthRefused);
        if (!m_depthFromWindow)
        {
            m_boundFrameFbo = kFbo0;
            // The redirect counts only if the binding succeeded. Otherwise ApplyPostRenderEffects
            // would present a framebuffer that never received the frame.
            bound = m_depthRedirect = BindFramebuffer(kFbo0);
        }
    }
    // This covers both the plain window path and a binding that failed. In either case the flag
    // stays clear, and the passes copy the frame from the window.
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
        !device.GetCapabilities().renderToTexture)
        return false;
    // These effects need the history or the depth of the frame, which the shortcut through
    // framebuffer 0 does not provide.
    for (uint32_t slot : {kEffectMotionBlur, kEffectDepthBlur, kEffectSceneEffect8, kEffectVelocityBlur})
    {
        if (m_effectEnabled[slot])
            return false;
    }
    // With bloom alone the count is 1 and the frame is redirected. With bloom and gamma it is 2,
    // so the frame goes to the window and is copied for the passes.
    uint32_t count = 0;
    // Colour levels and saturation are left out of the list because they read no frame.
    for (uint32_t slot : {kEffectBloom, kEffectMonochrome, kEffectDistortion, kEffectContrast, kEffectDistortionMap,
                          kEffectTexturePass, kEffectDistortionMesh, kEffectGamma, kEffectGrading,
                          kEffectLensDistortion})
        count += m_effectEnabled[slot] ? 1 : 0;
    // Framebuffer 0 has one sample a pixel: a multisampled frame stays in
    // the window and is copied, resolved, for the effect.
    return count == 1 && !ShouldKeepWindowSamples(false) && EnsureFramebuffer(kFbo0);
}

// A pass that reads the frame's depth needs the frame in framebuffer 0,
// whose depth is a texture; without one the frame goes straight to the
// window as ever. The end of the chain reads that texture once the frame has
// left the framebuffer; the passes within the scene read a copy, which
// takes programs that write depth.
bool GFXRenderTarget::ShouldRedirectForDepth(GFXDevice& device)
{
    // Depth blur and velocity blur run at the end of the chain and read the depth texture
    // directly. If either is on, programs that write depth are not demanded.
    const bool afterScene = m_effectEnabled[kEffectDepthBlur] || m_effectEnabled[kEffectVelocityBlur];
    const GFXDevice::Capabilities& caps = device.GetCapabilities();
    const char* missing = !caps.depthTextures                         ? "no depth textures"
                          : !afterScene && !caps.depthWritingPrograms ? "no programs that write depth"
                                                                      : nullptr;
    if (missing)
    {
        // PrepareEffects asks again for each frame, so the message is given once and then held
        // back by the flag.
        if (!m_depthUnavailableSaid)
            Log::MessageF(kLogCategoryRendering,
                          "The frame's depth cannot be read (%s): what reads it is drawn without it", missing);
        m_depthUnavailableSaid = true;
        return false;
    }
    // The framebuffer is asked for last, so that none is created on a device that could not use
    // it.
    return device.GetFragmentProgramPath() && caps.renderToTexture && EnsureFramebuffer(kFbo0);
}

// A multisampled window keeps its samples: the frame stays there and what
// reads its colour or depth reads a copy, as framebuffer 0 has one sample a
// pixel. A device that cannot copy it (or refused to) gives up the samples
// instead.
bool GFXRenderTarget::ShouldKeepWindowSamples(bool refused)
{
    // Without a window, or with one sample a pixel, there is nothing to keep, and the caller is
    // free to redirect the frame.
    if (!m_window || !m_window->IsFrameMultisampled())
        return false;
    // The caller says whether an earlier copy was refused. The depth path passes
    // m_windowDepthRefused, while the single-effect path passes false, so a refused depth copy
    // does not cost that path its samples.
    if (!refused && m_window->CanCopyBetweenFramebuffers())
        return true;
    // The flag is shared with GetWindowDepthCopy, which gives its own warning about a refused copy
    // and sets it, so that this second message does not follow.
    if (!m_multisampleDropSaid)
        Log::Warning(kLogCategoryRendering, "Multisampling is off while a pass reads the frame: this device "
                                            "cannot copy a multisampled frame");
    m_multisampleDropSaid = true;
    return false;
}

// The window's depth, copied into the frame's depth copy unless current and
// not forced. A copy the device refuses ends this way of reading it.
GFXTexture* GFXRenderTarget::GetWindowDepthCopy(bool force)
{
    GFXDevice* device = ChainDevice();
    // The window must be what is bound.
    if (!device || !m_window || m_windowDepthRefused || device->GetInputDatas().boundFBO[0] ||
        device->GetInputDatas().textureFBO[0] || device->GetInputDatas().textureFBO[1])
        return nullptr;
    GFXTexture* copy = EnsureEffectTexture(kTexDepthCopy);
    // The passes sample the copy as a texture, which a renderbuffer does not allow.
    if (!copy || copy->GetKind() == GFXTexture::kKindRenderbuffer || !EnsureFramebuffer(kFboDepthCopy))
        return nullptr;
    // The flag is cleared at the start of both effect stages, so a copy is shared within a stage
    // but not carried from one to the next. With force set, the depth is copied again even while
    // the flag stands.
    if (!force && (m_effectFlags & kStateDepthCopyCurrent))
        return copy;
    uint32_t error = 0;
    const bool copied = m_window->CopyDepthTo(m_framebuffers[kFboDepthCopy], static_cast<uint16_t>(copy->GetWidth()),
                                              static_cast<uint16_t>(copy->GetHeight()), error);
    // The copy is made by the window, outside RunPass, so it is reported by hand, whether it
    // succeeded or not.
    device->ReportSpecialPass({kPassDepthCopy, nullptr, copy, kBlendNormal, {}, 0, copied});
    if (!copied)
    {
        Log::WarningF(kLogCategoryRendering,
                      "The depth of the multisampled frame cannot be copied (error 0x%04x): multisampling is off "
                      "from the next frame while the frame's depth is read",
                      error);
        // From the next PrepareEffects on, ShouldKeepWindowSamples is told of the refusal and
        // returns false, so a frame whose depth is read goes into framebuffer 0. In the current
        // frame the depth readers get null and skip their passes.
        m_windowDepthRefused = m_multisampleDropSaid = true;
        return nullptr;
    }
    m_effectFlags |= kStateDepthCopyCurrent;
    return copy;
}

// The frame, drawn into framebuffer 0 for its depth alone, reaches the
// window before the chain, which then runs as on the window: colour copy 0
// is the window's frame, current.
void GFXRenderTarget::PresentDepthRedirect()
{
    // ApplyPostRenderEffects has already checked the device and unbound framebuffer 0, so this
    // draw lands in the window.
    GFXDevice& device = *ChainDevice();
    // The frame is about to live in the window. If the flag stayed set, BeginPass would go on
    // taking colour 0 for the frame even after a pass had changed the window.
    m_effectFlags &= ~kStateFrameInFramebuffer0;
    GFXTexture* frame = m_effectTextures[kTexColor0];
    // Window and colour 0 hold the same image only if the copy really drew. Otherwise the flag
    // stays clear and the first pass copies the window for itself.
    if (frame && RunPass(device, kPassCopy, frame, nullptr, kBlendNormal, {},
                         [&] { return device.DrawCopyPass(frame, kBlendNormal); }))
        m_effectFlags |= kStateColorCopyCurrent;
}

// Drawn pixel for pixel into the copy's own framebuffer, bound inside the
// frame's; the device's camera is kept, as the passes of the scene go on.
bool GFXRenderTarget::CopyDepthInto(GFXTexture* copy, GFXTexture* depth)
{
    GFXDevice* device = ChainDevice();
    // A texture framebuffer bound now would lose its binding to the copy's.
    if (!device || device->GetInputDatas().textureFBO[0] || device->GetInputDatas().textureFBO[1] ||
        !EnsureFramebuffer(kFboDepthCopy))
        return false;
    // A local array is used rather than m_savedCamera, which may be holding the camera of an
    // effect stage that is still running.
    Matrix44 camera[5];
    SaveCamera(camera);
    const Viewport viewport = m_viewport;
    // The copy has to cover the whole depth texture, even when the frame itself uses a partial
    // viewport. It is set before the framebuffer is bound.
    m_viewport = {0.0f, 0.0f, 1.0f, 1.0f};
    const bool bound = BindFramebuffer(kFboDepthCopy);
    const bool drawn = bound && RunPass(*device, kPassDepthCopy, depth, copy, kBlendNormal, {},
                                        [&] { return device->DrawDepthCopyPass(depth); });
    // The frame's viewport comes back with its framebuffer.
    m_viewport = viewport;
    // Only a framebuffer that was really bound is unbound, so a failed binding leaves the frame's
    // own binding alone.
    if (bound)
        UnbindFramebuffer(kFboDepthCopy);
    RestoreCamera(camera);
    return drawn;
}

// What one pass carries from BeginPass to EndPass. The source is the texture holding the frame as
// it was before the pass. It may be null when BeginPass fails, and the pass must then not draw.
struct GFXRenderTarget::PassFrame
{
    GFXTexture* source = nullptr;
};

// Returns the slot whose pass draws to the window, or -1 if there is none. It goes by the enabled
// flags alone: the chosen pass may still fail, which ApplyPostRenderEffects records and
// PresentFrame makes good.
int GFXRenderTarget::FindFinalPass() const
{
    // An offscreen frame that is not presented must end in the pair, so no pass may be treated as
    // final.
    if (m_offscreenActive && !m_presentOffscreen)
        return -1;
    // The first enabled entry wins. With bloom and gamma on the result is gamma, as it stands
    // before bloom in the list and runs after it in the chain.
    for (uint32_t slot : kFinalPassOrder)
    {
        if (m_effectEnabled[slot])
            return static_cast<int>(slot);
    }
    return -1;
}

// Window path: the pass reads colour copy 0, copied unless current or the
// frame was drawn straight into framebuffer 0. Offscreen path: the frame
// moves to the other framebuffer of the pair (the window when final).
bool GFXRenderTarget::BeginPass(PassFrame& frame, bool final)
{
    if (m_offscreenActive)
    {
        if (m_boundFrameFbo != kNoFramebuffer)
            UnbindFramebuffer(m_boundFrameFbo);
        // For example, with m_pingPong at 0 the frame is in colour 0: the index becomes 1,
        // framebuffer 1 is bound as the target, and colour 0 is handed out as the source. Reading
        // and writing therefore never meet in one texture.
        const uint8_t previous = m_pingPong;
        m_pingPong ^= 1;
        // Cleared before the new binding is tried, so that a failure does not leave the old
        // framebuffer recorded as bound.
        m_boundFrameFbo = kNoFramebuffer;
        // For the final pass nothing is bound, and the draw goes to the window.
        if (!final)
        {
            const uint32_t next = m_pingPong == 0 ? kFbo0 : kFbo1;
            if (!BindFramebuffer(next))
                return false;
            m_boundFrameFbo = next;
        }
        frame.source = m_effectTextures[previous == 0 ? kTexColor0 : kTexColor1];
        return frame.source != nullptr;
    }
    frame.source = EnsureEffectTexture(kTexColor0);
    if (!frame.source)
        return false;
    // Either flag means that colour 0 already holds the frame: one after a copy, the other because
    // the scene was drawn there. The window is read only when neither is set.
    if (!(m_effectFlags & (kStateColorCopyCurrent | kStateFrameInFramebuffer0)) && !CopyFrameInto(frame.source))
        return false;
    m_effectFlags |= kStateColorCopyCurrent;
    return true;
}

// A pass that began but drew nothing on the offscreen path would lose the
// frame: it is carried over unchanged.
void GFXRenderTarget::EndPass(PassFrame& frame, bool drawn)
{
    // The target was switched in BeginPass and does not hold the frame yet, so a failed draw is
    // replaced by a plain copy from the old texture.
    if (m_offscreenActive && !drawn && frame.source)
    {
        GFXDevice& device = *ChainDevice();
        RunPass(device, kPassCopy, frame.source, nullptr, kBlendNormal, {},
                [&] { return device.DrawCopyPass(frame.source, kBlendNormal); });
    }
    // On the window path the pass has drawn over the window, so colour 0 is now one pass behind
    // and the next reader has to copy again.
    if (!m_offscreenActive)
        m_effectFlags &= ~kStateColorCopyCurrent;
}

// Keeps the five matrices that special passes may change in the device's input. The order of the
// entries has to match RestoreCamera.
void GFXRenderTarget::SaveCamera(Matrix44 (&saved)[5])
{
    const GFXDevice::InputDatas& in = ChainDevice()->GetInputDatas();
    saved[0] = in.projection;
    saved[1] = in.view;
    saved[2] = in.secondCamera;
    saved[3] = in.model;
    saved[4] = in.secondModel;
}

void GFXRenderTarget::RestoreCamera(const Matrix44 (&saved)[5])
{
    GFXDevice::InputDatas& in = ChainDevice()->GetInputDatas();
    in.projection = saved[0];
    in.view = saved[1];
    in.secondCamera = saved[2];
    in.model = saved[3];
    in.secondModel = saved[4];
}

// The stage between the opaque geometry and the rest of the scene. Drawing continues afterwards,
// so the camera is put back, and ambient occlusion leaves the frame bound in framebuffer 0 for
// what follows.
void GFXRenderTarget::BeginPostRenderEffects()
{
    if (!ChainDevice())
        return;
    SaveCamera(m_savedCamera);
    // Geometry has been drawn since any earlier depth copy, so that copy no longer counts as
    // current.
    m_effectFlags &= ~(kStateDepthCopyCurrent | kStatePassReserved);
    // Occlusion comes first because it moves the frame to framebuffer 0, and the edge pass then
    // draws over whichever framebuffer holds the frame.
    if (m_effectEnabled[kEffectAmbientOcclusion])
        RunAmbientOcclusion();
    if (m_effectEnabled[kEffectSceneEffect8])
        RunSceneEffect8();
    RestoreCamera(m_savedCamera);
}

// The stage at the end of a camera pass. It releases a redirected frame, runs the enabled passes
// in a fixed order, makes sure the frame reaches the window, and restores the camera. The flags
// left by PrepareEffects tell it where the frame is.
void GFXRenderTarget::ApplyPostRenderEffects()
{
    GFXDevice* device = ChainDevice();
    if (!device)
        return;
    bool frameInFramebuffer0 = (m_effectFlags & kStateFrameInFramebuffer0) != 0;
    // A frame redirected into framebuffer 0 is released here, so that its texture can be read and
    // the passes draw to the window. The offscreen path keeps its binding, because BeginPass
    // changes it from pass to pass.
    if (!m_offscreenActive && frameInFramebuffer0 && m_boundFrameFbo != kNoFramebuffer)
    {
        UnbindFramebuffer(m_boundFrameFbo);
        m_boundFrameFbo = kNoFramebuffer;
    }
    SaveCamera(m_savedCamera);
    m_effectFlags &= ~(kStateColorCopyCurrent | kStateDepthCopyCurrent | kStatePassReserved);
    if (m_depthRedirect)
    {
        // The frame is now in the window, so the local flag is dropped too. Otherwise PresentFrame
        // could draw the unprocessed colour 0 over the finished image.
        PresentDepthRedirect();
        frameInFramebuffer0 = false;
    }
    const int finalSlot = FindFinalPass();
    bool finalDrawn = false;
    // Only the result of the final slot matters, since it decides whether PresentFrame still has
    // to bring the frame to the window.
    auto run = [&](uint32_t slot, bool drawn) {
        if (static_cast<int>(slot) == finalSlot)
            finalDrawn = drawn;
    };
    // The order of the chain; each slot runs only when enabled.
    if (m_effectEnabled[kEffectDepthBlur])
        run(kEffectDepthBlur, RunDepthBlur(false));
    // While the effect is off its stored matrix grows old. Marking it invalid makes the first
    // frame after switching on record a matrix instead of blurring from a stale one.
    if (m_effectEnabled[kEffectVelocityBlur])
        run(kEffectVelocityBlur, RunVelocityBlur(false));
    else
        m_effectFlags |= kStateVelocityHistoryInvalid;
    for (uint32_t slot : {kEffectDistortion, kEffectDistortionMap})
    {
        if (m_effectEnabled[slot])
            run(slot, RunSimplePass(slot, finalSlot == static_cast<int>(slot)));
    }
    // A bloom that is switched off loses its history at once. One that is enabled on a device
    // without fragment programs is skipped and leaves the flag as it is.
    if (!m_effectEnabled[kEffectBloom])
        m_effectFlags |= kStateBloomHistoryInvalid;
    else if (device->GetFragmentProgramPath())
        run(kEffectBloom, RunBloom(finalSlot == kEffectBloom));
    // These two draw straight onto the current target and are never the final pass, so their
    // result is not recorded.
    for (uint32_t slot : {kEffectColorLevels, kEffectColorSaturation})
    {
        if (m_effectEnabled[slot])
            RunColorPass(slot);
    }
    for (uint32_t slot : {kEffectContrast, kEffectMonochrome, kEffectGrading, kEffectGamma})
    {
        if (m_effectEnabled[slot])
            run(slot, RunSimplePass(slot, finalSlot == static_cast<int>(slot)));
    }
    if (m_effectEnabled[kEffectMotionBlur])
        run(kEffectMotionBlur, RunMotionBlur(finalSlot == kEffectMotionBlur));
    else
        m_effectFlags |= kStateMotionHistoryInvalid;
    for (uint32_t slot : {kEffectTexturePass, kEffectDistortionMesh, kEffectLensDistortion})
    {
        if (m_effectEnabled[slot])
            run(slot, RunSimplePass(slot, finalSlot == static_cast<int>(slot)));
    }
    // A final slot of -1, or a final pass that failed, both count as not drawn, and the frame is
    // then presented by a copy.
    PresentFrame(finalSlot >= 0 && finalDrawn, frameInFramebuffer0);
    m_effectFlags &= ~(kStateColorCopyCurrent | kStateDepthCopyCurrent | kStatePassReserved);
    m_depthRedirect = m_depthFromWindow = false;
    RestoreCamera(m_savedCamera);
}

// Without a final pass that drew, the frame still reaches the window: from
// the offscreen pair when it is presented, from framebuffer 0 always.
void GFXRenderTarget::PresentFrame(bool finalDrawn, bool frameInFramebuffer0)
{
    GFXDevice& device = *ChainDevice();
    GFXTexture* source = nullptr;
    // The pair still holds the finished frame, in the texture of the framebuffer last written. It
    // must be unbound before that texture can be read.
    if (m_offscreenActive && !finalDrawn)
    {
        if (m_boundFrameFbo != kNoFramebuffer)
            UnbindFramebuffer(m_boundFrameFbo);
        m_boundFrameFbo = kNoFramebuffer;
        const uint8_t previous = m_pingPong;
        m_pingPong ^= 1;
        // If the frame is not to be presented the source stays null, nothing is drawn, and the
        // result remains in the offscreen texture.
        if (m_presentOffscreen)
            source = m_effectTextures[previous == 0 ? kTexColor0 : kTexColor1];
    }
    else if (!m_offscreenActive && frameInFramebuffer0 && !finalDrawn)
    {
        source = m_effectTextures[kTexColor0];
    }
    if (source)
        RunPass(device, kPassCopy, source, nullptr, kBlendNormal, {},
                [&] { return device.DrawCopyPass(source, kBlendNormal); });
}

// Colour levels (mode 3) and saturation (mode 4): one colour over the
// target, no frame read.
void GFXRenderTarget::RunColorPass(uint32_t slot)
{
    GFXDevice& device = *ChainDevice();
    const float* p = m_effectParameters;
    GFXColor color = 0;
    uint32_t mode = 0;
    if (slot == kEffectColorLevels)
    {
        // 127.5 is the identity of the doubling blend.
        auto level = [p](float channel) { return 127.5f * (1.0f - p[6] + p[6] * channel); };
        // With p[6] at 1, a channel level of 1 gives 127.5, stored as 127, and a level of 2 gives
        // 255. With p[6] at 0 every level gives 127, so the levels have no effect.
        color = ChainColor(level(p[7]), level(p[8]), level(p[9]));
        mode = 3;
    }
    else
    {
        // ChainColor clamps the product: p[10] at 0.5 with a channel of 1 gives 127, and any
        // product above 1 stays at 255.
        color = ChainColor(255.0f * p[10] * p[11], 255.0f * p[10] * p[12], 255.0f * p[10] * p[13]);
        mode = 4;
    }
    // The record gets the channels after truncation and clamping, as the draw does, rather than
    // the raw parameters.
    RunPass(device, kPassColor, nullptr, nullptr, mode,
            {float(GFXColorRed(color)), float(GFXColorGreen(color)), float(GFXColorBlue(color))},
            [&] { return device.DrawColorPass(color, mode, 1.0f); });
}

// The frame-reading passes whose work is one draw of a device program.
bool GFXRenderTarget::RunSimplePass(uint32_t slot, bool final)
{
    // Runs in three steps: check what the pass needs, let BeginPass supply the frame and the
    // target, then draw and close with EndPass. A return before BeginPass leaves the frame where
    // it was, so later passes and PresentFrame can still use it.
    GFXDevice& device = *ChainDevice();
    const float* p = m_effectParameters;
    const bool programs = device.GetFragmentProgramPath();
    auto* map = static_cast<GFXTexture*>(m_effectResources[kEffectResourceDistortionMap]);
    auto* mesh = static_cast<GFXMesh*>(m_effectResources[kEffectResourceDistortionMesh]);
    auto* grading = static_cast<GFXTexture*>(m_effectResources[kEffectResourceGrading]);
    auto* previous = static_cast<GFXTexture*>(m_effectResources[kEffectResourcePreviousGrading]);
    auto* texture = static_cast<GFXTexture*>(m_effectResources[kEffectResourceTexturePass]);
    // What each pass needs before the frame is moved.
    switch (slot)
    {
    case kEffectDistortion:
    case kEffectLensDistortion: if (!programs) return false; break;
    case kEffectDistortionMap: if (!programs || !map) return false; break;
    case kEffectDistortionMesh: if (!mesh) return false; break;
    // A fade whose table went away mid-way keeps the one left.
    case kEffectGrading: if (!grading && !previous) return false; break;
    case kEffectTexturePass: if (!texture) return false; break;
    default: break;
    }
    PassFrame frame;
    if (!BeginPass(frame, final))
        return false;
    GFXTexture* src = frame.source;
    bool drawn = false;
    // One case per slot: its pass and the parameters it reads.
    switch (slot)
    {
    case kEffectDistortion:
        drawn = RunPass(device, kPassDistortion, src, nullptr, kBlendNormal, {p[35] * p[36], p[37], p[38]},
                        [&] {
                            return device.DrawDistortionPass(src, kBlendNormal, 1.0f, p[35] * p[36], p[37], p[38]);
                        });
        break;
    case kEffectDistortionMap:
        drawn = RunPass(device, kPassDistortionMap, src, map, kBlendNormal, {p[55] * p[56], p[57], p[58]}, [&] {
            return device.DrawDistortionMapPass(src, kBlendNormal, 1.0f, p[55] * p[56], map, p[57], p[58], p[59],
                                                p[60], static_cast<int32_t>(p[61]), static_cast<int32_t>(p[62]));
        });
        break;
    case kEffectContrast:
        drawn = RunPass(device, kPassContrast, src, nullptr, kBlendNormal, {p[49]},
                        [&] { return device.DrawContrastPass(src, kBlendNormal, p[49]); });
        break;
    case kEffectMonochrome:
        drawn = RunPass(device, kPassMonochrome, src, nullptr, kBlendNormal, {p[15], p[16], p[17], p[18]}, [&] {
            return m_offscreenActive ? device.DrawMonochromeMixPass(src, p[15], p[16], p[17], p[18])
                                     : device.DrawMonochromeBlendPass(src, kBlendNormal, p[15], p[16], p[17], p[18]);
        });
        break;
    case kEffectGrading:
        // Offscreen, BeginPass has just switched to a framebuffer that does not hold this frame,
        // so the frame is laid down before the grading is drawn over it.
        if (m_offscreenActive)
            RunPass(device, kPassCopy, src, nullptr, kBlendNormal, {},
                    [&] { return device.DrawCopyPass(src, kBlendNormal); });
        // The record has room for one table and names the current one, or the previous one when
        // the current is gone. The draw itself gets both.
        drawn = RunPass(device, kPassGrading, src, grading ? grading : previous, kBlendNormal, {p[68], p[69], p[70]},
                        [&] {
                            return device.DrawColorGradingPass(src, p[68], grading, previous, p[69],
                                                               static_cast<int32_t>(p[70]));
                        });
        break;
    case kEffectGamma:
        drawn = RunPass(device, kPassGamma, src, nullptr, kBlendNormal, {p[67]},
                        [&] { return device.DrawGammaPass(src, p[67]); });
        break;
    // The texture goes over the frame, so the frame is drawn first and the texture only if that
    // worked. The pass counts as drawn only when both did.
    case kEffectTexturePass:
        drawn = RunPass(device, kPassCopy, src, nullptr, kBlendNormal, {},
                        [&] { return device.DrawCopyPass(src, kBlendNormal); }) &&
                RunPass(device, kPassTexture, texture, nullptr, kBlendNormal, {},
                        [&] { return device.DrawTexturePass(texture, kBlendNormal, 1.0f); });
        break;
    case kEffectDistortionMesh:
        // What the mesh does not cover keeps the content of the target. A positive p[63] fills the
        // target with the colour in p[64] to p[66] beforehand.
        if (p[63] > 0.0f)
        {
            const GFXColor clear = ChainColor(p[64] * 255.0f, p[65] * 255.0f, p[66] * 255.0f);
            device.Clear(true, false, false, false, clear, true, true, true, true);
            // The clear itself is not a special pass. This empty one, whose draw just returns 1,
            // makes it visible to the device's observer.
            RunPass(device, kPassClear, nullptr, nullptr, 0, {p[64], p[65], p[66]}, [] { return 1; });
        }
        drawn = RunPass(device, kPassMesh, src, nullptr, kBlendNormal, {},
                        [&] { return device.DrawDistortionMeshPass(src, mesh); });
        break;
    case kEffectLensDistortion:
        drawn = RunPass(device, kPassLens, src, nullptr, kBlendNormal, {p[71], p[72], p[73], p[74]}, [&] {
            // The draw gets pointers into the parameter array, so the positions of these entries
            // in the array must not be changed on their own.
            return device.DrawLensDistortionPass(src, p + 75, p + 77, p + 79, p + 81, p + 71);
        });
        break;
    default: break;
    }
    EndPass(frame, drawn);
    // Offscreen the pass counts even if its draw failed, since EndPass then carried the frame over
    // to the target and PresentFrame need not do it.
    return drawn || m_offscreenActive;
}

// One blur pass in one direction, from a texture into another framebuffer; the two must not share
// a texture. The target is unbound afterwards, so the caller must have released the frame's
// framebuffer and rebinds what it needs. If the source is missing or the binding fails, the step
// is skipped and the target keeps its old content.
void GFXRenderTarget::RunBlur(uint32_t intoFbo, uint32_t fromTexture, bool vertical, float spread)
{
    GFXDevice& device = *ChainDevice();
    GFXTexture* source = m_effectTextures[fromTexture];
    if (!source || !BindFramebuffer(intoFbo))
        return;
    RunPass(device, vertical ? kPassBlurV : kPassBlurH, source, nullptr, kBlendNormal, {spread}, [&] {
        return vertical ? device.DrawVerticalBlurPass(source, kBlendNormal, 1.0f, spread)
                        : device.DrawHorizontalBlurPass(source, kBlendNormal, 1.0f, spread);
    });
    UnbindFramebuffer(intoFbo);
}

// A device that keeps what lies outside a partial viewport gets the blur's
// first target cleared whole before the bloom (first), and the frame drawn
// back whole before its composite; the history is not kept across either.
// False, nothing done, for a whole viewport or another device.
bool GFXRenderTarget::WholeViewportForBloom(GFXDevice& device, bool first)
{
    const Viewport viewport = m_viewport;
    if (!device.GetCapabilities().clearOnPartialViewport ||
        (viewport.x == 0.0f && viewport.y == 0.0f && viewport.width == 1.0f && viewport.height == 1.0f))
        return false;
    // The member is changed only for the clear or the copy and put back below, as the bindings and
    // draws here work with the viewport set in it.
    m_viewport = {0.0f, 0.0f, 1.0f, 1.0f};
    if (!first)
        DrawColorCopy();
    else if (BindFramebuffer(kFboHalfA))
    {
        device.Clear(true, false, false, true, kTransparentBlack, true, true, true, true);
        UnbindFramebuffer(kFboHalfA);
    }
    m_viewport = viewport;
    // Set on both calls. RunBloom makes its first call after clearing this flag, so the next frame
    // starts without feedback.
    m_effectFlags |= kStateBloomHistoryInvalid;
    return true;
}

// Takes the bright parts of the frame at quarter size, makes a sixteenth-size copy, blurs both,
// mixes them into the quarter texture, and draws that over the frame. The mixed texture stays
// behind as the history for the next frame. Unlike the simple passes it moves the offscreen frame
// itself, just before the composite.
bool GFXRenderTarget::RunBloom(bool final)
{
    GFXDevice& device = *ChainDevice();
    const float* p = m_effectParameters;
    if (!EnsureFramebuffer(kFboQuarter) || !EnsureBlurPyramid())
        return false;
    // The offscreen frame moves only at the composite; its texture is read
    // from the pair before that.
    GFXTexture* frameTexture = nullptr;
    PassFrame frame;
    if (m_offscreenActive)
        frameTexture = m_effectTextures[m_pingPong == 0 ? kTexColor0 : kTexColor1];
    else if (BeginPass(frame, final))
        frameTexture = frame.source;
    if (!frameTexture)
        return false;
    // The framebuffers of the blur levels are bound and released one after another, so the frame's
    // own framebuffer has to be released first. Its texture can then be read as well.
    if (m_offscreenActive && m_boundFrameFbo != kNoFramebuffer)
    {
        UnbindFramebuffer(m_boundFrameFbo);
        m_boundFrameFbo = kNoFramebuffer;
    }
    // After a break in the history the feedback is 0 for one frame, so an old glow does not
    // reappear.
    const float motion = (m_effectFlags & kStateBloomHistoryInvalid) ? 0.0f : p[5];
    // Must come before the partial viewport is handled, because that step may set the flag again
    // for the next frame.
    m_effectFlags &= ~kStateBloomHistoryInvalid;
    const bool partial = WholeViewportForBloom(device, true);
    // This texture has two roles. The bright pass reads it as the bloom of the last frame; it is
    // then rewritten through kFboQuarter, and the composite reads it as the bloom of this frame.
    // The bright pass must therefore run before the rewrite.
    GFXTexture* history = m_effectTextures[kTexQuarterColor];
    const bool withHistory = motion >= kBloomMotionEpsilon;
    GFXTexture* halfA = m_effectTextures[kTexHalfA];
    GFXTexture* quarterA = m_effectTextures[kTexQuarterA];
    auto into = [&](uint32_t fbo, uint32_t kind, GFXTexture* source, GFXTexture* second, auto draw) {
        if (BindFramebuffer(fbo))
        {
            RunPass(device, kind, source, second, kBlendNormal, {motion, p[1], p[4]}, draw);
            UnbindFramebuffer(fbo);
        }
    };
    // With half resolution on, the frame is first reduced to half size and the bright parts are
    // taken from that on the way to a quarter. Otherwise a single program does both steps straight
    // from the frame.
    if (m_bloomHalfResolution)
    {
        into(kFboHalfA, kPassDownsample, frameTexture, nullptr,
             [&] { return device.DrawDownsamplePass(frameTexture); });
        into(kFboQuarterA, kPassBright, halfA, withHistory ? history : nullptr, [&] {
            return withHistory ? device.DrawBrightFeedbackPass(halfA, history, motion, p[1], p[4])
                               : device.DrawBrightPass(halfA, kBlendNormal, 1.0f, p[1], p[4]);
        });
        into(kFboSixteenthA, kPassDownsample, quarterA, nullptr, [&] { return device.DrawDownsamplePass(quarterA); });
    }
    else
    {
        into(kFboQuarterA, kPassBright, frameTexture, withHistory ? history : nullptr, [&] {
            return withHistory ? device.DrawDownsampleBrightFeedbackPass(frameTexture, history, motion, p[1], p[4])
                               : device.DrawDownsampleBrightPass(frameTexture, kBlendNormal, 1.0f, p[1], p[4]);
        });
        into(kFboSixteenthA, kPassCopy, quarterA, nullptr, [&] { return device.DrawCopyPass(quarterA, kBlendNormal); });
    }
    // Negative values and NaN become 0 rounds.
    const float requested = p[2] > 0.0f ? p[2] : 0.0f;
    // Compared before the cast, so a huge value cannot overflow the integer: 1000 gives 64, and
    // 2.7 gives 2.
    const int32_t rounds = requested > kBloomMaxRounds ? kBloomMaxRounds : static_cast<int32_t>(requested);
    for (int32_t round = 0; round < rounds; ++round)
    {
        // The first round spreads twice as wide as the later ones.
        const float spread = round == 0 ? 2.0f : 1.0f;
        // Each round goes from A to B horizontally and back from B to A vertically. The result is
        // always in the A textures, even with no rounds at all, and the mix below can rely on
        // that.
        RunBlur(kFboQuarterB, kTexQuarterA, false, spread);
        RunBlur(kFboQuarterA, kTexQuarterB, true, spread);
        RunBlur(kFboSixteenthB, kTexSixteenthA, false, spread);
        RunBlur(kFboSixteenthA, kTexSixteenthB, true, spread);
    }
    GFXTexture* sixteenthA = m_effectTextures[kTexSixteenthA];
    // The quarter level is laid down first with a factor of 0.5, and the sixteenth is added to it
    // with 0.25. The additive pass needs the first one beneath it, so the order matters.
    if (BindFramebuffer(kFboQuarter))
    {
        RunPass(device, kPassBlend, quarterA, nullptr, kBlendNormal, {0.5f},
                [&] { return device.DrawTexturePass(quarterA, kBlendNormal, 0.5f); });
        RunPass(device, kPassBlend, sixteenthA, nullptr, kBlendAdd, {0.25f},
                [&] { return device.DrawTexturePass(sixteenthA, kBlendAdd, 0.25f); });
        UnbindFramebuffer(kFboQuarter);
    }
    if (partial)
        WholeViewportForBloom(device, false);
    if (m_offscreenActive)
    {
        // The move that BeginPass makes for other passes is done here by hand, since the frame's
        // texture was needed in place until now. For a final bloom nothing is bound and the
        // composite goes to the window.
        m_pingPong ^= 1;
        if (!final)
        {
            const uint32_t next = m_pingPong == 0 ? kFbo0 : kFbo1;
            m_boundFrameFbo = BindFramebuffer(next) ? next : kNoFramebuffer;
        }
    }
    const bool drawn = RunPass(device, kPassBloomComposite, frameTexture, history, kBlendNormal, {p[0]}, [&] {
        return device.DrawBloomCombinePass(frameTexture, kBlendNormal, 1.0f, history, p[0]);
    });
    // Offscreen, BeginPass was not called and the source is still null. EndPass needs it to carry
    // the frame over if the composite failed.
    frame.source = frameTexture;
    EndPass(frame, drawn);
    return drawn || m_offscreenActive;
}

// Draws the last result over the current frame by weight and keeps the mixture as the next
// history. At a weight of 0.5 the frames count for 0.5, 0.25, 0.125 and so on, going back in time.
bool GFXRenderTarget::RunMotionBlur(bool final)
{
    GFXDevice& device = *ChainDevice();
    if (!device.GetFragmentProgramPath())
        return false;
    // An invalid history gets weight 0, so the first frame after switching on shows only itself
    // yet still fills the history below.
    const float weight =
        (m_effectFlags & kStateMotionHistoryInvalid) ? 0.0f : ChainWeight(m_effectParameters[14], kHistoryLimit);
    GFXTexture* history = nullptr;
    // Offscreen the history is written by drawing into it and needs its own framebuffer. On the
    // window path the window is copied into it, so the texture is enough.
    if (m_offscreenActive)
        history = EnsureFramebuffer(kFboMotion) ? m_effectTextures[kTexMotionColor] : nullptr;
    else
        history = EnsureEffectTexture(kTexColor0) ? EnsureEffectTexture(kTexMotionColor) : nullptr;
    if (!history)
        return false;
    // Drawn in place, over the frame in whatever is bound. The pair does not change sides here as
    // it does for the passes that read the frame.
    const bool drawn = RunPass(device, kPassBlend, history, nullptr, kBlendWeighted, {weight},
                               [&] { return device.DrawTexturePass(history, kBlendWeighted, weight); });
    if (m_offscreenActive)
    {
        GFXTexture* current = m_effectTextures[m_pingPong == 0 ? kTexColor0 : kTexColor1];
        const uint32_t bound = m_boundFrameFbo;
        // The frame's texture is about to be read for the history copy, so it must stop being the
        // target.
        if (bound != kNoFramebuffer)
            UnbindFramebuffer(bound);
        if (BindFramebuffer(kFboMotion))
        {
            RunPass(device, kPassCopy, current, nullptr, kBlendNormal, {},
                    [&] { return device.DrawCopyPass(current, kBlendNormal); });
            UnbindFramebuffer(kFboMotion);
        }
        m_boundFrameFbo = kNoFramebuffer;
        // The mixture is still in the pair, so as final pass it is copied to the window, with no
        // framebuffer bound.
        if (final)
        {
            m_pingPong ^= 1;
            RunPass(device, kPassCopy, current, nullptr, kBlendNormal, {},
                    [&] { return device.DrawCopyPass(current, kBlendNormal); });
        }
        else if (bound != kNoFramebuffer && BindFramebuffer(bound))
        {
            m_boundFrameFbo = bound;
        }
    }
    else
    {
        // The window already shows the mixture, so copying it now stores the blended image rather
        // than the plain frame.
        CopyFrameInto(history);
    }
    m_effectFlags &= ~kStateMotionHistoryInvalid;
    return drawn || m_offscreenActive;
}

// Blurs along the movement between the previous view-projection matrix and the current one, using
// the depth to find positions. It runs only on the window path.
bool GFXRenderTarget::RunVelocityBlur(bool)
{
    GFXDevice& device = *ChainDevice();
    if (m_offscreenActive)
        return false;
    bool drawn = false;
    // The first frame after a break has no previous matrix to compare with. It only clears the
    // flag and stores its own matrix below.
    if (m_effectFlags & kStateVelocityHistoryInvalid)
        m_effectFlags &= ~kStateVelocityHistoryInvalid;
    else if (device.GetFragmentProgramPath())
    {
        GFXTexture* depth = GetDepthCopy(false);
        PassFrame frame;
        if (depth && BeginPass(frame, false))
        {
            // Invert changes its argument, so it works on a copy. The original is still needed as
            // the previous matrix of the next frame.
            Matrix44 inverse = m_velocityBlurMatrix;
            Matrix44::Invert(inverse);
            const float factor = m_effectParameters[52];
            drawn = RunPass(device, kPassVelocityBlur, frame.source, depth, kBlendNormal, {factor}, [&] {
                return device.DrawVelocityBlurPass(frame.source, kBlendNormal, factor, depth,
                                                   &m_previousViewProjection, &inverse);
            });
            EndPass(frame, drawn);
        }
    }
    // Stored even when nothing was drawn, so the next frame measures the movement over one frame
    // and not over several.
    m_previousViewProjection = m_velocityBlurMatrix;
    return drawn;
}

// Blurs a reduced copy of the frame and lays it over the sharp one where the depth is out of
// focus. The frame in the window is the sharp layer, so the offscreen path is excluded.
bool GFXRenderTarget::RunDepthBlur(bool)
{
    GFXDevice& device = *ChainDevice();
    const float* p = m_effectParameters;
    if (m_offscreenActive || !device.GetFragmentProgramPath() || !EnsureBlurPyramid())
        return false;
    GFXTexture* depth = GetDepthCopy(false);
    PassFrame frame;
    if (!depth || !BeginPass(frame, false))
        return false;
    // The image goes from colour 0 to half A, quarter A, quarter B, back to quarter A and ends in
    // quarter B, alternating horizontal and vertical. BeginPass must have filled colour 0 by then.
    RunBlur(kFboHalfA, kTexColor0, false, 1.0f);
    RunBlur(kFboQuarterA, kTexHalfA, true, 1.0f);
    RunBlur(kFboQuarterB, kTexQuarterA, false, 1.0f);
    RunBlur(kFboQuarterA, kTexQuarterB, true, 1.0f);
    RunBlur(kFboQuarterB, kTexQuarterA, false, 1.0f);
    GFXTexture* blurred = m_effectTextures[kTexQuarterB];
    // Weighted: the blurred image over the frame by its alpha, which is 0
    // within the focus range.
    const bool drawn = RunPass(device, kPassDepthBlur, blurred, depth, kBlendWeighted, {p[19] * kStrengthLimit}, [&] {
        return device.DrawDepthOfFieldPass(blurred, kBlendWeighted, p[19] * kStrengthLimit, depth, p[22], p[23], p[20],
                                           p[21]);
    });
    EndPass(frame, drawn);
    return drawn;
}

// Draws outlines found in the depth over the frame that is bound. It reads no colour, so it needs
// neither BeginPass nor EndPass; without a depth copy it does nothing.
void GFXRenderTarget::RunSceneEffect8()
{
    GFXDevice& device = *ChainDevice();
    const float* p = m_effectParameters;
    GFXTexture* depth = device.GetFragmentProgramPath() ? GetDepthCopy(false) : nullptr;
    if (!depth)
        return;
    const GFXColor color = ChainColor(p[44] * 255.0f, p[45] * 255.0f, p[46] * 255.0f);
    // Negative values and NaN draw at strength 0, and a value of 2 is held at 0.999.
    const float strength = ChainWeight(p[39], kStrengthLimit);
    // Weighted: the outline over the frame where its alpha says.
    RunPass(device, kPassSceneEffect8, nullptr, depth, kBlendWeighted, {strength, p[40], p[41], p[42]}, [&] {
        return device.DrawDepthEdgePass(color, kBlendWeighted, strength, p[40], p[41], p[42], p[43], depth, p[47],
                                        p[48]);
    });
}

// Reduces the depth to half size, computes the occlusion from it, blurs that in two directions,
// and multiplies it into the frame. It runs while the scene is unfinished, so it must end with the
// frame in framebuffer 0 and m_pingPong as it was.
void GFXRenderTarget::RunAmbientOcclusion()
{
    GFXDevice& device = *ChainDevice();
    const float* p = m_effectParameters;
    if (!m_ambientOcclusionReady || !device.GetFragmentProgramPath() || !m_offscreenActive)
        return;
    // The colour and depth of the frame are read as textures below, so its framebuffer must be
    // released first.
    if (m_boundFrameFbo != kNoFramebuffer)
        UnbindFramebuffer(m_boundFrameFbo);
    m_boundFrameFbo = kNoFramebuffer;
    m_pingPong ^= 1;
    GFXTexture* depth = m_effectTextures[kTexDepth0];
    GFXTexture* half = m_effectTextures[kTexHalfColor];
    GFXTexture* aux = m_effectTextures[kTexOcclusionAux];
    GFXTexture* halfB = m_effectTextures[kTexHalfB];
    GFXTexture* halfA = m_effectTextures[kTexHalfA];
    // The half-size depth made here feeds the occlusion pass and both blurs, so it has to come
    // first.
    if (BindFramebuffer(kFboHalf))
    {
        RunPass(device, kPassDepthDownsample, depth, nullptr, kBlendNormal, {p[33], p[34]},
                [&] { return device.DrawDepthPackPass(depth, p[33], p[34]); });
        UnbindFramebuffer(kFboHalf);
    }
    const GFXColor color = ChainColor(p[30] * 255.0f, p[31] * 255.0f, p[32] * 255.0f);
    // The range check comes before the cast to an unsigned integer: 16.9 gives 16, while NaN,
    // negatives and values from 256 up give 0.
    const float samples = p[26] > 0.0f && p[26] < 256.0f ? p[26] : 0.0f;
    if (BindFramebuffer(kFboHalfB))
    {
        RunPass(device, kPassOcclusion, half, aux, kBlendNormal, {p[25], p[24], samples, p[27]}, [&] {
            return device.DrawAmbientOcclusionPass(color, kBlendNormal, 1.0f, p[25], p[24], p[27], p[28], p[29],
                                                   static_cast<uint32_t>(samples), half, aux, p[33], p[34],
                                                   &m_ambientOcclusionMatrix);
        });
        UnbindFramebuffer(kFboHalfB);
    }
    // The blur goes from half B to half A and then back to half B, which the multiplication below
    // reads. Both passes get the half-size depth along with the image.
    if (BindFramebuffer(kFboHalfA))
    {
        RunPass(device, kPassBlurH, halfB, half, kBlendNormal, {2.0f}, [&] {
            return device.DrawHorizontalDepthAwareBlurPass(halfB, kBlendNormal, 1.0f, 2.0f, half, p[33], p[34], p[25]);
        });
        UnbindFramebuffer(kFboHalfA);
    }
    if (BindFramebuffer(kFboHalfB))
    {
        RunPass(device, kPassBlurV, halfA, half, kBlendNormal, {2.0f}, [&] {
            return device.DrawVerticalDepthAwareBlurPass(halfA, kBlendNormal, 1.0f, 2.0f, half, p[33], p[34], p[25]);
        });
        UnbindFramebuffer(kFboHalfB);
    }
    // The occluded frame goes through framebuffer 1 back into framebuffer 0,
    // whose depth the rest of the scene still tests against.
    GFXTexture* color0 = m_effectTextures[kTexColor0];
    GFXTexture* color1 = m_effectTextures[kTexColor1];
    // The frame is copied first and the occlusion multiplied onto it. Framebuffer 1 is the target
    // because colour 0 is being read.
    if (BindFramebuffer(kFbo1))
    {
        RunPass(device, kPassCopy, color0, nullptr, kBlendNormal, {},
                [&] { return device.DrawCopyPass(color0, kBlendNormal); });
        RunPass(device, kPassBlend, halfB, nullptr, kBlendMultiply, {1.0f},
                [&] { return device.DrawTexturePass(halfB, kBlendMultiply, 1.0f); });
        UnbindFramebuffer(kFbo1);
    }
    // Undoes the flip made at the start, so the index again names colour 0, where the frame now
    // goes.
    m_pingPong ^= 1;
    if (BindFramebuffer(kFbo0))
    {
        // Recorded only after a successful binding. From here on framebuffer 0 stands in for
        // framebuffer 2, and the chain at the end of the pass releases it.
        m_boundFrameFbo = kFbo0;
        RunPass(device, kPassCopy, color1, nullptr, kBlendNormal, {},
                [&] { return device.DrawCopyPass(color1, kBlendNormal); });
    }
}

} // namespace EngineCore
} // namespace Orrery

// A surface the graphics device draws into: the application window, with its
// size and relative viewport. Graphics resource layer; reference counted: the
// device holds its current target, the Kernel its main render target. A
// target made by GFXDevice::CreateWindow owns its OpenGL ES surface and the
// device context over it (its window context, also its current one).
#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXDevice;
class GFXDeviceContext;
class GFXPixelBuffer;
class GFXTexture;
class GLESWindow;

class GFXRenderTarget : public RefCounter
{
public:
    // Fractions of the target; left x, bottom y, width, height.
    struct Viewport
    {
        float x, y, width, height;
    };

    GFXRenderTarget() = default;
    ~GFXRenderTarget() override;
    // The last reference destroys the target and frees its Memory block.
    void Release() override;

    // The current size in pixels; a target with a window has the window's.
    uint16_t GetWidth() const { return m_width; }
    uint16_t GetHeight() const { return m_height; }
    void SetSize(uint16_t width, uint16_t height);
    // The window's origin on the screen; stored only.
    uint16_t GetX() const { return m_x; }
    uint16_t GetY() const { return m_y; }
    void SetPosition(uint16_t x, uint16_t y);
    // The two window flag bytes the window creation was given; stored only.
    uint8_t GetWindowFlagA() const { return m_windowFlagA; }
    uint8_t GetWindowFlagB() const { return m_windowFlagB; }
    void SetWindowFlags(uint8_t flagA, uint8_t flagB);
    // Bit 0 of the full-screen flag byte; never set on this platform.
    bool IsFullScreen() const { return (m_fullScreen & 1) != 0; }

    // The context drawing into this target goes current with it; null for a
    // target without a context, which draws nothing.
    GFXDeviceContext* GetCurrentContext() const { return m_currentContext; }
    // The context made with the window; the target owns it and deletes it
    // (leaving no context current if it was) when destroyed.
    GFXDeviceContext* GetWindowContext() const { return m_windowContext; }
    void AttachWindowContext(GFXDeviceContext* context);

    // Makes the chosen context current: with a window context, index 0 is
    // it and any other index none; without one, the context stored for the
    // index. False when there is none or it cannot be made current.
    bool MakeContextCurrent(uint32_t index, bool reset);
    static const uint32_t kContextSlots = 4;
    // The contexts of a target without a window context; null clears.
    void SetIndexedContext(uint32_t index, GFXDeviceContext* context);
    // The window context takes the new size and the effect resources go.
    // False, nothing changed, without a window context or for its size.
    bool SetWindowSize(uint16_t width, uint16_t height);
    // Stores the offscreen size while offscreen rendering is enabled on a
    // target with a window context. Always true.
    bool SetOffscreenSize(uint16_t width, uint16_t height);
    // Copies the frame into the texture's level 0: a texture of the frame's
    // size is re-specified whole (RGBA for formats with alpha, else RGB), any
    // other is updated in place over the smaller of the two sizes. The frame
    // is the bound framebuffer's, else the window's. 0 for a null texture, a
    // depth format, a texture without device storage, a non-power-of-two
    // texture the device cannot take, or without an OpenGL ES back-end.
    int CopyToTexture(GFXTexture* texture);

    // Effect state flags (bits of GetEffectStateFlags).
    enum EffectStateFlag : uint32_t
    {
        kStateMotionHistoryInvalid = 0x01,
        kStateBloomHistoryInvalid = 0x02,
        kStateColorCopyCurrent = 0x04,
        kStateDepthCopyCurrent = 0x08,
        kStatePassReserved = 0x10,
        kStateFrameInFramebuffer0 = 0x20,
        kStateVelocityHistoryInvalid = 0x40
    };
    uint32_t GetEffectStateFlags() const { return m_effectFlags; }
    // What each recorded effect pass is (GFXDevice::SpecialPassRecord).
    enum EffectPass : uint32_t
    {
        kPassFrameCopy,
        kPassCopy,
        kPassColor,
        kPassBlend,
        kPassBlurH,
        kPassBlurV,
        kPassDownsample,
        kPassBright,
        kPassBloomComposite,
        kPassDepthBlur,
        kPassVelocityBlur,
        kPassDistortion,
        kPassDistortionMap,
        kPassContrast,
        kPassMonochrome,
        kPassGrading,
        kPassGamma,
        kPassTexture,
        kPassMesh,
        kPassLens,
        kPassDepthDownsample,
        kPassOcclusion,
        kPassSceneEffect8,
        kPassClear,
        kPassDepthCopy
    };

    // The post-render effects a camera pass asks for: 17 slots, each on only
    // while the target can run it, 83 parameter values, the resources some
    // slots read (held: one reference each) and two camera matrices.
    enum : uint32_t
    {
        kEffectSlotCount = 17,
        kEffectParameterCount = 83
    };
    enum EffectSlot : uint32_t
    {
        kEffectBloom = 0,
        kEffectColorLevels = 1,
        kEffectColorSaturation = 2,
        kEffectMotionBlur = 3,
        kEffectMonochrome = 4,
        kEffectDepthBlur = 5,
        kEffectAmbientOcclusion = 6,
        kEffectDistortion = 7,
        kEffectSceneEffect8 = 8,
        kEffectContrast = 9,
        kEffectVelocityBlur = 10,
        kEffectDistortionMap = 11,
        kEffectTexturePass = 12,
        kEffectDistortionMesh = 13,
        kEffectGamma = 14,
        kEffectGrading = 15,
        kEffectLensDistortion = 16
    };
    // Resource slots the renderer fills, by the effect slot numbering.
    enum EffectResource : uint32_t
    {
        kEffectResourceDistortionMap = 12,
        kEffectResourceTexturePass = 13,
        kEffectResourceDistortionMesh = 14,
        kEffectResourceGrading = 15,
        kEffectResourcePreviousGrading = 16
    };
    // On only when requested and available; out-of-range slots do nothing.
    void SetEffectEnabled(uint32_t slot, bool enabled)
    {
        if (slot < kEffectSlotCount)
            m_effectEnabled[slot] = enabled && m_effectAvailable[slot];
    }
    bool IsEffectEnabled(uint32_t slot) const { return slot < kEffectSlotCount && m_effectEnabled[slot]; }
    // Whether the device and target can run the slot; set by
    // DestroyEffectResources, and by tests.
    void SetEffectAvailable(uint32_t slot, bool available)
    {
        if (slot < kEffectSlotCount)
            m_effectAvailable[slot] = available;
    }
    bool IsEffectAvailable(uint32_t slot) const { return slot < kEffectSlotCount && m_effectAvailable[slot]; }
    void SetEffectParameter(uint32_t index, float value)
    {
        if (index < kEffectParameterCount)
            m_effectParameters[index] = value;
    }
    float GetEffectParameter(uint32_t index) const
    {
        return index < kEffectParameterCount ? m_effectParameters[index] : 0.0f;
    }
    // Takes a reference on resource and drops the one on what it replaces;
    // null releases the slot.
    void SetEffectResource(uint32_t slot, RefCounter* resource);
    RefCounter* GetEffectResource(uint32_t slot) const
    {
        return slot < kEffectSlotCount ? m_effectResources[slot] : nullptr;
    }
    // The camera's view-projection (velocity blur) and projection (ambient
    // occlusion) of the pass.
    void SetVelocityBlurMatrix(const Matrix44& matrix) { m_velocityBlurMatrix = matrix; }
    const Matrix44& GetVelocityBlurMatrix() const { return m_velocityBlurMatrix; }
    void SetAmbientOcclusionMatrix(const Matrix44& matrix) { m_ambientOcclusionMatrix = matrix; }
    const Matrix44& GetAmbientOcclusionMatrix() const { return m_ambientOcclusionMatrix; }

    // The device runs effects: framebuffer objects and non-power-of-two
    // textures on an initialised OpenGL ES device.
    bool SupportsEffects() const;
    // Releases every effect texture, framebuffer and held resource and marks
    // the histories invalid; with reinitialise, marks the slots the device
    // and target can run. 1 when effects can run on this target.
    int DestroyEffectResources(bool reinitialise);

    // Whether the renderer's own passes of the next camera pass (soft
    // particles, the ocean) read the frame's depth; given before
    // PrepareEffects, which then draws the frame where its depth can be read.
    void SetFrameDepthWanted(bool wanted) { m_frameDepthWanted = wanted; }

    // The three entry points of a camera pass: after its slots are set and
    // before the scene (may redirect the frame into framebuffer 0), after
    // the opaque pass, and at its end.
    void PrepareEffects();
    void BeginPostRenderEffects();
    void ApplyPostRenderEffects();
    // Draws colour copy 0 over the current target with the copy pass; 0
    // without the device's fragment programs or the copy.
    int DrawColorCopy();
    // A texture holding the frame so far: colour copy 0 on the window path
    // (copied unless current and not forced), the other ping-pong copy while
    // the frame is drawn into a framebuffer. Null when it cannot be made.
    GFXTexture* GetColorCopy(bool force);
    // The frame's depth, wherever the frame is drawn into framebuffer 0
    // (offscreen, or redirected there because a pass reads its depth): while
    // that framebuffer is still drawn into, a copy of its depth texture
    // (made unless current and not forced), as the texture must not be read
    // while attached; once the frame has left it, the texture itself. Null
    // when the frame is drawn straight into a single-sample window, whose
    // depth OpenGL ES cannot read, and when no copy can be made; a
    // multisampled window's depth is copied out.
    GFXTexture* GetDepthCopy(bool force);

    // Takes ownership of the window and its size; the target destroys it.
    void AttachWindow(GLESWindow* window);
    GLESWindow* GetWindow() const { return m_window; }

    // Fills the pixel buffer (RGB, RGBA or BGRA) with the rectangle's
    // pixels, rows from the bottom up at the requested width's stride. A
    // rectangle past the frame is clipped to it. 1 on success; 0 without an
    // OpenGL ES back-end or a window, for a null buffer, another pixel kind,
    // a buffer too small for the rectangle, or an origin outside the frame.
    int ReadPixels(GFXPixelBuffer* buffer, uint16_t x, uint16_t y, uint16_t width, uint16_t height);

    // The ES 2.0 back-end's entries: the same operations. Nothing is set up
    // when the target is made.
    void OnCreate_GLES2() {}
    int CopyToTexture_GLES2(GFXTexture* texture) { return CopyToTexture(texture); }
    int ReadPixels_GLES2(GFXPixelBuffer* buffer, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
    {
        return ReadPixels(buffer, x, y, width, height);
    }

    const Viewport& GetViewport() const { return m_viewport; }
    void SetViewport(const Viewport& viewport) { m_viewport = viewport; }

    // No antialiasing pass exists on this platform.
    void ApplyAntialiasingFilter() {}

    // Settings the game options write. The bloom's half-resolution pre-pass
    // (option 5).
    bool IsBloomEnabled() const { return m_bloomHalfResolution; }
    void SetBloomEnabled(bool enabled) { m_bloomHalfResolution = enabled; }
    // Draws the frame into a texture of the requested size (0: the
    // context's, capped at the device's largest texture) instead of the
    // window. Refused on a target without effect support. Whether it is
    // active afterwards.
    bool EnableOffscreenRendering(bool enabled);
    bool IsOffscreenRenderingEnabled() const { return m_offscreenActive; }
    bool IsOffscreenRenderingRequested() const { return m_offscreenRequested; }
    // The size in use while active.
    uint16_t GetOffscreenWidth() const { return m_offscreenWidth; }
    uint16_t GetOffscreenHeight() const { return m_offscreenHeight; }
    uint16_t GetRequestedOffscreenWidth() const { return m_requestedOffscreenWidth; }
    uint16_t GetRequestedOffscreenHeight() const { return m_requestedOffscreenHeight; }
    void SetOffscreenWidth(uint16_t width) { m_requestedOffscreenWidth = width; }
    void SetOffscreenHeight(uint16_t height) { m_requestedOffscreenHeight = height; }
    bool IsBlitToScreenEnabled() const { return m_blitToScreen; }
    void SetBlitToScreenEnabled(bool enabled) { m_blitToScreen = enabled; }
    bool IsOffscreenFramePresented() const { return m_presentOffscreen; }
    uint8_t GetPingPongIndex() const { return m_pingPong; }
    bool IsAmbientOcclusionReady() const { return m_ambientOcclusionReady; }

private:
    // The effect textures and framebuffers, all null until first use.
    enum EffectTexture : uint32_t
    {
        kTexColor0,
        kTexColor1,
        kTexDepth0,
        kTexDepth1,
        kTexHalfColor,
        kTexHalfDepth,
        kTexQuarterColor,
        kTexQuarterDepth,
        kTexOcclusionAux,
        kTexHalfA,
        kTexHalfB,
        kTexQuarterA,
        kTexQuarterB,
        kTexSixteenthA,
        kTexSixteenthB,
        kTexPyramidHalfDepth,
        kTexPyramidQuarterDepth,
        kTexPyramidSixteenthDepth,
        kTexMotionColor,
        kTexMotionDepth,
        kTexDepthCopy,
        kEffectTextureCount,
        kNoTexture = kEffectTextureCount
    };
    // Frame framebuffers (bound in place of the window) and texture
    // framebuffers (bound inside them).
    enum EffectFramebuffer : uint32_t
    {
        kFbo0,
        kFbo1,
        kFbo2,
        kFboMotion,
        kFboHalf,
        kFboQuarter,
        kFboHalfA,
        kFboHalfB,
        kFboQuarterA,
        kFboQuarterB,
        kFboSixteenthA,
        kFboSixteenthB,
        kFboDepthCopy,
        kEffectFramebufferCount,
        kFirstTextureFramebuffer = kFboHalf,
        kNoFramebuffer = kEffectFramebufferCount
    };

    // Resources (GFXRenderTargetEffects.cpp).
    uint16_t EffectWidth() const;
    uint16_t EffectHeight() const;
    GFXTexture* EnsureEffectTexture(uint32_t slot);
    static uint32_t SharedDepthSlot(uint32_t framebuffer, uint32_t depth);
    bool EnsureFramebuffer(uint32_t slot);
    bool EnsureBlurPyramid();
    void ReleaseEffectTexture(uint32_t slot);
    void DestroyFramebuffer(uint32_t slot);
    void ClearBoundFramebuffer();
    bool BindFramebuffer(uint32_t slot);
    void UnbindFramebuffer(uint32_t slot);
    // A frame copy made for the effects, reported to the device's observer.
    bool CopyFrameInto(GFXTexture* texture);

    // The chain (GFXRenderTargetPostEffects.cpp).
    struct PassFrame;
    bool BeginPass(PassFrame& frame, bool final);
    void EndPass(PassFrame& frame, bool drawn);
    void PresentFrame(bool finalDrawn, bool frameInFramebuffer0);
    void RunColorPass(uint32_t slot);
    int FindFinalPass() const;
    bool ShouldRedirectIntoFramebuffer0(GFXDevice& device);
    // A pass of this camera pass reads the frame's depth: the renderer's,
    // or depth blur, velocity blur or scene effect 8.
    bool IsFrameDepthRead() const
    {
        return m_frameDepthWanted || m_effectEnabled[kEffectDepthBlur] || m_effectEnabled[kEffectVelocityBlur] ||
               m_effectEnabled[kEffectSceneEffect8];
    }
    bool ShouldRedirectForDepth(GFXDevice& device);
    bool ShouldKeepWindowSamples(bool refused);
    GFXTexture* GetWindowDepthCopy(bool force);
    void PresentDepthRedirect();
    bool CopyDepthInto(GFXTexture* copy, GFXTexture* depth);
    void RunAmbientOcclusion();
    void RunSceneEffect8();
    bool RunDepthBlur(bool final);
    bool RunVelocityBlur(bool final);
    bool WholeViewportForBloom(GFXDevice& device, bool first);
    bool RunBloom(bool final);
    bool RunMotionBlur(bool final);
    void RunBlur(uint32_t intoFbo, uint32_t fromTexture, bool vertical, float spread);
    bool RunSimplePass(uint32_t slot, bool final);
    // The device's five camera matrices, kept across special passes.
    static void SaveCamera(Matrix44 (&saved)[5]);
    static void RestoreCamera(const Matrix44 (&saved)[5]);

    GLESWindow* m_window = nullptr;
    GFXDeviceContext* m_currentContext = nullptr;
    GFXDeviceContext* m_windowContext = nullptr;
    GFXDeviceContext* m_indexedContexts[kContextSlots] = {};
    uint32_t m_effectFlags = kStateMotionHistoryInvalid | kStateBloomHistoryInvalid;
    bool m_effectAvailable[kEffectSlotCount] = {false, true, true};
    bool m_effectEnabled[kEffectSlotCount] = {};
    float m_effectParameters[kEffectParameterCount] = {};
    RefCounter* m_effectResources[kEffectSlotCount] = {};
    GFXTexture* m_effectTextures[kEffectTextureCount] = {};
    uint32_t m_framebuffers[kEffectFramebufferCount] = {};
    Matrix44 m_velocityBlurMatrix;
    Matrix44 m_previousViewProjection;
    Matrix44 m_ambientOcclusionMatrix;
    Matrix44 m_savedCamera[5];
    uint16_t m_x = 0;
    uint16_t m_y = 0;
    uint8_t m_windowFlagA = 0;
    uint8_t m_windowFlagB = 0;
    uint8_t m_fullScreen = 0;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    Viewport m_viewport{0.0f, 0.0f, 1.0f, 1.0f};
    bool m_bloomHalfResolution = true;
    bool m_offscreenRequested = false;
    bool m_offscreenActive = false;
    bool m_presentOffscreen = false;
    bool m_blitToScreen = false;
    bool m_ambientOcclusionReady = false;
    uint8_t m_pingPong = 0;
    // The frame framebuffer the scene is drawn into, kNoFramebuffer for the window.
    uint32_t m_boundFrameFbo = kNoFramebuffer;
    bool m_frameDepthWanted = false;
    // This camera pass draws into framebuffer 0 for its depth alone: the
    // frame reaches the window when the chain begins.
    bool m_depthRedirect = false;
    bool m_depthUnavailableSaid = false;
    // This camera pass draws into a multisampled window, whose depth is
    // copied out for what reads it; refused once the device failed that
    // copy, after which the frame goes into framebuffer 0 without
    // multisampling (said once).
    bool m_depthFromWindow = false;
    bool m_windowDepthRefused = false;
    bool m_multisampleDropSaid = false;
    uint16_t m_requestedOffscreenWidth = 0;
    uint16_t m_requestedOffscreenHeight = 0;
    uint16_t m_offscreenWidth = 0;
    uint16_t m_offscreenHeight = 0;
};

} // namespace EngineCore
} // namespace Orrery

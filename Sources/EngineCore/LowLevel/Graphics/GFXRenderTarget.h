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
    // Copies the target's pixels into the texture's level 0 at the texture's
    // size (RGBA into formats with alpha, else RGB). False unless the device
    // runs an OpenGL ES back-end, the target has a window and the texture a
    // device texture no larger than the window.
    bool CopyToTexture(GFXTexture* texture);

    // Effect state the renderer attaches: presets only here.
    struct EffectState
    {
        uint32_t word = 3;
        Matrix44 matrices[3];
        uint8_t flags[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    };
    const EffectState& GetEffectState() const { return m_effectState; }

    // The post-render effects a camera pass asks for: 17 slots, each on only
    // while the target can run it, 83 parameter values, the resources some
    // slots read (held: one reference each) and two camera matrices. The
    // passes that read them come with the effect resources.
    enum : uint32_t
    {
        kEffectSlotCount = 17,
        kEffectParameterCount = 83
    };
    // Resource slots the renderer fills, by the effect slot numbering.
    enum EffectResource : uint32_t
    {
        kEffectResourceDistortionMap = 12,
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
    // Whether the device and target can run the slot.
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
    // Called once the pass's slots are set; no effect pass exists yet, so
    // there is nothing to prepare.
    void PrepareEffects() {}

    // Frees the post-render effect buffers; none exists before the renderer,
    // so nothing happens. The settings the game options wrote stay.
    void DestroyEffectResources(bool noPostRenderEffects);
    // No post-render effect is set up on this build: 0.
    int SetupEffectResources(bool noPostRenderEffects);

    // Takes ownership of the window and its size; the target destroys it.
    void AttachWindow(GLESWindow* window);
    GLESWindow* GetWindow() const { return m_window; }

    // Fills the pixel buffer with the rectangle's pixels, rows from the
    // bottom up. 1 on success; 0 unless the Kernel's device runs an OpenGL
    // ES back-end and the target has a window, the buffer is 4-byte RGBA
    // with room for the rectangle, and the rectangle lies within the target.
    int ReadPixels(GFXPixelBuffer* buffer, uint16_t x, uint16_t y, uint16_t width, uint16_t height);

    // The ES 2.0 back-end's entries: the same operations. Nothing is set up
    // when the target is made.
    void OnCreate_GLES2() {}
    bool CopyToTexture_GLES2(GFXTexture* texture) { return CopyToTexture(texture); }
    int ReadPixels_GLES2(GFXPixelBuffer* buffer, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
    {
        return ReadPixels(buffer, x, y, width, height);
    }

    const Viewport& GetViewport() const { return m_viewport; }
    void SetViewport(const Viewport& viewport) { m_viewport = viewport; }

    // No antialiasing pass exists on this platform.
    void ApplyAntialiasingFilter() {}

    // Settings the game options write; the passes that use them come with the
    // back-ends.
    bool IsBloomEnabled() const { return m_bloom; }
    void SetBloomEnabled(bool enabled) { m_bloom = enabled; }
    // Enabling logs the offscreen buffer size.
    void EnableOffscreenRendering(bool enabled);
    bool IsOffscreenRenderingEnabled() const { return m_offscreen; }
    uint16_t GetOffscreenWidth() const { return m_offscreenWidth; }
    uint16_t GetOffscreenHeight() const { return m_offscreenHeight; }
    void SetOffscreenWidth(uint16_t width) { m_offscreenWidth = width; }
    void SetOffscreenHeight(uint16_t height) { m_offscreenHeight = height; }
    bool IsBlitToScreenEnabled() const { return m_blitToScreen; }
    void SetBlitToScreenEnabled(bool enabled) { m_blitToScreen = enabled; }

private:
    GLESWindow* m_window = nullptr;
    GFXDeviceContext* m_currentContext = nullptr;
    GFXDeviceContext* m_windowContext = nullptr;
    GFXDeviceContext* m_indexedContexts[kContextSlots] = {};
    EffectState m_effectState;
    bool m_effectAvailable[kEffectSlotCount] = {false, true, true};
    bool m_effectEnabled[kEffectSlotCount] = {};
    float m_effectParameters[kEffectParameterCount] = {};
    RefCounter* m_effectResources[kEffectSlotCount] = {};
    Matrix44 m_velocityBlurMatrix;
    Matrix44 m_ambientOcclusionMatrix;
    uint16_t m_x = 0;
    uint16_t m_y = 0;
    uint8_t m_windowFlagA = 0;
    uint8_t m_windowFlagB = 0;
    uint8_t m_fullScreen = 0;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    Viewport m_viewport{0.0f, 0.0f, 1.0f, 1.0f};
    bool m_bloom = false;
    bool m_offscreen = false;
    bool m_blitToScreen = false;
    uint16_t m_offscreenWidth = 0;
    uint16_t m_offscreenHeight = 0;
};

} // namespace EngineCore
} // namespace Orrery

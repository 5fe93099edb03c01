// The one graphics device: the current render target, the capability record,
// the shader-path switches and the frame clock, with drawing handed to an
// OpenGL ES back-end chosen at start-up. Graphics device layer; owned by the
// Kernel, created at its initialisation and deleted last at its shutdown.
// Until a back-end starts, the device is not initialised and draws nothing.
#pragma once

#include "EngineCore/LowLevel/Core/Timer.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXRenderTarget;
struct uint128;

class GFXDevice
{
public:
    // Which back-end the device dispatches to; any other value reaches none.
    enum DriverType : uint8_t
    {
        kDriverTypeNone = 0,
        kDriverTypeGLES = 2,
        kDriverTypeGLES2 = 3
    };

    GFXDevice() = default;
    // Shuts down first when still initialised.
    ~GFXDevice();
    GFXDevice(const GFXDevice&) = delete;
    GFXDevice& operator=(const GFXDevice&) = delete;

    bool IsInitialized() const { return (m_statusFlags & 1) != 0; }
    // Set by the back-end's start-up once its context can draw, cleared by its
    // shutdown.
    void SetInitialized(bool initialized);

    uint8_t GetDriverType() const { return m_driverType; }
    // Chosen once, before the back-end starts, from the OpenGL ES version
    // of the host's context.
    void SetDriverType(uint8_t type) { m_driverType = type; }
    bool IsDriverGLES() const { return m_driverType == kDriverTypeGLES || m_driverType == kDriverTypeGLES2; }
    // A render target over a new offscreen surface of the driver type's
    // OpenGL ES version, its context current; the caller gets the only
    // reference. Null with another driver type, a zero size, or when the
    // surface or context cannot be made (also when the platform has
    // installed no GLESSurfaceProvider).
    GFXRenderTarget* CreateWindow(uint16_t width, uint16_t height);

    // Holds one reference on the current target; null makes none current.
    GFXRenderTarget* GetCurrentRenderTarget() const { return m_currentRenderTarget; }
    void SetCurrentRenderTarget(GFXRenderTarget* target);

    // Ends the frame: the device clock's reading becomes the present time
    // (0 once a day has passed). The platform shell shows the buffer.
    void Present();
    float GetPresentTime() const { return m_presentTime; }
    // Flushes the current context unless rendering is disabled; false when
    // nothing was flushed (no back-end draws yet).
    bool Flush(uint32_t mode);

    // Capability: the driver has only the fixed-function path.
    bool IsFixedFunctionOnly() const { return m_fixedFunctionOnly; }
    bool GetVertexProgramPath() const { return m_vertexProgramPath; }
    bool GetFragmentProgramPath() const { return m_fragmentProgramPath; }
    void SetShaderPaths(bool vertexPrograms, bool fragmentPrograms);
    // What the started back-end offers: ES 1.1 reports the fixed-function
    // path only, ES 2.0 reports the two program paths.
    void SetCapabilities(bool fixedFunctionOnly, bool vertexPrograms, bool fragmentPrograms);
    bool CanUseVertexPrograms() const { return m_canUseVertexPrograms; }
    bool CanUseFragmentPrograms() const { return m_canUseFragmentPrograms; }

    // What the back-end reports for textures; the texture readers and
    // creation ask it. Until a back-end fills it: power-of-two sizes up to
    // 2048 with mip levels, and no compressed formats.
    struct TextureCaps
    {
        uint32_t maxTextureSize = 2048;
        uint32_t maxNonPowerOfTwoSize = 0;
        bool nonPowerOfTwoFull = false;
        bool nonPowerOfTwoLimited = false;
        bool mipLevelsWithData = true;
        bool dxt = false;
        bool pvrtc = false;
        bool etc1 = false;
        bool atc = false;
    };
    const TextureCaps& GetTextureCaps() const { return m_textureCaps; }
    void SetTextureCaps(const TextureCaps& caps) { m_textureCaps = caps; }

    // Settings the game options write; they are kept while no back-end runs
    // and take effect when one draws.
    // Screen rotation in degrees: 0, 90, -90 or 180.
    int16_t GetRotationAngle() const { return m_rotationAngle; }
    void SetRotationAngle(int16_t degrees) { m_rotationAngle = degrees; }
    // Clamped to 4.
    void SetSwapInterval(uint32_t interval);
    uint32_t GetSwapInterval() const { return m_swapInterval; }
    bool IsRenderingDisabled() const { return m_renderingDisabled; }
    void SetRenderingDisabled(bool disabled) { m_renderingDisabled = disabled; }
    // The back-end reports its maximum; the current level is at most that.
    void SetMaxAnisotropy(uint32_t level) { m_maxAnisotropy = level; }
    uint32_t GetMaxAnisotropy() const { return m_maxAnisotropy; }
    void SetAnisotropy(uint32_t level) { m_anisotropy = level < m_maxAnisotropy ? level : m_maxAnisotropy; }
    uint32_t GetAnisotropy() const { return m_anisotropy; }
    // The bias is clamped to [-maximum, maximum].
    void SetMaxMipmapBias(float bias) { m_maxMipmapBias = bias; }
    float GetMaxMipmapBias() const { return m_maxMipmapBias; }
    void SetMipmapBias(float bias);
    float GetMipmapBias() const { return m_mipmapBias; }
    bool IsSlopeScaleDepthBiasEnabled() const { return m_slopeScaleDepthBias; }
    void SetSlopeScaleDepthBiasEnabled(bool enabled) { m_slopeScaleDepthBias = enabled; }
    uint8_t GetVertexLightsPerPass() const { return m_vertexLightsPerPass; }
    void SetVertexLightsPerPass(uint8_t count) { m_vertexLightsPerPass = count; }
    uint8_t GetPixelLightsPerPass() const { return m_pixelLightsPerPass; }
    void SetPixelLightsPerPass(uint8_t count) { m_pixelLightsPerPass = count; }
    bool IsShaderDumpEnabled() const { return m_shaderDump; }
    void SetShaderDumpEnabled(bool enabled) { m_shaderDump = enabled; }
    // The application window is the screen here: nothing to switch.
    void EnterFullScreen(uint16_t, uint16_t) {}
    void LeaveFullScreen() {}

    // Compiles and links the program of that kind (0 or 1) and 128-bit key
    // into the program cache ahead of its first use. 1 when it was linked; 0
    // when the device is not ready, for another kind, or when it could not be.
    int PreloadLinkedProgram(uint8_t kind, const uint128& key);

    // Logs "Graphic device shutting down..." and releases the current render
    // target; nothing when not initialised. True.
    bool Shutdown();

private:
    uint8_t m_statusFlags = 0;
    uint8_t m_driverType = kDriverTypeNone;
    bool m_fixedFunctionOnly = false;
    bool m_vertexProgramPath = false;
    bool m_fragmentProgramPath = false;
    bool m_canUseVertexPrograms = false;
    bool m_canUseFragmentPrograms = false;
    bool m_renderingDisabled = false;
    bool m_slopeScaleDepthBias = false;
    bool m_shaderDump = false;
    int16_t m_rotationAngle = 0;
    uint8_t m_vertexLightsPerPass = 0;
    uint8_t m_pixelLightsPerPass = 0;
    uint32_t m_swapInterval = 0;
    uint32_t m_maxAnisotropy = 1;
    uint32_t m_anisotropy = 1;
    float m_maxMipmapBias = 0.0f;
    float m_mipmapBias = 0.0f;
    GFXRenderTarget* m_currentRenderTarget = nullptr;
    TextureCaps m_textureCaps;
    Timer m_clock;
    float m_presentTime = 0.0f;
};

} // namespace EngineCore
} // namespace Orrery

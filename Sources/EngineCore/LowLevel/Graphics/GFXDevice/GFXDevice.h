// The one graphics device: the current render target, the capability record,
// the shader-path switches and the frame clock, with drawing handed to an
// OpenGL ES back-end chosen at start-up. Graphics device layer; owned by the
// Kernel, created at its initialisation and deleted last at its shutdown.
// Until a back-end starts, the device is not initialised and draws nothing.
#pragma once

#include "EngineCore/LowLevel/Core/Timer.h"
#include "GFXDeviceProgramDescriptors.h"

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
    Timer m_clock;
    float m_presentTime = 0.0f;
    // Program keys and program texts of the OpenGL ES 2.0 path.
public:
    // Feature bits that the OpenGL ES 2.0 back-end hands the text builders.
    enum ProgramFeature : uint32_t
    {
        kProgramFeatureDiscardAlpha = 0x01,
        kProgramFeatureNormalize = 0x02,
        kProgramFeatureMatrix3x3 = 0x04,
        kProgramFeatureMatrix3x4 = 0x08,
        kProgramFeatureDivide = 0x10,
        kProgramFeatureInstructionFog = 0x20,
        kProgramFeatureAlphaTest = 0x40,
        kProgramFeatureNormalW = 0x80,
        kProgramFeatureWholeTexCoords = 0x100,
        kProgramFeatureWidenBeforeMatrix = 0x200,
        kProgramFeatureWidenTexCoords = 0x400,
        kFragmentProgramFeaturesGLES2 = 0x63,
        kVertexProgramFeaturesGLES2 = 0x03
    };
    // Room of the assembly and GLSL text buffers, the terminating zero included.
    static const uint32_t kProgramTextCapacity = 65536;
    // "G" or "S", sixteen hexadecimal digits and the zero.
    static const uint32_t kProgramKeyTextSize = 18;

    // 0 without the stage's program capability. The count bytes are not
    // masked: a value wider than its field spills into the next one (debug
    // builds assert the widths).
    uint64_t ComputeGenericVertexProgramKey(const GFXVertexStateDescriptor& descriptor) const;
    uint64_t ComputeGenericFragmentProgramKey(const GFXFragmentStateDescriptor& descriptor) const;
    // The linked program of a stage pair; the vertex key is the first (low) half.
    static uint128 MakeLinkedProgramKey(uint64_t vertexKey, uint64_t fragmentKey);
    // "%08x%08x" (high word, low word) behind "G" (generic) or "S" (special).
    static void FormatProgramKey(uint64_t key, bool special, char (&text)[kProgramKeyTextSize]);
    // The key with each non-zero light-count field set to 1, standing for
    // every key with fewer lights of each kind.
    static uint64_t GetVertexProgramKeyPresenceForm(uint64_t key);
    static uint64_t GetFragmentProgramKeyPresenceForm(uint64_t key);

    // The assembly-style text of a generic key, in the device's assembly
    // buffer until the next build; "" when it would not fit.
    const char* BuildGenericFragmentProgramText(uint32_t keyLow, uint32_t keyHigh, uint32_t features);
    // Stores the number of skin matrices declared (0 without skinning)
    // through skinMatrixCount when it is not null.
    const char* BuildGenericVertexProgramText(uint32_t keyLow, uint32_t keyHigh, uint16_t* skinMatrixCount,
                                              uint32_t features);
    // The constant text of a special key, or "" for a key without one or
    // (fragment) one that the device's capabilities cannot run.
    const char* GetSpecialVertexProgramText(uint64_t key) const;
    const char* GetSpecialFragmentProgramText(uint64_t key) const;
    bool IsSpecialFragmentProgramAvailable(uint64_t key) const;

    // GLSL ES 1.00 text of an assembly-style text, in the device's output
    // buffer until the next translation; "" when the text or one of its
    // operands does not fit the buffers.
    const char* TranslateProgramTextToGLSL(uint32_t keyLow, uint32_t keyHigh, const char* text);
    // Appends one statement per instruction line of the text to the output
    // of the translation in progress.
    void TranslateProgramInstructionToGLSL(const char* text, bool projective);

    // Capability entries the program texts read; the back-end fills them at
    // start (until then a device offers no vertex uniforms and no units).
    uint32_t GetMaxVertexUniformVectors() const { return m_maxVertexUniformVectors; }
    void SetMaxVertexUniformVectors(uint32_t count) { m_maxVertexUniformVectors = count; }
    uint32_t GetMaxFragmentUniformVectors() const { return m_maxFragmentUniformVectors; }
    void SetMaxFragmentUniformVectors(uint32_t count) { m_maxFragmentUniformVectors = count; }
    uint8_t GetTextureUnits() const { return m_textureUnits; }
    void SetTextureUnits(uint8_t count) { m_textureUnits = count; }
    // 20 on OpenGL ES 2.0; 10 or 11 on OpenGL ES 1.x.
    uint8_t GetAPIVersionCode() const { return m_apiVersionCode; }
    void SetAPIVersionCode(uint8_t code) { m_apiVersionCode = code; }
    // Fragment programs may sample with texel coordinates (the variants of
    // special keys 65536 + n and up); the OpenGL ES 2.0 window sets it.
    bool HasTexelCoordinatePrograms() const { return m_texelCoordinatePrograms; }
    void SetTexelCoordinatePrograms(bool supported) { m_texelCoordinatePrograms = supported; }
    // Fragment programs may read colour lookup tables (special keys 77, 78).
    bool HasColorLookupPrograms() const { return m_colorLookupPrograms; }
    void SetColorLookupPrograms(bool supported) { m_colorLookupPrograms = supported; }

private:
    uint32_t m_maxVertexUniformVectors = 0;
    uint32_t m_maxFragmentUniformVectors = 0;
    uint8_t m_textureUnits = 0;
    uint8_t m_apiVersionCode = 0;
    bool m_texelCoordinatePrograms = false;
    bool m_colorLookupPrograms = false;
    // The translation in progress writes here; set on overflow.
    uint32_t m_glslLength = 0;
    bool m_glslOverflow = false;
    // Each formatted piece goes here before it is appended.
    char m_programScratch[256];
    char m_programAssembly[kProgramTextCapacity];
    char m_programGLSL[kProgramTextCapacity];
};

} // namespace EngineCore
} // namespace Orrery

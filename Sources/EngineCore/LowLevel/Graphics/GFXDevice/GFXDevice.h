// The one graphics device: the driver type and its capability record, the
// per-draw inputs, the current render target, the frame clock and the frame
// statistics, with drawing handed to an OpenGL ES back-end chosen at
// start-up. Graphics device layer; owned by the Kernel, created at its
// initialisation and deleted last at its shutdown. Until a back-end starts,
// the device is not initialised and draws nothing. Main thread only.
#pragma once

#include "GFXColor.h"
#include "GFXDeviceProgramDescriptors.h"
#include "GFXLightRecord.h"

#include "EngineCore/LowLevel/Graphics/GFXParticle.h"

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable128.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/PointerHashTable.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GFXCurve;
class GFXDeviceContext;
class GFXFont;
class GFXIndexBuffer;
class GFXMesh;
class PakFile;
class String;
class GFXMaterial;
class GFXPolygonTrailInstance;
class GFXRenderTarget;
class GFXTexture;
class GFXVertexBuffer;

class GFXDevice
{
public:
    // Which back-end the device dispatches to; any other value reaches none.
    enum DriverType : uint8_t
    {
        kDriverTypeNone = 0,
        kDriverTypeGLES = 2,
        kDriverTypeGLES2 = 3,
        kDriverTypeNull = 12 // chosen on request; no back-end runs it
    };

    // GPU makers the back-ends recognise in GL_VENDOR.
    enum GPUVendor : uint8_t
    {
        kVendorUnknown = 0,
        kVendorATI = 2,
        kVendorNVIDIA = 7,
        kVendorImagination = 10,
        kVendorSamsung = 12,
        kVendorBroadcom = 13,
        kVendorARM = 14,
        kVendorVivante = 15
    };

    // Driver levels: ES 1.0, ES 1.1, ES 2.0.
    enum DriverLevel : uint32_t
    {
        kDriverLevel10 = 10,
        kDriverLevel11 = 11,
        kDriverLevel20 = 20
    };

    // What the started back-end offers; all 0 until its start-up fills it.
    struct Capabilities
    {
        uint8_t gpuVendor;
        uint32_t driverLevel;
        uint32_t textureUnits;
        uint32_t textureImageUnits;
        uint32_t maxTextureSize;
        uint32_t maxPointSize;
        float lineWidthRange[2];
        uint32_t lightCount;
        uint32_t vertexUniformVectors;
        uint32_t fragmentUniformVectors;
        uint32_t vertexAttributes;
        uint32_t maxAnisotropy;
        float maxLodBias;
        bool fixedFunctionOnly;
        bool textureEnvCombine;
        bool addCombining;
        bool textureCombiners;
        bool modulate2xCombining;
        bool textureCrossbar;
        bool staticVertexBuffers, staticIndexBuffers;
        bool dynamicVertexBuffers, dynamicIndexBuffers;
        bool compressionS3TC, compressionPVRTC, compressionETC1, compressionATC, compressionPaletted;
        bool textureBGRA8888;
        bool mirroredRepeat;
        bool mipmaps;
        bool lodBias;
        bool anisotropicFiltering;
        bool npotTextures;
        bool depthTextures;
        bool packedDepthStencil;
        bool framebufferObjects;
        bool vertexPrograms, fragmentPrograms;
        bool projectorPasses;
        bool shadowRendering;
        bool linkedPrograms;
        bool nativeQuads;
        bool stencilAvailable;
        bool fixedPointVertexData;
        bool alphaTestOnly;
        bool skinningRing;
        bool noHardwareSkinning;
        bool appendToDynamicPools, outlinesAsLineStrips;
        bool flipViewportRows, windowOriginTop;
        bool fullRendering;
        bool noMipmappedText;
        bool readFramebufferBinding;
        bool framebufferFetch, bufferMapping, bufferRangeMapping;
        bool programBinaries;
        bool occlusionQueries;
        bool canDisableRendering;
        bool alternativeVertexFormat; // the reversed vertex formats
        bool colorByteSwap;
        // The page format of dynamic fonts: alpha pages when the first is
        // set (ES 2.0), else luminance-alpha when the second is (ES 1.1).
        bool alphaFontPages, luminanceAlphaFontPages;
        // Red, green, blue, alpha, depth and stencil bits of the surface.
        uint8_t surfaceBits[6];
        char rendererName[64];
        char driverVersion[64];
        // Texture entries neither back-end detects: fixed on this platform.
        bool limitedNpotTextures = false;
        uint32_t maxNpotTextureSize = 0;
        bool compressOnUpload = false;
        bool systemTextureCopies = false;
        uint8_t renderTargetRGBFormat = 22;
        uint8_t preferredRGBFormat = 1;
        uint8_t preferredRGBAFormat = 3;
        // 16-bit 5-6-5 and 8-bit grey textures, which the OpenGL ES back-ends
        // take: set when one starts.
        bool rgb565Textures = false;
        bool luminanceTextures = false;
        // What the back-end knows of the platform and the maker.
        bool iOSPlatform;
        bool vendorNotNVIDIA, vendorImagination, vendorARM;
        bool tegraRenderer;
        bool osType10Or6;
        bool tabletModel;
        // Dynamic shadows: each source keeps its own buffers; the shadow
        // depth bias the programs start with; a depth-only framebuffer
        // suffices; no one-texel border around a buffer; shadow buffers are
        // drawn inside the current target.
        bool perSourceShadowBuffers;
        float defaultShadowDepthBias;
        bool depthOnlyFramebuffers;
        bool shadowBorder;
        bool borrowedTarget;
        // What the renderer asks before it picks a path. Render to texture:
        // frames and effects can be drawn into textures. Shared depth:
        // framebuffers of one size may share a depth texture. Clear on
        // partial viewport: a target drawn through a partial viewport must
        // be cleared whole first. Pack depth: shadow casters can be drawn
        // with depth packed into the colour channels. Caster pass: the
        // caster draw of a shadow buffer has programs of its own. Blended
        // depth pre-pass: blended meshes that write depth are drawn into the
        // depth buffer first. State grouping: opaque subsets are better
        // drawn grouped by material than nearest first. Per-instance copies:
        // the instance's colours and lightmap coordinates are merged into a
        // copy of the subset's vertices instead of bound as streams.
        bool renderToTexture = false;
        bool sharedDepth = false;
        bool clearOnPartialViewport = false;
        bool packDepth = false;
        bool casterPass = false;
        bool blendedDepthPrePass = false;
        bool stateGrouping = false;
        bool perInstanceVertexCopies = false;
        // Programs can write a fragment's depth: a depth texture can be
        // drawn into another one (the frame's depth copy).
        bool depthWritingPrograms = false;
    };

    // Five counters of one frame.
    struct FrameStatistics
    {
        uint32_t drawCalls;
        uint32_t triangles;
        uint32_t vertices;
        uint32_t lightsLit;
        uint32_t mostLightsOnOneDraw;
    };
    struct ShaderStatistics
    {
        uint32_t compiledShaders;
        uint32_t linkedPrograms;
        float compileSeconds;
        float linkSeconds;
    };

    // One projector touching the drawn object, as the renderer hands it over.
    struct GFXProjector
    {
        Vector3 boundsMin, boundsMax;
        Matrix44 matrix;
        Matrix44 secondMatrix;
        float nearDistance, farDistance;
        GFXColor color;
        uint8_t mapKind, blendMode;
        // The map object, pointer-sized where the packed record had 32 bits;
        // not held: the renderer keeps it alive for the scene.
        RefCounter* map;
    };

    // The light limits of the internal data, in this order.
    enum LightLimit : uint8_t
    {
        kLimitDirectionalVertex, kLimitDirectionalPixel, kLimitPointVertex, kLimitPointPixel,
        kLimitFlaggedPointVertex, kLimitFlaggedPointPixel, kLimitVertexLightsPerPass, kLimitPixelLightsPerPass,
        kLightLimitCount
    };

    // Light lists of the per-draw inputs, in this order.
    enum LightList : uint8_t
    {
        kListDirectional1, kListDirectional2, kListPoint1, kListPoint2, kListFlaggedPoint1, kListFlaggedPoint2,
        kLightListCount
    };

    // Slots of the further material overrides, each a value and a factor.
    enum FurtherOverride : uint8_t
    {
        kFurtherEffectIntensity, kFurtherOpacity, kFurtherOpacityThreshold, kFurtherNormalMapWeight,
        kFurtherOverrideCount
    };
    // Sources of an overridden map, numbered as the mesh instance numbers them.
    enum MapOverrideKind : uint8_t
    {
        kMapOverrideNone, kMapOverrideTexture, kMapOverrideTextureClip, kMapOverrideRenderMap, kMapOverrideMovie,
        kMapOverridePixelMap
    };

    typedef Array<const GFXLightRecord*, 0> LightArray;

    // Inputs of the next draw. Pointers marked held keep one reference,
    // given up by ReleaseInputDatas and at the end of the scene; the light
    // lists point at the caller's lights without holding them.
    struct InputDatas
    {
        InputDatas();
        ~InputDatas() = default;
        InputDatas(const InputDatas&) = delete;
        InputDatas& operator=(const InputDatas&) = delete;

        float texCoordOffsetScale[4];
        Matrix44 projection;
        Matrix44 view;
        Matrix44 secondCamera;
        Matrix44 model;
        Matrix44 secondModel;
        Matrix44 shadowMatrices[4];
        Matrix44 furtherMatrix;
        Array<const Matrix44*, 0> jointMatrices;
        Vector3 cameraPosition;
        Quaternion cameraRotation;
        Vector3 cameraScale;
        Vector3 cameraShear;
        Vector3 cameraAxes[3];
        GFXVertexBuffer* vertexBuffer;        // held
        GFXVertexBuffer* colorVertexBuffer;   // held
        GFXVertexBuffer* tangentVertexBuffer; // held
        GFXIndexBuffer* indexBuffer;          // held
        GFXVertexBuffer* lightmapVertexBuffer; // held
        GFXTexture* lightmapTexture;          // held
        // Texture transform: a byte, the mask of parts that differ from their
        // default, then records (kind, four words) for u scale, v scale,
        // u offset, v offset and one more.
        uint8_t textureTransformByte;
        uint8_t textureTransformMask;
        struct TransformRecord
        {
            uint8_t kind;
            uint32_t words[4];
        } textureTransform[5];
        GFXMaterial* material; // held
        GFXColor emissiveOverride, ambientOverride, diffuseOverride, specularOverride;
        GFXColor fresnelOverride;
        float fresnelFactor;
        float shininessValue, shininessFactor;
        uint8_t mapOverrideKinds[4];
        RefCounter* mapOverrides[4]; // held
        float furtherOverrides[kFurtherOverrideCount][2]; // value, factor
        // The additional coordinate transform of effect maps 0 and 1; the
        // flags say which part differs from neutral (offset, scale, rotation
        // of map 0, then of map 1).
        struct TexCoordAnimation
        {
            float offset[2];
            float scale[2];
            float rotation[3]; // centre u, centre v, angle in radians
        } texCoordAnimation[2];
        uint8_t texCoordAnimationFlags[6];
        GFXColor sceneAmbient;
        GFXColor shadowColor;
        GFXColor clearColor;
        uint8_t fogEnabled;
        GFXColor fogColor;
        float fogDensity, fogStart, fogEnd;
        float heightFogLevel, heightFogDensityFactor;
        uint8_t heightFog, distanceFog, combinedFog;
        float fogLast;
        LightArray lights[kLightListCount];
        LightArray passLights[3];
        Array<GFXProjector, 0> projectors;
        uint8_t projectorPass;
        uint32_t primitiveType;
        float opacityMultiplier;
        float depthBias;
        float lineWidth;
        uint32_t anisotropyLevel;
        float mipmapBias;
        uint8_t wireframe, reservedPassFlag, reverseCulling, additivePass;
        uint8_t colorWrite[4];
        uint8_t depthTest, depthWrite;
        int16_t viewportRotation;
        uint8_t vertexProgramPath, fragmentProgramPath;
        uint8_t verticalFlip;
        uint8_t perPixelLighting;
        uint8_t lightmapFiltering;
        uint8_t slopeScale;
        uint16_t framebufferWidth, framebufferHeight;
        float viewportAspect;
        uint16_t viewportX, viewportY, viewportWidth, viewportHeight;
        float inverseViewportWidth, inverseViewportHeight;
        float viewportWidthFloat, viewportHeightFloat;
        uint8_t swapInterval;
        uint8_t stereoEye;
        GFXRenderTarget* renderTarget; // held
        // The shadow state of the current shadow-casting light: per slot a
        // depth map or else a colour map (the first slot with neither ends
        // the list), the cascade splits, the fade start and the maximum
        // distance, the softness in texels, the PCF sample count (0, 4 or
        // 8) and whether the programs also get the light direction.
        GFXTexture* shadowTextures[4];   // held: depth maps
        GFXTexture* shadowColorMaps[4];  // held
        float shadowDistances[4];
        float shadowFurtherDistances[2];
        float shadowFactor;
        uint8_t shadowByte;
        uint8_t shadowFlag;
        void* textureFBO[3];
        void* boundFBO[3];
        uint8_t sceneBegun;
        uint8_t overlayPass, indexCountClamp, particlePass, trailPass, vegetationPass, curvePass;
        uint8_t furtherFlag;
        uint8_t reservedByte;
        uint8_t skinningActive, hardwareSkinning, modelScaled, vertexColorUsed, blendingNeeded,
            textureAlphaBlend;
        uint8_t softParticles, offscreenParticles;
        uint8_t descriptorReserved, effectBufferPass, shadowReceiving;
        // While a shadow buffer's casters are drawn: depth is packed into
        // the colour channels (a buffer without depth storage, on a device
        // that packs), the caster pass as the device's capability says, and
        // the caster draw itself. Set and cleared by the shadow passes; the
        // back-ends here pack nothing and keep no caster programs.
        uint8_t packDepthPass, casterPass, casterDraw;
        float effectiveOpacity;
        GFXColor effectiveColors[3];
        uint8_t vertexState[32];
        uint8_t fragmentState[32];
        float fragmentStateFloats[2];
        uint8_t fragmentStateByte;
        // 1 between BeginShadowReceivers and EndShadowReceivers.
        uint8_t shadowReceivers;
        // Per stage: 3 where a receiver draw projects a shadow map.
        uint8_t texGenKinds[4];
        // Set once the generic program of the draw is selected; cleared by
        // the end-of-draw reset.
        uint8_t programReady;
    };

    GFXDevice();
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
    // 3 when the platform's current context is an OpenGL ES 2 one, else 2.
    // Defined by the platform layer.
    uint8_t ChooseDriverType(uint32_t flags) const;
    // Platform queries, defined by the platform layer: "Unknown", "" and 0
    // here.
    static const char* GetAdapterName();
    static const char* GetAdapterDriverInfo();
    static uint32_t GetAdapterMemorySize();
    // The handle native plug-ins receive: none on this platform.
    static void* GetNativeHandle() { return nullptr; }

    // One display mode: size in pixels and pixels per inch.
    struct DisplayMode
    {
        uint32_t width;
        uint32_t height;
        uint32_t pixelsPerInch;
    };
    typedef Array<DisplayMode, 0> DisplayModeArray;

    // Logs the banner, records the display modes, chooses the driver (12,
    // which no back-end runs, with nullDriver), makes the window the current
    // render target and starts the back-end. True when the device ends
    // initialised; false after a warning when no driver or window can be had,
    // and at once (nothing logged) on a device already initialised.
    bool Initialize(uint16_t x, uint16_t y, int32_t width, int32_t height, uint8_t windowFlagA,
                    uint8_t windowFlagB, int32_t taps, bool noPostRenderEffects, void* view, bool renderLevel1,
                    bool renderLevel0, bool experimentalRenderer, bool nullDriver);
    // A render target over a new surface of the driver type's OpenGL ES
    // version with its own device context, made current; the caller gets the
    // only reference. Null with another driver type, a size outside
    // 1..65535, or when the surface or context cannot be made (also when the
    // platform has installed no GLESSurfaceProvider). Taps, view and
    // renderLevel0 are not used on this platform.
    GFXRenderTarget* CreateWindow(uint16_t x, uint16_t y, int32_t width, int32_t height, uint8_t windowFlagA,
                                  uint8_t windowFlagB, int32_t taps, void* view, bool renderLevel0);
    GFXRenderTarget* CreateWindow(uint16_t width, uint16_t height)
    {
        return CreateWindow(0, 0, width, height, 0, 1, 0, nullptr, false);
    }
    GFXRenderTarget* CreateWindow_GLES2(uint16_t x, uint16_t y, int32_t width, int32_t height, uint8_t windowFlagA,
                                        uint8_t windowFlagB);
    GFXRenderTarget* CreateWindow_GLES(uint16_t x, uint16_t y, int32_t width, int32_t height, uint8_t windowFlagA,
                                       uint8_t windowFlagB);
    // The window the back-end started with (held until its shutdown).
    GFXRenderTarget* GetDefaultRenderTarget() const { return m_internal.defaultRenderTarget; }
    // Bit 0 of the default render target's full-screen byte; false without one.
    bool IsFullScreen() const;

    // Display queries, defined by the platform layer. GetDisplayModes empties
    // the array and appends the current mode: 1 when it holds one.
    // GetCurrentDisplayMode: the default render target's window size and the
    // device's density, or without one the host's surface and density. 1.
    int GetDisplayModes(DisplayModeArray& modes) const;
    int GetCurrentDisplayMode(DisplayMode& mode) const;
    // As recorded by Initialize (pixels per inch, 0 before).
    uint32_t GetScreenDensity() const { return m_screenDensity; }
    const DisplayModeArray& GetDisplayModeList() const { return m_displayModes; }

    // The back-ends' start-up on the current context: zero and fill the
    // capability record, log the driver's description and limits, set the
    // initialised flag. Nothing and false with another driver type or no
    // current context. The default texture and material come later.
    bool LogDriverInfos();
    bool LogDriverInfos_GLES2();
    bool LogDriverInfos_GLES();
    // GL_VENDOR to a vendor code: the first of the known names found in the
    // text, in a fixed order (a case-sensitive search); 0 for null.
    static uint8_t ParseGPUVendor(const char* vendor);
    // The level of an ES 1.x driver from GL_VERSION: 10 when the version
    // after "OpenGL ES-CM " (or "-CL ") is 1.0, else 11. The driver's own
    // release number later in the text does not count.
    static uint32_t ParseDriverLevelGLES(const char* version);
    const Capabilities& GetCapabilities() const { return m_caps; }

    // The OpenGL ES version of the host's current context: 2 for ES 2.0 (a
    // later ES counts as 2.0), 1 for ES 1.x, 0 without a current context.
    // Defined by the platform layer.
    static int GetContextAPIVersion();
    // The main screen, answered by the platform layer: its size in points
    // (0 without a screen) and its scale (false when it does not answer).
    static uint32_t GetScreenWidth();
    static uint32_t GetScreenHeight();
    static bool GetScreenScale(float& scale);
    // Pixels per inch of the main screen for the machine model the host
    // reports (System::GetDeviceModel).
    static uint32_t GetScreenPPI();
    // The density of a screen of that scale on that machine: 163 per unit
    // of scale, 132 on an iPad but the first minis ("iPad2,5" to "iPad2,7"),
    // 160 when the machine is unknown (null).
    static uint32_t ComputeScreenPPI(float scale, const char* machine);
    // True when the space-separated extension list of the current context
    // holds the name whole: a longer name that contains it does not count.
    static bool IsExtensionSupported_GLES2(const char* name);
    static bool IsExtensionSupported_GLES(const char* name) { return IsExtensionSupported_GLES2(name); }
    // The back-ends make no occlusion query: creation gives 0, the result
    // is 0 and destruction does nothing.
    static uint32_t CreateOcclusionQuery_GLES2(void*) { return 0; }
    static void DestroyOcclusionQuery_GLES2(uint32_t) {}
    static uint32_t GetOcclusionQueryResult_GLES2(uint32_t) { return 0; }

    // Holds one reference on the current target; null makes none current.
    GFXRenderTarget* GetCurrentRenderTarget() const { return m_currentRenderTarget; }
    // Releases the held inputs and lights and makes the target's context
    // current (with reset); nothing at all for the target already current. 1.
    int SetCurrentRenderTarget(GFXRenderTarget* target);

    // Opens a scene on the current context: viewport set, the asked buffers
    // cleared to the clear colour, context reset and applied. False, nothing
    // changed, inside an open scene or without a current context.
    bool BeginScene(bool clearColor, bool clearDepth, bool clearStencil);
    // Releases the inputs bound for the scene and empties the light lists
    // (projectors and joint matrices stay). False when no scene was open.
    bool EndScene();
    // 1.
    int Clear(bool clearColor, bool clearDepth, bool clearStencil, bool resetViewport, GFXColor color, bool red,
              bool green, bool blue, bool alpha);
    int SetColorWrite(bool enable);
    int SetColorWriteMask(bool red, bool green, bool blue, bool alpha);
    int SetDepthTest(bool test, bool write);
    // Draws the bound vertex buffer (indexed when an index buffer is bound)
    // with the input's primitive type; both back-ends share it.
    void DrawPrimitives()
    {
        if (IsDriverGLES())
            DrawPrimitives_GLES();
    }
    void DrawPrimitives_GLES();
    // Ends the frame: the device clock's reading becomes the present time
    // (0 once a day has passed) and this frame's statistics become the last
    // frame's. The platform shell shows the buffer. 1.
    int Present();
    float GetPresentTime() const { return m_presentTime; }
    // Replaces the device clock's reading (seconds), for tests; null
    // restores the device clock.
    void SetClockReader(float (*reader)(void* user), void* user);
    // Flushes (finish: finishes) the current context: its result; the
    // rendering-disabled byte when rendering is disabled; 0 without a
    // current context.
    int Flush(uint32_t finish);

    FrameStatistics& GetFrameStatistics() { return m_frameStats; }
    const FrameStatistics& GetLastFrameStatistics() const { return m_lastFrameStats; }
    ShaderStatistics& GetShaderStatistics() { return m_shaderStats; }
    const ShaderStatistics& GetLastShaderStatistics() const { return m_lastShaderStats; }

    // Capability: the driver has only the fixed-function path.
    bool IsFixedFunctionOnly() const { return m_caps.fixedFunctionOnly; }
    bool GetVertexProgramPath() const { return m_inputs.vertexProgramPath != 0; }
    bool GetFragmentProgramPath() const { return m_inputs.fragmentProgramPath != 0; }
    void SetShaderPaths(bool vertexPrograms, bool fragmentPrograms);
    // What the started back-end offers: ES 1.1 reports the fixed-function
    // path only, ES 2.0 reports the two program paths.
    void SetCapabilities(bool fixedFunctionOnly, bool vertexPrograms, bool fragmentPrograms);
    bool CanUseVertexPrograms() const { return m_caps.vertexPrograms; }
    // Whether effect map 1 can be combined with effect map 0 (materials load it only then).
    bool HasTextureCombiners() const { return m_caps.textureCombiners; }
    void SetTextureCombiners(bool available) { WritableCaps().textureCombiners = available; }
    bool CanUseFragmentPrograms() const { return m_caps.fragmentPrograms; }

    // The texture entries of the capability record, as the texture readers
    // and Create ask for them; tests set them without a back-end.
    struct TextureCaps
    {
        uint32_t maxTextureSize = 2048;
        bool nonPowerOfTwo = false;
        bool mipLevelsWithData = true;
        bool dxt = false;
        bool pvrtc = false;
        bool etc1 = false;
        bool atc = false;
        bool limitedNonPowerOfTwo = false;
        uint32_t maxNonPowerOfTwoSize = 0;
        bool compressOnUpload = false;
        bool systemCopies = false;
        uint8_t renderTargetRGBFormat = 22;
        uint8_t preferredRGBFormat = 1;
        uint8_t preferredRGBAFormat = 3;
        bool rgb565 = false;
        bool luminance = false;
        bool alphaFontPages = false;
        bool luminanceAlphaFontPages = false;
    };
    TextureCaps GetTextureCaps() const;
    void SetTextureCaps(const TextureCaps& caps);

    // Settings the game options write; they are kept while no back-end runs
    // and take effect when one draws.
    // Screen rotation in degrees: 0, 90, -90 or 180.
    int16_t GetRotationAngle() const { return m_inputs.viewportRotation; }
    void SetRotationAngle(int16_t degrees) { m_inputs.viewportRotation = degrees; }
    // Width over height of one screen pixel, by which screen-space aspect
    // ratios are multiplied; the displays here have square pixels.
    static constexpr float kPixelAspectFactor = 1.0f;
    float GetPixelAspectFactor() const { return kPixelAspectFactor; }
    // Keeps min(interval, 4), a negative interval as 0. True when a back-end
    // took it; false with no driver type.
    bool SetSwapInterval(int32_t interval);
    uint32_t GetSwapInterval() const { return m_inputs.swapInterval; }
    bool IsRenderingDisabled() const { return (m_renderingDisabled & 1) != 0; }
    // Only a driver that lets rendering be switched off takes the flag;
    // neither back-end here does.
    void SetRenderingDisabled(bool disabled);
    // The largest anisotropy capability (0 without anisotropic filtering).
    void SetMaxAnisotropy(uint32_t level) { WritableCaps().maxAnisotropy = level; }
    uint32_t GetMaxAnisotropy() const { return m_caps.maxAnisotropy; }
    // The smaller of the level and the largest anisotropy.
    void SetAnisotropy(uint32_t level);
    uint32_t GetAnisotropy() const { return m_inputs.anisotropyLevel; }
    // The bias is clamped to [-maximum, maximum].
    void SetMaxMipmapBias(float bias) { WritableCaps().maxLodBias = bias; }
    float GetMaxMipmapBias() const { return m_caps.maxLodBias; }
    void SetMipmapBias(float bias);
    float GetMipmapBias() const { return m_inputs.mipmapBias; }
    bool IsSlopeScaleDepthBiasEnabled() const { return m_inputs.slopeScale != 0; }
    void SetSlopeScaleDepthBiasEnabled(bool enabled) { m_inputs.slopeScale = enabled ? 1 : 0; }
    // Kept within 1..6 and 1..12: a pass of no light would draw nothing lit.
    uint8_t GetVertexLightsPerPass() const { return static_cast<uint8_t>(m_lightLimits[kLimitVertexLightsPerPass]); }
    void SetVertexLightsPerPass(uint8_t count);
    uint8_t GetPixelLightsPerPass() const { return static_cast<uint8_t>(m_lightLimits[kLimitPixelLightsPerPass]); }
    void SetPixelLightsPerPass(uint8_t count);
    uint32_t GetLightLimit(LightLimit limit) const { return m_lightLimits[limit]; }
    bool IsShaderDumpEnabled() const { return m_shaderDump; }
    void SetShaderDumpEnabled(bool enabled) { m_shaderDump = enabled; }
    // Which eye the stereoscopic renderer draws: 0 none, 1 left, 2 right. 1.
    int SetStereoEye(uint8_t eye);
    uint8_t GetStereoEye() const { return m_inputs.stereoEye; }
    // Texture kinds other than 2D textures and renderbuffers: none here.
    int CanCreateTextureKind() const { return 0; }
    void DestroyTextureKind() {}
    // The application window is the screen here: not supported, 0. Defined
    // by the platform layer.
    int EnterFullScreen(uint16_t width, uint16_t height);
    int LeaveFullScreen();

    // Per-draw inputs.
    InputDatas& GetInputDatas() { return m_inputs; }
    const InputDatas& GetInputDatas() const { return m_inputs; }
    // Copies the view matrix and decomposes it into the camera position,
    // rotation and axes; a matrix that cannot be decomposed keeps the
    // previous position and rotation and leaves the axes at the unit
    // vectors. second null copies view into the second camera matrix. 1.
    int SetCamera(const Matrix44& view, const Matrix44* second);
    // second null copies the model matrix into the second one. 1. Inline:
    // every draw sets it.
    int SetModelMatrix(const Matrix44& model, const Matrix44* second)
    {
        m_inputs.model = model;
        m_inputs.secondModel = second ? *second : model;
        return 1;
    }
    // Files a light under its set and kind; a black light, or one that does
    // not fit (allocation failure), is dropped. The caller keeps the light
    // alive until the scene ends. Inline: every lit draw adds its lights.
    void AddLight(const GFXLightRecord& light)
    {
        if (light.color < kBlackLightLimit)
            return;
        const uint32_t set = (light.flags & GFXLightRecord::kFlagSecondSet) ? 1 : 0;
        if (light.type == GFXLightRecord::kTypeDirectional)
        {
            m_inputs.lights[kListDirectional1 + set].Add(&light);
            return;
        }
        LightArray& list =
            m_inputs.lights[((light.flags & GFXLightRecord::kFlagFlaggedPoint) ? kListFlaggedPoint1 : kListPoint1) +
                            set];
        // A failed growth leaves the list as it was: the light is dropped.
        if ((light.flags & GFXLightRecord::kFlagFirst) && list.GetCount() > 0)
            list.InsertAt(0, &light);
        else
            list.Add(&light);
    }
    // Below this the colour word has no red, green or blue: a black light.
    static const GFXColor kBlackLightLimit = 0x100;
    // Dropped when the list cannot grow.
    void AddProjector(const Vector3& boundsMin, const Vector3& boundsMax, const Matrix44& matrix,
                      const Matrix44& secondMatrix, float nearDistance, float farDistance, uint8_t mapKind,
                      RefCounter* map, GFXColor color, uint8_t blendMode);
    // Records which parts of the offset and scale differ from (0, 0, 1, 1).
    int SetTextureTransform(float offsetU, float offsetV, float scaleU, float scaleV);
    // Gives up the held buffers, textures and material and empties the light,
    // projector and joint lists; nothing when not initialised. 1.
    int ReleaseInputDatas();
    // Held input slots; each keeps one reference on what it points at.
    // Inline where the slot has it already, as it mostly has from one draw
    // to the next.
    void SetVertexBuffer(GFXVertexBuffer* buffer)
    {
        if (buffer != m_inputs.vertexBuffer)
            ReplaceVertexBuffer(buffer);
    }
    void SetIndexBuffer(GFXIndexBuffer* buffer)
    {
        if (buffer != m_inputs.indexBuffer)
            ReplaceIndexBuffer(buffer);
    }
    void SetMaterial(GFXMaterial* material)
    {
        if (material != m_inputs.material)
            ReplaceMaterial(material);
    }
    // Clears the per-object colour, factor and map overrides of the material
    // (a factor of 0 keeps the material's own value) and the effect maps'
    // coordinate transforms.
    void ResetMaterialOverrides();

    // Looks up (compiling and linking what is missing) the program of that
    // family (0 generic, 1 special) and linked key ahead of its first draw.
    // The lookup's result; 0 when the device is not ready, without the
    // linked-program capability, or for another family.
    int PreloadLinkedProgram(uint8_t kind, const uint128& key);

    // Gives back the internal resources, caches and inputs and shuts the
    // back-end down. True, nothing logged, when not initialised; false with
    // a driver type no back-end runs.
    bool Shutdown();
    bool Shutdown_GLES2();
    bool Shutdown_GLES();

private:
    // The window creation and shutdown both back-ends share.
    GFXRenderTarget* CreateWindowShared(uint8_t driverType, uint16_t x, uint16_t y, int32_t width, int32_t height,
                                        uint8_t windowFlagA, uint8_t windowFlagB);
    bool ShutdownShared(int logCategory);
    // Nothing to load on this platform: true. The extension table is
    // cleared; the program binary entry points are loaded where offered.
    static bool InitializeDriverCore() { return true; }
    bool InitializeDriverExtensions();
    void LogBanner() const;
    void LogDisplayModes(int32_t width, int32_t height, int32_t taps);
    // The counts of the light lists (and with joints, of the joint list) to 0.
    void EmptyLightLists(bool joints);
    void ReleaseMapOverrides();
    // Pool range of the unindexed draw: false when no pool flag applies.
    bool GetPoolRange(uint32_t& first, uint32_t& count) const;
    // The buffers, material and lightmap the next draw would use.
    void ReleaseDrawReferences();
    // The references and list entries ReleaseInputDatas gives up.
    void DropInputs();
    // Everything the inputs hold, for the destructor.
    void ReleaseHeldInputs();

    uint8_t m_driverType = kDriverTypeNone;
    uint8_t m_statusFlags = 0;
    uint8_t m_renderingDisabled = 0;
    bool m_shaderDump = false;
    Capabilities m_caps{};
    // Moved by every writer of the capabilities (the back-ends' start-up
    // included) and of the texture filtering option: the draw set-up memo
    // compares it instead of what the set-up reads of them.
    uint64_t m_capabilityChanges = 0;
    Capabilities& WritableCaps()
    {
        ++m_capabilityChanges;
        return m_caps;
    }
    uint32_t m_lightLimits[kLightLimitCount];
    InputDatas m_inputs;
    FrameStatistics m_frameStats{};
    FrameStatistics m_lastFrameStats{};
    ShaderStatistics m_shaderStats{};
    ShaderStatistics m_lastShaderStats{};
    float (*m_clockReader)(void* user) = nullptr;
    void* m_clockUser = nullptr;
    GFXRenderTarget* m_currentRenderTarget = nullptr;
    Timer m_clock;
    float m_presentTime = 0.0f;
    uint32_t m_screenDensity = 0;
    DisplayModeArray m_displayModes;
    // Optional GL extension functions (the program-binary pair among them);
    // never loaded on this platform.
    static const uint32_t kExtensionEntryPointCount = 7;
    void* m_extensionEntryPoints[kExtensionEntryPointCount] = {};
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
    // Non-const: the occlusion texts are built in the assembly buffer.
    const char* GetSpecialFragmentProgramText(uint64_t key);
    bool IsSpecialFragmentProgramAvailable(uint64_t key) const;

    // GLSL ES 1.00 text of an assembly-style text, in the device's output
    // buffer until the next translation; "" when the text or one of its
    // operands does not fit the buffers.
    const char* TranslateProgramTextToGLSL(uint32_t keyLow, uint32_t keyHigh, const char* text);
    // Appends one statement per instruction line of the text to the output
    // of the translation in progress.
    void TranslateProgramInstructionToGLSL(const char* text, bool projective);

    // Capability entries the program texts read, from the capability record
    // the back-end fills at start (until then a device offers no vertex
    // uniforms and no units); tests set them directly.
    uint32_t GetMaxVertexUniformVectors() const { return m_caps.vertexUniformVectors; }
    void SetMaxVertexUniformVectors(uint32_t count) { WritableCaps().vertexUniformVectors = count; }
    uint32_t GetMaxFragmentUniformVectors() const { return m_caps.fragmentUniformVectors; }
    void SetMaxFragmentUniformVectors(uint32_t count) { WritableCaps().fragmentUniformVectors = count; }
    // Attribute slots of the ES 2.0 programs: more than 8 gives the second
    // texture-coordinate set a slot of its own.
    uint32_t GetMaxVertexAttributes() const { return m_caps.vertexAttributes; }
    void SetMaxVertexAttributes(uint32_t count) { WritableCaps().vertexAttributes = count; }
    uint8_t GetTextureUnits() const { return static_cast<uint8_t>(m_caps.textureUnits > 255 ? 255 : m_caps.textureUnits); }
    void SetTextureUnits(uint8_t count) { WritableCaps().textureUnits = count; }
    // 20 on OpenGL ES 2.0; 10 or 11 on OpenGL ES 1.x: the driver level.
    uint8_t GetAPIVersionCode() const { return static_cast<uint8_t>(m_caps.driverLevel); }
    void SetAPIVersionCode(uint8_t code) { WritableCaps().driverLevel = code; }
    // Added to a special fragment key: the variant that reads stage 0, stage
    // 1 or both with texel coordinates.
    static const uint32_t kTexelVariantStage0 = 0x10000;
    static const uint32_t kTexelVariantStage1 = 0x20000;
    // Fragment programs may sample with texel coordinates (the variants of
    // special keys 65536 + n and up); the OpenGL ES 2.0 start-up sets it.
    bool HasTexelCoordinatePrograms() const { return m_texelCoordinatePrograms; }
    void SetTexelCoordinatePrograms(bool supported) { m_texelCoordinatePrograms = supported; }
    // Fragment programs may read colour lookup tables (special keys 77, 78).
    bool HasColorLookupPrograms() const { return m_colorLookupPrograms; }
    void SetColorLookupPrograms(bool supported) { m_colorLookupPrograms = supported; }

private:
    bool m_texelCoordinatePrograms = false;
    bool m_colorLookupPrograms = false;
    // The translation in progress writes here; set on overflow.
    uint32_t m_glslLength = 0;
    bool m_glslOverflow = false;
    // The occlusion text of 8, 16, 24 or 32 samples, in the assembly buffer.
    const char* BuildOcclusionProgramText(uint32_t samples);
    // Each formatted piece goes here before it is appended.
    char m_programScratch[256];
    char m_programAssembly[kProgramTextCapacity];
    char m_programGLSL[kProgramTextCapacity];

    // Driver buffers, renderbuffers, textures and framebuffers; internal
    // resources, pools and caches (GFXDeviceBuffers.cpp, GFXDeviceInternal.cpp,
    // GLES/GFXDevice_GLESObjects.cpp).
public:
    enum BufferUsage : uint8_t
    {
        kBufferStatic = 0,
        kBufferDynamic = 1
    };
    // Storage kinds of a texture resource that framebuffers attach.
    enum AttachmentKind : uint8_t
    {
        kAttachmentTexture = 2,
        kAttachmentRenderbuffer = 3
    };
    // The depth format that gets a 24-bit renderbuffer; others get 16 bits.
    static const uint8_t kDepthFormat24 = 15;

    // One framebuffer: its attachments, the creator's value and the address
    // of the caller's handle variable.
    struct FBOData
    {
        GFXTexture* color; // null for a depth-only texture framebuffer
        GFXTexture* depth;
        uintptr_t value;
        uint32_t* handle;
    };
    // A compiled stage; handle -1 remembers a failed compilation.
    struct VertexProgram
    {
        int32_t handle;
        uint8_t* block; // owned, length-prefixed (Memory::AllocVariable)
        uint32_t word;
    };
    struct FragmentProgram
    {
        int32_t handle;
        uint8_t* block;
    };
    static const uint32_t kLinkedVertexUniforms = 96;
    static const uint32_t kLinkedFragmentUniforms = 192;
    static const uint32_t kLinkedSamplers = 8;
    struct LinkedProgram
    {
        int32_t handle;
        uint16_t word;
        int32_t vertexUniforms[kLinkedVertexUniforms];
        int32_t fragmentUniforms[kLinkedFragmentUniforms];
        int32_t samplers[kLinkedSamplers];
        // uFPTexelScale0 to 7: the reciprocal sizes of units read with
        // texel coordinates.
        int32_t texelScales[kLinkedSamplers];
    };
    // A dynamic geometry pool: the buffer (null until first use) and the
    // range the current draw filled.
    struct DynamicPool
    {
        GFXVertexBuffer* buffer;
        uint32_t first;
        uint32_t end;
    };
    enum PoolKind : uint8_t
    {
        kPool2D, kPoolSkinning, kPoolPlainParticle, kPoolAnimatedParticle, kPoolTrail, kPoolVegetation, kPoolCurve,
        kPoolCount
    };
    static const uint32_t kHemisphereKernelSize = 32;
    static const uint32_t kIndexBufferCacheCount = 3;

    typedef IntegerHashTable64<GFXVertexBuffer*, 0> QuadCache;
    // Discs are keyed by all five quantised values, so that two discs never
    // share a buffer.
    typedef IntegerHashTable128<GFXVertexBuffer*, 0> DiscCache;
    typedef PointerHashTable<FBOData, 0> FBOTable;
    typedef Array<uint32_t, 0> HandleList;

    // What the device makes and caches for itself. Everything is null or
    // empty until made; Shutdown gives it all back.
    struct InternalDatas
    {
        InternalDatas();
        InternalDatas(const InternalDatas&) = delete;
        InternalDatas& operator=(const InternalDatas&) = delete;

        GFXRenderTarget* defaultRenderTarget;
        // The default-font slot of the text draw: nothing fills it, Shutdown
        // empties it.
        RefCounter* referenceSlot;
        GFXMaterial* defaultMaterial;
        GFXTexture* defaultTexture;
        QuadCache quadCache;
        DiscCache discCache;
        GFXTexture* noiseTexture;
        GFXMaterial* projectorMaterial;
        GFXTexture* projectorTextureA;
        GFXTexture* projectorTextureB;
        void* furtherSlots[3];
        float hemisphereKernel[kHemisphereKernelSize][4];
        FBOTable fboTable;
        uint32_t previousFBO, boundFBO;
        FBOTable textureFBOTable;
        uint32_t previousTextureFBO, boundTextureFBO;
        DynamicPool pools[kPoolCount];
        IntegerHashTable<GFXIndexBuffer*, 0> indexBufferCaches[kIndexBufferCacheCount];
        IntegerHashTable64<VertexProgram, 0> genericVertexPrograms, specialVertexPrograms;
        IntegerHashTable64<FragmentProgram, 0> genericFragmentPrograms, specialFragmentPrograms;
        IntegerHashTable128<LinkedProgram, 0> genericLinkedPrograms, specialLinkedPrograms;
        HandleList liveVertexBuffers, liveIndexBuffers, liveRenderbuffers, liveTextures;
        HandleList furtherHandleLists[2];
        // Glyph strings of the text draw, grown to 2 x length + 1 and kept.
        Array<uint16_t, 0> glyphScratch;
    };
    InternalDatas& GetInternalDatas() { return m_internal; }
    const InternalDatas& GetInternalDatas() const { return m_internal; }

    // For tests: switches the dynamic vertex and index buffer capability,
    // which the vendor rule of the start-up clears on most drivers.
    void OverrideDynamicBufferCapability(bool enabled);
    // Vertex layouts a driver may ask of loaded vertex buffers: the reversed
    // formats and 16.16 fixed-point data. Neither back-end here asks.
    bool UsesReversedVertexFormats() const { return m_caps.alternativeVertexFormat; }
    bool UsesFixedPointVertexData() const { return m_caps.fixedPointVertexData; }
    // For tests: as if the driver asked for them.
    void OverrideVertexLayoutCapabilities(bool reversed, bool fixedPoint)
    {
        Capabilities& caps = WritableCaps();
        caps.alternativeVertexFormat = reversed;
        caps.fixedPointVertexData = fixedPoint;
    }

    // Driver buffers. A create fails with handle 0 unless the device is
    // initialised and offers buffers of that kind and usage. An update with
    // discard first re-specifies the storage at its size and usage. A
    // destroy does nothing while the device is not initialised or for handle
    // 0, else deletes and sets the handle to 0.
    bool CreateVertexBuffer(uint32_t& handle, uint32_t elementSize, uint32_t byteSize, uint8_t usage);
    bool UpdateVertexBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data, uint8_t discard);
    void DestroyVertexBuffer(uint32_t& handle);
    bool CreateIndexBuffer(uint32_t& handle, uint32_t elementSize, uint32_t byteSize, uint8_t usage);
    bool UpdateIndexBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data, uint8_t discard);
    void DestroyIndexBuffer(uint32_t& handle);
    // Depth storage: 24 bits for format 15, 16 bits otherwise.
    bool CreateRenderbuffer(uint32_t& handle, uint8_t format, uint32_t width, uint32_t height);
    void DestroyRenderbuffer(uint32_t& handle);
    // Pixels hold the levels one after the other, in dataFormat, which must
    // equal the format for colour formats; depth formats take no pixels.
    bool CreateTexture(uint32_t& handle, uint8_t format, uint32_t width, uint32_t height, uint32_t levelCount,
                       uint32_t flagsA, uint32_t flagsB, const uint8_t* pixels, uint32_t dataFormat);
    // Level -1 is level 0.
    bool UpdateTexture(uint32_t handle, int32_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                       uint32_t unused, const uint8_t* pixels, uint32_t format);
    void DestroyTexture(uint32_t& handle);

    // Framebuffers. handle is set (and its address kept) only when the new
    // framebuffer is complete; an incomplete one logs its status and is
    // deleted. A texture framebuffer may be bound inside a BindFBO pass, not
    // the other way about. Each bind and unbind sets the viewport again.
    bool CreateFBO(GFXTexture* color, GFXTexture* depth, uintptr_t value, uint32_t& handle);
    bool CreateTextureFBO(GFXTexture* color, GFXTexture* depth, uintptr_t value, uint32_t& handle);
    void DestroyFBO(uint32_t& handle);
    void DestroyTextureFBO(uint32_t& handle);
    bool BindFBO(uint32_t handle);
    bool UnbindFBO();
    // Zeroes the requested viewport and scissor first, even when it fails.
    bool BindTextureFBO(uint32_t handle);
    bool UnbindTextureFBO();

    // Occlusion queries are not offered here: nothing is queried, unless a
    // test has installed its stand-in for a driver that offers them.
    bool BeginOcclusionQuery(uint32_t& query);
    uint64_t GetOcclusionQueryResult(uint64_t query) const { return IsInitialized() ? query : 0; }
    // False while the result is not available (always without queries);
    // else samples holds the samples that passed.
    bool GetOcclusionQueryResult(uint32_t query, uint64_t& samples) const;
    int DeleteOcclusionQuery(uint32_t) { return 0; }
    // For tests: create gives a new handle (false: none can be made);
    // result is false while the query's result is not available, else
    // stores the samples that passed. Null restores the back-ends' answers.
    struct OcclusionQuerySeam
    {
        bool (*create)(void* user, uint32_t& query);
        bool (*result)(void* user, uint32_t query, uint64_t& samples);
        void* user;
    };
    void SetOcclusionQuerySeam(const OcclusionQuerySeam* seam) { m_occlusionSeam = seam ? *seam : OcclusionQuerySeam{}; }
    void OverrideOcclusionQueryCapability(bool available) { WritableCaps().occlusionQueries = available; }

private:
    OcclusionQuerySeam m_occlusionSeam{};

public:

    // Pixel viewport, scissor and aspect of the surface being drawn into,
    // written as requested states of the current context. clip, when given,
    // is (min x, min y, max x, max y) in normalised device coordinates.
    void SetupViewport(float aspectFactor, const float* clip);

    // Internal resources. Textures and materials are temporary resources of
    // the Kernel's resource factory; the device holds one reference to each.
    bool CreateDefaultTexture();
    void DestroyDefaultTexture();
    bool CreateDefaultMaterial();
    void DestroyDefaultMaterial();
    // 1; a material that cannot be made leaves the textures made so far.
    int EnsureProjectorResources();
    void DestroyProjectorResources();
    // The 16 x 16 texture of random unit 2-D vectors, made once; 0 when it
    // cannot be made.
    int CreateRandomRotationTexture();
    void DestroyNoiseTexture();
    // A 5-vertex static strip over the unit square with the rectangle's
    // texture coordinates, kept in the cache (callers do not release it);
    // null for a rectangle outside [0, 1] (NaN included).
    GFXVertexBuffer* GetQuadGeometry(float x, float y, float width, float height);
    void DestroyQuadCache();
    // A closed fan of segments + 2 vertices; null also for 0 segments.
    GFXVertexBuffer* GetDiscGeometry(float x, float y, float width, float height, uint32_t segments);
    void DestroyDiscCache();
    // Makes or grows the pool to hold at least count vertices; false, the
    // old pool kept, when it cannot.
    bool EnsurePool(PoolKind pool, uint32_t count);
    void DestroyPool(PoolKind pool);
    bool Ensure2DPool(uint32_t count) { return EnsurePool(kPool2D, count); }
    bool EnsureSkinningPool(uint32_t count) { return EnsurePool(kPoolSkinning, count); }
    bool EnsurePlainParticlePool(uint32_t count) { return EnsurePool(kPoolPlainParticle, count); }
    bool EnsureAnimatedParticlePool(uint32_t count) { return EnsurePool(kPoolAnimatedParticle, count); }
    bool EnsureTrailPool(uint32_t count) { return EnsurePool(kPoolTrail, count); }
    bool EnsureVegetationPool(uint32_t count) { return EnsurePool(kPoolVegetation, count); }
    bool EnsureCurvePool(uint32_t count) { return EnsurePool(kPoolCurve, count); }
    // The common start of a pass drawn from a dynamic pool, which also feeds
    // the colours: binds it, then sets viewport, states and streams.
    void BindPoolPass(GFXVertexBuffer* pool);
    // Drops what BindPoolPass bound.
    void UnbindPoolPass();
    // Deletes the driver shaders and programs (skipping failed entries) and
    // empties the program caches, then the index-buffer caches.
    void DestroyVertexPrograms();
    void DestroyFragmentPrograms();
    void DestroyLinkedPrograms();
    void DestroyIndexBufferCaches();

private:
    // Back-end operations both OpenGL ES back-ends share.
    bool CreateVertexBuffer_GLES(uint32_t& handle, uint32_t byteSize, uint8_t usage);
    bool UpdateVertexBuffer_GLES(uint32_t handle, uint32_t offset, uint32_t size, const void* data, uint8_t discard);
    void DestroyVertexBuffer_GLES(uint32_t& handle);
    bool CreateIndexBuffer_GLES(uint32_t& handle, uint32_t byteSize, uint8_t usage);
    bool UpdateIndexBuffer_GLES(uint32_t handle, uint32_t offset, uint32_t size, const void* data, uint8_t discard);
    void DestroyIndexBuffer_GLES(uint32_t& handle);
    bool CreateRenderbuffer_GLES(uint32_t& handle, uint8_t format, uint32_t width, uint32_t height);
    void DestroyRenderbuffer_GLES(uint32_t& handle);
    bool CreateTexture_GLES(uint32_t& handle, uint8_t format, uint32_t width, uint32_t height, uint32_t levelCount,
                            const uint8_t* pixels, uint32_t dataFormat);
    bool UpdateTexture_GLES(uint32_t handle, int32_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                            const uint8_t* pixels, uint32_t format);
    void DestroyTexture_GLES(uint32_t& handle);
    bool CreateFBO_GLES(GFXTexture* color, GFXTexture* depth, uintptr_t value, uint32_t& handle);
    bool CreateTextureFBO_GLES(GFXTexture* color, GFXTexture* depth, uintptr_t value, uint32_t& handle);
    void DestroyFBO_GLES(uint32_t& handle);
    void DestroyTextureFBO_GLES(uint32_t& handle);
    bool BindFBO_GLES(uint32_t handle);
    bool UnbindFBO_GLES();
    bool BindTextureFBO_GLES(uint32_t handle);
    bool UnbindTextureFBO_GLES();
    void DeleteShader_GLES(int32_t handle);
    void DeleteProgram_GLES(int32_t handle);
    // The framebuffer bound now, or 0 when the driver's binding is not read.
    uint32_t ReadFramebufferBinding_GLES() const;
    // Generates, binds and attaches; 0 (nothing left behind) on failure.
    uint32_t BuildFramebuffer_GLES(GFXTexture* color, GFXTexture* depth, uint32_t previous);
    bool IsDriverReady() const { return IsDriverGLES() && IsInitialized(); }
    void CreateHemisphereKernel();
    GFXTexture* CreateTemporaryTexture(uint32_t width, uint32_t height, const uint8_t* pixels);
    // The growth size of the pool for count vertices, 0 when it would not fit.
    static uint64_t GetPoolGrowth(PoolKind pool, uint32_t current, uint32_t count);
    bool FillPool(PoolKind pool, uint32_t first, uint32_t end);
    void DestroyInternalResources();

    InternalDatas m_internal;

    // Shader sources, program caches, linking and the program binary cache
    // of the OpenGL ES 2.0 path (GFXDeviceShaderSources.cpp,
    // GFXDeviceGenericShaderSources.cpp,
    // GLES2/GFXDeviceProgram*_GLES2.cpp). With any other driver type the
    // creation and link entries return 0 and no program exists.
public:
    enum ProgramFamily : uint8_t
    {
        kProgramFamilyGeneric = 0,
        kProgramFamilySpecial = 1
    };
    enum ProgramStage : uint8_t
    {
        kProgramStageVertex = 0,
        kProgramStageFragment = 1
    };
    // A linked pair as the link, preload and binary cache operations take it.
    struct ProgramKeyRecord
    {
        uint32_t vertexLow, vertexHigh;
        uint32_t fragmentLow, fragmentHigh;
    };
    // Used entries of the location table (the rest stays -1).
    static const uint32_t kVertexUniformNameCount = 73;
    static const uint32_t kFragmentUniformNameCount = 141;
    // The uniform an entry of the location table names (0-72, 96-236,
    // 288-295), null for an unused entry.
    static const char* GetProgramUniformName(uint32_t entry);

    // The hand-written text of a key, or "" (never null) when it has none.
    static const char* GetGenericVertexShaderText(uint32_t keyLow, uint32_t keyHigh);
    static const char* GetSpecialVertexShaderText(uint32_t keyLow, uint32_t keyHigh);
    static const char* GetGenericFragmentShaderText(uint32_t keyLow, uint32_t keyHigh);
    static const char* GetSpecialFragmentShaderText(uint32_t keyLow, uint32_t keyHigh);
    // The GLSL ES text of a stage: the hand-written one, else the program
    // text translated (in the device's buffers until the next build). ""
    // when the key has neither.
    const char* SelectShaderSource(ProgramFamily family, ProgramStage stage, uint32_t keyLow, uint32_t keyHigh);
    // Tests: a hook answering before the tables; null from it falls through.
    typedef const char* (*ShaderSourceHook)(void* user, ProgramFamily family, ProgramStage stage, uint32_t keyLow,
                                            uint32_t keyHigh);
    void SetShaderSourceOverride(ShaderSourceHook hook, void* user);

    // 1 when the pair's program is current in the current device context
    // (generic: without the linked-program capability, when the stages are).
    int SetupGenericLinkedProgram(uint32_t vertexLow, uint32_t vertexHigh, uint32_t fragmentLow, uint32_t fragmentHigh);
    int SetupSpecialLinkedProgram(uint32_t vertexLow, uint32_t vertexHigh, uint32_t fragmentLow, uint32_t fragmentHigh);
    // Keys from the device's two state descriptors, then the generic lookup.
    int SetGenericProgramKeysAndProgram();
    // 1 when the stage exists afterwards (a failed compilation is recorded
    // and not tried again). The prebuilt source is not used on ES 2.0.
    int CreateGenericVertexProgram(uint32_t keyLow, uint32_t keyHigh, const char* prebuilt = nullptr);
    int CreateSpecialVertexProgram(uint32_t keyLow, uint32_t keyHigh, const char* prebuilt = nullptr);
    int CreateGenericFragmentProgram(uint32_t keyLow, uint32_t keyHigh, const char* prebuilt = nullptr);
    int CreateSpecialFragmentProgram(uint32_t keyLow, uint32_t keyHigh, const char* prebuilt = nullptr);
    int CompileVertexShader(VertexProgram& program, const char* source);
    int CompileFragmentShader(FragmentProgram& program, const char* source);
    // 1 when the program is in its cache afterwards; a failed link is not
    // recorded, so the next draw tries again.
    int LinkGenericProgram(const ProgramKeyRecord& keys);
    int LinkSpecialProgram(const ProgramKeyRecord& keys);
    // Empties the caches (failure records too), then recreates what it can
    // until the time limit (seconds); 1 when it stayed within the limit.
    int ReloadShaders(float timeLimit);
    // Names separated by one space: "G%08x%08x.vps" and the like.
    void GetFailedToCompileShaderList(String& list) const;
    void GetCompiledShaderList(String& list) const;
    // The list with every generic key of fewer lights of each kind added.
    void GetEstimatedShaderVariations(String& list, const String& input) const;
    // Creates the stages and links the pairs a list names; other names are
    // skipped.
    void CompileShaderList(const String& list);
    // With the shader-dump switch: "Shaders/" in the Kernel's home folder.
    void DumpProgramSource(uint32_t keyLow, uint32_t keyHigh, const char* source, uint8_t special, uint8_t fragment);
    void SetDumpShaders(bool enabled) { m_shaderDump = enabled; }
    // Only driver types 5 and 10 have packed programs: never here, 0.
    int PreloadPackedPrograms(PakFile* pack);
    // Nothing to prepare: 0.
    int InitializeProgramCaches(const String& homeFolder);

    // The program binary cache: one ".lpo" file per linked pair under the
    // host's cache folder. Inert until the driver's binary entry points are
    // set: the start-up on this platform sets none.
    typedef void (*GetProgramBinaryEntry)(uint32_t program, int32_t bufferSize, int32_t* length, uint32_t* format,
                                          void* binary);
    typedef void (*ProgramBinaryEntry)(uint32_t program, uint32_t format, const void* binary, int32_t length);
    void SetProgramBinaryEntryPoints(GetProgramBinaryEntry get, ProgramBinaryEntry load);
    // The driver's own entry points where the ES 2.0 context offers program
    // binaries (at least one format), none otherwise. For tools that work
    // the cache against the driver: the start-up does not call it.
    void LoadProgramBinaryEntryPoints();
    // The lookup takes a linked program from its binary file before making
    // any stage: with the capability, or wherever the entry points are set.
    bool UsesProgramBinaries() const;
    // True when the file was written. Silent.
    bool SaveLinkedProgramBinary(const ProgramKeyRecord& keys, uint32_t program, uint8_t family);
    // The GL program made from the file, or 0 on any miss. Silent.
    uint32_t LoadLinkedProgramBinary(const ProgramKeyRecord& keys, uint8_t family);
    // The file's path: cache folder, "/Shaders/", build tag, ".", pair name.
    // Empty without a cache folder.
    static String GetLinkedProgramBinaryPath(const ProgramKeyRecord& keys, uint8_t family);
    // For tests: the capability that enables the lookup's binary fast path.
    void SetProgramBinaryCapability(bool enabled) { WritableCaps().programBinaries = enabled; }
    void SetLinkedProgramCapability(bool enabled) { WritableCaps().linkedPrograms = enabled; }

private:
    // The creation all four stage kinds share; table is the stage cache.
    template <typename Record>
    int CreateStage(IntegerHashTable64<Record, 0>& table, ProgramFamily family, ProgramStage stage, uint32_t keyLow,
                    uint32_t keyHigh, bool searchFirst);
    int SetupLinkedProgram(ProgramFamily family, uint32_t vertexLow, uint32_t vertexHigh, uint32_t fragmentLow,
                           uint32_t fragmentHigh);
    // binaryOnly: a program not in the binary cache is not linked from its
    // stages (0).
    int LinkProgram(ProgramFamily family, const ProgramKeyRecord& keys, bool binaryOnly = false);
    bool LinkFromStages(ProgramFamily family, const ProgramKeyRecord& keys, uint32_t& program);
    int CompileShader(bool fragment, const char* source, int32_t& handle);
    void FillProgramLocations(uint32_t program, LinkedProgram& record) const;
    void ClearCurrentProgram();

    struct ShaderSourceOverride
    {
        ShaderSourceHook hook = nullptr;
        void* user = nullptr;
    } m_shaderSourceOverride;
    GetProgramBinaryEntry m_getProgramBinary = nullptr;
    ProgramBinaryEntry m_programBinary = nullptr;

    // Per-draw set-up: render states, vertex streams and skinning
    // (GFXDeviceRenderStates.cpp, GFXDeviceVertexStreams.cpp,
    // GFXDeviceSkinning.cpp). They turn the per-draw inputs into requested
    // states of the current device context and never call the driver; with
    // no current context they change nothing. Each returns 1 unless it says
    // otherwise. Both back-ends share them.
public:
    // The seven steps below, in their order: later steps read what earlier
    // ones computed (effective colours and opacity, the model-scaled flag).
    int SetupRenderStates();
    // The three matrices; the vertical flip negates the projection's second
    // row (elements 4 to 6).
    int SetupTransformStates();
    int SetupRasterStates();
    int SetupCullingStates();
    // Depth, blending and alpha test; computes the effective colours, the
    // effective opacity and the blending and texture-alpha flags.
    int SetupMaterialBlendingStates();
    int SetupFogStates();
    int SetupMaterialColorStates();
    // World-space lights for driver types 3 to 11, view space otherwise.
    int SetupLightStates();
    // The context's nine vertex streams, their masks and the base offset,
    // and the vertex-colour decision. Reads the vertex-state descriptor's
    // tangent byte, so that must be filled first.
    int SetupVertexStreams();
    // Bytes d0 to d18 of the vertex-state descriptor for the pass: the
    // skinning decision and d0 (influences per vertex for hardware skinning,
    // else 0), the pass's light counts, colours, fog and outputs. 1.
    int FillVertexStateDescriptor();
    // Columns 0 to 2 of bone i into vertex registers 72 + 3i to 74 + 3i.
    int UploadBoneMatrices();
    // Deforms the bound buffer into the skinning pool. 0 when the pool cannot
    // hold the vertices. Whenever nothing is skinned (no pool, no bones, an
    // unreadable source) the draw falls back to the undeformed buffer, with
    // one warning per vertex buffer.
    int SkinVerticesInSoftware();
    // Uploads or skins as decided, then sets the vertex streams.
    int SetupSkinningAndStreams();

    static constexpr uint32_t kBoneRegisterBase = 72;
    static constexpr uint32_t kMaxHardwareBones = 18;
    static constexpr uint32_t kMinSkinningPoolVertices = 4096;

    // For tests: capabilities the set-up reads, as if the driver reported them.
    void OverrideCombinerCapabilities(bool textureCombiners, bool modulate2x, bool fragmentPrograms,
                                      bool alphaTestOnly)
    {
        Capabilities& caps = WritableCaps();
        caps.textureCombiners = textureCombiners;
        caps.modulate2xCombining = modulate2x;
        caps.fragmentPrograms = fragmentPrograms;
        caps.alphaTestOnly = alphaTestOnly;
    }
    void OverrideDepthTextureCapability(bool depthTextures) { WritableCaps().depthTextures = depthTextures; }
    void OverrideSkinningCapabilities(bool ring, bool noHardwareSkinning, bool colorByteSwap)
    {
        Capabilities& caps = WritableCaps();
        caps.skinningRing = ring;
        caps.noHardwareSkinning = noHardwareSkinning;
        caps.colorByteSwap = colorByteSwap;
    }

private:
    // The skinning decision and d0 (GFXDeviceSkinning.cpp).
    void FillSkinningByte();
    GFXTexture* GetEffectMap0BlendTexture() const;
    uint32_t CountPassLights() const;
    void SetupNoMaterialBlending(GFXDeviceContext& context);
    void SetupBlendingBranches(GFXDeviceContext& context, const GFXMaterial& material, bool depthWrite,
                               bool textureAlpha);
    void FillMainStream(GFXDeviceContext& context, uint8_t stream, const GFXVertexBuffer& source, uint8_t offset);
    void SetupColorStream(GFXDeviceContext& context, const GFXVertexBuffer& source);
    // The draw goes on with the undeformed buffer; why is warned once per buffer.
    void DrawUndeformed(GFXVertexBuffer& buffer, uint8_t fault, const char* reason);
    void SkinVertexRange(const GFXVertexBuffer& source, GFXVertexBuffer& pool, bool normals);

    // Lit geometry: the light passes, the material's texture stages and the
    // state descriptors that select the generic programs
    // (GFXDeviceLitGeometry.cpp, GFXDeviceMaterialStages.cpp,
    // GFXDeviceStateDescriptors.cpp).
public:
    // Draws the bound vertex buffer with the current material in as many
    // light passes as the per-pass limits need, then one pass per projector.
    // 0 only for wireframe on ES 1.1 (it has no line fill); otherwise 1.
    int DrawLitGeometry(bool wireframe, bool reverseCulling, bool thirdFlag, float opacityMultiplier,
                        float depthBias, float lineWidth);
    // One light set (0 or 1) in passes. 1 when every pass drew; a failed
    // lit pass lowers the limit of its mode by one (kept for later draws)
    // and tries again, 0 once the limit is 1.
    int DrawLightPasses(GFXDeviceContext* context, float depthBias, uint8_t lightSet, bool afterFirstSet);
    void DrawProjectorPasses(GFXDeviceContext* context, float depthBias);
    // The lit draw of the bound occluder under the query, with identity model
    // matrices and default pass parameters; false for query 0 or without a
    // current context, and when the draw fails.
    bool DrawOccluders(uint32_t query, const void* objects, const void* matrices);
    // (min x, min y, max x, max y) in normalised device coordinates of the
    // box's corners; the whole screen when a corner is behind the eye.
    static void ProjectBoxToScreen(float (&result)[4], const Matrix44& viewProjection, const Vector3& centre,
                                   const Vector3& halfExtents);
    // The vertex descriptor, the fog constants and the skinning and streams. 1.
    int SetupVertexState();
    // The height-fog and fog registers of the vertex program.
    // Inline where the draw has no fog (most draws): nothing to write.
    void WriteVertexFogConstants()
    {
        const InputDatas& in = m_inputs;
        if ((in.vertexState[kVertexStateHeightFog] || in.vertexState[kVertexStateDistanceFog]) && in.vertexProgramPath)
            WriteVertexFogRegisters();
    }
    void WriteVertexFogRegisters();
    int FillFragmentStateDescriptor();
    // The fragment descriptor, then the stages and combiners or the fragment
    // program's maps and constants. 1.
    int SetupMaterial();
    // The generic program of the two descriptors on the vertex-program path;
    // 0 when it cannot be made. 1 elsewhere.
    int SetupProgram();
    int SetupGenericProgram();
    int SetupSamplerStates(const GFXMaterial* material, uint32_t stage, bool noMipmaps, bool forceClamp);
    int SetupFixedFunctionCombiners();
    int SetupFragmentProgramMaterial();
    int SetupEffectMap0Stage(uint32_t stage);
    int SetupEffectMap1Stage(uint32_t stage);
    int SetupDefaultTextureStage(uint32_t stage);
    int SetupNormalMapStage(uint32_t stage);
    int SetupSpecularMapStage(uint32_t stage);
    int SetupLightmapStage(uint32_t stage);
    // The coordinate mode of the material's record of effect map 0 or 1
    // (second UV set, planar or screen generation), then the texture matrix.
    // Without a record: the vertex UVs.
    int SetupTextureCoordinates(const GFXMaterial* material, uint8_t effectMap, const float offset[2],
                                const float scale[2], float rotation, uint32_t stage);
    // Offset, scale and rotation with the record's waveforms at the present
    // time; an identity without waveforms sets no texture matrix.
    int SetupTextureMatrix(uint32_t stage, const float offset[2], const float scale[2], float rotation,
                           const GFXMaterial* material = nullptr, uint8_t effectMap = 0);
    // For tests: program set-up fails for passes of more lights than this
    // (negative: never), standing in for a driver that cannot build larger
    // programs.
    void SetProgramLightLimitForTests(int32_t limit) { m_programLightLimitForTests = limit; }
    // For tests: called in every light pass just before its draw.
    typedef void (*PassObserver)(void* user, const InputDatas& inputs);
    void SetPassObserverForTests(PassObserver observer, void* user)
    {
        m_passObserver = observer;
        m_passObserverUser = user;
    }
    // For tests: the crossbar capability of the combiners.
    void SetTextureCrossbar(bool available) { WritableCaps().textureCrossbar = available; }
    // The lights drawn by one pass; lit, limits and counts of the pass's mode.
    struct PassPlan
    {
        uint32_t caps[3];
        uint32_t total;
        uint32_t counts[3];
        // Bit k: kind k has lights (counts[k] > 0).
        uint32_t kinds;
        uint32_t passes;
        bool lit;
        bool perPixel;
        bool leadingPass;
    };

private:
    // Inline (here and below): each is defined in, and called from, the one
    // source file of its step.
    inline bool IsLitDraw(uint32_t lightCount) const;
    inline void PlanLightPasses(PassPlan& plan, uint8_t lightSet, bool afterFirstSet) const;
    inline void TakePassLights(const PassPlan& plan, uint8_t lightSet, uint32_t (&taken)[3]);
    void ScissorToPassLights();
    inline int DrawOnePass(bool additive, float depthBias);
    // What the four set-up steps of a light pass read but the model
    // matrices, as the last full set-up that qualified found it, and what
    // it made: two input ranges that hold most of what the steps read (with
    // a few neighbours), the pass lights' records, and for the material,
    // the vertex buffers, the textures and the capabilities not their
    // fields but the revision or change count their writers move. While
    // everything compares equal and no context's requests have changed
    // since that pass ended (GFXDeviceContext::GetRequestChanges), a pass
    // replays it (ReplayDrawSetup).
    static const uint32_t kDrawSetupLights = 4;
    static const uint32_t kDrawSetupMaterialBytes = 320, kDrawSetupPassBytes = 64;
    struct DrawSetupMemo
    {
        struct Buffer
        {
            const GFXVertexBuffer* buffer;
            uint64_t revision;
        };
        struct MapParams
        {
            const void* params;
            uint8_t uvMode, waveFlags;
        };
        bool valid = false;
        const GFXDeviceContext* context = nullptr;
        uint64_t requestChanges = 0;
        // The material .. the fog; the primitive type .. the slope-scale byte.
        uint8_t material[kDrawSetupMaterialBytes] = {};
        uint8_t pass[kDrawSetupPassBytes] = {};
        // The material's revision stands for all it holds but the contents
        // of its parameter records, which their users write in place.
        uint64_t materialRevision = 0;
        MapParams mapParams[2] = {};
        // The maps are the material's; what any texture is, the count of
        // texture description changes.
        const GFXTexture* lightmapTexture = nullptr;
        const GFXTexture* defaultTexture = nullptr;
        uint64_t textureChanges = 0;
        Buffer bufferFields[4] = {}; // bound, colours, tangents, lightmap coordinates
        uint32_t lightCounts[3] = {};
        GFXLightRecord lights[kDrawSetupLights];
        uint64_t capabilityChanges = 0;
        GetProgramBinaryEntry getProgramBinary = nullptr;
        ProgramBinaryEntry programBinary = nullptr;
        uint16_t drawBytes = 0; // DrawSetupBytes
        int32_t programLightLimit = 0;
        // The program tables as the set-up's lookup left them.
        uint64_t programTableChanges = 0;
        // The material's registers: slots 0 to 3, and 4 with a fresnel term.
        float materialConstants[5][4] = {};
        uint32_t materialConstantCount = 0;
        // What the set-up made.
        GFXColor effectiveColors[3] = {};
        float effectiveOpacity = 0.0f;
        uint8_t blendingNeeded = 0, textureAlphaBlend = 0, vertexColorUsed = 0;
        uint8_t vertexState[kVertexStateByteCount] = {};
        uint8_t fragmentState[sizeof(InputDatas::fragmentState)] = {};
        float fragmentStateFloats[2] = {};
        uint8_t fragmentStateByte = 0;
    };
    // Whether the pass reads what the memo holds. Inline, as the replay:
    // defined in, and called from, the lit draw's source file, on every
    // pass.
    inline bool MatchesDrawSetup(const GFXDeviceContext* context) const;
    // The input bytes outside the memo's ranges that the set-up reads, packed.
    uint16_t DrawSetupBytes() const;
    // Keeps the pass just set up, unless it does not qualify: not the ES
    // 2.0 programs, a map override, a map that is not a plain texture,
    // coordinates that read the time or the model, more pass lights than
    // the memo holds, or skinning (which writes the pool and the bone
    // registers on every draw).
    void SaveDrawSetup(const GFXDeviceContext* context);
    // The model-dependent states, the memo's outputs back into the inputs,
    // the per-draw constants and the program: what the four steps would
    // have left. SetupProgram's result.
    inline int ReplayDrawSetup(GFXDeviceContext* context);
    DrawSetupMemo m_drawSetupMemo;
    // One projector's pass over the bound geometry with the projector
    // material current; false (nothing drawn) when its map gives no texture,
    // its matrix cannot be inverted or its depth range is empty.
    bool DrawProjectorPass(GFXDeviceContext* context, const GFXProjector& projector);
    // Stage 0 projects view-space positions into the projector's texture,
    // stage 1 maps the depth along the projector onto its attenuation
    // texture; the descriptor bytes follow, so the program key is chosen
    // with them. False when the matrices give no mapping.
    bool SetupProjectorStages(GFXDeviceContext* context, const GFXProjector& projector);
    // The requested scissor over a rectangle in normalised device
    // coordinates (clamped to the screen).
    void ScissorToRect(GFXDeviceContext* context, const float (&ndc)[4]);
    uint32_t SelectCombinerStages(uint8_t mode, bool lightmap);
    uint32_t SelectTwoMapStages(uint8_t mode, bool lightmap);
    uint32_t SelectBlendedMapStages(uint8_t mode);
    // The stages of the fragment-program route; the next free stage.
    uint32_t BindFragmentProgramStages();
    // The material's registers: the opacity, effect, fog and specular ones,
    // and the fresnel one where the descriptor asks; their count.
    uint32_t ComputeMaterialConstants(float (&values)[5][4]) const;
    void WriteMaterialConstants(const float (*values)[4], uint32_t count);
    // The material's registers and, for per-pixel lighting, the pass lights'.
    void WriteDrawConstants();
    // Unbinds every texture unit from first on.
    void UnbindStagesFrom(uint32_t first);
    uint8_t AdjustCombineMode(uint8_t mode, bool vertexColors, bool effectMap1) const;
    bool IsEffectMap1Available() const;
    bool HasNormalMap() const;
    // 1 - factor + factor x value of the normal-map weight override.
    float GetNormalMapWeight() const;
    inline void FillMapDescriptorBytes();
    // The texture of effect map 0 or 1 now; noMipmaps for the sources
    // whose textures carry none (render and pixel maps, movies).
    GFXTexture* GetEffectMapTexture(uint8_t effectMap, bool& noMipmaps) const;
    // The texture an overridden map (effect map 0, 1, normal or specular
    // map) shows at time; null without an override or of an unknown kind.
    // noMipmaps for the sources whose textures carry none.
    GFXTexture* GetMapOverrideTexture(uint8_t slot, float time, bool& noMipmaps) const;
    void BindMapStage(uint32_t stage, GFXTexture* texture, bool noMipmapSource);
    // Registers 15 + 4k to 18 + 4k of the per-pixel lights of the pass.
    void WritePixelLightConstants();
    void WritePlanarGeneration(GFXDeviceContext* context, uint32_t stage, uint8_t mode);
    int32_t m_programLightLimitForTests = -1;
    PassObserver m_passObserver = nullptr;
    void* m_passObserverUser = nullptr;
    bool m_textureFiltering = true;
    // The generic program keys of the last descriptors: consecutive draws
    // mostly repeat them.
    struct GenericKeyMemo
    {
        bool valid = false;
        bool vertexPrograms = false, fragmentPrograms = false;
        uint8_t vertex[kVertexStateByteCount] = {};
        uint8_t fragment[kFragmentStateByteCount] = {};
        uint64_t vertexKey = 0, fragmentKey = 0;
    };
    GenericKeyMemo m_genericKeyMemo;
    // Per program family, where the last lookup found its key in the
    // vertex, fragment and linked tables; checked against the key before use.
    uint32_t m_programIndexMemo[2][3] = {};
    // Moves on whenever a stage or linked program is made or a table is
    // emptied: while it stands still, a lookup finds what it found before.
    uint64_t m_programTableChanges = 0;
    // The unlit base colour of the last material colour set-up and what it
    // was made of: emissive, its override, ambient, its override, scene ambient.
    struct BaseColorMemo
    {
        bool valid = false;
        GFXColor parts[5] = {};
        GFXColor base = 0;
    };
    BaseColorMemo m_baseColorMemo;
    // The pixel rectangle, its inverse sizes and the aspect of the last
    // viewport set-up, and the sizes, relative rectangle, aspect factor and
    // rotation they were made from (compared bit for bit).
    struct ViewportMemo
    {
        bool valid = false;
        uint32_t width = 0, height = 0;
        float relative[4] = {};
        float aspectFactor = 0.0f;
        int16_t rotation = 0;
        uint16_t pixels[4] = {};
        float inverseWidth = 0.0f, inverseHeight = 0.0f, aspect = 0.0f;
        // The pixels as the context's viewport words, and the size in floats.
        uint32_t words[4] = {};
        float widthFloat = 0.0f, heightFloat = 0.0f;
    };
    ViewportMemo m_viewportMemo;
    // The held slots' change of object, for the setters above.
    void ReplaceVertexBuffer(GFXVertexBuffer* buffer);
    void ReplaceIndexBuffer(GFXIndexBuffer* buffer);
    void ReplaceMaterial(GFXMaterial* material);
    // Fills the memo's results from its inputs.
    static void ComputeViewport(ViewportMemo& memo);

public:
    // Whether bilinear and trilinear filtering are allowed (the texture
    // filtering option); without it the filtered modes sample nearest.
    void SetTextureFiltering(bool allowed) { m_textureFiltering = allowed, ++m_capabilityChanges; }

    // Shadow receivers (GFXDeviceShadowPasses.cpp). The shadow manager fills
    // the input's shadow state per shadow-casting light, brackets its
    // receivers with BeginShadowReceivers and EndShadowReceivers and draws
    // each receiver subset between them; with the screen-space blur on, the
    // mask and composite passes run inside special-pass brackets. Every
    // receiver entry returns 1, whatever it drew.
public:
    static const uint32_t kShadowSlots = 4;
    // viewport is (min x, min y, max x, max y) in normalised device
    // coordinates, null for the whole target. Additive: receivers add into
    // the target (its alpha gathers the shadow amount for the blur), else
    // they multiply it.
    int BeginShadowReceivers(bool additive, const float* viewport);
    int SetupDepthShadowMapStage(uint32_t slot, uint32_t stage);
    int SetupColorShadowMapStage(uint32_t slot, uint32_t stage);
    int EndShadowReceivers();
    // The bound subset with the shadow maps projected on it, through the
    // special program of the first variant that can be made (cascades, PCF,
    // point light, one map), else through the generic program. plain 1
    // draws with the generic program; lightDirection and pointLight are
    // three floats or null; pointRange is -1 without a point light; fade:
    // the receiver reaches beyond the shadow distance.
    int DrawShadowReceiverPass(int32_t plain, const float* lightDirection, const float* pointLight, float pointRange,
                               float depthBias, int32_t fade);
    // The bound subset with the fifth shadow matrix projecting stage 0.
    int DrawProjectedShadowReceiverPass();
    // 1 when drawn; 0 for a null texture or a missing program.
    int DrawShadowMaskPass(GFXTexture* texture);
    int DrawShadowCompositePass(GFXTexture* texture);
    // The number of leading slots that hold a map.
    uint32_t GetShadowMapCount() const;
    // The vertex key of a skinned receiver (influences 1 to 4) from the
    // unskinned one. Only the one-map keys (10, 11) have skinned texts: the
    // keys of two to four cascades have none, and such receivers are not
    // drawn.
    static uint32_t GetSkinnedShadowVertexKey(uint32_t baseKey, uint8_t influences);
    // The descriptors and vertex streams of the bound draw, and on the
    // vertex-program path its generic program. 1 when ready to draw.
    int PrepareProgramInputs();
    // The generic program of the prepared draw (the fixed-function path
    // needs none): 1, with the program-ready flag set, when one is selected.
    int SelectGenericProgram();
    // The keys of the last receiver draw, for tests and benchmarks: special
    // is false when it fell back to the generic program, drawn false when
    // it drew nothing.
    struct ShadowReceiverKeys
    {
        uint32_t vertexKey;
        uint32_t fragmentKey;
        bool special;
        bool drawn;
    };
    const ShadowReceiverKeys& GetLastShadowReceiverKeys() const { return m_lastShadowKeys; }

private:
    struct ShadowVariant;
    bool ChooseShadowVariant(ShadowVariant& variant, const float* lightDirection, const float* pointLight,
                             float pointRange, int32_t fade);
    void WriteShadowRegisters(const ShadowVariant& variant, const float* lightDirection, const float* pointLight,
                              float pointRange, float depthBias);
    void SetShadowCulling(GFXDeviceContext* context) const;
    void BindShadowMapStage(GFXDeviceContext* context, uint32_t stage, GFXTexture* map);
    void UnbindShadowStagesAbove(GFXDeviceContext* context, uint32_t stage);
    int DrawShadowScreenPass(GFXTexture* texture, uint32_t fragmentKey, bool composite);
    ShadowReceiverKeys m_lastShadowKeys{};

public:
    // Vegetation billboards and curves (GFXDeviceVegetation.cpp,
    // GFXDeviceCurves.cpp), and what the round screen-space shapes add to
    // the rectangle's helpers (GFXDeviceShapes2D.cpp). Each pass is
    // bracketed by its begin and end; while it is open the primitive draw
    // covers only the range of its pool that the current draw wrote.
public:
    // One billboard as the terrain keeps it: a row-vector transform
    // (translation in the last row), then the tint. 68 bytes, packed.
    struct VegetationInstance
    {
        float transform[16];
        GFXColor color;
    };
    static constexpr uint32_t kVegetationPoolVertices = 1024;
    static constexpr uint32_t kCurvePoolVertices = 512;
    // The vegetation pool of at least 1,024 vertices bound with its states
    // and, on ES 2.0, the sway program (fragment key 98, or 44 where only the
    // alpha test is cheap). 0, the pass flag down, when either is missing.
    int BeginVegetation();
    // The instances as unit quads standing on their base, in batches of a
    // pool's worth; a positive amplitude sways their tops (on the vertex
    // program path in the program). filteringMode is the scene's (0..4);
    // other values keep the stage's filters. 1.
    int DrawVegetationBillboards(const VegetationInstance* instances, uint32_t count, GFXTexture* texture,
                                 float alphaReference, float swayAmplitude, float swayFrequency,
                                 int32_t filteringMode);
    // 1.
    int EndVegetation();
    // The curve pool of at least 512 vertices bound with its states and, on
    // ES 2.0, the vertex-colour program. 0, the pass flag down, when either
    // is missing.
    int BeginCurves();
    // The curve as a line strip from its start colour to its end colour,
    // alpha scaled by opacity; smooth types take subdivisions vertices per
    // span. Nothing for fewer than two points, both opacities 0, a type
    // above 3, fewer than two vertices or more than the pool can hold. 1.
    int DrawCurve(const GFXCurve* curve, uint32_t subdivisions, float opacity);
    // 1.
    int EndCurves();
    // Vertices a curve is drawn with, in 64 bits so that no count wraps.
    static uint64_t GetCurveVertexCount(uint8_t type, uint32_t pointCount, uint32_t subdivisions);
    // The round rectangle's sine: a parabola pair, within about 0.001 of
    // the library's over -pi..pi; the angle is brought into -pi..pi first.
    static float ParabolicSine(float x);
    static float ParabolicCosine(float x);

private:
    // CPU sway and the six vertices of one billboard at vertex.
    void WriteVegetationBillboard(uint8_t* vertex, const GFXVertexBuffer& pool, const VegetationInstance& instance,
                                  float swayAmplitude, float phase) const;
    void WriteVegetationSwayConstants(float phase, float swayAmplitude);

private:

    // The 2D overlay: its pass, screen-space rectangles and text, the screen
    // fade and the stencil mask of the interleaved stereoscopic modes
    // (GFXDeviceOverlay.cpp, GFXDeviceRectangle2D.cpp, GFXDeviceText2D.cpp).
    // Positions are in normalised device coordinates; red, green and blue of
    // the colours are at half scale (0x80 full intensity), alpha at full.
public:
    enum OverlayBlendMode : int32_t
    {
        kOverlayBlendDefault = 0,
        kOverlayBlendModulate = 1,
        kOverlayBlendAdd = 2
    };
    // Context reset, the 2D pool of at least 4,096 vertices bound with an
    // orthographic projection over -1..1 (turned by the viewport rotation
    // unless noRotation), the pass's states and, on the programmable path,
    // its special programs. 0 when the pool or a program cannot be had.
    int BeginOverlayPass(bool noRotation, float aspectFactor);
    // 1.
    int EndOverlayPass();
    // The end-of-draw reset every draw routine runs after its draw.
    void EndDraw();
    // One full-screen rectangle of the colour (its alpha ignored) at the
    // opacity, clamped to 0..1. Nothing when the pass cannot begin. 1.
    int DrawFullScreenColor(GFXColor color, float opacity);
    // Inverts the stencil bits of every other row (or column) of the
    // viewport without writing colour or depth. False without a window
    // context, a 2D pool of the size or, on ES 2.0, its program.
    bool DrawInterleavedStencilMask(bool rows);
    // Filled 1 or outline 0; rotation in radians about the centre, clockwise
    // on screen; clip fractions cut that side (kept within 0..1); u runs from
    // uOffset to uOffset + uScale left to right, v likewise bottom to top;
    // filteringMode 3 is nearest, anything else bilinear. 1 when drawn or
    // skipped (a non-finite corner skips), 0 when the programmable path has
    // no program. Inside the overlay pass only.
    int DrawRectangle2D(const Vector2& min, const Vector2& max, float rotation, int32_t filled, GFXColor color,
                        int32_t blendMode, GFXTexture* texture, float clipLeft, float clipRight, float clipTop,
                        float clipBottom, float uOffset, float vOffset, float uScale, float vScale, int32_t clampU,
                        int32_t clampV, int32_t filteringMode);
    // Lays out and draws text in the box with the font (null: the device's
    // default-font slot, which is empty): line height textHeight x box
    // height, hAlign 0 centre, 1 left, 2 right, 3 justify; vAlign 0 centres
    // the lines, any other value starts at the top; cursor is a character
    // index (0xFFFF none), drawn as a line in cursorColor; only glyphs
    // rangeFirst <= index < rangeEnd show; clipTop and clipBottom cut the
    // glyphs at those fractions of the box. The reserved arguments and the
    // horizontal clips are not used. 1 when drawn or nothing to draw, 0 for
    // a missing font or font texture, a pool that cannot hold the text, or
    // no program. Inside the overlay pass only.
    int DrawText2D(const Vector2& min, const Vector2& max, float rotation, const char* text, int32_t utf8,
                   int32_t rightToLeft, GFXFont* font, GFXColor color, int32_t blendMode, float textHeight,
                   int32_t hAlign, int32_t vAlign, int32_t fixedCase, float letterSpacing, float lineSpacing,
                   uint32_t cursor, GFXColor cursorColor, uint32_t rangeFirst, uint32_t rangeEnd, uint32_t reserved1,
                   uint32_t reserved2, float clipLeft, float clipRight, float clipTop, float clipBottom,
                   int32_t antialias, int32_t reserved3, void* reserved4);
    // The rectangle's arguments, then the corner radius (a length in y
    // units) or the start and end angles (radians, counter-clockwise from
    // the right). The rim is squeezed into the clipped rectangle rather
    // than cut. 1 when drawn or skipped, 0 without a program.
    int DrawRoundRectangle2D(const Vector2& min, const Vector2& max, float rotation, int32_t filled, GFXColor color,
                             int32_t blendMode, GFXTexture* texture, float clipLeft, float clipRight, float clipTop,
                             float clipBottom, float uOffset, float vOffset, float uScale, float vScale,
                             int32_t clampU, int32_t clampV, int32_t filteringMode, float cornerRadius);
    int DrawEllipse2D(const Vector2& min, const Vector2& max, float rotation, int32_t filled, GFXColor color,
                      int32_t blendMode, GFXTexture* texture, float clipLeft, float clipRight, float clipTop,
                      float clipBottom, float uOffset, float vOffset, float uScale, float vScale, int32_t clampU,
                      int32_t clampV, int32_t filteringMode, float minAngle, float maxAngle);
    // Pixel formats whose texels carry alpha, so that they keep blending on.
    static bool IsTranslucentPixelFormat(uint8_t format);
    // The arguments of one screen-space draw as its caller gave them, for
    // tests that check what the HUD asks of the device.
    struct OverlayDrawRecord
    {
        enum Kind : uint8_t
        {
            kRectangle,
            kRoundRectangle,
            kEllipse,
            kText
        };
        uint8_t kind;
        Vector2 min, max;
        float rotation;
        int32_t filled;
        GFXColor color;
        int32_t blendMode;
        GFXTexture* texture;
        float clip[4]; // left, right, top, bottom
        float uvOffset[2], uvScale[2];
        int32_t clampU, clampV, filteringMode;
        float shape[2]; // corner radius; or minimum and maximum angle
        const char* text;
        int32_t utf8, rightToLeft;
        GFXFont* font;
        float textHeight;
        int32_t hAlign, vAlign, fixedCase;
        float letterSpacing, lineSpacing;
        uint32_t cursor;
        GFXColor cursorColor;
        uint32_t rangeFirst, rangeEnd;
        int32_t antialias;
    };
    typedef void (*OverlayDrawObserver)(void* user, const OverlayDrawRecord& record);
    // Null stops observing. Draws made inside another draw (the text's
    // cursor line) are not reported.
    void SetOverlayDrawObserverForTests(OverlayDrawObserver observer, void* user)
    {
        m_overlayObserver = observer;
        m_overlayObserverUser = user;
    }
    // For tests: as if the driver offered modulate-x2 combining.
    void SetModulate2xCombining(bool available) { WritableCaps().modulate2xCombining = available; }

private:
    // Copies the input's projection, view and model matrices into the
    // current context.
    void LoadOverlayTransforms();
    // The bound vertex buffer's positions and first coordinates as the
    // current context's streams; every other stream empty.
    void BindOverlayStreams();
    // Without texture combiners, fragment programs or modulate-x2 combining
    // nothing doubles the half-scale colour: doubled here, saturating.
    GFXColor ScaleOverlayColor(GFXColor color) const;
    void SetOverlayColor(GFXColor color);
    // The blend factors of a blend mode, and stage 1 for modulate on the
    // fixed-function path.
    void SetOverlayBlending(int32_t blendMode);
    // 1 when the special pair is current (ES 2.0) or not needed.
    int SelectOverlayProgram(uint32_t fragmentKey);
    // The model matrix of a rotation about centre, with x scaled by the
    // viewport's height-to-width factor around it.
    Matrix44 MakeOverlayRotation(const Vector2& centre, float rotation) const;
    // The first vertex of count in the 2D pool (appending when they fit in
    // front of its end, else from 0), locked for writing. False when the
    // lock fails.
    bool Lock2DPool(uint32_t count, uint32_t& first);
    // Vertex index of the locked 2D pool range: position (x, y, 0) and, when
    // uv is given, the first texture coordinates.
    void Write2DPoolVertex(uint32_t index, float x, float y, const float* uv);
    // Unlocks the 2D pool and, when count vertices were written from first,
    // draws them with the input's primitive type.
    void Draw2DPoolRange(uint32_t first, uint32_t count);
    // The rectangle draw's steps (GFXDeviceRectangle2D.cpp), shared with
    // the round shapes. A rectangle's corners and texture coordinates after
    // its sides are cut.
    struct RectangleCut
    {
        float left, right, bottom, top;
        float u0, u1, v0, v1;
    };
    // Clip fractions kept within 0..1 (NaN as 0).
    static void ClampOverlayClips(float (&clip)[4]);
    // The clipped corners and texture range; clip is left, right, top, bottom.
    static RectangleCut CutRectangle(const Vector2& min, const Vector2& max, const float (&clip)[4], float uOffset,
                                     float vOffset, float uScale, float vScale);
    // Stage 0, the opaque-or-blended decision, blend factors, program and
    // colour of one screen-space shape; 0 when the program is missing.
    int SetupOverlayShapeStates(bool filled, GFXColor color, int32_t blendMode, GFXTexture* texture, int32_t clampU,
                                int32_t clampV, int32_t filteringMode);
    void SetRectangleTexture(GFXTexture* texture, int32_t clampU, int32_t clampV, int32_t filteringMode);
    void DrawRectangleQuad(GFXVertexBuffer* quad, const Vector2& min, const Vector2& max);
    void DrawRectangleFromPool(const RectangleCut& cut, bool filled);
    // The text draw's steps (GFXDeviceText2D.cpp).
    struct TextLayout;
    // The 2D pool of 12 vertices per byte of text: false when it cannot be had.
    bool EnsureTextPool(size_t length);
    // The glyph scratch array with room for a text of the length and its
    // line breaks, zeroed when it grows; null when it cannot grow.
    uint16_t* GrowGlyphScratch(uint32_t byteLength);
    bool SetupTextStates(const TextLayout& layout, int32_t blendMode, int32_t antialias);
    bool LayOutTextLines(TextLayout& layout);
    void PrepareTextLines(TextLayout& layout);
    static void CollectTextPages(const TextLayout& layout, uint8_t* pages, uint32_t& pageCount);
    void DrawTextPages(TextLayout& layout);
    void LayOutAndDrawText(TextLayout& layout, const char* text);
    uint32_t WriteTextGlyphs(TextLayout& layout, uint32_t page);
    // Six vertices from index at: the two triangles of corners (x, y, u, v
    // of the bottom-left, top-left, top-right and bottom-right corners), or
    // zero-area ones when corners is null.
    void Write2DPoolGlyph(uint32_t at, const float (*corners)[4]);
    int DrawTextCursor(const TextLayout& layout);
    // The round shapes' steps (GFXDeviceShapes2D.cpp).
    struct ShapeRim;
    // The rim (a fan from its centre when filled, else a strip) through the
    // 2D pool. 1 also when the lock fails.
    int DrawShapeRim(const ShapeRim& rim, bool filled);
    void ReportOverlayDraw(const OverlayDrawRecord& record);
    static OverlayDrawRecord MakeOverlayShapeRecord(uint8_t kind, const Vector2& min, const Vector2& max,
                                                    float rotation, int32_t filled, GFXColor color, int32_t blendMode,
                                                    GFXTexture* texture, float clipLeft, float clipRight,
                                                    float clipTop, float clipBottom, float uOffset, float vOffset,
                                                    float uScale, float vScale, int32_t clampU, int32_t clampV,
                                                    int32_t filteringMode);
    OverlayDrawObserver m_overlayObserver = nullptr;
    void* m_overlayObserverUser = nullptr;
    // Set while a draw runs inside another that was reported.
    uint8_t m_overlayDrawDepth = 0;

    // Particle and polygon trail passes (GFXDeviceParticles.cpp,
    // GFXDeviceTrails.cpp). Each list is bracketed by its begin and end;
    // while a pass is open the primitive draw covers only the range of the
    // pool that the current draw wrote.
public:
    // Context reset and the states every particle system shares; soft
    // particles with a scene depth texture (ES 2.0 only), plain ones
    // without. Offscreen 1: into the offscreen particle buffer, depth test
    // off. 0, the pass flag down, when the program cannot be had.
    int BeginParticles(GFXTexture* depthTexture, float nearDistance, float farDistance, int32_t offscreen);
    // 1.
    int EndParticles();
    // The first min(count, pool capacity / 6) particles as quads; axis is
    // three floats (null: camera-facing). 1 when drawn or skipped, 0 when a
    // particle pool cannot be had.
    int DrawParticleSystem(const GFXParticle* particles, uint16_t count, GFXTexture* texture, int32_t depthTest,
                           int32_t additive, int32_t localSpace, float opacity, int32_t planeAligned,
                           const float* axis, int32_t rotating, int32_t velocityAligned, int32_t stretchWithSpeed,
                           float maxStretch, float softDistance, int32_t columns, int32_t rows, float frameRate,
                           int32_t frameByLife, float aspect);
    // The trail pool of at least 2,048 vertices bound and the pass's states;
    // 0 when the pool or, on ES 2.0, its program cannot be had.
    int BeginPolygonTrails();
    // 1.
    int EndPolygonTrails();
    // The live points of the trail as triangle strips, one draw per stretch
    // between breaks. 1.
    int DrawPolygonTrail(const GFXPolygonTrailInstance* trail, float opacity);
    static constexpr uint32_t kParticlePoolVertices = 4096;
    static constexpr uint32_t kTrailPoolVertices = 2048;

private:
    // Stage 0's texture for a particle or trail draw (the default texture
    // without one) and the stages above it emptied from firstEmptied on.
    void SetEffectTextureStages(GFXTexture* texture, uint32_t firstEmptied);
    // The states both passes request alike.
    void SetEffectPassStates(uint32_t depthTest, uint32_t shadeModel);
    // Fixed-function stage 0: texel times the primary colour, the stages
    // above it emptied.
    void SetEffectCombiner();
    // Stage 0 sampling: the vertices' own coordinates, clamped in U.
    void SetEffectStageSampling(uint32_t wrapT, uint32_t mipmap);
    // The vertex counts at which a trail's strips break, kept between draws.
    Array<uint32_t, 0> m_trailBreaks;

    // Full-target special passes: the frame, copy and colour passes, blurs
    // and bloom (GFXDeviceSpecialPasses.cpp, GFXDeviceBlurPasses.cpp). Each
    // pass returns 1 when it drew and 0, having drawn nothing, for a missing
    // texture, a device without programs where they are required, or a
    // failed program lookup. Presets are those of SetSpecialPassBlending.
public:
    // Context reset, orthographic projection over the current target's
    // relative viewport, the unit quad bound (4 vertices as a fan) and every
    // stage emptied, clamped and linear. 0 when the quad cannot be made.
    int BeginSpecialPass();
    // Releases the draw's buffers and material and resets the draw inputs. 1.
    int EndSpecialPass();
    bool IsInSpecialPass() const { return m_specialPass != 0; }
    // 0 and 1 blend only below opacity 1.0; 2 multiplies, 3 doubles and
    // multiplies, 4 to 6 add; above 6 changes nothing.
    void SetSpecialPassBlending(uint32_t preset, float opacity);
    int DrawCopyPass(GFXTexture* texture, uint32_t preset);
    int DrawTexturePass(GFXTexture* texture, uint32_t preset, float opacity);
    int DrawColorPass(GFXColor color, uint32_t preset, float opacity);
    // The rectangle is (x0, y0, x1, y1) in normalised device coordinates,
    // clamped to the viewport.
    int DrawLayerCompositePass(GFXTexture* texture, bool additive, float x0, float y0, float x1, float y1);
    int DrawMonochromeBlendPass(GFXTexture* texture, uint32_t preset, float factor, float red, float green,
                                float blue);
    int DrawMonochromeMixPass(GFXTexture* texture, float factor, float red, float green, float blue);
    int DrawContrastPass(GFXTexture* texture, uint32_t preset, float contrast);
    int DrawGammaPass(GFXTexture* texture, float gamma);
    // Lookups are volume textures (depth 2 or more); either may be null,
    // not both.
    int DrawColorGradingPass(GFXTexture* scene, float intensity, GFXTexture* current, GFXTexture* previous,
                             float fade, int32_t filteringMode);
    int DrawHorizontalBlurPass(GFXTexture* texture, uint32_t preset, float opacity, float spread);
    int DrawVerticalBlurPass(GFXTexture* texture, uint32_t preset, float opacity, float spread);
    // Without a depth texture: the plain blur of the same direction. The
    // near distance is not used.
    int DrawHorizontalDepthAwareBlurPass(GFXTexture* texture, uint32_t preset, float opacity, float spread,
                                         GFXTexture* depth, float nearDistance, float farDistance, float distance);
    int DrawVerticalDepthAwareBlurPass(GFXTexture* texture, uint32_t preset, float opacity, float spread,
                                       GFXTexture* depth, float nearDistance, float farDistance, float distance);
    int DrawDownsamplePass(GFXTexture* texture);
    int DrawBrightPass(GFXTexture* texture, uint32_t preset, float opacity, float threshold, float coloring);
    int DrawBrightFeedbackPass(GFXTexture* texture, GFXTexture* previousBloom, float motionFactor, float threshold,
                               float coloring);
    int DrawDownsampleBrightPass(GFXTexture* texture, uint32_t preset, float opacity, float threshold,
                                 float coloring);
    int DrawDownsampleBrightFeedbackPass(GFXTexture* texture, GFXTexture* previousBloom, float motionFactor,
                                         float threshold, float coloring);
    int DrawBloomCombinePass(GFXTexture* scene, uint32_t preset, float opacity, GFXTexture* bloom, float intensity);
    // Whether a texture is read with texel coordinates: non-power-of-two
    // on a device without full non-power-of-two support.
    bool NeedsTexelCoordinates(const GFXTexture* texture) const;

    // Depth-based passes (GFXDeviceDepthPasses.cpp). Depth textures hold the
    // depth-buffer value in their first channel; near and far are the
    // camera's clip distances. Focus values are clamped to 0..1.
    int DrawDepthOfFieldPass(GFXTexture* blurred, uint32_t preset, float opacity, GFXTexture* depth,
                             float nearDistance, float farDistance, float focusStart, float focusEnd);
    int DrawVelocityBlurPass(GFXTexture* scene, uint32_t preset, float factor, GFXTexture* depth,
                             const Matrix44* previousViewProjection, const Matrix44* inverseViewProjection);
    // Programs optional: without them the depth is drawn with the
    // fixed-function state.
    int DrawDepthPackPass(GFXTexture* depth, float nearDistance, float farDistance);
    // Sample count 8, 16, 24 or 32; any other count draws nothing. The near
    // distance is not used.
    int DrawAmbientOcclusionPass(GFXColor color, uint32_t preset, float opacity, float distance, float intensity,
                                 float depthBias, float rangeStart, float rangeEnd, uint32_t sampleCount,
                                 GFXTexture* first, GFXTexture* second, float nearDistance, float farDistance,
                                 const Matrix44* projection);
    int DrawDepthEdgePass(GFXColor color, uint32_t preset, float opacity, float sensitivity, float thickness,
                          float depthStart, float depthEnd, GFXTexture* depth, float nearDistance, float farDistance);
    // Writes the depth texture's values into the bound framebuffer's depth,
    // colour untouched. 0 without depth-writing programs.
    int DrawDepthCopyPass(GFXTexture* depth);

    // Distortion passes (GFXDeviceDistortionPasses.cpp). The warp and mesh
    // passes draw through the given geometry and put the unit quad back.
    int DrawDistortionPass(GFXTexture* texture, uint32_t preset, float opacity, float amount, float frequency,
                           float tiling);
    // Addressing 1 clamps, any other value repeats.
    int DrawDistortionMapPass(GFXTexture* texture, uint32_t preset, float opacity, float amount, GFXTexture* map,
                              float uOffset, float vOffset, float uScale, float vScale, int32_t uAddressing,
                              int32_t vAddressing);
    // Pairs of floats, and four coefficients on the squared radius.
    int DrawLensDistortionPass(GFXTexture* texture, const float* lensCenter, const float* screenCenter,
                               const float* scaleIn, const float* scale, const float* coefficients);
    int DrawWarpMeshPass(GFXTexture* texture, GFXVertexBuffer* vertexBuffer);
    // Draws the mesh's first subset; a mesh without subsets draws nothing.
    int DrawDistortionMeshPass(GFXTexture* texture, GFXMesh* mesh);

    // Test seam: the render target reports each post-render effect pass and
    // frame copy it runs; the device adds the framebuffer bound at the time
    // (a texture framebuffer before a frame one, 0 for the window).
    struct SpecialPassRecord
    {
        uint32_t kind; // GFXRenderTarget::EffectPass
        const GFXTexture* texture;
        const GFXTexture* secondTexture;
        uint32_t preset;
        float values[4];
        uint32_t framebuffer;
        bool drawn;
    };
    typedef void (*SpecialPassObserver)(void* user, const SpecialPassRecord& record);
    void SetSpecialPassObserverForTests(SpecialPassObserver observer, void* user)
    {
        m_specialPassObserver = observer;
        m_specialPassObserverUser = user;
    }
    void ReportSpecialPass(SpecialPassRecord record) const
    {
        if (!m_specialPassObserver)
            return;
        record.framebuffer = m_internal.boundTextureFBO ? m_internal.boundTextureFBO : m_internal.boundFBO;
        m_specialPassObserver(m_specialPassObserverUser, record);
    }
    // Tests of the effects choose what the device offers.
    void OverrideFramebufferCapabilities(bool framebufferObjects, bool npotTextures)
    {
        Capabilities& caps = WritableCaps();
        caps.framebufferObjects = caps.renderToTexture = framebufferObjects;
        caps.npotTextures = npotTextures;
    }
    void OverrideMaxTextureSize(uint32_t size) { WritableCaps().maxTextureSize = size; }
    void OverrideSharedDepthCapability(bool sharedDepth) { WritableCaps().sharedDepth = sharedDepth; }
    void OverrideClearOnPartialViewportCapability(bool clear) { WritableCaps().clearOnPartialViewport = clear; }
    // Tests of the renderer's passes choose the device's preferences.
    void OverrideDrawOrderCapabilities(bool blendedDepthPrePass, bool stateGrouping)
    {
        Capabilities& caps = WritableCaps();
        caps.blendedDepthPrePass = blendedDepthPrePass;
        caps.stateGrouping = stateGrouping;
    }

private:
    SpecialPassObserver m_specialPassObserver = nullptr;
    void* m_specialPassObserverUser = nullptr;
    // 1 when the pass may draw: the pair linked and current, or (optional)
    // a device without programs that draws with the fixed-function state.
    int SetupSpecialPassProgram(uint32_t vertexKey, uint32_t fragmentKey, bool optional);
    void WriteSpecialPassConstants(const float (*vertex)[4], uint32_t vertexCount, const float (*fragment)[4],
                                   uint32_t fragmentCount);
    void BindSpecialPassStage(uint32_t stage, GFXTexture* texture, bool nearest);
    void SetSpecialPassStageFilter(uint32_t stage, bool nearest);
    void DrawSpecialPassQuad(uint32_t preset, float opacity);
    int DrawBlurPass(GFXTexture* texture, uint32_t preset, float opacity, float spread, bool vertical,
                     GFXTexture* depth, float farDistance, float distance);
    int DrawBrightPassShared(GFXTexture* texture, GFXTexture* previousBloom, uint32_t preset, float opacity,
                             float threshold, float coloring, float motionFactor, bool downsample);
    // The warp and mesh passes: the texture through the given geometry.
    int DrawWarpGeometry(GFXTexture* texture, GFXVertexBuffer* vertices, GFXIndexBuffer* indices);
    uint8_t m_specialPass = 0;

    // The ocean surface (GLES/GFXDeviceOcean_GLES.cpp): the current buffers
    // drawn with the ocean's special programs over its textures.
public:
    struct OceanPass
    {
        GFXTexture* depthCopy; // null: drawn without blending
        float depthAttenuation;
        float nearDistance, farDistance;
        bool refractionFromFrame;
        GFXColor underwaterFogColor;
        float underwaterFogDensity;
        GFXColor surfaceColor; // the surface colour factor in alpha
        GFXTexture* reflection;
        GFXTexture* refraction;
        GFXTexture* normalMap;
        float normalMapOffset[2];
        float normalMapTiling;
        GFXTexture* foamMap; // null: the default texture
        float foamMapOffset[2];
        float foamMapTiling;
        float wavesAmplitude;
        float reflectionNoiseScale, refractionNoiseScale;
        float fresnelPower, fresnelBias;
        float surfaceColorMaxDistance;
        bool outline;
    };
    // 1; a program that cannot be made draws through the fixed-function
    // path, which shows the surface in the material's colours only.
    int DrawOceanPass(const OceanPass& pass);
    // For tests: called by every ocean pass with what it was given.
    typedef void (*OceanPassObserver)(void* user, const OceanPass& pass);
    void SetOceanPassObserverForTests(OceanPassObserver observer, void* user)
    {
        m_oceanObserver = observer;
        m_oceanObserverUser = user;
    }
    // Vertex 4 with a depth copy, else 3; fragment 56 with a depth copy and
    // the frame as refraction, 39 with a depth copy only, else 38.
    static void SelectOceanPrograms(bool depthCopy, bool refractionFromFrame, uint32_t& vertexKey,
                                    uint32_t& fragmentKey);
    // Rows x, y and w of the projective texture matrix: model, view and
    // projection, then the bias (0.5, flip ? -0.5 : 0.5) about (0.5, 0.5).
    static void ComputeOceanProjection(float (&rows)[3][4], const Matrix44& model, const Matrix44& view,
                                       const Matrix44& projection, bool flip);
    // The whole projective texture matrix of which those are rows.
    static Matrix44 ComputeOceanTextureMatrix(const Matrix44& model, const Matrix44& view, const Matrix44& projection,
                                              bool flip);
    // The units of the ocean's textures: with a depth copy it takes unit 0
    // and the others move one up.
    enum OceanUnit : uint32_t
    {
        kOceanUnitNormalMap,
        kOceanUnitFoamMap,
        kOceanUnitReflection,
        kOceanUnitRefraction
    };

private:
    // Without programs on OpenGL ES 1.1: the reflection over the grid's
    // colours by their alpha (the fresnel term), then the foam map (or the
    // default texture), both at coordinates made from the position.
    void SetupOceanFixedFunctionStages(const OceanPass& pass);

    OceanPassObserver m_oceanObserver = nullptr;
    void* m_oceanObserverUser = nullptr;
};

} // namespace EngineCore
} // namespace Orrery

// The game's option slots, named as scripts name them (the application
// package's kOption constants). Game layer; the game's option table, its
// game file reader and the Kernel's view drawing index the slots by these.
// Slots without a script constant are named by number.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

enum GameOption : uint32_t
{
    kOptionFullscreen = 0,
    kOptionTexturesQuality = 1,
    kOptionDynamicShadowsQuality = 2,
    kOptionSlot3 = 3,
    kOptionSwapInterval = 4,
    kOptionBloomFilterQuality = 5,
    kOptionSlot6 = 6,
    kOptionSlot7 = 7,
    kOptionSlot8 = 8,
    kOptionTerrainsQuality = 9,
    kOptionNetworkStreams = 10, // signed
    kOptionShadersQuality = 11,
    kOptionViewportRotation = 12,
    kOptionAutomaticVirtualKeyboard = 13,
    kOptionFullscreenWidth = 14,
    kOptionFullscreenHeight = 15,
    kOptionDynamicShadowsBufferCount = 16,
    kOptionDynamicShadowsBufferSize = 17,
    kOptionDynamicShadowsScreenSpaceBlur = 18,
    kOptionDynamicShadowsPCFSampleCount = 19,
    kOptionDynamicShadowsConstantSampling = 20,
    kOptionHardwareOcclusion = 21,
    kOptionAudioMasterVolume = 22,
    kOptionTexturesAnisotropyLevel = 23,
    kOptionTexturesMipmapBias = 24, // float bits
    kOptionRenderingEnabled = 25,
    kOptionNetworkStreamsUseBrowser = 26,
    kOptionMaxEventBouncesPerFrame = 27,
    kOptionPrioritizeEventBounces = 28,
    kOptionDumpShaders = 29,
    kOptionStereoscopic3DMode = 30,
    kOptionStereoscopic3DSeparation = 31,  // float bits
    kOptionStereoscopic3DConvergence = 32, // float bits
    kOptionMaxLightmapSize = 33,
    kOptionUseSoftParticles = 34,
    kOptionUseAntialiasingFilter = 35,
    kOptionDynamicShadowsDepthBias = 36, // float bits
    kOptionDynamicShadowsScreenSpaceBlurPassCount = 37,
    kOptionDynamicShadowsScreenSpaceBlurBufferDownScaleU = 38,
    kOptionDynamicShadowsScreenSpaceBlurBufferDownScaleV = 39,
    kOptionUseAutomaticRuntimeBatching = 40,
    kOptionUseSlopeScaleDepthBias = 41,
    kOptionCheckCachedPackFilesIntegrity = 42,
    kOptionDynamicLightingMaxVertexLightsPerPass = 43,
    kOptionDynamicLightingMaxPixelLightsPerPass = 44,
    kOptionUseLowResolutionParticles = 45,
    kOptionUseOffscreenRendering = 46,
    kOptionOffscreenRenderingBufferWidth = 47,
    kOptionOffscreenRenderingBufferHeight = 48,
    kOptionOffscreenRenderingBlitToScreen = 49,
    kOptionMaxDynamicFontSize = 50,
    kOptionParticlesRotationEnabled = 51,
    kOptionHomeButtonMenuAllowed = 52,
    kOptionMaxJoypadsAllowed = 53,
    kOptionNativeStringPoolSize = 54,
    kOptionAudioSpatializationEnabled = 55,
    kOptionNetworkSocketTimeout = 56,
    kOptionDistantEnvironmentSendMethod = 57,
    kOptionSlot58 = 58,
    kOptionMeshSkinningMaxJointsPerVertex = 59,
    kOptionParticlesEnabled = 60,
    kOptionBakeAnimations = 61,
    kOptionMaxParticlesPerEmitter = 62,
    // 63 to 70 hold float bits; each group is read as consecutive slots.
    kOptionStereoscopic3DDistortionCoefficient0 = 63,
    kOptionStereoscopic3DDistortionCoefficient1 = 64,
    kOptionStereoscopic3DDistortionCoefficient2 = 65,
    kOptionStereoscopic3DDistortionCoefficient3 = 66,
    kOptionStereoscopic3DDistortionScaleX = 67,
    kOptionStereoscopic3DDistortionScaleY = 68,
    kOptionStereoscopic3DDistortionCenterOffsetX = 69,
    kOptionStereoscopic3DDistortionCenterOffsetY = 70,
    kOptionSlot71 = 71, // the renderer's limit; scripts have no constant for it
    // 72 to 95 are stored only.
    kOptionSlot72, kOptionSlot73, kOptionSlot74, kOptionSlot75, kOptionSlot76, kOptionSlot77,
    kOptionSlot78, kOptionSlot79, kOptionSlot80, kOptionSlot81, kOptionSlot82, kOptionSlot83,
    kOptionSlot84, kOptionSlot85, kOptionSlot86, kOptionSlot87, kOptionSlot88, kOptionSlot89,
    kOptionSlot90, kOptionSlot91, kOptionSlot92, kOptionSlot93, kOptionSlot94, kOptionSlot95,
    kOptionCount
};
static_assert(kOptionCount == 96, "a game has 96 option slots");

} // namespace EngineCore
} // namespace Orrery

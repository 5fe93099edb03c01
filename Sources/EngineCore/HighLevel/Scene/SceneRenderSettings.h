// The values that shape how a scene is drawn: fog, post effects, colour
// grading fade, ambient occlusion, sky box and background colours, lighting
// quality thresholds and frame time factors. Scene layer; a plain value block
// held by its Scene, read by the renderer every frame. Fields without a Scene
// setter are written directly (script API, scene file); those with one
// (clamped, snapped or reference-holding) go through the Scene. Colours are
// 0xRRGGBBAA.
#pragma once

#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

struct SceneRenderSettings
{
    enum : uint32_t
    {
        kQualityThresholdCount = 4,
        kSecondEffectBlockCount = 8
    };

    float fogDensity = 0.0f;
    GFXColor fogColor = 0x7F7F7FFF;
    // Bits 0, 1 and 2: three fog switches of the renderer.
    uint8_t fogFlags = 1;
    float heightFogLevel = 0.0f;
    float heightFogDensityFactor = 1.0f;
    float distanceFogStart = 0.0f;

    float bloomIntensity = 0.0f;
    float bloomThreshold = 0.7f;
    // Stored and saved, set by no operation.
    float bloomThirdValue = 1.0f;
    float bloomColoring = 0.5f;
    float bloomMotionBlurFactor = 0.25f;

    float colorLevelsFactor = 0.0f;
    float colorLevels[3] = {1.0f, 1.0f, 1.0f};
    float colorSaturationFactor = 0.0f;
    float colorSaturation[3] = {0.0f, 0.0f, 0.0f};

    float colorGradingIntensity = 0.0f;
    // Seconds of the cross-fade from the previous to the current lookup texture.
    float colorGradingFadeTime = 1.0f;
    float colorGradingFadeElapsed = 0.0f;
    uint8_t colorGradingFilteringMode = 1;

    // Both survive an unload.
    float colorContrast = 0.0f;
    float gammaCorrection = 1.0f;

    float monochromeFilterFactor = 0.0f;
    float monochromeFilter[3] = {1.0f, 1.0f, 1.0f};

    float ambientOcclusionIntensity = 0.0f;
    float ambientOcclusionDistance = 0.75f;
    // 8, 16, 24 or 32.
    float ambientOcclusionSampleCount = 16.0f;
    float ambientOcclusionDepthBias = 0.01f;
    float ambientOcclusionColor[3] = {0.0f, 0.0f, 0.0f};
    float ambientOcclusionValue8 = 900.0f;
    float ambientOcclusionValue9 = 1000.0f;

    float secondEffectBlock[kSecondEffectBlockCount] = {0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 1.0f, 900.0f, 1000.0f};

    GFXColor skyBoxColor = 0x7F7F7FFF;
    GFXColor ambientColor = 0x808080FF;
    GFXColor shadowAmbientColor = 0x7F7F7FFF;
    // Alpha is the background opacity.
    GFXColor backgroundColor = 0x303030FF;
    // The UV values, addressing and filtering modes survive an unload.
    Vector2 backgroundTextureUVOffset = Vector2(0.0f, 0.0f);
    Vector2 backgroundTextureUVScale = Vector2(1.0f, 1.0f);
    // 0 clamp, 1 repeat.
    uint8_t backgroundTextureAddressingModeU = 1;
    uint8_t backgroundTextureAddressingModeV = 1;
    // 0 nearest, 1 bilinear, 2 trilinear.
    uint8_t backgroundTextureFilteringMode = 1;
    // 1 turns the renderer's shadows on.
    uint8_t shadowFlag = 0;

    // Threshold 4 first; the scene file stores them in the order 1 to 4.
    float qualityThresholds[kQualityThresholdCount] = {0.2f, 0.05f, 0.05f, 0.025f};
    float perPixelLightingMinScreenSize = 0.03f;
    float specularLightingFadeScreenSize = 0.05f;
    float specularLightingMinScreenSize = 0.02f;
    float normalMappingFadeScreenSize = 0.05f;
    float normalMappingMinScreenSize = 0.03f;
    float dynamicShadowsFadeDistance = 900.0f;
    float dynamicShadowsMaxDistance = 1000.0f;
    // Shadow casters smaller than this on screen are left out.
    float dynamicShadowsMinCasterScreenSize = 0.05f;
    float potentiallyOccludedObjectMaxSize = 9999.0f;

    // Multiply the time steps of physics, animation, particles and trails.
    float dynamicsFrameTimeFactor = 1.0f;
    float animationsFrameTimeFactor = 1.0f;
    float particlesFrameTimeFactor = 1.0f;
    float trailsFrameTimeFactor = 1.0f;

    // The values a scene takes when it unloads: those of construction, with
    // its own fog, shadow ambient and background colours, and keeping the
    // values that survive an unload.
    void ApplyUnloadValues();
};

} // namespace EngineCore
} // namespace Orrery

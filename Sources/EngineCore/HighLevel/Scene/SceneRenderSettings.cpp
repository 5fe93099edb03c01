// The scene's render settings: unload values, the clamping setters and the
// reference-holding texture slots.
#include "SceneRenderSettings.h"

#include "Scene.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Orrery {
namespace EngineCore {

namespace {
// NaN lands on the lower bound, so that no script can store one.
float Clamp(float value, float low, float high)
{
    // Written as a negated >= because a comparison with NaN is false: value < low would let NaN
    // through to the last line, where value > high is false too, and it would be returned
    // unchanged.
    if (!(value >= low))
        return low;
    return value > high ? high : value;
}

float Unit(float value) { return Clamp(value, 0.0f, 1.0f); }
} // namespace

// Copies the surviving values into locals, overwrites the whole block with a newly constructed one
// and puts the survivors back. A field added to the struct is therefore reset on unload unless it
// is both saved before the assignment and restored after it.
void SceneRenderSettings::ApplyUnloadValues()
{
    const float contrast = colorContrast;
    const float gamma = gammaCorrection;
    const Vector2 uvOffset = backgroundTextureUVOffset;
    const Vector2 uvScale = backgroundTextureUVScale;
    const uint8_t addressingU = backgroundTextureAddressingModeU;
    const uint8_t addressingV = backgroundTextureAddressingModeV;
    const uint8_t filtering = backgroundTextureFilteringMode;
    *this = SceneRenderSettings();
    // These have to follow the assignment, since they differ from the member initializers: fog,
    // for instance, is constructed as 0x7F7F7FFF but unloads to 0x808080FF.
    fogColor = 0x808080FF;
    shadowAmbientColor = 0x808080FF;
    backgroundColor = 0x8C808CFF;
    colorContrast = contrast;
    gammaCorrection = gamma;
    backgroundTextureUVOffset = uvOffset;
    backgroundTextureUVScale = uvScale;
    backgroundTextureAddressingModeU = addressingU;
    backgroundTextureAddressingModeV = addressingV;
    backgroundTextureFilteringMode = filtering;
}

// The setters pull an out-of-range value to the nearest bound instead of refusing it: 5 is stored
// here as 3, and -1 as 0.
void Scene::SetBloomIntensity(float value) { m_settings.bloomIntensity = Clamp(value, 0.0f, 3.0f); }
void Scene::SetBloomThreshold(float value) { m_settings.bloomThreshold = Unit(value); }
void Scene::SetBloomColoring(float value) { m_settings.bloomColoring = Unit(value); }
void Scene::SetBloomMotionBlurFactor(float value) { m_settings.bloomMotionBlurFactor = Unit(value); }
void Scene::SetColorLevelsFactor(float value) { m_settings.colorLevelsFactor = Unit(value); }
void Scene::SetColorLevelsRed(float value) { m_settings.colorLevels[0] = Clamp(value, 0.0f, 2.0f); }
void Scene::SetColorLevelsGreen(float value) { m_settings.colorLevels[1] = Clamp(value, 0.0f, 2.0f); }
void Scene::SetColorLevelsBlue(float value) { m_settings.colorLevels[2] = Clamp(value, 0.0f, 2.0f); }
void Scene::SetColorSaturationFactor(float value) { m_settings.colorSaturationFactor = Unit(value); }
void Scene::SetColorSaturationRed(float value) { m_settings.colorSaturation[0] = Unit(value); }
void Scene::SetColorSaturationGreen(float value) { m_settings.colorSaturation[1] = Unit(value); }
void Scene::SetColorSaturationBlue(float value) { m_settings.colorSaturation[2] = Unit(value); }
void Scene::SetColorGradingIntensity(float value) { m_settings.colorGradingIntensity = Unit(value); }
// Zero is an accepted length, so a reader of the fade must allow for one that is over at once.
void Scene::SetColorGradingFadeTime(float seconds) { m_settings.colorGradingFadeTime = Clamp(seconds, 0.0f, 8.0f); }
// NaN becomes -1 here, the lower bound, and not the constructed value of 0.
void Scene::SetColorContrast(float value) { m_settings.colorContrast = Clamp(value, -1.0f, 100.0f); }
void Scene::SetGammaCorrection(float value) { m_settings.gammaCorrection = Clamp(value, 0.0f, 100.0f); }
void Scene::SetMonochromeFilterFactor(float value) { m_settings.monochromeFilterFactor = Unit(value); }
void Scene::SetMonochromeFilterRed(float value) { m_settings.monochromeFilter[0] = Unit(value); }
void Scene::SetMonochromeFilterGreen(float value) { m_settings.monochromeFilter[1] = Unit(value); }
void Scene::SetMonochromeFilterBlue(float value) { m_settings.monochromeFilter[2] = Unit(value); }
void Scene::SetAmbientOcclusionIntensity(float value) { m_settings.ambientOcclusionIntensity = Clamp(value, 0.0f, 8.0f); }
void Scene::SetAmbientOcclusionDistance(float value) { m_settings.ambientOcclusionDistance = Clamp(value, 0.0f, 100.0f); }
void Scene::SetAmbientOcclusionDepthBias(float value) { m_settings.ambientOcclusionDepthBias = Unit(value); }
void Scene::SetAmbientOcclusionColorRed(float value) { m_settings.ambientOcclusionColor[0] = Unit(value); }
void Scene::SetAmbientOcclusionColorGreen(float value) { m_settings.ambientOcclusionColor[1] = Unit(value); }
void Scene::SetAmbientOcclusionColorBlue(float value) { m_settings.ambientOcclusionColor[2] = Unit(value); }

// Snaps to the nearest of the four counts, with the limits halfway between them: 11.9 gives 8, 12
// gives 16 and 100 gives 32. NaN fails each comparison and so keeps the initial 32, unlike in the
// clamping setters, where it takes the lowest value.
void Scene::SetAmbientOcclusionSampleCount(float value)
{
    float count = 32.0f;
    if (value < 12.0f)
        count = 8.0f;
    else if (value < 20.0f)
        count = 16.0f;
    else if (value < 28.0f)
        count = 24.0f;
    m_settings.ambientOcclusionSampleCount = count;
}

void Scene::SetBackgroundTexture(GFXTexture* texture) { ReplaceReference(m_backgroundTexture, texture); }

void Scene::SetBackgroundPixelMap(GFXPixelMap* pixelMap) { ReplaceReference(m_backgroundPixelMap, pixelMap); }

void Scene::SetSkyBoxFaceMap(uint32_t face, GFXTexture* texture)
{
    // An index past the last face is ignored, which keeps the write inside the array.
    if (face < kSkyBoxFaceCount)
        ReplaceReference(m_skyBoxMaps[face], texture);
}

void Scene::SetColorGradingTexture(GFXTexture* texture)
{
    // Setting the current texture again must not restart the fade, nor push the same texture into
    // the previous slot.
    if (texture == m_colorGradingTexture)
        return;
    // Only a volume texture is a lookup table.
    if (texture && texture->GetDepth() < 2)
    {
        // A refused texture leaves both slots and the running fade as they were. Null passes the
        // check above and is a valid choice: the current texture then moves to the previous slot
        // and nothing replaces it.
        Log::WarningF(kLogCategoryRendering, "Volume texture required for color grading LUT, ignoring this one: %s",
                      texture->GetName().GetBuffer());
        return;
    }
    // Retained before the old previous one goes, which may be the same
    // texture; the current one moves to the previous slot with its reference.
    if (texture)
        texture->AddRef();
    // With A as previous and B as current, setting C leaves B as previous and C as current, and A
    // loses the reference its slot held. Release comes last, when neither slot relies on that
    // reference any more.
    GFXTexture* dropped = m_previousColorGradingTexture;
    m_previousColorGradingTexture = m_colorGradingTexture;
    m_colorGradingTexture = texture;
    if (dropped)
        dropped->Release();
    // The cross-fade starts over from the texture that was current until now, even if an earlier
    // fade was still running.
    m_settings.colorGradingFadeElapsed = 0.0f;
}

// Leaves the two colour grading textures alone; ReleaseColorGradingTextures handles those
// separately.
void Scene::ReleaseRenderResources()
{
    SetBackgroundTexture(nullptr);
    SetBackgroundPixelMap(nullptr);
    for (uint32_t face = 0; face < kSkyBoxFaceCount; ++face)
        SetSkyBoxFaceMap(face, nullptr);
}

// Does not go through SetColorGradingTexture, because a null given there would move the current
// texture to the previous slot and keep its reference alive.
void Scene::ReleaseColorGradingTextures()
{
    ReplaceReference(m_colorGradingTexture, nullptr);
    ReplaceReference(m_previousColorGradingTexture, nullptr);
}

} // namespace EngineCore
} // namespace Orrery

/*
 * Checks how a scene's setters store render settings: the limits on numbers, the references held
 * on textures, and what Unload resets or keeps. GetRenderSettings returns a reference to the
 * scene's own settings, so the tests call a setter and then read the field directly, even across
 * an unload. A texture slot holds one reference to its texture. Colour grading uses two slots,
 * current and previous, and setting a new lookup texture shifts the old one along and restarts the
 * fade.
 */
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace Orrery::EngineCore;

namespace {

class SceneRenderSettingsTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        m_scene = m_kernel->GetSceneFactory()->GetScene(String("Level"), String(""));
    }
    void TearDown() override
    {
        m_scene->Release();
        ResourceFixture::Test::TearDown();
    }

    // A texture the test holds; depth 2 or more makes it a volume.
    GFXTexture* NewTexture(const char* name, uint32_t depth)
    {
        // The cast holds because the resource is requested by the texture type. The caller owns
        // the returned reference and must release it.
        auto* texture =
            static_cast<GFXTexture*>(m_factory->CreateResource(kResourceTypeTexture, String(name), false));
        // Depth is what the colour grading setter judges by: 2 is accepted, 1 is refused.
        texture->SetDepth(static_cast<uint16_t>(depth));
        return texture;
    }

    Scene* m_scene = nullptr;
};

TEST_F(SceneRenderSettingsTest, SettersClampAndSnap)
{
    const SceneRenderSettings& s = m_scene->GetRenderSettings();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values outside a range go to its nearest end, so bloom 5 becomes 3 and -1 becomes 0; NaN
    // also ends at 0. Sample counts go to the nearest multiple of 8, halves upward: 11.9 gives 8,
    // 12 gives 16, 27.9 gives 24, and 40 stops at the top value, 32.
    struct Case
    {
        const char* name;
        std::function<void(Scene&, float)> set;
        // Refers to the scene's field and not to a copy, so it shows the value after the setter
        // has run.
        const float& stored;
        float value, expected;
    } cases[] = {
        {"bloom", &Scene::SetBloomIntensity, s.bloomIntensity, 5.0f, 3.0f},
        {"bloom low", &Scene::SetBloomIntensity, s.bloomIntensity, -1.0f, 0.0f},
        {"bloom NaN", &Scene::SetBloomIntensity, s.bloomIntensity, nan, 0.0f},
        {"threshold", &Scene::SetBloomThreshold, s.bloomThreshold, 1.5f, 1.0f},
        {"contrast", &Scene::SetColorContrast, s.colorContrast, -2.0f, -1.0f},
        {"contrast high", &Scene::SetColorContrast, s.colorContrast, 150.0f, 100.0f},
        {"gamma", &Scene::SetGammaCorrection, s.gammaCorrection, 2.2f, 2.2f},
        {"levels", &Scene::SetColorLevelsGreen, s.colorLevels[1], 2.5f, 2.0f},
        {"saturation", &Scene::SetColorSaturationBlue, s.colorSaturation[2], 1.5f, 1.0f},
        {"grading fade", &Scene::SetColorGradingFadeTime, s.colorGradingFadeTime, 9.0f, 8.0f},
        {"monochrome", &Scene::SetMonochromeFilterRed, s.monochromeFilter[0], -0.5f, 0.0f},
        {"occlusion", &Scene::SetAmbientOcclusionIntensity, s.ambientOcclusionIntensity, 9.0f, 8.0f},
        {"occlusion distance", &Scene::SetAmbientOcclusionDistance, s.ambientOcclusionDistance, 101.0f, 100.0f},
        {"samples 11.9", &Scene::SetAmbientOcclusionSampleCount, s.ambientOcclusionSampleCount, 11.9f, 8.0f},
        {"samples 12", &Scene::SetAmbientOcclusionSampleCount, s.ambientOcclusionSampleCount, 12.0f, 16.0f},
        {"samples 27.9", &Scene::SetAmbientOcclusionSampleCount, s.ambientOcclusionSampleCount, 27.9f, 24.0f},
        {"samples 40", &Scene::SetAmbientOcclusionSampleCount, s.ambientOcclusionSampleCount, 40.0f, 32.0f},
    };
    for (const Case& c : cases)
    {
        c.set(*m_scene, c.value);
        // Exact comparison works, as the results are the given value, a limit or a whole number of
        // samples.
        EXPECT_EQ(c.stored, c.expected) << c.name;
    }
}

TEST_F(SceneRenderSettingsTest, AnUnloadTakesItsOwnColoursAndKeepsContrastGammaAndUV)
{
    const SceneRenderSettings& s = m_scene->GetRenderSettings();
    // A new scene and an unloaded one have different colours: fog starts as 0x7F7F7FFF but is
    // 0x808080FF after Unload. The two sets of values must not be merged into one.
    EXPECT_EQ(s.fogColor, 0x7F7F7FFFu);
    EXPECT_EQ(s.backgroundColor, 0x303030FFu);
    EXPECT_EQ(s.shadowAmbientColor, 0x7F7F7FFFu);
    // Contrast, gamma and the background's offset and addressing mode must survive the unload as
    // set here; bloom, the filtering mode and the two colours must not.
    m_scene->SetColorContrast(0.5f);
    m_scene->SetGammaCorrection(1.8f);
    m_scene->SetBackgroundTextureUVOffset(Vector2(0.25f, 0.5f));
    m_scene->SetBackgroundTextureAddressingModeU(0);
    m_scene->SetBloomIntensity(2.0f);
    m_scene->SetColorGradingFilteringMode(0);
    m_scene->SetSkyBoxColor(0x10203040);
    m_scene->GetRenderSettings().ambientColor = 0x11223344;

    m_scene->Unload();
    EXPECT_EQ(s.fogColor, 0x808080FFu);
    EXPECT_EQ(s.backgroundColor, 0x8C808CFFu);
    EXPECT_EQ(s.shadowAmbientColor, 0x808080FFu);
    EXPECT_EQ(s.skyBoxColor, 0x7F7F7FFFu);
    EXPECT_EQ(s.ambientColor, 0x808080FFu);
    EXPECT_EQ(s.bloomIntensity, 0.0f);
    EXPECT_EQ(s.colorGradingFilteringMode, 1);
    EXPECT_EQ(s.colorContrast, 0.5f);
    EXPECT_EQ(s.gammaCorrection, 1.8f);
    EXPECT_EQ(s.backgroundTextureUVOffset.x, 0.25f);
    EXPECT_EQ(s.backgroundTextureUVOffset.y, 0.5f);
    EXPECT_EQ(s.backgroundTextureAddressingModeU, 0);
}

TEST_F(SceneRenderSettingsTest, TextureSlotsHoldOneReferenceUntilTheUnload)
{
    GFXTexture* face = NewTexture("Sky", 1);
    GFXTexture* background = NewTexture("Back", 1);
    m_scene->SetSkyBoxTopFaceMap(face);
    // Setting the same texture again must not add a reference: the test's and the slot's make 2.
    m_scene->SetSkyBoxTopFaceMap(face);
    m_scene->SetBackgroundTexture(background);
    EXPECT_EQ(face->GetReferenceCount(), 2u);
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxTop), face);
    // The face count is one past the last valid index and yields null instead of reading beyond
    // the slots.
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxFaceCount), nullptr);
    // Slots count separately, so the same texture in a second one brings the count to 3, and
    // clearing that slot with null takes it back to 2.
    m_scene->SetSkyBoxFrontFaceMap(face);
    EXPECT_EQ(face->GetReferenceCount(), 3u);
    m_scene->SetSkyBoxFrontFaceMap(nullptr);
    EXPECT_EQ(face->GetReferenceCount(), 2u);

    m_scene->Unload();
    EXPECT_EQ(face->GetReferenceCount(), 1u);
    EXPECT_EQ(background->GetReferenceCount(), 1u);
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxTop), nullptr);
    face->Release();
    background->Release();
}

TEST_F(SceneRenderSettingsTest, GradingTexturesShiftThroughThePreviousSlotAndRestartTheFade)
{
    GFXTexture* a = NewTexture("LutA", 16);
    GFXTexture* b = NewTexture("LutB", 16);
    GFXTexture* c = NewTexture("LutC", 16);
    float& elapsed = m_scene->GetRenderSettings().colorGradingFadeElapsed;
    for (GFXTexture* next : {a, b, c})
    {
        // Set away from 0 so that the restart of the fade can be seen.
        elapsed = 0.5f;
        m_scene->SetColorGradingTexture(next);
        EXPECT_EQ(elapsed, 0.0f);
    }
    // After a, b and c the slots hold c and b. The first texture fell out when c came in and is
    // back to the test's reference.
    EXPECT_EQ(m_scene->GetColorGradingTexture(), c);
    EXPECT_EQ(m_scene->GetPreviousColorGradingTexture(), b);
    EXPECT_EQ(a->GetReferenceCount(), 1u);

    elapsed = 0.5f;
    // Null shifts the slots like a texture does: c becomes the previous one, b is released and the
    // fade restarts.
    m_scene->SetColorGradingTexture(nullptr);
    EXPECT_EQ(m_scene->GetColorGradingTexture(), nullptr);
    EXPECT_EQ(m_scene->GetPreviousColorGradingTexture(), c);
    EXPECT_EQ(b->GetReferenceCount(), 1u);
    EXPECT_EQ(elapsed, 0.0f);

    m_scene->Unload();
    EXPECT_EQ(c->GetReferenceCount(), 1u);
    for (GFXTexture* texture : {a, b, c})
        texture->Release();
}

// Going back to the previous lookup texture released it before retaining it
// again: a texture only the scene held was freed and then used.
TEST_F(SceneRenderSettingsTest, GoingBackToThePreviousLookupTextureKeepsItAlive)
{
    GFXTexture* a = NewTexture("LutA", 16);
    GFXTexture* b = NewTexture("LutB", 16);
    m_scene->SetColorGradingTexture(a);
    m_scene->SetColorGradingTexture(b);
    a->Release(); // the scene's previous slot holds the last reference
    // The two textures swap slots, so a must be retained for the current slot before the previous
    // slot lets go of it. Its count of 1 is then the scene's alone.
    m_scene->SetColorGradingTexture(a);
    EXPECT_EQ(m_scene->GetColorGradingTexture(), a);
    EXPECT_EQ(m_scene->GetPreviousColorGradingTexture(), b);
    EXPECT_EQ(a->GetReferenceCount(), 1u);
    // Reads from the texture itself, which must still be alive for the name to match.
    EXPECT_STREQ(a->GetName().GetBuffer(), "LutA");
    // Drops the last reference to a, which is why only b is released below.
    m_scene->Unload();
    b->Release();
}

TEST_F(SceneRenderSettingsTest, AFlatGradingTextureIsRefused)
{
    // Depth 2 is the smallest that counts as a volume.
    GFXTexture* volume = NewTexture("Lut", 2);
    GFXTexture* flat = NewTexture("Photo", 1);
    m_scene->SetColorGradingTexture(volume);
    // A value other than 0 shows that a refused texture does not restart the fade.
    m_scene->GetRenderSettings().colorGradingFadeElapsed = 0.5f;
    m_scene->SetColorGradingTexture(flat);
    EXPECT_TRUE(LoggedIn('W', 2, "Volume texture required for color grading LUT, ignoring this one: Photo"));
    EXPECT_EQ(m_scene->GetColorGradingTexture(), volume);
    EXPECT_EQ(m_scene->GetRenderSettings().colorGradingFadeElapsed, 0.5f);
    // The refused texture was not retained, so only the test's reference is left.
    EXPECT_EQ(flat->GetReferenceCount(), 1u);
    m_scene->Unload();
    volume->Release();
    flat->Release();
}

} // namespace

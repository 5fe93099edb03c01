/*
 * Exercises the scene package from Lua: render settings, textures, ocean, ray casts and terrain.
 * Each test starts with a fresh scene behind hs, changes it through script calls or directly in
 * C++, and then compares the stored C++ state or the text the getters return. Results come back as
 * strings; joined() packs several into one text for exact comparison, pick() cuts out a range of
 * them, and ExpectNumbers() compares them as floats with a tolerance. Several tests check that
 * refused input leaves the old state alone, and one runs every ray cast and terrain query against
 * an unresolved scene. The last test runs a Lua file with its own checks.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Scene.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "ScenePlacement.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach the scene "Level" as hs and a scene handle that never
// resolves as bad; joined(...) gives values as one text "a,b,c".
class AIScriptAPI_SceneSettingsTest : public ScenePlacement::Test<ScriptAPIFixture::Test>
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // The base set-up's ASSERTs return only from that function, so a fatal failure has to be
        // tested for here before the host is used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Scene::GetInstance()));
        m_scene = NewScene("Level");
        Begin();
        SetHandle("hs", AIScriptHost::kHandleScene, m_scene);
        Run("bad = handle(9999)");
        // Counting with select('#', ...) keeps nil results in the text, so a miss reads as
        // \"nil,0,0\" instead of being cut short. The extra parentheses around select(i, ...)
        // reduce it to one value for tostring.
        Run("function joined(...) local s = '' for i = 1, select('#', ...) do "
            "s = s .. (i > 1 and ',' or '') .. tostring((select(i, ...))) end return s end");
        // The explicit bounds make unpack return exactly positions i to j, including any nil
        // between them. A call placed last in the argument list passes on all its results, so
        // pick(2, 9, f()) drops the first result of f.
        Run("function pick(i, j, ...) return unpack({...}, i, j) end");
        // Cleared last, so that log checks see only what the test itself caused.
        LogCapture::Clear();
    }

    void ExpectNumbers(const std::string& expressions, const std::vector<float>& expected, float tolerance = 1e-6f)
    {
        const std::vector<std::string> actual = Results(expressions);
        // A wrong count ends this helper before the loop can index past either list. The calling
        // test goes on.
        ASSERT_EQ(actual.size(), expected.size()) << expressions;
        for (size_t i = 0; i < actual.size(); ++i)
        {
            EXPECT_NEAR(std::strtof(actual[i].c_str(), nullptr), expected[i], tolerance)
                << expressions << " [" << i << "]";
        }
    }
};

TEST_F(AIScriptAPI_SceneSettingsTest, ColorsBecomeSaturatedBytesAndReadBackOverTwoFiftyFive)
{
    // The channels become 0xFF, 0x00 and 0x7F: 1.5 and -0.2 are clamped, and 0.5 * 255 = 127.5 is
    // cut down to 127. The getter returns 127 / 255 = 0.49803925, not the 0.5 that was set.
    Run("scene.setBackgroundColor(hs, 1.5, -0.2, 0.5)");
    EXPECT_EQ(m_scene->GetRenderSettings().backgroundColor, 0xFF007FFFu);
    ExpectNumbers("scene.getBackgroundColor(hs)", {1.0f, 0.0f, 0.49803925f});

    // NaN and numbers far out of range must not reach an undefined conversion.
    Run("scene.setFogColor(hs, 0/0, 1e30, -1e30)");
    EXPECT_EQ(m_scene->GetRenderSettings().fogColor, 0x00FF00FFu);

    // The opaque colours keep alpha 255 whatever was there.
    struct Case
    {
        const char* set;
        GFXColor SceneRenderSettings::*field;
    } cases[] = {{"setSkyBoxColor", &SceneRenderSettings::skyBoxColor},
                 {"setAmbientColor", &SceneRenderSettings::ambientColor},
                 {"setShadowAmbientColor", &SceneRenderSettings::shadowAmbientColor},
                 {"setFogColor", &SceneRenderSettings::fogColor}};
    for (const Case& c : cases)
    {
        // Starting from 0 means the 0xFF in the alpha byte can only come from the setter. The
        // channels 0.2, 0.4 and 0.6 give 51, 102 and 153, which is 0x33, 0x66 and 0x99.
        m_scene->GetRenderSettings().*c.field = 0;
        Run(std::string("scene.") + c.set + "(hs, 0.2, 0.4, 0.6)");
        EXPECT_EQ(m_scene->GetRenderSettings().*c.field, 0x336699FFu) << c.set;
    }
    // The tolerance is about one byte step, 1 / 255.
    ExpectNumbers("scene.getSkyBoxColor(hs)", {0.2f, 0.4f, 0.6f}, 0.004f);
}

TEST_F(AIScriptAPI_SceneSettingsTest, OpacityAndBackgroundColorLeaveEachOtherAlone)
{
    // Opacity lives in the low byte of the background colour, so each setter must rewrite only its
    // own part. The 0x7F set here is still there after the colour changes, and the red is still
    // there after the opacity is clamped to 0xFF.
    Run("scene.setBackgroundOpacity(hs, 0.5)");
    Run("scene.setBackgroundColor(hs, 1, 0, 0)");
    EXPECT_EQ(m_scene->GetRenderSettings().backgroundColor, 0xFF00007Fu);
    Run("scene.setBackgroundOpacity(hs, 2)");
    EXPECT_EQ(m_scene->GetRenderSettings().backgroundColor, 0xFF0000FFu);
    ExpectNumbers("scene.getBackgroundOpacity(hs)", {1.0f});
}

TEST_F(AIScriptAPI_SceneSettingsTest, ClampedSettersStoreWithinTheirRanges)
{
    // Setters whose fourth argument has its own range take two rows. One varies the first three
    // values and the other only the fourth, with the remaining arguments held at legal constants.
    struct Case
    {
        const char* set; // X stands for the value
        const char* get; // every value it gives must be the clamped one
        float low, high;
    } cases[] = {
        {"scene.setBloomIntensity(hs, X)", "scene.getBloomIntensity(hs)", 0.0f, 3.0f},
        {"scene.setBloomThreshold(hs, X)", "scene.getBloomThreshold(hs)", 0.0f, 1.0f},
        {"scene.setBloomColoring(hs, X)", "scene.getBloomColoring(hs)", 0.0f, 1.0f},
        {"scene.setBloomMotionBlurFactor(hs, X)", "scene.getBloomMotionBlurFactor(hs)", 0.0f, 1.0f},
        {"scene.setColorLevels(hs, X, X, X, 0.5)", "pick(1, 3, scene.getColorLevels(hs))", 0.0f, 2.0f},
        {"scene.setColorLevels(hs, 1, 1, 1, X)", "pick(4, 4, scene.getColorLevels(hs))", 0.0f, 1.0f},
        {"scene.setColorSaturation(hs, X, X, X, 0.5)", "pick(1, 3, scene.getColorSaturation(hs))", 0.0f, 1.0f},
        {"scene.setColorSaturation(hs, 1, 1, 1, X)", "pick(4, 4, scene.getColorSaturation(hs))", 0.0f, 1.0f},
        {"scene.setColorContrast(hs, X)", "scene.getColorContrast(hs)", -1.0f, 100.0f},
        {"scene.setMonochromeFilter(hs, X, X, X, 0.5)", "pick(1, 3, scene.getMonochromeFilter(hs))", 0.0f, 1.0f},
        {"scene.setMonochromeFilter(hs, 1, 1, 1, X)", "pick(4, 4, scene.getMonochromeFilter(hs))", 0.0f, 1.0f},
        {"scene.setGammaCorrection(hs, X)", "scene.getGammaCorrection(hs)", 0.0f, 100.0f},
        {"scene.setAmbientOcclusionIntensity(hs, X)", "scene.getAmbientOcclusionIntensity(hs)", 0.0f, 8.0f},
        {"scene.setAmbientOcclusionDistance(hs, X)", "scene.getAmbientOcclusionDistance(hs)", 0.0f, 100.0f},
        {"scene.setAmbientOcclusionDepthBias(hs, X)", "scene.getAmbientOcclusionDepthBias(hs)", 0.0f, 1.0f},
        {"scene.setAmbientOcclusionColor(hs, X, X, X)", "scene.getAmbientOcclusionColor(hs)", 0.0f, 1.0f},
        {"scene.setColorGradingIntensity(hs, X)", "scene.getColorGradingIntensity(hs)", 0.0f, 1.0f},
        {"scene.setColorGradingFadeTime(hs, X)", "scene.getColorGradingFadeTime(hs)", 0.0f, 8.0f},
        {"scene.setOceanDepthAttenuationFactor(hs, X)", "scene.getOceanDepthAttenuationFactor(hs)", 0.0f, 32.0f},
    };
    for (const Case& c : cases)
    {
        const float middle = (c.low + c.high) * 0.5f;
        // One value below the range, one inside and one above. For bloom intensity, 0 to 3, that
        // means -5 gives 0, 1.5 stays 1.5 and 11 gives 3.
        const float pairs[][2] = {{c.low - 5.0f, c.low}, {middle, middle}, {c.high + 8.0f, c.high}};
        for (const auto& pair : pairs)
        {
            std::string set = c.set;
            // Replaces every X, so the setter text must not contain a capital X anywhere else,
            // function name included. The loop ends because std::to_string puts no X back.
            for (size_t at = set.find('X'); at != std::string::npos; at = set.find('X'))
                set.replace(at, 1, std::to_string(pair[0]));
            Run(set);
            // The getter decides how many values are compared, so one check fits getters with one
            // or three results. The test for a count above 0 keeps a getter that returns nothing
            // from passing unnoticed.
            const size_t count = Results(c.get).size();
            ExpectNumbers(c.get, std::vector<float>(count, pair[1]), 1e-5f);
            EXPECT_GT(count, 0u) << c.get;
        }
    }
}

TEST_F(AIScriptAPI_SceneSettingsTest, SampleCountsSnapToTheirBuckets)
{
    // The buckets are 8, 16, 24 and 32, and a value goes to the nearest one, with a midpoint going
    // up: 19.9 stays at 16 while 20 becomes 24, and 27 stays at 24 while 28 becomes 32. Values
    // outside are held at 8 and 32.
    const std::pair<const char*, float> cases[] = {{"13", 16.0f}, {"0", 8.0f},    {"100", 32.0f}, {"-5", 8.0f},
                                                   {"19.9", 16.0f}, {"20", 24.0f}, {"27", 24.0f},  {"28", 32.0f}};
    for (const auto& c : cases)
    {
        Run(std::string("scene.setAmbientOcclusionSampleCount(hs, ") + c.first + ")");
        ExpectNumbers("scene.getAmbientOcclusionSampleCount(hs)", {c.second});
    }
}

TEST_F(AIScriptAPI_SceneSettingsTest, EnumerationsAndPlainValuesAreStoredAsGiven)
{
    Run("scene.setBackgroundTextureAddressingMode(hs, scene.kAddressingModeClamp, scene.kAddressingModeRepeat)");
    Run("scene.setBackgroundTextureFilteringMode(hs, scene.kFilteringModeTrilinear)");
    // The fraction is dropped and the low byte kept: 258.7 becomes 258, and 258 - 256 = 2.
    Run("scene.setColorGradingFilteringMode(hs, 258.7)");
    Run("scene.setBackgroundTextureUVOffset(hs, -0.5, 2)");
    Run("scene.setBackgroundTextureUVScale(hs, 3, -4)");
    const SceneRenderSettings& s = m_scene->GetRenderSettings();
    EXPECT_EQ(s.backgroundTextureAddressingModeU, 1);
    EXPECT_EQ(s.backgroundTextureAddressingModeV, 0);
    EXPECT_EQ(s.backgroundTextureFilteringMode, 2);
    // Kept in one byte without a range test.
    EXPECT_EQ(s.colorGradingFilteringMode, 2);
    EXPECT_EQ(Result("scene.getColorGradingFilteringMode(hs)"), "2");
    EXPECT_EQ(s.backgroundTextureUVOffset.x, -0.5f);
    EXPECT_EQ(s.backgroundTextureUVScale.y, -4.0f);

    // None of these setters clamps, so negative distances and densities come back unchanged. The
    // numbers used have exact binary forms, which allows comparing the text.
    Run("scene.setFogDensity(hs, -3) scene.setDistanceFogStart(hs, 12) scene.setHeightFogLevel(hs, -7) "
        "scene.setHeightFogDensityFactor(hs, 250) scene.setDynamicShadowsMaxDistance(hs, -1) "
        "scene.setPotentiallyOccludedObjectMaxSize(hs, 42) scene.setNormalMappingFadeScreenSize(hs, 0.125)");
    EXPECT_EQ(Result("joined(scene.getFogDensity(hs), scene.getDistanceFogStart(hs), scene.getHeightFogLevel(hs), "
                     "scene.getHeightFogDensityFactor(hs), scene.getDynamicShadowsMaxDistance(hs), "
                     "scene.getPotentiallyOccludedObjectMaxSize(hs), scene.getNormalMappingFadeScreenSize(hs))"),
              "-3,12,-7,250,-1,42,0.125");
}

TEST_F(AIScriptAPI_SceneSettingsTest, TextureNamesSetClearOrKeepTheSlots)
{
    GFXTexture* sky = Named<GFXTexture>(kResourceTypeTexture, "Sky");
    GFXPixelMap* pixels = Named<GFXPixelMap>(kResourceTypePixelMap, "Pixels");

    Run("scene.setBackgroundTexture(hs, 'Sky')");
    EXPECT_EQ(m_scene->GetBackgroundTexture(), sky);
    Run("scene.setBackgroundTexture(hs, '')");
    EXPECT_EQ(m_scene->GetBackgroundTexture(), nullptr);

    // A name that does not load keeps the current one (textures without a
    // file load empty, pixel maps fail); an empty name clears it.
    Run("scene.setBackgroundPixelMap(hs, 'Pixels')");
    Run("scene.setBackgroundPixelMap(hs, 'Missing')");
    EXPECT_EQ(m_scene->GetBackgroundPixelMap(), pixels);
    Run("scene.setBackgroundPixelMap(hs, '')");
    EXPECT_EQ(m_scene->GetBackgroundPixelMap(), nullptr);

    // The script's faces run front, right, back, left, top, bottom.
    Run("scene.setSkyBoxFaceMap(hs, scene.kSkyBoxFaceBack, 'Sky')");
    Run("scene.setSkyBoxFaceMap(hs, scene.kSkyBoxFaceFront, 'Sky')");
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxBack), sky);
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxFront), sky);
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxRight), nullptr);
    // Numbers outside 0 to 5 are ignored; an empty name with a bad face must not clear any slot.
    Run("scene.setSkyBoxFaceMap(hs, 6, '') scene.setSkyBoxFaceMap(hs, -1, '')");
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxBack), sky);
    Run("scene.setSkyBoxFaceMap(hs, 2, '')");
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxBack), nullptr);
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxFront), sky);

    // The test, the background and the front face hold the only
    // references: the lookups were given back.
    Run("scene.setBackgroundTexture(hs, 'Sky')");
    EXPECT_EQ(sky->GetReferenceCount(), 3u);
}

TEST_F(AIScriptAPI_SceneSettingsTest, TextureLookupsThatFailKeepTheBackgroundButEmptyAFaceOrTheFoam)
{
    GFXTexture* sky = Named<GFXTexture>(kResourceTypeTexture, "Sky");
    GFXTexture* lut = Named<GFXTexture>(kResourceTypeTexture, "Lut");
    lut->SetDepth(16);
    // All four slots are filled first, so that keeping a texture and emptying a slot can be told
    // apart afterwards.
    Run("scene.setBackgroundTexture(hs, 'Sky') scene.setSkyBoxFaceMap(hs, scene.kSkyBoxFaceTop, 'Sky') "
        "scene.setOceanFoamMap(hs, 'Sky') scene.setColorGradingTexture(hs, 'Lut')");

    // A missing file still gives an empty texture; a stopping engine loads
    // nothing, so these lookups fail.
    m_kernel->RequestStop();
    // The same failed lookup has two outcomes: the background and the colour grading texture stay
    // as they were, while the sky box face and the foam map become null.
    Run("scene.setBackgroundTexture(hs, 'Nowhere') scene.setColorGradingTexture(hs, 'Nowhere') "
        "scene.setSkyBoxFaceMap(hs, scene.kSkyBoxFaceTop, 'Nowhere') scene.setOceanFoamMap(hs, 'Nowhere')");
    EXPECT_EQ(m_scene->GetBackgroundTexture(), sky);
    EXPECT_EQ(m_scene->GetColorGradingTexture(), lut);
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxTop), nullptr);
    EXPECT_EQ(m_scene->GetOcean().foamMap, nullptr);
}

TEST_F(AIScriptAPI_SceneSettingsTest, ColorGradingTakesOnlyVolumeTextures)
{
    GFXTexture* flat = Named<GFXTexture>(kResourceTypeTexture, "Flat");
    GFXTexture* lut = Named<GFXTexture>(kResourceTypeTexture, "Lut");
    // The depth of 16 is what makes this one count as a volume texture; Flat keeps its default
    // depth and is refused.
    lut->SetDepth(16);

    Run("scene.setColorGradingTexture(hs, 'Flat')");
    EXPECT_EQ(m_scene->GetColorGradingTexture(), nullptr);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryRendering,
                         "Volume texture required for color grading LUT, ignoring this one: " +
                             std::string(flat->GetName().GetBuffer())));
    Run("scene.setColorGradingTexture(hs, 'Lut')");
    EXPECT_EQ(m_scene->GetColorGradingTexture(), lut);
    // Refusal is tried again with a texture in place, because the first attempt could not show
    // whether the current one is kept or cleared.
    Run("scene.setColorGradingTexture(hs, 'Flat')");
    EXPECT_EQ(m_scene->GetColorGradingTexture(), lut);
    Run("scene.setColorGradingTexture(hs, '')");
    EXPECT_EQ(m_scene->GetColorGradingTexture(), nullptr);
    // Clearing moves the old texture to the previous slot instead of dropping it.
    EXPECT_EQ(m_scene->GetPreviousColorGradingTexture(), lut);
}

TEST_F(AIScriptAPI_SceneSettingsTest, OceanExistsOnlyForPowerOfTwoGrids)
{
    // Before any ocean: flat water at 0 whatever the mean height says.
    Run("scene.setOceanWavesMeanHeight(hs, 3) scene.setOceanWavesFrequency(hs, 0.75)");
    EXPECT_EQ(Result("joined(scene.getOceanHeight(hs, 0, 0), scene.getOceanNormal(hs, 0, 0))"), "0,0,1,0");
    // Surface colour and its factor need the surface object.
    Run("scene.setOceanSurfaceColor(hs, 1, 0, 0) scene.setOceanSurfaceColorFactor(hs, 0)");
    EXPECT_EQ(Result("joined(scene.getOceanSurfaceColorFactor(hs), scene.getOceanSurfaceColor(hs))"), "0,0,0,0");
    Run("scene.setOceanSurfaceColorMaxDistance(hs, 55)");
    EXPECT_EQ(Result("scene.getOceanSurfaceColorMaxDistance(hs)"), "0");

    ASSERT_EQ(Result("scene.createOcean(hs, 8, 1, 4)"), "true");
    EXPECT_TRUE(m_scene->HasOcean());
    EXPECT_EQ(m_scene->GetOcean().surfaceColor, 0xFFFFFF7Fu);
    EXPECT_EQ(Result("scene.getOceanWavesFrequency(hs)"), "0.75");
    // Outside the grid's square: the mean height and straight up.
    EXPECT_EQ(Result("joined(scene.getOceanHeight(hs, 1000, 0), scene.getOceanNormal(hs, 0, -1000))"), "3,0,1,0");

    // The factor shares the surface colour's low byte and is clamped to 1, so 2 becomes 0xFF
    // beside the green.
    Run("scene.setOceanSurfaceColor(hs, 0, 1, 0) scene.setOceanSurfaceColorFactor(hs, 2)");
    EXPECT_EQ(m_scene->GetOcean().surfaceColor, 0x00FF00FFu);
    EXPECT_EQ(Result("joined(scene.getOceanSurfaceColorFactor(hs), scene.getOceanSurfaceColor(hs))"), "1,0,1,0");
    Run("scene.setOceanSurfaceColorMaxDistance(hs, 55)");
    EXPECT_EQ(Result("scene.getOceanSurfaceColorMaxDistance(hs)"), "55");

    // A refused size leaves no ocean, not the old one; 65537 must not wrap to 1.
    for (const char* size : {"48", "0", "-8", "65536", "65537"})
    {
        // A new ocean in every turn, so that its absence afterwards is the work of the refused
        // call.
        ASSERT_EQ(Result("scene.createOcean(hs, 8, 1, 4)"), "true");
        EXPECT_EQ(Result(std::string("scene.createOcean(hs, ") + size + ", 1, 4)"), "false") << size;
        EXPECT_FALSE(m_scene->HasOcean()) << size;
    }
    // The foam map is a setting too: it outlives the ocean.
    GFXTexture* foam = Named<GFXTexture>(kResourceTypeTexture, "Foam");
    Run("scene.setOceanFoamMap(hs, 'Foam')");
    ASSERT_EQ(Result("scene.createOcean(hs, 1, 1, 4)"), "true");
    Run("scene.destroyOcean(hs)");
    EXPECT_FALSE(m_scene->HasOcean());
    EXPECT_EQ(Result("scene.getOceanWavesMeanHeight(hs)"), "3");
    EXPECT_EQ(m_scene->GetOcean().foamMap, foam);
}

TEST_F(AIScriptAPI_SceneSettingsTest, OceanSettingsRoundTripWithoutAnOcean)
{
    GFXTexture* foam = Named<GFXTexture>(kResourceTypeTexture, "Foam");
    Run("scene.setOceanFoamMap(hs, 'Foam')");
    EXPECT_EQ(m_scene->GetOcean().foamMap, foam);
    Run("scene.setOceanFoamMap(hs, '')");
    EXPECT_EQ(m_scene->GetOcean().foamMap, nullptr);
    // Only the test's own reference is left, so clearing the slot gave back the one it held.
    EXPECT_EQ(foam->GetReferenceCount(), 1u);

    // Almost every value differs from the others, so a getter wired to the wrong field would show
    // in the joined text.
    Run("scene.setOceanWavesAmplitude(hs, 5) scene.setOceanUnderwaterFogDensity(hs, 0.25) "
        "scene.setOceanUnderwaterFogColor(hs, 1, 0.5, 0) scene.setOceanFoamMapTiling(hs, 2) "
        "scene.setOceanNormalMapTiling(hs, 3) scene.setOceanReflectionNoiseScale(hs, 4) "
        "scene.setOceanRefractionNoiseScale(hs, 5) scene.setOceanFresnelPower(hs, 6) "
        "scene.setOceanFresnelBias(hs, 7) scene.setOceanReflectorBias(hs, -8) "
        "scene.setOceanReflectedObjectsMaxSurfaceDistance(hs, 9) "
        "scene.setOceanFoamMapScrollingSpeed(hs, 10, 11) scene.setOceanNormalMapScrollingSpeed(hs, -12, 13) "
        "scene.setOceanUseFramebufferAsRefractionMap(hs, true)");
    // In a Lua argument list only the last call passes on all its results; earlier ones are cut to
    // one. The two-value scrolling speed therefore has to stand at the end, and the other one gets
    // a joined() call of its own.
    EXPECT_EQ(Result("joined(scene.getOceanWavesAmplitude(hs), scene.getOceanUnderwaterFogDensity(hs), "
                     "scene.getOceanFoamMapTiling(hs), scene.getOceanNormalMapTiling(hs), "
                     "scene.getOceanReflectionNoiseScale(hs), scene.getOceanRefractionNoiseScale(hs), "
                     "scene.getOceanFresnelPower(hs), scene.getOceanFresnelBias(hs), scene.getOceanReflectorBias(hs), "
                     "scene.getOceanReflectedObjectsMaxSurfaceDistance(hs), scene.getOceanFoamMapScrollingSpeed(hs))"),
              "5,0.25,2,3,4,5,6,7,-8,9,10,11");
    EXPECT_EQ(Result("joined(scene.getOceanUseFramebufferAsRefractionMap(hs), "
                     "scene.getOceanNormalMapScrollingSpeed(hs))"),
              "true,-12,13");
    EXPECT_EQ(m_scene->GetOcean().underwaterFogColor, 0xFF7F00FFu);
    Run("scene.setOceanUseFramebufferAsRefractionMap(hs, false)");
    EXPECT_EQ(Result("scene.getOceanUseFramebufferAsRefractionMap(hs)"), "false");
}

TEST_F(AIScriptAPI_SceneSettingsTest, CollidersAreCastAlongTheNormalisedDirectionAtTheGivenLength)
{
    // Places a quad at z = 4 with surface id 3.
    PlaceQuadCollider(50, 4.0f, 3);
    // From z = 10 straight down: the quad lies 6 away. A direction of
    // length 10 does not stretch a ray of length 5.
    EXPECT_EQ(Result("joined(scene.getFirstHitCollider(hs, 0, 0, 10, 0, 0, -10, 5))"), "nil,0,0");
    const std::vector<std::string> hit = Results("scene.getFirstHitCollider(hs, 0, 0, 10, 0, 0, -10, 7)");
    ASSERT_EQ(hit.size(), 3u);
    EXPECT_EQ(hit[0].substr(0, 1), "h");
    EXPECT_EQ(hit[1] + "," + hit[2], "6,3");
    // After the handle come distance 6, surface id 3, the point (0, 0, 4) and the normal (0, 0,
    // 1).
    ExpectNumbers("pick(2, 9, scene.getFirstHitColliderEx(hs, 0, 0, 10, 0, 0, -10, 7))", {6, 3, 0, 0, 4, 0, 0, 1});
    EXPECT_EQ(Result("scene.launchRay(hs, 0.5, 0, 10, 0, 0, -1, 7)"), "true");
    // launchRay orders its results differently: after the flag come the point, the normal and,
    // last, the distance.
    ExpectNumbers("pick(2, 8, scene.launchRay(hs, 0.5, 0, 10, 0, 0, -1, 7))", {0.5f, 0, 4, 0, 0, 1, 6});
    // The filtered form leaves out the surface id, so the distance is followed directly by the
    // point. The direction of length 3 is normalised here too.
    ExpectNumbers("pick(2, 8, scene.getFirstHitColliderWithIDEx(hs, 0, 0, 10, 0, 0, -3, 7, 3))", {6, 0, 0, 4, 0, 0, 1});
    // Surface ids are bytes: -1 and 259 match nothing rather than everything or 3.
    for (const char* id : {"0", "-1", "259"})
        EXPECT_EQ(Result(std::string("joined(scene.getFirstHitColliderWithID(hs, 0, 0, 10, 0, 0, -1, 7, ") + id + "))"),
                  "nil,0")
            << id;
}

TEST_F(AIScriptAPI_SceneSettingsTest, MissesAndUnresolvedScenesGiveTheirExactResults)
{
    // The @ stands for the scene. Each call runs against the empty scene and against the handle
    // that does not resolve, and both must give the same number of results with the same defaults.
    const std::pair<const char*, const char*> cases[] = {
        {"scene.getFirstHitCollider(@, 0, 0, 0, 0, 0, 1, 5)", "nil,0,0"},
        {"scene.getFirstHitColliderEx(@, 0, 0, 0, 0, 0, 1, 5)", "nil,0,0,0,0,0,0,0,0"},
        {"scene.getFirstHitColliderWithID(@, 0, 0, 0, 0, 0, 1, 5, 0)", "nil,0"},
        {"scene.getFirstHitColliderWithIDEx(@, 0, 0, 0, 0, 0, 1, 5, 0)", "nil,0,0,0,0,0,0,0"},
        {"scene.getFirstHitSensor(@, 0, 0, 0, 0, 0, 1, 5)", "nil,0,0"},
        {"scene.getFirstHitSensorWithID(@, 0, 0, 0, 0, 0, 1, 5, 0)", "nil,0"},
        {"scene.getFirstHitSensorWithIDInRange(@, 0, 0, 0, 0, 0, 1, 5, 0, 255)", "nil,0,0"},
        {"scene.getFirstHitTerrainChunk(@, 0, 0, 0, 0, 0, 1, 5)", "nil,0,0"},
        {"scene.launchRay(@, 0, 0, 0, 0, 0, 1, 5)", "false,0,0,0,0,0,0,0"},
        {"scene.getTerrainHeight(@, 0, 0)", "nil"},
        {"scene.getTerrainNormal(@, 0, 0)", "0,1,0"},
        {"scene.getTerrainStatus(@)", "-1"},
        {"scene.getTerrainVegetationLayerCount(@)", "0"},
    };
    for (const char* scene : {"hs", "bad"})
    {
        for (const auto& c : cases)
        {
            std::string call = c.first;
            call.replace(call.find('@'), 1, scene);
            EXPECT_EQ(Result("joined(" + call + ")"), c.second) << call;
        }
    }
    // The defaults of an unresolved scene that are not zeros.
    EXPECT_EQ(Result("joined(scene.getBackgroundOpacity(bad), scene.getDynamicShadowsFadeDistance(bad), "
                     "scene.getDynamicShadowsMaxDistance(bad), scene.getPotentiallyOccludedObjectMaxSize(bad), "
                     "scene.getOceanReflectedObjectsMaxSurfaceDistance(bad), "
                     "scene.getOceanUseFramebufferAsRefractionMap(bad), scene.createOcean(bad, 8, 1, 4), "
                     "scene.getOceanNormal(bad, 0, 0))"),
              "1,9999,9999,9999,9999,false,false,0,1,0");
    // The four-value getter must still return all four values for an unresolved scene, so a script
    // that unpacks them gets numbers and not nil.
    EXPECT_EQ(Result("joined(scene.getColorLevels(bad))"), "0,0,0,0");
    EXPECT_EQ(Result("joined(scene.getFogDensity(bad), scene.getBackgroundColor(bad))"), "0,0,0,0");
}

TEST_F(AIScriptAPI_SceneSettingsTest, SensorHitsBeyondTheGivenLengthAreMisses)
{
    // A sphere of radius 1 whose surface lies 10 along +Z.
    PlaceSensor(60, Vector3(0.0f, 0.0f, 11.0f), 7);
    EXPECT_EQ(Result("joined(scene.getFirstHitSensor(hs, 0, 0, 0, 0, 0, 1, 9.9))"), "nil,0,0");
    // A hit exactly at the given length counts, and the direction of length 4 does not change the
    // distance of 10.
    const std::vector<std::string> hit = Results("scene.getFirstHitSensor(hs, 0, 0, 0, 0, 0, 4, 10)");
    ASSERT_EQ(hit.size(), 3u);
    EXPECT_EQ(hit[0].substr(0, 1), "h");
    EXPECT_EQ(hit[1] + "," + hit[2], "10,7");

    // Ids and range bounds are not wrapped into a byte. Wrapped, -249 would become 7 and match,
    // and the upper bound -1 would become 255 and let 7 through. The range -5 to 7 does match,
    // because its upper end is included.
    const std::pair<const char*, const char*> filters[] = {
        {"scene.getFirstHitSensorWithID(hs, 0, 0, 0, 0, 0, 1, 20, 7)", "10"},
        {"scene.getFirstHitSensorWithID(hs, 0, 0, 0, 0, 0, 1, 20, 8)", "0"},
        {"scene.getFirstHitSensorWithID(hs, 0, 0, 0, 0, 0, 1, 20, -249)", "0"},
        {"scene.getFirstHitSensorWithIDInRange(hs, 0, 0, 0, 0, 0, 1, 20, -5, 7)", "10"},
        {"scene.getFirstHitSensorWithIDInRange(hs, 0, 0, 0, 0, 0, 1, 20, 8, 300)", "0"},
        {"scene.getFirstHitSensorWithIDInRange(hs, 0, 0, 0, 0, 0, 1, 20, 7, -1)", "0"},
    };
    for (const auto& c : filters)
        EXPECT_EQ(Result("pick(2, 2, " + std::string(c.first) + ")"), c.second) << c.first;
}

TEST_F(AIScriptAPI_SceneSettingsTest, TerrainSettersReachOnlyExistingLayers)
{
    ASSERT_TRUE(m_scene->CreateTerrain());
    Terrain* terrain = m_scene->GetTerrain();
    uint32_t index = 0;
    ASSERT_TRUE(terrain->AddVegetationLayer(index));
    TerrainVegetationLayer& layer = terrain->GetVegetationLayerAt(0);

    EXPECT_EQ(Result("scene.getTerrainVegetationLayerCount(hs)"), "1");
    // Indices equal to the count, or negative, change nothing.
    Run("scene.setTerrainVegetationLayerVisible(hs, 1, false) scene.setTerrainVegetationLayerVisible(hs, -1, false)");
    Run("scene.setTerrainVegetationLayerMaxVisibleInstances(hs, -1, 5)");
    Run("scene.setTerrainVegetationLayerTextureFilteringMode(hs, 1, 0)");
    EXPECT_TRUE(layer.IsVisible());
    EXPECT_EQ(layer.maxVisibleInstances, 1000000u);
    EXPECT_EQ(layer.textureFilteringMode, 1);

    // Index 0 is valid, so the same setters now take effect; the fraction of 250.9 is dropped.
    Run("scene.setTerrainVegetationLayerVisible(hs, 0, false) "
        "scene.setTerrainVegetationLayerMaxVisibleInstances(hs, 0, 250.9) "
        "scene.setTerrainVegetationLayerTextureFilteringMode(hs, 0, scene.kFilteringModeTrilinear)");
    EXPECT_FALSE(layer.IsVisible());
    EXPECT_EQ(layer.maxVisibleInstances, 250u);
    EXPECT_EQ(layer.textureFilteringMode, 2);
    Run("scene.setTerrainVegetationLayerVisible(hs, 0, true)");
    EXPECT_TRUE(layer.IsVisible());

    Run("scene.setTerrainTextureFilteringMode(hs, 0) scene.setTerrainLODSwitchThreshold(hs, 0.125)");
    EXPECT_EQ(terrain->GetTextureFilteringMode(), 0);
    EXPECT_EQ(terrain->GetLODSwitchThreshold(), 0.125f);
    // Outside the terrain's extent.
    EXPECT_EQ(Result("joined(scene.getTerrainHeight(hs, 100, 0), scene.getTerrainNormal(hs, 0, -100))"), "nil,0,1,0");
}

TEST_F(AIScriptAPI_SceneSettingsTest, TerrainChunksAreFoundWithinTheGivenLength)
{
    // One flat chunk at height 1 with a collision mesh, under the origin.
    ASSERT_TRUE(m_scene->CreateTerrain());
    Terrain* terrain = m_scene->GetTerrain();
    // The chunk needs a collision mesh for the ray cast to find it, so the flag is set before the
    // chunk is added.
    terrain->SetFlags(Terrain::kFlagCollisionMeshes);
    uint32_t index = 0;
    ASSERT_TRUE(terrain->AddChunk(index));
    TerrainChunk& chunk = terrain->GetChunkAt(index);
    chunk.SetBox(Box(Vector3(-8.0f, 0.0f, -8.0f), Vector3(8.0f, 2.0f, 8.0f)));
    ASSERT_TRUE(chunk.GetGeometryMap().Resize(2));
    // Visits the 2 by 2 grid as (0,0), (1,0), (0,1), (1,1) and puts every corner at height 1.
    for (uint32_t i = 0; i < 4; ++i)
        chunk.GetGeometryMap().SetHeight(i % 2, i / 2, 1.0f);
    // The bounds are recomputed only after the chunk has its box, and the dynamics manager is
    // reset last, so the casts below meet the finished terrain.
    terrain->UpdateBoundingBox();
    m_scene->GetDynamicsManager()->Reset();

    // Straight down from y = 10 the surface at height 1 lies 9 away: 8.9 is too short and 9.5
    // reaches it. The direction has length 5 and is normalised first.
    EXPECT_EQ(Result("joined(scene.getFirstHitTerrainChunk(hs, 0, 10, 0, 0, -5, 0, 8.9))"), "nil,0,0");
    ExpectNumbers("scene.getFirstHitTerrainChunk(hs, 0, 10, 0, 0, -5, 0, 9.5)", {0, 9, 0}, 1e-4f);
    EXPECT_EQ(Result("scene.getTerrainVegetationLayerCount(hs)"), "0");
}

// The package's settings bindings as a script sees them.
TEST_F(AIScriptAPI_SceneSettingsTest, ScriptFileChecksPass)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPISceneSettings.lua");
    EXPECT_GT(outcome.checks, 0);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(outcome.failures.empty()) << outcome.failures.front();
}

} // namespace

// The scene natives for ray casts, render settings, the ocean and the
// terrain, through the native table.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/HighLevel/Scene/SceneRenderSettings.h"
#include "NativeFixture.h"
#include "ScenePlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Calls the scene natives by name on one scene and checks both the text they return and the state
// left in the scene. SetUp makes the scene and opens the script call context; after that the tests
// pass S() as first argument and read m_scene directly. Text results are joined with commas, so
// "nil,0,0" stands for three results. The ray cast tests place their own colliders, sensors or
// terrain first, since the new scene gets none in SetUp.
class AINative_SceneSettingsTest : public ScenePlacement::Test<NativeFixture::Test>
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A fatal failure in the base SetUp does not stop this function by itself, and NewScene
        // must not run on an unfinished fixture.
        if (HasFatalFailure())
            return;
        m_scene = NewScene("Level");
        Begin();
    }

    // Wraps the scene in a handle of the scene kind, the form in which the natives expect their
    // first argument.
    Value S() { return Handle(AIScriptHost::kHandleScene, m_scene); }
    // The call's results with a leading object handle shown as "o<id>".
    std::string CallShowingObject(const char* name, std::initializer_list<Value> arguments)
    {
        // A handle comes back as 'h' and its number, which may differ between calls; translating
        // it to the object's ID gives the tests a fixed text to compare. For example "h4", "6",
        // "3" becomes "o50,6,3" when handle 4 refers to object 50.
        std::vector<std::string> results = CallNative(name, arguments);
        // Indexing an empty string at 0 yields its terminator, so an empty first result simply
        // fails the comparison with 'h'.
        if (!results.empty() && results[0][0] == 'h')
        {
            const AIScriptHost::Handle* entry =
                m_host->GetHandle(static_cast<uint32_t>(std::stoul(results[0].substr(1))));
            // The kind is checked before the cast because the pointer is untyped; a handle of
            // another kind, or one the host doesn't know, shows as "?" and fails the comparison.
            const Object* object = entry && entry->kind == AIScriptHost::kHandleObject
                                       ? static_cast<Object*>(entry->pointer)
                                       : nullptr;
            results[0] = object ? "o" + std::to_string(object->GetID()) : "?";
        }
        std::string joined;
        for (const std::string& text : results)
            joined += (joined.empty() ? "" : ",") + text;
        return joined;
    }
    // One flat chunk at height 1 over x and z in [-8, 8], with a collision
    // mesh; null when it cannot be made.
    Terrain* PlaceFlatTerrain()
    {
        // The null returns let a caller stop with ASSERT_NE before using a terrain that was only
        // partly built.
        if (!m_scene->CreateTerrain())
            return nullptr;
        Terrain* terrain = m_scene->GetTerrain();
        // The flag is set before the chunk is added and before the dynamics manager is reset, so
        // that both steps already see a terrain that wants collision meshes.
        terrain->SetFlags(Terrain::kFlagCollisionMeshes);
        uint32_t index = 0;
        if (!terrain->AddChunk(index))
            return nullptr;
        TerrainChunk& chunk = terrain->GetChunkAt(index);
        // The box runs from 0 to 2 in y, which puts the surface height of 1 in its middle; x and z
        // give the bounds the terrain queries are tested against.
        chunk.SetBox(Box(Vector3(-8.0f, 0.0f, -8.0f), Vector3(8.0f, 2.0f, 8.0f)));
        if (!chunk.GetGeometryMap().Resize(2))
            return nullptr;
        // Walks the four corners of the 2 by 2 height map: i from 0 to 3 gives (0,0), (1,0), (0,1)
        // and (1,1), all at height 1, so the surface is flat.
        for (uint32_t i = 0; i < 4; ++i)
            chunk.GetGeometryMap().SetHeight(i % 2, i / 2, 1.0f);
        // The terrain's bounds follow from the chunk's box, so they are updated after the box is
        // set; the dynamics manager is reset last, when flag, box and heights are in place.
        terrain->UpdateBoundingBox();
        m_scene->GetDynamicsManager()->Reset();
        return terrain;
    }
};

// ---------------------------------------------------------------------------
// Ray casts

TEST_F(AINative_SceneSettingsTest, CollidersAreCastAlongTheNormalisedDirectionAtTheGivenLength)
{
    // Object 50 carries a quad at z = 4 with surface id 3, the values that return in the expected
    // texts as "o50" and "3".
    PlaceQuadCollider(50, 4.0f, 3);
    // From z = 10 down: the quad lies 6 away, whatever the direction's length.
    const struct
    {
        const char* name;
        float length;
        float surfaceID;
        const char* expected;
    } cases[] = {
        {"scene.getFirstHitCollider", 5.0f, 0.0f, "nil,0,0"},
        {"scene.getFirstHitCollider", 7.0f, 0.0f, "o50,6,3"},
        {"scene.getFirstHitColliderEx", 7.0f, 0.0f, "o50,6,3,0,0,4,-0,-0,1"},
        {"scene.getFirstHitColliderEx", 5.0f, 0.0f, "nil,0,0,0,0,0,0,0,0"},
        {"scene.getFirstHitColliderWithID", 7.0f, 3.9f, "o50,6"},
        {"scene.getFirstHitColliderWithIDEx", 7.0f, 3.0f, "o50,6,0,0,4,-0,-0,1"},
        {"scene.getFirstHitColliderWithIDEx", 7.0f, 2.0f, "nil,0,0,0,0,0,0,0"},
        // Surface ids are bytes: others match nothing rather than wrap.
        {"scene.getFirstHitColliderWithID", 7.0f, -1.0f, "nil,0"},
        {"scene.getFirstHitColliderWithID", 7.0f, 259.0f, "nil,0"},
        // A negative length casts behind the origin.
        {"scene.getFirstHitCollider", -7.0f, 0.0f, "nil,0,0"},
    };
    // The same argument list serves the four natives; those without a surface id get one number
    // more than they use.
    for (const auto& c : cases)
        EXPECT_EQ(CallShowingObject(c.name, {S(), Number(0), Number(0), Number(10), Number(0), Number(0),
                                             Number(-10), Number(c.length), Number(c.surfaceID)}),
                  c.expected)
            << c.name << " " << c.length << " " << c.surfaceID;
    // From z = -2 along +Z with length -7 the ray runs back to -9, away from the quad at 4,
    // although a forward cast of 7 would span it.
    EXPECT_EQ(CallShowingObject("scene.getFirstHitCollider",
                                {S(), Number(0), Number(0), Number(-2), Number(0), Number(0), Number(1), Number(-7)}),
              "nil,0,0");
    // Here the negative length turns the ray toward the quad: it runs from 10 down to 3 and
    // crosses z = 4. The distance is still reported as a positive 6.
    EXPECT_EQ(CallShowingObject("scene.getFirstHitCollider",
                                {S(), Number(0), Number(0), Number(10), Number(0), Number(0), Number(1), Number(-7)}),
              "o50,6,3");
}

TEST_F(AINative_SceneSettingsTest, SensorHitsCountOnlyWithinTheGivenLength)
{
    // A sphere of radius 1 whose surface lies 10 along +Z.
    PlaceSensor(60, Vector3(0.0f, 0.0f, 11.0f), 7);
    // A hit exactly at the given length counts: the surface at 10 is found with length 10 but not
    // with 9.9. Ids are compared unwrapped, since -249 as a byte would be 7 and match. The same
    // goes for the range ends: -1 as a byte would be 255, and 7..255 would wrongly take in the
    // sensor.
    const struct
    {
        const char* name;
        float length;
        float low;
        float high;
        const char* expected;
    } cases[] = {
        {"scene.getFirstHitSensor", 9.9f, 0, 0, "nil,0,0"},
        {"scene.getFirstHitSensor", 10.0f, 0, 0, "o60,10,7"},
        {"scene.getFirstHitSensorWithID", 20.0f, 7.5f, 0, "o60,10"},
        {"scene.getFirstHitSensorWithID", 20.0f, 8, 0, "nil,0"},
        {"scene.getFirstHitSensorWithID", 20.0f, -249, 0, "nil,0"},
        {"scene.getFirstHitSensorWithIDInRange", 20.0f, -5, 7, "o60,10,7"},
        {"scene.getFirstHitSensorWithIDInRange", 20.0f, 8, 300, "nil,0,0"},
        {"scene.getFirstHitSensorWithIDInRange", 20.0f, 7, -1, "nil,0,0"},
        // The floor of the segment's length does not make a hit farther
        // than asked.
        {"scene.getFirstHitSensor", 0.0f, 0, 0, "nil,0,0"},
        {"scene.getFirstHitSensor", -20.0f, 0, 0, "nil,0,0"},
    };
    // The direction is 4 long, so the reported distance of 10 also shows that it is normalised
    // first.
    for (const auto& c : cases)
        EXPECT_EQ(CallShowingObject(c.name, {S(), Number(0), Number(0), Number(0), Number(0), Number(0), Number(4),
                                             Number(c.length), Number(c.low), Number(c.high)}),
                  c.expected)
            << c.name << " " << c.length << " " << c.low << " " << c.high;
}

TEST_F(AINative_SceneSettingsTest, TerrainChunksAreFoundWithinTheGivenLength)
{
    // A terrain that could not be built would make the misses below pass for the wrong reason.
    ASSERT_NE(PlaceFlatTerrain(), nullptr);

    // Casts straight down from y = 10 onto the surface at height 1, which is 9 away. A length of
    // 8.9 therefore stops short, and 9.5 finds the chunk at distance 9.
    auto cast = [&](float length) {
        return Call("scene.getFirstHitTerrainChunk",
                    {S(), Number(0), Number(10), Number(0), Number(0), Number(-5), Number(0), Number(length)});
    };
    EXPECT_EQ(cast(8.9f), "nil,0,0");
    EXPECT_EQ(cast(9.5f), "0,9,0");
    // Negative lengths miss rather than abort inside the physics library.
    EXPECT_EQ(cast(-9.5f), "nil,0,0");
}

TEST_F(AINative_SceneSettingsTest, RayCastsGiveTheirMissResultsForBadScenes)
{
    // With both targets in place, an all-nil answer can't be put down to an empty scene.
    PlaceQuadCollider(50, 4.0f, 3);
    PlaceSensor(60, Vector3(0.0f, 0.0f, 11.0f), 7);
    // A refused call returns as many results as a successful one, nil for the object and zeros for
    // the rest, so a script can unpack them without checking the count.
    const std::pair<const char*, const char*> cases[] = {
        {"scene.getFirstHitCollider", "nil,0,0"},
        {"scene.getFirstHitColliderEx", "nil,0,0,0,0,0,0,0,0"},
        {"scene.getFirstHitColliderWithID", "nil,0"},
        {"scene.getFirstHitColliderWithIDEx", "nil,0,0,0,0,0,0,0"},
        {"scene.getFirstHitSensor", "nil,0,0"},
        {"scene.getFirstHitSensorWithID", "nil,0"},
        {"scene.getFirstHitSensorWithIDInRange", "nil,0,0"},
        {"scene.getFirstHitTerrainChunk", "nil,0,0"},
    };
    // Rays that would hit the collider and the sensor through a good handle.
    for (const auto& c : cases)
        ExpectBadHandlesGive(c.first,
                             {S(), Number(0), Number(0), Number(-10), Number(0), Number(0), Number(1), Number(30),
                              Number(3), Number(7)},
                             0, c.second);
}

// ---------------------------------------------------------------------------
// Background, sky box, ambient colours and fog

TEST_F(AINative_SceneSettingsTest, ColorChannelsBecomeSaturatedBytesAndReadBackOverTwoFiftyFive)
{
    SceneRenderSettings& settings = m_scene->GetRenderSettings();
    // Opacity goes in before the colour to show that setBackgroundColor keeps the low byte: 0.5
    // becomes 127, or 0x7F, which is still there behind 0xFF7F00.
    Call("scene.setBackgroundOpacity", {S(), Number(0.5f)});
    Call("scene.setBackgroundColor", {S(), Number(1), Number(0.5f), Number(-2)});
    EXPECT_EQ(settings.backgroundColor, 0xFF7F007Fu);
    // Green and opacity were both set to 0.5 and must print alike; substr(2, 8) skips "1," and
    // takes the eight characters "0.498039" from the colour's text.
    EXPECT_EQ(Call("scene.getBackgroundOpacity", {S()}), Call("scene.getBackgroundColor", {S()}).substr(2, 8));
    EXPECT_EQ(Call("scene.getBackgroundColor", {S()}), "1,0.498039,0");
    // An opacity of 2 saturates to 0xFF in the low byte and leaves the three colour bytes as they
    // were.
    Call("scene.setBackgroundOpacity", {S(), Number(2)});
    EXPECT_EQ(settings.backgroundColor, 0xFF7F00FFu);

    // The colours that replace the whole colour put 255 in alpha; NaN and
    // huge numbers saturate.
    const struct
    {
        const char* set;
        const char* get;
        // A pointer to member lets one loop check each setter against its own field instead of
        // trusting the matching getter alone.
        GFXColor SceneRenderSettings::*field;
    } cases[] = {
        {"scene.setSkyBoxColor", "scene.getSkyBoxColor", &SceneRenderSettings::skyBoxColor},
        {"scene.setAmbientColor", "scene.getAmbientColor", &SceneRenderSettings::ambientColor},
        {"scene.setShadowAmbientColor", "scene.getShadowAmbientColor", &SceneRenderSettings::shadowAmbientColor},
        {"scene.setFogColor", "scene.getFogColor", &SceneRenderSettings::fogColor},
    };
    for (const auto& c : cases)
    {
        // With the field at 0, the 0xFF in the alpha byte of the expected value has to come from
        // the setter.
        settings.*c.field = 0;
        Call(c.set, {S(), Number(0.2f), Number(0.4f), Number(0.6f)});
        EXPECT_EQ(settings.*c.field, 0x336699FFu) << c.set;
        // Read back rounded down to multiples of 1/255: 0.2 is 51/255.
        EXPECT_EQ(Call(c.get, {S()}), "0.2,0.4,0.6") << c.get;
        // NaN gives 0, and the huge numbers end at 255 and 0. They have to be clamped while still
        // floats, because converting such a value straight to an integer is undefined in C++.
        Call(c.set, {S(), Number(std::nanf("")), Number(1e30f), Number(-1e30f)});
        EXPECT_EQ(settings.*c.field, 0x00FF00FFu) << c.set;
    }
    // Channels are cut down and not rounded: 0.999 times 255 is 254.745, stored as 254 and read
    // back as 0.996078, while 0.001 gives 0.255 and so 0.
    Call("scene.setFogColor", {S(), Number(0.999f), Number(0.001f), Number(0.5f)});
    EXPECT_EQ(Call("scene.getFogColor", {S()}), "0.996078,0,0.498039");
}

TEST_F(AINative_SceneSettingsTest, ModesAndPlainFieldsAreStoredAsGiven)
{
    // The reference looks at the live settings, so the checks below see what the calls have just
    // stored.
    const SceneRenderSettings& settings = m_scene->GetRenderSettings();
    // Different values for U and V would reveal swapped arguments; the filtering mode of 2.9 below
    // is cut to 2.
    Call("scene.setBackgroundTextureAddressingMode", {S(), Number(1), Number(0)});
    Call("scene.setBackgroundTextureFilteringMode", {S(), Number(2.9f)});
    // Offset and scale are not limited, so negative components have to arrive unchanged.
    Call("scene.setBackgroundTextureUVOffset", {S(), Number(-0.5f), Number(2)});
    Call("scene.setBackgroundTextureUVScale", {S(), Number(3), Number(-4)});
    EXPECT_EQ(settings.backgroundTextureAddressingModeU, 1);
    EXPECT_EQ(settings.backgroundTextureAddressingModeV, 0);
    EXPECT_EQ(settings.backgroundTextureFilteringMode, 2);
    EXPECT_EQ(settings.backgroundTextureUVOffset.x, -0.5f);
    EXPECT_EQ(settings.backgroundTextureUVOffset.y, 2.0f);
    EXPECT_EQ(settings.backgroundTextureUVScale.x, 3.0f);
    EXPECT_EQ(settings.backgroundTextureUVScale.y, -4.0f);

    // The fog fields take any number.
    const struct
    {
        const char* set;
        const char* get;
        float value;
    } fields[] = {
        {"scene.setFogDensity", "scene.getFogDensity", -3.0f},
        {"scene.setDistanceFogStart", "scene.getDistanceFogStart", 12.5f},
        {"scene.setHeightFogLevel", "scene.getHeightFogLevel", -7.0f},
        {"scene.setHeightFogDensityFactor", "scene.getHeightFogDensityFactor", 250.0f},
    };
    for (const auto& f : fields)
    {
        Call(f.set, {S(), Number(f.value)});
        // The expected text is made by the fixture's own formatting of the same number, so the
        // comparison doesn't depend on how floats are printed.
        EXPECT_EQ(Call(f.get, {S()}), Describe(Number(f.value))) << f.set;
    }
}

TEST_F(AINative_SceneSettingsTest, TextureNamesSetClearOrKeepTheirSlots)
{
    GFXTexture* sky = Named<GFXTexture>(kResourceTypeTexture, "Sky");
    GFXPixelMap* pixels = Named<GFXPixelMap>(kResourceTypePixelMap, "Pixels");

    Call("scene.setBackgroundTexture", {S(), Text("Sky")});
    EXPECT_EQ(m_scene->GetBackgroundTexture(), sky);
    // Nil in place of a name clears the slot, as an empty text does for the pixel map below.
    Call("scene.setBackgroundTexture", {S(), Nil()});
    EXPECT_EQ(m_scene->GetBackgroundTexture(), nullptr);
    Call("scene.setBackgroundPixelMap", {S(), Text("Pixels")});
    // A name that isn't found leaves the earlier pixel map in place, unlike the empty name that
    // follows.
    Call("scene.setBackgroundPixelMap", {S(), Text("Missing")});
    EXPECT_EQ(m_scene->GetBackgroundPixelMap(), pixels);
    Call("scene.setBackgroundPixelMap", {S(), Text("")});
    EXPECT_EQ(m_scene->GetBackgroundPixelMap(), nullptr);

    // Faces run front, right, back, left, top, bottom, read toward zero.
    Call("scene.setSkyBoxFaceMap", {S(), Number(2.7f), Text("Sky")});
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxBack), sky);
    // The front face is filled before the bad indexes are tried: if -1 were read as 0, the Nil
    // passed with it would empty this face.
    Call("scene.setSkyBoxFaceMap", {S(), Number(0), Text("Sky")});
    // There are six faces, 0 to 5, so 6 is the first index past the end. Both calls must be
    // ignored.
    for (float face : {6.0f, -1.0f})
        Call("scene.setSkyBoxFaceMap", {S(), Number(face), Nil()});
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxBack), sky);
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxFront), sky);
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxRight), nullptr);
    Call("scene.setSkyBoxFaceMap", {S(), Number(2), Nil()});
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxBack), nullptr);

    // Lookups that fail (a stopping engine loads nothing) keep the
    // background but empty the face.
    Call("scene.setBackgroundTexture", {S(), Text("Sky")});
    // This must come after the lookups that are meant to succeed, since the failing ones below
    // depend on the stop request.
    m_kernel->RequestStop();
    Call("scene.setBackgroundTexture", {S(), Text("Nowhere")});
    // The front face held the sky texture until here, so the null check below shows a real change.
    Call("scene.setSkyBoxFaceMap", {S(), Number(0), Text("Nowhere")});
    EXPECT_EQ(m_scene->GetBackgroundTexture(), sky);
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxFront), nullptr);
    // The test and the background hold the only references left.
    EXPECT_EQ(sky->GetReferenceCount(), 2u);
}

TEST_F(AINative_SceneSettingsTest, FaceNamesFromAModelInAFolderResolveInThatFolder)
{
    GFXTexture* stars = Named<GFXTexture>(kResourceTypeTexture, "Folder/Stars");
    // Closes the context opened in SetUp, which belonged to no model in a folder, so that a new
    // one can begin for a chosen AI instance.
    End();
    AIModel* runner = NewModel("Folder/Runner", {});
    Object* host = NewObject(50, {runner});
    // The calls now run for an instance of "Folder/Runner", and the bare name "Stars" has to find
    // "Folder/Stars" through that model's folder.
    Begin(host->GetAIController()->GetAIInstanceAt(0));
    // Face 4 is the top, counting front, right, back, left from 0.
    Call("scene.setSkyBoxFaceMap", {S(), Number(4), Text("Stars")});
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxTop), stars);
}

TEST_F(AINative_SceneSettingsTest, BackgroundAndFogNativesRefuseBadScenes)
{
    // The opacity is the one default that isn't zero: without a usable scene the background reads
    // as opaque black.
    const std::pair<const char*, const char*> getters[] = {
        {"scene.getBackgroundColor", "0,0,0"},   {"scene.getBackgroundOpacity", "1"},
        {"scene.getSkyBoxColor", "0,0,0"},       {"scene.getAmbientColor", "0,0,0"},
        {"scene.getShadowAmbientColor", "0,0,0"}, {"scene.getFogDensity", "0"},
        {"scene.getFogColor", "0,0,0"},          {"scene.getDistanceFogStart", "0"},
        {"scene.getHeightFogLevel", "0"},        {"scene.getHeightFogDensityFactor", "0"},
    };
    for (const auto& g : getters)
        ExpectBadHandlesGive(g.first, {S()}, 0, g.second);

    // The texture exists, so the texture setters further down fail because of the handle and not
    // because the name is unknown.
    Named<GFXTexture>(kResourceTypeTexture, "Sky");
    // Byte images: the settings hold padding.
    unsigned char before[sizeof(SceneRenderSettings)];
    // The image is compared later with the same object. Its padding bytes are part of both sides
    // and stay equal as long as nothing writes to the settings, so one comparison covers the whole
    // struct.
    std::memcpy(before, &m_scene->GetRenderSettings(), sizeof(before));
    const char* setters[] = {
        "scene.setBackgroundColor",   "scene.setBackgroundOpacity",     "scene.setBackgroundTextureUVOffset",
        "scene.setBackgroundTextureUVScale", "scene.setBackgroundTextureAddressingMode",
        "scene.setBackgroundTextureFilteringMode", "scene.setSkyBoxColor", "scene.setAmbientColor",
        "scene.setShadowAmbientColor", "scene.setFogDensity", "scene.setFogColor", "scene.setDistanceFogStart",
        "scene.setHeightFogLevel", "scene.setHeightFogDensityFactor",
    };
    // One argument list fits setters of one, two or three numbers, as surplus arguments are
    // harmless here.
    for (const char* setter : setters)
        ExpectBadHandlesGive(setter, {S(), Number(0.5f), Number(0.5f), Number(0.5f)}, 0, "");
    ExpectBadHandlesGive("scene.setBackgroundTexture", {S(), Text("Sky")}, 0, "");
    ExpectBadHandlesGive("scene.setSkyBoxFaceMap", {S(), Number(0), Text("Sky")}, 0, "");
    EXPECT_EQ(std::memcmp(before, &m_scene->GetRenderSettings(), sizeof(before)), 0);
    // The textures are read through the scene's own getters, so they are checked apart from the
    // byte image of the render settings.
    EXPECT_EQ(m_scene->GetBackgroundTexture(), nullptr);
    EXPECT_EQ(m_scene->GetSkyBoxFaceMap(Scene::kSkyBoxFront), nullptr);
}

// ---------------------------------------------------------------------------
// Post-render effects

TEST_F(AINative_SceneSettingsTest, EffectSettersClampAndGettersReadTheStoredValue)
{
    // The stored column shows the limit that applies: contrast ends at -1 and 100, bloom intensity
    // at 3, the fade time at 8. Sample counts go to the nearest of 8, 16, 24 and 32, with the
    // midpoint going up, so 12 gives 16 while 11.9 gives 8.
    const struct
    {
        const char* set;
        const char* get;
        float value;
        const char* stored;
    } cases[] = {
        {"scene.setColorContrast", "scene.getColorContrast", -5.0f, "-1"},
        {"scene.setColorContrast", "scene.getColorContrast", 150.0f, "100"},
        {"scene.setGammaCorrection", "scene.getGammaCorrection", -5.0f, "0"},
        {"scene.setBloomIntensity", "scene.getBloomIntensity", 10.0f, "3"},
        {"scene.setBloomThreshold", "scene.getBloomThreshold", 1.5f, "1"},
        {"scene.setBloomColoring", "scene.getBloomColoring", -1.0f, "0"},
        {"scene.setBloomMotionBlurFactor", "scene.getBloomMotionBlurFactor", 0.5f, "0.5"},
        {"scene.setColorGradingIntensity", "scene.getColorGradingIntensity", 2.0f, "1"},
        {"scene.setColorGradingFadeTime", "scene.getColorGradingFadeTime", 9.0f, "8"},
        {"scene.setAmbientOcclusionIntensity", "scene.getAmbientOcclusionIntensity", 9.0f, "8"},
        {"scene.setAmbientOcclusionDistance", "scene.getAmbientOcclusionDistance", 101.0f, "100"},
        {"scene.setAmbientOcclusionDepthBias", "scene.getAmbientOcclusionDepthBias", -0.5f, "0"},
        {"scene.setColorGradingFilteringMode", "scene.getColorGradingFilteringMode", 2.6f, "2"},
        // Counts snap to their buckets; negative ones read as 0.
        {"scene.setAmbientOcclusionSampleCount", "scene.getAmbientOcclusionSampleCount", 11.9f, "8"},
        {"scene.setAmbientOcclusionSampleCount", "scene.getAmbientOcclusionSampleCount", 12.0f, "16"},
        {"scene.setAmbientOcclusionSampleCount", "scene.getAmbientOcclusionSampleCount", 27.0f, "24"},
        {"scene.setAmbientOcclusionSampleCount", "scene.getAmbientOcclusionSampleCount", 100.0f, "32"},
        {"scene.setAmbientOcclusionSampleCount", "scene.getAmbientOcclusionSampleCount", -4.0f, "8"},
        {"scene.setAmbientOcclusionSampleCount", "scene.getAmbientOcclusionSampleCount", std::nanf(""), "8"},
    };
    // Each value is read back before the next is set, so several rows can use the same setting
    // without disturbing one another.
    for (const auto& c : cases)
    {
        Call(c.set, {S(), Number(c.value)});
        EXPECT_EQ(Call(c.get, {S()}), c.stored) << c.set << " " << c.value;
    }

    // The four-value settings take the factor last and give it last.
    const struct
    {
        const char* set;
        const char* get;
        const char* stored;
    } filters[] = {
        {"scene.setColorLevels", "scene.getColorLevels", "2,0,1.5,1"},
        {"scene.setColorSaturation", "scene.getColorSaturation", "1,0,1,1"},
        {"scene.setMonochromeFilter", "scene.getMonochromeFilter", "1,0,1,1"},
    };
    for (const auto& f : filters)
    {
        Call(f.set, {S(), Number(3), Number(-1), Number(1.5f), Number(2)});
        EXPECT_EQ(Call(f.get, {S()}), f.stored) << f.set;
        // Four different values inside the limits must return unchanged and in the same order,
        // which a swapped channel or a misplaced factor would break.
        Call(f.set, {S(), Number(0.25f), Number(0.5f), Number(0.75f), Number(0.125f)});
        EXPECT_EQ(Call(f.get, {S()}), "0.25,0.5,0.75,0.125") << f.set;
    }
    // This colour is kept with more precision than the packed ones: 0.5 returns as 0.5 and not as
    // 0.498039.
    Call("scene.setAmbientOcclusionColor", {S(), Number(-1), Number(0.5f), Number(2)});
    EXPECT_EQ(Call("scene.getAmbientOcclusionColor", {S()}), "0,0.5,1");
}

TEST_F(AINative_SceneSettingsTest, ColorGradingTakesOnlyVolumeTextures)
{
    GFXTexture* flat = Named<GFXTexture>(kResourceTypeTexture, "Flat");
    GFXTexture* lut = Named<GFXTexture>(kResourceTypeTexture, "Lut");
    // A depth above one is what makes this texture count as a volume; "Flat" keeps the depth it
    // was made with and is refused.
    lut->SetDepth(16);

    // Emptying the capture first ties the warning found below to the calls of this test.
    LogCapture::Clear();
    Call("scene.setColorGradingTexture", {S(), Text("Lut")});
    EXPECT_EQ(m_scene->GetColorGradingTexture(), lut);
    // The flat texture is found by name but turned down for its shape, so the slot keeps "Lut" and
    // a warning with the texture's name is logged.
    Call("scene.setColorGradingTexture", {S(), Text("Flat")});
    EXPECT_EQ(m_scene->GetColorGradingTexture(), lut);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryRendering,
                         "Volume texture required for color grading LUT, ignoring this one: " +
                             std::string(flat->GetName().GetBuffer())));
    m_kernel->RequestStop();
    // After the stop request the name can't be loaded; a failed lookup keeps the current texture,
    // just as a refused one does.
    Call("scene.setColorGradingTexture", {S(), Text("Nowhere")});
    EXPECT_EQ(m_scene->GetColorGradingTexture(), lut);
    Call("scene.setColorGradingTexture", {S(), Nil()});
    EXPECT_EQ(m_scene->GetColorGradingTexture(), nullptr);
    // Clearing moves the texture that was current into the previous slot, so it must still be
    // reachable there.
    EXPECT_EQ(m_scene->GetPreviousColorGradingTexture(), lut);
}

TEST_F(AINative_SceneSettingsTest, EffectNativesRefuseBadScenes)
{
    // The sample count is among the zeros although a good scene gives at least 8, which sets the
    // refusal apart from a real reading.
    const char* getters[] = {
        "scene.getColorContrast",         "scene.getGammaCorrection",           "scene.getBloomIntensity",
        "scene.getBloomThreshold",        "scene.getBloomColoring",             "scene.getBloomMotionBlurFactor",
        "scene.getColorGradingIntensity", "scene.getColorGradingFadeTime",      "scene.getAmbientOcclusionIntensity",
        "scene.getAmbientOcclusionDistance", "scene.getAmbientOcclusionDepthBias",
        "scene.getAmbientOcclusionSampleCount", "scene.getColorGradingFilteringMode",
    };
    for (const char* getter : getters)
        ExpectBadHandlesGive(getter, {S()}, 0, "0");
    for (const char* getter : {"scene.getColorLevels", "scene.getColorSaturation", "scene.getMonochromeFilter"})
        ExpectBadHandlesGive(getter, {S()}, 0, "0,0,0,0");
    ExpectBadHandlesGive("scene.getAmbientOcclusionColor", {S()}, 0, "0,0,0");

    // With its depth set this texture would be accepted through a good handle, so only the bad
    // handle can keep the slot empty.
    GFXTexture* lut = Named<GFXTexture>(kResourceTypeTexture, "Lut");
    lut->SetDepth(16);
    unsigned char before[sizeof(SceneRenderSettings)];
    std::memcpy(before, &m_scene->GetRenderSettings(), sizeof(before));
    const char* setters[] = {
        "scene.setColorContrast",         "scene.setGammaCorrection",           "scene.setBloomIntensity",
        "scene.setBloomThreshold",        "scene.setBloomColoring",             "scene.setBloomMotionBlurFactor",
        "scene.setColorGradingIntensity", "scene.setColorGradingFadeTime",      "scene.setAmbientOcclusionIntensity",
        "scene.setAmbientOcclusionDistance", "scene.setAmbientOcclusionDepthBias",
        "scene.setAmbientOcclusionSampleCount", "scene.setColorGradingFilteringMode", "scene.setColorLevels",
        "scene.setColorSaturation",       "scene.setMonochromeFilter",          "scene.setAmbientOcclusionColor",
    };
    // Four numbers are enough for the longest setters, the filters with three channels and a
    // factor; the shorter ones ignore the surplus.
    for (const char* setter : setters)
        ExpectBadHandlesGive(setter, {S(), Number(0.3f), Number(0.3f), Number(0.3f), Number(0.3f)}, 0, "");
    ExpectBadHandlesGive("scene.setColorGradingTexture", {S(), Text("Lut")}, 0, "");
    EXPECT_EQ(std::memcmp(before, &m_scene->GetRenderSettings(), sizeof(before)), 0);
    EXPECT_EQ(m_scene->GetColorGradingTexture(), nullptr);
}

// ---------------------------------------------------------------------------
// Ocean

TEST_F(AINative_SceneSettingsTest, OceanSettingsRoundTripWithoutAnOcean)
{
    // These settings belong to the scene and work before an ocean is created. Most are stored as
    // given, including the negative reflector bias and distance, while the depth attenuation is
    // held to 0..32, so 40 becomes 32 and -1 becomes 0.
    const struct
    {
        const char* set;
        const char* get;
        float value;
        const char* stored;
    } cases[] = {
        {"scene.setOceanWavesAmplitude", "scene.getOceanWavesAmplitude", 5.0f, "5"},
        {"scene.setOceanWavesMeanHeight", "scene.getOceanWavesMeanHeight", 3.0f, "3"},
        {"scene.setOceanWavesFrequency", "scene.getOceanWavesFrequency", 0.75f, "0.75"},
        {"scene.setOceanUnderwaterFogDensity", "scene.getOceanUnderwaterFogDensity", 0.25f, "0.25"},
        {"scene.setOceanFoamMapTiling", "scene.getOceanFoamMapTiling", 2.0f, "2"},
        {"scene.setOceanNormalMapTiling", "scene.getOceanNormalMapTiling", 3.0f, "3"},
        {"scene.setOceanReflectionNoiseScale", "scene.getOceanReflectionNoiseScale", 4.0f, "4"},
        {"scene.setOceanRefractionNoiseScale", "scene.getOceanRefractionNoiseScale", 5.0f, "5"},
        {"scene.setOceanFresnelPower", "scene.getOceanFresnelPower", 6.0f, "6"},
        {"scene.setOceanFresnelBias", "scene.getOceanFresnelBias", 7.0f, "7"},
        {"scene.setOceanReflectorBias", "scene.getOceanReflectorBias", -8.0f, "-8"},
        {"scene.setOceanReflectedObjectsMaxSurfaceDistance", "scene.getOceanReflectedObjectsMaxSurfaceDistance",
         -9.0f, "-9"},
        {"scene.setOceanDepthAttenuationFactor", "scene.getOceanDepthAttenuationFactor", 40.0f, "32"},
        {"scene.setOceanDepthAttenuationFactor", "scene.getOceanDepthAttenuationFactor", -1.0f, "0"},
    };
    for (const auto& c : cases)
    {
        Call(c.set, {S(), Number(c.value)});
        EXPECT_EQ(Call(c.get, {S()}), c.stored) << c.set << " " << c.value;
    }
    // Four different numbers, read back in one text, would expose swapped axes as well as foam and
    // normal map speeds that share storage.
    Call("scene.setOceanFoamMapScrollingSpeed", {S(), Number(10), Number(11)});
    Call("scene.setOceanNormalMapScrollingSpeed", {S(), Number(-12), Number(13)});
    EXPECT_EQ(Call("scene.getOceanFoamMapScrollingSpeed", {S()}) + ";" +
                  Call("scene.getOceanNormalMapScrollingSpeed", {S()}),
              "10,11;-12,13");
    // The fog colour follows the packed rule with 255 in alpha: 0.5 is stored as 0x7F and read
    // back as 127/255.
    Call("scene.setOceanUnderwaterFogColor", {S(), Number(1), Number(0.5f), Number(0)});
    EXPECT_EQ(m_scene->GetOcean().underwaterFogColor, 0xFF7F00FFu);
    EXPECT_EQ(Call("scene.getOceanUnderwaterFogColor", {S()}), "1,0.498039,0");
    Call("scene.setOceanUseFramebufferAsRefractionMap", {S(), Boolean(true)});
    EXPECT_EQ(Call("scene.getOceanUseFramebufferAsRefractionMap", {S()}), "true");
    // The flag was true just before, so the false shows that Nil is taken as false and not
    // ignored.
    Call("scene.setOceanUseFramebufferAsRefractionMap", {S(), Nil()});
    EXPECT_EQ(Call("scene.getOceanUseFramebufferAsRefractionMap", {S()}), "false");

    // The surface colour needs the ocean object, its distance the mesh;
    // without them they read 0 and take nothing.
    const GFXColor surface = m_scene->GetOcean().surfaceColor;
    Call("scene.setOceanSurfaceColor", {S(), Number(1), Number(0), Number(0)});
    Call("scene.setOceanSurfaceColorFactor", {S(), Number(0)});
    Call("scene.setOceanSurfaceColorMaxDistance", {S(), Number(55)});
    // The colour was copied before the three calls, so equality means that neither the colour nor
    // the factor call wrote to it.
    EXPECT_EQ(m_scene->GetOcean().surfaceColor, surface);
    EXPECT_EQ(Call("scene.getOceanSurfaceColor", {S()}) + ";" + Call("scene.getOceanSurfaceColorFactor", {S()}) +
                  ";" + Call("scene.getOceanSurfaceColorMaxDistance", {S()}),
              "0,0,0;0;0");
    // Without an ocean the height is 0 and the normal points straight up, so a caller still gets a
    // unit vector.
    EXPECT_EQ(Call("scene.getOceanHeight", {S(), Number(0), Number(0)}) + ";" +
                  Call("scene.getOceanNormal", {S(), Number(0), Number(0)}),
              "0;0,1,0");
}

TEST_F(AINative_SceneSettingsTest, OceanExistsOnlyForPowerOfTwoGrids)
{
    // Sizes are cut toward zero, which makes 64.9 a valid 64. 65537 must be refused before it is
    // narrowed to the 16-bit grid size, where it would wrap to 1, itself a power of two.
    const struct
    {
        float size;
        const char* created;
        uint16_t grid;
    } sizes[] = {{64.0f, "true", 64}, {64.9f, "true", 64}, {48.0f, "false", 0}, {0.0f, "false", 0},
                 {-8.0f, "false", 0}, {65537.0f, "false", 0}, {std::nanf(""), "false", 0}};
    for (const auto& c : sizes)
    {
        // An ocean of size 8 is put in place before each case. The HasOcean check then shows that
        // a refused size also removes the ocean that was there.
        ASSERT_EQ(Call("scene.createOcean", {S(), Number(8), Number(1), Number(4)}), "true");
        EXPECT_EQ(Call("scene.createOcean", {S(), Number(c.size), Number(1), Number(4)}), c.created) << c.size;
        EXPECT_EQ(m_scene->HasOcean(), c.grid != 0) << c.size;
        if (c.grid)
        {
            EXPECT_EQ(m_scene->GetOcean().gridSize, c.grid) << c.size;
        }
    }

    // The last case above left the scene without an ocean, and the surface colour needs one.
    ASSERT_EQ(Call("scene.createOcean", {S(), Number(8), Number(1), Number(4)}), "true");
    Call("scene.setOceanSurfaceColor", {S(), Number(0), Number(1), Number(0)});
    // A factor of 2 is limited to 1, which is what the getter gives below; the colour set just
    // before stays green.
    Call("scene.setOceanSurfaceColorFactor", {S(), Number(2)});
    EXPECT_EQ(m_scene->GetOcean().surfaceColor, 0x00FF00FFu);
    EXPECT_EQ(Call("scene.getOceanSurfaceColorFactor", {S()}) + ";" + Call("scene.getOceanSurfaceColor", {S()}),
              "1;0,1,0");
    Call("scene.setOceanSurfaceColor", {S(), Number(1), Number(0), Number(0.5f)});
    EXPECT_EQ(m_scene->GetOcean().surfaceColor, 0xFF007FFFu);
    // The distance is accepted now that the ocean and its mesh exist, whereas without them the
    // same call changes nothing.
    Call("scene.setOceanSurfaceColorMaxDistance", {S(), Number(55)});
    EXPECT_EQ(Call("scene.getOceanSurfaceColorMaxDistance", {S()}), "55");
}

TEST_F(AINative_SceneSettingsTest, FoamMapNamesSetOrClearAndDestroyingReleasesIt)
{
    GFXTexture* foam = Named<GFXTexture>(kResourceTypeTexture, "Foam");
    Call("scene.setOceanFoamMap", {S(), Text("Foam")});
    EXPECT_EQ(m_scene->GetOcean().foamMap, foam);
    Call("scene.setOceanFoamMap", {S(), Nil()});
    EXPECT_EQ(m_scene->GetOcean().foamMap, nullptr);
    // A count of 1 is the test's own reference, so the clearing call must have given back the
    // scene's.
    EXPECT_EQ(foam->GetReferenceCount(), 1u);

    // The map is set before the ocean is created, so destroying the ocean also has to release a
    // texture that was assigned earlier.
    Call("scene.setOceanFoamMap", {S(), Text("Foam")});
    ASSERT_EQ(Call("scene.createOcean", {S(), Number(8), Number(1), Number(4)}), "true");
    Call("scene.destroyOcean", {S()});
    EXPECT_FALSE(m_scene->HasOcean());
    EXPECT_EQ(m_scene->GetOcean().foamMap, nullptr);
    EXPECT_EQ(foam->GetReferenceCount(), 1u);

    // A name that does not load clears the map.
    Call("scene.setOceanFoamMap", {S(), Text("Foam")});
    m_kernel->RequestStop();
    // This differs from the scene's background texture, which keeps its old value when a lookup
    // fails.
    Call("scene.setOceanFoamMap", {S(), Text("Nowhere")});
    EXPECT_EQ(m_scene->GetOcean().foamMap, nullptr);
}

TEST_F(AINative_SceneSettingsTest, OceanNativesRefuseBadScenes)
{
    // Two defaults stand out from the zeros: the normal points up, and the reflected objects'
    // distance reads 9999. createOcean is listed here because it returns a result, false when
    // refused.
    const std::pair<const char*, const char*> getters[] = {
        {"scene.getOceanWavesAmplitude", "0"},
        {"scene.getOceanWavesMeanHeight", "0"},
        {"scene.getOceanWavesFrequency", "0"},
        {"scene.getOceanUnderwaterFogDensity", "0"},
        {"scene.getOceanUnderwaterFogColor", "0,0,0"},
        {"scene.getOceanSurfaceColor", "0,0,0"},
        {"scene.getOceanSurfaceColorFactor", "0"},
        {"scene.getOceanSurfaceColorMaxDistance", "0"},
        {"scene.getOceanHeight", "0"},
        {"scene.getOceanNormal", "0,1,0"},
        {"scene.getOceanFoamMapTiling", "0"},
        {"scene.getOceanNormalMapTiling", "0"},
        {"scene.getOceanReflectionNoiseScale", "0"},
        {"scene.getOceanRefractionNoiseScale", "0"},
        {"scene.getOceanFresnelPower", "0"},
        {"scene.getOceanFresnelBias", "0"},
        {"scene.getOceanReflectorBias", "0"},
        {"scene.getOceanDepthAttenuationFactor", "0"},
        {"scene.getOceanReflectedObjectsMaxSurfaceDistance", "9999"},
        {"scene.getOceanFoamMapScrollingSpeed", "0,0"},
        {"scene.getOceanNormalMapScrollingSpeed", "0,0"},
        {"scene.getOceanUseFramebufferAsRefractionMap", "false"},
        {"scene.createOcean", "false"},
    };
    // A real ocean is present while the getters run, so their defaults come from the bad handle
    // and not from a missing ocean.
    ASSERT_EQ(Call("scene.createOcean", {S(), Number(8), Number(1), Number(4)}), "true");
    for (const auto& g : getters)
        ExpectBadHandlesGive(g.first, {S(), Number(8), Number(1), Number(4)}, 0, g.second);

    GFXTexture* foam = Named<GFXTexture>(kResourceTypeTexture, "Foam");
    Call("scene.setOceanFoamMap", {S(), Text("Foam")});
    // The reference follows the live ocean state, so the amplitude and surface colour are copied
    // before the setters run to give the comparisons something fixed.
    const SceneOcean& ocean = m_scene->GetOcean();
    const float amplitude = ocean.wavesAmplitude;
    const GFXColor surface = ocean.surfaceColor;
    const char* setters[] = {
        "scene.destroyOcean",          "scene.setOceanWavesAmplitude",     "scene.setOceanWavesMeanHeight",
        "scene.setOceanWavesFrequency", "scene.setOceanUnderwaterFogDensity", "scene.setOceanUnderwaterFogColor",
        "scene.setOceanSurfaceColor",  "scene.setOceanSurfaceColorFactor", "scene.setOceanSurfaceColorMaxDistance",
        "scene.setOceanFoamMap",       "scene.setOceanDepthAttenuationFactor",
        "scene.setOceanReflectedObjectsMaxSurfaceDistance", "scene.setOceanFoamMapScrollingSpeed",
        "scene.setOceanUseFramebufferAsRefractionMap",
    };
    // destroyOcean comes first in the list, so if it slipped through, the later setters would run
    // without an ocean and the HasOcean check would fail.
    for (const char* setter : setters)
        ExpectBadHandlesGive(setter, {S(), Number(0.5f), Number(0.5f), Number(0.5f)}, 0, "");
    EXPECT_TRUE(m_scene->HasOcean());
    // For the foam setter a number is no texture name; had the call gone through, "Foam" would no
    // longer be expected in the slot.
    EXPECT_EQ(ocean.foamMap, foam);
    EXPECT_EQ(ocean.wavesAmplitude, amplitude);
    EXPECT_EQ(ocean.surfaceColor, surface);
    EXPECT_EQ(ocean.center.y, 0.0f);
    EXPECT_EQ(ocean.flags & SceneOcean::kFlagFramebufferRefraction, 0u);
}

// ---------------------------------------------------------------------------
// Terrain

TEST_F(AINative_SceneSettingsTest, TerrainAnswersInsideItsBoundsIncluded)
{
    ASSERT_NE(PlaceFlatTerrain(), nullptr);
    // The bounds themselves belong to the terrain: 8 and -8 still have a height, while 8.01 gives
    // nil. The normal is straight up both on the flat surface and outside it, so only the height
    // tells the two apart.
    const struct
    {
        float x, z;
        const char* height;
        const char* normal;
    } points[] = {
        {0.0f, 0.0f, "1", "0,1,0"},
        {8.0f, 8.0f, "1", "0,1,0"},
        {-8.0f, -8.0f, "1", "0,1,0"},
        {8.01f, 0.0f, "nil", "0,1,0"},
        {0.0f, -8.01f, "nil", "0,1,0"},
        {100.0f, 100.0f, "nil", "0,1,0"},
    };
    for (const auto& p : points)
    {
        EXPECT_EQ(Call("scene.getTerrainHeight", {S(), Number(p.x), Number(p.z)}), p.height) << p.x << "," << p.z;
        EXPECT_EQ(Call("scene.getTerrainNormal", {S(), Number(p.x), Number(p.z)}), p.normal) << p.x << "," << p.z;
    }
    // -1 is the answer for a scene without terrain; the test asks only that an existing one
    // reports something else.
    EXPECT_NE(Call("scene.getTerrainStatus", {S()}), "-1");
}

TEST_F(AINative_SceneSettingsTest, TerrainSettersReachOnlyExistingLayers)
{
    Terrain* terrain = PlaceFlatTerrain();
    ASSERT_NE(terrain, nullptr);
    uint32_t index = 0;
    // Both layers are added before references to them are taken, so the test doesn't rely on a
    // later add leaving earlier layers at the same address.
    ASSERT_TRUE(terrain->AddVegetationLayer(index));
    ASSERT_TRUE(terrain->AddVegetationLayer(index));
    TerrainVegetationLayer& first = terrain->GetVegetationLayerAt(0);
    TerrainVegetationLayer& second = terrain->GetVegetationLayerAt(1);
    // The bits on either side of the hidden bit 0x02 are set, so a setter that overwrote the whole
    // flags value would be noticed.
    first.flags = 0x05;
    EXPECT_EQ(Call("scene.getTerrainVegetationLayerCount", {S()}), "2");

    // Past the count nothing changes.
    Call("scene.setTerrainVegetationLayerVisible", {S(), Number(2), Boolean(false)});
    Call("scene.setTerrainVegetationLayerMaxVisibleInstances", {S(), Number(2), Number(5)});
    Call("scene.setTerrainVegetationLayerTextureFilteringMode", {S(), Number(7), Number(0)});
    // Index 2 equals the count and is the first one past the end; neither it nor 7 may be cut back
    // to an existing layer.
    EXPECT_TRUE(first.IsVisible() && second.IsVisible());
    EXPECT_EQ(first.maxVisibleInstances, 1000000u);
    EXPECT_EQ(first.textureFilteringMode, 1);

    // nil hides; only the hidden bit moves.
    Call("scene.setTerrainVegetationLayerVisible", {S(), Number(0.9f), Nil()});
    EXPECT_EQ(first.flags, 0x07);
    // Showing the layer clears only 0x02, which takes the flags from 0x07 back to 0x05.
    Call("scene.setTerrainVegetationLayerVisible", {S(), Number(0), Boolean(true)});
    EXPECT_EQ(first.flags, 0x05);
    // Layer 1 is used here so that the untouched first layer shows the index is respected. The
    // count is cut from 250.9 to 250, and the -3 that follows reads as 0.
    Call("scene.setTerrainVegetationLayerMaxVisibleInstances", {S(), Number(1), Number(250.9f)});
    EXPECT_EQ(second.maxVisibleInstances, 250u);
    Call("scene.setTerrainVegetationLayerMaxVisibleInstances", {S(), Number(1), Number(-3)});
    EXPECT_EQ(second.maxVisibleInstances, 0u);
    Call("scene.setTerrainVegetationLayerTextureFilteringMode", {S(), Number(1), Number(2.7f)});
    EXPECT_EQ(second.textureFilteringMode, 2);
    EXPECT_EQ(first.textureFilteringMode, 1);
    // Indexes read as unsigned counts: a negative one is layer 0.
    Call("scene.setTerrainVegetationLayerMaxVisibleInstances", {S(), Number(-1), Number(7)});
    EXPECT_EQ(first.maxVisibleInstances, 7u);

    // These two settings belong to the terrain as a whole, so the calls take no layer index.
    Call("scene.setTerrainTextureFilteringMode", {S(), Number(0)});
    Call("scene.setTerrainLODSwitchThreshold", {S(), Number(0.125f)});
    EXPECT_EQ(terrain->GetTextureFilteringMode(), 0);
    EXPECT_EQ(terrain->GetLODSwitchThreshold(), 0.125f);
}

TEST_F(AINative_SceneSettingsTest, TerrainNativesWithoutSceneOrTerrainGiveTheirDefaults)
{
    // Nil for the height lets a script tell missing terrain from ground at height 0.
    const std::pair<const char*, const char*> getters[] = {
        {"scene.getTerrainHeight", "nil"},
        {"scene.getTerrainNormal", "0,1,0"},
        {"scene.getTerrainStatus", "-1"},
        {"scene.getTerrainVegetationLayerCount", "0"},
    };
    // No terrain yet.
    for (const auto& g : getters)
        EXPECT_EQ(Call(g.first, {S(), Number(0), Number(0)}), g.second) << g.first;
    // Without a terrain the setters have nothing to write to; they must return no results and do
    // no harm.
    for (const char* setter :
         {"scene.setTerrainTextureFilteringMode", "scene.setTerrainLODSwitchThreshold",
          "scene.setTerrainVegetationLayerMaxVisibleInstances", "scene.setTerrainVegetationLayerVisible",
          "scene.setTerrainVegetationLayerTextureFilteringMode"})
        EXPECT_EQ(Call(setter, {S(), Number(0), Number(0)}), "") << setter;

    Terrain* terrain = PlaceFlatTerrain();
    ASSERT_NE(terrain, nullptr);
    uint32_t index = 0;
    // A terrain with one layer gives layer index 0 a real target, so the setters below are stopped
    // by the handle and not by a missing layer.
    ASSERT_TRUE(terrain->AddVegetationLayer(index));
    for (const auto& g : getters)
        ExpectBadHandlesGive(g.first, {S(), Number(0), Number(0)}, 0, g.second);
    // Mode and threshold are copied now because their starting values aren't fixed by the test;
    // the layer's defaults are known and compared as literals.
    const uint8_t mode = terrain->GetTextureFilteringMode();
    const float threshold = terrain->GetLODSwitchThreshold();
    const TerrainVegetationLayer& layer = terrain->GetVegetationLayerAt(0);
    for (const char* setter :
         {"scene.setTerrainTextureFilteringMode", "scene.setTerrainLODSwitchThreshold",
          "scene.setTerrainVegetationLayerMaxVisibleInstances", "scene.setTerrainVegetationLayerVisible",
          "scene.setTerrainVegetationLayerTextureFilteringMode"})
        ExpectBadHandlesGive(setter, {S(), Number(0), Number(0)}, 0, "");
    EXPECT_EQ(terrain->GetTextureFilteringMode(), mode);
    EXPECT_EQ(terrain->GetLODSwitchThreshold(), threshold);
    EXPECT_TRUE(layer.IsVisible());
    // Through a good handle the zeros passed above would have set both the instance limit and the
    // filtering mode to 0.
    EXPECT_EQ(layer.maxVisibleInstances, 1000000u);
    EXPECT_EQ(layer.textureFilteringMode, 1);
}

} // namespace

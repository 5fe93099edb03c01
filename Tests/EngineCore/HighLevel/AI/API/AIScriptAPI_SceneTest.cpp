/*
 * Drives the scene script package from Lua and compares what scripts get back with the engine
 * objects behind it. One test walks the package table itself: names, texts, flags, bindings and
 * constants. The others share a fixture that builds two scenes, opens a script call and binds the
 * scenes, their objects and one user handle to short Lua globals. Scripts then act on those
 * handles, and the checks read either the script results, the native scene, the message queue or
 * the captured log. Handles die with the outermost script call, so a test that reopens it must
 * fetch its script handles afterwards.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Scene.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scene/SceneMusicManager.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Every entry of the package in registration order.
const char* const kSceneEntryNames =
    "getName getUserCount getUserAt sendEventToAllUsers sendEventToAllObjects getTaggedObjectCount "
    "getTaggedObjectAt getTaggedObjectTagAt getTaggedObject getObjectTag setObjectTag setRuntimeObjectTag "
    "createRuntimeObject destroyRuntimeObject combineRuntimeObjectsGroup setBackgroundColor getBackgroundColor "
    "setBackgroundOpacity getBackgroundOpacity setBackgroundTexture setBackgroundTextureUVOffset "
    "setBackgroundTextureUVScale setBackgroundTextureAddressingMode setBackgroundTextureFilteringMode "
    "setBackgroundPixelMap setSkyBoxColor getSkyBoxColor setSkyBoxFaceMap setAmbientColor getAmbientColor "
    "setShadowAmbientColor getShadowAmbientColor setFogDensity getFogDensity setFogColor getFogColor "
    "setDistanceFogStart getDistanceFogStart setHeightFogLevel getHeightFogLevel setHeightFogDensityFactor "
    "getHeightFogDensityFactor createOcean destroyOcean setOceanWavesAmplitude getOceanWavesAmplitude "
    "setOceanWavesMeanHeight getOceanWavesMeanHeight setOceanWavesFrequency getOceanWavesFrequency "
    "setOceanUnderwaterFogDensity getOceanUnderwaterFogDensity setOceanUnderwaterFogColor "
    "getOceanUnderwaterFogColor setOceanSurfaceColor getOceanSurfaceColor setOceanSurfaceColorFactor "
    "getOceanSurfaceColorFactor setOceanSurfaceColorMaxDistance getOceanSurfaceColorMaxDistance getOceanHeight "
    "getOceanNormal setOceanFoamMap setOceanFoamMapTiling getOceanFoamMapTiling setOceanNormalMapTiling "
    "getOceanNormalMapTiling setOceanReflectionNoiseScale getOceanReflectionNoiseScale "
    "setOceanRefractionNoiseScale getOceanRefractionNoiseScale setOceanFresnelPower getOceanFresnelPower "
    "setOceanFresnelBias getOceanFresnelBias setOceanReflectorBias getOceanReflectorBias "
    "setOceanDepthAttenuationFactor getOceanDepthAttenuationFactor setOceanReflectedObjectsMaxSurfaceDistance "
    "getOceanReflectedObjectsMaxSurfaceDistance setOceanFoamMapScrollingSpeed getOceanFoamMapScrollingSpeed "
    "setOceanNormalMapScrollingSpeed getOceanNormalMapScrollingSpeed setOceanUseFramebufferAsRefractionMap "
    "getOceanUseFramebufferAsRefractionMap setColorLevels getColorLevels setColorSaturation getColorSaturation "
    "setColorContrast getColorContrast setMonochromeFilter getMonochromeFilter setGammaCorrection "
    "getGammaCorrection setBloomIntensity getBloomIntensity setBloomThreshold getBloomThreshold "
    "setBloomColoring getBloomColoring setBloomMotionBlurFactor getBloomMotionBlurFactor "
    "setAmbientOcclusionIntensity getAmbientOcclusionIntensity setAmbientOcclusionDistance "
    "getAmbientOcclusionDistance setAmbientOcclusionSampleCount getAmbientOcclusionSampleCount "
    "setAmbientOcclusionDepthBias getAmbientOcclusionDepthBias setAmbientOcclusionColor getAmbientOcclusionColor "
    "setColorGradingIntensity getColorGradingIntensity setColorGradingFilteringMode getColorGradingFilteringMode "
    "setColorGradingTexture setColorGradingFadeTime getColorGradingFadeTime getObjectCount getObjectAt "
    "getFirstHitCollider getFirstHitColliderEx getFirstHitColliderWithID getFirstHitColliderWithIDEx "
    "getFirstHitSensor getFirstHitSensorWithID getFirstHitSensorWithIDInRange getFirstHitTerrainChunk "
    "getTerrainHeight getTerrainNormal getTerrainStatus setTerrainTextureFilteringMode "
    "setTerrainLODSwitchThreshold setTerrainVegetationLayerMaxVisibleInstances setTerrainVegetationLayerVisible "
    "setTerrainVegetationLayerTextureFilteringMode getTerrainVegetationLayerCount setDynamicsTimeStep "
    "getDynamicsTimeStep setDynamicsIterationsPerStep getDynamicsIterationsPerStep setDynamicsGravity "
    "getDynamicsGravity setDynamicsFrameTimeFactor getDynamicsFrameTimeFactor setAnimationsFrameTimeFactor "
    "getAnimationsFrameTimeFactor setParticlesFrameTimeFactor getParticlesFrameTimeFactor "
    "setTrailsFrameTimeFactor getTrailsFrameTimeFactor setPaused isPaused setPerPixelLightingMinScreenSize "
    "getPerPixelLightingMinScreenSize setNormalMappingMinScreenSize getNormalMappingMinScreenSize "
    "setNormalMappingFadeScreenSize getNormalMappingFadeScreenSize setSpecularLightingMinScreenSize "
    "getSpecularLightingMinScreenSize setSpecularLightingFadeScreenSize getSpecularLightingFadeScreenSize "
    "setDynamicShadowsFadeDistance getDynamicShadowsFadeDistance setDynamicShadowsMaxDistance "
    "getDynamicShadowsMaxDistance setPotentiallyOccludedObjectMaxSize getPotentiallyOccludedObjectMaxSize "
    "setSoundReverbPreset setSoundReverbLevel createActivationZone setActivationZoneExtents enableActivationZone "
    "isActivationZoneEnabled destroyActivationZone destroyAllActivationZones getActivationZoneCount "
    "getActivationZoneNameAt sectorize launchRay";

// The ray arguments common to the plain ray rows of the table below, kept once so that
// getFirstHitColliderEx and launchRay are held to the same text.
const char* const kRay = "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength";

// Searches the table from the start by exact name and returns the first match, or nullptr when no
// entry has that name. A caller that has not yet proved the name exists must check the result
// before using it.
const ScriptAPIFunction* FindSceneEntry(const char* name)
{
    const AIScriptAPI_Scene& package = AIScriptAPI_Scene::GetInstance();
    for (uint32_t i = 0; i < package.GetFunctionCount(); ++i)
        if (std::strcmp(package.GetFunctionAt(i)->name, name) == 0)
            return package.GetFunctionAt(i);
    return nullptr;
}

// Pins the table that scripts bind to. Adding, removing or moving an entry means changing the name
// list and the counts here together, since each name is compared at its own index.
TEST(AIScriptAPI_SceneEntriesTest, EntriesConstantsTextsAndFlags)
{
    const AIScriptAPI_Scene& package = AIScriptAPI_Scene::GetInstance();
    EXPECT_STREQ(package.GetName(), "scene");
    EXPECT_STREQ(package.GetExtraText(), "");
    ASSERT_EQ(package.GetFunctionCount(), 185u);
    ASSERT_EQ(package.GetConstantCount(), 11u);

    // Extraction splits on whitespace, and the adjacent literals of the list are glued into one
    // string. Each piece but the last therefore has to end in a space, or the names on either side
    // of the break would merge into one.
    std::istringstream names(kSceneEntryNames);
    std::string name;
    uint32_t index = 0;
    std::vector<std::string> flagged;
    for (; names >> name; ++index)
    {
        // Stops the test before GetFunctionAt is asked for an index past the table when the name
        // list is longer than the package.
        ASSERT_LT(index, 185u);
        const ScriptAPIFunction* f = package.GetFunctionAt(index);
        EXPECT_EQ(f->name, name) << index;
        EXPECT_NE(f->function, nullptr) << name;
        EXPECT_STREQ(f->remark, "") << name;
        // Only the first six characters are compared, which is enough to show that the scene
        // handle is the first argument of the entry.
        EXPECT_EQ(std::strncmp(f->arguments, "hScene", 6), 0) << name;
        // Collects the names of entries with non-zero flags, in table order, so the comparison
        // after the loop also catches a flag that appears on an unexpected entry.
        if (f->flags)
            flagged.push_back(f->name);
    }
    // The loop ends when the names run out, so a list that is too short would pass it unnoticed.
    // Comparing the final index with the table size closes that gap.
    EXPECT_EQ(index, 185u);
    EXPECT_EQ(flagged, (std::vector<std::string>{"setRuntimeObjectTag", "launchRay"}));

    // One binding under two names; the other bindings are all distinct.
    EXPECT_EQ(FindSceneEntry("setObjectTag")->function, FindSceneEntry("setRuntimeObjectTag")->function);
    // The function pointers are turned into plain addresses so that they can be sorted and
    // compared as one type.
    std::vector<const void*> bindings;
    for (uint32_t i = 0; i < package.GetFunctionCount(); ++i)
        bindings.push_back(reinterpret_cast<const void*>(package.GetFunctionAt(i)->function));
    std::sort(bindings.begin(), bindings.end());
    // std::unique only folds equal neighbours, which is why the sort comes first. With 185 entries
    // and one shared binding, 185 - 1 = 184 distinct addresses remain.
    EXPECT_EQ(std::unique(bindings.begin(), bindings.end()) - bindings.begin(), 184);

    // A sample of rows with less regular texts: several results, no result, a variable argument
    // list, and the ray arguments with and without an id range.
    const struct
    {
        const char* name;
        const char* returns;
        const char* arguments;
    } texts[] = {
        {"getPotentiallyOccludedObjectMaxSize", "nSize", "hScene"},
        {"sendEventToAllObjects", "", "hScene, sAIModel, sEvent, ..."},
        {"setRuntimeObjectTag", "bOK", "hScene, hObject, sTag"},
        {"combineRuntimeObjectsGroup", "hObject", "hScene, hGroupObject"},
        {"getColorLevels", "r, g, b, nFactor", "hScene"},
        {"getFirstHitColliderEx", "hHitColliderObject, nHitColliderDist, nHitColliderSurfaceID, x, y, z, i, j, k", kRay},
        {"getFirstHitSensorWithIDInRange", "hHitSensorObject, nHitSensorDist, nHitSensorID",
         "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nMinSensorID, nMaxSensorID"},
        {"launchRay", "bHit, x, y, z, i, j, k, d", kRay},
        {"createActivationZone", "bOK", "hScene, sName, nMinX, nMinY, nMinZ, nMaxX, nMaxY, nMaxZ"},
        {"getActivationZoneNameAt", "sName", "hScene, nIndex"},
        {"setSoundReverbPreset", "bOK", "hScene, kReverbPreset"},
    };
    for (const auto& t : texts)
    {
        const ScriptAPIFunction* f = FindSceneEntry(t.name);
        // A missing name ends the test here with the name printed, instead of reading through a
        // null entry on the next line.
        ASSERT_NE(f, nullptr) << t.name;
        EXPECT_STREQ(f->returns, t.returns) << t.name;
        EXPECT_STREQ(f->arguments, t.arguments) << t.name;
    }

    // Listed in registration order, not by value: the clamp mode with value 1 comes before the
    // repeat mode with value 0. The loop below compares by index, so the rows must keep that
    // order.
    const struct
    {
        const char* name;
        float value;
    } constants[] = {{"kAddressingModeClamp", 1},  {"kAddressingModeRepeat", 0}, {"kFilteringModeNearest", 0},
                     {"kFilteringModeBilinear", 1}, {"kFilteringModeTrilinear", 2}, {"kSkyBoxFaceFront", 0},
                     {"kSkyBoxFaceRight", 1},      {"kSkyBoxFaceBack", 2},       {"kSkyBoxFaceLeft", 3},
                     {"kSkyBoxFaceTop", 4},        {"kSkyBoxFaceBottom", 5}};
    for (uint32_t i = 0; i < 11; ++i)
    {
        const ScriptAPIConstant* c = package.GetConstantAt(i);
        EXPECT_STREQ(c->name, constants[i].name) << i;
        EXPECT_EQ(c->kind, ScriptAPIConstant::kKindNumber) << i;
        EXPECT_EQ(c->value.number, constants[i].value) << i;
        EXPECT_EQ(c->flags, 0u) << i;
    }
}

// Scripts reach: s, the scene "Main" with objects 10 and 11 (and the
// fixture's object 1 moved in); t, the scene "Other" with the tagged
// object 20; o10, o11 and o20 those objects; bad, a user handle.
class AIScriptAPI_SceneTest : public ScriptAPIFixture::Test
{
protected:
    // Builds the world first and opens the script call last, because the handles made in Open
    // point at the scenes and objects created here.
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this test
        // the code below would go on with members that may not have been set.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Scene::GetInstance()));
        // The object package is needed too, since tests identify the objects behind script handles
        // with object.getHashCode and object.isKindOf.
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Object::GetInstance()));
        m_main = NewScene("Main");
        m_other = NewScene("Other");
        m_o10 = NewObject(10, {}, m_main);
        m_o11 = NewObject(11, {}, m_main);
        m_o20 = NewObject(20, {}, m_other);
        // Gives the tag tests a tag that belongs to the other scene, so they can show that it is
        // not visible through the main one.
        ASSERT_TRUE(m_other->SetObjectTag(String("x"), 20));
        Open();
    }

    // Handles live until the outermost script call ends.
    void Open()
    {
        // The user is made on the first call only. A later Open by way of Reopen finds m_user set
        // and keeps it, so user 1 is not created twice.
        m_user = m_user ? m_user : NewUser(1, {m_model});
        Begin();
        // Binds the Lua globals used by the scripts. They are bound again on each Open because the
        // handles of the previous call are no longer good.
        SetHandle("s", AIScriptHost::kHandleScene, m_main);
        SetHandle("t", AIScriptHost::kHandleScene, m_other);
        SetHandle("o10", AIScriptHost::kHandleObject, m_o10);
        SetHandle("o11", AIScriptHost::kHandleObject, m_o11);
        SetHandle("o20", AIScriptHost::kHandleObject, m_o20);
        SetHandle("bad", AIScriptHost::kHandleUser, m_user);
        // Dropping what setup logged lets a test ask for an empty log or for its own warning.
        LogCapture::Clear();
    }
    // Ends the current script call and opens a new one with fresh handles. Handles a script stored
    // in its own globals before this point must be fetched again, so tests call it before they
    // store any.
    void Reopen()
    {
        End();
        Open();
    }
    // Joins the results of a Lua expression list with commas, so one string can check many calls.
    // An empty string result shows as nothing between its commas. As usual in Lua, only the last
    // call of a list keeps its multiple results, so a call such as getDynamicsGravity goes at the
    // end.
    std::string Joined(const std::string& expressions)
    {
        std::string text;
        const std::vector<std::string> values = Results(expressions);
        for (size_t i = 0; i < values.size(); ++i)
            text += (i ? "," : "") + values[i];
        return text;
    }
    // The kinds and first target words of the immediate queue's messages, in order.
    std::vector<uint32_t> QueuedField(bool kinds)
    {
        std::vector<uint32_t> fields;
        const CommandBuffer& queue = m_messages->GetImmediateQueue();
        const uint8_t* bytes = queue.GetData();
        // The loop has no step of its own: records differ in length, so the position moves on by
        // the size each parsed record reports.
        for (uint32_t at = 0; at < queue.GetSize();)
        {
            MessageRecord record;
            // The parser is given just the bytes that remain, so it can tell when a record would
            // run past the end of the queue.
            if (!record.Parse(bytes + at, queue.GetSize() - at))
            {
                ADD_FAILURE() << "bad record at " << at;
                // Leaving the loop is required, because without a valid record there is no size to
                // advance by and the same position would be read forever.
                break;
            }
            fields.push_back(kinds ? record.GetKind() : record.GetTargetWord0());
            at += record.GetTotalSize();
        }
        return fields;
    }
    std::vector<uint32_t> QueuedKinds() { return QueuedField(true); }
    std::vector<uint32_t> QueuedTargets() { return QueuedField(false); }
    // Turns a Lua global holding a user handle back into the native user. The handle number
    // travels as a light userdata pointer, so it is read as an integer and looked up in the host.
    // The result is nullptr when the number is unknown or belongs to another kind of handle.
    GamePlayer* ResolveUserGlobal(const char* global)
    {
        lua_getglobal(m_host->GetLuaState(), global);
        const uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(m_host->GetLuaState(), -1)));
        // Takes the global off the Lua stack again, so that the stack is as high after the call as
        // before it.
        lua_pop(m_host->GetLuaState(), 1);
        const AIScriptHost::Handle* entry = m_host->GetHandle(handle);
        return entry && entry->kind == AIScriptHost::kHandleUser ? static_cast<GamePlayer*>(entry->pointer) : nullptr;
    }
    // A runtime object id of the scene: the top bit set.
    Object* RuntimeObjectOf(const std::string& expression)
    {
        // The hash code is the object id as hexadecimal text, hence base 16. A nil result is not a
        // number, and std::stoul then throws, which fails the test at this point.
        const std::string id = Result("object.getHashCode(" + expression + ")");
        return m_main->FindObject(static_cast<uint32_t>(std::stoul(id, nullptr, 16)));
    }

    // Set once in SetUp. They stay valid across Reopen, when only the script handles to them are
    // replaced.
    Scene* m_main = nullptr;
    Scene* m_other = nullptr;
    Object* m_o10 = nullptr;
    Object* m_o11 = nullptr;
    Object* m_o20 = nullptr;
};

// Shows that indices follow ids and not the order of insertion. An index past the end gives nil,
// while object index -1 still yields an object, so the comparison with nil is false.
TEST_F(AIScriptAPI_SceneTest, UsersAndObjectsByIndexInAscendingIds)
{
    GamePlayer* user3 = NewUser(3, {});
    // User 3 is added before user 1 on purpose: reading back 1 and then 3 proves that the order is
    // by id.
    m_main->AddUser(3);
    m_main->AddUser(1);
    Reopen();
    EXPECT_EQ(Joined("scene.getName(s), scene.getUserCount(s), scene.getObjectCount(s)"), "Main,2,2");
    Run("u0 = scene.getUserAt(s, 0) u1 = scene.getUserAt(s, 1)");
    // User handles are compared as native pointers, while the objects below are compared by id
    // text.
    EXPECT_EQ(ResolveUserGlobal("u0"), m_user);
    EXPECT_EQ(ResolveUserGlobal("u1"), user3);
    Run("a = scene.getObjectAt(s, 0) b = scene.getObjectAt(s, 1)");
    // Ids print as eight hexadecimal digits, so objects 10 and 11 read as 0000000a and 0000000b.
    EXPECT_EQ(Joined("object.getHashCode(a), object.getHashCode(b)"), "0000000a,0000000b");
    // Past the end, and with bad handles: the defaults.
    EXPECT_EQ(Joined("scene.getUserAt(s, 2), scene.getObjectAt(s, 2), scene.getObjectAt(s, -1) == nil"),
              "nil,nil,false");
    // A user handle, nil, an unknown handle and an object handle each stand where a scene or a
    // valid handle is needed. The expected text starts with a comma because the name of a bad
    // scene is empty.
    EXPECT_EQ(Joined("scene.getName(bad), scene.getUserCount(nil), scene.getObjectCount(handle(999)), "
                     "scene.getUserAt(o10, 0)"),
              ",0,0,nil");
}

// Covers the two tag rules: an object has at most one tag, and a tag names at most one object of a
// scene. Each step builds on the tags left by the one before.
TEST_F(AIScriptAPI_SceneTest, TagsAreOnePerObjectAndHeldByOneObject)
{
    // Giving an object the tag it already has succeeds. The conflict checked next is about another
    // object holding it.
    EXPECT_EQ(Joined("scene.setObjectTag(s, o10, 'hero'), scene.setObjectTag(s, o10, 'hero')"), "true,true");
    LogCapture::Clear();
    EXPECT_EQ(Result("scene.setObjectTag(s, o11, 'hero')"), "false");
    EXPECT_TRUE(LogCapture::Logged('W', "Tag 'hero' already in use"));
    EXPECT_EQ(Result("scene.setObjectTag(s, o11, '')"), "true"); // untagged: nothing to remove
    // Object 11 is not a runtime object, yet the call succeeds: both setter names lead to the same
    // binding.
    EXPECT_EQ(Result("scene.setRuntimeObjectTag(s, o11, 'b')"), "true");
    // Shorter tags first.
    EXPECT_EQ(Joined("scene.getTaggedObjectCount(s), scene.getTaggedObjectTagAt(s, 0), "
                     "scene.getTaggedObjectTagAt(s, 1), object.getHashCode(scene.getTaggedObjectAt(s, 1))"),
              "2,b,hero,0000000a");
    // Past the last tag the object is nil but the tag text is an empty string, which is why the
    // expected text ends in a comma.
    EXPECT_EQ(Joined("scene.getTaggedObjectAt(s, 2), scene.getTaggedObjectTagAt(s, 2)"), "nil,");
    // A second tag replaces the first.
    EXPECT_EQ(Result("scene.setObjectTag(s, o10, 'zz')"), "true");
    // Retagging object 10 frees 'hero' as well, so looking it up finds nothing and no old entry
    // stays behind.
    EXPECT_EQ(Joined("scene.getTaggedObject(s, 'hero'), scene.getObjectTag(s, o10)"), "nil,zz");
    EXPECT_EQ(Result("object.getHashCode(scene.getTaggedObject(s, 'zz'))"), "0000000a");
    // A nil tag removes the current one, like an empty text. The count of 1 that follows is the
    // tag 'b' still held by object 11.
    EXPECT_EQ(Result("scene.setObjectTag(s, o10, nil)"), "true");
    EXPECT_EQ(Joined("scene.getTaggedObjectCount(s), scene.getObjectTag(s, o10)"), "1,");
    // Another scene's object: its tag is not this scene's, nor may it be tagged here.
    EXPECT_EQ(Joined("scene.getObjectTag(s, o20), scene.getObjectTag(t, o20)"), ",x");
    // Three refusals: an object of the other scene, a user handle in place of the scene, and a
    // scene handle in place of the object. The native count below confirms that none of them added
    // a tag.
    EXPECT_EQ(Joined("scene.setObjectTag(s, o20, 'y'), scene.setObjectTag(bad, o10, 'y'), scene.setObjectTag(s, s, 'y')"),
              "false,false,false");
    EXPECT_EQ(m_main->GetTaggedObjectCount(), 1u);
}

// An empty model name creates a bare object, and a known model name creates an object from that
// model. Both land in the scene and in the game's set of runtime objects.
TEST_F(AIScriptAPI_SceneTest, RuntimeObjectsAreCreatedIntoTheScene)
{
    // The model exists only in memory under this name. The reference obtained here is given back
    // by the Release at the end, after the last check that needs the model.
    ObjectModel* crate = m_kernel->GetObjectModelFactory()->CreateObjectModel(String("Crate"), Object::kTypeShape);
    Run("e = scene.createRuntimeObject(s, '') c = scene.createRuntimeObject(s, 'Crate')");
    // The object count is 4: objects 10 and 11 plus the two just created.
    EXPECT_EQ(Joined("object.isKindOf(e, object.kTypeDummy), object.isVisible(e), object.isKindOf(c, object.kTypeShape), "
                     "scene.getObjectCount(s)"),
              "true,true,true,4");
    // The top bit of a runtime id is set, which makes the first of its eight hexadecimal digits an
    // 8.
    EXPECT_EQ(Result("object.getHashCode(e)")[0], '8');
    Object* empty = RuntimeObjectOf("e");
    ASSERT_NE(empty, nullptr);
    // Being a dummy is the absence of type bits: the mask is zero although the script saw the
    // object as a kTypeDummy.
    EXPECT_EQ(empty->GetTypeMask(), 0u);
    EXPECT_EQ(empty->GetModel(), nullptr);
    Object* fromModel = RuntimeObjectOf("c");
    ASSERT_NE(fromModel, nullptr);
    EXPECT_EQ(fromModel->GetModel(), crate);
    EXPECT_TRUE(GameRuntimeObjects::IsRuntimeID(fromModel->GetID()));
    // The same id has to resolve through the game as well as through the scene, and to the very
    // same object.
    EXPECT_EQ(m_game->FindObject(fromModel->GetID(), 0), fromModel);

    // Nothing for an unknown model (said so, not an empty object) or a bad scene.
    LogCapture::Clear();
    EXPECT_EQ(Joined("scene.createRuntimeObject(s, 'Nothing'), scene.createRuntimeObject(bad, '')"), "nil,nil");
    EXPECT_TRUE(LogCapture::Contains('W', "Cannot load object model '"));
    EXPECT_EQ(m_game->GetRuntimeObjects().GetCount(), 3u); // the fixture's object and the two
    crate->Release();
}

// Some effects of destruction are immediate, namely losing the tag and the parent, while the
// object itself stays findable as a pending destruction.
TEST_F(AIScriptAPI_SceneTest, DestroyingARuntimeObjectUntagsDetachesAndDefers)
{
    Run("g = scene.createRuntimeObject(s, '') r = scene.createRuntimeObject(s, '')");
    Object* group = RuntimeObjectOf("g");
    Object* runtime = RuntimeObjectOf("r");
    ASSERT_TRUE(group && runtime);
    // A runtime object made without a model has no attributes, so it is turned into a group here
    // before it can take a child.
    group->CreateAttributes(Object::kTypeGroup, true);
    // The numbers tell two outcomes apart. With the group at 5 and the child at 1 below it, the
    // child stands at 6. After detaching, x reads 1 if the local value is left alone and would
    // read 6 if the global placement were kept.
    group->GetTransform().SetTranslation(Vector3(5.0f, 0.0f, 0.0f), kSpaceGlobal);
    runtime->GetTransform().SetTranslation(Vector3(1.0f, 0.0f, 0.0f), kSpaceGlobal);
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(runtime, false, -1)); // at 6 through its parent
    ASSERT_TRUE(m_main->SetObjectTag(String("r"), runtime->GetID()));

    // A loaded object is left alone, silently.
    LogCapture::Clear();
    // The first call names an object that was not created at run time, the second a valid runtime
    // object with a bad scene. Neither may mark anything for destruction or write to the log.
    Run("scene.destroyRuntimeObject(s, o10) scene.destroyRuntimeObject(bad, r)");
    EXPECT_TRUE(LogCapture::Lines().empty());
    EXPECT_FALSE(m_o10->IsBeingDestroyed());
    EXPECT_FALSE(runtime->IsBeingDestroyed());

    Run("scene.destroyRuntimeObject(s, r)");
    EXPECT_TRUE(runtime->IsBeingDestroyed());
    // The tag goes in the call itself, not with the deferred destruction, so the tag no longer
    // leads to a dying object.
    EXPECT_EQ(m_main->GetTaggedObjectCount(), 0u);
    EXPECT_EQ(runtime->GetParent(), nullptr);
    EXPECT_EQ(runtime->GetTransform().GetTranslation().x, 1.0f); // its global placement not kept
    EXPECT_EQ(group->GetTypeMask() & Object::kTypeGroup, 0u); // its last child went
    // Exactly one entry waits: the refused calls above queued nothing.
    EXPECT_EQ(m_game->GetRuntimeObjects().GetPendingDestructions().GetCount(), 1u);
    EXPECT_EQ(m_game->FindObject(runtime->GetID(), 0), runtime); // until the frame's end
}

// Success adds one new object and leaves the source group and its children in place. Failure
// returns nil and must leave no half-made object behind.
TEST_F(AIScriptAPI_SceneTest, CombiningAGroupMakesANewObjectOrNothing)
{
    Object* group = m_kernel->GetObjectFactory()->CreateObject(Object::kTypeGroup, 30);
    m_objects.push_back(group);
    ASSERT_TRUE(m_main->RegisterObject(group, false));
    Object* shapes[2];
    for (uint32_t i = 0; i < 2; ++i)
    {
        shapes[i] = m_kernel->GetObjectFactory()->CreateObject(Object::kTypeShape, 31 + i);
        m_objects.push_back(shapes[i]);
        ASSERT_TRUE(group->GetGroupAttributes()->AddChild(shapes[i], true, -1));
    }
    SetHandle("g", AIScriptHost::kHandleObject, group);
    // Both counts are taken after the group and its shapes are in place, so the combined object is
    // the only thing that can raise them.
    const uint32_t runtimeCount = m_game->GetRuntimeObjects().GetCount();
    const uint32_t objectCount = m_main->GetObjectCount();

    Run("m = scene.combineRuntimeObjectsGroup(s, g)");
    Object* combined = RuntimeObjectOf("m");
    ASSERT_NE(combined, nullptr);
    EXPECT_NE(combined->GetTypeMask() & Object::kTypeShape, 0u);
    EXPECT_EQ(m_main->GetObjectCount(), objectCount + 1);
    // The children are still attached, so combining works from them without consuming them.
    EXPECT_EQ(group->GetGroupAttributes()->GetChildCount(), 2u);

    // A child that cannot be combined: nil, the new object gone, the group as it was.
    Object* dummy = m_kernel->GetObjectFactory()->CreateObject(0, 33);
    m_objects.push_back(dummy);
    ASSERT_TRUE(group->GetGroupAttributes()->AddChild(dummy, true, -1));
    // Counted again because the group has gained a child and the combined object now exists. The
    // failing calls are measured against this number.
    const uint32_t objectCountWithDummy = m_main->GetObjectCount();
    // The calls fail for different reasons: a child that is no shape, an object that is not a
    // group, and a bad scene.
    EXPECT_EQ(Joined("scene.combineRuntimeObjectsGroup(s, g), scene.combineRuntimeObjectsGroup(s, o10), "
                     "scene.combineRuntimeObjectsGroup(bad, g)"),
              "nil,nil,nil");
    // The one extra runtime object is the earlier success. An attempt that failed and kept its new
    // object would make it two or more.
    EXPECT_EQ(m_game->GetRuntimeObjects().GetCount(), runtimeCount + 1);
    EXPECT_EQ(m_main->GetObjectCount(), objectCountWithDummy);
    EXPECT_EQ(group->GetGroupAttributes()->GetChildCount(), 3u);
    EXPECT_EQ(group->GetTypeMask(), static_cast<uint32_t>(Object::kTypeGroup));
}

// With '*' the models that handle the event are chosen; with a name the model is matched by its
// full name instead. Messages wait in the immediate queue until Frame delivers them, so the queue
// sizes below add up between frames.
TEST_F(AIScriptAPI_SceneTest, EventsToAllObjectsReachEachMatchingInstanceOnce)
{
    AIModel* hits = NewModel("Hits", {{"onHit", 0}}, {}, nullptr, GameFixture::kTraceArguments);
    AIModel* other = NewModel("Folder/Other", {{"onOther", 0}});
    // Object 40 carries both models, 41 only the other one and 42 only Hits, while 43 has Hits in
    // the second scene. Each selection rule therefore gives its own count.
    NewObject(40, {hits, other}, m_main);
    NewObject(41, {other}, m_main);
    NewObject(42, {hits}, m_main);
    NewObject(43, {hits}, m_other);
    Reopen();
    // Reading the trace also empties it, so this call drops whatever was recorded before the
    // test's own events.
    Trace();
    Run("scene.sendEventToAllObjects(s, '*', 'onHit', 1, 'a', nil)");
    // Two messages, for objects 40 and 42. Object 41 has no handler for onHit, and object 43 is in
    // the other scene.
    EXPECT_EQ(QueuedKinds(), (std::vector<uint32_t>{1, 1}));
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onHit;[1][a][nil]onHit;[1][a][nil]");

    // Any other text is the model's whole resource name, folders included,
    // whether or not the model handles the event.
    Run("scene.sendEventToAllObjects(s, 'Folder/Other', 'onOther')");
    // Objects 40 and 41 carry the model of that full name, one message each.
    EXPECT_EQ(QueuedKinds().size(), 2u);
    Run("scene.sendEventToAllObjects(s, 'Other', 'onOther') scene.sendEventToAllObjects(s, 'Folder/Othe', 'onOther')");
    // The size stays at 2: neither the name without its folder nor a shortened name matches a
    // model.
    EXPECT_EQ(QueuedKinds().size(), 2u);
    Run("scene.sendEventToAllObjects(s, 'Hits', 'onNothing') scene.sendEventToAllObjects(bad, '*', 'onHit')");
    // Naming Hits adds messages for objects 40 and 42 although the model has no onNothing handler,
    // so 2 + 2 = 4. The call with the bad scene adds none.
    EXPECT_EQ(QueuedKinds().size(), 4u);
    Frame(0.0f);
    Trace();

    // Arguments it cannot carry are dropped with a warning; the others keep their order.
    LogCapture::Clear();
    // The table and the user handle cannot be sent. The numbers 2 and 3 close up and arrive as the
    // first and second arguments of the handler.
    Run("scene.sendEventToAllObjects(s, 'Hits', 'onHit', {}, 2, bad, 3)");
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onHit;[2][3]onHit;[2][3]");
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryScripting,
                                     "Unsupported argument : please contact support (because it should be)"));
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryScripting,
                                     "Unsupported handle argument type : only use object handles"));
}

// The broadcast queues one message for the scene and then one for each user in it, in ascending id
// order. Kinds and targets are checked before Frame delivers the queue.
TEST_F(AIScriptAPI_SceneTest, EventsToAllUsersGoToTheSceneThenToEachUserInIt)
{
    // No user in the scene: the one message to the scene all the same.
    Run("scene.sendEventToAllUsers(s, 'Hero', 'onEvent', 5)");
    EXPECT_EQ(QueuedKinds(), (std::vector<uint32_t>{MessageRecord::kKindSceneEvent}));
    Frame(0.0f);
    Trace();

    NewUser(3, {m_model});
    // User 2 exists with the same model but is not added to the scene, so a message to it would
    // show up as an extra target.
    NewUser(2, {m_model});
    m_main->AddUser(3);
    m_main->AddUser(1);
    Run("scene.sendEventToAllUsers(s, 'Hero', 'onEvent', 5) scene.sendEventToAllUsers(bad, 'Hero', 'onEvent')");
    EXPECT_EQ(QueuedKinds(), (std::vector<uint32_t>{MessageRecord::kKindSceneEvent, MessageRecord::kKindUserEvent,
                                                    MessageRecord::kKindUserEvent}));
    // User 1 comes before user 3 although 3 was added first. The call with the bad scene
    // contributes no record.
    EXPECT_EQ(QueuedTargets(), (std::vector<uint32_t>{m_main->GetID(), 1, 3}));
    Frame(0.0f);
    // Three messages lead to two handler calls, one for each user; the message to the scene itself
    // runs no handler here.
    EXPECT_EQ(Trace(), "onEvent;[5]onEvent;[5]");
}

// Sets each value through a script, then reads it back through scripts and from the native side,
// and finally checks that another scene and bad handles do not see it.
TEST_F(AIScriptAPI_SceneTest, SimulationSettingsAndTheirDefaults)
{
    // The iteration count is held between 1 and 100: 500 becomes 100, while 0, -3 and NaN become
    // 1. Fractions are cut off, so 37.9 is stored as 37.
    const struct
    {
        const char* given;
        const char* stored;
    } iterations[] = {{"0", "1"}, {"500", "100"}, {"-3", "1"}, {"0/0", "1"}, {"37.9", "37"}};
    for (const auto& row : iterations)
    {
        Run(std::string("scene.setDynamicsIterationsPerStep(s, ") + row.given + ")");
        EXPECT_EQ(Result("scene.getDynamicsIterationsPerStep(s)"), row.stored) << row.given;
    }
    Run("scene.setDynamicsTimeStep(s, 0.02) scene.setDynamicsGravity(s, 1, -2, 3)");
    Run("scene.setDynamicsFrameTimeFactor(s, 0.5) scene.setAnimationsFrameTimeFactor(s, 2) "
        "scene.setParticlesFrameTimeFactor(s, -1) scene.setTrailsFrameTimeFactor(s, 4)");
    EXPECT_EQ(Joined("scene.getDynamicsGravity(s)"), "1,-2,3");
    EXPECT_EQ(Joined("scene.getDynamicsFrameTimeFactor(s), scene.getAnimationsFrameTimeFactor(s), "
                     "scene.getParticlesFrameTimeFactor(s), scene.getTrailsFrameTimeFactor(s)"),
              "0.5,2,-1,4");
    // Lua numbers are doubles and the engine stores floats, so a value such as 0.02 is compared
    // with float tolerance. The checks with plain equality use numbers that a float holds exactly.
    EXPECT_FLOAT_EQ(m_main->GetDynamicsManager()->GetTimeStep(), 0.02f);
    EXPECT_EQ(m_main->GetDynamicsManager()->GetGravity().y, -2.0f);
    // The particle factor is stored as given: -1 is neither clamped nor refused.
    EXPECT_EQ(m_main->GetRenderSettings().particlesFrameTimeFactor, -1.0f);
    // The other scene is untouched; a bad handle gives the defaults.
    EXPECT_EQ(Joined("scene.getDynamicsIterationsPerStep(t), scene.getDynamicsGravity(t)"), "10,0,-9.8100004196167,0");
    // Bad handles mostly give the values of a fresh scene, such as 10 iterations and a factor of
    // 1. Gravity differs: it reads 0, 0, 0 and not the -9.81 of an untouched scene. It is last in
    // the list so that all three of its numbers are kept.
    EXPECT_EQ(Joined("scene.getDynamicsTimeStep(bad) == scene.getDynamicsTimeStep(t), "
                     "scene.getDynamicsIterationsPerStep(bad), scene.getDynamicsFrameTimeFactor(bad), "
                     "scene.getTrailsFrameTimeFactor(o10), scene.isPaused(bad), scene.getDynamicsGravity(nil)"),
              "true,10,1,1,false,0,0,0");
    EXPECT_FLOAT_EQ(std::stof(Result("scene.getDynamicsTimeStep(bad)")), 1.0f / 120.0f);
}

// Pausing is a state and not a count: one resume undoes two pauses. The second scene keeps running
// throughout.
TEST_F(AIScriptAPI_SceneTest, PausingTwiceAndResumingOnceRuns)
{
    Run("scene.setPaused(s, true) scene.setPaused(s, true)");
    EXPECT_EQ(Joined("scene.isPaused(s), scene.isPaused(t)"), "true,false");
    Run("scene.setPaused(s, false)");
    EXPECT_EQ(Result("scene.isPaused(s)"), "false");
    EXPECT_FALSE(m_main->IsPaused());
}

TEST_F(AIScriptAPI_SceneTest, ReverbPresetInUseNeedsNoDevice)
{
    SceneMusicManager* music = m_main->GetMusicManager();
    ASSERT_NE(music, nullptr);
    // Read from the manager first, so the test does not depend on which preset a new scene starts
    // with.
    const int32_t inUse = music->GetReverbPreset();
    // No sound device runs here: only the preset in use can be answered true.
    EXPECT_EQ(Result("scene.setSoundReverbPreset(s, " + std::to_string(inUse) + ")"), "true");
    EXPECT_EQ(Joined("scene.setSoundReverbPreset(s, 5), scene.setSoundReverbPreset(bad, 0)"), "false,false");
    // A refused change must leave the preset as it was.
    EXPECT_EQ(music->GetReverbPreset(), inUse);
    Run("scene.setSoundReverbLevel(s, 0.75)");
    // Unlike the preset, the level is stored without a sound device.
    EXPECT_EQ(music->GetReverbLevel(), 0.75f);
}

// Zones are found by name and listed in name order, whatever the order of creation. Containment of
// object 10 is used to see which extents and which enabled state are in force.
TEST_F(AIScriptAPI_SceneTest, ActivationZonesByNameInKeyOrder)
{
    // Places object 10 in the middle of the first zone, from 0 to 1 on each axis. The two updates
    // after it bring the object and its bounding volumes in line with the new position before any
    // zone check.
    m_o10->GetTransform().SetTranslation(Vector3(0.5f, 0.5f, 0.5f), kSpaceGlobal);
    m_o10->Update(true);
    m_o10->UpdateBoundingVolumes();
    // The second 'zone' is refused because the name is taken, and zone 'b' shows that corners
    // given in reverse order are accepted.
    EXPECT_EQ(Joined("scene.createActivationZone(s, 'zone', 0, 0, 0, 1, 1, 1), "
                     "scene.createActivationZone(s, 'zone', 5, 5, 5, 6, 6, 6), "
                     "scene.createActivationZone(s, 'b', 9, 9, 9, 8, 8, 8), "
                     "scene.createActivationZone(s, 'a', -9, -9, -9, -8, -8, -8)"),
              "true,false,true,true");
    EXPECT_TRUE(m_main->IsInActivationZone(m_o10)); // the first corners stayed
    // Created as zone, b, a but listed as a, b, zone. Index 3 is past the end and gives nil, where
    // a tag name past the end is an empty string.
    EXPECT_EQ(Joined("scene.getActivationZoneCount(s), scene.getActivationZoneNameAt(s, 0), "
                     "scene.getActivationZoneNameAt(s, 1), scene.getActivationZoneNameAt(s, 2), "
                     "scene.getActivationZoneNameAt(s, 3)"),
              "3,a,b,zone,nil");
    // Calls with an unknown name change nothing; in particular they do not create the zone.
    Run("scene.setActivationZoneExtents(s, 'none', 0, 0, 0, 1, 1, 1) scene.enableActivationZone(s, 'none', true)");
    EXPECT_EQ(Joined("scene.getActivationZoneCount(s), scene.isActivationZoneEnabled(s, 'none')"), "3,false");

    Run("scene.enableActivationZone(s, 'zone', false)");
    EXPECT_EQ(Joined("scene.isActivationZoneEnabled(s, 'zone'), scene.isActivationZoneEnabled(s, 'b')"), "false,true");
    // A disabled zone contains nothing, even though the object still lies within its extents.
    EXPECT_FALSE(m_main->IsInActivationZone(m_o10));
    // Enabling comes together with a move to 2 to 3 on each axis, so the next check is false
    // because of the new extents and no longer because of the flag.
    Run("scene.enableActivationZone(s, 'zone', true) scene.setActivationZoneExtents(s, 'zone', 2, 2, 2, 3, 3, 3)");
    EXPECT_FALSE(m_main->IsInActivationZone(m_o10));
    Run("scene.destroyActivationZone(s, 'b')");
    // With 'b' gone the later zone moves down from index 2 to index 1.
    EXPECT_EQ(Joined("scene.getActivationZoneCount(s), scene.getActivationZoneNameAt(s, 1)"), "2,zone");
    // The bad handle comes first and must be harmless on its own; the second call is the one that
    // empties the scene.
    Run("scene.destroyAllActivationZones(bad) scene.destroyAllActivationZones(s)");
    EXPECT_EQ(Joined("scene.getActivationZoneCount(s), scene.getActivationZoneCount(bad), "
                     "scene.getActivationZoneNameAt(bad, 0), scene.createActivationZone(bad, 'q', 0, 0, 0, 1, 1, 1)"),
              "0,0,nil,false");
    // Refusals such as the duplicate name and the unknown zones are reported only through results,
    // without a log line.
    EXPECT_TRUE(LogCapture::Lines().empty());
}

// The message must carry the name of the scene. Only its start is compared, since the text after
// the bracket depends on the result.
TEST_F(AIScriptAPI_SceneTest, SectorizeSplitsTheScene)
{
    Run("scene.sectorize(bad) scene.sectorize(s)");
    EXPECT_TRUE(LogCapture::Contains('M', "Scene 'Main' successfully sectorized ("));
}

// Runs a Lua file holding its own checks. The minimum number of checks catches a script that stops
// early or tests nothing, and comparing the failure list with an empty one prints the failed
// checks.
TEST_F(AIScriptAPI_SceneTest, ScriptedScenePackage)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPISceneObjects.lua");
    EXPECT_GT(outcome.checks, 10);
    EXPECT_EQ(outcome.failures, std::vector<std::string>{});
}

} // namespace

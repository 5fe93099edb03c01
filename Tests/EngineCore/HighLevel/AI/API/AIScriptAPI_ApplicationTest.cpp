/*
 * Drives the functions of the table application from scripts and checks their answers against the
 * game, its current user, the scenes and the kernel. User 0 is the game's current user, the one
 * the CurrentUser functions act on, so the tests prepare its scene, environment and cameras
 * through m_user and look at the result from both sides. Log messages are compared as whole lists,
 * which is why the log is cleared at the end of the set-up and again before some calls. The tests
 * that swap the main render target or the current game put it back before they end.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Application.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_User.h"

#include "EngineCore/HighLevel/Game/GameOption.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/ScriptErrors.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PackSource.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "CRCTablePack.h"
#include "ScriptAPIEntryTexts.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// User 0, the game's current user, runs the model "Hero"; scripts reach the
// object 1 as o and user 0 as u.
class AIScriptAPI_ApplicationTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Application::GetInstance()));
        // The user opened next gets the ID 0. Were the game's local ID another, the CurrentUser
        // functions would look for a different user than m_user.
        ASSERT_EQ(m_game->GetLocalUserID(), 0u);
        ASSERT_NO_FATAL_FAILURE(OpenWithUser(0));
        // The set-up may log messages of its own, and the tests compare complete lists.
        LogCapture::Clear();
    }

    // The variable names of the current user's environment, in table order.
    std::vector<std::string> VariableNames()
    {
        std::vector<std::string> names;
        const GamePlayer::VariableTable& variables = m_user->GetEnvironment().variables;
        for (uint32_t i = 0; i < variables.GetCount(); ++i)
            names.push_back(variables.GetKeyAt(i).GetBuffer());
        return names;
    }
};

TEST(AIScriptAPI_ApplicationEntriesTest, EntriesAndConstantsInTableOrder)
{
    const AIScriptAPI_Application& package = AIScriptAPI_Application::GetInstance();
    EXPECT_STREQ(package.GetName(), "application");
    // The last entry keeps the place of a function the table counts but does not name.
    EXPECT_EQ(ScriptAPIEntryTexts::FunctionNames(package),
        "getName getUniqueIdentifier getPackDirectory flushAIEvents getUserCount getUserAt getUser createUser "
        "destroyUser getCurrentUser getCurrentUserScene getCurrentUserSceneName setCurrentUserScene "
        "getCurrentUserSceneTaggedObject getCurrentUserAIVariable setCurrentUserAIVariable "
        "getCurrentUserAIState playOverlayExternalMovie playOverlayMovie stopOverlayMovie "
        "isOverlayMoviePlaying setAudioListenerObject getAudioListenerObject startCurrentUserScenePreloading "
        "getCurrentUserScenePreloadingStatus forceModelToStayLoaded forceResourceToStayLoaded isModelLoaded "
        "isResourceLoaded isModelReferenced isResourceReferenced getResourceProperty getLoadedResourceCount "
        "getLoadedModelCount getCurrentUserMainCamera getCurrentUserActiveCamera setCurrentUserActiveCamera "
        "resetCurrentUserActiveCamera getCurrentUserViewportAspectRatio getCurrentUserViewportWidth "
        "getCurrentUserViewportHeight saveCurrentUserViewportToTexture isPluginRegistered "
        "getCurrentUserMainObject saveCurrentUserScreen registerNativePlugin "
        "getCurrentUserEnvironmentVariableCount getCurrentUserEnvironmentVariableNameAt "
        "setCurrentUserEnvironmentVariable getCurrentUserEnvironmentVariable "
        "unsetCurrentUserEnvironmentVariable removeCurrentUserEnvironmentVariable clearCurrentUserEnvironment "
        "saveCurrentUserEnvironment setCurrentUserEnvironmentName getCurrentUserEnvironmentName "
        "setCurrentUserEnvironmentTitle setCurrentUserEnvironmentDescription loadCurrentUserEnvironment "
        "getCurrentUserEnvironmentVariableStatus saveCurrentUserEnvironmentVariable "
        "loadCurrentUserEnvironmentVariable setCurrentUserEnvironmentURL getCurrentUserEnvironmentURL "
        "checkCurrentUserEnvironmentLocalStorageDevice closeCurrentUserEnvironmentLocalStorageDevice "
        "checkCurrentUserEnvironmentLocalStorageSpace checkCurrentUserEnvironmentLocalStorageWriteAccess "
        "checkCurrentUserEnvironmentLocalStorageExistence checkCurrentUserEnvironmentLocalStorageValidity "
        "getLastFrameTime getAverageFrameTime setMinFrameTime setMaxFrameTime getTotalFrameTime "
        "resetTotalFrameTime resetAverageFrameTime getFrameTimeFactor setFrameTimeFactor "
        "setUseAverageFrameTime getUseAverageFrameTime getDataProfileName setOption getOption restart quit -");
    // The second argument narrows the list to a few entries. They stand in table order, so the
    // list also shows where a new one of this sort was added.
    EXPECT_EQ(ScriptAPIEntryTexts::FunctionNames(package, true),
              "getCurrentUserMainObject saveCurrentUserScreen registerNativePlugin "
              "removeCurrentUserEnvironmentVariable");
    // Two names for one function: the pointers are equal, so a change to one of them reaches
    // scripts that use the other.
    EXPECT_EQ(ScriptAPIEntryTexts::Find(package, "removeCurrentUserEnvironmentVariable")->function,
              ScriptAPIEntryTexts::Find(package, "unsetCurrentUserEnvironmentVariable")->function);
    // The numbers are compared along with the names because they are not a plain count. Options 3,
    // 6 to 8 and 58, for example, have no constant, so a value cannot be told from its place in
    // the list.
    EXPECT_EQ(ScriptAPIEntryTexts::Constants(package),
        "kResourceTypeTexture=1 kResourceTypeMesh=2 kResourceTypeMaterial=3 kResourceTypeFont=4 "
        "kResourceTypeXML=6 kResourceTypeAIModel=8 kResourceTypeAnimBank=10 kResourceTypeParticle=14 "
        "kResourceTypeMovie=16 kResourceTypeTextureClip=17 kResourceTypeSoundBank=18 kResourceTypeHUD=19 "
        "kResourceTypeTrail=20 kResourceTypePixelMap=24 kPropertyWidth=1 kPropertyHeight=2 kStatusReady=0 "
        "kStatusNone=1 kStatusLoading=2 kStatusSaving=3 kOptionFullscreen=0 kOptionTexturesQuality=1 "
        "kOptionDynamicShadowsQuality=2 kOptionSwapInterval=4 kOptionBloomFilterQuality=5 "
        "kOptionTerrainsQuality=9 kOptionNetworkStreams=10 kOptionShadersQuality=11 "
        "kOptionViewportRotation=12 kOptionAutomaticVirtualKeyboard=13 kOptionFullscreenWidth=14 "
        "kOptionFullscreenHeight=15 kOptionDynamicShadowsBufferCount=16 kOptionDynamicShadowsBufferSize=17 "
        "kOptionDynamicShadowsScreenSpaceBlur=18 kOptionDynamicShadowsPCFSampleCount=19 "
        "kOptionDynamicShadowsConstantSampling=20 kOptionHardwareOcclusion=21 kOptionAudioMasterVolume=22 "
        "kOptionTexturesAnisotropyLevel=23 kOptionTexturesMipmapBias=24 kOptionRenderingEnabled=25 "
        "kOptionNetworkStreamsUseBrowser=26 kOptionMaxEventBouncesPerFrame=27 "
        "kOptionPrioritizeEventBounces=28 kOptionDumpShaders=29! kOptionStereoscopic3DMode=30 "
        "kOptionStereoscopic3DSeparation=31 kOptionStereoscopic3DConvergence=32 kOptionMaxLightmapSize=33 "
        "kOptionUseSoftParticles=34 kOptionUseAntialiasingFilter=35 kOptionDynamicShadowsDepthBias=36 "
        "kOptionDynamicShadowsScreenSpaceBlurPassCount=37 "
        "kOptionDynamicShadowsScreenSpaceBlurBufferDownScaleU=38 "
        "kOptionDynamicShadowsScreenSpaceBlurBufferDownScaleV=39 kOptionUseAutomaticRuntimeBatching=40 "
        "kOptionUseSlopeScaleDepthBias=41 kOptionCheckCachedPackFilesIntegrity=42 "
        "kOptionDynamicLightingMaxVertexLightsPerPass=43 kOptionDynamicLightingMaxPixelLightsPerPass=44 "
        "kOptionUseLowResolutionParticles=45 kOptionUseOffscreenRendering=46 "
        "kOptionOffscreenRenderingBufferWidth=47 kOptionOffscreenRenderingBufferHeight=48 "
        "kOptionOffscreenRenderingBlitToScreen=49 kOptionMaxDynamicFontSize=50 "
        "kOptionParticlesRotationEnabled=51 kOptionHomeButtonMenuAllowed=52 kOptionMaxJoypadsAllowed=53 "
        "kOptionNativeStringPoolSize=54 kOptionAudioSpatializationEnabled=55 kOptionNetworkSocketTimeout=56 "
        "kOptionDistantEnvironmentSendMethod=57 kOptionMeshSkinningMaxJointsPerVertex=59 "
        "kOptionParticlesEnabled=60 kOptionBakeAnimations=61 kOptionMaxParticlesPerEmitter=62 "
        "kOptionStereoscopic3DDistortionCoefficient0=63 kOptionStereoscopic3DDistortionCoefficient1=64 "
        "kOptionStereoscopic3DDistortionCoefficient2=65 kOptionStereoscopic3DDistortionCoefficient3=66 "
        "kOptionStereoscopic3DDistortionScaleX=67 kOptionStereoscopic3DDistortionScaleY=68 "
        "kOptionStereoscopic3DDistortionCenterOffsetX=69 kOptionStereoscopic3DDistortionCenterOffsetY=70 "
        "kDistantEnvironmentSendMethodXML=0 kDistantEnvironmentSendMethodPOST=1 kStereoscopic3DModeNone=0 "
        "kStereoscopic3DModeSideBySide=1 kStereoscopic3DModeOverUnder=2 kStereoscopic3DModeRowInterleaved=3 "
        "kStereoscopic3DModeColumnInterleaved=4 kStereoscopic3DModeSideBySideNoStretch=5 "
        "kStereoscopic3DModeOverUnderNoStretch=6");
    const struct
    {
        const char* name;
        const char* returns;
        const char* arguments;
    } texts[] = {
        {"setCurrentUserScene", "bOK", "sName, sStreamingURL"},
        {"startCurrentUserScenePreloading", "bOK", "sName, tAdditionalModelsNames = nil, nMaxFilesPerFrame = 1"},
        {"setAudioListenerObject", "bOK", "hObject"},
        {"getResourceProperty", "...", "sResourceName, kResourceType, kProperty"},
        {"restart", "", "sDataProfileName"},
    };
    for (const auto& t : texts)
    {
        const ScriptAPIFunction* f = ScriptAPIEntryTexts::Find(package, t.name);
        // The lines below dereference the entry, so a name that is not found has to end the test
        // here.
        ASSERT_NE(f, nullptr) << t.name;
        EXPECT_STREQ(f->returns, t.returns) << t.name;
        EXPECT_STREQ(f->arguments, t.arguments) << t.name;
    }
}

TEST_F(AIScriptAPI_ApplicationTest, SceneChangesOfTheCurrentUser)
{
    Scene* level = NewScene("Level");
    Scene* island = NewScene("Island");
    // The streaming URL is kept by the terrain; a scene without one would have no place in which
    // to check it.
    ASSERT_TRUE(island->CreateTerrain());
    // Set directly and not by a script, so the list of left scenes is still empty when the first
    // call is checked.
    m_user->SetScene(level);
    // The scene the user is in: true, nothing logged, no scene left.
    EXPECT_EQ(Result("application.setCurrentUserScene('Level')"), "true");
    EXPECT_TRUE(LogCapture::Messages().empty());
    EXPECT_EQ(m_game->GetLeftSceneIDs().GetCount(), 0u);

    // One argument: the terrain keeps its streaming URL.
    EXPECT_EQ(Result("application.setCurrentUserScene('Island')"), "true");
    // A real change logs one message and notes the scene that was left: going from Level to Island
    // leaves the ID of Level in the list.
    EXPECT_EQ(LogCapture::Messages(), (std::vector<std::string>{"Changing current user scene to : 'Island'"}));
    ASSERT_EQ(m_game->GetLeftSceneIDs().GetCount(), 1u);
    EXPECT_EQ(m_game->GetLeftSceneIDs()[0], level->GetID());
    EXPECT_EQ(Results("application.getCurrentUserSceneName(), application.getCurrentUserScene() ~= nil"),
              (std::vector<std::string>{"Island", "true"}));
    EXPECT_STREQ(island->GetTerrain()->GetStreamingURL().GetBuffer(), "");
    // Three arguments: neither.
    Run("application.setCurrentUserScene('Level')");
    Run("application.setCurrentUserScene('Island', 'http://a/', 1)");
    EXPECT_STREQ(island->GetTerrain()->GetStreamingURL().GetBuffer(), "");
    // Exactly two: the URL goes to the terrain.
    Run("application.setCurrentUserScene('Level')");
    Run("application.setCurrentUserScene('Island', 'http://host/chunks')");
    // The URL was given without a slash at its end and is stored with one.
    EXPECT_STREQ(island->GetTerrain()->GetStreamingURL().GetBuffer(), "http://host/chunks/");

    // A name no reference has: logged, the user out of its scene, false.
    LogCapture::Clear();
    EXPECT_EQ(Result("application.setCurrentUserScene('Nowhere')"), "false");
    EXPECT_EQ(LogCapture::Messages(), (std::vector<std::string>{"Changing current user scene to : 'Nowhere'"}));
    // A failed change does not keep the old scene: the user stood in Island and is now in none, so
    // the name is empty and the scene nil.
    EXPECT_EQ(m_user->GetScene(), nullptr);
    EXPECT_EQ(Results("application.getCurrentUserSceneName(), application.getCurrentUserScene()"),
              (std::vector<std::string>{"", "nil"}));
}

// A name holding a folder is referenced with the flags 3 before it is looked
// up by the CRC-32 of the name (zlib.crc32(b"Maps/Cave")).
TEST_F(AIScriptAPI_ApplicationTest, FolderSceneNamesAreReferencedFirst)
{
    // Made through the factory and not added to the game, so that the scene exists in memory while
    // the game holds no reference to it.
    Scene* cave = m_kernel->GetSceneFactory()->GetScene(String("Maps/Cave"), String());
    ASSERT_NE(cave, nullptr);
    m_scenes.push_back(cave);
    cave->SetLoaded(true);
    const uint32_t key = 0x73d35a29u;
    uint32_t index = 0;
    // Without this check, finding the key after the call would not prove that the call added it.
    ASSERT_FALSE(m_game->GetSceneRefs().SearchIndex(key, index));
    EXPECT_EQ(Result("application.setCurrentUserScene('Maps/Cave')"), "true");
    ASSERT_TRUE(m_game->GetSceneRefs().SearchIndex(key, index));
    EXPECT_EQ(m_game->GetSceneRefs().GetValueAt(index).flags, 3u);
    EXPECT_EQ(m_user->GetScene(), cave);
}

// A misspelt scene name holding a folder was referenced before it was looked
// up: the call answered true (preloading) and the run ended with damaged
// content for a scene file the game never had. A name no scene answers to
// is the script's mistake, folder or not, and nothing is referenced; a
// scene file in a folder the game does not list still loads.
TEST_F(AIScriptAPI_ApplicationTest, AMisspeltFolderSceneIsTheScriptsMistakeAndAFolderSceneFileLoads)
{
    Scene* level = NewScene("Level");
    m_user->SetScene(level);
    // Both records are static and shared by the whole process, so entries from earlier tests would
    // be counted here.
    ContentDamage::Reset();
    ScriptErrors::Reset();
    // The rows cross both functions with a folder name, and add a plain name to show that the
    // folder makes no difference to the answer.
    const struct
    {
        const char* call;
        const char* name;
    } calls[] = {{"startCurrentUserScenePreloading", "Art/NoSuch"},
                 {"startCurrentUserScenePreloading", "NoSuch"},
                 {"setCurrentUserScene", "Art/NoSuch"}};
    for (const auto& c : calls)
    {
        SCOPED_TRACE(std::string(c.call) + " " + c.name);
        // GetFirst gives the earliest error since the reset, so without it the second row would be
        // compared with the message of the first.
        ScriptErrors::Reset();
        EXPECT_EQ(Result(std::string("application.") + c.call + "('" + c.name + "')"), "false");
        ASSERT_EQ(ScriptErrors::GetCount(), 1u);
        // Looked for as a part of the text, because the message may carry more around it.
        EXPECT_NE(std::strstr(ScriptErrors::GetFirst(),
                              (std::string("Cannot load scene '") + c.name + "': the game has no scene of that name")
                                  .c_str()),
                  nullptr)
            << ScriptErrors::GetFirst();
        EXPECT_EQ(m_user->GetPreloadingScene(), nullptr);
    }
    // The reference to Level is the only one: none of the three refused names left an entry
    // behind, and the factory's count below shows that no scene object stayed either.
    EXPECT_EQ(m_game->GetSceneRefs().GetCount(), 1u) << "only Level";
    EXPECT_EQ(m_kernel->GetSceneFactory()->GetSceneCount(), 1u) << "only Level";
    EXPECT_EQ(ContentDamage::GetCount(), 0u);

    // A scene file of the game under a folder, in no reference and not in
    // memory.
    Scene* hill = m_kernel->GetSceneFactory()->GetScene(String("Maps/Hill"), String());
    ASSERT_NE(hill, nullptr);
    // Writes the file under the path the engine derives from the scene's name, so the later load
    // finds it in the same place.
    ASSERT_TRUE(hill->Save(Scene::GetSceneFilePath(String("Maps/Hill"))));
    hill->Release();
    // Back to one scene after the release: Hill is out of memory, so the change below can succeed
    // only by reading the saved file.
    ASSERT_EQ(m_kernel->GetSceneFactory()->GetSceneCount(), 1u);
    ScriptErrors::Reset();
    EXPECT_EQ(Result("application.setCurrentUserScene('Maps/Hill')"), "true");
    EXPECT_EQ(Result("application.getCurrentUserSceneName()"), "Maps/Hill");
    EXPECT_EQ(ScriptErrors::GetCount(), 0u);
    EXPECT_EQ(ContentDamage::GetCount(), 0u);
    m_user->SetScene(nullptr);
}

TEST_F(AIScriptAPI_ApplicationTest, PreloadingPassesNamesOnceAndClampsTheBudget)
{
    Scene* level = NewScene("Level");
    m_user->SetScene(level);
    EXPECT_EQ(Result("application.startCurrentUserScenePreloading('Level')"), "true");
    // The user is already in Level, so the call answers true without starting anything.
    EXPECT_EQ(m_user->GetPreloadingScene(), nullptr);
    EXPECT_EQ(Result("application.startCurrentUserScenePreloading('Unknown')"), "false");
    // With no scene being preloaded the status is -1, which keeps it apart from a preloading that
    // stands at 0.
    EXPECT_EQ(Result("application.getCurrentUserScenePreloadingStatus()"), "-1");

    // Models the game has, and a misspelt one that is left out.
    ObjectModelFactory* models = m_kernel->GetObjectModelFactory();
    ObjectModel* boss = models->CreateObjectModel(String("Boss"), Object::kTypeShape);
    ObjectModel* guard = models->CreateObjectModel(String("Guard"), Object::kTypeShape);
    AIVariable::Table names;
    AIVariable value;
    // Five entries go in, counting the boolean added below, and two names must come out: Bos is no
    // model of the game, the second Boss is a repeat, and the boolean is no name.
    for (const char* text : {"Boss", "Guard", "Bos", "Boss"})
    {
        value.SetStringValue(String(text));
        names.Add(value);
    }
    value.SetBooleanValue(true);
    names.Add(value);
    // The script's handle points at this local table, so it has to stay alive until the last row
    // has run.
    SetHandle("names", AIScriptHost::kHandleTable, &names);
    const struct
    {
        const char* scene;
        const char* budget;
        // The budget is held between 1 and 255: left out it is 1, 0.5 rises to 1, 1000 falls to
        // 255, NaN becomes 1, and 7.9 loses its fraction and gives 7.
        uint32_t expected;
    } budgets[] = {{"Far1", "", 1}, {"Far2", ", 0.5", 1}, {"Far3", ", 1000", 255}, {"Far4", ", 0/0", 1},
                   {"Far5", ", 7.9", 7}};
    for (const auto& b : budgets)
    {
        Scene* far = NewScene(b.scene);
        // A scene that counted as loaded would leave nothing to preload.
        far->SetLoaded(false);
        LogCapture::Clear();
        EXPECT_EQ(Result(std::string("application.startCurrentUserScenePreloading('") + b.scene + "', names" +
                         b.budget + ")"),
                  "true");
        EXPECT_EQ(LogCapture::Messages(),
                  (std::vector<std::string>{std::string("Preloading current user scene : '") + b.scene + "'"}));
        EXPECT_EQ(far->GetFilesPerFrame(), b.expected) << b.budget;
        std::vector<std::string> kept;
        for (uint32_t i = 0; i < far->GetModelsToKeep().GetCount(); ++i)
            kept.push_back(far->GetModelsToKeep()[i].GetBuffer());
        // The kept names stand in the order in which they were first given, each once, and are the
        // same for every budget.
        EXPECT_EQ(kept, (std::vector<std::string>{"Boss", "Guard"}));
        // Ends this row's preloading, so that the next row does not start while another scene is
        // still under way.
        far->StopPreloading(true);
    }
    // The test holds a reference of its own to each model it created and gives it back once the
    // last row has looked the names up.
    boss->Release();
    guard->Release();
}

// The view of the main render target, 800 x 600 pixels, of which the user's
// viewport covers half the width.
TEST_F(AIScriptAPI_ApplicationTest, ViewportSwapsItsSidesOnAQuarterTurn)
{
    const char* const view = "application.getCurrentUserViewportWidth(), application.getCurrentUserViewportHeight(), "
                             "application.getCurrentUserViewportAspectRatio()";
    // No target yet: no size, aspect 1.
    EXPECT_EQ(Results(view), (std::vector<std::string>{"0", "0", "1"}));
    GFXRenderTarget* target = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    target->SetSize(800, 600);
    target->SetViewport({0.0f, 0.0f, 0.5f, 1.0f});
    m_kernel->SetMainRenderTarget(target);
    // The kernel keeps the target from here on, so the test gives up its own reference at once;
    // setting the main target to null at the end lets go of it.
    target->Release();
    GFXDevice* device = m_kernel->GetGFXDevice();
    // Half of 800 is 400, beside the full 600, and 400 / 600 is the aspect; its digits are those
    // of a 32-bit float printed with 14 places. A turn of 90 degrees either way swaps the sides
    // and gives 600 / 400 = 1.5, while 180 degrees leaves them as they were.
    const struct
    {
        int16_t rotation;
        std::vector<std::string> expected;
    } rows[] = {
        {0, {"400", "600", "0.66666668653488"}},
        {180, {"400", "600", "0.66666668653488"}},
        {90, {"600", "400", "1.5"}},
        {-90, {"600", "400", "1.5"}},
    };
    for (const auto& row : rows)
    {
        device->SetRotationAngle(row.rotation);
        EXPECT_EQ(Results(view), row.expected) << row.rotation;
    }
    // The angle belongs to the kernel's device and not to the target, so it is put back
    // separately.
    device->SetRotationAngle(0);
    m_kernel->SetMainRenderTarget(nullptr);
}

TEST_F(AIScriptAPI_ApplicationTest, ReferencesByTheGameFileOrByThePacks)
{
    std::vector<std::string> asked;
    ASSERT_TRUE(m_kernel->GetFileManager()->AddPakFile(new CRCTablePack(
        {{"Sub/Resources/Textures/Wall.jpg", 7},
         {"Sub/Models/Tree.mdo", 8},
         {"Models/Rock.mdo", 9},
         {"Sub/Models/Sub/.mdo", 10}},
        &asked)));
    // Listed under one type only: the same name asked for as a texture has to be false, which
    // shows that the type is part of the reference.
    EXPECT_TRUE(m_game->AddReferencedFile(kResourceTypeMaterial, String("Listed")));
    EXPECT_TRUE(m_game->AddReferencedModel(String("ListedModel")));
    // A folder in the name goes in front of the engine's own directory: Sub/Tree becomes
    // Sub/Models/Tree.mdo and Sub/Wall a file under Sub/Resources/Textures. Tree alone would be
    // Models/Tree.mdo, which the pack does not hold. Types 0 and 25 match no resource type, so
    // nothing is found even for a file that exists.
    const struct
    {
        const char* call;
        const char* expected;
    } cases[] = {
        {"application.isResourceReferenced('Listed', application.kResourceTypeMaterial)", "true"},
        {"application.isResourceReferenced('Listed', application.kResourceTypeTexture)", "false"},
        // Textures are tried under each of their extensions in turn.
        {"application.isResourceReferenced('Sub/Wall', application.kResourceTypeTexture)", "true"},
        {"application.isResourceReferenced('Sub/Wall', 0)", "false"},
        {"application.isResourceReferenced('Sub/Wall', 25)", "false"},
        {"application.isModelReferenced('ListedModel')", "true"},
        {"application.isModelReferenced('Sub/Tree')", "true"},
        {"application.isModelReferenced('Rock')", "true"},
        {"application.isModelReferenced('Tree')", "false"},
        // A name ending in '/' lost its folder part: the whole name is the file.
        {"application.isModelReferenced('Sub/')", "true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Result(c.call), c.expected) << c.call;
    // The texture's extensions in the factory's order, up to the one found.
    asked.clear();
    Run("application.isResourceReferenced('Sub/Wall', application.kResourceTypeTexture)");
    // The search stops at the first hit: tga is asked for and missing, jpg is found, and no
    // further extension is tried.
    EXPECT_EQ(asked, (std::vector<std::string>{"Sub/Resources/Textures/Wall.tga", "Sub/Resources/Textures/Wall.jpg"}));
}

TEST_F(AIScriptAPI_ApplicationTest, OptionsAreStoredAsTheirSlotHoldsThem)
{
    // Options share slots of 32 bits. A fractional option holds the bit pattern of its float, and
    // this is the pattern of 1.0.
    const uint32_t kFloatOne = 0x3f800000u;
    const uint32_t kMinusHalf = 0xbf000000u;
    // The option decides how a value is stored. -1 is raised to 0 for the texture quality but kept
    // as 0xFFFFFFFF for the network streams, 2.9 is cut to 2, and true becomes the integer 1 or
    // the float 1.0. 5e9 stops at 4294967295, which reads back as 4294967296 because a 32-bit
    // float cannot hold the last digit.
    const struct
    {
        const char* set;
        uint32_t option;
        uint32_t raw;
        const char* readBack;
    } rows[] = {
        {"application.setOption(application.kOptionTexturesMipmapBias, -0.5)", kOptionTexturesMipmapBias, kMinusHalf,
         "-0.5"},
        {"application.setOption(application.kOptionTexturesQuality, -1)", kOptionTexturesQuality, 0, "0"},
        {"application.setOption(application.kOptionNetworkStreams, -1)", kOptionNetworkStreams, 0xFFFFFFFFu, "-1"},
        {"application.setOption(application.kOptionNetworkStreams, 2.9)", kOptionNetworkStreams, 2, "2"},
        {"application.setOption(application.kOptionMaxLightmapSize, true)", kOptionMaxLightmapSize, 1, "1"},
        {"application.setOption(application.kOptionStereoscopic3DSeparation, true)",
         kOptionStereoscopic3DSeparation, kFloatOne, "1"},
        {"application.setOption(application.kOptionStereoscopic3DDistortionCenterOffsetY, 0.25)",
         kOptionStereoscopic3DDistortionCenterOffsetY, 0x3e800000u, "0.25"},
        // Only numbers and booleans are values: a text counts as 0.
        {"application.setOption(application.kOptionMaxLightmapSize, '64')", kOptionMaxLightmapSize, 0, "0"},
        {"application.setOption(application.kOptionMaxLightmapSize, 5e9)", kOptionMaxLightmapSize, 0xFFFFFFFFu,
         "4294967296"},
    };
    for (const auto& row : rows)
    {
        Run(row.set);
        // The raw slot and the value a script reads are checked apart, since a wrong store and a
        // matching wrong read could cancel each other out.
        EXPECT_EQ(m_game->GetOption(row.option), row.raw) << row.set;
        EXPECT_EQ(Result("application.getOption(" + std::to_string(row.option) + ")"), row.readBack) << row.set;
    }
    // A number past the slots changes none of them.
    std::vector<uint32_t> before;
    // All slots are remembered, so a write that wrapped round or was cut to the last slot would be
    // found wherever it landed.
    for (uint32_t i = 0; i < kOptionCount; ++i)
        before.push_back(m_game->GetOption(i));
    Run("application.setOption(1000, 5)");
    for (uint32_t i = 0; i < kOptionCount; ++i)
        EXPECT_EQ(m_game->GetOption(i), before[i]) << i;
    EXPECT_EQ(Result("application.getOption(1000)"), "0");
}

TEST_F(AIScriptAPI_ApplicationTest, EnvironmentVariablesByTypeAndByPattern)
{
    Run("application.setCurrentUserEnvironmentVariable('n', 2.5)");
    Run("application.setCurrentUserEnvironmentVariable('s', 'text')");
    Run("application.setCurrentUserEnvironmentVariable('b', false)");
    // Place 0 holds b although n was set first: the table sorts its names. Place 3 is one past the
    // three variables and gives an empty name.
    EXPECT_EQ(Results("application.getCurrentUserEnvironmentVariable('n'), "
                      "application.getCurrentUserEnvironmentVariable('s'), "
                      "application.getCurrentUserEnvironmentVariable('b'), "
                      "application.getCurrentUserEnvironmentVariableCount(), "
                      "application.getCurrentUserEnvironmentVariableNameAt(0), "
                      "application.getCurrentUserEnvironmentVariableNameAt(3)"),
              (std::vector<std::string>{"2.5", "text", "false", "3", "b", ""}));
    // Numbers, texts and booleans are all accepted without a warning, and a false is stored as a
    // value and not taken for nothing.
    EXPECT_TRUE(LogCapture::Warnings().empty());
    // Nil: the warning, and the new variable stays, empty.
    Run("application.setCurrentUserEnvironmentVariable('empty', nil)");
    EXPECT_EQ(LogCapture::Warnings(),
              (std::vector<std::string>{"application.setCurrentUserEnvironmentVariable : invalid variable type."}));
    EXPECT_EQ(Results("application.getCurrentUserEnvironmentVariable('empty'), "
                      "application.getCurrentUserEnvironmentVariableCount()"),
              (std::vector<std::string>{"nil", "4"}));
    // A table keeps the variable's value.
    Run("application.setCurrentUserEnvironmentVariable('n', {})");
    EXPECT_EQ(Result("application.getCurrentUserEnvironmentVariable('n')"), "2.5");

    // 0 is kStatusReady for a variable that exists and 1 is kStatusNone for one that does not.
    EXPECT_EQ(Results("application.getCurrentUserEnvironmentVariableStatus('n'), "
                      "application.getCurrentUserEnvironmentVariableStatus('missing')"),
              (std::vector<std::string>{"0", "1"}));

    // Removal: a name without '*' only that variable; a pattern every match,
    // neighbours in the table included.
    for (const char* name : {"x1", "x2", "x3", "y1", "ax"})
        Run(std::string("application.setCurrentUserEnvironmentVariable('") + name + "', 1)");
    Run("application.unsetCurrentUserEnvironmentVariable('x')");
    // Four variables and the five new ones make nine. No variable is called x, and without a star
    // the name must not match as a prefix.
    EXPECT_EQ(VariableNames().size(), 9u);
    Run("application.unsetCurrentUserEnvironmentVariable('x1')");
    // The expected order has shorter names first and sorts names of equal length by their text, so
    // empty comes last although it was set before the others.
    EXPECT_EQ(VariableNames(), (std::vector<std::string>{"b", "n", "s", "ax", "x2", "x3", "y1", "empty"}));
    // Removing x2 moves x3 into its place, so a walk that then stepped on would miss it. The name
    // ax stays because the pattern is matched from the start of the name.
    Run("application.removeCurrentUserEnvironmentVariable('x*')");
    EXPECT_EQ(VariableNames(), (std::vector<std::string>{"b", "n", "s", "ax", "y1", "empty"}));
    // A star alone matches every name, which empties the whole table.
    Run("application.unsetCurrentUserEnvironmentVariable('*')");
    EXPECT_TRUE(VariableNames().empty());
}

TEST_F(AIScriptAPI_ApplicationTest, EnvironmentTextsURLAndStorage)
{
    Run("application.setCurrentUserEnvironmentName('Save1')");
    Run("application.setCurrentUserEnvironmentTitle('Title')");
    Run("application.setCurrentUserEnvironmentDescription('About')");
    Run("application.setCurrentUserEnvironmentURL('http://env/')");
    EXPECT_EQ(Results("application.getCurrentUserEnvironmentName(), application.getCurrentUserEnvironmentURL()"),
              (std::vector<std::string>{"Save1", "http://env/"}));
    // The title and the description have setters but no getters in the script's table, so they are
    // read from the environment itself.
    EXPECT_STREQ(m_user->GetEnvironment().title.GetBuffer(), "Title");
    EXPECT_STREQ(m_user->GetEnvironment().description.GetBuffer(), "About");
    EXPECT_EQ(Result("joined(application.checkCurrentUserEnvironmentLocalStorageDevice(), "
                     "application.checkCurrentUserEnvironmentLocalStorageSpace(), "
                     "application.checkCurrentUserEnvironmentLocalStorageWriteAccess(), "
                     "application.checkCurrentUserEnvironmentLocalStorageExistence(), "
                     "application.checkCurrentUserEnvironmentLocalStorageValidity())"),
              "true,true,true,true,true");
    // Without the game's save callback nothing is saved.
    EXPECT_EQ(Result("application.saveCurrentUserEnvironment()"), "false");
}

TEST_F(AIScriptAPI_ApplicationTest, UsersAscendingAndWhichOnesMayGo)
{
    GamePlayer* remote = NewUser(5, {});
    // A user is local or distant by this mark alone here; it is what makes the call to destroy it
    // further down do nothing.
    remote->SetLocal(false);
    SetHandle("remote", AIScriptHost::kHandleUser, remote);
    EXPECT_EQ(Result("application.getCurrentUser() ~= nil"), "true");
    // The next free ID counts down from the user count.
    Run("made = application.createUser()");
    // Users 0 and 5 exist, so the count is 2; the ID 2 is free and the new user gets it.
    GamePlayer* made = m_game->FindPlayer(2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Results("application.getUserCount(), application.getUserAt(3)"), (std::vector<std::string>{"3", "nil"}));
    ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_User::GetInstance()));
    // Places follow the IDs and not the order of creation: user 2 was made after user 5 but stands
    // before it. The last value asks by ID instead of place, which is why 5 appears twice.
    EXPECT_EQ(Result("joined(user.getID(application.getUserAt(0)), user.getID(application.getUserAt(1)), "
                     "user.getID(application.getUserAt(2)), user.getID(application.getUser(5)))"),
              "0,2,5,5");

    // Neither the current nor a distant user goes.
    Run("application.destroyUser(u)");
    Run("application.destroyUser(remote)");
    Run("application.destroyUser(o)");
    // All three calls were refused: the current user, the distant one, and a handle to an object
    // where a user is wanted.
    EXPECT_EQ(m_game->GetUserCount(), 3u);
    Run("application.destroyUser(made)");
    EXPECT_EQ(m_game->FindPlayer(2), nullptr);
    // The handle went with the user: using it again reaches nothing.
    Run("application.destroyUser(made)");
    // The user is gone by its ID as well, and the count falls from 3 to 2, back to the users 0 and
    // 5.
    EXPECT_EQ(Result("application.getUser(2)"), "nil");
    EXPECT_EQ(m_game->GetUserCount(), 2u);
}

TEST_F(AIScriptAPI_ApplicationTest, CurrentUserAIAndCameras)
{
    // Lua evaluates the list from left to right, so the third value already sees the text stored
    // by the second. Other is no model of the user, so its variable is nil.
    EXPECT_EQ(Results("application.getCurrentUserAIVariable('Hero', 'n'), application.setCurrentUserAIVariable("
                      "'Hero', 's', 'new'), application.getCurrentUserAIVariable('Hero', 's'), "
                      "application.getCurrentUserAIVariable('Other', 'n'), application.getCurrentUserAIState('Hero')"),
              (std::vector<std::string>{"1", "true", "new", "nil", ""}));
    // A boolean variable refuses a number.
    EXPECT_EQ(Result("application.setCurrentUserAIVariable('Hero', 'b', 1)"), "false");

    Object* camera = m_kernel->GetObjectFactory()->CreateObject(Object::kTypeCamera, 7);
    m_objects.push_back(camera);
    SetHandle("camera", AIScriptHost::kHandleObject, camera);
    // The object o is not a camera, so the active camera must stay unset.
    Run("application.setCurrentUserActiveCamera(o)");
    EXPECT_EQ(m_user->GetActiveCamera(), nullptr);
    Run("application.setCurrentUserActiveCamera(camera)");
    EXPECT_EQ(m_user->GetActiveCamera(), camera);
    EXPECT_EQ(Result("application.getCurrentUserActiveCamera() ~= nil"), "true");
    Run("application.resetCurrentUserActiveCamera()");
    EXPECT_EQ(m_user->GetActiveCamera(), nullptr);
    // After the reset the getter falls back to the main camera. Whether this user has one is not
    // taken for granted: the expected values follow from it, and both getters must agree.
    Object* main = m_user->GetMainCamera();
    EXPECT_EQ(Results("application.getCurrentUserActiveCamera() ~= nil, application.getCurrentUserMainCamera() ~= nil"),
              (std::vector<std::string>{main ? "true" : "false", main ? "true" : "false"}));
}

TEST_F(AIScriptAPI_ApplicationTest, GameWideValues)
{
    // Given with backslashes and a file name, the path comes back with forward slashes and without
    // the file, as Games/Demo.
    m_game->SetGameFilePath(String("Games\\Demo\\Demo.gam"));
    m_kernel->SetDefaultResourcePath(String("Low"));
    Run("application.setFrameTimeFactor(2)");
    Run("application.setUseAverageFrameTime(true)");
    // The count of AI models is above zero because the user's model is in memory, while the type 0
    // counts nothing and a resource that does not exist has no property.
    EXPECT_EQ(Results("application.getPackDirectory(), application.getDataProfileName(), "
                      "application.getFrameTimeFactor(), application.getUseAverageFrameTime(), "
                      "application.getLoadedResourceCount(application.kResourceTypeAIModel) > 0, "
                      "application.getLoadedResourceCount(0), application.getResourceProperty('x', 1, 1), "
                      "application.isPluginRegistered('none'), application.isOverlayMoviePlaying()"),
              (std::vector<std::string>{"Games/Demo", "Low", "2", "true", "true", "0", "nil", "false", "false"}));
    EXPECT_EQ(Result("#application.getUniqueIdentifier()"), "32");

    // A queued event is delivered at once.
    Send(m_object, "Hero", "onEvent");
    // Empties the trace, so that the event found below can only have been delivered by the flush;
    // no frame runs in between.
    Trace();
    Run("application.flushAIEvents()");
    EXPECT_EQ(Trace(), "onEvent;");

    Run("application.restart('High')");
    EXPECT_TRUE(m_game->IsRestartRequested());
    EXPECT_STREQ(m_game->GetDataProfileName().GetBuffer(), "High");
    // Without a name the restart keeps the profile chosen before, so High must not be replaced by
    // an empty text.
    Run("application.restart()");
    EXPECT_STREQ(m_game->GetDataProfileName().GetBuffer(), "High");
    Run("application.quit()");
    EXPECT_TRUE(m_game->IsQuitRequested());
}

TEST_F(AIScriptAPI_ApplicationTest, WithoutAGameEveryGetterGivesItsDefault)
{
    // Read while the game can still be reached; the value is needed below to show that the setter
    // changed nothing.
    const uint32_t quality = m_game->GetOption(kOptionTexturesQuality);
    // Only the kernel's pointer to the current game is cleared. The game itself lives on, so
    // m_game can be put back and looked at afterwards.
    m_kernel->SetCurrentGame(nullptr);
    // The defaults are those a script can go on with: a time factor of 1, the status 1 for a
    // variable that does not exist, and zero, empty, nil or false for the rest.
    EXPECT_EQ(Results("application.getName(), application.getUserCount(), application.getFrameTimeFactor(), "
                      "application.getCurrentUser(), application.setCurrentUserScene('Level'), "
                      "application.getCurrentUserEnvironmentVariableStatus('n'), application.getOption(1), "
                      "application.saveCurrentUserViewportToTexture('T', 4, 4), application.getLastFrameTime()"),
              (std::vector<std::string>{"", "0", "1", "nil", "false", "1", "0", "false", "0"}));
    // One more than the stored quality, so a write that did get through could not go unseen by
    // matching the old value.
    Run("application.setOption(1, " + std::to_string(quality + 1) + ")");
    Run("application.setCurrentUserEnvironmentVariable('n', 1)");
    // Put back before the checks, so that the rest of the test and the tear-down find the game in
    // its place again.
    m_kernel->SetCurrentGame(m_game);
    EXPECT_EQ(m_game->GetOption(kOptionTexturesQuality), quality);
    EXPECT_EQ(m_user->GetEnvironment().variables.GetCount(), 0u);
}

} // namespace

/*
 * Drives the script functions of the user package through real Lua text, and checks both what a
 * script reads back and what the native player, game, scenes and AI controller hold afterwards.
 * The fixture registers the package and opens a game with one local user; tests then send lines
 * through Run, Result or Results. Queued events need more steps: End closes the script context,
 * Frame passes time and delivers what is due, and Trace returns what the handlers recorded since
 * it was last read. Many tables and scripts build on state left by the step before, so their order
 * matters. The closing test runs a whole script file as a handler and compares its reports in
 * sequence.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HashTable.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_XML.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/ScriptErrors.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "ScriptAPIFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// The user 1 runs the model "Hero" (handler onEvent traces its arguments);
// scripts reach it as the global u, a plain object as o.
class AIScriptAPI_UserTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be asked for before m_host is used.
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_User::GetInstance()));
        ASSERT_NO_FATAL_FAILURE(OpenWithUser());
        // Several tests compare the complete list of logged messages, so whatever opening the game
        // logged is dropped here.
        LogCapture::Clear();
    }

    // Creates an object of the camera type under the given id and records it in the fixture's
    // m_objects, so a test can use the returned pointer without managing it itself.
    Object* NewCamera(uint32_t id)
    {
        Object* camera = m_kernel->GetObjectFactory()->CreateObject(Object::kTypeCamera, id);
        m_objects.push_back(camera);
        return camera;
    }
};

// Each row runs a setter, then compares the getter's results as text. The rows share one user and
// run from top to bottom: the two refused viewports expect the 0.5, 0.25, 0.5, 0.75 stored by an
// earlier row, and the row passing a table as sound source shows that it clears the object set
// just before. A rolloff of -2 reads back as 0. Enabling rendering with 0 gives true, because in
// Lua only nil and false count as false.
TEST_F(AIScriptAPI_UserTest, FieldSettersStoreWhatGettersReturn)
{
    const struct
    {
        const char* set;
        const char* get;
        std::vector<std::string> expected;
    } cases[] = {
        // Only the low byte of the priority is kept: 300 reads 44.
        {"user.setRenderPriority(u, 300)", "user.getRenderPriority(u)", {"44"}},
        {"user.setClearMode(u, 1)", "user.getClearMode(u)", {"1"}},
        {"user.enableRendering(u, false)", "user.isRenderingEnabled(u)", {"false"}},
        {"user.enableRendering(u, 0)", "user.isRenderingEnabled(u)", {"true"}},
        {"user.setLocalSoundSourceRolloffFactor(u, -2)", "user.getLocalSoundSourceRolloffFactor(u)", {"0"}},
        {"user.setLocalSoundSourceReferenceDistance(u, 2.5)", "user.getLocalSoundSourceReferenceDistance(u)",
         {"2.5"}},
        {"user.setViewport(u, 0.5, 0.25, 0.5, 0.75)", "user.getViewport(u)", {"0.5", "0.25", "0.5", "0.75"}},
        // A negative size is refused and the viewport stays; a size of 0 is taken.
        {"assert(not user.setViewport(u, 0, 0, -1, 1))", "user.getViewport(u)", {"0.5", "0.25", "0.5", "0.75"}},
        {"assert(not user.setViewport(u, 0, 0, 1, 0/0))", "user.getViewport(u)", {"0.5", "0.25", "0.5", "0.75"}},
        {"assert(user.setViewport(u, 0, 0, 0, 0))", "user.getViewport(u)", {"0", "0", "0", "0"}},
        {"user.setLocalSoundSourceObject(u, o)", "user.getLocalSoundSourceObject(u) ~= nil", {"true"}},
        {"user.setLocalSoundSourceObject(u, {})", "user.getLocalSoundSourceObject(u)", {"nil"}},
        {"", "user.getID(u), user.isLocal(u)", {"1", "true"}},
    };
    // A setter row wrapped in assert checks its return value too, as Run is given the whole
    // statement.
    for (const auto& c : cases)
    {
        Run(c.set);
        EXPECT_EQ(Results(c.get), c.expected) << c.set;
    }
    // The native getter agrees with the script: 300 is 256 + 44, so the narrowing to 44 is not
    // something the script getter adds while reading.
    EXPECT_EQ(m_user->GetRenderPriority(), 44);
}

// Follows the camera lookup through its three stages: no camera at all, a main camera alone, and
// an active camera that takes precedence over the main one. Refused calls must return false and
// also leave the active camera untouched, so the native pointer is checked again after them.
TEST_F(AIScriptAPI_UserTest, CamerasFallBackToTheMainCameraAndRefuseOtherObjects)
{
    // Neither a main nor an active camera has been set yet, so there is nothing to fall back to.
    EXPECT_EQ(Result("user.getActiveCamera(u)"), "nil");
    Object* main = NewCamera(20);
    m_user->SetMainCamera(main);
    EXPECT_EQ(Result("user.getActiveCamera(u) ~= nil"), "true");
    // A second camera, distinct from the main one, is needed to tell a stored active camera from
    // the fallback.
    Object* other = NewCamera(21);
    SetHandle("other", AIScriptHost::kHandleObject, other);
    EXPECT_EQ(Result("user.setActiveCamera(u, other)"), "true");
    EXPECT_EQ(m_user->GetActiveCamera(), other);
    // The object o is no camera: refused, the active camera stays.
    EXPECT_EQ(Result("user.setActiveCamera(u, o)"), "false");
    // Here the handle is valid but names a user, so it is refused for its kind, whereas o is an
    // object of the wrong type.
    EXPECT_EQ(Result("user.setActiveCamera(u, u)"), "false");
    EXPECT_EQ(m_user->GetActiveCamera(), other);
}

// Bad handles of every sort, and a remote user on the rows that serve only
// this device's users, get each row's default.
TEST_F(AIScriptAPI_UserTest, BadHandlesAndRemoteUsersGetTheDefaults)
{
    // Each row is a call pattern with exactly one %s, the text its default must read as, and
    // whether the call also gives that default for a remote user. Functions returning several
    // values are wrapped in joined, which turns them into one comma-separated string that Result
    // can compare.
    const struct
    {
        const char* call; // %s stands for the handle
        const char* expected;
        bool localOnly;
    } rows[] = {
        {"user.getSceneName(%s)", "", false},
        {"user.isLocal(%s)", "false", false},
        {"user.getID(%s)", "0", false},
        {"user.getLocalSoundSourceRolloffFactor(%s)", "0", false},
        {"user.getAIModelCount(%s)", "0", true},
        {"user.getAIModelNameAt(%s, 0)", "", true},
        {"user.hasAIModel(%s, 'Hero')", "false", true},
        {"user.hasAIEventHandler(%s, 'Hero', 'onEvent')", "false", true},
        {"user.setViewport(%s, 0, 0, 1, 1)", "false", true},
        {"joined(user.getViewport(%s))", "0,0,0,0", true},
        {"user.getClearMode(%s)", "0", true},
        {"user.isRenderingEnabled(%s)", "false", true},
        {"user.getRenderPriority(%s)", "0", true},
        {"user.getActiveCamera(%s)", "nil", true},
        {"user.getScene(%s)", "nil", true},
        {"user.setScene(%s, 'Level')", "nil", true},
        {"user.startScenePreloading(%s, 'Level')", "false", true},
        {"user.getScenePreloadingStatus(%s)", "-1", true},
        {"user.getAIVariable(%s, 'Hero', 'n')", "nil", true},
        {"user.setAIVariable(%s, 'Hero', 'n', 2)", "false", true},
        {"user.getAIState(%s, 'Hero')", "", true},
        {"user.clearEnvironment(%s)", "false", true},
        {"user.getEnvironmentStatus(%s)", "1", true},
        {"user.getEnvironmentName(%s)", "", true},
        {"user.setEnvironmentVariable(%s, 'a', 1)", "false", true},
        {"user.unsetEnvironmentVariable(%s, 'a*')", "false", true},
        {"user.getEnvironmentVariableStatus(%s, 'a')", "1", true},
        {"user.getMainObject(%s)", "nil", true},
    };
    // The list mixes values that are no handle at all (nil, a table, a function, the number 1),
    // handle numbers that lead to nothing, and o, which does resolve but to an object instead of a
    // user.
    const char* const badHandles[] = {"nil", "handle(0)", "handle(-1)", "handle(4096)", "{}", "print", "o", "1"};
    // Works on a copy of the pattern and replaces the first %s. A row without the marker would
    // make find return npos and replace throw, so new rows must contain it.
    auto call = [](const char* pattern, const char* handle) {
        std::string text = pattern;
        return text.replace(text.find("%s"), 2, handle);
    };
    // Runs every row against every bad handle while the user is still local, so a default here
    // comes from the handle and not from the user being remote.
    for (const auto& row : rows)
    {
        for (const char* handle : badHandles)
            EXPECT_EQ(Result(call(row.call, handle)), row.expected) << call(row.call, handle);
    }

    // From here the same handle u stays valid but its user is remote. Only rows marked localOnly
    // are repeated, since the others still answer with real values.
    m_user->SetLocal(false);
    for (const auto& row : rows)
    {
        if (row.localOnly)
        {
            EXPECT_EQ(Result(call(row.call, "u")), row.expected) << row.call;
        }
    }
    // The rows that serve remote users still do.
    EXPECT_EQ(Results("user.getID(u), user.isLocal(u)"), (std::vector<std::string>{"1", "false"}));
    Run("user.sendEvent(u, 'Hero', 'onEvent', 7)");
    End();
    // Reading the trace empties it, so this discards earlier output and the comparison below sees
    // only the event queued for the remote user.
    Trace();
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onEvent;[7]");
}

// Covers queued and delayed events together. Arguments that cannot travel are dropped one by one,
// so the event still arrives with the rest: a table followed by 2 is delivered as [2], and the
// user handle followed by 3 as [3]. The folder in 'Folder/Hero' does not stop the event from
// reaching the model Hero.
TEST_F(AIScriptAPI_UserTest, EventsQueueWithTheirArgumentsAndSkipTables)
{
    Run("user.sendEvent(u, 'Folder/Hero', 'onEvent', 1, 's', true, nil)");
    Run("user.sendEvent(u, 'Hero', 'onEvent', {}, 2)");
    Run("user.sendEvent(u, 'Hero', 'onEvent', u, 3)");
    // The delay of 1.5 is measured against the times passed to Frame: after 0.0 and 1.0 the event
    // is still waiting, and the second 1.0 brings the total to 2.0 and releases it.
    Run("user.postEvent(u, 1.5, 'Hero', 'onEvent', 'late')");
    // One warning for each dropped argument, in call order: first the table, then the user handle.
    // The nil in the first call is a supported argument and logs nothing.
    EXPECT_EQ(LogCapture::Warnings(),
              (std::vector<std::string>{"Unsupported argument : please contact support (because it should be)",
                                        "Unsupported handle argument type : only use object handles"}));
    End();
    Trace();
    // Queued, not delivered before the frame; the model name is taken after its last '/'.
    EXPECT_EQ(Trace(), "");
    // A frame of zero length is enough to deliver events that carry no delay, and they arrive in
    // the order they were sent.
    Frame(0.0f);
    EXPECT_EQ(Trace(), "onEvent;[1][s][true][nil]onEvent;[2]onEvent;[3]");
    Frame(1.0f);
    EXPECT_EQ(Trace(), "");
    Frame(1.0f);
    EXPECT_EQ(Trace(), "onEvent;[late]");
}

// No Frame is needed here: the trace is read straight after Run, so the handler must have finished
// inside the call. A table is left out as with queued events, but the immediate path logs it as an
// error with the function's name in front instead of a plain warning.
TEST_F(AIScriptAPI_UserTest, ImmediateEventsRunTheHandlerAtOnceWithAtMost64Arguments)
{
    Trace();
    Run("user.sendEventImmediate(u, 'Some/Folder/Hero', 'onEvent', 1, {}, 'x', nil)");
    EXPECT_EQ(Trace(), "onEvent;[1][x][nil]");
    EXPECT_EQ(LogCapture::Texts('E'), (std::vector<std::string>{"user.sendEventImmediate ( ) : Unsupported "
                                                                "argument : please contact support (because it "
                                                                "should be)"}));
    // Clears the error from the table argument so that the warning count below belongs to the long
    // call alone.
    LogCapture::Clear();
    // Builds a call with the numbers 1 to 70 after the event name. Since the handler traces each
    // argument in brackets, counting '[' gives the number that arrived.
    std::string call = "user.sendEventImmediate(u, 'Hero', 'onEvent'";
    for (int i = 1; i <= 70; ++i)
        call += ", " + std::to_string(i);
    Run(call + ")");
    const std::string trace = Trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '['), 64);
    // Checking for 64 and the absence of 65 shows that the first 64 arguments are kept and the
    // tail is cut, not the other way round.
    EXPECT_NE(trace.find("[64]"), std::string::npos);
    EXPECT_EQ(trace.find("[65]"), std::string::npos);
    // The six surplus arguments produce a single warning together, not one each.
    EXPECT_EQ(LogCapture::Warnings().size(), 1u);
    // A model the user lacks: nothing runs.
    Run("user.sendEventImmediate(u, 'Other', 'onEvent', 1)");
    EXPECT_EQ(Trace(), "");
}

// Moves the user between two scenes and then out of any scene, checking the returned handle, the
// name read back and the log at each step. The log is how a real change is told from a call that
// names the current scene.
TEST_F(AIScriptAPI_UserTest, ScenesChangeByReferencedName)
{
    Scene* level = NewScene("Level");
    Scene* island = NewScene("Island");
    // The optional third argument is stored on the scene's terrain, so Island needs one before the
    // call.
    ASSERT_TRUE(island->CreateTerrain());
    m_user->SetScene(level);
    // The current scene's name: nothing logged, a handle to it.
    EXPECT_EQ(Results("user.setScene(u, 'Level') ~= nil, user.getSceneName(u)"),
              (std::vector<std::string>{"true", "Level"}));
    EXPECT_TRUE(LogCapture::Messages().empty());
    // Exactly three arguments set the terrain's streaming folder.
    EXPECT_EQ(Results("user.setScene(u, 'Island', 'http://host/chunks') ~= nil, user.getSceneName(u)"),
              (std::vector<std::string>{"true", "Island"}));
    // The stored folder ends in a slash that the script did not write; setScene added it.
    EXPECT_STREQ(island->GetTerrain()->GetStreamingURL().GetBuffer(), "http://host/chunks/");
    EXPECT_EQ(LogCapture::Messages(), (std::vector<std::string>{"Changing user 1 scene to : 'Island'"}));
    LogCapture::Clear();
    // A name the game does not reference takes the user out of its scene.
    EXPECT_EQ(Result("user.setScene(u, 'Nowhere')"), "nil");
    // The change is announced with the requested name even though no such scene is found and the
    // user ends up without one.
    EXPECT_EQ(LogCapture::Messages(), (std::vector<std::string>{"Changing user 1 scene to : 'Nowhere'"}));
    EXPECT_EQ(m_user->GetScene(), nullptr);
    EXPECT_EQ(Results("user.getScene(u), user.getSceneName(u)"), (std::vector<std::string>{"nil", ""}));
}

// A name holding a folder is referenced first, with the flags 3; references
// are keyed by the CRC-32 of the name (zlib.crc32(b"Maps/Cave")).
TEST_F(AIScriptAPI_UserTest, FolderNamesAreReferencedBeforeTheChange)
{
    // Fetched straight from the factory, so the scene exists but the game holds no reference to it
    // yet. That is the state the test needs.
    Scene* cave = m_kernel->GetSceneFactory()->GetScene(String("Maps/Cave"), String());
    ASSERT_NE(cave, nullptr);
    m_scenes.push_back(cave);
    // Marked as loaded by hand, so changing to it does not depend on scene content on disk.
    cave->SetLoaded(true);
    // The key is written out as a number instead of being computed by the engine, so an error in
    // the engine's own hash cannot hide itself.
    const uint32_t key = 0x73d35a29u;
    uint32_t index = 0;
    // Proves the reference is absent beforehand; otherwise finding it later would not show that
    // setScene added it. The index is only meaningful after a search that succeeds.
    ASSERT_FALSE(m_game->GetSceneRefs().SearchIndex(key, index));
    EXPECT_EQ(Results("user.setScene(u, 'Maps/Cave') ~= nil, user.getSceneName(u)"),
              (std::vector<std::string>{"true", "Maps/Cave"}));
    ASSERT_TRUE(m_game->GetSceneRefs().SearchIndex(key, index));
    EXPECT_EQ(m_game->GetSceneRefs().GetValueAt(index).scene, cave);
    EXPECT_EQ(m_game->GetSceneRefs().GetValueAt(index).flags, 3u);
    EXPECT_EQ(m_user->GetScene(), cave);
}

// A misspelt scene name holding a folder was referenced and then failed to
// load as damaged content; it is the script's mistake, and nothing is
// referenced.
TEST_F(AIScriptAPI_UserTest, AMisspeltFolderSceneIsTheScriptsMistake)
{
    // Both counters are reached through static functions and can hold counts from earlier tests,
    // so they are reset before exact values are expected.
    ContentDamage::Reset();
    ScriptErrors::Reset();
    EXPECT_EQ(Result("user.startScenePreloading(u, 'Art/NoSuch')"), "false");
    EXPECT_EQ(Result("user.setScene(u, 'Art/NoSuch')"), "nil");
    // The two calls fail separately and each records one error: one from the preload and one from
    // the scene change. GetFirst therefore returns the text from the preload.
    EXPECT_EQ(ScriptErrors::GetCount(), 2u);
    EXPECT_NE(std::strstr(ScriptErrors::GetFirst(), "Cannot load scene 'Art/NoSuch': the game has no scene of that name"),
              nullptr)
        << ScriptErrors::GetFirst();
    EXPECT_EQ(m_game->GetSceneRefs().GetCount(), 0u);
    EXPECT_EQ(ContentDamage::GetCount(), 0u);
}

// Passes a native table of mixed values to startScenePreloading and checks which texts become
// models to keep. Of the entries added, 'Bos' names no model, the second 'Boss' is a duplicate and
// 3.0 is no text, so all three are absent from the result.
TEST_F(AIScriptAPI_UserTest, PreloadingKeepsTheTableTextsOnceEach)
{
    Scene* far = NewScene("Far");
    // A scene that already counts as loaded would leave nothing to preload.
    far->SetLoaded(false);
    ObjectModelFactory* models = m_kernel->GetObjectModelFactory();
    // These references keep the three models in existence while the names are looked up; they are
    // given back at the end of the test.
    ObjectModel* held[] = {models->CreateObjectModel(String("Boss"), Object::kTypeShape),
                           models->CreateObjectModel(String("Folder/Guard"), Object::kTypeShape),
                           models->CreateObjectModel(String("Guard"), Object::kTypeShape)};
    // Texts once each, in order; other values, and a name the game has no
    // model of, are passed over.
    AIVariable::Table names;
    AIVariable value;
    for (const char* text : {"Boss", "Folder/Guard", "Bos", "Boss", "", "Guard"})
    {
        // One variable is refilled for every entry, which works because the table keeps each text
        // it was given, as the list read back later shows.
        value.SetStringValue(String(text));
        names.Add(value);
    }
    value.SetNumberValue(3.0f);
    names.Add(value);
    // Publishes the local table to scripts as the global names. The handle points at this
    // variable, so it must not be used after the test returns.
    SetHandle("names", AIScriptHost::kHandleTable, &names);
    EXPECT_EQ(Result("user.startScenePreloading(u, 'Far', names)"), "true");
    EXPECT_EQ(LogCapture::Messages(), (std::vector<std::string>{"Preloading scene: 'Far'"}));
    EXPECT_EQ(m_user->GetPreloadingScene(), far);
    // With no budget argument the scene loads one file per frame.
    EXPECT_EQ(far->GetFilesPerFrame(), 1u);
    std::vector<std::string> kept;
    for (uint32_t i = 0; i < far->GetModelsToKeep().GetCount(); ++i)
        kept.push_back(far->GetModelsToKeep()[i].GetBuffer());
    EXPECT_EQ(kept, (std::vector<std::string>{"Boss", "Folder/Guard", "", "Guard"}));
    // Ends the preload that the call started, so the scene is not left half way through it when
    // the test finishes.
    far->StopPreloading(true);
    for (ObjectModel* model : held)
        model->Release();
}

// Checks the optional file budget, which is truncated to a whole number and held within 1 to 255:
// 7.9 becomes 7, 0.5 would truncate to 0 and is raised to 1, 1000 is cut to 255, and NaN ends up
// as 1.
TEST_F(AIScriptAPI_UserTest, PreloadingClampsTheFileBudget)
{
    Scene* level = NewScene("Level");
    m_user->SetScene(level);
    // The current scene: true, nothing starts.
    EXPECT_EQ(Result("user.startScenePreloading(u, 'Level', nil, 3)"), "true");
    EXPECT_EQ(m_user->GetPreloadingScene(), nullptr);
    // An unknown name without a folder is refused with false, in contrast to the current scene,
    // which counts as success although nothing is started.
    EXPECT_EQ(Result("user.startScenePreloading(u, 'Unknown')"), "false");
    const struct
    {
        const char* scene;
        const char* budget;
        uint32_t expected;
    } budgets[] = {{"Far1", "0.5", 1}, {"Far2", "1000", 255}, {"Far3", "0/0", 1}, {"Far4", "7.9", 7}};
    for (const auto& b : budgets)
    {
        // A fresh scene for every row, so that a budget left by the previous row cannot satisfy
        // the check.
        Scene* far = NewScene(b.scene);
        far->SetLoaded(false);
        Result(std::string("user.startScenePreloading(u, '") + b.scene + "', nil, " + b.budget + ")");
        EXPECT_EQ(far->GetFilesPerFrame(), b.expected) << b.budget;
        far->StopPreloading(true);
    }
}

// Shows that the functions do not agree on which name they take. hasAIModel finds 'Folder/Model'
// by its last part and not by the full name, while enableAIModel and removeAIModel act on the full
// name and ignore the short one. Scripts and callers depend on both behaviours.
TEST_F(AIScriptAPI_UserTest, AIModelsAreFoundByShortOrFullName)
{
    AIModel* folded = NewModel("Folder/Model", {});
    m_user->GetAIController()->AddAIInstance(folded);
    // The rows share state: 'n' is written with the text '4.5' and then read back as 4.5, so the
    // setter accepts text that reads as a number. Writing a number to 'b' is refused. Hero is at
    // index 0 and the folded model at 1, so index 2 lies past the end.
    const struct
    {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"user.getAIModelCount(u)", "2"},
        // -1 reads index 0.
        {"user.getAIModelNameAt(u, -1)", "Hero"},
        {"user.getAIModelNameAt(u, 1)", "Folder/Model"},
        {"user.getAIModelNameAt(u, 2)", ""},
        {"user.hasAIModel(u, 'Model')", "true"},
        {"user.hasAIModel(u, 'Folder/Model')", "false"},
        {"user.hasAIEventHandler(u, 'Hero', 'onEvent')", "true"},
        {"user.hasAIEventHandler(u, 'Hero', 'onOther')", "false"},
        {"user.getAIVariable(u, 'Hero', 's')", "text"},
        {"user.setAIVariable(u, 'Hero', 'n', '4.5')", "true"},
        {"user.getAIVariable(u, 'Hero', 'n')", "4.5"},
        {"user.setAIVariable(u, 'Hero', 'b', 1)", "false"},
        {"user.getAIVariable(u, 'Hero', 'missing')", "nil"},
        {"user.getAIState(u, 'Hero')", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Result(c.expression), c.expected) << c.expression;

    // The short name changes nothing here, so the instance must still be enabled; the full name in
    // the next call disables it.
    Run("user.enableAIModel(u, 'Model', false)");
    EXPECT_TRUE(m_user->GetAIController()->GetAIInstanceAt(1)->IsEnabled());
    Run("user.enableAIModel(u, 'Folder/Model', false)");
    EXPECT_FALSE(m_user->GetAIController()->GetAIInstanceAt(1)->IsEnabled());
    // Again the short name is ignored and the count stays at 2 until the full name is given.
    Run("user.removeAIModel(u, 'Model')");
    EXPECT_EQ(m_user->GetAIController()->GetAIInstanceCount(), 2u);
    Run("user.removeAIModel(u, 'Folder/Model')");
    EXPECT_EQ(Results("user.getAIModelCount(u), user.hasAIModel(u, 'Model')"),
              (std::vector<std::string>{"1", "false"}));
    // Added back by name; a model that does not exist is refused.
    EXPECT_EQ(Result("user.addAIModel(u, 'Folder/Model')"), "true");
    EXPECT_EQ(Result("user.addAIModel(u, 'Missing/None')"), "false");
    EXPECT_EQ(Result("user.getAIModelCount(u)"), "2");
}

// Guards against a handler deleting the instance it is executing in. Begin makes Hero's instance
// the running one, so the removal request must leave it in place.
TEST_F(AIScriptAPI_UserTest, RemovingTheRunningModelIsRefused)
{
    AIInstance* instance = m_user->GetAIController()->GetAIInstanceAt(0);
    Begin(instance);
    Run("user.removeAIModel(u, 'Hero')");
    End();
    EXPECT_EQ(m_user->GetAIController()->GetAIInstanceCount(), 1u);
}

// A table, hash-table or XML variable read by a script stayed a handle to
// the instance's payload after the instance went: the next table or xml call
// read freed memory. Each way an instance goes, with handles to the
// variables, to a nested table and into the document's tree.
TEST_F(AIScriptAPI_UserTest, VariableHandlesStopResolvingHoweverTheirInstanceGoes)
{
    // The script below creates and reads tables, hash tables and XML, and also reaches instances
    // held by objects, so these packages are needed beside the user package.
    ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Object::GetInstance()));
    ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Table::GetInstance()));
    ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_HashTable::GetInstance()));
    ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_XML::GetInstance()));
    // Who holds the instance. It decides how the holder is created and registered below, and
    // whether the script goes through the user or the object package.
    enum Holder
    {
        kUser,
        kRuntimeObject,
        kSceneObject
    };
    Scene* scene = NewScene("Closing");
    // Each row names one way for variable payloads to disappear and supplies the call that
    // triggers it. Rows that go through scripts use the global holder; the native ones use the id
    // or the instance. In the last row the instance itself survives and only its variables are
    // rebuilt, yet handles to the old payloads must still stop resolving.
    const struct
    {
        const char* way;
        Holder holder;
        std::function<void(uint32_t id, AIInstance* instance)> end;
        // The user or object holding the instance goes too: its own handle
        // stops resolving.
        bool holderGoes;
    } ways[] = {
        {"user.removeAIModel", kUser, [&](uint32_t, AIInstance*) { Run("user.removeAIModel(holder, 'Hero')"); },
         false},
        {"object.removeAIModel", kRuntimeObject,
         [&](uint32_t, AIInstance*) { Run("object.removeAIModel(holder, 'Hero')"); }, false},
        {"user destroyed", kUser, [&](uint32_t id, AIInstance*) { EXPECT_TRUE(m_game->DestroyPlayer(id)); }, true},
        {"object destroyed", kRuntimeObject,
         [&](uint32_t id, AIInstance*) { EXPECT_TRUE(m_game->DestroyRuntimeObject(id, false, true)); }, true},
        {"scene closed", kSceneObject, [&](uint32_t, AIInstance*) { scene->Unload(); }, true},
        {"variables rebuilt", kRuntimeObject, [&](uint32_t, AIInstance* instance) { instance->Reset(); }, false},
    };
    // Searches the handle table, whose numbers start at 1, for an entry with this address. The
    // pointer is only compared and never followed, because the holder may already have been
    // destroyed.
    const auto holderResolves = [&](const void* holder) {
        bool found = false;
        for (uint32_t number = 1; number <= m_host->GetHandleCount(); ++number)
            found = found || m_host->GetHandle(number)->pointer == holder;
        return found;
    };
    // One expression reads through all the handles at once, so the same text can be evaluated
    // before the instance goes, after it, and after the attempted writes.
    const std::string live = "table.getSize(tv), table.getSize(inner), hashtable.getSize(hv), table.getSize(hk), "
                             "xml.getRootElement(xv) ~= nil, xml.getElementName(root), xml.getAttributeValue(attr), "
                             "xml.getElementName(child)";
    uint32_t serial = 100;
    for (const auto& w : ways)
    {
        // Serial numbers give the ids 101 to 106, one per row, so no row meets an id used before.
        // Runtime objects also carry the flag bit in their id.
        const uint32_t id = ++serial | (w.holder == kRuntimeObject ? uint32_t(Game::kRuntimeObjectIDFlag) : 0u);
        AIInstance* instance = nullptr;
        const void* holder = nullptr;
        if (w.holder == kUser)
        {
            GamePlayer* user = NewUser(id, {m_model});
            instance = user->GetAIController()->GetAIInstanceAt(0);
            SetHandle("holder", AIScriptHost::kHandleUser, user);
            holder = user;
        }
        else
        {
            // Only the game or the scene keeps the object.
            Object* object = m_kernel->GetObjectFactory()->CreateObject(0, id);
            // The controller has to exist before an instance can be added to it.
            ASSERT_TRUE(object->CreateAIController());
            instance = object->GetAIController()->AddAIInstance(m_model);
            if (w.holder == kSceneObject)
                ASSERT_TRUE(scene->RegisterObject(object, false));
            else
                ASSERT_TRUE(m_game->GetRuntimeObjects().Register(id, object));
            // Gives up the test's own reference. If it were kept, destroying the runtime object or
            // unloading the scene would not end the object's life, and its handle could go on
            // resolving.
            object->Release();
            SetHandle("holder", AIScriptHost::kHandleObject, object);
            holder = object;
        }
        const std::string package = w.holder == kUser ? "user" : "object";
        // Fills the three variables and takes handles at several depths. The table tv receives 1
        // and a nested table, so its size is 2, and inner is that nested table with size 1. The
        // hash table gets one key whose value hk is a table of size 1. The XML text gives the root
        // a, its attribute value v and the child b. Joined, that reads 2,1,1,1,true,a,v,b.
        Run("local get = " + package + ".getAIVariable "
            "tv, hv, xv = get(holder, 'Hero', 't'), get(holder, 'Hero', 'h'), get(holder, 'Hero', 'x') "
            "local n = table.newInstance() table.add(n, 2) table.add(tv, 1) table.add(tv, n) "
            "inner = table.getAt(tv, 1) hashtable.add(hv, 'k', n) hk = hashtable.get(hv, 'k') "
            "xml.createFromString(xv, '<a k=\"v\"><b/></a>') root = xml.getRootElement(xv) "
            "attr = xml.getElementAttributeAt(root, 0) child = xml.getElementChildAt(root, 0)");
        // Every handle must work first; otherwise the defaults expected afterwards would prove
        // nothing.
        ASSERT_EQ(Result("joined(" + live + ")"), "2,1,1,1,true,a,v,b") << w.way;
        // From here the pointers instance and holder may be dangling, so the rest of the loop does
        // not follow them.
        w.end(id, instance);
        EXPECT_EQ(holderResolves(holder), !w.holderGoes) << w.way;
        // Stale handles behave like invalid ones: sizes read 0, the root is nil and the texts are
        // empty.
        EXPECT_EQ(Result("joined(" + live + ")"), "0,0,0,0,false,,,") << w.way;
        // Writes through the stale handles change nothing and reach nothing.
        Run("table.add(tv, 5) table.setAt(inner, 0, 5) hashtable.add(hv, 'z', 1) table.add(hk, 1) "
            "xml.createFromString(xv, '<q/>') xml.appendElementChild(root, 'c', '') "
            "xml.setAttributeValue(attr, 'w') xml.setElementName(child, 'd')");
        EXPECT_EQ(Result("joined(" + live + ")"), "0,0,0,0,false,,,") << w.way;
    }
}

// Walks through storing, reading, removing, listing and clearing environment variables on one
// user. Each step relies on what the earlier ones left, so the counts and positions below change
// if a name is added anywhere.
TEST_F(AIScriptAPI_UserTest, EnvironmentVariablesByNameAndWildcard)
{
    // Six names, chosen so that 'score*' matches three of them while 'Score2' differs in case
    // alone.
    Run("for _, n in ipairs({'score', 'score1', 'scoreMax', 'Score2', 'b', 'ab'}) do "
        "assert(user.setEnvironmentVariable(u, n, 1)) end");
    EXPECT_EQ(Results("user.setEnvironmentVariable(u, 's', 'text'), user.setEnvironmentVariable(u, 'f', false)"),
              (std::vector<std::string>{"true", "true"}));
    EXPECT_EQ(Results("user.getEnvironmentVariable(u, 's'), user.getEnvironmentVariable(u, 'f'), "
                      "user.getEnvironmentVariable(u, 'score'), user.getEnvironmentVariable(u, 'none')"),
              (std::vector<std::string>{"text", "false", "1", "nil"}));
    // A table is no environment value.
    EXPECT_EQ(Result("user.setEnvironmentVariable(u, 's', {})"), "false");
    EXPECT_EQ(LogCapture::Warnings(),
              (std::vector<std::string>{"user.setEnvironmentVariable : invalid variable type."}));
    // The refused table must not disturb the text stored before it.
    EXPECT_EQ(Result("user.getEnvironmentVariable(u, 's')"), "text");

    // Removes score, score1 and scoreMax. The two calls after it match nothing and still return
    // true, so the result does not tell whether a variable was removed.
    EXPECT_EQ(Result("user.unsetEnvironmentVariable(u, 'score*')"), "true");
    EXPECT_EQ(Result("user.unsetEnvironmentVariable(u, 'nothing*')"), "true");
    EXPECT_EQ(Result("user.unsetEnvironmentVariable(u, 'absent')"), "true");
    // Shorter names first, then by bytes.
    EXPECT_EQ(Result("user.getEnvironmentVariableCount(u)"), "5");
    // Eight variables were set and three removed, which leaves the five listed. Index 5 lies past
    // the end and reads as an empty name.
    EXPECT_EQ(Results("user.getEnvironmentVariableNameAt(u, 0), user.getEnvironmentVariableNameAt(u, 1), "
                      "user.getEnvironmentVariableNameAt(u, 2), user.getEnvironmentVariableNameAt(u, 3), "
                      "user.getEnvironmentVariableNameAt(u, 4), user.getEnvironmentVariableNameAt(u, 5)"),
              (std::vector<std::string>{"b", "f", "s", "ab", "Score2", ""}));
    // The status word a variable holds, 1 (none) for a missing one.
    AIVariable loading;
    loading.SetNumberValue(2.0f);
    loading.SetStatusWord(GamePlayer::kStatusLoading);
    // Stored natively because the status has to be set on the value itself. It replaces the
    // existing 'ab', which then reports 2, while 'b', set by a script, reports 0.
    ASSERT_NE(m_user->SetEnvironmentVariable(String("ab"), loading), nullptr);
    EXPECT_EQ(Results("user.getEnvironmentVariableStatus(u, 'b'), user.getEnvironmentVariableStatus(u, 'ab'), "
                      "user.getEnvironmentVariableStatus(u, 'x')"),
              (std::vector<std::string>{"0", "2", "1"}));
    EXPECT_EQ(Results("user.clearEnvironment(u), user.getEnvironmentVariableCount(u)"),
              (std::vector<std::string>{"true", "0"}));
}

// What is left after removing a pattern, in key order; the expected names
// are those fnmatch.fnmatchcase does not match.
TEST_F(AIScriptAPI_UserTest, WildcardRemovalAgreesWithFnmatch)
{
    // The remaining names are listed in the environment's own order, shorter first and then by
    // bytes, so an expected text must follow it. For 'a*b*' the names ab, a*b and abc go, which
    // leaves a,ba,Abc,aXc,cab. Matching is case-sensitive: 'A*' removes Abc alone.
    const struct
    {
        const char* pattern;
        const char* left;
    } cases[] = {
        {"a*", "ba,Abc,cab"},
        {"*b", "a,ba,Abc,aXc,abc"},
        {"*a*", "Abc"},
        {"a*c", "a,ab,ba,Abc,a*b,cab"},
        {"**c", "a,ab,ba,a*b,cab"},
        {"*", ""},
        {"A*", "a,ab,ba,a*b,aXc,abc,cab"},
        {"a*b*", "a,ba,Abc,aXc,cab"},
    };
    // Defines a Lua helper that lists the names. Environment indices start at 0 and run to count -
    // 1, while the Lua table is filled from 1; with an empty environment the loop does not run at
    // all.
    Run("function names() local t = {} for i = 0, user.getEnvironmentVariableCount(u) - 1 do "
        "t[#t + 1] = user.getEnvironmentVariableNameAt(u, i) end return joined(unpack(t)) end");
    for (const auto& c : cases)
    {
        // The same eight names are restored before each pattern so that removals do not add up.
        // The name 'a*b' holds a real star, which is ordinary text on the side of the name.
        Run("user.clearEnvironment(u) for _, n in ipairs({'a', 'ab', 'ba', 'abc', 'aXc', 'cab', 'Abc', 'a*b'}) do "
            "user.setEnvironmentVariable(u, n, true) end");
        EXPECT_EQ(Result(std::string("user.unsetEnvironmentVariable(u, '") + c.pattern + "')"), "true");
        EXPECT_EQ(Result("names()"), c.left) << c.pattern;
    }
}

// Reads the starting texts, then sets name, title and description and reads them back. The number
// 12 given as a description is accepted and returns as the text 12.
TEST_F(AIScriptAPI_UserTest, EnvironmentTextsAndStatus)
{
    EXPECT_EQ(Results("user.getEnvironmentName(u), user.getEnvironmentStatus(u), user.getEnvironmentSaveResult(u)"),
              (std::vector<std::string>{"Default", "0", "0"}));
    EXPECT_EQ(Results("user.setEnvironmentName(u, 'Save1'), user.setEnvironmentTitle(u, 'T'), "
                      "user.setEnvironmentDescription(u, 12)"),
              (std::vector<std::string>{"true", "true", "true"}));
    EXPECT_EQ(Results("user.getEnvironmentName(u), user.getEnvironmentTitle(u), user.getEnvironmentDescription(u)"),
              (std::vector<std::string>{"Save1", "T", "12"}));
    // No host saves environments in this game: refused.
    EXPECT_EQ(Results("user.saveEnvironment(u), user.saveEnvironmentVariable(u, 'a')"),
              (std::vector<std::string>{"false", "false"}));
}

// Every function with a valid user first and hostile values after it:
// nothing may raise a Lua error or crash (meant for ASan and UBSan too).
TEST_F(AIScriptAPI_UserTest, EveryFunctionTakesHostileArgumentsAfterAValidUser)
{
    // The lists cover missing arguments, nil, NaN, numbers far outside integer range, values of
    // the wrong type, handles of the wrong kind, and wildcard or path characters as names. The
    // first argument stays a valid user so that calls get past the handle check.
    const char* const lists[] = {
        "u", "u, nil, nil, nil, nil", "u, 0/0, 0/0, 0/0, 0/0", "u, 1e30, -1e30, 1e30, -1e30",
        "u, {}, print, handle(0), handle(4096)", "u, o, o, o, o", "u, u, u, u, u", "u, 'a*', '*', '', '/'",
    };
    // Functions are taken from the package's own table, so one added later is covered without
    // touching the test.
    const ScriptAPIPackage& package = AIScriptAPI_User::GetInstance();
    // The first pass has a local user and the second a remote one. Nothing is reset between calls,
    // so each function also meets whatever state the earlier ones left.
    for (int remote = 0; remote < 2; ++remote)
    {
        m_user->SetLocal(remote == 0);
        for (uint32_t f = 0; f < package.GetFunctionCount(); ++f)
        {
            for (const char* list : lists)
            {
                // pcall turns a raised Lua error into false, which is stored in a global and read
                // back. The failing line is printed in full so it can be run alone.
                const std::string line = std::string("__ok = pcall(user.") + package.GetFunctionAt(f)->name + ", " +
                                         list + ")";
                Run(line);
                EXPECT_EQ(Global("__ok"), "true") << line;
            }
        }
    }
}

} // namespace

namespace {

// What Tests/Data/Scripts/AIScriptAPIUser.lua reports, in order.
std::vector<std::pair<std::string, std::string>> g_userReports;

// Serves as the script function report(name, value), which expects two arguments. The value goes
// through Lua's own tostring, because lua_tostring alone returns null for nil and booleans. Both
// texts are copied into the vector before the converted value is popped. As a plain function it
// has no fixture to write to, hence the global vector.
int ReportInOrder(lua_State* state)
{
    lua_getglobal(state, "tostring");
    lua_pushvalue(state, 2);
    lua_call(state, 1, 1);
    g_userReports.emplace_back(lua_tostring(state, 1) ? lua_tostring(state, 1) : "", lua_tostring(state, -1));
    lua_pop(state, 1);
    return 0;
}

// Builds a model named Player from a compiled script file, gives it to the user in place of Hero,
// and runs its handler natively instead of sending single lines. It covers the package as a real
// handler would use it, including events sent from inside a handler.
TEST_F(AIScriptAPI_UserTest, ScriptedUserPackage)
{
    // Closes the script context the fixture opened for single lines, since the handler is started
    // through CallHandler here.
    End();
    std::ifstream file(LUMO_TEST_DATA_DIR "/Scripts/AIScriptAPIUser.lua");
    std::stringstream source;
    source << file.rdbuf();
    const std::string chunk = ScriptFixture::CompileChunk(source.str(), "Player_Handler_onTest");
    ASSERT_FALSE(chunk.empty());
    // The compiled chunk must be on disk before GetResource asks for the script of the same name.
    WriteHomeFile("Resources/Scripts/Player_Handler_onTest.lub", chunk);
    AIModel* model = static_cast<AIModel*>(m_factory->CreateResource(kResourceTypeAIModel, String("Player"), true));
    m_models.push_back(model);
    model->AddVariable(String("count"))->defaultValue.SetNumberValue(1.0f);
    Script* script = static_cast<Script*>(
        m_factory->GetResource(kResourceTypeScript, String("Player_Handler_onTest"), String(), false));
    ASSERT_NE(script, nullptr);
    // Both events run the same script, so a ping sent by the test handler comes back into the same
    // file and its reports land in the same list.
    model->AddHandler(String("onTest"), script, 0);
    model->AddHandler(String("onPing"), script, 0);
    // Ends the test's own claim from GetResource once both handlers have been added.
    script->Release();
    // Hero is removed so that the script finds exactly one model, Player, as its 'models' report
    // expects.
    m_user->GetAIController()->RemoveAIInstanceAt(0);
    AIInstance* instance = m_user->GetAIController()->AddAIInstance(model);
    ASSERT_NE(instance, nullptr);
    lua_register(m_host->GetLuaState(), "report", ReportInOrder);
    // The vector is global and outlives a test run, so repeating the test in one process would
    // otherwise add to the old reports.
    g_userReports.clear();
    ASSERT_TRUE(instance->CallHandler("onTest", 0, nullptr));
    // Delivers the event the handler queued, which produces the last ping report.
    Frame(0.0f);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"id", "1,true"},
        {"priority", "44"},
        {"viewport", "false,0,0,1,1"},
        {"models", "1,Player,true"},
        {"variable", "true,3"},
        {"unset", "true,1,Score2,12"},
        {"constants", "-1,1,1"},
        {"bad", "1,-1,0,0,0,0"},
        {"scene", "nil,"},
        {"kept", "1"},
        // The immediate event's handler ran before sendEventImmediate returned;
        // the queued one after the handler, with the table left out.
        {"ping", "now,1"},
        {"afterImmediate", "true"},
        {"ping", "queued,nil"},
    };
    // Comparing the whole list catches a missing, extra or misplaced report, not just a wrong
    // value.
    EXPECT_EQ(g_userReports, expected);
    // Handles made while the handlers ran must not be left behind once the frame is over.
    EXPECT_EQ(m_host->GetHandleCount(), 0u);
}

} // namespace

// The user natives of identity, view and scene through the native table.
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace UserNativeTests {

// Calls the user natives through their slots in the native table and compares the results, turned
// into text, with the expected text. SetUp makes one user, opens a script call and empties the
// log, so a test can compare the complete list of messages with what its own calls produced. The
// tests then mix calls through the table with direct calls on m_user: one side changes the state
// and the other confirms it. Steps within a test often build on the state left by earlier ones, so
// their order matters.
class AINative_UserTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so the failure has to be
        // checked here before the model is used.
        if (HasFatalFailure())
            return;
        // The id 1 comes back in the tests, as the result of user.getID and in the text of the
        // scene change message.
        m_user = NewUser(1, {m_model});
        ASSERT_NE(m_user, nullptr);
        Begin();
        LogCapture::Clear();
    }

    Value U() { return Handle(AIScriptHost::kHandleUser, m_user); }
    Object* NewCamera(uint32_t id) { return NewPlainObject(id, Object::kTypeCamera); }
    // Turns a described handle such as "h7" back into the pointer its entry holds, by looking up
    // number 7 in the host. Results of another form, such as "nil", give nullptr, so comparing
    // with a real object fails instead of throwing.
    void* PointerOf(const std::string& result)
    {
        if (result.empty() || result[0] != 'h')
            return nullptr;
        const AIScriptHost::Handle* entry = m_host->GetHandle(static_cast<uint32_t>(std::stoul(result.substr(1))));
        return entry ? entry->pointer : nullptr;
    }
};

TEST_F(AINative_UserTest, SettersStoreWhatGettersReturn)
{
    // The rows run in order on one user, so a refused setter is checked against the value an
    // earlier row left. Priority and clear mode keep the low byte of the truncated number: 300
    // gives 300 - 256 = 44, -1 gives 255 and 258 gives 2. The number 0 counts as true, which shows
    // because the row before it switched rendering off. A viewport is refused for a negative third
    // value or a NaN fourth one, while first and second values of -3 and 9 and zero sizes are
    // accepted.
    const struct
    {
        const char* set;
        std::vector<Value> arguments;
        const char* result;
        const char* get;
        const char* expected;
    } rows[] = {
        {"user.setRenderPriority", {Number(300)}, "", "user.getRenderPriority", "44"},
        {"user.setRenderPriority", {Number(-1)}, "", "user.getRenderPriority", "255"},
        {"user.setRenderPriority", {Number(12.9f)}, "", "user.getRenderPriority", "12"},
        {"user.setClearMode", {Number(258)}, "", "user.getClearMode", "2"},
        {"user.enableRendering", {Boolean(false)}, "", "user.isRenderingEnabled", "false"},
        {"user.enableRendering", {Number(0)}, "", "user.isRenderingEnabled", "true"},
        {"user.setLocalSoundSourceRolloffFactor", {Number(-2)}, "", "user.getLocalSoundSourceRolloffFactor", "0"},
        {"user.setLocalSoundSourceReferenceDistance", {Number(2.5f)}, "", "user.getLocalSoundSourceReferenceDistance",
         "2.5"},
        {"user.setViewport", {Number(0.5f), Number(0.25f), Number(0.5f), Number(0.75f)}, "true", "user.getViewport",
         "0.5,0.25,0.5,0.75"},
        {"user.setViewport", {Number(0), Number(0), Number(-0.1f), Number(1)}, "false", "user.getViewport",
         "0.5,0.25,0.5,0.75"},
        {"user.setViewport", {Number(0), Number(0), Number(1), Number(NAN)}, "false", "user.getViewport",
         "0.5,0.25,0.5,0.75"},
        {"user.setViewport", {Number(-3), Number(9), Number(0), Number(0)}, "true", "user.getViewport", "-3,9,0,0"},
    };
    for (const auto& row : rows)
    {
        // The number of arguments differs by row, so the slot is called directly with a vector
        // that starts with the user handle.
        std::vector<Value> in = {U()};
        in.insert(in.end(), row.arguments.begin(), row.arguments.end());
        std::string joined;
        const uint32_t slot = SlotOf(row.set);
        m_returned = m_natives.GetSlot(slot)(static_cast<int32_t>(in.size()), in.data(), m_results);
        // No results leave the text empty, which tells a setter that returns nothing from one that
        // returns "nil".
        for (int32_t i = 0; i < m_returned; ++i)
            joined += (i ? "," : "") + Describe(m_results[i]);
        EXPECT_EQ(joined, row.result) << row.set << " " << Describe(row.arguments[0]);
        EXPECT_EQ(Call(row.get, {U()}), row.expected) << row.set << " " << Describe(row.arguments[0]);
    }
    EXPECT_EQ(Call("user.getID", {U()}) + Call("user.isLocal", {U()}), "1true");

    Object* source = NewPlainObject(30);
    Call("user.setLocalSoundSourceObject", {U(), ObjectHandle(source)});
    EXPECT_EQ(PointerOf(Call("user.getLocalSoundSourceObject", {U()})), source);
    // A handle of another kind is not ignored: it clears the source set just before.
    Call("user.setLocalSoundSourceObject", {U(), Handle(AIScriptHost::kHandleUser, m_user)});
    EXPECT_EQ(Call("user.getLocalSoundSourceObject", {U()}), "nil");
}

TEST_F(AINative_UserTest, CamerasFallBackToTheMainCameraAndRefuseOtherObjects)
{
    // With neither an active nor a main camera there is nothing to fall back to.
    EXPECT_EQ(Call("user.getActiveCamera", {U()}), "nil");
    Object* main = NewCamera(20);
    m_user->SetMainCamera(main);
    EXPECT_EQ(PointerOf(Call("user.getActiveCamera", {U()})), main);
    Object* other = NewCamera(21);
    // A camera set explicitly takes precedence over the main camera, which stays set.
    EXPECT_EQ(Call("user.setActiveCamera", {U(), ObjectHandle(other)}), "true");
    EXPECT_EQ(PointerOf(Call("user.getActiveCamera", {U()})), other);
    // Neither an object of another type nor nil clears the choice; both answer false and the
    // earlier camera remains active.
    EXPECT_EQ(Call("user.setActiveCamera", {U(), ObjectHandle(NewPlainObject(22))}), "false");
    EXPECT_EQ(Call("user.setActiveCamera", {U(), Nil()}), "false");
    EXPECT_EQ(m_user->GetActiveCamera(), other);
}

TEST_F(AINative_UserTest, ScenesChangeByReferencedName)
{
    Scene* level = NewScene("Level");
    Scene* island = NewScene("Island");
    // The terrain is what holds the streaming location read below.
    ASSERT_TRUE(island->CreateTerrain());
    m_user->SetScene(level);
    // The user is already in this scene, so the call still answers with its handle but logs no
    // change.
    EXPECT_EQ(PointerOf(Call("user.setScene", {U(), Text("Level")})), level);
    EXPECT_EQ(Call("user.getSceneName", {U()}), "'Level'");
    EXPECT_TRUE(LogCapture::Messages().empty());

    // Only exactly three arguments set the terrain's streaming location.
    EXPECT_EQ(PointerOf(Call("user.setScene", {U(), Text("Island"), Text("http://host/a"), Nil()})), island);
    // The trailing nil counts as a fourth argument, so the location in the third is not stored.
    EXPECT_STREQ(island->GetTerrain()->GetStreamingURL().GetBuffer(), "");
    // Leaves Island so that the next call is a real change of scene again.
    Call("user.setScene", {U(), Text("Level")});
    EXPECT_EQ(PointerOf(Call("user.setScene", {U(), Text("Island"), Text("http://host/chunks")})), island);
    // The stored location gets a closing slash that the argument did not have.
    EXPECT_STREQ(island->GetTerrain()->GetStreamingURL().GetBuffer(), "http://host/chunks/");
    EXPECT_EQ(PointerOf(Call("user.getScene", {U()})), island);
    LogCapture::Clear();

    // An unknown name does not keep the old scene: the user ends up in none, and the change is
    // logged with the name as it was given.
    EXPECT_EQ(Call("user.setScene", {U(), Text("Nowhere")}), "nil");
    EXPECT_EQ(LogCapture::Messages(), (std::vector<std::string>{"Changing user 1 scene to : 'Nowhere'"}));
    EXPECT_EQ(m_user->GetScene(), nullptr);
    EXPECT_EQ(Call("user.getScene", {U()}) + Call("user.getSceneName", {U()}), "nil''");
    // Already in no scene: no change to tell.
    LogCapture::Clear();
    EXPECT_EQ(Call("user.setScene", {U(), Text("Nowhere")}), "nil");
    EXPECT_TRUE(LogCapture::Messages().empty());
}

TEST_F(AINative_UserTest, PreloadingTakesDistinctTextsAndClampsTheBudget)
{
    Scene* level = NewScene("Level");
    m_user->SetScene(level);
    // Preloading the scene the user is in succeeds at once without making it the preloading scene.
    EXPECT_EQ(Call("user.startScenePreloading", {U(), Text("Level"), Nil(), Number(3)}), "true");
    EXPECT_EQ(m_user->GetPreloadingScene(), nullptr);
    EXPECT_EQ(Call("user.startScenePreloading", {U(), Text("Unknown")}), "false");

    // Models the game has, and a misspelt one that is left out.
    ObjectModelFactory* models = Kernel::GetInstance()->GetObjectModelFactory();
    ObjectModel* boss = models->CreateObjectModel(String("Boss"), Object::kTypeShape);
    ObjectModel* guard = models->CreateObjectModel(String("Guard"), Object::kTypeShape);
    AIVariable::Table names;
    AIVariable value;
    // The second "Boss" tests that duplicates are dropped, and the number added after the loop
    // that entries which are not text are skipped. What remains is "Boss;Guard;", in table order.
    for (const char* text : {"Boss", "Guard", "Bos", "Boss"})
    {
        value.SetStringValue(String(text));
        names.Add(value);
    }
    value.SetNumberValue(3.0f);
    names.Add(value);
    // Budgets are truncated and held within 1 to 255: 0.5 becomes 1, 1000 becomes 255 and 12.9
    // becomes 12. NaN and nil give the lowest value, 1.
    const struct
    {
        const char* scene;
        Value budget;
        uint32_t expected;
    } rows[] = {{"Far1", Number(0.5f), 1},  {"Far2", Number(1000), 255}, {"Far3", Number(12.9f), 12},
                {"Far4", Number(NAN), 1},   {"Far5", Nil(), 1}};
    for (const auto& row : rows)
    {
        // A new unloaded scene for each row keeps the budget and model list of one row from
        // passing for those of the next.
        Scene* far = NewScene(row.scene);
        far->SetLoaded(false);
        LogCapture::Clear();
        EXPECT_EQ(Call("user.startScenePreloading",
                       {U(), Text(row.scene), Handle(AIScriptHost::kHandleTable, &names), row.budget}),
                  "true");
        const std::string logged = std::string("Preloading scene: '") + row.scene + "'";
        EXPECT_EQ(LogCapture::Messages(), std::vector<std::string>{logged});
        EXPECT_EQ(far->GetFilesPerFrame(), row.expected) << row.scene;
        std::string kept;
        for (uint32_t i = 0; i < far->GetModelsToKeep().GetCount(); ++i)
            kept += std::string(far->GetModelsToKeep()[i].GetBuffer()) + ";";
        EXPECT_EQ(kept, "Boss;Guard;") << row.scene;
        // Ends this preload before the next row starts another and before the models are released.
        far->StopPreloading(true);
    }
    boss->Release();
    guard->Release();
}

TEST_F(AINative_UserTest, BadAndDistantUsersGetTheDefaults)
{
    Scene* level = NewScene("Level");
    m_user->SetScene(level);
    const Value n = Number(1);
    const struct
    {
        const char* name;
        // Brace initialisation in place keeps the arrays behind these lists alive as long as rows.
        // Lists assigned later from temporaries would dangle.
        std::initializer_list<Value> arguments;
        const char* defaults;
        // True where a valid handle to a user who is not local gives the same default as a bad
        // handle.
        bool distantToo;
    } rows[] = {
        {"user.getSceneName", {U()}, "''", false},
        {"user.isLocal", {U()}, "false", true},
        {"user.getID", {U()}, "0", false},
        {"user.getLocalSoundSourceObject", {U()}, "nil", false},
        {"user.getLocalSoundSourceRolloffFactor", {U()}, "0", false},
        {"user.getLocalSoundSourceReferenceDistance", {U()}, "0", false},
        {"user.setViewport", {U(), n, n, n, n}, "false", true},
        {"user.getViewport", {U()}, "0,0,0,0", true},
        {"user.getClearMode", {U()}, "0", true},
        {"user.isRenderingEnabled", {U()}, "false", true},
        {"user.getRenderPriority", {U()}, "0", true},
        {"user.getActiveCamera", {U()}, "nil", true},
        {"user.setActiveCamera", {U(), n}, "false", true},
        {"user.getScene", {U()}, "nil", true},
        {"user.setScene", {U(), Text("Other")}, "nil", true},
        {"user.startScenePreloading", {U(), Text("Level")}, "false", true},
        {"user.getScenePreloadingStatus", {U()}, "-1", true},
        // Setters: nothing.
        {"user.setLocalSoundSourceObject", {U(), n}, "", false},
        {"user.setLocalSoundSourceRolloffFactor", {U(), n}, "", false},
        {"user.setLocalSoundSourceReferenceDistance", {U(), n}, "", false},
        {"user.setClearMode", {U(), n}, "", true},
        {"user.enableRendering", {U(), Boolean(false)}, "", true},
        {"user.setRenderPriority", {U(), n}, "", true},
    };
    // The scene must exist, or setScene with a bad handle could not be told from a failed lookup
    // by name.
    NewScene("Other");
    for (const auto& row : rows)
        ExpectBadHandlesGive(row.name, row.arguments, 0, row.defaults);
    // Compares what the setter rows would have changed: the scene would be Other, rendering off
    // and the priority 1 instead of 127.
    EXPECT_EQ(m_user->GetScene(), level);
    EXPECT_TRUE(m_user->IsRenderingEnabled());
    EXPECT_EQ(m_user->GetRenderPriority(), 127);
    EXPECT_TRUE(LogCapture::Messages().empty());

    // A distant user: only the rows that serve one answer.
    m_user->SetLocal(false);
    for (const auto& row : rows)
    {
        if (!row.distantToo)
            continue;
        // Copies the row's arguments and puts a handle to the real user first, so a default now
        // comes from the user not being local.
        std::vector<Value> in(row.arguments);
        in[0] = U();
        m_returned = m_natives.GetSlot(SlotOf(row.name))(static_cast<int32_t>(in.size()), in.data(), m_results);
        std::string joined;
        for (int32_t i = 0; i < m_returned; ++i)
            joined += (i ? "," : "") + Describe(m_results[i]);
        EXPECT_EQ(joined, row.defaults) << row.name;
    }
    EXPECT_EQ(m_user->GetScene(), level);
    // Scene name, id and sound source settings are still served for a distant user, and the
    // reference distance can even be changed.
    EXPECT_EQ(Call("user.getSceneName", {U()}) + Call("user.getID", {U()}), "'Level'1");
    Call("user.setLocalSoundSourceReferenceDistance", {U(), Number(4)});
    EXPECT_EQ(Call("user.getLocalSoundSourceReferenceDistance", {U()}), "4");
}

} // namespace UserNativeTests

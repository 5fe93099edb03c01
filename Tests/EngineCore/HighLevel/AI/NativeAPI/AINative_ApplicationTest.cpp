// The application natives through the native table: a game whose current
// user 0 runs "Hero", a second local user 1 and two in-memory scenes.
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/GameOption.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "CRCTablePack.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

class AINative_ApplicationTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        // The user made next gets ID 0, and it is the current user because the game's local user
        // ID is 0 as well.
        ASSERT_EQ(m_game->GetLocalUserID(), 0u);
        m_user = NewUser(0, {m_model});
        m_other = NewUser(1, {});
        ASSERT_NE(m_user, nullptr);
        ASSERT_NE(m_other, nullptr);
        m_level = NewScene("Level");
        m_island = NewScene("Island");
        Begin();
        // Drops what was logged while the scene and users were made, so a test can compare the
        // whole list of messages with its own.
        LogCapture::Clear();
    }

    void* PointerOf(const std::string& result)
    {
        // A described handle is an h followed by its number, so "h12" leads to entry 12 of the
        // host. Anything else, nil among them, gives a null pointer, which lets the tables below
        // use nullptr for "no object".
        if (result.empty() || result[0] != 'h')
            return nullptr;
        const AIScriptHost::Handle* entry = m_host->GetHandle(static_cast<uint32_t>(std::stoul(result.substr(1))));
        return entry ? entry->pointer : nullptr;
    }
    Value UserHandle(GamePlayer* user) { return Handle(AIScriptHost::kHandleUser, user); }
    std::vector<std::string> VariableNames()
    {
        // Names come in the order the table holds them, which is not the order in which they were
        // set.
        std::vector<std::string> names;
        const GamePlayer::VariableTable& variables = m_user->GetEnvironment().variables;
        for (uint32_t i = 0; i < variables.GetCount(); ++i)
            names.push_back(variables.GetKeyAt(i).GetBuffer());
        return names;
    }

    GamePlayer* m_other = nullptr;
    Scene* m_level = nullptr;
    Scene* m_island = nullptr;
};

TEST_F(AINative_ApplicationTest, IdentityAndPackFolder)
{
    // The folder is the path up to the last separator. A file without a folder gives a dot and not
    // an empty text, and backslashes come out as slashes.
    const struct
    {
        const char* path;
        const char* expected;
    } rows[] = {
        {"Packs/Main/Game.gam", "'Packs/Main'"},
        {"Game.gam", "'.'"},
        {"Games\\Demo\\Demo.gam", "'Games/Demo'"},
    };
    for (const auto& row : rows)
    {
        m_game->SetGameFilePath(String(row.path));
        EXPECT_EQ(Call("application.getPackDirectory", {}), row.expected) << row.path;
    }
    // md5sum of the text "12345".
    m_game->SetGameID(12345);
    EXPECT_EQ(Call("application.getUniqueIdentifier", {}), "'827ccb0eea8a706c4c34a16891f84e7b'");
}

TEST_F(AINative_ApplicationTest, UsersByIndexAndByID)
{
    EXPECT_EQ(Call("application.getUserCount", {}), "2");
    // The index and the ID are different things. An index of -1 is raised to 0 and finds the first
    // user, 1.9 is cut to 1, and 2 is past the end. An ID must belong to a user, may be given as
    // text, and gives nil when no user has it, as with 7.
    const struct
    {
        const char* name;
        Value argument;
        GamePlayer* expected;
    } rows[] = {
        {"application.getUserAt", Number(-1), m_user},
        {"application.getUserAt", Number(1.9f), m_other},
        {"application.getUserAt", Number(2), nullptr},
        {"application.getUser", Number(1), m_other},
        {"application.getUser", Text("1"), m_other},
        {"application.getUser", Number(7), nullptr},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PointerOf(Call(row.name, {row.argument})), row.expected) << row.name << Describe(row.argument);
    EXPECT_EQ(PointerOf(Call("application.getCurrentUser", {})), m_user);
}

TEST_F(AINative_ApplicationTest, OnlyALocalUserOtherThanTheCurrentOneIsDestroyed)
{
    // A user that counts as remote once its local flag is off. With users 0 and 1 and the one the
    // native creates, that makes the four expected below.
    GamePlayer* remote = NewUser(5, {});
    remote->SetLocal(false);
    GamePlayer* made = static_cast<GamePlayer*>(PointerOf(Call("application.createUser", {})));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(m_game->GetUserCount(), 4u);

    // Four ways to be refused, all without a result: the current user, a remote user, a handle of
    // another kind, and bad handles. The count afterwards shows that none of them took a user
    // away.
    Call("application.destroyUser", {UserHandle(m_user)});
    Call("application.destroyUser", {UserHandle(remote)});
    Call("application.destroyUser", {ObjectHandle(m_object)});
    ExpectBadHandlesGive("application.destroyUser", {UserHandle(made)}, 0, "");
    EXPECT_EQ(m_game->GetUserCount(), 4u);
    // Read before the call, because the user must not be touched through its pointer once it has
    // been destroyed. The check then looks for the ID.
    const uint32_t id = made->GetID();
    Call("application.destroyUser", {UserHandle(made)});
    EXPECT_EQ(m_game->FindPlayer(id), nullptr);
    EXPECT_EQ(m_game->GetUserCount(), 3u);
}

TEST_F(AINative_ApplicationTest, SceneChangesOfTheCurrentUser)
{
    // The streaming URL is kept by the terrain, so the island needs one for the URL checks below.
    ASSERT_TRUE(m_island->CreateTerrain());
    m_user->SetScene(m_level);
    // The user is in this scene already: the answer is true, but no change is made and nothing is
    // logged.
    EXPECT_EQ(Call("application.setCurrentUserScene", {Text("Level")}), "true");
    EXPECT_TRUE(LogCapture::Messages().empty());

    // Three arguments: the streaming URL is not read.
    EXPECT_EQ(Call("application.setCurrentUserScene", {Text("Island"), Text("http://a/"), Nil()}), "true");
    EXPECT_EQ(LogCapture::Messages(), (std::vector<std::string>{"Changing current user scene to : 'Island'"}));
    // The URL argument was there, but it is taken with two arguments and not with three.
    EXPECT_STREQ(m_island->GetTerrain()->GetStreamingURL().GetBuffer(), "");
    EXPECT_EQ(Call("application.getCurrentUserSceneName", {}), "'Island'");
    EXPECT_EQ(PointerOf(Call("application.getCurrentUserScene", {})), m_island);
    // Leaves the island first, since asking for the scene the user is already in would change
    // nothing.
    Call("application.setCurrentUserScene", {Text("Level")});
    EXPECT_EQ(Call("application.setCurrentUserScene", {Text("Island"), Text("http://host/chunks")}), "true");
    // A slash is added to a URL that does not end in one.
    EXPECT_STREQ(m_island->GetTerrain()->GetStreamingURL().GetBuffer(), "http://host/chunks/");

    LogCapture::Clear();
    // The message is logged before the scene is looked up, so it appears for an unknown name too.
    // The failed change also costs the user the old scene: it is left with none instead of staying
    // in the island.
    EXPECT_EQ(Call("application.setCurrentUserScene", {Text("Nowhere")}), "false");
    EXPECT_EQ(LogCapture::Messages(), (std::vector<std::string>{"Changing current user scene to : 'Nowhere'"}));
    EXPECT_EQ(m_user->GetScene(), nullptr);
    EXPECT_EQ(Call("application.getCurrentUserScene", {}) + Call("application.getCurrentUserSceneName", {}), "nil''");
}

TEST_F(AINative_ApplicationTest, TaggedObjectOfTheCurrentScene)
{
    Object* tagged = NewPlainObject(40, 0, m_level);
    ASSERT_TRUE(m_level->SetObjectTag(String("door"), tagged->GetID()));
    // The tag exists in the level, but the current user is in no scene yet, so there is nowhere to
    // look.
    EXPECT_EQ(Call("application.getCurrentUserSceneTaggedObject", {Text("door")}), "nil");
    m_user->SetScene(m_level);
    EXPECT_EQ(PointerOf(Call("application.getCurrentUserSceneTaggedObject", {Text("door")})), tagged);
    // Tags are compared with their case, so "Door" does not find "door".
    EXPECT_EQ(Call("application.getCurrentUserSceneTaggedObject", {Text("Door")}), "nil");
}

TEST_F(AINative_ApplicationTest, PreloadingPassesDistinctNamesAndClampsTheBudget)
{
    m_user->SetScene(m_level);
    // Asking for the scene the user is in succeeds, while a name without a scene is refused.
    // Neither starts a preload, so the status stays at -1.
    EXPECT_EQ(Call("application.startCurrentUserScenePreloading", {Text("Level")}), "true");
    EXPECT_EQ(Call("application.startCurrentUserScenePreloading", {Text("Unknown")}), "false");
    EXPECT_EQ(Call("application.getCurrentUserScenePreloadingStatus", {}), "-1");

    // Models the game has, and a misspelt one that is left out.
    ObjectModelFactory* models = Kernel::GetInstance()->GetObjectModelFactory();
    ObjectModel* a = models->CreateObjectModel(String("A"), Object::kTypeShape);
    ObjectModel* b = models->CreateObjectModel(String("B"), Object::kTypeShape);
    AIVariable::Table names;
    AIVariable value;
    // Together with the number added below, the list has a name used twice, a name without a model
    // and an entry that is not text. From A, B, C, A and 3, the names A and B remain, in that
    // order.
    for (const char* text : {"A", "B", "C", "A"})
    {
        value.SetStringValue(String(text));
        names.Add(value);
    }
    value.SetNumberValue(3.0f);
    names.Add(value);
    // Given where the list of names belongs, to show that a handle of another kind counts as no
    // names and leaves the argument after it in force.
    AIVariable::HashTable notATable;
    // The budget ends up between 1 and 255: a missing one, 0.5 and the text "abc" give 1, 1000
    // gives 255, and 7.9 gives 7. In the Far6 row the names are dropped but the budget of 2 is
    // still taken.
    const struct
    {
        const char* scene;
        bool withNames;
        bool otherKind;
        std::vector<Value> budget;
        uint32_t expected;
    } rows[] = {
        {"Far1", true, false, {}, 1},
        {"Far2", true, false, {Number(0.5f)}, 1},
        {"Far3", true, false, {Number(1000)}, 255},
        {"Far4", true, false, {Text("abc")}, 1},
        {"Far5", true, false, {Number(7.9f)}, 7},
        {"Far6", true, true, {Number(2)}, 2},
        {"Far7", false, false, {}, 1},
    };
    for (const auto& row : rows)
    {
        // A new scene for each row, marked as not loaded, so the names and the budget read back
        // cannot come from the row before.
        Scene* far = NewScene(row.scene);
        far->SetLoaded(false);
        std::vector<Value> in = {Text(row.scene)};
        if (row.withNames)
            in.push_back(row.otherKind ? Handle(AIScriptHost::kHandleHashTable, &notATable)
                                       : Handle(AIScriptHost::kHandleTable, &names));
        in.insert(in.end(), row.budget.begin(), row.budget.end());
        LogCapture::Clear();
        const uint32_t slot = SlotOf("application.startCurrentUserScenePreloading");
        // The length of the list is the count the native is told of: one argument for Far7, two
        // for Far1 and three for the others.
        ASSERT_EQ(m_natives.GetSlot(slot)(static_cast<int32_t>(in.size()), in.data(), m_results), 1);
        EXPECT_EQ(Describe(m_results[0]), "true") << row.scene;
        EXPECT_EQ(LogCapture::Messages(),
                  (std::vector<std::string>{std::string("Preloading current user scene : '") + row.scene + "'"}));
        EXPECT_EQ(far->GetFilesPerFrame(), row.expected) << row.scene;
        std::vector<std::string> kept;
        for (uint32_t i = 0; i < far->GetModelsToKeep().GetCount(); ++i)
            kept.push_back(far->GetModelsToKeep()[i].GetBuffer());
        // Names are expected only when the row passes a handle of the right kind, and then the
        // same two for each such row.
        const bool expectNames = row.withNames && !row.otherKind;
        const std::vector<std::string> expectedNames = expectNames ? std::vector<std::string>{"A", "B"}
                                                                   : std::vector<std::string>();
        EXPECT_EQ(kept, expectedNames) << row.scene;
        // Ends this preload before the next row asks for another scene.
        far->StopPreloading(true);
    }
    // Held up to here because the expected names depend on models A and B existing while the rows
    // run.
    a->Release();
    b->Release();
}

TEST_F(AINative_ApplicationTest, AIVariablesTakeOnlyValuesOfTheirType)
{
    Object* target = NewPlainObject(41, 0, m_level);
    AIVariable::HashTable hash;
    const Value object = ObjectHandle(target);
    const Value hashHandle = Handle(AIScriptHost::kHandleHashTable, &hash);
    // Whether a value is taken depends on the type of the variable. A number variable takes "12 "
    // with its trailing blank but not "12a", and a text variable takes 3 as "3" but no boolean. A
    // boolean variable refuses the number 1, a table variable refuses a hash table, and an object
    // variable refuses both a number and a hash table. After a refusal the old value must still be
    // there, so the rows of one variable build on each other and their order matters.
    const struct
    {
        const char* variable;
        Value value;
        const char* stored;
        const char* after;
    } rows[] = {
        {"n", Text("12 "), "true", "12"},
        {"n", Text("12a"), "false", "12"},
        {"n", Boolean(true), "false", "12"},
        {"n", Number(-3.5f), "true", "-3.5"},
        {"s", Number(3), "true", "'3'"},
        {"s", Boolean(true), "false", "'3'"},
        {"s", Text("new"), "true", "'new'"},
        {"b", Number(1), "false", "true"},
        {"b", Boolean(false), "true", "false"},
        {"t", hashHandle, "false", ""},
        {"h", hashHandle, "true", ""},
        {"o", Number(1), "false", "nil"},
        {"o", hashHandle, "false", "nil"},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(Call("application.setCurrentUserAIVariable", {Text("Hero"), Text(row.variable), row.value}),
                  row.stored)
            << row.variable << " " << Describe(row.value);
        // An empty text in the row means that the variable is not read back, which is so for the
        // two table kinds.
        if (*row.after)
        {
            EXPECT_EQ(Call("application.getCurrentUserAIVariable", {Text("Hero"), Text(row.variable)}), row.after)
                << row.variable << " " << Describe(row.value);
        }
    }
    AIInstance* instance = m_user->GetAIController()->GetAIInstanceAt(0);
    // The refused hash table must not have changed the type of the variable.
    EXPECT_EQ(instance->GetVariable(String("t"))->GetType(), AIVariable::kTypeTable);

    // An object variable: an object, then nil for the empty reference.
    EXPECT_EQ(Call("application.setCurrentUserAIVariable", {Text("Hero"), Text("o"), object}), "true");
    EXPECT_EQ(PointerOf(Call("application.getCurrentUserAIVariable", {Text("Hero"), Text("o")})), target);
    EXPECT_EQ(Call("application.setCurrentUserAIVariable", {Text("Hero"), Text("o"), Nil()}), "true");
    // Nil empties the reference but the variable stays an object variable, so an object can be
    // stored in it again later.
    EXPECT_EQ(instance->GetVariable(String("o"))->GetObjectID(), 0u);
    EXPECT_EQ(instance->GetVariable(String("o"))->GetType(), AIVariable::kTypeObject);

    // An unknown model reads as nil, writing an unknown variable gives false, and the state of
    // "Hero" is an empty text. The three answers are joined without a separator.
    EXPECT_EQ(Call("application.getCurrentUserAIVariable", {Text("Other"), Text("n")}) +
                  Call("application.setCurrentUserAIVariable", {Text("Hero"), Text("missing"), Number(1)}) +
                  Call("application.getCurrentUserAIState", {Text("Hero")}),
              "nilfalse''");
}

TEST_F(AINative_ApplicationTest, CamerasOfTheCurrentUser)
{
    Object* camera = NewPlainObject(42, Object::kTypeCamera);
    Object* main = m_user->GetMainCamera();
    ExpectBadHandlesGive("application.setCurrentUserActiveCamera", {ObjectHandle(camera)}, 0, "");
    // The handle is good, but the object is not a camera, so it is ignored like the bad handles
    // above.
    Call("application.setCurrentUserActiveCamera", {ObjectHandle(m_object)});
    EXPECT_EQ(m_user->GetActiveCamera(), nullptr);
    Call("application.setCurrentUserActiveCamera", {ObjectHandle(camera)});
    EXPECT_EQ(m_user->GetActiveCamera(), camera);
    // The native and the user agree as long as a camera has been made active. After the reset they
    // part: the user has no active camera, while the native falls back to the main one.
    EXPECT_EQ(PointerOf(Call("application.getCurrentUserActiveCamera", {})), camera);
    Call("application.resetCurrentUserActiveCamera", {});
    EXPECT_EQ(m_user->GetActiveCamera(), nullptr);
    EXPECT_EQ(PointerOf(Call("application.getCurrentUserActiveCamera", {})), main);
    EXPECT_EQ(PointerOf(Call("application.getCurrentUserMainCamera", {})), main);
}

// A 320 x 480 main target with a full viewport.
TEST_F(AINative_ApplicationTest, ViewportSwapsItsSidesOnAQuarterTurn)
{
    const char* const names[] = {"application.getCurrentUserViewportWidth", "application.getCurrentUserViewportHeight",
                                 "application.getCurrentUserViewportAspectRatio"};
    // Width, height and aspect ratio joined by commas, read anew on each call so that one lambda
    // serves every state of the device.
    auto view = [&]() {
        std::string joined;
        for (const char* name : names)
            joined += (joined.empty() ? "" : ",") + Call(name, {});
        return joined;
    };
    // There is no main target yet. The sizes are 0, and the ratio is 1 instead of a division by
    // zero.
    EXPECT_EQ(view(), "0,0,1");
    GFXRenderTarget* target = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    target->SetSize(320, 480);
    target->SetViewport({0.0f, 0.0f, 1.0f, 1.0f});
    m_kernel->SetMainRenderTarget(target);
    // Gives up the test's own reference. The kernel holds the target from here on, until it is set
    // back to null below.
    target->Release();
    GFXDevice* device = m_kernel->GetGFXDevice();
    // Upright and upside down keep the sides, so the ratio is 320 / 480 = 0.666667. A quarter turn
    // either way swaps them, which gives 480 / 320 = 1.5.
    const struct
    {
        int16_t rotation;
        const char* expected;
    } rows[] = {{0, "320,480,0.666667"}, {180, "320,480,0.666667"}, {90, "480,320,1.5"}, {-90, "480,320,1.5"}};
    for (const auto& row : rows)
    {
        device->SetRotationAngle(row.rotation);
        EXPECT_EQ(view(), row.expected) << row.rotation;
    }
    // The device and the main target belong to the kernel, so both changes are undone here.
    device->SetRotationAngle(0);
    m_kernel->SetMainRenderTarget(nullptr);
}

TEST_F(AINative_ApplicationTest, EnvironmentVariablesByTypeAndByPattern)
{
    // Setting a name that does not exist creates the variable, and its type follows the value
    // given. None of these three types may cause a warning.
    const struct
    {
        const char* name;
        Value value;
        const char* readBack;
    } rows[] = {
        {"n", Number(2.5f), "2.5"},
        {"s", Text("text"), "'text'"},
        {"b", Boolean(false), "false"},
    };
    for (const auto& row : rows)
    {
        Call("application.setCurrentUserEnvironmentVariable", {Text(row.name), row.value});
        EXPECT_EQ(Call("application.getCurrentUserEnvironmentVariable", {Text(row.name)}), row.readBack);
    }
    EXPECT_TRUE(LogCapture::Warnings().empty());
    // Index 0 gives "b" although "n" was set first, so indexes follow the order of the table.
    // Index 3 is one past the end and gives an empty text.
    EXPECT_EQ(Call("application.getCurrentUserEnvironmentVariableCount", {}) + "," +
                  Call("application.getCurrentUserEnvironmentVariableNameAt", {Number(0)}) + "," +
                  Call("application.getCurrentUserEnvironmentVariableNameAt", {Number(3)}),
              "3,'b',''");

    // Nil and handles: the warning, a new variable left empty, an old one kept.
    Call("application.setCurrentUserEnvironmentVariable", {Text("empty"), Nil()});
    Call("application.setCurrentUserEnvironmentVariable", {Text("n"), ObjectHandle(m_object)});
    const std::string warning = "application.setCurrentUserEnvironmentVariable : invalid variable type.";
    EXPECT_EQ(LogCapture::Warnings(), (std::vector<std::string>{warning, warning}));
    // The new variable exists and reads as nil, "n" still has its 2.5, and the count has grown
    // from 3 to 4. Joined without a separator, this reads nil2.54.
    EXPECT_EQ(Call("application.getCurrentUserEnvironmentVariable", {Text("empty")}) +
                  Call("application.getCurrentUserEnvironmentVariable", {Text("n")}) +
                  Call("application.getCurrentUserEnvironmentVariableCount", {}),
              "nil2.54");
    // The status is 0 for a variable that exists and 1 for one that does not.
    EXPECT_EQ(Call("application.getCurrentUserEnvironmentVariableStatus", {Text("n")}) +
                  Call("application.getCurrentUserEnvironmentVariableStatus", {Text("missing")}),
              "01");

    // Removes the four variables from above, so the lists compared below hold just the names set
    // from here on.
    Call("application.clearCurrentUserEnvironment", {});
    for (const char* name : {"score", "score1", "scoreMax", "Score2", "best"})
        Call("application.setCurrentUserEnvironmentVariable", {Text(name), Number(1)});
    // The star stands for any ending, an empty one included: "score", "score1" and "scoreMax" go.
    // "Score2" stays, because the case of the letters counts.
    Call("application.unsetCurrentUserEnvironmentVariable", {Text("score*")});
    EXPECT_EQ(VariableNames(), (std::vector<std::string>{"best", "Score2"}));
    // Without a star, the name has to match as a whole.
    Call("application.unsetCurrentUserEnvironmentVariable", {Text("best")});
    EXPECT_EQ(VariableNames(), (std::vector<std::string>{"Score2"}));
}

TEST_F(AINative_ApplicationTest, EnvironmentTextsURLAndStorage)
{
    Call("application.setCurrentUserEnvironmentName", {Text("Save1")});
    Call("application.setCurrentUserEnvironmentTitle", {Text("Title")});
    // A number is accepted for a text and stored as its digits.
    Call("application.setCurrentUserEnvironmentDescription", {Number(7)});
    Call("application.setCurrentUserEnvironmentURL", {Text("http://env/")});
    EXPECT_EQ(Call("application.getCurrentUserEnvironmentName", {}) + Call("application.getCurrentUserEnvironmentURL", {}),
              "'Save1''http://env/'");
    // The title and the description are read from the user's environment itself, so these checks
    // do not pass through a getter.
    EXPECT_STREQ(m_user->GetEnvironment().title.GetBuffer(), "Title");
    EXPECT_STREQ(m_user->GetEnvironment().description.GetBuffer(), "7");
    std::string checks;
    for (const char* name : {"application.checkCurrentUserEnvironmentLocalStorageDevice",
                             "application.checkCurrentUserEnvironmentLocalStorageSpace",
                             "application.checkCurrentUserEnvironmentLocalStorageWriteAccess",
                             "application.checkCurrentUserEnvironmentLocalStorageExistence",
                             "application.checkCurrentUserEnvironmentLocalStorageValidity"})
        checks += Call(name, {});
    // All five checks answer true although this test has saved nothing, so a true for existence
    // does not mean that there is a save.
    EXPECT_EQ(checks, "truetruetruetruetrue");
    // Without the game's save callback nothing is saved.
    EXPECT_EQ(Call("application.saveCurrentUserEnvironment", {}), "false");
}

TEST_F(AINative_ApplicationTest, OptionsAreStoredAsTheirSlotHoldsThem)
{
    // Each slot is 32 raw bits, and the option decides how a number is put into them. The textures
    // quality is unsigned, so -2 becomes 0, while the network streams are signed and keep -1 as
    // 0xFFFFFFFF. The mipmap bias holds the bits of a float: -0.5 is 0xbf000000 and reads back as
    // -0.5. A whole-number slot cuts 64.9 to 64. A boolean true counts as 1, and the text "3" is
    // not converted and gives 0.
    const struct
    {
        Value option;
        Value value;
        uint32_t slot;
        uint32_t raw;
        const char* readBack;
    } rows[] = {
        {Number(kOptionTexturesQuality), Number(-2), kOptionTexturesQuality, 0, "0"},
        {Number(kOptionNetworkStreams), Number(-1), kOptionNetworkStreams, 0xFFFFFFFFu, "-1"},
        {Number(kOptionTexturesMipmapBias), Number(-0.5f), kOptionTexturesMipmapBias, 0xbf000000u, "-0.5"},
        {Number(kOptionTexturesQuality), Boolean(true), kOptionTexturesQuality, 1, "1"},
        {Number(kOptionTexturesQuality), Text("3"), kOptionTexturesQuality, 0, "0"},
        {Number(kOptionStereoscopic3DDistortionCenterOffsetY), Number(0.25f),
         kOptionStereoscopic3DDistortionCenterOffsetY, 0x3e800000u, "0.25"},
        {Number(kOptionMaxLightmapSize), Number(64.9f), kOptionMaxLightmapSize, 64, "64"},
    };
    for (const auto& row : rows)
    {
        Call("application.setOption", {row.option, row.value});
        EXPECT_EQ(m_game->GetOption(row.slot), row.raw) << row.slot << " " << Describe(row.value);
        EXPECT_EQ(Call("application.getOption", {row.option}), row.readBack) << row.slot;
    }
    // The whole set is noted, because a write to an index that is no option could end up in any of
    // the slots.
    std::vector<uint32_t> before;
    for (uint32_t i = 0; i < kOptionCount; ++i)
        before.push_back(m_game->GetOption(i));
    Call("application.setOption", {Number(96), Number(5)});
    for (uint32_t i = 0; i < kOptionCount; ++i)
        EXPECT_EQ(m_game->GetOption(i), before[i]) << i;
    // Reading such an index gives 0, and the 5 passed above is not to be found anywhere.
    EXPECT_EQ(Call("application.getOption", {Number(96)}), "0");
}

// Overlay movies through the host's callbacks: this one plays what it is given.
struct OverlayRecord
{
    std::vector<std::string> calls;
};
int PlayOverlay(Game*, const String& path, void* record)
{
    // The record is the pointer handed over along with the callback, so the type it is cast to
    // must match what the test registers.
    static_cast<OverlayRecord*>(record)->calls.push_back(std::string("play ") + path.GetBuffer());
    // A result other than 0 reports success, which the native passes on as true.
    return 1;
}
void StopOverlay(Game*, void* record) { static_cast<OverlayRecord*>(record)->calls.push_back("stop"); }

TEST_F(AINative_ApplicationTest, OverlayMovieAndAudioListener)
{
    // Lives on the stack while the game holds its address, so both callbacks have to be taken away
    // again before the test ends.
    OverlayRecord record;
    m_game->SetPlayOverlayMovieCallback(&PlayOverlay, &record);
    m_game->SetStopOverlayMovieCallback(&StopOverlay, &record);
    EXPECT_EQ(Call("application.isOverlayMoviePlaying", {}), "false");
    EXPECT_EQ(Call("application.playOverlayExternalMovie", {Text("intro.mp4")}), "true");
    // The callbacks just write down their calls, so the playing state must be kept by the game
    // itself: a successful play turns it on and a stop turns it off.
    EXPECT_EQ(Call("application.isOverlayMoviePlaying", {}), "true");
    Call("application.stopOverlayMovie", {});
    EXPECT_EQ(Call("application.isOverlayMoviePlaying", {}), "false");
    // A play stops whatever played before it.
    EXPECT_EQ(record.calls, (std::vector<std::string>{"stop", "play intro.mp4", "stop"}));
    m_game->SetPlayOverlayMovieCallback(nullptr, nullptr);
    m_game->SetStopOverlayMovieCallback(nullptr, nullptr);

    // The answer is true for a good object, and the getter then gives back that same object.
    EXPECT_EQ(Call("application.setAudioListenerObject", {ObjectHandle(m_object)}), "true");
    EXPECT_EQ(PointerOf(Call("application.getAudioListenerObject", {})), m_object);
    // A bad handle, nil included, detaches the listener and is still true.
    ExpectBadHandlesGive("application.setAudioListenerObject", {ObjectHandle(m_object)}, 0, "true");
    EXPECT_EQ(m_game->GetAudioListenerObject(), nullptr);
    Call("application.setAudioListenerObject", {ObjectHandle(m_object)});
    EXPECT_EQ(Call("application.setAudioListenerObject", {Nil()}), "true");
    EXPECT_EQ(Call("application.getAudioListenerObject", {}), "nil");
}

TEST_F(AINative_ApplicationTest, ReferencesByTheGameFileOrByThePacks)
{
    // Collects the file names the pack is asked for, in order, so that the search itself can be
    // checked at the end.
    std::vector<std::string> asked;
    ASSERT_TRUE(m_kernel->GetFileManager()->AddPakFile(new CRCTablePack(
        {{"Sub/Resources/Textures/Wall.jpg", 7},
         {"Sub/Models/Tree.mdo", 8},
         {"Models/Rock.mdo", 9},
         {"Sub/Models/Sub/.mdo", 10}},
        &asked)));
    // These go into the game file's own list, which is looked up by name and type together:
    // "Listed" is found as a material but not as a texture.
    EXPECT_TRUE(m_game->AddReferencedFile(kResourceTypeMaterial, String("Listed")));
    EXPECT_TRUE(m_game->AddReferencedFile(0, String("Odd")));
    EXPECT_TRUE(m_game->AddReferencedModel(String("ListedModel")));
    // A folder in front of a name selects a pack folder, and the kind of file sets the rest of the
    // path. The texture "Sub/Wall" is looked for in Sub/Resources/Textures, the model "Sub/Tree"
    // in Sub/Models and "Rock" in Models. "Tree" without its folder is therefore not found. Types
    // 0 and 25 have no place in the packs, so for them "Sub/Wall" is not found.
    const struct
    {
        const char* name;
        Value resource;
        Value type;
        const char* expected;
    } rows[] = {
        {"application.isResourceReferenced", Text("Listed"), Number(kResourceTypeMaterial), "true"},
        {"application.isResourceReferenced", Text("Listed"), Number(kResourceTypeTexture), "false"},
        {"application.isResourceReferenced", Text("Sub/Wall"), Number(kResourceTypeTexture), "true"},
        {"application.isResourceReferenced", Text("Sub/Wall"), Number(0), "false"},
        {"application.isResourceReferenced", Text("Sub/Wall"), Number(25), "false"},
        // Outside the pack types the game file's list still answers.
        {"application.isResourceReferenced", Text("Odd"), Number(0), "true"},
        {"application.isModelReferenced", Text("ListedModel"), Nil(), "true"},
        {"application.isModelReferenced", Text("Sub/Tree"), Nil(), "true"},
        {"application.isModelReferenced", Text("Rock"), Nil(), "true"},
        {"application.isModelReferenced", Text("Tree"), Nil(), "false"},
        {"application.isModelReferenced", Text("Sub/"), Nil(), "true"}, // the folder part was lost
    };
    for (const auto& row : rows)
        EXPECT_EQ(Call(row.name, {row.resource, row.type}), row.expected)
            << row.name << " " << Describe(row.resource) << " " << Describe(row.type);
    // The texture's extensions in the factory's order, up to the one found.
    asked.clear();
    Call("application.isResourceReferenced", {Text("Sub/Wall"), Number(kResourceTypeTexture)});
    EXPECT_EQ(asked, (std::vector<std::string>{"Sub/Resources/Textures/Wall.tga", "Sub/Resources/Textures/Wall.jpg"}));
}

TEST_F(AINative_ApplicationTest, ResourcesFrameTimeAndGameControl)
{
    // The rows run in order, and a getter checks the setter above it. A frame time factor of -2
    // and a total time of -5 both become 0. For the average frame time switch a number counts as
    // true, even 0, while nil counts as false.
    const struct
    {
        const char* name;
        std::vector<Value> arguments;
        const char* expected;
    } rows[] = {
        {"application.getLoadedResourceCount", {Number(1000)}, "0"},
        {"application.getLoadedResourceCount", {Number(0)}, "0"},
        {"application.getResourceProperty", {Text("Wall"), Number(kResourceTypeTexture), Number(1)}, "nil"},
        {"application.isModelLoaded", {Text("NoSuchModel")}, "false"},
        {"application.isResourceLoaded", {Text("NoSuchTexture"), Number(kResourceTypeTexture)}, "false"},
        {"application.isPluginRegistered", {Text("none")}, "false"},
        {"application.setFrameTimeFactor", {Number(-2)}, ""},
        {"application.getFrameTimeFactor", {}, "0"},
        {"application.setFrameTimeFactor", {Number(2)}, ""},
        {"application.getFrameTimeFactor", {}, "2"},
        {"application.resetTotalFrameTime", {Number(-5)}, ""},
        {"application.getTotalFrameTime", {}, "0"},
        {"application.setUseAverageFrameTime", {Number(0)}, ""},
        {"application.getUseAverageFrameTime", {}, "true"},
        {"application.setUseAverageFrameTime", {Nil()}, ""},
        {"application.getUseAverageFrameTime", {}, "false"},
    };
    for (const auto& row : rows)
    {
        std::vector<Value> in = row.arguments;
        const uint32_t slot = SlotOf(row.name);
        ASSERT_NE(m_natives.GetSlot(slot), nullptr) << row.name;
        // A native without arguments is given a null pointer along with the count 0, so it must
        // not read its arguments before looking at the count.
        m_returned = m_natives.GetSlot(slot)(static_cast<int32_t>(in.size()), in.empty() ? nullptr : in.data(),
                                             m_results);
        std::string joined;
        for (int32_t i = 0; i < m_returned; ++i)
            joined += (i ? "," : "") + Describe(m_results[i]);
        EXPECT_EQ(joined, row.expected) << row.name;
    }

    // A queued event is delivered at once.
    Send(m_object, "Hero", "onEvent");
    // Called for its effect: what was traced so far is dropped, so the next call shows just what
    // the flush delivered.
    Trace();
    Call("application.flushAIEvents", {});
    EXPECT_EQ(Trace(), "onEvent;");

    Call("application.restart", {Text("High")});
    EXPECT_TRUE(m_game->IsRestartRequested());
    EXPECT_STREQ(m_game->GetDataProfileName().GetBuffer(), "High");
    // Leaving the argument out keeps the profile name, whereas passing nil clears it. The native
    // tells the two apart by the count.
    Call("application.restart", {});
    EXPECT_STREQ(m_game->GetDataProfileName().GetBuffer(), "High");
    Call("application.restart", {Nil()});
    EXPECT_STREQ(m_game->GetDataProfileName().GetBuffer(), "");
    // Asking for a restart, even three times, must not count as asking to quit.
    EXPECT_FALSE(m_game->IsQuitRequested());
    Call("application.quit", {});
    EXPECT_TRUE(m_game->IsQuitRequested());
}

TEST_F(AINative_ApplicationTest, WithoutAGameEveryNativeGivesItsDefault)
{
    // Read while the game is still current, to be compared once the natives have run without it.
    const uint32_t quality = m_game->GetOption(kOptionTexturesQuality);
    // The game itself lives on and is just no longer the kernel's current one, so m_game and
    // m_user can still be used for the checks at the end.
    m_kernel->SetCurrentGame(nullptr);
    // The defaults are not all zero or empty, and a script can tell some of them from real
    // answers: the preloading status is -1, the status of a variable is 1 as for a missing one,
    // and the frame time factor is 1, so that multiplying by it changes nothing.
    const struct
    {
        const char* name;
        std::vector<Value> arguments;
        const char* expected;
    } rows[] = {
        {"application.getName", {}, "''"},
        {"application.getPackDirectory", {}, "''"},
        {"application.getUniqueIdentifier", {}, "''"},
        {"application.getUserCount", {}, "0"},
        {"application.getUserAt", {Number(0)}, "nil"},
        {"application.getUser", {Number(0)}, "nil"},
        {"application.getCurrentUser", {}, "nil"},
        {"application.createUser", {}, "nil"},
        {"application.getCurrentUserScene", {}, "nil"},
        {"application.getCurrentUserSceneName", {}, "''"},
        {"application.setCurrentUserScene", {Text("Level")}, "false"},
        {"application.startCurrentUserScenePreloading", {Text("Level")}, "false"},
        {"application.getCurrentUserScenePreloadingStatus", {}, "-1"},
        {"application.getCurrentUserAIVariable", {Text("Hero"), Text("n")}, "nil"},
        {"application.setCurrentUserAIVariable", {Text("Hero"), Text("n"), Number(2)}, "false"},
        {"application.getCurrentUserAIState", {Text("Hero")}, "''"},
        {"application.getCurrentUserMainCamera", {}, "nil"},
        {"application.getCurrentUserActiveCamera", {}, "nil"},
        {"application.getCurrentUserEnvironmentVariableCount", {}, "0"},
        {"application.getCurrentUserEnvironmentVariableNameAt", {Number(0)}, "''"},
        {"application.getCurrentUserEnvironmentVariable", {Text("n")}, "nil"},
        {"application.getCurrentUserEnvironmentVariableStatus", {Text("n")}, "1"},
        {"application.getCurrentUserEnvironmentName", {}, "''"},
        {"application.getCurrentUserEnvironmentURL", {}, "''"},
        {"application.saveCurrentUserEnvironment", {}, "false"},
        {"application.loadCurrentUserEnvironment", {Text("x")}, "false"},
        {"application.getOption", {Number(1)}, "0"},
        {"application.isOverlayMoviePlaying", {}, "false"},
        {"application.playOverlayExternalMovie", {Text("a.mp4")}, "false"},
        {"application.getAudioListenerObject", {}, "nil"},
        {"application.isModelReferenced", {Text("Rock")}, "false"},
        {"application.isResourceReferenced", {Text("Wall"), Number(1)}, "false"},
        {"application.saveCurrentUserViewportToTexture", {Text("T"), Number(4), Number(4)}, "false"},
        {"application.getLastFrameTime", {}, "0"},
        {"application.getAverageFrameTime", {}, "0"},
        {"application.getTotalFrameTime", {}, "0"},
        {"application.getFrameTimeFactor", {}, "1"},
        {"application.getUseAverageFrameTime", {}, "false"},
        {"application.isPluginRegistered", {Text("none")}, "false"},
        // Setters without a game change nothing and write nothing.
        {"application.setOption", {Number(1), Number(quality + 1)}, ""},
        {"application.setCurrentUserEnvironmentVariable", {Text("n"), Number(1)}, ""},
        {"application.destroyUser", {Nil()}, ""},
        {"application.setFrameTimeFactor", {Number(3)}, ""},
        {"application.restart", {Text("Low")}, ""},
        {"application.quit", {}, ""},
        {"application.flushAIEvents", {}, ""},
    };
    for (const auto& row : rows)
    {
        std::vector<Value> in = row.arguments;
        const uint32_t slot = SlotOf(row.name);
        // A fatal check, since calling an empty slot would end the whole test run, while this
        // names the native that is missing.
        ASSERT_NE(m_natives.GetSlot(slot), nullptr) << row.name;
        m_returned = m_natives.GetSlot(slot)(static_cast<int32_t>(in.size()), in.empty() ? nullptr : in.data(),
                                             m_results);
        std::string joined;
        for (int32_t i = 0; i < m_returned; ++i)
            joined += (i ? "," : "") + Describe(m_results[i]);
        EXPECT_EQ(joined, row.expected) << row.name;
    }
    // Puts the game back before the checks, so that they and the teardown run with it in place.
    m_kernel->SetCurrentGame(m_game);
    // The setters in the table had valid arguments, so a value changed here would mean that one of
    // them reached the game by another way than the kernel.
    EXPECT_EQ(m_game->GetOption(kOptionTexturesQuality), quality);
    EXPECT_EQ(m_user->GetEnvironment().variables.GetCount(), 0u);
    EXPECT_FALSE(m_game->IsRestartRequested());
    EXPECT_FALSE(m_game->IsQuitRequested());
}

// Every slot of the package has its native but the empty 105.
TEST_F(AINative_ApplicationTest, EveryApplicationSlotIsFilled)
{
    uint32_t filled = 0;
    for (uint32_t slot = 40; slot <= 121; ++slot)
        filled += m_natives.GetSlot(slot) != nullptr ? 1 : 0;
    // Slots 40 to 121 are 121 - 40 + 1 = 82, and one of them is empty. A native added to the
    // package changes this number or the range above.
    EXPECT_EQ(filled, 81u);
    EXPECT_EQ(m_natives.GetSlot(105), nullptr);
}

} // namespace

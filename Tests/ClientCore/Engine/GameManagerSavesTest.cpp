/*
 * Checks that a game manager writes a player's variables to .kvs files in the Saves folder of the
 * home directory and reads them back. The fixture attaches the manager to the game and to a
 * network manager, and its small helpers work on the same user environment that saves read and
 * loads replace. A typical test sets variables, saves, clears the environment so that nothing left
 * in memory can satisfy the checks, then loads and compares. File bytes, log lines and status
 * words are checked beside the return values. The form encoding test needs no game and stands
 * outside the fixture.
 */
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/NetworkManager.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "GameFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace Orrery::ClientCore;
using namespace Orrery::EngineCore;

namespace {

// Compares whole lines, so a test using it fixes the exact wording and path of the warning, not
// just a part of it.
bool SavesHasWarning(const std::string& text)
{
    for (const std::string& line : LogCapture::Warnings())
    {
        if (line == text)
            return true;
    }
    return false;
}

// A game manager with its network manager over the fixture's game; the
// local user 0 holds the variables under test.
class GameManagerSavesTest : public GameFixture::Test
{
protected:
    void SetUp() override
    {
        GameFixture::Test::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function; without this check
        // the code below would go on with a game that may not exist.
        if (HasFatalFailure())
            return;
        m_manager.SetNetworkManager(&m_network);
        m_manager.SetGame(m_game, String("file:///x/Main.kvk"));
        m_user = NewUser(0, {});
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests use m_user
        // without checking it.
        ASSERT_NE(m_user, nullptr);
        // Appended without a separator, so m_home has to end in a slash.
        m_folder = m_home + "Saves/";
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the game is detached while it still exists, before the base
        // class tears it down, and then the network manager.
        m_manager.SetGame(nullptr, String());
        m_manager.SetNetworkManager(nullptr);
        GameFixture::Test::TearDown();
    }

    // The argument's type picks the overload and so the variable's type. Write numbers as 1.0f: a
    // plain 1 or 1.0 converts equally well to float and bool, and the call would be ambiguous.
    void Set(const char* name, float number)
    {
        AIVariable v;
        v.SetNumberValue(number);
        m_user->SetEnvironmentVariable(String(name), v);
    }
    void Set(const char* name, const char* text)
    {
        AIVariable v;
        v.SetStringValue(String(text));
        m_user->SetEnvironmentVariable(String(name), v);
    }
    void Set(const char* name, bool flag)
    {
        AIVariable v;
        v.SetBooleanValue(flag);
        m_user->SetEnvironmentVariable(String(name), v);
    }
    // Returns null for a name that is not in the table. The pointer leads into the user's own
    // table, so fetch it again after a clear or a load instead of keeping it.
    const AIVariable* Get(const char* name) const
    {
        uint32_t index;
        const GamePlayer::VariableTable& table = m_user->GetEnvironment().variables;
        // The index is read only when the search succeeds; it is not initialised before.
        return table.SearchIndex(String(name), index) ? &table.GetValueAt(index) : nullptr;
    }
    uint32_t Count() const { return m_user->GetEnvironment().variables.GetCount(); }
    // A format-1 file of the environment, compressed by python's zlib.
    void ForgeFormatOne(const std::string& xml, const std::string& environment) const
    {
        const std::string path = m_folder + environment + ".kvs";
        CommandOracle::WriteFile(path + ".xml", xml.data(), xml.size());
        // Writes the format byte 1, the uncompressed length as four little-endian bytes and the
        // zlib stream; "<R/>" gives the length bytes 04 00 00 00. The XML goes through a file of
        // its own, so its quotes need no escaping for the shell. The callers create the save
        // folder first.
        CommandOracle::Run("python3 -c \"import zlib,struct,sys; x=open(sys.argv[1],'rb').read(); "
                           "open(sys.argv[2],'wb').write(b'\\x01'+struct.pack('<I',len(x))+zlib.compress(x))\" " +
                           path + ".xml " + path);
    }

    // Declared before the manager that points to it: members are destroyed in reverse order, so it
    // outlives the manager.
    NetworkManager m_network;
    GameManager m_manager;
    GamePlayer* m_user = nullptr;
    std::string m_folder;
};

TEST_F(GameManagerSavesTest, SavedEnvironmentLoadsBackReady)
{
    Set("x", 1.5f);
    Set("s", "abc");
    Set("b", true);
    ASSERT_TRUE(m_manager.SaveEnvironment(m_user, String("env")));
    const std::string bytes = CommandOracle::ReadFile(m_folder + "env.kvs");
    // The header takes five bytes, one for the format and four for the size. This check also keeps
    // the reads below inside the string.
    ASSERT_GT(bytes.size(), 5u);
    EXPECT_EQ(bytes[0], 2);
    // 0x26 is 38, the size of the body before compression, stored with its lowest byte first.
    EXPECT_EQ(bytes.substr(1, 4), std::string("\x26\0\0\0", 4));
    EXPECT_TRUE(LogCapture::Logged('M', "Wrote local player environment " + m_folder + "env.kvs."));

    // From here on the values can only come from the file.
    m_user->ClearEnvironment();
    ASSERT_TRUE(m_manager.LoadEnvironment(m_user, String("env")));
    ASSERT_EQ(Count(), 3u);
    EXPECT_EQ(Get("x")->GetNumberValue(), 1.5f);
    EXPECT_STREQ(Get("s")->GetStringValue().GetBuffer(), "abc");
    EXPECT_TRUE(Get("b")->GetBooleanValue());
    for (const char* name : {"x", "s", "b"})
        EXPECT_EQ(Get(name)->GetStatusWord(), GameManager::kStatusReady) << name;
    // After the load the environment carries the name it was loaded by.
    EXPECT_STREQ(m_user->GetEnvironment().name.GetBuffer(), "env");
}

TEST_F(GameManagerSavesTest, EmptyEnvironmentDeletesItsFileAndTheNextLoadFails)
{
    Set("x", 1.0f);
    ASSERT_TRUE(m_manager.SaveEnvironment(m_user, String("env")));
    ASSERT_TRUE(std::filesystem::exists(m_folder + "env.kvs"));
    // Saving an environment without variables succeeds by removing the file instead of writing an
    // empty one.
    m_user->ClearEnvironment();
    ASSERT_TRUE(m_manager.SaveEnvironment(m_user, String("env")));
    EXPECT_FALSE(std::filesystem::exists(m_folder + "env.kvs"));
    // Set so that the failing load has something to drop: it returns false and still leaves the
    // user without variables, so y must be gone.
    Set("y", 2.0f);
    EXPECT_FALSE(m_manager.LoadEnvironment(m_user, String("env")));
    EXPECT_EQ(Count(), 0u);
}

// A first run, with no save yet, warned of a failed load naming an old
// location (".save/..."): no save is no failure, and a save that cannot be
// read is named where it is, with the reason.
TEST_F(GameManagerSavesTest, AMissingSaveIsNoFailureAndAnUnreadableOneIsNamedWhereItIs)
{
    // Nothing has been saved yet, so this load returns false but logs an ordinary message rather
    // than a warning.
    EXPECT_FALSE(m_manager.LoadEnvironment(m_user, String("env")));
    EXPECT_EQ(LogCapture::Warnings(), std::vector<std::string>());
    EXPECT_TRUE(LogCapture::Logged('M', "No local player environment " + m_folder + "env.kvs yet."));

    std::filesystem::create_directories(m_folder);
    // The file now exists but lacks even its format byte, which makes it a real failure.
    CommandOracle::WriteFile(m_folder + "env.kvs", "", 0);
    EXPECT_FALSE(m_manager.LoadEnvironment(m_user, String("env")));
    // Compares the complete list, so it also proves that the first load added no warning; the log
    // is not cleared in between.
    EXPECT_EQ(LogCapture::Warnings(), std::vector<std::string>{"Failed to load local player environment " +
                                                               m_folder + "env.kvs: the file is empty."});
}

TEST_F(GameManagerSavesTest, FormatOneFileLoadsLikeABinaryOne)
{
    if (!CommandOracle::HasTool("python3"))
        GTEST_SKIP() << "python3 forges the file";
    std::filesystem::create_directories(m_folder);
    // The t attribute gives the type with the same numbers as the binary body: 1 for a number, 3
    // for a boolean.
    ForgeFormatOne("<R><VE><V n=\"a\" t=\"1\">2.5</V><V n=\"t\" t=\"3\">true</V></VE></R>", "xml");
    ASSERT_TRUE(m_manager.LoadEnvironment(m_user, String("xml")));
    ASSERT_EQ(Count(), 2u);
    EXPECT_EQ(Get("a")->GetNumberValue(), 2.5f);
    EXPECT_TRUE(Get("t")->GetBooleanValue());
    // A document without a variable list still loads: the user is left
    // one nil placeholder.
    ForgeFormatOne("<R/>", "bare");
    ASSERT_TRUE(m_manager.LoadEnvironment(m_user, String("bare")));
    // One and not three: a load replaces the variables of the previous file, so "a" and "t" are
    // gone.
    ASSERT_EQ(Count(), 1u);
    ASSERT_NE(Get("__Dummy__"), nullptr);
    EXPECT_EQ(Get("__Dummy__")->GetType(), AIVariable::kTypeNil);
}

TEST_F(GameManagerSavesTest, DamagedFileIsReportedCorrupted)
{
    Set("x", 1.0f);
    ASSERT_TRUE(m_manager.SaveEnvironment(m_user, String("env")));
    std::string bytes = CommandOracle::ReadFile(m_folder + "env.kvs");
    // Bytes 0 to 4 are the header and 5 and 6 open the zlib stream. Damage starts at 7, so format,
    // size and stream start still look right and only the compressed data is bad. XOR with a
    // nonzero value changes each byte it touches.
    for (size_t i = 7; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ 0x5A);
    CommandOracle::WriteFile(m_folder + "env.kvs", bytes.data(), bytes.size());
    EXPECT_FALSE(m_manager.LoadEnvironment(m_user, String("env")));
    EXPECT_TRUE(SavesHasWarning("Corrupted local player environment " + m_folder + "env.kvs."));
    // A failed decode must not leave variables in the manager's own table either.
    EXPECT_EQ(m_manager.GetLoadedEnvironment().GetCount(), 0u);
}

TEST_F(GameManagerSavesTest, SavingOneVariableKeepsTheOthersOfTheFile)
{
    Set("name", "Ann");
    Set("score", 1.0f);
    ASSERT_TRUE(m_manager.SaveEnvironment(m_user, String("env")));
    // Now "name" exists in the file only. A save that wrote just what the user holds would lose
    // it.
    m_user->ClearEnvironment();
    Set("score", 7.0f);
    // Merges into the file: "score" goes from 1 to 7 there, while "name" is carried over as it
    // was.
    ASSERT_TRUE(m_manager.SaveEnvironmentVariable(m_user, String("env"), String("score")));
    EXPECT_EQ(Get("score")->GetStatusWord(), GameManager::kStatusReady);
    m_user->ClearEnvironment();
    ASSERT_TRUE(m_manager.LoadEnvironment(m_user, String("env")));
    ASSERT_EQ(Count(), 2u);
    EXPECT_STREQ(Get("name")->GetStringValue().GetBuffer(), "Ann");
    EXPECT_EQ(Get("score")->GetNumberValue(), 7.0f);
}

TEST_F(GameManagerSavesTest, PatternSelectsItsPrefixInTheSameCaseOnly)
{
    Set("score", 1.0f);
    Set("scoreMax", 2.0f);
    Set("Score", 3.0f);
    // The star matches any ending, so score and scoreMax are written and Score is not. No file
    // exists before this, so the call also has to create one.
    ASSERT_TRUE(m_manager.SaveEnvironmentVariable(m_user, String("env"), String("sc*")));
    m_user->ClearEnvironment();
    // score and Score are zeroed to show which of them the load overwrites. scoreMax is left out,
    // so the load has to create it.
    Set("score", 0.0f);
    Set("Score", 0.0f);
    ASSERT_TRUE(m_manager.LoadEnvironmentVariable(m_user, String("env"), String("sc*")));
    EXPECT_EQ(Get("score")->GetNumberValue(), 1.0f);
    EXPECT_EQ(Get("scoreMax")->GetNumberValue(), 2.0f);
    EXPECT_EQ(Get("Score")->GetNumberValue(), 0.0f) << "another case is another name";
    // Selected but absent from the file: no longer loading.
    ASSERT_TRUE(m_manager.LoadEnvironmentVariable(m_user, String("env"), String("Sc*")));
    // Score never reached the file, because the earlier pattern did not match it. The load still
    // succeeds and only resets the status of the variable it selected.
    EXPECT_EQ(Get("Score")->GetStatusWord(), GameManager::kStatusNone);
}

TEST_F(GameManagerSavesTest, HooksInstalledInTheGameReachTheSaves)
{
    // A reference into the game, so the checks at the end see what detaching and removing did to
    // the same slots.
    const Game::ClientCallbacks& callbacks = m_game->GetClientCallbacks();
    EXPECT_EQ(callbacks.saveEnvironment.userData, &m_manager);
    Set("x", 4.0f);
    // The save below takes no name of its own and uses the one held by the environment.
    m_user->GetEnvironment().name = "hooked";
    ASSERT_TRUE(m_user->SaveEnvironment());
    EXPECT_TRUE(std::filesystem::exists(m_folder + "hooked.kvs"));
    m_user->ClearEnvironment();
    ASSERT_TRUE(m_user->LoadEnvironment(String("hooked")));
    EXPECT_EQ(Get("x")->GetNumberValue(), 4.0f);
    ASSERT_TRUE(m_user->DeleteEnvironment(String("hooked")));
    EXPECT_FALSE(std::filesystem::exists(m_folder + "hooked.kvs"));
    EXPECT_TRUE(LogCapture::Logged('M', "Deleted local player environment " + m_folder + "hooked.kvs."));
    // The game has no script call of its own for player files: the hook is
    // reached through its slot.
    const Game::ClientCallback<Game::WritePlayerFileCallback>& writer = callbacks.writePlayerFile;
    // The slot holds a plain function together with its user data, and the caller has to pass that
    // data back, as the next calls do.
    ASSERT_NE(writer.function, nullptr);
    Buffer bytes;
    bytes.AddData(2, "ok");
    EXPECT_EQ(writer.function(String("hooked.txt"), bytes, writer.userData), 1);
    EXPECT_EQ(CommandOracle::ReadFile(m_folder + "hooked.txt"), "ok");
    // The hook answers 1 for a written file and 0 for a refused one. It keeps to the same name
    // rules as a direct call to the manager.
    EXPECT_EQ(writer.function(String("../hooked.txt"), bytes, writer.userData), 0);
    EXPECT_EQ(writer.function(String("hooked.txt"), bytes, nullptr), 0) << "no manager, no write";
    // Detaching and removing the hooks are two steps. TearDown detaches once more, so a repeated
    // detach has to work.
    m_manager.SetGame(nullptr, String());
    EXPECT_NE(callbacks.saveEnvironment.function, nullptr) << "a detached game still saves while it stops";
    m_manager.RemoveHooks(m_game);
    EXPECT_EQ(callbacks.saveEnvironment.function, nullptr) << "removed, no hook is left";
    EXPECT_EQ(callbacks.writePlayerFile.function, nullptr);
}

TEST_F(GameManagerSavesTest, FileOnlyUnderTheHomeSavesFolderIsFound)
{
    Set("x", 9.0f);
    ASSERT_TRUE(m_manager.SaveEnvironment(m_user, String("env")));
    // The second place a load looks in: a folder named by the game's identifier text, under .saves
    // in the home directory.
    const std::string other = m_home + ".saves/" + m_manager.GetGameIDText().GetBuffer() + "/";
    std::filesystem::create_directories(other);
    // Moved, not copied, so the Saves folder no longer has the file and the load must fall back to
    // the other folder.
    std::filesystem::rename(m_folder + "env.kvs", other + "env.kvs");
    m_user->ClearEnvironment();
    ASSERT_TRUE(m_manager.LoadEnvironment(m_user, String("env")));
    EXPECT_EQ(Get("x")->GetNumberValue(), 9.0f);
}

TEST_F(GameManagerSavesTest, NewestOldSaveFolderCountsInStandaloneModeOnly)
{
    // The old locations are relative to the current folder; restored even
    // when an assertion ends the test early.
    struct CurrentFolder
    {
        // The member initialiser runs before the constructor's body, so the old folder is recorded
        // before it is changed.
        std::filesystem::path previous = std::filesystem::current_path();
        explicit CurrentFolder(const std::string& folder) { std::filesystem::current_path(folder); }
        ~CurrentFolder() { std::filesystem::current_path(previous); }
    } inHome(m_home);
    // Ages are in hours. The newest file is the middle one created, so code that took the first or
    // the last would load 1 or 3 instead of 2.
    const struct
    {
        const char* folder;
        float value;
        int age;
    } saves[] = {{"old", 1.0f, 100}, {"new", 2.0f, 0}, {"older", 3.0f, 200}};
    for (const auto& s : saves)
    {
        m_user->ClearEnvironment();
        Set("v", s.value);
        ASSERT_TRUE(m_manager.SaveEnvironment(m_user, String("env")));
        const std::string target = m_home + ".save/" + s.folder + "/env.kvs";
        std::filesystem::create_directories(m_home + ".save/" + s.folder);
        // Moving each file away leaves the Saves folder without env.kvs, so the loads below depend
        // on the old folders alone.
        std::filesystem::rename(m_folder + "env.kvs", target);
        // Sets the age after the move, on the file at its final place; the choice between the
        // folders rests on this time.
        std::filesystem::last_write_time(target,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(s.age));
    }
    // The files are the same for both loads, so only the mode can explain the different results.
    m_network.SetStandaloneMode(0);
    EXPECT_FALSE(m_manager.LoadEnvironment(m_user, String("env")));
    m_network.SetStandaloneMode(1);
    EXPECT_TRUE(m_manager.LoadEnvironment(m_user, String("env")));
    ASSERT_NE(Get("v"), nullptr);
    EXPECT_EQ(Get("v")->GetNumberValue(), 2.0f);
}

// Names from scripts were joined to the save folder as they came: "../x"
// or "/x" wrote outside it.
TEST_F(GameManagerSavesTest, NameLeavingTheSaveFolderIsRefused)
{
    Set("x", 1.0f);
    Buffer bytes;
    bytes.AddData(2, "hi");
    // Covers a parent step, a subfolder, an absolute path, a backslash and a bare "..". Even
    // "a/b", which would stay below the save folder, is refused: a name may not hold a separator.
    for (const char* name : {"../x", "a/b", "/x", "a\\b", ".."})
    {
        // Cleared for each name, so the warning checked at the end of the loop belongs to this
        // name and not to an earlier one.
        LogCapture::Clear();
        EXPECT_FALSE(m_manager.SaveEnvironment(m_user, String(name))) << name;
        EXPECT_FALSE(m_manager.LoadEnvironment(m_user, String(name))) << name;
        EXPECT_FALSE(m_manager.DeleteEnvironment(String(name))) << name;
        EXPECT_FALSE(m_manager.WritePlayerFile(String(name), bytes)) << name;
        EXPECT_FALSE(LogCapture::Warnings().empty()) << name;
    }
    // Where "../x" would have landed from the Saves folder: x.kvs as an environment, plain x as a
    // player file.
    EXPECT_FALSE(std::filesystem::exists(m_home + "x.kvs"));
    EXPECT_FALSE(std::filesystem::exists(m_home + "x"));
}

TEST_F(GameManagerSavesTest, PlayerFileIsWrittenInTheSaveFolder)
{
    Buffer bytes;
    bytes.AddData(3, "abc");
    ASSERT_TRUE(m_manager.WritePlayerFile(String("notes.txt"), bytes));
    // A player file keeps the name it was given; no .kvs ending is added as it is for
    // environments.
    EXPECT_EQ(CommandOracle::ReadFile(m_folder + "notes.txt"), "abc");
    EXPECT_TRUE(LogCapture::Logged('M', "Write local GamePlayerFile " + m_folder + "notes.txt."));
}

TEST_F(GameManagerSavesTest, EnvironmentServerKeepsTheLocalFile)
{
    Set("x", 1.0f);
    // Saved while no server is set, so there is a local file that the calls below could touch.
    ASSERT_TRUE(m_manager.SaveEnvironment(m_user, String("env")));
    NetworkManager::ServerRecord server;
    server.present = true;
    server.address = "http://127.0.0.1:1/env";
    m_network.SetEnvironmentServer(server);
    // With a server set, deleting fails here and must leave the local file alone.
    EXPECT_FALSE(m_manager.DeleteEnvironment(String("env")));
    EXPECT_TRUE(std::filesystem::exists(m_folder + "env.kvs"));
    // Without the HTTP client nothing is sent, and the saves say so.
    EXPECT_FALSE(m_manager.SaveEnvironment(m_user, String("env")));
    EXPECT_TRUE(SavesHasWarning("Cannot reach the environment server http://127.0.0.1:1/env: no HTTP client"));
}

// Form fields were appended unencoded: a value holding "&" or "=" split the
// form into other fields.
TEST(GameManagerFormTest, FormFieldsArePercentEncoded)
{
    // Names are encoded like values: "k=1" becomes "k%3D1". A space becomes %20 and not "+", and a
    // literal "+" becomes %2B, so the two stay distinct. An empty value still keeps its "=".
    const struct
    {
        const char* name;
        const char* value;
        const char* expected;
    } cases[] = {
        {"SAVE_ENVNAME", "a&b=c", "SAVE_ENVNAME=a%26b%3Dc"},
        {"k=1", "x y+%", "k%3D1=x%20y%2B%25"},
        {"PLAYER", "", "PLAYER="},
    };
    for (const auto& c : cases)
    {
        String form;
        GameManager::AppendFormField(form, c.name, c.value);
        EXPECT_STREQ(form.GetBuffer(), c.expected);
    }
    // The "&" is put between fields only: none stands before the first field or after the last.
    String form;
    GameManager::AppendFormField(form, "ENVNAME", "e");
    GameManager::AppendFormField(form, "PLAYER", "0");
    EXPECT_STREQ(form.GetBuffer(), "ENVNAME=e&PLAYER=0");
}

} // namespace

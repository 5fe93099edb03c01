// A game's saves as a player keeps them: a small game whose user model loads
// its environment, changes it and saves it, played by lumo headless several
// times over one data folder; the console and the log say what each run saw.
#include "EndToEndGame.h"

#include <filesystem>

namespace {

using namespace EndToEnd;

// Where the test game (id 0x0F4A0001) keeps its environment "Game".
const char* const kSaveUnderDocuments = "/0f4a0001/Saves/Game.kvs";

// The first run stores level 7; a later one adds many variables (a save far
// larger than the first) and level 8. Each run logs what it loaded and
// whether its save went through, and where the Documents folder is.
const char* const kSaver = "function Player.onInit ( )\n"
                           "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                           "    log.message ( \"documents: \", system.getDocumentsDirectory ( ) )\n"
                           "    local loaded = application.loadCurrentUserEnvironment ( \"Game\" )\n"
                           "    local level = application.getCurrentUserEnvironmentVariable ( \"level\" )\n"
                           "    log.message ( \"loaded: \", loaded, \" level \", level )\n"
                           "    application.setCurrentUserEnvironmentName ( \"Game\" )\n"
                           "    if level == nil then\n"
                           "        application.setCurrentUserEnvironmentVariable ( \"level\", 7 )\n"
                           "    else\n"
                           "        for i = 1, 20000 do\n"
                           "            application.setCurrentUserEnvironmentVariable ( \"v\" .. i, i * 1.37 )\n"
                           "        end\n"
                           "        application.setCurrentUserEnvironmentVariable ( \"level\", 8 )\n"
                           "    end\n"
                           "    log.message ( \"saved: \", application.saveCurrentUserEnvironment ( ) )\n"
                           "end\n";

class SavesTest : public EndToEndGame
{
protected:
    // Plays the built game once; limit, when not 0, caps the size of any
    // file the run writes (ulimit -f, as a full disk would stop it). The
    // last "loaded: " line of the log is kept.
    std::string PlayOnce(int& status, long limit = 0)
    {
        const std::string cap = limit ? "exec prlimit --fsize=" + std::to_string(limit) + " " : std::string("exec ");
        const std::string output =
            CommandOracle::Run(cap + "env -u DISPLAY -u WAYLAND_DISPLAY LUMO_DATA_HOME='" + m_folder + "/data' '" +
                                   LUMO_BINARY "' '" + m_folder + "/Game' --headless --size 160x120 --frames 2 2>&1",
                               &status);
        const std::string log = LogText();
        const size_t at = log.rfind("loaded: ");
        m_loaded = at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
        return output;
    }

    std::string SavePath() const { return m_folder + "/data/Documents" + kSaveUnderDocuments; }

    std::string m_loaded;
};

// A save that failed (the disk full) had emptied the older save first and
// left a cut file: the next run said "Corrupted local player environment"
// and the player's progress was gone. The failed save now says why, and the
// next run loads the older save whole. Under a file-size limit (ulimit -f)
// the save's write killed the game (SIGXFSZ): it fails as on a full disk,
// and the game plays on.
TEST_F(SavesTest, ASaveThatFailsKeepsTheOlderSaveForTheNextRun)
{
    if (!CommandOracle::HasTool("prlimit"))
        GTEST_SKIP() << "prlimit (util-linux) is not installed";
    AddModel("Player", kSaver);
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    int status = -1;
    std::string output = PlayOnce(status);
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(LogHas(LogText(), "saved: true")) << LogText();
    const std::string older = CommandOracle::ReadFile(SavePath());
    ASSERT_FALSE(older.empty());

    output = PlayOnce(status, 32768);
    // The run went on to its end, where its screenshot is past the limit too.
    EXPECT_EQ(status, 1) << output;
    EXPECT_TRUE(LogHas(output, "lumo: could not write the screenshot '" + m_folder +
                                   "/data/Documents/LumoScreenshot.bmp': File too large\n"))
        << output;
    EXPECT_TRUE(LogHas(output, "Failed to write local player environment " + SavePath() + ": File too large."))
        << output;
    const std::string after = CommandOracle::ReadFile(SavePath());
    EXPECT_TRUE(after == older) << "the save holds " << after.size() << " bytes, the older one " << older.size();
    for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/data/Documents/0f4a0001/Saves"))
        EXPECT_EQ(entry.path().filename(), "Game.kvs") << "left behind";

    output = PlayOnce(status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(m_loaded, "loaded: true level 7") << output;
    EXPECT_FALSE(LogHas(output, "Corrupted")) << output;
}

// A screenshot past the file-size limit (ulimit -f 20) was said to fail
// with "File too large" but left its first 20,480 bytes in place of the
// earlier screenshot: it is written as saves are, and the earlier one stays.
TEST_F(SavesTest, AScreenshotThatFailedLeftACutFile)
{
    if (!CommandOracle::HasTool("prlimit"))
        GTEST_SKIP() << "prlimit (util-linux) is not installed";
    AddModel("Player", "function Player.onInit ( )\n    user.setScene ( this.getUser ( ), \"Frame\" )\nend\n");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    int status = -1;
    std::string output = PlayOnce(status);
    ASSERT_EQ(status, 0) << output;
    const std::string documents = m_folder + "/data/Documents";
    const std::string shot = documents + "/LumoScreenshot.bmp";
    const std::string earlier = CommandOracle::ReadFile(shot);
    ASSERT_GT(earlier.size(), 20480u);

    output = PlayOnce(status, 20480);
    EXPECT_EQ(status, 1) << output;
    EXPECT_TRUE(LogHas(output, "lumo: could not write the screenshot '" + shot + "': File too large\n")) << output;
    EXPECT_TRUE(CommandOracle::ReadFile(shot) == earlier)
        << "the screenshot holds " << CommandOracle::ReadFile(shot).size() << " bytes, the earlier one " << earlier.size();
    for (const auto& entry : std::filesystem::directory_iterator(documents))
    {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "LumoScreenshot.bmp" || name.rfind("LumoScreenshot", 0) != 0) << name << " left beside it";
    }
}

// A first run, with no save yet, warned "Failed to load local player
// environment .save/...", naming a place saves are not kept: nothing is
// said on the console, and the save it then writes is found where the
// script's Documents folder says, the data folder's Documents, which
// system.getDocumentsDirectory answered as $HOME/Documents.
TEST_F(SavesTest, AFirstRunSaysNothingOfAMissingSaveAndSavesUnderTheDocumentsFolder)
{
    AddModel("Player", kSaver);
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    int status = -1;
    const std::string output = PlayOnce(status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(m_loaded, "loaded: false level nil");
    EXPECT_FALSE(LogHas(output, "local player environment")) << output;
    const std::string log = LogText();
    const std::string documents = m_folder + "/data/Documents";
    EXPECT_TRUE(LogHas(log, "documents: " + documents + "\n")) << log;
    EXPECT_TRUE(LogHas(log, "saved: true")) << log;
    EXPECT_TRUE(std::filesystem::is_regular_file(documents + kSaveUnderDocuments));
}

// A text "\0x" and the variables "" = 7 and "\0lead" = 10 were saved
// whole, but a zero first byte was lost on loading: the text came back "",
// "\0lead" overwrote "" and the next save wrote the damaged table. Each run
// logs what it loaded, sets the three and saves.
TEST_F(SavesTest, TextsAndNamesBeginningWithAZeroByteSurviveSaveAndLoad)
{
    AddModel("Player", "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    local loaded = application.loadCurrentUserEnvironment ( \"Game\" )\n"
                       "    local text = application.getCurrentUserEnvironmentVariable ( \"text\" )\n"
                       "    log.message ( \"loaded: \", loaded, \" \", text == \"\\0x\", \" \",\n"
                       "                  application.getCurrentUserEnvironmentVariable ( \"\" ), \" \",\n"
                       "                  application.getCurrentUserEnvironmentVariable ( \"\\0lead\" ) )\n"
                       "    application.setCurrentUserEnvironmentName ( \"Game\" )\n"
                       "    if not loaded then\n"
                       "        application.setCurrentUserEnvironmentVariable ( \"text\", \"\\0x\" )\n"
                       "        application.setCurrentUserEnvironmentVariable ( \"\", 7 )\n"
                       "        application.setCurrentUserEnvironmentVariable ( \"\\0lead\", 10 )\n"
                       "    end\n"
                       "    log.message ( \"saved: \", application.saveCurrentUserEnvironment ( ) )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    int status = -1;
    std::string output = PlayOnce(status);
    ASSERT_EQ(status, 0) << output;
    ASSERT_EQ(m_loaded, "loaded: false false nil nil") << LogText();
    // The second run loads the first one's save, the third the second's.
    for (int run = 2; run <= 3; ++run)
    {
        output = PlayOnce(status);
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(m_loaded, "loaded: true true 7 10") << "run " << run << "\n" << LogText();
    }
}

} // namespace

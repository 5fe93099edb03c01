// The author's loop in one command: `make game SRC=dir` builds the game of a
// source folder like Demo/ into the build folder's games/ and plays it, with
// HEADLESS= and FRAMES= passed on; a fault in the sources stops it with the
// builder's own line, and nothing is written into the source folder; two
// source folders of one name build into folders of their own.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

class MakeGameTest : public EndToEndGame
{
protected:
    void SetUp() override
    {
        EndToEndGame::SetUp();
        if (HasFatalFailure())
            return;
        const std::string binary = LUMO_BINARY;
        m_build = binary.substr(0, binary.rfind('/'));
        // Named after the unique scratch folder, so that runs in parallel
        // have games folders of their own.
        m_name = m_folder.substr(m_folder.rfind('/') + 1);
        m_source = m_folder + "/" + m_name;
        ASSERT_EQ(std::system(("cp -r '" LUMO_DEMO_SOURCE_DIR "' '" + m_source + "'").c_str()), 0);
    }
    void TearDown() override
    {
        // The games folders of this test's sources, named after the unique
        // scratch folder.
        CommandOracle::Run("rm -rf '" + m_build + "/games/" + m_name + "'-*");
        EndToEndGame::TearDown();
    }

    // As the author types it: without what a make running the tests passes on.
    std::string MakeGame(const std::string& variables, int& status)
    {
        return CommandOracle::Run("env -u DISPLAY -u WAYLAND_DISPLAY -u MAKEFLAGS -u MFLAGS -u MAKELEVEL "
                                  "LUMO_DATA_HOME='" + m_folder + "/data' make -s --no-print-directory -C '"
                                  LUMO_DEMO_SOURCE_DIR "/..' game BUILD_DIR='" + m_build + "' SRC='" + m_source +
                                      "' " + variables + " 2>&1",
                                  &status);
    }

    std::string Listing() const { return CommandOracle::Run("cd '" + m_source + "' && find . | sort"); }

    // The game folder the run's banner names, or "".
    static std::string PlayedFolder(const std::string& output)
    {
        const size_t open = output.find("lumo: playing "), from = output.find('(', open);
        const size_t close = output.find(')', from);
        return open == std::string::npos || from == std::string::npos || close == std::string::npos
                   ? std::string()
                   : output.substr(from + 1, close - from - 1);
    }

    std::string m_build, m_name, m_source;
};

// One test: each `make game` runs ninja in the build folder, and two at once
// there could trip over each other's logs.
TEST_F(MakeGameTest, BuildsAndPlaysAnOwnGameInOneCommandAndStopsAtAFaultWithTheBuildersLine)
{
    const std::string before = Listing();
    int status = -1;
    const std::string output = MakeGame("HEADLESS=1 FRAMES=3", status);
    EXPECT_EQ(status, 0) << output;
    const std::string played = PlayedFolder(output);
    EXPECT_TRUE(LogHas(output, "lumo: playing Demo (" + m_build + "/games/" + m_name + "-")) << output;
    EXPECT_TRUE(LogHas(output, "headless")) << output;
    EXPECT_TRUE(LogHas(output, "over 3 frames")) << output;
    const std::string pack = CommandOracle::ReadFile(played + "/LumoMain.kvk");
    EXPECT_FALSE(pack.empty());
    EXPECT_EQ(Listing(), before) << "the source folder was written into";

    // The second folder of the same name replaced the first's pack.
    const std::string other = m_folder + "/other/" + m_name;
    ASSERT_EQ(std::system(("mkdir -p '" + m_folder + "/other' && cp -r '" + m_source + "' '" + other +
                           "' && sed -i 's/^game name=Demo /game name=Other /' '" + other + "/Game.txt'")
                              .c_str()),
              0);
    const std::string second = MakeGame("SRC='" + other + "' HEADLESS=1 FRAMES=3", status);
    EXPECT_EQ(status, 0) << second;
    EXPECT_TRUE(LogHas(second, "lumo: playing Other (" + m_build + "/games/" + m_name + "-")) << second;
    EXPECT_NE(PlayedFolder(second), played) << second;
    EXPECT_TRUE(CommandOracle::ReadFile(played + "/LumoMain.kvk") == pack) << "the first folder's pack was replaced";

    std::ofstream(m_source + "/Game.txt", std::ios::app) << "spline name=Path\n";
    const std::string lines = CommandOracle::Run("wc -l < '" + m_source + "/Game.txt'");
    const std::string broken = MakeGame("HEADLESS=1 FRAMES=3", status);
    EXPECT_NE(status, 0) << broken;
    const std::string line = std::to_string(std::atoi(lines.c_str()));
    EXPECT_TRUE(LogHas(broken, "lumo-demo-builder: " + m_source + "/Game.txt:" + line + ": unknown keyword 'spline'"))
        << broken;
    EXPECT_FALSE(LogHas(broken, "lumo: playing")) << broken;

    const std::string missing = MakeGame("SRC='" + m_folder + "/nothing'", status);
    EXPECT_NE(status, 0) << missing;
    EXPECT_TRUE(LogHas(missing, "nothing: no such folder")) << missing;
}

} // namespace

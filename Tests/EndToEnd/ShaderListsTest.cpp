// The debug package's shader lists as a game's script reads them over two
// runs on one data folder: a small game built by lumo-demo-builder and played
// by lumo headless, its log read back.
#include "EndToEndGame.h"

#include <cstring>
#include <filesystem>

namespace {

using namespace EndToEnd;

using ShaderListsTest = EndToEndGame;

// Programs came back from binary files kept in the data folder without
// their stages: after destroyAllShaders, and in every later run from the
// start, the compiled-shader list stayed empty.
TEST_F(ShaderListsTest, CompiledShadersAreListedAfterDestroyingThemAndInASecondRun)
{
    AddModel("Player", CountingPlayer("",
                                      "    if this.frames ( ) == 3 then\n"
                                      "        log.message ( \"before: [\", debug.getCompiledShaderList ( ), \"]\" )\n"
                                      "        debug.destroyAllShaders ( )\n"
                                      "    elseif this.frames ( ) == 6 then\n"
                                      "        log.message ( \"after: [\", debug.getCompiledShaderList ( ), \"]\" )\n"
                                      "    end\n"));
    ASSERT_NO_FATAL_FAILURE(
        Build(std::string(kGameHead) + "model name=Box mesh=Cube material=Red\n" + kSceneHead +
              "object name=Box model=Box at=0,0,0\n"));
    for (int run = 0; run < 2; ++run)
    {
        int status = -1;
        const std::string output = RunBuiltGame("--frames 8", status);
        ASSERT_EQ(status, 0) << output;
        const std::string log = LogText();
        for (const char* moment : {"before: [", "after: ["})
        {
            const size_t at = log.rfind(moment);
            ASSERT_NE(at, std::string::npos) << moment << "\n" << log;
            // A vertex and a fragment stage at least.
            const std::string list = log.substr(at + std::strlen(moment), log.find(']', at) - at - std::strlen(moment));
            EXPECT_NE(list.find(".vps"), std::string::npos) << "run " << run << " " << moment << list << "]";
            EXPECT_NE(list.find(".fps"), std::string::npos) << "run " << run << " " << moment << list << "]";
        }
        // No program binary files: the folder they would go to is never made.
        EXPECT_FALSE(std::filesystem::exists(m_folder + "/data/Caches/Cache/Shaders")) << "run " << run;
    }
}

} // namespace

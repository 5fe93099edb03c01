// The location services and the configured system version as a game's
// script sees them: lumo run headless without and with --location-services.
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

class LocationServicesTest : public EndToEndGame
{
protected:
    // Runs the built game once more with the extra flags; the run's log.
    std::string RunWith(const std::string& flags)
    {
        int status = 0;
        const std::string output = RunBuiltGame("--size 160x120 --frames 2 " + flags, status);
        EXPECT_EQ(status, 0) << output;
        return LogText();
    }
};

bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

TEST_F(LocationServicesTest, AScriptSeesTheServicesOnlyWhenTheShellSwitchesThemOn)
{
    AddModel("Player", "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    local a, b, c = system.getOSVersion ( )\n"
                       "    log.message ( \"version: \", a, \" \", b, \" \", c )\n"
                       "    log.message ( \"location: \", system.areLocationUpdatesSupported ( ), \" \",\n"
                       "                  system.enableLocationUpdates ( true ), \" \",\n"
                       "                  system.areHeadingUpdatesSupported ( ), \" \",\n"
                       "                  system.enableHeadingUpdates ( true ), \" \",\n"
                       "                  system.getLastKnownHeading ( ) )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead, 2));
    std::string log = LogText();
    EXPECT_TRUE(Has(log, "version: 4 3 3")) << log;
    EXPECT_TRUE(Has(log, "location: false false false false -1")) << log;

    log = RunWith("--location-services --system-version 10.0");
    EXPECT_TRUE(Has(log, "version: 10 0 0")) << log;
    // Enabled now; the first kernel frame has not copied a heading yet.
    EXPECT_TRUE(Has(log, "location: true true true true -1")) << log;
}

} // namespace

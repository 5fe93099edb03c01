// The location services and the configured system version as a game's
// script sees them: lumo run headless without and with --location-services,
// and with a stand-in location service on a private bus.
#include "AbsentLibrary.h"
#include "EndToEndGame.h"
#include "PrivateBus.h"
#include "ScopedVariable.h"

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
    EXPECT_TRUE(LogHas(log, "version: 4 3 3")) << log;
    EXPECT_TRUE(LogHas(log, "location: false false false false -1")) << log;

    log = RunWith("--location-services --system-version 10.0");
    EXPECT_TRUE(LogHas(log, "version: 10 0 0")) << log;
    // Enabled now; the first kernel frame has not copied a heading yet.
    EXPECT_TRUE(LogHas(log, "location: true true true true -1")) << log;
}

// A machine without the bus library (loaded on the first location client):
// nothing is supported, lumo says why, and the game plays on.
TEST_F(LocationServicesTest, WithoutTheBusLibraryNoServiceIsPresentAndLumoSaysWhy)
{
    AddModel("Player", "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    log.message ( \"location: \", system.areLocationUpdatesSupported ( ), \" \",\n"
                       "                  system.enableLocationUpdates ( true ) )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    int status = 0;
    std::string output;
    {
        AbsentLibrary absent(m_folder + "/libraries", "libdbus-1.so.3");
        output = RunBuiltGame("--size 160x120 --frames 3 --verbose", status);
    }
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(CountOf(output, "Location service cannot be asked: the bus library cannot be loaded ("), 1u) << output;
    EXPECT_EQ(CountOf(output, "No location service is present"), 1u) << output;
    EXPECT_TRUE(LogHas(LogText(), "location: false false")) << LogText();
}

// The script enables updates and, at the first frame with a location, logs
// it (degrees x 1000, metres x 10, heading x 10) and quits. Without a
// location service nothing is supported and lumo says so once; with the
// stand-in the first fix reaches the script.
TEST_F(LocationServicesTest, AScriptReadsTheLocationServicesFix)
{
    AddModel("Player", "--@ variable frames number 0\n"
                       "--@ state Waiting initial\n"
                       "function Player.onInit ( )\n"
                       "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
                       "    log.message ( \"enabled: \", system.enableLocationUpdates ( true ), \" \",\n"
                       "                  system.enableHeadingUpdates ( true ) )\n"
                       "end\n"
                       "function Player.Waiting_onLoop ( )\n"
                       "    this.frames ( this.frames ( ) + 1 )\n"
                       "    local lat, lon, alt = system.getLastKnownLocation ( )\n"
                       "    local heading = system.getLastKnownHeading ( )\n"
                       "    if lat ~= 0 and heading > 0 then\n"
                       "        log.message ( \"fix: \", math.roundToNearestInteger ( lat * 1000 ), \" \",\n"
                       "                      math.roundToNearestInteger ( lon * 1000 ), \" \",\n"
                       "                      math.roundToNearestInteger ( alt * 10 ), \" \",\n"
                       "                      math.roundToNearestInteger ( heading * 10 ) )\n"
                       "        application.quit ( )\n"
                       "    elseif this.frames ( ) == 2 and not system.areLocationUpdatesSupported ( ) then\n"
                       "        application.quit ( )\n"
                       "    end\n"
                       "end\n");
    ScopedVariable systemBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lumo-no-bus");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + kSceneHead));
    int status = 0;
    std::string output = RunBuiltGame("--size 160x120 --frames 5 --verbose", status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(CountOf(output, "No location service is present"), 1u) << output;
    EXPECT_TRUE(LogHas(LogText(), "enabled: false false")) << LogText();

    PrivateBus bus;
    LineProcess standIn;
    ASSERT_TRUE(bus.Start());
    ASSERT_TRUE(standIn.Start({"/usr/bin/python3", LUMO_TEST_DATA_DIR "/Location/geoclue-stand-in.py",
                               bus.GetAddress()}));
    ASSERT_EQ(standIn.WaitForLine("ready", 60.0), "ready");
    systemBus.Set(bus.GetAddress());
    // The bound is far beyond the few frames the fix takes.
    output = RunBuiltGame("--size 160x120 --frames 200000", status);
    EXPECT_EQ(status, 0) << output;
    const std::string log = LogText();
    EXPECT_TRUE(LogHas(log, "enabled: true true")) << log;
    EXPECT_TRUE(LogHas(log, "fix: 48858 2294 355 2715")) << log;
    EXPECT_FALSE(LogHas(output, "No location service")) << output;
}

} // namespace

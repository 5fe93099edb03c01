/*
 * Checks how LocationState probes for location and compass support, switches updates on and off,
 * and reports the latest readings. A reading goes from HostLocationManager's Feed calls through
 * the main run loop's timers and reaches the getters with the next Update; Frame runs both steps
 * in that order. Asking for support or enabling updates triggers the probe, and Shutdown forgets
 * it, so one LocationState can probe several times. The host side is static state shared between
 * tests, so the fixture resets it before and after each one.
 */
#include "EngineCore/Kernel/LocationState.h"

#include "Platform/Linux/Host/Process/HostCallRecord.h"
#include "Platform/Linux/Host/Location/HostLocationManager.h"
#include "Platform/Linux/Host/Process/HostRunLoop.h"
#include "Platform/Linux/Host/Process/HostShellConfig.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orrery::EngineCore;
using Orrery::Platform::HostCallRecord;
using Orrery::Platform::HostLocationManager;
using Orrery::Platform::HostRunLoop;
using Orrery::Platform::HostShellConfig;

namespace {

class LocationStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The system version is shared by the whole process and one test changes it, so it is kept
        // here and put back in TearDown.
        m_savedVersion = HostShellConfig::GetSystemVersion();
        HostLocationManager::Reset();
        HostCallRecord::Clear();
    }
    void TearDown() override
    {
        m_state.Shutdown();
        HostLocationManager::Reset();
        HostCallRecord::Clear();
        HostShellConfig::SetSystemVersion(m_savedVersion);
    }
    // The run loop hands the readings over, then the kernel frame.
    void Frame()
    {
        // Timers go first: a reading that is fed waits for the run loop, and an Update without it
        // sees nothing new.
        HostRunLoop::GetMain()->FireDueTimers();
        m_state.Update();
    }
    std::string Location() const
    {
        float latitude = 0, longitude = 0, altitude = 0;
        m_state.GetLastLocation(latitude, longitude, altitude);
        char text[64];
        // %g drops trailing zeros, so 35 prints as "35". The readings used, such as 48.5 and 2.25,
        // are exact in a float and print unchanged.
        std::snprintf(text, sizeof(text), "%g,%g,%g", latitude, longitude, altitude);
        return text;
    }
    // Reads "-1,-1" while heading updates are off and "0,0" once they are on but no heading has
    // arrived.
    std::string Headings() const
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%g,%g", m_state.GetLastMagneticHeading(), m_state.GetLastTrueHeading());
        return text;
    }

    LocationState m_state;
    std::string m_savedVersion;
};

// Whether the platform's services are on decides support; before version 4
// the delegate is made first and released again when they are off.
TEST_F(LocationStateTest, ProbingFollowsTheServicesSwitchOnBothVersionBranches)
{
    // The first two flags set up the host and the last two are the expected answers. A compass
    // alone is not enough: with services off, "4.3.3" expects no heading support although the
    // compass is there.
    const struct
    {
        const char* version;
        bool services, compass;
        bool location, heading;
    } cases[] = {
        {"4.3.3", false, true, false, false}, {"4.3.3", true, false, true, false}, {"5.1", true, true, true, true},
        {"3.1.3", false, true, false, false}, {"3.1.3", true, true, true, true},
    };
    for (const auto& c : cases)
    {
        HostShellConfig::SetSystemVersion(c.version);
        HostLocationManager::SetServicesEnabled(c.services);
        HostLocationManager::SetHeadingAvailable(c.compass);
        // Holds for each row because the Shutdown at the end of the previous one forgot its probe.
        // The support query that follows runs a new one.
        EXPECT_FALSE(m_state.IsProbed());
        EXPECT_EQ(m_state.IsLocationSupported(), c.location) << c.version << " " << c.services;
        EXPECT_EQ(m_state.IsHeadingSupported(), c.heading) << c.version << " " << c.services;
        EXPECT_TRUE(m_state.IsProbed());
        // Where services are on, the manager made for the probe stays, even though updates were
        // never enabled.
        EXPECT_EQ(HostLocationManager::GetManagerCount(), c.location ? 1 : 0) << "no delegate without services";
        m_state.Shutdown();
        EXPECT_EQ(HostLocationManager::GetManagerCount(), 0);
    }
}

TEST_F(LocationStateTest, UnsupportedServicesChangeNothing)
{
    EXPECT_FALSE(m_state.EnableLocationUpdates(true));
    EXPECT_FALSE(m_state.EnableHeadingUpdates(true));
    EXPECT_FALSE(m_state.AreLocationUpdatesEnabled());
    Frame();
    EXPECT_EQ(Location(), "0,0,0");
    EXPECT_EQ(Headings(), "-1,-1");
    EXPECT_TRUE(HostCallRecord::Get().empty()) << "nothing started";

    // A device without a compass: the heading flag stays as it was.
    m_state.Shutdown();
    // The Shutdown above forgot the earlier answer, so the next Enable call probes again and sees
    // the services switched on. The compass was never made available, so heading stays
    // unsupported.
    HostLocationManager::SetServicesEnabled(true);
    EXPECT_TRUE(m_state.EnableLocationUpdates(true));
    EXPECT_FALSE(m_state.EnableHeadingUpdates(true));
    EXPECT_FALSE(HostLocationManager::IsUpdatingHeading());
}

TEST_F(LocationStateTest, ReadingsArriveWhileUpdatesRun)
{
    HostLocationManager::SetServicesEnabled(true);
    HostLocationManager::SetHeadingAvailable(true);
    HostLocationManager::FeedLocation(1, 2, 3); // before updates run: dropped
    Frame();
    EXPECT_EQ(Location(), "0,0,0");

    EXPECT_TRUE(m_state.EnableLocationUpdates(true));
    EXPECT_TRUE(HostLocationManager::IsUpdatingLocation());
    Frame();
    EXPECT_EQ(Location(), "0,0,0") << "no location yet";
    HostLocationManager::FeedLocation(48.5, 2.25, 35);
    m_state.Update();
    EXPECT_EQ(Location(), "0,0,0") << "not before the run loop's turn";
    Frame();
    EXPECT_EQ(Location(), "48.5,2.25,35");
    EXPECT_EQ(Headings(), "-1,-1") << "heading updates off";

    EXPECT_TRUE(m_state.EnableHeadingUpdates(true));
    Frame();
    EXPECT_EQ(Headings(), "0,0") << "on, before the first heading";
    // Both readings are fed before one Frame, which must deliver the two of them together.
    HostLocationManager::FeedHeading(90, 92.5);
    HostLocationManager::FeedLocation(10, 20, 30);
    Frame();
    EXPECT_EQ(Headings(), "90,92.5");
    EXPECT_EQ(Location(), "10,20,30");

    EXPECT_TRUE(m_state.EnableHeadingUpdates(false));
    // Switching off takes effect at once, without a Frame in between.
    EXPECT_EQ(Headings(), "-1,-1");
    EXPECT_TRUE(m_state.EnableLocationUpdates(false));
    EXPECT_FALSE(m_state.AreLocationUpdatesEnabled());
    Frame();
    EXPECT_EQ(Location(), "0,0,0");
    EXPECT_TRUE(m_state.EnableLocationUpdates(true));
    // The earlier 10,20,30 must not come back when updates start again.
    EXPECT_EQ(Location(), "0,0,0") << "reset while off";
}

TEST_F(LocationStateTest, ShutdownStopsUpdatesAndForgetsTheProbe)
{
    HostLocationManager::SetServicesEnabled(true);
    HostLocationManager::SetHeadingAvailable(true);
    EXPECT_TRUE(m_state.EnableLocationUpdates(true));
    EXPECT_TRUE(m_state.EnableHeadingUpdates(true));
    m_state.Shutdown();
    EXPECT_FALSE(m_state.IsProbed());
    EXPECT_FALSE(m_state.AreLocationUpdatesEnabled());
    EXPECT_FALSE(m_state.AreHeadingUpdatesEnabled());
    EXPECT_FALSE(HostLocationManager::IsUpdatingLocation());
    EXPECT_FALSE(HostLocationManager::IsUpdatingHeading());
    EXPECT_EQ(HostLocationManager::GetManagerCount(), 0);
    // Compared with the whole record, so a repeated or extra call fails as well. Updates start in
    // the order they were enabled, and Shutdown stops location before heading.
    const std::vector<std::string> expected = {
        "LocationManager.startUpdatingLocation()", "LocationManager.startUpdatingHeading()",
        "LocationManager.stopUpdatingLocation()", "LocationManager.stopUpdatingHeading()"};
    EXPECT_EQ(HostCallRecord::Get(), expected);

    // Probed but never enabled: the delegate goes too, so a new probe makes
    // the only one.
    EXPECT_TRUE(m_state.IsLocationSupported());
    m_state.Shutdown();
    EXPECT_EQ(HostLocationManager::GetManagerCount(), 0);
    EXPECT_TRUE(m_state.IsLocationSupported());
    // A manager left over from the earlier probe would make this 2.
    EXPECT_EQ(HostLocationManager::GetManagerCount(), 1);
}

} // namespace

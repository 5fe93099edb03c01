// The machine's location service as the kernel's location state meets it: a
// stand-in GeoClue2 service on a private bus the test starts (never the
// machine's), whose fixes become the readings, which may go away while it
// runs; and no service at all.
#include "Platform/Linux/Host/Location/HostLocationManager.h"

#include "EngineCore/Kernel/LocationState.h"
#include "Platform/Linux/Host/Process/HostRunLoop.h"
#include "Platform/Linux/Host/Process/HostShellConfig.h"
#include "Platform/Linux/Host/Process/HostSystemLog.h"
#include "PrivateBus.h"
#include "ScopedVariable.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using Orrery::EngineCore::LocationState;
using namespace Orrery::Platform;

namespace {

std::vector<std::string> s_locationLog;
void CollectLocationLine(const char* line) { s_locationLog.push_back(line); }

// Generous: the stand-in is a Python process on a loaded machine.
const double kBound = 60.0;

class HostLocationServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedVersion = HostShellConfig::GetSystemVersion();
        HostShellConfig::SetSystemVersion("5.0");
        HostLocationManager::Reset();
        s_locationLog.clear();
        HostSystemLog::SetSink(&CollectLocationLine);
    }
    void TearDown() override
    {
        m_state.Shutdown();
        HostLocationManager::Reset();
        m_standIn.Stop();
        m_bus.Stop();
        HostSystemLog::SetSink(nullptr);
        HostShellConfig::SetSystemVersion(m_savedVersion);
    }

    void StartBus()
    {
        ASSERT_TRUE(m_bus.Start());
        m_systemBus.Set(m_bus.GetAddress());
    }

    // The stand-in with its further options.
    void StartStandIn(const std::vector<std::string>& options = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartBus());
        std::vector<std::string> words = {"/usr/bin/python3", LUMO_TEST_DATA_DIR "/Location/geoclue-stand-in.py",
                                          m_bus.GetAddress()};
        words.insert(words.end(), options.begin(), options.end());
        ASSERT_TRUE(m_standIn.Start(words));
        ASSERT_EQ(m_standIn.WaitForLine("ready", kBound), "ready");
    }

    // Serves the main run loop and runs kernel frames until done() holds;
    // false when the bound passed first.
    template <typename Condition> bool FramesUntil(Condition done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kBound);
        while (std::chrono::steady_clock::now() < deadline)
        {
            HostRunLoop::GetMain()->RunOnce(0.05);
            m_state.Update();
            if (done())
                return true;
        }
        return false;
    }

    std::vector<float> Location() const
    {
        float latitude = 0, longitude = 0, altitude = 0;
        m_state.GetLastLocation(latitude, longitude, altitude);
        return {latitude, longitude, altitude};
    }
    std::vector<float> Headings() const { return {m_state.GetLastMagneticHeading(), m_state.GetLastTrueHeading()}; }

    size_t LogCount(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& line : s_locationLog)
            count += line.find(text) != std::string::npos;
        return count;
    }

    LocationState m_state;
    PrivateBus m_bus;
    LineProcess m_standIn;
    std::string m_savedVersion;
    ScopedVariable m_systemBus{"DBUS_SYSTEM_BUS_ADDRESS"};
};

// No bus, a bus that takes the connection and never answers (the probe's
// wait shortened; the probe must not wait on it any longer), or a bus
// without the service: nothing is supported, as on a device with its
// services off, and one line says so however often the runtime asks (the
// older systems' probe makes a manager first and asks it).
TEST_F(HostLocationServiceTest, WithoutTheServiceNothingIsSupportedAndOneLineSaysSo)
{
    char folder[] = "/tmp/lumo-silent-bus-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string silentPath = std::string(folder) + "/bus";
    const int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", silentPath.c_str());
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(silent, 8), 0);
    for (const char* bus : {"none", "silent", "without the service"})
    {
        SCOPED_TRACE(bus);
        if (std::string(bus) == "without the service")
            ASSERT_NO_FATAL_FAILURE(StartBus());
        else if (std::string(bus) == "silent")
            m_systemBus.Set("unix:path=" + silentPath);
        else
            m_systemBus.Set("unix:path=/nonexistent/lumo-no-bus");
        HostLocationManager::Reset();
        HostLocationManager::SetServicePresenceWait(0.2);
        s_locationLog.clear();
        for (const char* version : {"5.0", "3.1.3", "5.0"})
        {
            HostShellConfig::SetSystemVersion(version);
            EXPECT_FALSE(m_state.IsLocationSupported()) << version;
            EXPECT_FALSE(m_state.IsHeadingSupported()) << version;
            EXPECT_FALSE(m_state.EnableLocationUpdates(true)) << version;
            m_state.Shutdown();
        }
        EXPECT_EQ(LogCount("No location service is present"), 1u);
        EXPECT_EQ(s_locationLog.size(), 1u);
        EXPECT_EQ(HostLocationManager::GetManagerCount(), 0);
    }
    // The threads still waiting on the silent bus end with it.
    close(silent);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Started when the runtime enables updates, asking for the finest accuracy;
// each fix becomes the readings in degrees and metres, its heading both
// headings; a fix without heading or altitude keeps the heading and reads
// altitude 0; disabling stops the service.
TEST_F(HostLocationServiceTest, FixesBecomeTheReadings)
{
    ASSERT_NO_FATAL_FAILURE(StartStandIn());
    EXPECT_TRUE(m_state.IsLocationSupported());
    EXPECT_TRUE(m_state.IsHeadingSupported());
    EXPECT_EQ(Location(), std::vector<float>({0, 0, 0})) << "nothing before updates run";
    EXPECT_TRUE(m_state.EnableLocationUpdates(true));
    EXPECT_TRUE(m_state.EnableHeadingUpdates(true));
    EXPECT_EQ(m_standIn.WaitForLine("started", kBound), "started accuracy=8");

    ASSERT_TRUE(FramesUntil([this] { return Location()[0] != 0.0f; }));
    EXPECT_EQ(Location(), std::vector<float>({48.858370f, 2.294481f, 35.5f}));
    ASSERT_TRUE(FramesUntil([this] { return Headings()[0] != 0.0f; }));
    EXPECT_EQ(Headings(), std::vector<float>({271.5f, 271.5f}));

    ASSERT_TRUE(m_standIn.Send("move"));
    ASSERT_TRUE(FramesUntil([this] { return Location()[0] < 0.0f; }));
    EXPECT_EQ(Location(), std::vector<float>({-33.856784f, 151.215297f, 0.0f}));
    EXPECT_EQ(Headings(), std::vector<float>({271.5f, 271.5f})) << "a fix without heading keeps the last";

    EXPECT_TRUE(m_state.EnableLocationUpdates(false));
    EXPECT_TRUE(m_state.EnableHeadingUpdates(false));
    EXPECT_EQ(m_standIn.WaitForLine("stopped", kBound), "stopped");
    m_state.Update();
    EXPECT_EQ(Location(), std::vector<float>({0, 0, 0}));
    EXPECT_EQ(Headings(), std::vector<float>({-1.0f, -1.0f}));
    EXPECT_TRUE(s_locationLog.empty()) << s_locationLog[0];
}

// The service leaving the bus while it runs fails nothing the runtime sees:
// the last readings stay and updates stay enabled, as when a device's
// manager reports an error; one line says so, and shutting down is clean.
TEST_F(HostLocationServiceTest, TheServiceGoneMidRunKeepsTheLastReadings)
{
    ASSERT_NO_FATAL_FAILURE(StartStandIn());
    EXPECT_TRUE(m_state.EnableLocationUpdates(true));
    ASSERT_TRUE(FramesUntil([this] { return Location()[0] != 0.0f; }));

    ASSERT_TRUE(m_standIn.Send("quit"));
    m_standIn.Wait();
    ASSERT_TRUE(FramesUntil([this] { return LogCount("Location service lost") > 0; }));
    EXPECT_EQ(LogCount("Location service lost"), 1u);
    for (int frame = 0; frame < 3; ++frame)
        m_state.Update();
    EXPECT_EQ(Location(), std::vector<float>({48.858370f, 2.294481f, 35.5f}));
    EXPECT_TRUE(m_state.EnableLocationUpdates(true));
    m_state.Shutdown();
    EXPECT_EQ(HostLocationManager::GetManagerCount(), 0);
}

// A service that answers no read of its fixes (each answer comes after the
// read's bound) left no line: one says so, however many reads go
// unanswered, and nothing is read. The service leaving marks when the
// second read had been dealt with (the client reads one fix at a time).
TEST_F(HostLocationServiceTest, AServiceThatDoesNotAnswerItsReadsIsSaidOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartStandIn({"--late", "60000"}));
    EXPECT_TRUE(m_state.EnableLocationUpdates(true));
    ASSERT_EQ(m_standIn.WaitForLine("read 1", kBound), "read 1");
    ASSERT_TRUE(m_standIn.Send("move"));
    ASSERT_EQ(m_standIn.WaitForLine("read 2", kBound), "read 2");
    ASSERT_TRUE(m_standIn.Send("quit"));
    m_standIn.Wait();
    ASSERT_TRUE(FramesUntil([this] { return LogCount("Location service lost") > 0; }));
    EXPECT_EQ(LogCount("Location service does not answer (a read of its position had no reply within 2 seconds): "
                       "the last location stays"),
              1u);
    EXPECT_EQ(Location(), std::vector<float>({0, 0, 0}));
}

} // namespace

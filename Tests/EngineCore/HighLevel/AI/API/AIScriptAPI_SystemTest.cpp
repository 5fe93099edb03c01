#include "EngineCore/HighLevel/AI/API/AIScriptAPI_System.h"

#include "CommandOracle.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Table.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/LocationState.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LumoX/LumoX.h"
#include "Platform/Linux/Host/Location/HostLocationManager.h"
#include "Platform/Linux/Host/Process/HostRunLoop.h"
#include "Platform/Linux/Host/Process/HostShellConfig.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
namespace Platform = Orrery::Platform;

namespace {

// What the last client function call received: its count and argument types.
struct ClientCall
{
    int32_t count = -1;
    std::string types;
};
ClientCall g_clientCall;

int32_t RecordAndAnswer(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    g_clientCall.count = count;
    g_clientCall.types.clear();
    for (int32_t i = 0; i < count; ++i)
        g_clientCall.types += std::to_string(arguments[i].type) + " ";
    results[0].type = LumoX::AIVariable::kTypeNil;
    results[1].type = LumoX::AIVariable::kTypeNumber;
    results[1].number = 5.0f;
    results[2].type = LumoX::AIVariable::kTypeString;
    results[2].string = "s";
    return 3;
}

// Reports more results than exist: only the 32 there are come back.
int32_t Overreport(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    for (int i = 0; i < 32; ++i)
    {
        results[i].type = LumoX::AIVariable::kTypeBoolean;
        results[i].boolean = 1;
    }
    return 1000;
}

class AIScriptAPI_SystemTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        g_clientCall = ClientCall();
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_System::GetInstance()));
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Table::GetInstance()));
        OpenWithUser();
        m_device = m_kernel->GetGFXDevice();
        ASSERT_NE(m_device, nullptr);
        m_savedCaps = m_device->GetCapabilities();
        m_savedDriverType = m_device->GetDriverType();
    }
    void TearDown() override
    {
        if (m_device)
        {
            Caps() = m_savedCaps;
            m_device->SetDriverType(m_savedDriverType);
        }
        System::RestoreClock();
        System::OverrideHomeDirectory(nullptr);
        System::SetWakeLock(false);
        System::ClearClipboard();
        if (m_kernel && m_kernel->GetLocationState())
            m_kernel->GetLocationState()->Shutdown();
        Platform::HostLocationManager::Reset();
        ScriptAPIFixture::Test::TearDown();
    }
    // The device's flags as a driver would fill them (no back-end runs here).
    GFXDevice::Capabilities& Caps() { return const_cast<GFXDevice::Capabilities&>(m_device->GetCapabilities()); }
    std::string Capabilities()
    {
        std::string answers;
        for (int i = 0; i <= 21; ++i)
            answers += Result("system.getGPUCapability(" + std::to_string(i) + ")") == "true" ? '1' : '0';
        return answers;
    }

    GFXDevice* m_device = nullptr;
    GFXDevice::Capabilities m_savedCaps{};
    uint8_t m_savedDriverType = 0;
};

TEST(AIScriptAPI_SystemEntriesTest, EntriesAndConstants)
{
    const AIScriptAPI_System& package = AIScriptAPI_System::GetInstance();
    ASSERT_EQ(package.GetFunctionCount(), 50u);
    ASSERT_EQ(package.GetConstantCount(), 80u);
    EXPECT_STREQ(package.GetFunctionAt(49)->name, "getLanguage");
    EXPECT_EQ(package.GetFunctionAt(49)->function, package.GetFunctionAt(3)->function);
    EXPECT_EQ(package.GetFunctionAt(49)->flags, 1u);
    EXPECT_EQ(package.GetFunctionAt(16)->flags, 1u);
    EXPECT_STREQ(package.GetFunctionAt(42)->arguments, "tResult, sDirectory, sFilter");
    const std::pair<uint32_t, std::pair<const char*, float>> constants[] = {
        {0, {"kOSTypeLinux", 4}},         {5, {"kOSTypeIPhone", 7}},
        {20, {"kOSTypeWinRT", 24}},       {23, {"kClientTypeEditor", 2}},
        {24, {"kLanguageUnknown", 0}},    {55, {"kLanguageSimplifiedChinese", 6}},
        {58, {"kLanguageBritishEnglish", 36}}, {59, {"kGPUCapabilityHardwareRenderingSupport", 0}},
        {79, {"kGPUCapabilityColorGradingFilterSupport", 20}}};
    for (const auto& c : constants)
    {
        EXPECT_STREQ(package.GetConstantAt(c.first)->name, c.second.first) << c.first;
        EXPECT_EQ(package.GetConstantAt(c.first)->value.number, c.second.second) << c.first;
    }
}

TEST_F(AIScriptAPI_SystemTest, ScriptFileChecks)
{
    System::OverrideClock(1767488523, 0);
    const std::string home = m_home + "player";
    for (const char* name : {"a.txt", "b.txt", "c.dat"})
        WriteHomeFile(std::string("player/") + name, "x");
    System::OverrideHomeDirectory(home.c_str());
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPISystem.lua");
    EXPECT_GT(outcome.checks, 20);
    EXPECT_EQ(outcome.failures, std::vector<std::string>());
}

// An injected clock and offset from UTC, checked against Python's datetime
// when it is there.
TEST_F(AIScriptAPI_SystemTest, DateAndTimeFromTheInjectedClock)
{
    const struct
    {
        int64_t seconds;
        int32_t offset;
        const char* fields; // year, month, day of month, day of week, time of day
    } cases[] = {
        {1767488523, 0, "2026,0,4,0,3723"},           // Sunday 4 January 2026, 01:02:03
        {1767223800, 3600, "2026,0,1,4,1800"},        // 23:30 UTC on 31 December is 00:30 an hour east
        {1767223800, -5 * 3600, "2025,11,31,3,66600"}, // and 18:30 five hours west
        {951782400, 0, "2000,1,29,2,0"},              // a leap day at midnight
    };
    const bool python = CommandOracle::HasTool("python3");
    for (const auto& c : cases)
    {
        System::OverrideClock(c.seconds, c.offset);
        EXPECT_EQ(Result("joined(system.getYear(), system.getMonth(), system.getDayOfMonth(), "
                         "system.getDayOfWeek(), system.getTimeOfDay())"),
                  c.fields)
            << c.seconds;
        EXPECT_EQ(Result("system.getUnixTimestampString()"), std::to_string(c.seconds));
        if (python)
        {
            const std::string oracle = CommandOracle::Run(
                "python3 -c \"import datetime as d; t = d.datetime.fromtimestamp(" + std::to_string(c.seconds) +
                ", d.timezone(d.timedelta(seconds=" + std::to_string(c.offset) +
                "))); print('%d,%d,%d,%d,%d' % (t.year, t.month - 1, t.day, (t.weekday() + 1) % 7, "
                "t.hour * 3600 + t.minute * 60 + t.second))\"");
            EXPECT_EQ(oracle, std::string(c.fields) + "\n");
        }
    }
    // The real clock: the time of day stays within one day.
    System::RestoreClock();
    const std::vector<float> real = Numbers("system.getTimeOfDay(), system.getYear(), system.getMonth()");
    EXPECT_GE(real[0], 0.0f);
    EXPECT_LT(real[0], 86400.0f);
    EXPECT_GE(real[1], 2024.0f);
    EXPECT_LE(real[2], 11.0f);
}

// The capability rules over the device's flags: 0..20 in order, then 21.
TEST_F(AIScriptAPI_SystemTest, GPUCapabilitiesFollowTheDeviceFlags)
{
    Caps() = GFXDevice::Capabilities();
    EXPECT_EQ(Capabilities(), "0000000000000000000000");

    // The flags the OpenGL ES 2.0 back-end sets.
    GFXDevice::Capabilities& caps = Caps();
    caps.fullRendering = caps.vertexPrograms = caps.fragmentPrograms = true;
    caps.framebufferObjects = caps.npotTextures = caps.shadowRendering = true;
    caps.depthTextures = true;
    m_device->SetDriverType(3);
    EXPECT_EQ(Capabilities(), "1111111010101001010100");
    EXPECT_EQ(Result("system.getGPUCapability(system.kGPUCapabilityBloomFilterSupport)"), "true");
    EXPECT_EQ(Result("system.getGPUCapability(system.kGPUCapabilitySoftParticlesSupport)"), "false");

    // Anisotropic filtering and occlusion queries are flags of their own.
    caps.anisotropicFiltering = caps.occlusionQueries = true;
    EXPECT_EQ(Capabilities(), "1111111011101001110100");

    // An OpenGL ES 1.1 device with framebuffer objects but no programs:
    // hardware rendering and nothing that needs a fragment program.
    caps = GFXDevice::Capabilities();
    caps.fullRendering = caps.framebufferObjects = caps.npotTextures = true;
    m_device->SetDriverType(2);
    EXPECT_EQ(Capabilities(), "1000000000000000000000");
    EXPECT_EQ(Result("system.getGPUCapability(-1)"), "true"); // saturates to 0
}

TEST_F(AIScriptAPI_SystemTest, ScreenResolutions)
{
    const std::vector<std::string> current = Results("system.getCurrentScreenResolution()");
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(Result("system.getSupportedScreenResolutionCount()"), "1");
    EXPECT_EQ(Results("system.getSupportedScreenResolutionAt(0)"), current);
    EXPECT_EQ(Results("system.getSupportedScreenResolutionAt(-1)"), current);
    EXPECT_EQ(Results("system.getSupportedScreenResolutionAt(1)"), (std::vector<std::string>{"nil", "nil"}));
    EXPECT_EQ(Result("system.getCurrentScreenPixelAspectRatio()"), "1");
    EXPECT_EQ(Result("system.getCurrentScreenPixelDensity()"), std::to_string(m_device->GetScreenDensity()));
    EXPECT_EQ(Results("system.getGPUModelDescription(), system.getGPUDriverDescription()"),
              (std::vector<std::string>{"", ""}));
}

TEST_F(AIScriptAPI_SystemTest, ClientFunctionsTakeAndGiveNativeValues)
{
    m_kernel->RegisterClientFunction(String("record"), RecordAndAnswer);
    m_kernel->RegisterClientFunction(String("overreport"), Overreport);
    EXPECT_EQ(Result("joined(system.callClientFunction('record', nil, true, 2, 's', {}, u))"), "nil,5,s");
    EXPECT_EQ(g_clientCall.count, 6);
    EXPECT_EQ(g_clientCall.types, "0 3 1 2 0 128 ");

    std::string many = "system.callClientFunction('record'";
    for (int i = 1; i <= 40; ++i)
        many += ", " + std::to_string(i);
    Run(many + ")");
    EXPECT_EQ(g_clientCall.count, 32);
    Run("system.callClientFunction('record')");
    EXPECT_EQ(g_clientCall.count, 0);

    EXPECT_EQ(Result("select('#', system.callClientFunction('overreport'))"), "32");

    LogCapture::Clear();
    EXPECT_EQ(Result("select('#', system.callClientFunction('missing', 1))"), "0");
    EXPECT_TRUE(LogCapture::LoggedIn('W', 5, "Could not find client function 'missing'"));
}

// Location and heading answer "not supported" until the platform says more.
TEST_F(AIScriptAPI_SystemTest, LocationAndHeading)
{
    EXPECT_EQ(Result("joined(system.areLocationUpdatesSupported(), system.enableLocationUpdates(true), "
                     "system.areLocationUpdatesEnabled(), system.getLastKnownLocation())"),
              "false,false,false,0,0,0");
    EXPECT_EQ(Result("joined(system.areHeadingUpdatesSupported(), system.enableHeadingUpdates(true), "
                     "system.getLastKnownHeading(), system.getLastKnownTrueHeading())"),
              "false,false,-1,-1");

    // A device with the services on and a compass; readings reach the
    // state through the run loop and the kernel frame.
    LocationState* location = m_kernel->GetLocationState();
    ASSERT_NE(location, nullptr);
    location->Shutdown();
    Platform::HostLocationManager::SetServicesEnabled(true);
    Platform::HostLocationManager::SetHeadingAvailable(true);
    EXPECT_EQ(Result("joined(system.getLastKnownHeading(), system.getLastKnownLocation())"), "-1,0,0,0");
    EXPECT_EQ(Result("joined(system.enableLocationUpdates(true), system.enableHeadingUpdates(true))"), "true,true");
    Platform::HostLocationManager::FeedLocation(48.5, 2.25, 35.0);
    Platform::HostLocationManager::FeedHeading(90.0, 92.5);
    Platform::HostRunLoop::GetMain()->FireDueTimers();
    location->Update();
    EXPECT_EQ(Result("joined(system.getLastKnownHeading(), system.getLastKnownTrueHeading(), "
                     "system.getLastKnownLocation())"),
              "90,92.5,48.5,2.25,35");
    EXPECT_EQ(Result("joined(system.enableHeadingUpdates(false), system.getLastKnownHeading(), "
                     "system.areLocationUpdatesEnabled(), system.areHeadingUpdatesEnabled())"),
              "true,-1,true,false");
    location->Shutdown();
}

TEST_F(AIScriptAPI_SystemTest, ClipboardWakeLockAndFolders)
{
    Run("system.setClipboardText('copied')");
    Run("system.setClipboardText('')");
    EXPECT_EQ(Result("system.getClipboardText()"), "copied");

    Run("system.setWakeLock(true)");
    EXPECT_TRUE(System::IsWakeLockSet());
    Run("system.setWakeLock(false)");
    EXPECT_FALSE(System::IsWakeLockSet());

    System::OverrideHomeDirectory("C:\\Users\\me");
    System::SetDocumentsFolder("C:\\Data\\Documents");
    EXPECT_EQ(Results("system.getHomeDirectory(), system.getDocumentsDirectory(), system.getPicturesDirectory()"),
              (std::vector<std::string>{"C:/Users/me", "C:/Data/Documents", ""}));
    System::SetDocumentsFolder(nullptr);
}

TEST_F(AIScriptAPI_SystemTest, FindFilesAndDirectoriesAppendAfterTheElements)
{
    const std::string folder = m_home + "found";
    std::filesystem::create_directories(folder + "/sub1");
    std::filesystem::create_directories(folder + "/sub2");
    for (const char* name : {"a.txt", "b.txt", "c.dat"})
        std::ofstream(folder + "/" + name) << "x";
    Run("t = table.newInstance() table.add(t, 'kept') table.add(t, 1)");
    const std::string list = "(function() local s = '' for i = 0, table.getSize(t) - 1 do "
                             "s = s .. tostring(table.getAt(t, i)) .. ' ' end return s end)()";

    EXPECT_EQ(Result("system.findFiles(t, '" + folder + "', '*.txt')"), "true");
    EXPECT_EQ(Result(list), "kept 1 b.txt a.txt ");
    EXPECT_EQ(Result("system.findDirectories(t, 'file://" + folder + "/')"), "true");
    EXPECT_EQ(Result(list), "kept 1 b.txt a.txt sub2 sub1 ");

    const struct
    {
        const char* call;
    } failures[] = {{"system.findFiles(nil, '%', '*.txt')"},
                    {"system.findFiles(handle(999), '%', '*.txt')"},
                    {"system.findFiles(t, '%/none', '*.txt')"},
                    {"system.findFiles(t, '%', '*.xyz')"},
                    {"system.findDirectories(nil, '%')"},
                    {"system.findDirectories(t, '%/sub1')"}};
    for (const auto& f : failures)
    {
        std::string call = f.call;
        call.replace(call.find('%'), 1, folder);
        EXPECT_EQ(Result(call), "false") << f.call;
    }
    EXPECT_EQ(Result("table.getSize(t)"), "6");
    EXPECT_EQ(Result("system.getDirectoryFreeSpace('" + folder + "')"), "nil");
}

// Device texts, the client and the services the kernel fronts.
TEST_F(AIScriptAPI_SystemTest, DeviceClientAndServices)
{
    EXPECT_EQ(Results("system.getOSType(), system.getOSVersionString(), system.getClientType()"),
              (std::vector<std::string>{"7", "Apple iOS", m_kernel->GetClientMode() == 0 ? "2" : "0"}));
    EXPECT_EQ(Result("system.getLanguage() == system.getOSLanguage()"), "true");
    EXPECT_EQ(Result("#system.getDeviceUniqueIdentifier()"), "32");
    EXPECT_EQ(Result("system.getDeviceName() ~= nil"), "true");
    if (CommandOracle::HasTool("python3"))
    {
        EXPECT_EQ(Result("system.getDeviceUniqueIdentifier()") + "\n",
                  CommandOracle::Run("python3 -c \"import hashlib; print(hashlib.md5(b'lumox').hexdigest())\""));
        EXPECT_EQ(Result("joined(system.getOSVersion())") + "\n",
                  CommandOracle::Run("python3 -c \"import re; v = '" + Platform::HostShellConfig::GetSystemVersion() +
                                     "'; p = (re.match(r'\\d+(\\.\\d+){0,2}', v).group(0).split('.') "
                                     "+ ['0', '0'])[:3]; print(','.join(str(int(x)) for x in p))\""));
    }

    if (m_kernel->GetClientMode() == 1)
    {
        m_kernel->SetEmbeddedFlag(1);
        EXPECT_EQ(Result("system.getClientType()"), "1");
        m_kernel->SetEmbeddedFlag(0);
    }
    EXPECT_EQ(Result("system.getClientConfigString('absent')"), "nil");

    LogCapture::Clear();
    EXPECT_EQ(Result("joined(system.install('http://p.kvk'), system.isInstalled('http://p.kvk'), "
                     "system.getInstallationStatus('http://p.kvk'), system.launch('http://p.kvk', 'c'))"),
              "nil,false,0,false");
    EXPECT_TRUE(LogCapture::Contains('W', "Pack install system not available..."));
    EXPECT_EQ(Result("joined(system.hasPersistentStorageManager(), system.openPersistentStorageManager(), "
                     "system.openPersistentStorageManager(1, 2, false))"),
              "false,false,false");
}

} // namespace

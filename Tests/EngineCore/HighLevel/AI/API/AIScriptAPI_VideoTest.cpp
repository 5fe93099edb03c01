#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Video.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_PixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"
#include "Platform/Linux/Host/Media/VIDPlatform.h"
#include "ScriptAPIEntryTexts.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using Orrery::Platform::VIDPlatformCamera;

namespace {

// A machine with two cameras whose frames are 8 x 4, a device for pixel
// maps, and the 16 x 16 map "Canvas" loaded; the video device's clock is the
// test's.
class AIScriptAPI_VideoTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        // The display, the cameras and the clock are in place before the base SetUp, so the engine
        // it starts finds these and not real hardware.
        Orrery::Platform::HostGLContext::Install();
        VIDPlatformCamera::Install({"Back Camera", "Front Camera"}, 8, 4);
        VIDDevice::SetFrameClock(&Clock, &m_now);
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        // Without a display the pixel map tests cannot run, so they are skipped and not failed;
        // TearDown still undoes the installs above.
        if (!GLESWindow::IsAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine";
        ASSERT_NO_FATAL_FAILURE(OpenGLES2Window());
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Video::GetInstance()));
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_PixelMap::GetInstance()));
        m_map = Named<GFXPixelMap>(kResourceTypePixelMap, "Canvas");
        ASSERT_TRUE(m_map->SetSize(16, 16));
        m_video = m_kernel->GetVIDDevice();
        OpenWithUser();
    }
    void TearDown() override
    {
        // The base goes first because the video device may still use the clock and cameras. The
        // clock is then reset, since it points at m_now, which dies with the fixture.
        ScriptAPIFixture::Test::TearDown();
        VIDDevice::SetFrameClock(nullptr, nullptr);
        VIDPlatformCamera::Uninstall();
        Orrery::Platform::HostGLContext::Uninstall();
    }
    // Static so that it can be passed as a plain function pointer. It reads through the pointer on
    // each call, so a test moves time by changing m_now.
    static double Clock(void* now) { return *static_cast<double*>(now); }

    double m_now = 0.0;
    GFXPixelMap* m_map = nullptr;
    VIDDevice* m_video = nullptr;
};

// Needs no engine, because the package describes itself. The text fixes the names and their order,
// so adding or moving a function means updating it.
TEST(AIScriptAPI_VideoEntriesTest, Entries)
{
    const AIScriptAPI_Video& package = AIScriptAPI_Video::GetInstance();
    EXPECT_EQ(ScriptAPIEntryTexts::FunctionNames(package),
              "getCaptureDeviceCount getCaptureDeviceNameAt setActiveCaptureDevice startCaptureToPixelMap stopCapture "
              "getCaptureWidth getCaptureHeight getCaptureHorizontalFlip setCaptureWidth setCaptureHeight "
              "setCaptureRate setCaptureHorizontalFlip");
    EXPECT_EQ(package.GetConstantCount(), 0u);
    EXPECT_STREQ(ScriptAPIEntryTexts::Find(package, "startCaptureToPixelMap")->arguments, "sPixelMapName");
}

TEST_F(AIScriptAPI_VideoTest, ScriptFileChecks)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPIVideo.lua");
    // A minimum number of checks is required because a script that stopped early could report no
    // failures.
    EXPECT_GT(outcome.checks, 15);
    EXPECT_EQ(outcome.failures, std::vector<std::string>());
    EXPECT_FALSE(VIDPlatformCamera::IsCapturing());
}

// Requested sizes are truncated into 0..1024 and rates into 0..60, where the
// device keeps 0 as 1; the next start asks the platform for them.
TEST_F(AIScriptAPI_VideoTest, RequestedSizesAndRatesAreClamped)
{
    // The same input goes to width, height and rate, whose limits differ: 120 stays 120 as a side
    // but becomes 60 as a rate. NaN and nil count as 0, and the text '48' is read as a number.
    const struct
    {
        const char* number;
        int side;
        int rate;
    } cases[] = {
        {"-5", 0, 1}, {"0", 0, 1}, {"99.9", 99, 60}, {"2000", 1024, 60}, {"120", 120, 60},
        {"30.7", 30, 30}, {"0/0", 0, 1}, {"'48'", 48, 48}, {"nil", 0, 1},
    };
    for (const auto& c : cases)
    {
        Run(std::string("video.setCaptureWidth(") + c.number + ") video.setCaptureHeight(" + c.number +
            ") video.setCaptureRate(" + c.number + ")");
        EXPECT_EQ(m_video->GetCaptureWidth(), c.side) << c.number;
        EXPECT_EQ(m_video->GetCaptureHeight(), c.side) << c.number;
        EXPECT_EQ(m_video->GetCaptureRate(), c.rate) << c.number;
    }
    Run("video.setCaptureWidth(640) video.setCaptureHeight(480) video.setCaptureRate(24)");
    EXPECT_EQ(Result("video.startCaptureToPixelMap('Canvas')"), "true");
    // The platform's record shows the values that really left the device; the 0 in front is the
    // capture device, which this test never changes.
    const VIDPlatformCamera::StartRequest start = VIDPlatformCamera::GetLastStart();
    EXPECT_EQ(std::vector<int>({start.device, start.width, start.height, start.rate}),
              std::vector<int>({0, 640, 480, 24}));
}

// The device cannot change under a running capture, and a failed start with
// an unknown map leaves the capture and its target as they were.
TEST_F(AIScriptAPI_VideoTest, ARunningCaptureKeepsItsDeviceAndTarget)
{
    // Device 1 is chosen because it differs from the 0 tried during the capture, so an ignored
    // change can be seen.
    Run("video.setActiveCaptureDevice(1)");
    ASSERT_EQ(Result("video.startCaptureToPixelMap('Canvas')"), "true");
    Run("video.setActiveCaptureDevice(0)");
    EXPECT_EQ(m_video->GetActiveCaptureDevice(), 1);
    EXPECT_EQ(Result("video.startCaptureToPixelMap('Elsewhere')"), "false");
    EXPECT_TRUE(m_video->IsCaptureRunning());
    EXPECT_EQ(m_video->GetTargetPixelMap(), m_map);
    // The index is kept as a byte once the capture ends.
    Run("video.stopCapture() video.setActiveCaptureDevice(257)");
    EXPECT_EQ(m_video->GetActiveCaptureDevice(), 1);
    EXPECT_EQ(m_map->GetReferenceCount(), 1u) << "the device let the map go";
}

// Frames from the camera reach the map at the capture rate, where a script
// reads them.
TEST_F(AIScriptAPI_VideoTest, InjectedFramesReachThePixelMap)
{
    // A rate of 4 means one map update every 0.25 seconds, and the flip is turned off so that the
    // expected pixel depends on the turn alone.
    Run("video.setCaptureRate(4) video.setCaptureHorizontalFlip(false)");
    ASSERT_EQ(Result("video.startCaptureToPixelMap('Canvas')"), "true");
    // Builds 8 x 4 pixels of four bytes. Blue encodes the column and green the row, so a pixel in
    // the map tells which camera pixel it came from.
    std::vector<uint8_t> frame;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            frame.insert(frame.end(), {uint8_t(10 * x), uint8_t(20 * y), 250, 255}); // B, G, R, A
    ASSERT_TRUE(VIDPlatformCamera::DeliverFrame(frame.data()));
    EXPECT_EQ(Result("joined(video.getCaptureWidth(), video.getCaptureHeight())"), "4,8") << "the turned frame";
    m_now += 0.125;
    m_video->Update();
    EXPECT_EQ(Result("joined(pixelmap.getPixel(pixelmap.getResourceHandle('Canvas'), 3, 2))"), "0,0,0,0")
        << "a quarter second has not passed; the map is still as it was made";
    // The two steps of 0.125 add up to the full interval, so this Update copies the frame.
    m_now += 0.125;
    m_video->Update();
    // Turned: (3, 2) shows the camera's column 5, row 0.
    EXPECT_EQ(Result("joined(pixelmap.getPixel(pixelmap.getResourceHandle('Canvas'), 3, 2))"), "250,0,50,255");
    EXPECT_EQ(Result("joined(pixelmap.getPixel(pixelmap.getResourceHandle('Canvas'), 8, 0))"), "0,0,0,0") << "beside the frame";
    // Column 4 would lie inside an unturned frame 8 wide, so an empty pixel here confirms that the
    // frame in the map is 4 wide.
    EXPECT_EQ(Result("joined(pixelmap.getPixel(pixelmap.getResourceHandle('Canvas'), 4, 0))"), "0,0,0,0") << "beside the frame";
}

} // namespace

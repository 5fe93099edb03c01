// The video natives through the native table, over a machine whose cameras
// the test installs before the Kernel lists them.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "NativeFixture.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"
#include "Platform/Linux/Host/Media/VIDPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;
using Orrery::Platform::VIDPlatformCamera;

namespace {

const std::string kLongCameraName = "Camera " + std::string(93, 'L'); // 100 bytes

// Three cameras, the middle one with a 100-byte name, delivering 640 x 480
// frames; the 16 x 16 map "Canvas" loaded.
class AINative_VideoTest : public NativeFixture::Test
{
protected:
    virtual std::vector<std::string> Cameras() const { return {"Back Camera", kLongCameraName, "Front Camera"}; }

    void SetUp() override
    {
        Orrery::Platform::HostGLContext::Install();
        const std::vector<std::string> cameras = Cameras();
        if (!cameras.empty())
            VIDPlatformCamera::Install(cameras, 640, 480);
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        if (!GLESWindow::IsAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine";
        ASSERT_NO_FATAL_FAILURE(OpenGLES2Window());
        m_map = Named<GFXPixelMap>(kResourceTypePixelMap, "Canvas");
        ASSERT_TRUE(m_map->SetSize(16, 16));
        m_video = m_kernel->GetVIDDevice();
        Begin();
    }
    void TearDown() override
    {
        NativeFixture::Test::TearDown();
        VIDPlatformCamera::Uninstall();
        Orrery::Platform::HostGLContext::Uninstall();
    }

    GFXPixelMap* m_map = nullptr;
    VIDDevice* m_video = nullptr;
};

class AINative_VideoWithoutCameraTest : public AINative_VideoTest
{
protected:
    std::vector<std::string> Cameras() const override { return {}; }
};

// Sides are truncated into 0..1024 and rates into 0..60, where the device
// keeps 0 as 1; anything that is not a number of 0 or more gives 0.
TEST_F(AINative_VideoTest, RequestedSizesAndRatesAreClamped)
{
    const struct
    {
        Value number;
        int side;
        int rate;
    } cases[] = {
        {Number(2000), 1024, 60},  {Number(-5), 0, 1},   {Number(639.9f), 639, 60}, {Number(0), 0, 1},
        {Number(120), 120, 60},    {Number(30.7f), 30, 30}, {Number(NAN), 0, 1},       {Nil(), 0, 1},
        {Number(-INFINITY), 0, 1}, {Number(INFINITY), 1024, 60},
    };
    for (const auto& c : cases)
    {
        const std::string label = Describe(c.number);
        EXPECT_EQ(Call("video.setCaptureWidth", {c.number}), "") << label;
        Call("video.setCaptureHeight", {c.number});
        Call("video.setCaptureRate", {c.number});
        EXPECT_EQ(m_video->GetCaptureWidth(), c.side) << label;
        EXPECT_EQ(m_video->GetCaptureHeight(), c.side) << label;
        EXPECT_EQ(m_video->GetCaptureRate(), c.rate) << label;
    }
    // The next start asks the platform for them.
    Call("video.setCaptureWidth", {Number(640)});
    Call("video.setCaptureHeight", {Number(480)});
    Call("video.setCaptureRate", {Number(24)});
    ASSERT_EQ(Call("video.startCaptureToPixelMap", {Text("Canvas")}), "true");
    const VIDPlatformCamera::StartRequest start = VIDPlatformCamera::GetLastStart();
    EXPECT_EQ(std::vector<int>({start.width, start.height, start.rate}), std::vector<int>({640, 480, 24}));
}

// Names come from fixed slots: a long one is cut at 63 bytes and leaves the
// next whole; an index outside the list answers nil.
TEST_F(AINative_VideoTest, DeviceNamesReadFromTheirSlots)
{
    EXPECT_EQ(Call("video.getCaptureDeviceCount", {}), "3");
    const struct
    {
        Value index;
        std::string name;
    } cases[] = {
        {Number(0), "'Back Camera'"},  {Number(1), "'" + kLongCameraName.substr(0, 63) + "'"},
        {Number(2.9f), "'Front Camera'"}, {Number(3), "nil"},
        {Number(-1), "nil"},           {Number(-0.5f), "'Back Camera'"},
        {Number(1e9f), "nil"},         {Text("2"), "'Front Camera'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call("video.getCaptureDeviceNameAt", {c.index}), c.name) << Describe(c.index);
}

TEST_F(AINative_VideoWithoutCameraTest, NoCameraListsNothingAndNeverStarts)
{
    EXPECT_EQ(Call("video.getCaptureDeviceCount", {}), "0");
    EXPECT_EQ(Call("video.getCaptureDeviceNameAt", {Number(0)}), "nil");
    EXPECT_EQ(Call("video.startCaptureToPixelMap", {Text("Canvas")}), "false");
    EXPECT_EQ(m_map->GetReferenceCount(), 1u);
}

// A start needs a loaded map by its name as given; the running capture keeps
// its device, reports the turned frames' size, and lets the map go when
// stopped.
TEST_F(AINative_VideoTest, CaptureIntoAPixelMap)
{
    for (const Value name : {Text("Elsewhere"), Text(""), Nil(), Number(3)})
    {
        EXPECT_EQ(Call("video.startCaptureToPixelMap", {name}), "false") << Describe(name);
        EXPECT_FALSE(m_video->IsCaptureRunning()) << Describe(name);
    }
    EXPECT_EQ(Call("video.getCaptureWidth", {}) + Call("video.getCaptureHeight", {}), "00") << "nothing runs";

    Call("video.setActiveCaptureDevice", {Number(2.7f)});
    ASSERT_EQ(Call("video.startCaptureToPixelMap", {Text("Canvas")}), "true");
    EXPECT_EQ(VIDPlatformCamera::GetLastStart().device, 2);
    EXPECT_EQ(m_map->GetReferenceCount(), 2u) << "the device's own reference; the lookup's is released";
    Call("video.setActiveCaptureDevice", {Number(0)});
    EXPECT_EQ(m_video->GetActiveCaptureDevice(), 2) << "ignored while capturing";
    EXPECT_EQ(Call("video.getCaptureWidth", {}), "0") << "before the first frame";
    const std::vector<uint8_t> frame(640 * 480 * 4, 0x80);
    ASSERT_TRUE(VIDPlatformCamera::DeliverFrame(frame.data()));
    // The camera's image turned a quarter.
    EXPECT_EQ(Call("video.getCaptureWidth", {}), "480");
    EXPECT_EQ(Call("video.getCaptureHeight", {}), "640");

    EXPECT_EQ(Call("video.stopCapture", {}), "");
    EXPECT_FALSE(m_video->IsCaptureRunning());
    EXPECT_EQ(m_map->GetReferenceCount(), 1u);
    EXPECT_EQ(Call("video.getCaptureWidth", {}), "0");
    // Kept as a byte once the capture ends.
    Call("video.setActiveCaptureDevice", {Number(257)});
    EXPECT_EQ(m_video->GetActiveCaptureDevice(), 1);
}

TEST_F(AINative_VideoTest, HorizontalFlip)
{
    EXPECT_EQ(Call("video.getCaptureHorizontalFlip", {}), "true") << "the device's default";
    for (const bool flip : {false, true})
    {
        EXPECT_EQ(Call("video.setCaptureHorizontalFlip", {Boolean(flip)}), "");
        EXPECT_EQ(Call("video.getCaptureHorizontalFlip", {}), flip ? "true" : "false");
    }
    Call("video.setCaptureHorizontalFlip", {Nil()});
    EXPECT_EQ(Call("video.getCaptureHorizontalFlip", {}), "false");
}

} // namespace

/*
 * Checks the path a camera picture takes to the engine: the preset chosen for a requested size,
 * the quarter turn with blue and red exchanged, the receiver that holds the current frame, and a
 * whole capture session. The first tests call these pieces directly on numbered pixels, with
 * marker bytes behind the buffers to show a write past the end. The session tests share a fixture
 * that puts in its own camera names, clock and video I/O, and takes them out again afterwards.
 * There a frame arrives only when the test moves the clock on and fires the main run loop's
 * timers.
 */
#include "Platform/Linux/Host/Media/HostCamera.h"

#include "EngineCore/LowLevel/Core/Mutex.h"
#include "EngineCore/LowLevel/Video/VIDPlatform.h"
#include "Platform/Linux/Host/Process/HostRunLoop.h"
#include "Platform/Linux/Host/Process/HostShellConfig.h"
#include "Platform/Linux/Host/Media/HostVideoIO.h"
#include "Platform/Linux/Host/Media/VIDPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::Platform;
using Orrery::EngineCore::Mutex;
using Orrery::EngineCore::VIDDevice;

namespace {

// A BGRA frame whose pixel (x, y) is B x, G y, R 100 + x + y, A 200 + y,
// with padding bytes 0xEE.
std::vector<uint8_t> Numbered(uint32_t width, uint32_t height, uint32_t bytesPerRow)
{
    // Padding gets a value of its own, so that a wrong row stride shows up as 0xEE in the result.
    std::vector<uint8_t> bytes(size_t(bytesPerRow) * height, 0xEE);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* p = &bytes[size_t(y) * bytesPerRow + x * 4];
            // The casts wrap at 256, so in a wide frame the values recur: x 300 gives blue 44.
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(100 + x + y), p[3] = uint8_t(200 + y);
        }
    return bytes;
}

// The table holds the choice to the smallest preset with at least the requested number of pixels,
// whatever the shape; above 960 x 540 it is 1280 x 720, even for larger requests. System 4 goes
// without 352 x 288 and 960 x 540: 320 x 240 is 76800 pixels, which gives 352 x 288 (101376) at 5
// but 480 x 360 at 4. The N x 1 rows sit on a limit or one pixel past it, and 65535 x 65535 is
// 4294836225 pixels, just within 32 bits.
TEST(HostCameraPresetTest, PresetsFollowThePixelCountAndTheSystem)
{
    const struct
    {
        uint32_t width, height;
        int version;
        uint16_t presetWidth, presetHeight;
    } cases[] = {
        {320, 240, 5, 352, 288},  {320, 240, 4, 480, 360},   {1024, 768, 5, 1280, 720}, {1024, 768, 4, 1280, 720},
        {800, 600, 5, 960, 540},  {800, 600, 4, 1280, 720},  {160, 120, 5, 192, 144},   {192, 144, 4, 192, 144},
        {27649, 1, 5, 352, 288},  {101376, 1, 5, 352, 288},  {101377, 1, 5, 480, 360},  {480, 360, 5, 480, 360},
        {640, 480, 4, 640, 480},  {307201, 1, 5, 960, 540},  {518400, 1, 5, 960, 540},  {518401, 1, 5, 1280, 720},
        {0, 0, 5, 192, 144},      {65535, 65535, 5, 1280, 720},
    };
    for (const auto& c : cases)
    {
        const HostCapturePreset preset = ChooseCapturePreset(c.width, c.height, c.version);
        EXPECT_EQ(std::vector<int>({preset.width, preset.height}), std::vector<int>({c.presetWidth, c.presetHeight}))
            << c.width << " x " << c.height << " at " << c.version;
    }
}

// Row r, column c of the turned image is the camera pixel of column
// width - 1 - r, row height - 1 - c, its blue and red exchanged; the
// camera's row padding never shows.
TEST(HostCameraTurnTest, TheTurnedFrameFollowsTheFormula)
{
    const uint32_t width = 5, height = 3, bytesPerRow = width * 4 + 12;
    const std::vector<uint8_t> camera = Numbered(width, height, bytesPerRow);
    // The turned image is packed, 5 x 3 x 4 = 60 bytes; the last 8 are markers that must survive.
    std::vector<uint8_t> turned(width * height * 4 + 8, 0xAB);
    TurnBGRAFrame({camera.data(), width, height, bytesPerRow, kHostPixelFormatBGRA}, turned.data());
    for (uint32_t r = 0; r < width; ++r)
        for (uint32_t c = 0; c < height; ++c)
        {
            const uint8_t* out = &turned[(size_t(r) * height + c) * 4];
            // For r 0 and c 0 this is the camera's x 4, y 2: B 4, G 2, R 106, A 202, which comes
            // out as 106, 2, 4, 202.
            const uint8_t* in = &camera[size_t(height - 1 - c) * bytesPerRow + (width - 1 - r) * 4];
            EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>({in[2], in[1], in[0], in[3]}))
                << r << "," << c;
        }
    EXPECT_EQ(std::vector<uint8_t>(turned.end() - 8, turned.end()), std::vector<uint8_t>(8, 0xAB));
    // The first pixel out is the camera's bottom-right one.
    EXPECT_EQ(std::vector<uint8_t>(turned.begin(), turned.begin() + 4), std::vector<uint8_t>({106, 2, 4, 202}));
}

// Frames larger than the turn's working tiles, with partial tiles at both
// edges, follow the same formula everywhere.
TEST(HostCameraTurnTest, LargeFramesFollowTheFormulaAcrossTiles)
{
    const uint32_t sizes[][2] = {{70, 33}, {33, 70}, {64, 64}, {1, 65}, {65, 1}};
    for (const auto& size : sizes)
    {
        const uint32_t width = size[0], height = size[1], bytesPerRow = width * 4 + 8;
        std::vector<uint8_t> camera(size_t(bytesPerRow) * height);
        // Without i / 251 the bytes would repeat every 256, and a pixel taken from 64 columns away
        // would pass for the right one.
        for (size_t i = 0; i < camera.size(); ++i)
            camera[i] = static_cast<uint8_t>(i * 7 + i / 251);
        std::vector<uint8_t> turned(size_t(width) * height * 4 + 4, 0xAB);
        TurnBGRAFrame({camera.data(), width, height, bytesPerRow, kHostPixelFormatBGRA}, turned.data());
        // Mismatches are counted, so that a broken turn reports one line for each size and not one
        // for each pixel.
        size_t wrong = 0;
        for (uint32_t r = 0; r < width; ++r)
            for (uint32_t c = 0; c < height; ++c)
            {
                const uint8_t* out = &turned[(size_t(r) * height + c) * 4];
                const uint8_t* in = &camera[size_t(height - 1 - c) * bytesPerRow + (width - 1 - r) * 4];
                wrong += out[0] != in[2] || out[1] != in[1] || out[2] != in[0] || out[3] != in[3];
            }
        EXPECT_EQ(wrong, 0u) << width << " x " << height;
        EXPECT_EQ(std::vector<uint8_t>(turned.end() - 4, turned.end()), std::vector<uint8_t>(4, 0xAB))
            << width << " x " << height;
    }
}

TEST(HostCaptureReceiverTest, CopiesAtMostTheDestinationAndDropsWhatItCannotTurn)
{
    // Declared before the receiver, which holds its address, and so destroyed after it.
    Mutex mutex;
    HostCaptureReceiver receiver(&mutex);
    std::vector<uint8_t> small(64, 0xAB);
    EXPECT_EQ(receiver.CopyCurrentFrame(small.data(), 64), 0u) << "before the first frame";

    // Frames the receiver cannot take leave it without one.
    const std::vector<uint8_t> pixels = Numbered(4, 2, 16);
    // In order: another pixel format, no pixels, rows of 12 bytes where 4 pixels need 16, no
    // width, and a size of 6400000000 bytes, which would wrap to 2105032704 in 32 bits. The last
    // claims far more than the 32 bytes behind it, so it has to be refused before any pixel is
    // read.
    const HostCameraFrame refused[] = {
        {pixels.data(), 4, 2, 16, kHostPixelFormatYUV420},
        {nullptr, 4, 2, 16, kHostPixelFormatBGRA},
        {pixels.data(), 4, 2, 12, kHostPixelFormatBGRA},
        {pixels.data(), 0, 2, 16, kHostPixelFormatBGRA},
        {pixels.data(), 40000, 40000, 160000, kHostPixelFormatBGRA}, // past 4 GiB
    };
    for (const HostCameraFrame& frame : refused)
    {
        receiver.OnFrame(frame);
        EXPECT_EQ(receiver.GetBufferSize(), 0u) << frame.width << " " << frame.bytesPerRow << " " << frame.format;
        EXPECT_EQ(receiver.GetFrameWidth() + receiver.GetFrameHeight(), 0);
    }

    // A 1280 x 720 frame with padded rows into a 256 x 256 map's buffer:
    // 256 KiB and not a byte more.
    const uint32_t bytesPerRow = 1280 * 4 + 32;
    const std::vector<uint8_t> large = Numbered(1280, 720, bytesPerRow);
    receiver.OnFrame({large.data(), 1280, 720, bytesPerRow, kHostPixelFormatBGRA});
    // The size counts the packed image, 3686400 bytes, without the 32 bytes of padding in each
    // row.
    EXPECT_EQ(receiver.GetBufferSize(), 1280u * 720 * 4);
    // The receiver reports the camera's own sides; the swapped ones come from
    // VIDPlatformGetCaptureSize.
    EXPECT_EQ(std::vector<int>({receiver.GetFrameWidth(), receiver.GetFrameHeight()}), std::vector<int>({1280, 720}));
    const uint32_t capacity = 256 * 256 * 4;
    std::vector<uint8_t> map(capacity + 16, 0xAB);
    EXPECT_EQ(receiver.CopyCurrentFrame(map.data(), capacity), capacity);
    EXPECT_EQ(std::vector<uint8_t>(map.end() - 16, map.end()), std::vector<uint8_t>(16, 0xAB));

    // Same bytes, other sides: the sides follow the frame.
    const std::vector<uint8_t> wide = Numbered(2, 4, 8), tall = Numbered(4, 2, 16);
    // Both frames are 32 bytes, so a receiver that looked only for a change of size would keep the
    // sides 2 x 4.
    receiver.OnFrame({wide.data(), 2, 4, 8, kHostPixelFormatBGRA});
    receiver.OnFrame({tall.data(), 4, 2, 16, kHostPixelFormatBGRA});
    EXPECT_EQ(std::vector<int>({receiver.GetFrameWidth(), receiver.GetFrameHeight()}), std::vector<int>({4, 2}));
    std::fill(small.begin(), small.end(), 0xAB);
    // The frame is smaller than the destination here: the result is the bytes copied, 32, and the
    // rest stays as it was.
    EXPECT_EQ(receiver.CopyCurrentFrame(small.data(), 64), 32u);
    EXPECT_EQ(std::vector<uint8_t>(small.begin() + 32, small.end()), std::vector<uint8_t>(32, 0xAB));
}

// A machine without video nodes.
class NoVideoNodes : public HostVideoIO
{
public:
    // With no node listed and every open failing, a camera on the test machine cannot get in, and
    // the session shows the synthetic pattern.
    std::vector<std::string> ListNodes() override { return {}; }
    int Open(const std::string&) override { return -1; }
    void Close(int) override {}
    int Ioctl(int, unsigned long, void*) override { return -1; }
    void* Map(int, size_t, int64_t) override { return nullptr; }
    void Unmap(void*, size_t) override {}
};

// A global, because the run loop takes its clock as a plain function, which can carry no state.
double s_cameraNow = 0.0;
double CameraClock() { return s_cameraNow; }

// The cameras lumo's --cameras names; the main run loop on the test's clock.
class HostCameraSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HostShellConfig::Reset();
        // Arrays and not literals, since argv needs writable strings. The empty name between the
        // two semicolons is dropped, which leaves two cameras with Front Camera at index 1.
        char program[] = "lumo", flag[] = "--cameras", names[] = "Back Camera;;Front Camera";
        char* argv[] = {program, flag, names};
        std::string error;
        ASSERT_TRUE(HostShellConfig::ParseArguments(3, argv, error)) << error;
        s_cameraNow = 10.0;
        // The clock has to be in place before a capture starts, so that its timer counts from
        // 10.0.
        HostRunLoop::GetMain()->SetClock(&CameraClock);
        HostVideoIO::Install(&m_noNodes);
    }
    void TearDown() override
    {
        // The camera goes first, while the clock and the video I/O it ran on are still installed.
        // The I/O must be taken out too, as m_noNodes dies with the fixture.
        VIDPlatformCamera::Uninstall();
        HostVideoIO::Install(nullptr);
        HostRunLoop::GetMain()->SetClock(nullptr);
        HostShellConfig::Reset();
    }

    static VIDDevice::DeviceList List()
    {
        VIDDevice::DeviceList list;
        // Filled with junk first, so that a field the call leaves unwritten does not pass for a
        // cleared one.
        std::memset(&list, 0x5A, sizeof(list));
        Orrery::EngineCore::VIDPlatformFillDeviceList(list);
        return list;
    }

    Mutex m_mutex;
    NoVideoNodes m_noNodes;
};

TEST_F(HostCameraSessionTest, OlderSystemsListNoCameraAndNeverCapture)
{
    // The versions 10.2 and 4.3.3 together need a comparison by number: as text, 10.2 would sort
    // before 3.1.3.
    const struct
    {
        const char* version;
        bool supported;
    } cases[] = {{"3.1.3", false}, {"3", false}, {"", false}, {"4.3.3", true}, {"5.0", true}, {"10.2", true}};
    for (const auto& c : cases)
    {
        // The version changes within one process, so the answers below must follow it and not be
        // kept from an earlier case.
        HostShellConfig::SetSystemVersion(c.version);
        EXPECT_EQ(Orrery::EngineCore::VIDPlatformIsCameraSupported(), c.supported) << c.version;
        const VIDDevice::DeviceList list = List();
        EXPECT_EQ(list.count, c.supported ? 2 : 0) << c.version;
        EXPECT_EQ(list.names[c.supported ? 2 : 0][0], 0) << "the record is cleared";
        EXPECT_EQ(Orrery::EngineCore::VIDPlatformStartCapture(m_mutex, 0, 320, 240, 15), c.supported) << c.version;
        // Also called where the start was refused, so stopping without a session has to be
        // harmless.
        Orrery::EngineCore::VIDPlatformStopCapture();
    }
}

// A session delivers the synthetic camera's pattern at the preset's size and
// the rate asked for, from the main run loop; the engine sees it turned.
TEST_F(HostCameraSessionTest, ASessionDeliversTurnedFramesAtItsRate)
{
    using namespace Orrery::EngineCore;
    // The preset below depends on this: at system 4 the same request would give 480 x 360.
    HostShellConfig::SetSystemVersion("5.1");
    const VIDDevice::DeviceList list = List();
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list.names[1], "Front Camera");
    EXPECT_FALSE(VIDPlatformStartCapture(m_mutex, 2, 320, 240, 15)) << "a device index equal to the count";
    EXPECT_FALSE(VIDPlatformCamera::IsCapturing());

    ASSERT_TRUE(VIDPlatformStartCapture(m_mutex, 1, 320, 240, 20));
    EXPECT_EQ(std::vector<int>({VIDPlatformCamera::GetPreset().width, VIDPlatformCamera::GetPreset().height}),
              std::vector<int>({352, 288}));
    // Kept for the check after the stop, when GetFrameTimer gives 0.
    const uint32_t timer = VIDPlatformCamera::GetFrameTimer();
    ASSERT_NE(timer, 0u);
    EXPECT_DOUBLE_EQ(HostRunLoop::GetMain()->GetTimerInterval(timer), 0.05);
    // Set to 9 to show that a failing call clears both; they are unsigned, so their sum is 0 only
    // if each is.
    uint16_t width = 9, height = 9;
    EXPECT_FALSE(VIDPlatformGetCaptureSize(width, height));
    EXPECT_EQ(width + height, 0);
    std::vector<uint8_t> frame(352 * 288 * 4 + 8, 0xAB);
    EXPECT_FALSE(VIDPlatformCopyFrame(frame.data(), 352 * 288 * 4)) << "before the first frame";

    // At 20 frames a second the first is due after 1 / 20 = 0.05 seconds, and none comes at the
    // start itself.
    s_cameraNow += 0.05;
    EXPECT_EQ(HostRunLoop::GetMain()->FireDueTimers(), 1u);
    ASSERT_TRUE(VIDPlatformGetCaptureSize(width, height));
    // The preset's 352 x 288 with its sides swapped by the turn.
    EXPECT_EQ(std::vector<int>({width, height}), std::vector<int>({288, 352}));
    ASSERT_TRUE(VIDPlatformCopyFrame(frame.data(), 352 * 288 * 4));
    EXPECT_EQ(std::vector<uint8_t>(frame.end() - 8, frame.end()), std::vector<uint8_t>(8, 0xAB));
    std::vector<uint8_t> pattern;
    FillHostCameraPattern(pattern, 352, 288, 352 * 4);
    std::vector<uint8_t> expected(352 * 288 * 4);
    TurnBGRAFrame({pattern.data(), 352, 288, 352 * 4, kHostPixelFormatBGRA}, expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.begin())) << "the pattern, turned";
    // The camera's top-left quarter is red; turned, it lies at the bottom right.
    EXPECT_EQ(frame[(size_t(351) * 288 + 287) * 4], 255);
    // The last pixel, row 351 and column 287, is the camera's x 0, y 0; this first one is its
    // bottom-right corner, which has no red.
    EXPECT_EQ(frame[0], 0);

    VIDPlatformStopCapture();
    EXPECT_FALSE(VIDPlatformGetCaptureSize(width, height));
    EXPECT_EQ(VIDPlatformCamera::GetFrameTimer(), 0u);
    EXPECT_EQ(HostRunLoop::GetMain()->GetTimerInterval(timer), 0.0) << "the timer is gone";
    // A frame was delivered before the stop, yet it can no longer be copied.
    EXPECT_FALSE(VIDPlatformCopyFrame(frame.data(), uint32_t(frame.size())));
}

} // namespace

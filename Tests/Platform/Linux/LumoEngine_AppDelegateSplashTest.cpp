/*
 * Checks by reading back pixels that the launch splash covers the game's frame, fades over it and
 * is then removed, and that a missing or undecodable image leaves the game's frame alone. The
 * fixture installs a known clear colour as the game's frame, the tests move a fake clock to chosen
 * moments after launch, and each frame read is compared with a blend computed from the same
 * formula that generated the splash file. The clock must be back at the launch time before each
 * launch, because moments are counted from it.
 */
#include "ImageOracle.h"
#include "LogCapture.h"
#include "PNGOracle.h"
#include "ShellFixture.h"

#include "Platform/Linux/Host/Display/HostEAGLContext.h"
#include "Platform/Linux/Host/Display/HostView.h"

#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Orrery::Platform;

namespace {

const int kImageSide = 4;
const double kLaunchTime = 1000.0;
// What the game clears each frame to.
const uint8_t kBackground[4] = {20, 200, 60, 255};

void ClearToBackground(void*)
{
    // Dividing by 255 lets an 8-bit target store the same bytes again, which the comparisons with
    // tolerance 0 rely on.
    glClearColor(kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Opaque, none two alike.
void SplashPixel(int x, int y, uint8_t rgba[4])
{
    // With x and y from 0 to 3 nothing leaves the byte range: red ends at 190, green at 210, and
    // blue falls from 220 to 70.
    rgba[0] = static_cast<uint8_t>(40 + 50 * x);
    rgba[1] = static_cast<uint8_t>(30 + 60 * y);
    rgba[2] = static_cast<uint8_t>(220 - 30 * x - 20 * y);
    rgba[3] = 255;
}

class LumoEngine_AppDelegateSplashTest : public ShellFixture::LaunchedTest
{
protected:
    void SetUp() override
    {
        ShellFixture::LaunchedTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that call, so it has to be
        // tested here before going on.
        if (::testing::Test::IsSkipped() || HasFatalFailure())
            return;
        LogCapture::Install();
        // Set before the launch, because the first frames already run while the view is being
        // created.
        RecordingClient::Get().onStepFrame = &ClearToBackground;
    }

    void TearDown() override
    {
        LogCapture::Uninstall();
        ShellFixture::LaunchedTest::TearDown();
    }

    // Seconds after launch, exactly: fires what is due then.
    static void At(double seconds)
    {
        // Sets an absolute time instead of adding a step, so rounding doesn't build up; 0.25, 0.5
        // and 0.75 are exact in binary.
        ShellFixture::ClockNow() = kLaunchTime + seconds;
        HostRunLoop::GetMain()->FireDueTimers();
    }

    void WriteSplash()
    {
        std::vector<uint8_t> raw;
        for (int y = 0; y < kImageSide; ++y)
            for (int x = 0; x < kImageSide; ++x)
            {
                uint8_t p[4];
                SplashPixel(x, y, p);
                // Leaves out the alpha byte, as the file is written as RGB: 4 x 4 x 3 = 48 bytes,
                // top row first.
                raw.insert(raw.end(), p, p + 3);
            }
        ASSERT_TRUE(PNGOracle::Write(m_folder + "/splash1.png", "RGB", kImageSide, kImageSide, raw));
    }

    // The view's colour image as the screenshot reads it, rows from the bottom up.
    std::vector<uint8_t> ReadFrame()
    {
        std::vector<uint8_t> pixels;
        EXPECT_TRUE(HostEAGLContext::SetCurrent(View()->GetContext()));
        EXPECT_TRUE(View()->GetContext()->ReadPixels(View()->GetFramebuffer(), View()->GetBackingWidth(),
                                                     View()->GetBackingHeight(), pixels));
        return pixels;
    }

    // Every pixel of the frame is the splash stretched over it, blended over
    // the background at alpha; "the background" alone when alpha is 0.
    ::testing::AssertionResult FrameShowsSplashAt(float alpha, int tolerance)
    {
        std::vector<uint8_t> frame = ReadFrame();
        const int width = View()->GetBackingWidth();
        const int height = View()->GetBackingHeight();
        // Also catches a failed read, which would otherwise have the loop index past the end of
        // the vector.
        if (width <= 0 || height <= 0 || frame.size() != static_cast<size_t>(width) * height * 4)
            return ::testing::AssertionFailure() << "no frame of " << width << "x" << height;
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x)
            {
                // Frame rows run from the bottom up but the image's from the top, so in a frame 24
                // high row 0 is 23 from the top and falls in image row 3.
                const int fromTop = height - 1 - row;
                uint8_t image[4];
                // Integer division picks the nearest-neighbour source pixel: at width 32, x 0 to 7
                // give column 0 and x 31 gives column 3.
                SplashPixel(x * kImageSide / width, fromTop * kImageSide / height, image);
                const uint8_t* got = &frame[(static_cast<size_t>(row) * width + x) * 4];
                for (int c = 0; c < 3; ++c)
                {
                    // At alpha 0.5 the top left red is 40 * 0.5 + 20 * 0.5 = 30, so a tolerance of
                    // 2 accepts 28 to 32.
                    const float want = image[c] * alpha + kBackground[c] * (1.0f - alpha);
                    if (std::abs(got[c] - want) > tolerance)
                        return ::testing::AssertionFailure()
                               << "pixel (" << x << "," << fromTop << " from the top) channel " << c << ": got "
                               << int(got[c]) << ", want " << want;
                }
            }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(LumoEngine_AppDelegateSplashTest, TheSplashImageCoversTheFrameFadesAndGoes)
{
    if (!ImageOracle::HasPIL())
        GTEST_SKIP() << "python3-pil is missing";
    struct Api
    {
        const char* name;
        const char* forceGLES1;
    } apis[] = {{"ES 2.0", "NO"}, {"ES 1.1", "YES"}};
    for (const Api& api : apis)
    {
        SCOPED_TRACE(api.name);
        WriteSplash();
        HostShellConfig::SetLaunchKey(HostShellConfig::kKeyForceGLES1, api.forceGLES1);
        LumoEngine_EAGLView::ResetShellValues();
        // The previous pass left the clock 0.75 s after launch.
        ShellFixture::ClockNow() = kLaunchTime;
        Launch();
        ASSERT_NE(View(), nullptr);
        EXPECT_EQ(View()->GetContext()->GetAPI(), api.forceGLES1[0] == 'Y' ? 1u : 2u);
        ASSERT_NE(m_delegate->GetSplashView(), nullptr);
        EXPECT_EQ(m_delegate->GetSplashView()->GetImage().width, static_cast<uint32_t>(kImageSide));

        At(1.0 / 120.0);
        EXPECT_TRUE(FrameShowsSplashAt(1.0f, 0)) << "before the fade: the image, stretched, pixel for pixel";

        // This stop starts the fade, so that 0.5 s is 0.25 s into its half second, which gives
        // alpha 0.5.
        At(0.25);
        ASSERT_TRUE(m_delegate->GetSplashView()->IsAnimating());
        At(0.5);
        EXPECT_FLOAT_EQ(m_delegate->GetSplashView()->GetPresentedAlpha(), 0.5f);
        // Draws again so that the frame read back has the alpha just checked.
        View()->DrawView();
        EXPECT_TRUE(FrameShowsSplashAt(0.5f, 2)) << "halfway through the fade";

        At(0.75);
        EXPECT_EQ(m_delegate->GetSplashView(), nullptr);
        View()->DrawView();
        EXPECT_TRUE(FrameShowsSplashAt(0.0f, 0)) << "removed: the game's frame alone";
        EXPECT_TRUE(LogCapture::Warnings().empty());

        LumoEngine_AppDelegate::Destroy(m_delegate);
        // The next pass launches anew, and the fixture must not keep a pointer to the destroyed
        // delegate.
        m_delegate = nullptr;
    }
}

TEST_F(LumoEngine_AppDelegateSplashTest, WithoutAReadableSplashImageLaunchGoesOnDrawingNothing)
{
    struct Case
    {
        const char* name;
        const char* bytes; // null: no file
        size_t warnings;
    } cases[] = {{"no splash1.png", nullptr, 0}, {"splash1.png that is no PNG", "not an image", 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = m_folder + "/splash1.png";
        // Clears what an earlier case may have left; the result is ignored because having no file
        // is fine.
        std::remove(path.c_str());
        ShellFixture::ClockNow() = kLaunchTime;
        if (c.bytes)
        {
            std::string bytes = c.bytes;
            CommandOracle::WriteFile(path, bytes.data(), bytes.size());
        }
        // Drops earlier messages so that the count below covers this launch alone.
        LogCapture::Clear();
        Launch();
        ASSERT_NE(View(), nullptr);
        ASSERT_NE(m_delegate->GetSplashView(), nullptr) << "the splash keeps its frame and timing";
        EXPECT_TRUE(m_delegate->GetSplashView()->GetImage().IsEmpty());
        EXPECT_EQ(LogCapture::Warnings().size(), c.warnings);
        At(1.0 / 120.0);
        // The fade has not begun at this moment, yet alpha 0 is expected, because an empty image
        // adds nothing to the frame.
        EXPECT_TRUE(FrameShowsSplashAt(0.0f, 0));
        LumoEngine_AppDelegate::Destroy(m_delegate);
        m_delegate = nullptr;
    }
}

} // namespace

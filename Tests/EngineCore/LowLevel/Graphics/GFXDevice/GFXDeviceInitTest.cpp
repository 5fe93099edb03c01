/*
 * Starts and stops a whole graphics device and checks its log, its chosen driver, its capabilities
 * and what it leaves behind. Tests first call MakeScreen, whose context decides the driver, then
 * Initialize, and read the device that belongs to the Kernel; one test shuts down a separate
 * device that was never started. The parameterised tests repeat this for an ES 2.0 context, an ES
 * 1.x context and none at all. Order matters: the screen must exist before Initialize, and a
 * started device has to be shut down before it can be started again.
 */
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "GLESFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Shared by the screen surface and the window; the expected banner spells the same numbers out as
// 48 x 24.
const uint16_t kInitWidth = 48, kInitHeight = 24;

// A Kernel device started with Initialize over a window of the size above;
// the host's screen is a surface of the same size made beforehand, whose
// context (of the parameter's version, 0 for none) chooses the driver.
class GFXDeviceInitTest : public GLESFixture::Test
{
protected:
    void SetUp() override
    {
        GLESFixture::Test::SetUp();
        // A skip inside the base SetUp returns only from that function, so it is checked again
        // here before the Kernel is used.
        if (IsSkipped())
            return;
        m_device = m_kernel->GetGFXDevice();
    }
    void TearDown() override
    {
        LogCapture::Uninstall();
        // The screen goes before the base fixture takes down what it was made on.
        m_screen.reset();
        GLESFixture::Test::TearDown();
    }
    // apiVersion 0 leaves no context current.
    void MakeScreen(uint32_t apiVersion)
    {
        // Version 0 still makes an ES 2.0 surface, checks it and then destroys it, which is how
        // the test arrives at a state with no context current.
        m_screen.reset(new GLESFixture::Surface(apiVersion ? apiVersion : 2, kInitWidth, kInitHeight));
        ASSERT_TRUE(m_screen->IsValid());
        if (apiVersion == 0)
            m_screen.reset();
        // The surface's helper uninstalls the host's provider when it goes.
        Orrery::Platform::HostGLContext::Install();
    }
    // Returns the device's own answer so that tests can expect a refusal too. The window is always
    // 48 x 24 at the origin; only the null driver switch varies.
    bool Initialize(bool nullDriver = false)
    {
        return m_device->Initialize(0, 0, kInitWidth, kInitHeight, 0, 1, 0, false, nullptr, false, false, false,
                                    nullDriver);
    }
    // Keeps the lines of one category in logging order and puts the kind letter in front, so a
    // message "Window created : 48x24" becomes "MWindow created : 48x24" and one comparison covers
    // both kind and text.
    static std::vector<std::string> Lines(int category)
    {
        std::vector<std::string> lines;
        for (const LogCapture::Line& line : LogCapture::Lines())
        {
            if (line.category == category)
                lines.push_back(std::string(1, line.kind) + line.text);
        }
        return lines;
    }

    GFXDevice* m_device = nullptr;
    std::unique_ptr<GLESFixture::Surface> m_screen;
};

// One row of the parameter table: the context version given to MakeScreen, and the driver type the
// device must choose for it.
struct DriverCase
{
    uint32_t apiVersion;
    uint8_t driverType;
};

class GFXDeviceInitDriverTest : public GFXDeviceInitTest, public ::testing::WithParamInterface<DriverCase>
{
};

TEST_P(GFXDeviceInitDriverTest, InitializeLogsTheBannerChoosesTheDriverAndStartsTheBackEnd)
{
    MakeScreen(GetParam().apiVersion);
    // Installed after MakeScreen, so that whatever making the screen logs stays out of the banner.
    LogCapture::Install();
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(m_device->GetDriverType(), GetParam().driverType);
    EXPECT_TRUE(m_device->IsInitialized());
    EXPECT_NE(m_device->GetInternalDatas().defaultTexture, nullptr);
    EXPECT_NE(m_device->GetInternalDatas().defaultMaterial, nullptr);
    GFXRenderTarget* window = m_device->GetCurrentRenderTarget();
    ASSERT_NE(window, nullptr);
    // Right after the start the window is both the current and the default target, and its context
    // is the current one.
    EXPECT_EQ(window, m_device->GetDefaultRenderTarget());
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), window->GetWindowContext());
    EXPECT_EQ(window->GetWindowFlagB(), 1);
    EXPECT_FALSE(m_device->IsFullScreen());
    EXPECT_EQ(m_device->GetScreenDensity(), GFXDevice::GetScreenPPI()) << "the screen's density before the window";

    std::vector<std::string> lines = Lines(kLogCategoryRendering);
    const std::string sep = "M--------------------------------------------";
    // The fixed opening of the log, the same for each driver. The density is asked at run time
    // because it depends on the host; the pointer line expects a 64-bit build.
    const std::vector<std::string> banner = {sep,
                                             "MEngine build    : *",
                                             sep,
                                             "MSize of bool    : 1",
                                             "MSize of float   : 4",
                                             "MSize of uint8   : 1",
                                             "MSize of uint16  : 2",
                                             "MSize of uint32  : 4",
                                             "MSize of uint64  : 8",
                                             "MSize of uintptr : 8",
                                             sep,
                                             "MSupport SSE     : 0",
                                             "MSupport VFP     : 0",
                                             "MSupport VFPU    : 0",
                                             "MSupport NEON    : 0",
                                             sep,
                                             "MPrimary display adapter : Unknown",
                                             "MCurrent display mode : 48 x 24 (" + std::to_string(GFXDevice::GetScreenPPI()) + " ppi)",
                                             "MDesired display mode : 48 x 24",
                                             "MDesired multisampling taps : 0",
                                             sep,
                                             "MValid display modes :",
                                             "M00) 48 x 24",
                                             "MWindow created : 48x24"};
    // Must be fatal: lines[1] and the range of banner.size() lines below would otherwise read past
    // the end. More lines than the banner are required because the closing line comes after it.
    ASSERT_GT(lines.size(), banner.size());
    lines[1] = "MEngine build    : *"; // the build's date
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + banner.size()), banner);
    EXPECT_EQ(lines.back(), "MGraphic device initialized !");
    EXPECT_TRUE(LogCapture::Warnings().empty());

    // A second start would restart the back-end under live resources.
    LogCapture::Clear();
    // The refusal has to be silent and must leave the running device initialized.
    EXPECT_FALSE(Initialize());
    EXPECT_TRUE(LogCapture::Lines().empty());
    EXPECT_TRUE(m_device->IsInitialized());
}

// Covers a shutdown with a live vertex buffer and an open scene, then a second shutdown that finds
// nothing left to do.
TEST_P(GFXDeviceInitDriverTest, ShutdownLogsItsLinesOnceAndLeavesNothingToDelete)
{
    MakeScreen(GetParam().apiVersion);
    ASSERT_TRUE(Initialize());
    uint32_t buffer = 0;
    // Set before the buffer is made, so that CreateVertexBuffer gives a real device name on each
    // driver, whatever the context reports.
    m_device->OverrideDynamicBufferCapability(true);
    ASSERT_TRUE(m_device->CreateVertexBuffer(buffer, 16, 64, GFXDevice::kBufferStatic));
    ASSERT_NE(buffer, 0u);
    // Shutting down inside an open scene still gives everything back.
    ASSERT_TRUE(m_device->BeginScene(false, false, false));

    // Capture starts here so that the start-up and scene lines are not mixed with the four
    // shutdown lines.
    LogCapture::Install();
    EXPECT_TRUE(m_device->Shutdown());
    // The back-end's lines carry category 0 on ES 2.0 and 2 otherwise, while the first line
    // carries 2 on both. The expected categories are therefore 2, 0, 0, 0 or 2, 2, 2, 2.
    const int backEnd = GetParam().driverType == GFXDevice::kDriverTypeGLES2 ? 0 : 2;
    std::vector<std::string> lines;
    std::vector<int> categories;
    // Both vectors grow together, so index i in each describes the same logged line.
    for (const LogCapture::Line& line : LogCapture::Lines())
        lines.push_back(std::string(1, line.kind) + line.text), categories.push_back(line.category);
    EXPECT_EQ(lines, (std::vector<std::string>{"MGraphic device shutting down...", "MReleasing current render target...",
                                               "MReleasing default render target...", "MGraphic device shut down..."}));
    EXPECT_EQ(categories, (std::vector<int>{2, backEnd, backEnd, backEnd}));
    EXPECT_FALSE(m_device->IsInitialized());
    EXPECT_EQ(m_device->GetCurrentRenderTarget(), nullptr);
    EXPECT_EQ(m_device->GetDefaultRenderTarget(), nullptr);
    EXPECT_EQ(m_device->GetInternalDatas().defaultTexture, nullptr);
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), nullptr);

    LogCapture::Clear();
    // A repeated shutdown still answers true, but logs nothing.
    EXPECT_TRUE(m_device->Shutdown());
    EXPECT_TRUE(LogCapture::Lines().empty());
    // No driver call once shut down: the name is left as it was.
    m_device->DestroyVertexBuffer(buffer);
    EXPECT_NE(buffer, 0u);
}

// The bits the renderer asks before it picks a path follow what each
// back-end offers: ES 2.0 draws into textures always, ES 1.1 through its
// framebuffer extension; depth is shared where depth textures exist; no
// back-end packs depth, keeps caster programs, needs a whole clear before
// a partial viewport or prefers another draw order.
TEST_P(GFXDeviceInitDriverTest, TheRendererCapabilitiesFollowTheBackEnd)
{
    // The no-context case ends here without checking anything; the rest runs for versions 2 and 1
    // only.
    if (GetParam().apiVersion == 0)
        return;
    MakeScreen(GetParam().apiVersion);
    ASSERT_TRUE(Initialize());
    const GFXDevice::Capabilities& caps = m_device->GetCapabilities();
    const bool es2 = GetParam().driverType == GFXDevice::kDriverTypeGLES2;
    // On ES 2.0 this must be true whatever the extensions say; on ES 1.x it must equal
    // framebufferObjects.
    EXPECT_EQ(caps.renderToTexture, es2 || caps.framebufferObjects);
    // Both halves are needed: a device with framebuffers but no depth textures must report false.
    EXPECT_EQ(caps.sharedDepth, (es2 || caps.framebufferObjects) && caps.depthTextures);
    EXPECT_EQ(caps.fragmentPrograms, es2);
    for (bool off : {caps.packDepth, caps.casterPass, caps.clearOnPartialViewport, caps.blendedDepthPrePass,
                     caps.stateGrouping, caps.perInstanceVertexCopies})
        EXPECT_FALSE(off);
    // What the effects ask of the device.
    EXPECT_EQ(m_device->GetDefaultRenderTarget()->SupportsEffects(),
              caps.framebufferObjects && caps.npotTextures && caps.renderToTexture);
}

// The last two rows expect the same driver type: without a context the device falls back to the
// one it chooses for version 1.
INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceInitDriverTest,
                         ::testing::Values(DriverCase{2, GFXDevice::kDriverTypeGLES2},
                                           DriverCase{1, GFXDevice::kDriverTypeGLES},
                                           DriverCase{0, GFXDevice::kDriverTypeGLES}),
                         [](const ::testing::TestParamInfo<DriverCase>& info) {
                             // Names the cases ES2, ES1 and NoContext. The version is used because
                             // the driver type is the same for two rows, and test names must be
                             // unique.
                             return info.param.apiVersion == 0 ? std::string("NoContext")
                                                               : "ES" + std::to_string(info.param.apiVersion);
                         });

TEST_F(GFXDeviceInitTest, NullDriverCreatesNoWindowAndLeavesTheCapabilitiesZero)
{
    // An ES 2.0 context is there to be chosen, which shows that the switch overrides it.
    MakeScreen(2);
    LogCapture::Install();
    EXPECT_FALSE(Initialize(true));
    EXPECT_EQ(m_device->GetDriverType(), GFXDevice::kDriverTypeNull);
    EXPECT_FALSE(m_device->IsInitialized());
    // The first check requires this to be the only warning, the second that it has the rendering
    // category.
    EXPECT_EQ(LogCapture::Warnings(), std::vector<std::string>{"Could not create 3D window"});
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryRendering, "Could not create 3D window"));
    // With no driver to ask, the capabilities must still read as zero rather than hold leftover
    // values.
    const GFXDevice::Capabilities& caps = m_device->GetCapabilities();
    EXPECT_EQ(caps.driverLevel, 0u);
    EXPECT_EQ(caps.maxTextureSize, 0u);
    EXPECT_EQ(caps.textureUnits, 0u);
    EXPECT_FALSE(caps.vertexPrograms || caps.fixedFunctionOnly || caps.framebufferObjects);
    EXPECT_FALSE(caps.rgb565Textures || caps.luminanceTextures);
    EXPECT_EQ(caps.surfaceBits[0], 0);
    EXPECT_EQ(caps.rendererName[0], '\0');
    EXPECT_EQ(m_device->GetCurrentRenderTarget(), nullptr);

    LogCapture::Clear();
    // Shutting down after a failed start must succeed and stay silent, since nothing was started.
    EXPECT_TRUE(m_device->Shutdown());
    EXPECT_TRUE(LogCapture::Lines().empty());
}

TEST_F(GFXDeviceInitTest, ShutdownOfANeverStartedDeviceLogsNothing)
{
    // A device of its own, on the stack, because the test is about one that Initialize was never
    // called on.
    GFXDevice device;
    LogCapture::Install();
    EXPECT_TRUE(device.Shutdown());
    EXPECT_TRUE(LogCapture::Lines().empty());
}

TEST_F(GFXDeviceInitTest, DisplayModesAnswerTheWindowOnceStarted)
{
    MakeScreen(2);
    // The 20 x 10 window differs from the 48 x 24 screen, so the answers below show which of the
    // two was asked.
    ASSERT_TRUE(m_device->Initialize(0, 0, 20, 10, 0, 1, 0, false, nullptr, false, false, false, false));
    GFXDevice::DisplayMode mode{};
    EXPECT_EQ(m_device->GetCurrentDisplayMode(mode), 1);
    EXPECT_EQ(mode.width, 20u);
    EXPECT_EQ(mode.height, 10u);
    EXPECT_EQ(mode.pixelsPerInch, GFXDevice::GetScreenPPI());
    GFXDevice::DisplayModeArray modes;
    // Two made-up entries go in first. A count of 1 afterwards proves that GetDisplayModes
    // replaces the array's content instead of adding to it, which would give 3.
    modes.Add(GFXDevice::DisplayMode{1, 2, 3});
    modes.Add(GFXDevice::DisplayMode{1, 2, 3});
    EXPECT_EQ(m_device->GetDisplayModes(modes), 1);
    ASSERT_EQ(modes.GetCount(), 1u);
    EXPECT_EQ(modes[0].width, 20u);
    // Both full-screen calls answer 0 here, whereas the mode queries above answered 1.
    EXPECT_EQ(m_device->EnterFullScreen(640, 480), 0);
    EXPECT_EQ(m_device->LeaveFullScreen(), 0);
}

TEST_F(GFXDeviceInitTest, ARenderTargetWithoutContextIsMadeCurrentWithoutTouchingTheContext)
{
    MakeScreen(2);
    ASSERT_TRUE(Initialize());
    // Remembered so that the check after the switch can show the context did not move.
    GFXDeviceContext* window = GFXDeviceContext::GetCurrent();
    GFXRenderTarget* bare = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    EXPECT_EQ(m_device->SetCurrentRenderTarget(bare), 1);
    EXPECT_EQ(m_device->GetCurrentRenderTarget(), bare);
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), window);
    // The default target is put back before the bare one is released, so the device does not go on
    // naming a released target as its current one.
    EXPECT_EQ(m_device->SetCurrentRenderTarget(m_device->GetDefaultRenderTarget()), 1);
    bare->Release();
}

} // namespace

namespace {

// The launch's post-render level: 0 (the flag set) offers every slot the
// device can run, 1 only colour levels and saturation.
TEST_F(GFXDeviceInitTest, PostRenderLevelZeroOffersTheEffectSlots)
{
    // Two full starts of the same device, one for each value of the flag.
    for (bool levelZero : {true, false})
    {
        SCOPED_TRACE(levelZero ? "post-render level 0" : "post-render level 1");
        MakeScreen(2);
        // Calls the device directly because the fixture's Initialize fixes the eighth argument,
        // the flag under test, at false.
        ASSERT_TRUE(m_device->Initialize(0, 0, kInitWidth, kInitHeight, 0, 1, 0, levelZero, nullptr, false, false,
                                         false, false));
        GFXRenderTarget* target = m_device->GetDefaultRenderTarget();
        ASSERT_NE(target, nullptr);
        // Required for both levels: without it, a missing bloom slot could come from the device
        // rather than from the level.
        ASSERT_TRUE(target->SupportsEffects());
        EXPECT_EQ(target->IsEffectAvailable(GFXRenderTarget::kEffectBloom), levelZero);
        EXPECT_EQ(target->IsEffectAvailable(GFXRenderTarget::kEffectGamma), levelZero);
        EXPECT_TRUE(target->IsEffectAvailable(GFXRenderTarget::kEffectColorLevels));
        EXPECT_TRUE(target->IsEffectAvailable(GFXRenderTarget::kEffectColorSaturation));
        // Needed before the next round, as Initialize refuses a device that is already started.
        EXPECT_TRUE(m_device->Shutdown());
    }
}

} // namespace

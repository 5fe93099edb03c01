/*
 * Drives a LumoEngine_EAGLView against a recording client and checks the calls, GL state, presents
 * and pixels that come out. SetUp hooks the client's step, so that a stepped frame notes the
 * framebuffer it found bound and clears it to a known colour. The tests then push the view with
 * direct draws, timer ticks, touches or activation changes, and compare counts taken before and
 * after. Configuration goes in before the view is made, since creation already starts the client
 * and steps it. The movie tests at the end launch the whole shell through its delegate instead.
 */
#include "LogCapture.h"
#include "ShellFixture.h"

#include "Platform/Linux/Host/Display/HostEAGLContext.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"
#include "Platform/Linux/Host/Media/HostMoviePlayer.h"
#include "Platform/Linux/Host/Input/HostTextField.h"
#include "Platform/Linux/Host/Input/HostTouch.h"
#include "Platform/Linux/Host/Display/HostView.h"
#include "Platform/Linux/Host/Display/HostWindow.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace Orrery::Platform;
using Orrery::EngineCore::g_glesCallCount;

namespace {

// What a client frame saw, and the colour it cleared the bound framebuffer to.
struct FrameProbe
{
    // No framebuffer name reads back as -1, so a test can put this value back and tell that a
    // later frame really wrote the field.
    GLint boundFramebuffer = -1;
    GLenum status = 0;
    // The channels differ, so swapped channels would show up in a pixel comparison. Tests raise
    // red by 40 or green by 50 per case: 32 becomes 72, 112, 152 and 96 becomes 146, 196, 246, so
    // the casts back to a byte do not wrap.
    uint8_t color[4] = {32, 96, 160, 255};
};

// Runs inside the client's step, after the view has bound its target, so the binding read here is
// the view's choice and not the probe's. The user data must point to a FrameProbe that outlives
// the hook; the fixture passes its own member.
void ClearToProbeColor(void* userData)
{
    FrameProbe* probe = static_cast<FrameProbe*>(userData);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &probe->boundFramebuffer);
    probe->status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // GL takes clear colours as 0 to 1. A byte divided by 255 comes back as the same byte in an
    // 8-bit buffer (32 / 255 is about 0.1255, times 255 is 32 again), which lets the tests compare
    // pixels exactly.
    glClearColor(probe->color[0] / 255.0f, probe->color[1] / 255.0f, probe->color[2] / 255.0f,
                 probe->color[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Holds one view at a time in m_view, and TearDown destroys whatever is there. A test that makes
// several views destroys each before making the next, and sets the pointer to null after the last
// one so that it is not destroyed twice.
class LumoEngine_EAGLViewTest : public ShellFixture::Test
{
protected:
    void SetUp() override
    {
        ShellFixture::Test::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before going on.
        if (::testing::Test::IsSkipped() || HasFatalFailure())
            return;
        if (!HostGLContext::GetEGLDisplay())
            GTEST_SKIP() << "no EGL display can be created on this machine";
        // Creating a view hands the client the URL of this pack, so the file is put into the
        // bundle before a test can make one.
        WriteBundleFile("LumoMain.kvk");
        LogCapture::Install();
        RecordingClient::Get().onStepFrame = &ClearToProbeColor;
        RecordingClient::Get().onStepFrameUserData = &m_probe;
    }

    // The GL check of debug builds logs every error the view's calls leave.
    void TearDown() override
    {
        // The view goes first, so that errors left by its own destruction are in the captured log
        // when it is searched, and the capture is taken down only after that. m_view may be null
        // here, when a test made no view or creation failed.
        LumoEngine_EAGLView::Destroy(m_view);
        for (const std::string& error : LogCapture::Texts('E'))
            EXPECT_EQ(error.find("OpenGL ES error"), std::string::npos) << error;
        LogCapture::Uninstall();
        ShellFixture::Test::TearDown();
    }

    LumoEngine_EAGLView* MakeView(float width = 32, float height = 24)
    {
        // Overwrites m_view without destroying an earlier view, which the caller has to do first.
        // After a failed creation both the member and the result are null.
        m_view = LumoEngine_EAGLView::Create(0, 0, width, height);
        return m_view;
    }

    // Moves the clock one timer period on and fires what is due.
    void Tick()
    {
        ShellFixture::ClockNow() += m_view->GetAnimationInterval();
        HostRunLoop::GetMain()->FireDueTimers();
    }

    // Null until MakeView runs, because TearDown passes it to Destroy even in tests that never
    // made a view.
    LumoEngine_EAGLView* m_view = nullptr;
    FrameProbe m_probe;
};

// Each case makes a view from a set of launch keys and a system version, then compares the
// context, the depth buffer and the multisample framebuffer with the table. Expected are 24 depth
// bits normally and 16 under ES 1.1, and multisampling only with at least 2 samples, outside ES
// 1.1 and from system version 4 on.
TEST_F(LumoEngine_EAGLViewTest, LaunchKeysChooseTheContextDepthAndMultisampling)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> keys;
        const char* systemVersion;
        uint32_t api;
        int depthBits;
        int wantedSamples; // -1: the device maximum
    };
    const Case cases[] = {
        {"default", {}, "4.3.3", 2, 24, 0},
        {"forced ES 1.1", {{HostShellConfig::kKeyForceGLES1, "YES"}}, "4.3.3", 1, 16, 0},
        {"ForceGLES1 NO", {{HostShellConfig::kKeyForceGLES1, "NO"}}, "4.3.3", 2, 24, 0},
        {"MSAA 0", {{HostShellConfig::kKeyMSAASamples, "0"}}, "4.3.3", 2, 24, 0},
        {"MSAA 1", {{HostShellConfig::kKeyMSAASamples, "1"}}, "4.3.3", 2, 24, 0},
        {"MSAA 8 capped by the device", {{HostShellConfig::kKeyMSAASamples, "8"}}, "4.3.3", 2, 24, -1},
        {"MSAA under ES 1.1", {{HostShellConfig::kKeyMSAASamples, "8"}, {HostShellConfig::kKeyForceGLES1, "YES"}},
         "4.3.3", 1, 16, 0},
        {"MSAA before version 4", {{HostShellConfig::kKeyMSAASamples, "8"}}, "3.1.3", 2, 24, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Reset drops the keys of the case before along with the fixture's own settings, so
        // headless mode and the bundle folder are set again. The view class has values that
        // outlive a single view, which is why they are reset separately.
        HostShellConfig::Reset();
        HostShellConfig::SetHeadless(true);
        HostShellConfig::SetBundleFolder(m_folder);
        LumoEngine_EAGLView::ResetShellValues();
        HostShellConfig::SetSystemVersion(c.systemVersion);
        for (const auto& key : c.keys)
            HostShellConfig::SetLaunchKey(key.first, key.second);
        ASSERT_NE(MakeView(), nullptr);
        HostEAGLContext* context = m_view->GetContext();
        EXPECT_EQ(context->GetAPI(), c.api);
        std::string version = context->GetVersionText();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. A context asked for with API 2 is expected to report ES 3, which is backward
        // compatible with ES 2.
        EXPECT_EQ(version.rfind(c.api == 1 ? "OpenGL ES-CM 1.1" : "OpenGL ES 3", 0), 0u) << version;
        EXPECT_EQ(m_view->GetDepthBits(), c.depthBits);
        GLint depthSize = 0;
        // The size query works on the bound renderbuffer, hence the bind. The driver may give more
        // bits than were asked for, so the result is only checked to be at least the wanted depth.
        glBindRenderbuffer(GL_RENDERBUFFER, m_view->GetDepthRenderbuffer());
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_DEPTH_SIZE, &depthSize);
        EXPECT_GE(depthSize, c.depthBits);
        // With a device maximum of 4 the wanted 8 becomes min(8, 4) = 4. With a maximum of 1 it
        // becomes 1, which is no multisampling, so the expectation drops to 0 and no multisample
        // framebuffer should exist.
        int expectedSamples = c.wantedSamples < 0 ? std::min(8, context->GetMaxSamples()) : c.wantedSamples;
        if (c.wantedSamples < 0 && expectedSamples < 2)
            expectedSamples = 0;
        EXPECT_EQ(m_view->GetMultisampleFramebuffer() != 0, expectedSamples >= 2);
        if (expectedSamples >= 2)
        {
            EXPECT_EQ(LumoEngine_EAGLView::GetMultisampleCount(), expectedSamples);
        }
        LumoEngine_EAGLView::Destroy(m_view);
        m_view = nullptr;
    }
}

// The key asks for 4 but the screen has 2, so the scale is 2. The 32 x 24 points turn into 24 x 32
// in landscape, and times 2 that gives a backing of 48 x 64 pixels, which is also the rectangle
// the client is told.
TEST_F(LumoEngine_EAGLViewTest, ContentScaleIsCappedByTheScreenAndSizesTheBacking)
{
    HostShellConfig::SetScreenScale(2.0f);
    HostShellConfig::SetLaunchKey(HostShellConfig::kKeyContentScaleFactor, "4");
    ASSERT_NE(MakeView(32, 24), nullptr);
    EXPECT_EQ(m_view->GetContentScale(), 2.0f);
    // Laid out in landscape at creation: width and height change places.
    EXPECT_EQ(m_view->GetBackingWidth(), 48);
    EXPECT_EQ(m_view->GetBackingHeight(), 64);
    EXPECT_EQ(RecordingClient::CallsNamed("SetViewRect"), std::vector<std::string>{"SetViewRect(null,0,0,48,64)"});
    LumoEngine_EAGLView::Destroy(m_view);

    // The launch key and the screen scale stay as they were, so the system version alone brings
    // the scale down to 1 and the backing width to 24.
    HostShellConfig::SetSystemVersion("3.2");
    ASSERT_NE(MakeView(32, 24), nullptr);
    EXPECT_EQ(m_view->GetContentScale(), 1.0f) << "the key is read from version 4 on";
    EXPECT_EQ(m_view->GetBackingWidth(), 24);
}

TEST_F(LumoEngine_EAGLViewTest, CreationStartsTheClientWithTheBundlePacksAndRunsAFrame)
{
    WriteBundleFile("LumoStartup.kvk");
    ASSERT_NE(MakeView(), nullptr);
    const std::string bundle = "file://" + m_folder;
    const std::string documents = HostShellConfig::GetDocumentsFolder();
    const std::string caches = HostShellConfig::GetCachesFolder();
    // The engine and cache folders are passed as plain paths, while the packs further down are
    // passed as file URLs, the start-up pack before the main one.
    EXPECT_EQ(RecordingClient::CallsNamed("CreateEngine"), std::vector<std::string>{"CreateEngine(\"" + documents + "\")"});
    EXPECT_EQ(RecordingClient::CallsNamed("UseCacheDirectory"),
              std::vector<std::string>{"UseCacheDirectory(\"" + caches + "/Cache\")"});
    EXPECT_EQ(RecordingClient::CallsNamed("OpenPacks"),
              std::vector<std::string>{"OpenPacks(\"" + bundle + "/LumoStartup.kvk\",\"" + bundle +
                                       "/LumoMain.kvk\",null)"});
    // One frame after the start, one from the tick at the end of creation.
    EXPECT_EQ(RecordingClient::CallsNamed("StepFrame").size(), 2u);
    EXPECT_EQ(m_view->GetAnimationInterval(), 1.0 / 120.0);
}

TEST_F(LumoEngine_EAGLViewTest, ClientThatCannotBeCreatedLeavesAViewWhoseTicksHarmNothing)
{
    // Has to be set before the view is made, because creation is what calls the client's
    // CreateEngine.
    RecordingClient::Get().createEngineResult = 0;
    ASSERT_NE(MakeView(), nullptr);
    EXPECT_TRUE(RecordingClient::CallsNamed("SetOrientation").empty()) << "the client was not started";
    EXPECT_TRUE(RecordingClient::CallsNamed("OpenPacks").empty());
    m_view->StartAnimation();
    for (int i = 0; i < 3; ++i)
        Tick();
    // The count goes up on ticks even without a client: one tick during creation and three from
    // the loop make 4.
    EXPECT_EQ(m_view->GetFrameCount(), 4u);
    EXPECT_TRUE(ShellFixture::ExitCalls().statuses.empty());
}

// A view of no size gives its renderbuffers no usable storage, so the framebuffer cannot be
// complete. Creation has to fail before the client is touched and must not leave its context
// current.
TEST_F(LumoEngine_EAGLViewTest, IncompleteFramebufferLogsItsStatusAndCreatesNothing)
{
    EXPECT_EQ(MakeView(0, 0), nullptr);
    bool logged = false;
    // The incomplete statuses a driver is likely to report here lie between 8cd6 and 8cdd.
    // Matching only the shared digits keeps the test independent of which one the driver picks.
    for (const std::string& line : ShellFixture::LogLines())
        logged |= line.rfind("failed to make complete framebuffer object 8cd", 0) == 0;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(RecordingClient::Get().calls.empty()) << "no client for a view that was not made";
    EXPECT_EQ(HostEAGLContext::GetCurrent(), nullptr);
}

// A bundle path that does not fit the 512-character pack names was cut short,
// handing the client a truncated pack URL.
TEST_F(LumoEngine_EAGLViewTest, BundlePathTooLongForThePackNamesFailsCreationInsteadOfTruncating)
{
    // The folder alone is one character longer than the capacity, so the name cannot fit even
    // before the scheme and the file name are added.
    HostShellConfig::SetBundleFolder("/" + std::string(LumoEngine_EAGLView::kPathCapacity, 'b'));
    EXPECT_EQ(MakeView(), nullptr);
    EXPECT_TRUE(RecordingClient::Get().calls.empty());
    ASSERT_FALSE(ShellFixture::LogLines().empty());
    EXPECT_NE(ShellFixture::LogLines().back().find("is too long for the pack names"), std::string::npos);

    // The longest path that fits still works.
    const size_t room = LumoEngine_EAGLView::kPathCapacity - 1 - std::strlen("file:///LumoStartup.kvk");
    // Pads the real folder to exactly the room left, the extra 1 being the slash between them. The
    // fixture's folder must be shorter than that room, since the subtraction is unsigned and would
    // wrap.
    HostShellConfig::SetBundleFolder(m_folder + "/" + std::string(room - m_folder.size() - 1, 'b'));
    ASSERT_NE(MakeView(), nullptr);
    EXPECT_EQ(std::strlen(m_view->GetStartupPackName()), LumoEngine_EAGLView::kPathCapacity - 1);
}

TEST_F(LumoEngine_EAGLViewTest, TickRendersResolvesAndPresentsTheClientFrame)
{
    struct Case
    {
        const char* what;
        const char* forceGLES1;
        const char* samples;
    };
    const Case cases[] = {{"ES 2", "NO", "0"}, {"ES 2 with 4x MSAA", "NO", "4"}, {"ES 1.1", "YES", "0"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LumoEngine_EAGLView::ResetShellValues();
        HostShellConfig::SetLaunchKey(HostShellConfig::kKeyForceGLES1, c.forceGLES1);
        HostShellConfig::SetLaunchKey(HostShellConfig::kKeyMSAASamples, c.samples);
        ASSERT_NE(MakeView(), nullptr);
        HostEAGLContext* context = m_view->GetContext();
        // Read just before the draw and compared as a difference, because creation has already run
        // frames of its own.
        uint32_t presents = context->GetPresentCount();
        // A new colour for each case, so that a frame presented earlier, during creation for
        // instance, cannot pass for the one drawn below.
        m_probe.color[0] = static_cast<uint8_t>(m_probe.color[0] + 40);
        m_view->DrawView();
        EXPECT_EQ(context->GetPresentCount(), presents + 1);
        // With multisampling the client must draw into the multisample framebuffer, which is then
        // resolved into the view's own. Without it the client draws into the view framebuffer
        // directly.
        uint32_t drawnInto = m_view->GetMultisampleFramebuffer() ? m_view->GetMultisampleFramebuffer()
                                                                 : m_view->GetFramebuffer();
        EXPECT_EQ(static_cast<uint32_t>(m_probe.boundFramebuffer), drawnInto);
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(context->ReadScreen(m_view->GetBackingWidth(), m_view->GetBackingHeight(), pixels));
        size_t wrong = 0;
        // Steps over 4-byte RGBA pixels and counts the mismatches, so that a bad frame gives one
        // failure with a number and not one for each pixel.
        for (size_t i = 0; i < pixels.size(); i += 4)
            wrong += std::memcmp(&pixels[i], m_probe.color, 4) != 0 ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << "every presented pixel has the frame's colour";
        LumoEngine_EAGLView::Destroy(m_view);
        m_view = nullptr;
    }
}

// The screen keeps what was presented while the view lets its buffers go
// (resigning active) and makes new ones (becoming active again).
TEST_F(LumoEngine_EAGLViewTest, ScreenKeepsThePresentedFrameAcrossAResignAndBecomeActiveCycle)
{
    const std::array<std::pair<const char*, const char*>, 3> cases = {
        {{"NO", "0"}, {"NO", "4"}, {"YES", "0"}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("ForceGLES1 ") + c.first + ", MSAA " + c.second);
        LumoEngine_EAGLView::ResetShellValues();
        HostShellConfig::SetLaunchKey(HostShellConfig::kKeyForceGLES1, c.first);
        HostShellConfig::SetLaunchKey(HostShellConfig::kKeyMSAASamples, c.second);
        ASSERT_NE(MakeView(), nullptr);
        HostEAGLContext* context = m_view->GetContext();
        m_probe.color[1] = static_cast<uint8_t>(m_probe.color[1] + 50);
        m_view->DrawView();
        const int width = m_view->GetBackingWidth(), height = m_view->GetBackingHeight();
        std::vector<uint8_t> presented;
        // Builds the expected screen from the probe colour, 4 bytes per pixel; a 24 x 32 backing
        // makes 768 pixels and 3072 bytes.
        for (int i = 0; i < width * height; ++i)
            presented.insert(presented.end(), m_probe.color, m_probe.color + 4);
        std::vector<uint8_t> pixels;
        // Resigning gives up the view's buffers, so from here the image can only come from what
        // the context kept of the last present. It is compared again after activation, when new
        // buffers exist but nothing has been drawn into them.
        m_view->ApplicationWillResignActive();
        ASSERT_TRUE(context->ReadScreen(width, height, pixels)) << "resigned";
        EXPECT_EQ(pixels, presented) << "resigned";
        m_view->ApplicationDidBecomeActive();
        ASSERT_TRUE(context->ReadScreen(width, height, pixels)) << "active again";
        EXPECT_EQ(pixels, presented) << "active again";
        // Resigned again, the screen then resized before any present: the
        // kept image is of the old size and is not shown (nor read past).
        m_view->ApplicationWillResignActive();
        // The storage is allocated straight through the context, because the view would only come
        // back at its own size. A 24 x 32 image then faces a 48 x 64 screen, and ReadScreen has to
        // refuse.
        const uint32_t larger = context->GenRenderbuffer();
        context->BindRenderbuffer(larger);
        HostEAGLLayer layer;
        layer.width = static_cast<uint16_t>(width * 2);
        layer.height = static_cast<uint16_t>(height * 2);
        ASSERT_TRUE(context->RenderbufferStorageFromLayer(layer));
        EXPECT_FALSE(context->ReadScreen(width * 2, height * 2, pixels)) << "resized";
        // The stand-alone buffer goes before the view is activated, so that the view makes and
        // binds its own buffers again.
        context->DeleteRenderbuffer(larger);
        m_view->ApplicationDidBecomeActive();
        LumoEngine_EAGLView::Destroy(m_view);
        m_view = nullptr;
    }
}

// With multisampling the discard hit the view framebuffer, throwing away the
// resolved image just before it was presented.
TEST_F(LumoEngine_EAGLViewTest, MultisampledTickDiscardsTheMultisampleBuffersNotTheResolvedImage)
{
    for (const char* samples : {"0", "4"})
    {
        SCOPED_TRACE(samples);
        LumoEngine_EAGLView::ResetShellValues();
        HostShellConfig::SetLaunchKey(HostShellConfig::kKeyMSAASamples, samples);
        ASSERT_NE(MakeView(), nullptr);
        bool multisampled = m_view->GetMultisampleFramebuffer() != 0;
        // Guards the comparison below: multisampling is on exactly when the key asks for 4 samples
        // and the device offers at least 2. On a device without it both rounds check the plain
        // path.
        ASSERT_EQ(multisampled, m_view->GetContext()->GetMaxSamples() >= 2 && samples[0] == '4');
        m_view->DrawView();
        EXPECT_EQ(m_view->GetContext()->GetLastDiscarded(),
                  multisampled ? m_view->GetMultisampleFramebuffer() : m_view->GetFramebuffer());
        LumoEngine_EAGLView::Destroy(m_view);
        m_view = nullptr;
    }
}

// What the run loop's sources have ready (sockets, location, peers) reaches
// the frame that follows: each is served, until none is ready, before the
// client steps.
TEST_F(LumoEngine_EAGLViewTest, SourcesReadyBeforeAFrameAreServedBeforeItSteps)
{
    LumoEngine_StartClient(nullptr, "file://m");
    ASSERT_NE(MakeView(), nullptr);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The frames stepped when each byte was read.
    std::vector<size_t> readAt;
    const uint32_t source = HostRunLoop::GetMain()->AddSource(
        ends[0], HostRunLoop::kEventReadable,
        [](int descriptor, uint32_t, void* userData) {
            // Reads one byte per call although two are waiting, so the source must be served twice
            // to empty the pipe. Each call notes how many frames had been stepped so far; two
            // equal entries matching the count before the draw show that both bytes were read
            // ahead of the step.
            char byte = 0;
            if (read(descriptor, &byte, 1) == 1)
                static_cast<std::vector<size_t>*>(userData)->push_back(RecordingClient::CallsNamed("StepFrame").size());
        },
        &readAt);
    const size_t frames = RecordingClient::CallsNamed("StepFrame").size();
    ASSERT_EQ(write(ends[1], "ab", 2), 2);
    m_view->DrawView();
    // Removed before the descriptors are closed, so that the run loop is not left watching a
    // closed one or holding a pointer to the local vector.
    HostRunLoop::GetMain()->RemoveSource(source);
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(readAt, (std::vector<size_t>{frames, frames}));
    EXPECT_EQ(RecordingClient::CallsNamed("StepFrame").size(), frames + 1);
}

TEST_F(LumoEngine_EAGLViewTest, PresentationSwitchedOffStillRunsFramesButPresentsNothing)
{
    LumoEngine_StartClient(nullptr, "file://m");
    ASSERT_NE(MakeView(), nullptr);
    LumoX::AIVariable off[2] = {};
    off[0].type = LumoX::AIVariable::kTypeNumber;
    off[0].number = 1;
    off[1].type = LumoX::AIVariable::kTypeBoolean;
    off[1].boolean = 0;
    // Switches presentation off through the function the client was given, as a call from the
    // client's side would, rather than through a method of the view. The boolean in the second
    // argument carries the new state.
    RecordingClient::Get().clientFunction(2, off, nullptr);
    uint32_t presents = m_view->GetContext()->GetPresentCount();
    uint64_t calls = g_glesCallCount;
    size_t frames = RecordingClient::CallsNamed("StepFrame").size();
    m_view->DrawView();
    EXPECT_EQ(RecordingClient::CallsNamed("StepFrame").size(), frames + 1);
    EXPECT_GT(g_glesCallCount, calls) << "bind and discard ran";
    EXPECT_EQ(m_view->GetContext()->GetPresentCount(), presents);
}

TEST_F(LumoEngine_EAGLViewTest, MoviesKeepTheTickAwayFromTheView)
{
    WriteBundleFile("Default.m4v");
    ASSERT_NE(MakeView(), nullptr);
    ASSERT_TRUE(m_view->IsStartupMovieWaiting());
    // With a quit pending, a tick that got as far as the quit check would show up as an exit call,
    // so this proves that ticks held back by the start-up movie stop before it.
    RecordingClient::Get().quitRequested = 1;
    size_t frames = RecordingClient::CallsNamed("StepFrame").size();
    uint64_t calls = g_glesCallCount;
    m_view->DrawView();
    m_view->SetStartupMovieIsPlaying(true);
    m_view->DrawView();
    EXPECT_EQ(g_glesCallCount, calls) << "a tick during the start-up movie without a player makes no GL call";
    EXPECT_EQ(RecordingClient::CallsNamed("StepFrame").size(), frames);
    EXPECT_TRUE(ShellFixture::ExitCalls().statuses.empty()) << "no quit without a frame";
    RecordingClient::Get().quitRequested = 0;

    m_view->SetStartupMovieIsPlaying(false);
    m_view->PlayDefaultMovieIfAny();
    EXPECT_FALSE(m_view->IsStartupMovieWaiting());
    EXPECT_TRUE(m_view->IsStartupMoviePlaying()) << "whatever the file holds, the player is handed it";
    m_view->StopMovie();
    // Sets only the flag, with no player behind it. Unlike the start-up movie, an overlay movie
    // lets the client step, but the view makes no GL calls and presents nothing.
    m_view->SetOverlayMovieIsPlaying(true);
    uint32_t presents = m_view->GetContext()->GetPresentCount();
    calls = g_glesCallCount;
    m_view->DrawView();
    EXPECT_EQ(RecordingClient::CallsNamed("StepFrame").size(), frames + 1) << "overlay movie: the frame runs";
    // The probe's own GL calls in this frame do not move the counter, so an unchanged count speaks
    // for the view's calls alone.
    EXPECT_EQ(g_glesCallCount, calls);
    EXPECT_EQ(m_view->GetContext()->GetPresentCount(), presents);
}

// A run stopped before its view was made drew and presented a first frame
// before the game's quit handler could run, and a frame's shaders can hold
// a loaded machine for many seconds. Once a stop came, the view steps the
// game only until it has run (its scripts' start, which its quit handler
// may build on; the client's gate keeps that step from drawing), and draws
// and presents nothing, not even a movie's picture.
TEST_F(LumoEngine_EAGLViewTest, OnceAStopCameTheViewStepsAGameThatHasNotRunAndDrawsNothing)
{
    WriteBundleFile("Default.m4v");
    // Comes before the view is made, so that even the frames run during creation already see the
    // stop.
    HostApplication::RequestTerminate();
    // As the client loads: its first step starts the load, the next runs the game.
    RecordingClient::Get().stepFrameResult = 0;
    // The step is already in the call list when the hook runs, and the result is read after it.
    // The first step thus sees a count of 1 and answers 0, the second sees 2 and answers 1, and so
    // two steps are enough for the game to have run.
    RecordingClient::Get().onStepFrame = [](void*) {
        RecordingClient::Get().stepFrameResult = RecordingClient::CallsNamed("StepFrame").size() > 1 ? 1 : 0;
    };
    ASSERT_NE(MakeView(), nullptr);
    EXPECT_EQ(RecordingClient::CallsNamed("StepFrame").size(), 2u);
    EXPECT_TRUE(m_view->HasRunGame());
    m_view->DrawView();
    m_view->PlayDefaultMovieIfAny();
    EXPECT_FALSE(m_view->IsStartupMoviePlaying());
    m_view->SetStartupMovieIsPlaying(true);
    m_view->DrawView();
    EXPECT_EQ(RecordingClient::CallsNamed("StepFrame").size(), 2u) << "a game that ran is not stepped again";
    EXPECT_EQ(m_view->GetContext()->GetPresentCount(), 0u);
    EXPECT_EQ(m_view->GetPresentCount(), 0u);
    EXPECT_EQ(m_view->GetDrawCount(), 0u);
}

TEST_F(LumoEngine_EAGLViewTest, QuitRequestEndsTheProcessOnlyFromATickThatRanAFrame)
{
    ASSERT_NE(MakeView(), nullptr);
    HostApplication::SetIdleTimerDisabled(true);
    RecordingClient::Get().quitRequested = 1;
    LumoEngine_SetPaused(1);
    m_view->DrawView();
    EXPECT_TRUE(ShellFixture::ExitCalls().statuses.empty()) << "paused: no frame, no quit";
    LumoEngine_SetPaused(0);
    // Empties the call list so that the exact sequence can be compared below, which also means the
    // quit request has to be made again.
    RecordingClient::Reset();
    RecordingClient::Get().quitRequested = 1;
    m_view->DrawView();
    // The fixture records exit statuses instead of ending the process, so the clean-up can be
    // checked afterwards: the idle timer is allowed again and the engine is destroyed after the
    // last step.
    EXPECT_EQ(ShellFixture::ExitCalls().statuses, std::vector<int>{0});
    EXPECT_FALSE(HostApplication::IsIdleTimerDisabled());
    EXPECT_EQ(RecordingClient::Get().calls, (std::vector<std::string>{"StepFrame()", "DestroyEngine()"}));
}

// The exit status depends on whether a step has ever answered non-zero. The zero answer is set
// before the view is made, because the steps during creation would otherwise already count as the
// game having run.
TEST_F(LumoEngine_EAGLViewTest, QuitBeforeAnyFrameRanTheGameEndsWithTheGameNotLoadedStatus)
{
    // The client answers 0 to every step while it loads, and stops when the
    // pack does not load.
    RecordingClient::Get().stepFrameResult = 0;
    ASSERT_NE(MakeView(), nullptr);
    m_view->DrawView();
    EXPECT_FALSE(m_view->HasRunGame());
    RecordingClient::Get().quitRequested = 1;
    m_view->DrawView();
    EXPECT_EQ(ShellFixture::ExitCalls().statuses, std::vector<int>{HostApplication::kExitGameNotLoaded});

    // Once a frame ran the game, a quit is the game's own.
    ShellFixture::ExitCalls().statuses.clear();
    RecordingClient::Get().quitRequested = 0;
    RecordingClient::Get().stepFrameResult = 1;
    m_view->DrawView();
    // Back to 0 before the quit, to show that one step which ran the game is remembered and that
    // later answers do not undo it.
    RecordingClient::Get().stepFrameResult = 0;
    RecordingClient::Get().quitRequested = 1;
    m_view->DrawView();
    EXPECT_TRUE(m_view->HasRunGame());
    EXPECT_EQ(ShellFixture::ExitCalls().statuses, std::vector<int>{HostApplication::kExitSuccess});
}

// Resigning slows the timer to half a second and frees the framebuffer; becoming active restores
// the rate and builds the framebuffer before the next step. Repeating the cycle shows that neither
// timers nor stale framebuffer names pile up.
TEST_F(LumoEngine_EAGLViewTest, ResignAndBecomeActiveCyclesKeepOneTimerAndRebuildTheFramebufferFirst)
{
    ASSERT_NE(MakeView(), nullptr);
    m_view->StartAnimation();
    m_view->StartAnimation();
    HostRunLoop* loop = HostRunLoop::GetMain();
    EXPECT_EQ(loop->GetTimerCount(), 1u) << "starting again replaces the timer";
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        m_view->ApplicationWillResignActive();
        EXPECT_EQ(LumoEngine_IsPaused(), 1);
        EXPECT_EQ(m_view->GetFramebuffer(), 0u);
        EXPECT_EQ(loop->GetTimerInterval(m_view->GetAnimationTimer()), 0.5);
        size_t frames = RecordingClient::CallsNamed("StepFrame").size();
        // Counted after the resign, since freeing the buffers makes GL calls of its own that are
        // not part of the tick.
        uint64_t calls = g_glesCallCount;
        Tick();
        EXPECT_EQ(g_glesCallCount, calls) << "an inactive tick makes no GL call";
        EXPECT_EQ(RecordingClient::CallsNamed("StepFrame").size(), frames);

        m_view->ApplicationDidBecomeActive();
        EXPECT_EQ(LumoEngine_IsPaused(), 0);
        EXPECT_EQ(loop->GetTimerInterval(m_view->GetAnimationTimer()), 1.0 / 120.0);
        // Forgets the binding of the previous cycle, so the checks below hold only if the coming
        // tick really steps a frame.
        m_probe.boundFramebuffer = -1;
        Tick();
        EXPECT_EQ(RecordingClient::CallsNamed("StepFrame").size(), frames + 1);
        EXPECT_NE(m_probe.boundFramebuffer, 0);
        EXPECT_EQ(static_cast<uint32_t>(m_probe.boundFramebuffer), m_view->GetFramebuffer());
        EXPECT_EQ(m_probe.status, static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }
    EXPECT_EQ(loop->GetTimerCount(), 1u);
    // Each of the five cycles tells the client twice, once to suspend and once to resume.
    EXPECT_EQ(RecordingClient::CallsNamed("SetSuspended").size(), 10u);
    LumoEngine_EAGLView::Destroy(m_view);
    m_view = nullptr;
    EXPECT_EQ(loop->GetTimerCount(), 0u);
    EXPECT_EQ(HostEAGLContext::GetCurrent(), nullptr);
}

// Multitouch and the keyboard are states the tick reads from the client, while advertisement
// requests are events it takes once. Two draws after one request of each kind therefore lead to a
// single callback each.
TEST_F(LumoEngine_EAGLViewTest, TickPollsMultitouchKeyboardAndAdvertisementRequests)
{
    struct Seen
    {
        int interstitials = 0;
        std::vector<bool> banners;
    } seen;
    ASSERT_NE(MakeView(), nullptr);
    LumoEngine_EAGLView::AdListener listener;
    listener.showInterstitialAd = [](void* user) { ++static_cast<Seen*>(user)->interstitials; };
    listener.showHideAd = [](bool show, void* user) { static_cast<Seen*>(user)->banners.push_back(show); };
    listener.userData = &seen;
    m_view->SetAdListener(listener);
    LumoEngine_StartClient(nullptr, "file://m");
    RecordingClient::Get().multiTouchWanted = 1;
    RecordingClient::Get().wantsKeyboard = 1;
    LumoX::AIVariable yes = {};
    yes.type = LumoX::AIVariable::kTypeBoolean;
    yes.boolean = 1;
    RecordingClient::Get().bannerHook(1, &yes, nullptr);
    RecordingClient::Get().interstitialHook(0, nullptr, nullptr);
    m_view->DrawView();
    m_view->DrawView();
    EXPECT_TRUE(m_view->IsMultipleTouchEnabled());
    EXPECT_TRUE(m_view->IsVirtualKeyboardVisible());
    EXPECT_EQ(seen.interstitials, 1);
    EXPECT_EQ(seen.banners, std::vector<bool>{true});
    // Lowering the wish is enough to hide the keyboard; the next tick notices it without a
    // separate request.
    RecordingClient::Get().wantsKeyboard = 0;
    RecordingClient::Get().bannerHook(0, nullptr, nullptr);
    m_view->DrawView();
    EXPECT_FALSE(m_view->IsVirtualKeyboardVisible());
    EXPECT_EQ(seen.banners, (std::vector<bool>{true, true})) << "a malformed request re-applies the state";
}

} // namespace

namespace {

// A windowed run on SDL's offscreen video driver: the same context, framebuffer
// and tick as headless, presented through the window.
TEST_F(LumoEngine_EAGLViewTest, WindowedViewTicksAndPresentsThroughItsWindow)
{
    // SDL reads this variable when its video subsystem starts, so it is set before a window can be
    // created.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    HostShellConfig::SetHeadless(false);
    for (const char* forceGLES1 : {"NO", "YES"})
    {
        LumoEngine_EAGLView::ResetShellValues();
        HostShellConfig::SetLaunchKey(HostShellConfig::kKeyForceGLES1, forceGLES1);
        ASSERT_NE(MakeView(), nullptr) << forceGLES1;
        uint32_t presents = m_view->GetContext()->GetPresentCount();
        m_view->DrawView();
        EXPECT_EQ(m_view->GetContext()->GetPresentCount(), presents + 1);
        EXPECT_EQ(static_cast<uint32_t>(m_probe.boundFramebuffer), m_view->GetFramebuffer());
        EXPECT_EQ(m_probe.status, static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        LumoEngine_EAGLView::Destroy(m_view);
        m_view = nullptr;
        EXPECT_EQ(HostEAGLContext::GetCurrent(), nullptr);
    }
    // The environment belongs to the whole process, so the variable is removed again for the tests
    // that follow.
    unsetenv("SDL_VIDEODRIVER");
}

} // namespace

namespace {

// The tap count is stored as given for each phase, including ended and cancelled touches, so that
// zeroing it is left to the view and can be tested.
HostTouch MakeTouch(HostTouch::Phase phase, float x, float y, int taps = 1)
{
    HostTouch touch;
    touch.phase = phase;
    touch.x = x;
    touch.y = y;
    touch.tapCount = taps;
    return touch;
}

// Over 24 x 32 points x maps to x / 12 - 1 and y to 1 - y / 16, with y pointing up. The point (6,
// 24) gives 0.5 - 1 = -0.5 and 1 - 1.5 = -0.5. Touches come in points, so the same table has to
// hold at both scales.
TEST_F(LumoEngine_EAGLViewTest, TouchCornersMapToTheRuntimeRangeAtEveryContentScale)
{
    for (float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE(scale);
        // In the first round there is no view yet and this passes null; later it removes the view
        // of the scale before.
        LumoEngine_EAGLView::Destroy(m_view);
        RecordingClient::Reset();
        HostShellConfig::SetScreenScale(scale);
        HostShellConfig::SetLaunchKey(HostShellConfig::kKeyContentScaleFactor, scale == 1.0f ? "1" : "2");
        ASSERT_NE(MakeView(32, 24), nullptr);
        ASSERT_EQ(m_view->GetContentScale(), scale);
        // The view is laid out in landscape: 24 x 32 points.
        struct Case
        {
            float x, y;
            const char* move;
        };
        const Case cases[] = {
            {0, 0, "OnPointerMove(-1,1)"},
            {24, 32, "OnPointerMove(1,-1)"},
            {12, 16, "OnPointerMove(0,0)"},
            {6, 24, "OnPointerMove(-0.5,-0.5)"},
        };
        for (const Case& c : cases)
        {
            RecordingClient::Get().calls.clear();
            m_view->TouchesMoved({MakeTouch(HostTouch::kPhaseMoved, c.x, c.y)});
            EXPECT_EQ(RecordingClient::Get().calls, std::vector<std::string>{c.move});
        }
        // The window's mouse is in pixels.
        RecordingClient::Get().calls.clear();
        // At scale 2 the corner is at pixel (48, 64), which has to be divided by the scale to
        // reach the same (1, -1) as the touch. A press sends the position before the button, so
        // that the client has the pointer in place when it goes down.
        m_view->HandleWindowMouse(HostWindowEvent::kMouseDown, 24 * scale, 32 * scale);
        EXPECT_EQ(RecordingClient::Get().calls, (std::vector<std::string>{"OnPointerMove(1,-1)", "OnPointerDown()"}));
        // Moved without the button, it is the pointer alone.
        RecordingClient::Get().calls.clear();
        m_view->HandleWindowMouse(HostWindowEvent::kMouseHover, 6 * scale, 24 * scale);
        EXPECT_EQ(RecordingClient::Get().calls, std::vector<std::string>{"OnPointerMove(-0.5,-0.5)"});
    }
}

TEST_F(LumoEngine_EAGLViewTest, OneTouchIsAlsoThePointerAndSeveralAreOnlyMultitouchSlots)
{
    ASSERT_NE(MakeView(32, 24), nullptr);
    // No tick runs between this and the touches, so the touch handlers must ask the client for its
    // wish themselves.
    RecordingClient::Get().multiTouchWanted = 1;
    RecordingClient::Get().calls.clear();
    m_view->TouchesBegan({MakeTouch(HostTouch::kPhaseBegan, 0, 0)});
    m_view->TouchesEnded({MakeTouch(HostTouch::kPhaseEnded, 24, 32)});
    EXPECT_EQ(RecordingClient::Get().calls,
              (std::vector<std::string>{"OnPointerMove(-1,1)", "OnPointerDown()", "OnTouches(1,1,-1,1,...)",
                                        "OnPointerMove(1,-1)", "OnPointerUp()", "OnTouches(4,0,1,-1,...)"}));

    RecordingClient::Get().calls.clear();
    RecordingClient::Get().touches.clear();
    m_view->TouchesBegan({MakeTouch(HostTouch::kPhaseBegan, 0, 0), MakeTouch(HostTouch::kPhaseStationary, 24, 32, 2)});
    EXPECT_EQ(RecordingClient::CallsNamed("OnPointerMove").size(), 0u) << "two touches are no pointer";
    EXPECT_EQ(RecordingClient::CallsNamed("OnPointerDown").size(), 0u);
    ASSERT_EQ(RecordingClient::Get().touches.size(), 1u);
    // Five slots of four values each: phase code, tap count, x and y. The first touch is began (1)
    // with 1 tap at (-1, 1), the second stationary (3) with 2 taps at (1, -1), and the three
    // unused slots are zero.
    const std::array<float, 20> two = {1, 1, -1, 1, 3, 2, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(RecordingClient::Get().touches[0], two);

    // Six touches: the first five fill the slots; every phase has its code,
    // and a touch that ended or was cancelled has no taps.
    std::vector<HostTouch> six = {
        MakeTouch(HostTouch::kPhaseBegan, 0, 0),      MakeTouch(HostTouch::kPhaseMoved, 0, 0, 3),
        MakeTouch(HostTouch::kPhaseCancelled, 0, 0), MakeTouch(HostTouch::kPhaseEnded, 0, 0, 2),
        MakeTouch(HostTouch::kPhaseOther, 12, 16),    MakeTouch(HostTouch::kPhaseBegan, 24, 32)};
    RecordingClient::Get().touches.clear();
    m_view->TouchesMoved(six);
    ASSERT_EQ(RecordingClient::Get().touches.size(), 1u);
    // The codes in order are began 1, moved 2, cancelled 5, ended 4 and other 0. The ended touch
    // came with 2 taps and is sent with 0. The sixth touch, at (1, -1), appears nowhere.
    const std::array<float, 20> five = {1, 1, -1, 1, 2, 3, -1, 1, 5, 0, -1, 1, 4, 0, -1, 1, 0, 1, 0, 0};
    EXPECT_EQ(RecordingClient::Get().touches[0], five);

    RecordingClient::Get().touches.clear();
    m_view->TouchesCancelled({});
    ASSERT_EQ(RecordingClient::Get().touches.size(), 1u) << "an empty set still clears the slots";
    EXPECT_EQ(RecordingClient::Get().touches[0], (std::array<float, 20>{}));

    RecordingClient::Get().multiTouchWanted = 0;
    RecordingClient::Get().touches.clear();
    m_view->TouchesBegan({MakeTouch(HostTouch::kPhaseBegan, 0, 0), MakeTouch(HostTouch::kPhaseBegan, 1, 1)});
    EXPECT_TRUE(RecordingClient::Get().touches.empty()) << "multitouch not wanted";
}

// While paused a touch's start and moves stay back; its end goes, so that a
// touch held when the shell paused does not stay down.
TEST_F(LumoEngine_EAGLViewTest, PausedShellPassesOnlyTheEndOfATouchOn)
{
    ASSERT_NE(MakeView(32, 24), nullptr);
    RecordingClient::Get().multiTouchWanted = 1;
    LumoEngine_SetPaused(1);
    RecordingClient::Get().calls.clear();
    m_view->TouchesBegan({MakeTouch(HostTouch::kPhaseBegan, 0, 0)});
    m_view->TouchesMoved({MakeTouch(HostTouch::kPhaseMoved, 0, 0)});
    EXPECT_TRUE(RecordingClient::Get().calls.empty());
    m_view->TouchesEnded({MakeTouch(HostTouch::kPhaseEnded, 0, 0)});
    // Without the pause an end would first send the pointer's position, as the test above shows.
    // Here that move is held back as well, and only the release and the touch slot go out.
    EXPECT_EQ(RecordingClient::Get().calls, (std::vector<std::string>{"OnPointerUp()", "OnTouches(4,0,-1,1,...)"}));
}

TEST_F(LumoEngine_EAGLViewTest, KeyboardFieldFollowsTheRuntimesWishAndSendsItsWholeText)
{
    ASSERT_NE(MakeView(32, 24), nullptr);
    RecordingClient::Get().keyboardText = "Ann";
    RecordingClient::Get().wantsKeyboard = 1;
    m_view->DrawView();
    HostTextField* field = m_view->GetVirtualKeyboardTextField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(m_view->IsVirtualKeyboardVisible());
    EXPECT_EQ(HostTextField::GetFirstResponder(), field);
    EXPECT_EQ(field->GetText(), "Ann") << "starts with the runtime's edit text";
    EXPECT_TRUE(field->IsHidden());
    EXPECT_FALSE(field->IsAutocapitalization());
    EXPECT_FALSE(field->IsAutocorrection());
    EXPECT_EQ(field->GetView()->GetSuperview(), m_view->GetHostView());

    // Each edit sends the whole text, not the difference. The accented letter takes two bytes in
    // UTF-8, and one delete has to remove both, which brings the text back to "Anna". Return
    // submits without sending the text again.
    RecordingClient::Get().calls.clear();
    field->InsertText("a");
    field->InsertText("\xC3\xA9");
    field->DeleteBackward();
    field->ReplaceText("Bob");
    field->PressReturn();
    EXPECT_EQ(RecordingClient::Get().calls,
              (std::vector<std::string>{"PutKeyboardText(\"Anna\")", "PutKeyboardText(\"Anna\xC3\xA9\")",
                                        "PutKeyboardText(\"Anna\")", "PutKeyboardText(\"Bob\")",
                                        "SubmitKeyboardText()"}));
    EXPECT_TRUE(m_view->IsVirtualKeyboardVisible()) << "hidden by the tick, not by return";

    RecordingClient::Get().wantsKeyboard = 0;
    // Hiding takes the field away altogether, so the pointer held above must not be used from here
    // on, and the field is fetched again once the keyboard returns.
    m_view->DrawView();
    EXPECT_FALSE(m_view->IsVirtualKeyboardVisible());
    EXPECT_EQ(m_view->GetVirtualKeyboardTextField(), nullptr);
    EXPECT_EQ(HostTextField::GetFirstResponder(), nullptr);
    EXPECT_TRUE(m_view->GetHostView()->GetSubviews().empty());

    RecordingClient::Get().keyboardText = "Cy";
    RecordingClient::Get().wantsKeyboard = 1;
    m_view->DrawView();
    ASSERT_NE(m_view->GetVirtualKeyboardTextField(), nullptr);
    EXPECT_EQ(m_view->GetVirtualKeyboardTextField()->GetText(), "Cy") << "shown again: the current text";
}

} // namespace

namespace {

// The alias gives these tests a suite name of their own while they use the fixture that launches
// the shell, with its delegate and view.
typedef ShellFixture::LaunchedTest LumoEngine_EAGLViewMovieTest;

TEST_F(LumoEngine_EAGLViewMovieTest, StartupMovieHoldsFramesBackUntilItEnds)
{
    WriteTheoraFile("Default.m4v");
    // Set before the launch, which starts the movie. With playback held the movie ends only when
    // the test calls Finish, so the frame counts do not depend on how fast it decodes.
    HostMoviePlayer::SetHoldPlayback(true);
    Launch();
    ASSERT_TRUE(View()->IsStartupMoviePlaying());
    HostMoviePlayer* player = View()->GetMoviePlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetURL(), "file://" + m_folder + "/Default.m4v");
    size_t frames = RecordingClient::CallsNamed("StepFrame").size();
    for (int tick = 0; tick < 3; ++tick)
        Advance(1.0 / 120.0);
    EXPECT_EQ(RecordingClient::CallsNamed("StepFrame").size(), frames) << "no frames while it plays";
    player->Finish();
    EXPECT_FALSE(View()->IsStartupMoviePlaying());
    EXPECT_FALSE(View()->IsOverlayMoviePlaying());
    EXPECT_EQ(RecordingClient::CallsNamed("NotifyMovieEnded").size(), 1u);
    Advance(1.0 / 120.0);
    EXPECT_EQ(RecordingClient::CallsNamed("StepFrame").size(), frames + 1);
}

// The player's thread finds no movie in the file; the next tick after it
// gave up ends the movie with the reason logged, and frames run.
TEST_F(LumoEngine_EAGLViewMovieTest, AStartupMovieThatCannotPlayEndsWithItsReason)
{
    WriteBundleFile("Default.m4v");
    Launch();
    ASSERT_TRUE(View()->IsStartupMoviePlaying());
    // Two clocks are at work: the player's thread gives up in real time, hence the sleep, and a
    // tick on the fixture's clock is needed to notice it. The limit is 10000 rounds of at least 1
    // ms, so ten seconds or more before the test fails rather than hangs.
    for (int wait = 0; wait < 10000 && View()->IsStartupMoviePlaying(); ++wait)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Advance(1.0 / 120.0);
    }
    ASSERT_FALSE(View()->IsStartupMoviePlaying()) << "the movie never ended";
    EXPECT_EQ(View()->GetMoviePlayer(), nullptr);
    EXPECT_EQ(RecordingClient::CallsNamed("NotifyMovieEnded").size(), 1u);
    // Counts the matching lines and does not stop at the first, so that a reason logged again on a
    // later tick would fail the test.
    int logged = 0;
    for (const std::string& line : ShellFixture::LogLines())
        logged += line.rfind("Movie 'file://" + m_folder + "/Default.m4v' could not be played: ", 0) == 0;
    EXPECT_EQ(logged, 1);
    size_t frames = RecordingClient::CallsNamed("StepFrame").size();
    Advance(1.0 / 120.0);
    EXPECT_EQ(RecordingClient::CallsNamed("StepFrame").size(), frames + 1);
}

// Before version 4 the movie plays without a player view controller; from 4.3.3 one is expected,
// shown modally over the shell's controller. Both paths must end the same way, with the player
// gone, nothing modal left and the client told once.
TEST_F(LumoEngine_EAGLViewMovieTest, EachSystemVersionBranchPlaysAndEndsTheMovie)
{
    for (const char* version : {"3.1.3", "4.3.3"})
    {
        SCOPED_TRACE(version);
        // The version is set before each launch, so that the whole shell runs under it.
        HostShellConfig::SetSystemVersion(version);
        HostMoviePlayer::SetHoldPlayback(true);
        Launch();
        LumoEngine_ViewController* controller = m_delegate->GetViewController();
        // Cleared after the launch, so that the counts below cover only the playing of this movie.
        HostCallRecord::Clear();
        RecordingClient::Get().calls.clear();
        View()->PlayMovieAtURL("http://127.0.0.1:9/m.ogv", true);
        EXPECT_TRUE(View()->IsOverlayMoviePlaying());
        bool modern = std::string(version) == "4.3.3";
        EXPECT_EQ(View()->GetMoviePlayerViewController() != nullptr, modern);
        EXPECT_EQ(controller->GetModalViewController() != nullptr, modern);
        const std::vector<std::string>& record = HostCallRecord::Get();
        EXPECT_EQ(std::count(record.begin(), record.end(), "MoviePlayer.SetScalingMode(2)"), 1);
        EXPECT_EQ(std::count(record.begin(), record.end(), "MoviePlayer.SetSourceType(2)"), modern ? 1 : 0);
        EXPECT_EQ(std::count(record.begin(), record.end(), "ViewController.PresentModalViewController(0)"),
                  modern ? 1 : 0);
        View()->GetMoviePlayer()->Finish();
        EXPECT_FALSE(View()->IsOverlayMoviePlaying());
        EXPECT_EQ(View()->GetMoviePlayer(), nullptr);
        EXPECT_EQ(controller->GetModalViewController(), nullptr);
        EXPECT_EQ(RecordingClient::CallsNamed("NotifyMovieEnded").size(), 1u);
        // The shell is taken down completely before the next version launches its own, and the
        // pointer is cleared so that it does not refer to the destroyed delegate.
        LumoEngine_AppDelegate::Destroy(m_delegate);
        m_delegate = nullptr;
    }
}

TEST_F(LumoEngine_EAGLViewMovieTest, MovieEndingWhilePausedResumesTheShellBeforeTellingTheRuntime)
{
    HostMoviePlayer::SetHoldPlayback(true);
    Launch();
    View()->PlayMovieAtURL("http://127.0.0.1:9/m.ogv", false);
    HostMoviePlayer* player = View()->GetMoviePlayer();
    m_delegate->WillResignActive();
    RecordingClient::Get().calls.clear();
    player->Finish();
    // The order matters: the client must be resumed before it hears that the movie ended, or it
    // would get the news while still suspended. The call list was emptied after the resign, so its
    // own suspend call is not in it.
    EXPECT_EQ(RecordingClient::Get().calls, (std::vector<std::string>{"SetSuspended(0)", "NotifyMovieEnded()"}));
    EXPECT_EQ(LumoEngine_IsPaused(), 0);
    EXPECT_FALSE(View()->IsOverlayMoviePlaying());
}

} // namespace

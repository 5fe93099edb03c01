/*
 * Runs the post-render effect chain of a render target on a real 32 x 32 window and checks which
 * passes it draws, in what order, from which textures and into which framebuffer. The device
 * reports each pass to Record, which appends it to m_passes; the tests read that list through
 * Count and Kinds, and read pixels back where the picture itself matters. A frame follows a fixed
 * order: PrepareEffects, painting, BeginPostRenderEffects, ApplyPostRenderEffects. Target state
 * such as enabled slots, parameters and effect history lasts from frame to frame, so tests with
 * several rows reset what the next row depends on.
 */
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "GLESFixture.h"
#include "LogCapture.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef GFXRenderTarget RT;

// A device started with Initialize on a 32 x 32 ES 2.0 window, as the
// host starts it, whose effect passes and frame copies are recorded.
class GFXRenderTargetEffectsTest : public GLESFixture::Test
{
protected:
    static const uint16_t kSize = 32;

    void SetUp() override
    {
        GLESFixture::Test::SetUp();
        // A skip raised in the base SetUp does not end this method, so it has to be checked here
        // before the kernel is used.
        if (IsSkipped())
            return;
        m_device = m_kernel->GetGFXDevice();
        {
            // The surface lives only in this block. It is destroyed once Initialize has returned,
            // after which Install runs again and the window's own context is made current.
            GLESFixture::Surface screen(2, kSize, kSize);
            ASSERT_TRUE(screen.IsValid());
            Orrery::Platform::HostGLContext::Install();
            // Post-render level 0, the default launch.
            ASSERT_TRUE(m_device->Initialize(0, 0, kSize, kSize, 0, 1, 0, true, nullptr, false, false, false, false));
        }
        Orrery::Platform::HostGLContext::Install();
        m_window = m_device->GetCurrentRenderTarget();
        ASSERT_TRUE(m_window->GetWindow()->MakeCurrent());
        m_device->GetInputDatas().clearColor = 0x000000FF;
        // Set last, so passes drawn while the device starts are not in m_passes.
        m_device->SetSpecialPassObserverForTests(&Record, this);
    }
    void TearDown() override
    {
        // The observer holds a pointer to this fixture, so it is removed before anything is torn
        // down. m_device is still null when SetUp was skipped early.
        if (m_device)
            m_device->SetSpecialPassObserverForTests(nullptr, nullptr);
        if (m_game)
        {
            // The kernel lets go of the game before the fixture drops its own reference.
            m_kernel->SetCurrentGame(nullptr);
            m_game->Release();
        }
        for (RefCounter* object : m_objects)
            object->Release();
        GLESFixture::Test::TearDown();
    }
    // False after a skip or a fatal failure in SetUp, when m_device or m_window may still be null.
    // The tests ask this before touching either.
    bool IsSetUp() { return !IsSkipped() && !HasFatalFailure(); }
    // Static because the device takes a plain function; the user pointer leads back to the
    // fixture. The record is copied, but the textures it points to are not kept alive by it.
    static void Record(void* user, const GFXDevice::SpecialPassRecord& record)
    {
        static_cast<GFXRenderTargetEffectsTest*>(user)->m_passes.push_back(record);
    }
    size_t Count(uint32_t kind) const
    {
        size_t count = 0;
        for (const GFXDevice::SpecialPassRecord& record : m_passes)
            count += record.kind == kind ? 1 : 0;
        return count;
    }
    // The kinds in drawing order. Comparing the whole list also catches a pass too many, which
    // looking for single kinds would miss.
    std::vector<uint32_t> Kinds() const
    {
        std::vector<uint32_t> kinds;
        for (const GFXDevice::SpecialPassRecord& record : m_passes)
            kinds.push_back(record.kind);
        return kinds;
    }
    GFXTexture* NewTexture()
    {
        // m_objects keeps the reference until TearDown. The texture has no storage until one of
        // its Create methods is called.
        m_objects.push_back(Memory::New<GFXTexture>(kMemCategoryTextures));
        return static_cast<GFXTexture*>(m_objects.back());
    }
    // The texture's pixel at (x, y), RGBA, read through a framebuffer.
    std::vector<uint8_t> PixelOf(GFXTexture* texture, uint32_t x, uint32_t y)
    {
        // The framebuffer is built from a colour and a depth attachment, so a depth renderbuffer
        // of the same size is made for the read.
        GFXTexture* depth = NewTexture();
        uint32_t fbo = 0;
        std::vector<uint8_t> pixel(4, 0xAB);
        // The calls run left to right and stop at the first failure. The empty vector returned
        // then equals no four-byte colour, so the caller's comparison fails.
        if (!depth->CreateDepth16(texture->GetWidth(), texture->GetHeight(), 1, GFXTexture::kKindRenderbuffer, 0, 0,
                                  nullptr, 0, 1) ||
            !m_device->CreateTextureFBO(texture, depth, 0, fbo) || !m_device->BindTextureFBO(fbo))
            return {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        m_device->UnbindTextureFBO();
        m_device->DestroyTextureFBO(fbo);
        return pixel;
    }
    // Reads from whichever framebuffer is bound. It gives the window's pixel only once the frame
    // has ended and the window is bound again.
    std::vector<uint8_t> WindowPixel(uint32_t x, uint32_t y)
    {
        std::vector<uint8_t> pixel(4, 0xAB);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        return pixel;
    }
    // The frame framebuffer 0 redirect asks for a running game.
    void StartGame()
    {
        m_game = Memory::New<Game>(kMemCategoryNone);
        m_kernel->SetCurrentGame(m_game);
    }
    // One camera pass of the chain over a frame painted in one colour.
    void RunFrame(uint8_t r = 120, uint8_t g = 60, uint8_t b = 30)
    {
        // PrepareEffects comes before the painting because it decides whether the frame goes to
        // the window or into framebuffer 0.
        m_window->PrepareEffects();
        GLESFixture::Paint({{0, 0, kSize, kSize, r, g, b, 255}});
        m_window->BeginPostRenderEffects();
        m_window->ApplyPostRenderEffects();
    }
    void Enable(std::initializer_list<uint32_t> slots)
    {
        // Slots left on by an earlier row are switched off first, so the list given is the
        // complete set. An empty list turns the chain off.
        for (uint32_t slot = 0; slot < RT::kEffectSlotCount; ++slot)
            m_window->SetEffectEnabled(slot, false);
        for (uint32_t slot : slots)
            m_window->SetEffectEnabled(slot, true);
    }

    GFXDevice* m_device = nullptr;
    GFXRenderTarget* m_window = nullptr;
    Game* m_game = nullptr;
    // Grows until a test clears it. Tests that look at one frame clear it just before that frame.
    std::vector<GFXDevice::SpecialPassRecord> m_passes;
    // One owned reference per object, dropped in TearDown before the base class ends the device.
    std::vector<RefCounter*> m_objects;
};

// On the window path the copy is made once until forced or the state
// clears; the window's depth cannot be copied.
TEST_F(GFXRenderTargetEffectsTest, TheWindowColourCopyIsMadeOnceUntilForced)
{
    if (!IsSetUp())
        return;
    GLESFixture::Paint({{0, 0, 32, 32, 200, 0, 0, 255}});
    GFXTexture* copy = m_window->GetColorCopy(false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetWidth(), 32u);
    EXPECT_EQ(PixelOf(copy, 5, 5), (std::vector<uint8_t>{200, 0, 0, 255}));
    EXPECT_TRUE(m_window->GetEffectStateFlags() & RT::kStateColorCopyCurrent);

    // The window turns blue while the copy must stay red, which shows that the unforced call made
    // nothing. The forced call then refreshes the same texture, bringing the recorded copies to 2.
    GLESFixture::Paint({{0, 0, 32, 32, 0, 0, 200, 255}});
    EXPECT_EQ(m_window->GetColorCopy(false), copy);
    EXPECT_EQ(Count(RT::kPassFrameCopy), 1u) << "a current copy is not made again";
    EXPECT_EQ(PixelOf(copy, 5, 5), (std::vector<uint8_t>{200, 0, 0, 255}));
    EXPECT_EQ(m_window->GetColorCopy(true), copy);
    EXPECT_EQ(PixelOf(copy, 5, 5), (std::vector<uint8_t>{0, 0, 200, 255}));
    EXPECT_EQ(Count(RT::kPassFrameCopy), 2u);

    EXPECT_EQ(m_window->GetDepthCopy(false), nullptr) << "OpenGL ES cannot copy the window's depth";
}

// While the frame is drawn into a framebuffer, the colour copy is the other
// texture of the pair and the depth copy is drawn from the framebuffer's own
// depth, which is never read while attached.
TEST_F(GFXRenderTargetEffectsTest, AFrameInAFramebufferCopiesIntoTheOtherTextureOfThePair)
{
    if (!IsSetUp())
        return;
    ASSERT_TRUE(m_window->EnableOffscreenRendering(true));
    m_window->PrepareEffects();
    ASSERT_TRUE(m_window->GetEffectStateFlags() & RT::kStateFrameInFramebuffer0);
    GLESFixture::Paint({{0, 0, 32, 32, 10, 200, 30, 255}});
    GFXTexture* copy = m_window->GetColorCopy(false);
    ASSERT_NE(copy, nullptr);
    // The far corner of the 32 x 32 texture shows that the copy covers the frame to its edge.
    EXPECT_EQ(PixelOf(copy, 31, 31), (std::vector<uint8_t>{10, 200, 30, 255}));
    ASSERT_EQ(Count(RT::kPassFrameCopy), 1u);
    EXPECT_NE(m_passes[0].framebuffer, 0u) << "copied from the bound framebuffer";

    if (m_device->GetCapabilities().depthWritingPrograms)
    {
        GFXTexture* depth = m_window->GetDepthCopy(false);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->GetWidth(), 32u);
        EXPECT_TRUE(m_window->GetEffectStateFlags() & RT::kStateDepthCopyCurrent);
        ASSERT_EQ(Count(RT::kPassDepthCopy), 1u);
        EXPECT_EQ(m_passes.back().secondTexture, depth);
    }
    // This test does not run the end of the frame, so it unbinds the framebuffer itself.
    m_device->UnbindFBO();
}

// A pass that reads the frame's depth gets the frame drawn into framebuffer
// 0, whose depth is a texture. Within the scene, while that texture is still
// attached, the pass reads a copy, made once until forced; at the end the
// frame reaches the window first and the chain reads the texture itself.
// Without such a pass the frame goes straight to the window, as it does on a
// device without depth textures, which says so once.
TEST_F(GFXRenderTargetEffectsTest, AFrameWhoseDepthIsReadIsDrawnWhereItsDepthCanBeRead)
{
    if (!IsSetUp())
        return;
    const GFXDevice::Capabilities caps = m_device->GetCapabilities();
    if (!caps.depthTextures || !caps.depthWritingPrograms)
        GTEST_SKIP() << "the device cannot copy depth textures";
    Enable({});
    m_window->PrepareEffects();
    EXPECT_FALSE(m_window->GetEffectStateFlags() & RT::kStateFrameInFramebuffer0) << "nothing reads depth";
    // Even a forced request yields nothing while the frame is drawn straight to the window.
    EXPECT_EQ(m_window->GetDepthCopy(true), nullptr);
    // Ends the frame that PrepareEffects opened, before the next one is prepared differently.
    m_window->ApplyPostRenderEffects();

    // Asks for readable depth without any effect slot, as something drawn within the scene would.
    m_window->SetFrameDepthWanted(true);
    m_passes.clear();
    m_window->PrepareEffects();
    ASSERT_TRUE(m_window->GetEffectStateFlags() & RT::kStateFrameInFramebuffer0);
    GLESFixture::Paint({{0, 0, kSize, kSize, 40, 90, 140, 255}});
    GFXTexture* copy = m_window->GetDepthCopy(false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(m_window->GetDepthCopy(false), copy);
    // Two unforced requests, one recorded pass.
    ASSERT_EQ(Kinds(), std::vector<uint32_t>{RT::kPassDepthCopy}) << "a current copy is not made again";
    EXPECT_TRUE(m_passes[0].drawn);
    EXPECT_NE(m_passes[0].texture, copy) << "from the frame's own depth";
    EXPECT_EQ(m_passes[0].secondTexture, copy);
    EXPECT_EQ(m_window->GetDepthCopy(true), copy);
    EXPECT_EQ(Count(RT::kPassDepthCopy), 2u);
    m_window->BeginPostRenderEffects();
    m_window->ApplyPostRenderEffects();
    EXPECT_EQ(m_passes.back().kind, RT::kPassCopy);
    EXPECT_EQ(WindowPixel(5, 5), (std::vector<uint8_t>{40, 90, 140, 255})) << "the frame reached the window";
    // Withdrawn again, so that in the next part velocity blur is the sole reason for the redirect.
    m_window->SetFrameDepthWanted(false);

    // Velocity blur reads the depth after the frame has left framebuffer 0:
    // no copy; its first frame only keeps the matrix.
    Enable({RT::kEffectVelocityBlur});
    RunFrame();
    // Drops the passes of the first frame, which had no earlier matrix to blur against.
    m_passes.clear();
    RunFrame();
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{RT::kPassCopy, RT::kPassVelocityBlur}));
    EXPECT_TRUE(m_passes.back().drawn);
    EXPECT_NE(m_passes.back().secondTexture, nullptr);
    // The blur reads a depth texture other than the copy made for the scene above, in line with
    // the missing kPassDepthCopy in the list.
    EXPECT_NE(m_passes.back().secondTexture, copy);
    EXPECT_EQ(m_passes.back().framebuffer, 0u) << "drawn onto the window";

    LogCapture::Install();
    // Two frames are drawn without depth textures while the message may appear once. The
    // capability is restored before the checks; the state flags still describe the last frame, as
    // no PrepareEffects has run since.
    m_device->OverrideDepthTextureCapability(false);
    RunFrame();
    RunFrame();
    m_device->OverrideDepthTextureCapability(true);
    EXPECT_FALSE(m_window->GetEffectStateFlags() & RT::kStateFrameInFramebuffer0);
    size_t said = 0;
    for (const std::string& text : LogCapture::Messages())
        said += text == "The frame's depth cannot be read (no depth textures): what reads it is drawn without it";
    LogCapture::Uninstall();
    EXPECT_EQ(said, 1u);
}

TEST_F(GFXRenderTargetEffectsTest, ASmallOrUnsupportedTargetOffersOnlyTheColourPasses)
{
    if (!IsSetUp())
        return;
    EXPECT_TRUE(m_window->IsEffectAvailable(RT::kEffectBloom)) << "the device's start makes the slots available";
    // 15 x 200 has height enough, so its width alone rules the effects out.
    GFXRenderTarget* narrow = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    m_objects.push_back(narrow);
    narrow->SetSize(15, 200);
    EXPECT_EQ(narrow->DestroyEffectResources(true), 0);
    GFXRenderTarget* empty = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    m_objects.push_back(empty);
    EXPECT_EQ(empty->DestroyEffectResources(true), 0) << "a 0 x 0 context";
    EXPECT_FALSE(empty->EnableOffscreenRendering(true)) << "no buffers of no size";
    m_device->OverrideFramebufferCapabilities(false, true);
    EXPECT_FALSE(m_window->SupportsEffects());
    // The resources are remade after the capability was taken away, so the window's slots follow
    // the new state and the loop below can treat it like the narrow target.
    EXPECT_EQ(m_window->DestroyEffectResources(true), 0);
    for (GFXRenderTarget* target : {narrow, m_window})
    {
        for (uint32_t slot = 0; slot < RT::kEffectSlotCount; ++slot)
        {
            // Enabling an unavailable slot is not an error: the request is dropped and the slot
            // reads back as off.
            target->SetEffectEnabled(slot, true);
            const bool colour = slot == RT::kEffectColorLevels || slot == RT::kEffectColorSaturation;
            EXPECT_EQ(target->IsEffectEnabled(slot), colour) << slot;
        }
    }
    EXPECT_FALSE(m_window->EnableOffscreenRendering(true)) << "refused without effect support";
}

// The requested size, the window's for 0, capped at the largest texture,
// swapped for either quarter turn; enabling again changes and logs nothing.
TEST_F(GFXRenderTargetEffectsTest, OffscreenRenderingTakesItsSizeOnceAndLogsIt)
{
    if (!IsSetUp())
        return;
    struct Case
    {
        uint16_t width, height;
        int16_t rotation;
        uint16_t expectedWidth, expectedHeight;
    };
    const Case kCases[] = {{0, 0, 0, 32, 32},     {4096, 4096, 0, 48, 48}, {40, 24, 90, 24, 40},
                           {40, 24, -90, 24, 40}, {40, 24, 180, 40, 24}};
    // 48 lies above the 40 x 24 and 32 x 32 rows, so the cap shows in the 4096 row and nowhere
    // else.
    m_device->OverrideMaxTextureSize(48);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.rotation);
        m_device->SetRotationAngle(c.rotation);
        m_window->SetOffscreenWidth(c.width);
        m_window->SetOffscreenHeight(c.height);
        LogCapture::Lines().clear();
        ASSERT_TRUE(m_window->EnableOffscreenRendering(true));
        // The second call comes before the sizes are read on purpose. At a quarter turn 40 x 24
        // becomes 24 x 40; swapping once more would turn it back to 40 x 24.
        EXPECT_TRUE(m_window->EnableOffscreenRendering(true));
        EXPECT_EQ(m_window->GetOffscreenWidth(), c.expectedWidth);
        EXPECT_EQ(m_window->GetOffscreenHeight(), c.expectedHeight);
        const std::string line = "Enabled offscreen rendering : " + std::to_string(c.expectedWidth) + "x" +
                                 std::to_string(c.expectedHeight);
        EXPECT_EQ(LogCapture::Texts('M'), std::vector<std::string>{line}) << "enabling twice logs once";
        // The result is the state reached, hence false. Switching off lets the next row take its
        // size afresh.
        EXPECT_FALSE(m_window->EnableOffscreenRendering(false));
    }
}

// Recreating the resources while offscreen makes framebuffers 0 and 1 once:
// nothing made twice is left behind.
TEST_F(GFXRenderTargetEffectsTest, ResourcesRemadeWhileOffscreenLeaveNoFramebufferBehind)
{
    if (!IsSetUp())
        return;
    m_window->SetOffscreenWidth(24);
    m_window->SetOffscreenHeight(24);
    ASSERT_TRUE(m_window->EnableOffscreenRendering(true));
    // Counted with offscreen rendering on, so the framebuffers it needs are included. A remake
    // that forgot to destroy the old ones would raise this number.
    const uint32_t framebuffers = m_device->GetInternalDatas().fboTable.GetCount();
    EXPECT_EQ(m_window->DestroyEffectResources(true), 1);
    EXPECT_TRUE(m_window->IsOffscreenRenderingEnabled());
    EXPECT_EQ(m_device->GetInternalDatas().fboTable.GetCount(), framebuffers);
    // With false the resources are destroyed and not made again, which must leave the table empty.
    EXPECT_EQ(m_window->DestroyEffectResources(false), 1);
    EXPECT_EQ(m_device->GetInternalDatas().fboTable.GetCount(), 0u);
}

TEST_F(GFXRenderTargetEffectsTest, TheBlurPyramidIsMadeOnceAndLogged)
{
    if (!IsSetUp())
        return;
    GFXRenderTarget* large = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    m_objects.push_back(large);
    // The three levels are the size divided by 2, 4 and 16: 1280 x 720 gives 640 x 360, 320 x 180
    // and 80 x 45.
    large->SetSize(1280, 720);
    ASSERT_EQ(large->DestroyEffectResources(true), 1);
    large->SetEffectEnabled(RT::kEffectBloom, true);
    // Cleared after the resources are made, so that the comparison sees just what the two frames
    // log. One line for two frames means that the second reused the textures.
    LogCapture::Lines().clear();
    for (int frame = 0; frame < 2; ++frame)
    {
        large->PrepareEffects();
        large->BeginPostRenderEffects();
        large->ApplyPostRenderEffects();
    }
    EXPECT_EQ(LogCapture::Texts('M'), std::vector<std::string>{"Created blur textures : 640x360, 320x180, 80x45"});
}

// One camera pass per row: the enabled slots against the passes recorded.
TEST_F(GFXRenderTargetEffectsTest, TheChainRunsThePassesOfTheEnabledSlots)
{
    if (!IsSetUp())
        return;
    // The bloom rows expect the frame in framebuffer 0, which takes a running game.
    StartGame();
    struct Case
    {
        const char* name;
        std::initializer_list<uint32_t> slots;
        float blurRounds;
        std::vector<uint32_t> passes;
        bool frameInFramebuffer0;
    };
    // No row has a blur pass because the rounds are 0. In the last row gamma is listed first, yet
    // contrast is drawn first: the order comes from the chain, not from the order of enabling.
    // There each of the two passes is preceded by a fresh copy of the frame.
    const Case kCases[] = {
        {"colour levels alone", {RT::kEffectColorLevels}, 0, {RT::kPassColor}, false},
        {"bloom alone",
         {RT::kEffectBloom},
         0,
         {RT::kPassDownsample, RT::kPassBright, RT::kPassDownsample, RT::kPassBlend, RT::kPassBlend,
          RT::kPassBloomComposite},
         true},
        {"bloom with levels",
         {RT::kEffectBloom, RT::kEffectColorLevels},
         0,
         {RT::kPassDownsample, RT::kPassBright, RT::kPassDownsample, RT::kPassBlend, RT::kPassBlend,
          RT::kPassBloomComposite, RT::kPassColor},
         true},
        {"gamma and contrast",
         {RT::kEffectGamma, RT::kEffectContrast},
         0,
         {RT::kPassFrameCopy, RT::kPassContrast, RT::kPassFrameCopy, RT::kPassGamma},
         false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Enable(c.slots);
        // Parameter 2 is the number of blur rounds, set again in each row because parameters
        // outlive a frame.
        m_window->SetEffectParameter(2, c.blurRounds);
        m_window->SetEffectParameter(6, 0.5f);
        for (uint32_t p = 7; p <= 9; ++p)
            m_window->SetEffectParameter(p, 2.0f);
        m_window->SetEffectParameter(67, 1.5f);
        m_passes.clear();
        m_window->PrepareEffects();
        // Checked between preparing and painting, which is why the frame is spelled out here
        // instead of calling RunFrame.
        EXPECT_EQ((m_window->GetEffectStateFlags() & RT::kStateFrameInFramebuffer0) != 0, c.frameInFramebuffer0);
        GLESFixture::Paint({{0, 0, kSize, kSize, 120, 60, 30, 255}});
        m_window->BeginPostRenderEffects();
        m_window->ApplyPostRenderEffects();
        EXPECT_EQ(Kinds(), c.passes);
        for (const GFXDevice::SpecialPassRecord& record : m_passes)
        {
            if (record.kind == RT::kPassBloomComposite || record.kind == RT::kPassColor)
            {
                EXPECT_EQ(record.framebuffer, 0u) << "drawn onto the window";
            }
        }
    }
    // trunc(127.5 x (1 - 0.5 + 0.5 x 2)) = 191.
    Enable({RT::kEffectColorLevels});
    // Parameters set in the loop still apply: 0.5 is parameter 6 and 2 comes from parameters 7 to
    // 9. The product is 127.5 x 1.5 = 191.25, cut to 191.
    m_passes.clear();
    RunFrame();
    ASSERT_EQ(m_passes.size(), 1u);
    EXPECT_EQ(m_passes[0].values[0], 191.0f);
    EXPECT_EQ(m_passes[0].preset, 3u);
}

TEST_F(GFXRenderTargetEffectsTest, BloomBlursTheRequestedRoundsTheFirstWiderAndKeepsItsHistory)
{
    if (!IsSetUp())
        return;
    Enable({RT::kEffectBloom});
    m_window->SetEffectParameter(2, 3.0f);
    m_window->SetEffectParameter(5, 0.5f);
    RunFrame();
    std::vector<float> spreads;
    for (const GFXDevice::SpecialPassRecord& record : m_passes)
    {
        if (record.kind == RT::kPassBlurH || record.kind == RT::kPassBlurV)
            spreads.push_back(record.values[0]);
    }
    // Three rounds of four blur passes make twelve entries. The first four, one whole round, have
    // spread 2 and the other eight spread 1.
    EXPECT_EQ(spreads, (std::vector<float>{2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}));
    ASSERT_EQ(Count(RT::kPassBright), 1u);
    // Without a bright pass this returns an empty record, whose missing texture would look like
    // missing history; the count asserted above rules that out for the first frame.
    auto bright = [this] {
        for (const GFXDevice::SpecialPassRecord& record : m_passes)
            if (record.kind == RT::kPassBright)
                return record;
        return GFXDevice::SpecialPassRecord{};
    };
    EXPECT_EQ(bright().secondTexture, nullptr) << "no history on the first frame";
    EXPECT_EQ(bright().values[0], 0.0f);
    m_passes.clear();
    RunFrame();
    // The first frame left a result to mix in, so the pass now has a second texture and its weight
    // is parameter 5, 0.5, instead of 0.
    EXPECT_NE(bright().secondTexture, nullptr);
    EXPECT_EQ(bright().values[0], 0.5f);
}

// A device that must clear a target whole before a partial viewport: the
// bloom draws the frame back whole before its composite and keeps no
// history across it. A whole viewport, or the bit off, changes nothing.
TEST_F(GFXRenderTargetEffectsTest, BloomOverAPartialViewportRedrawsTheFrameWhereTheDeviceAsks)
{
    if (!IsSetUp())
        return;
    Enable({RT::kEffectBloom});
    m_window->SetEffectParameter(5, 0.5f);
    RunFrame();
    // The reference frame with the viewport untouched: its next to last pass is no copy, so a copy
    // in that place can be put down to the redraw.
    const std::vector<uint32_t> whole = Kinds();
    ASSERT_GE(whole.size(), 2u);
    EXPECT_NE(whole[whole.size() - 2], RT::kPassCopy);
    struct Row
    {
        bool bit;
        GFXRenderTarget::Viewport viewport;
        // The rows separate the two conditions. The redraw needs both the device bit and a
        // viewport smaller than the target; taking away either one leaves the chain as it was.
        bool redrawn;
    } rows[] = {{true, {0.0f, 0.0f, 0.5f, 1.0f}, true}, {true, {0.0f, 0.0f, 1.0f, 1.0f}, false},
                {false, {0.0f, 0.0f, 0.5f, 1.0f}, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.bit ? (row.redrawn ? "partial" : "whole") : "bit off");
        m_device->OverrideClearOnPartialViewportCapability(row.bit);
        m_window->SetViewport(row.viewport);
        m_passes.clear();
        RunFrame();
        const std::vector<uint32_t> kinds = Kinds();
        // Guards the index below: size() - 2 would wrap around for a list shorter than two.
        ASSERT_GE(kinds.size(), 2u);
        EXPECT_EQ(kinds.back(), RT::kPassBloomComposite);
        EXPECT_EQ(kinds[kinds.size() - 2] == RT::kPassCopy, row.redrawn);
        // The history of the frame before is used unless the redraw dropped it.
        m_passes.clear();
        // A second frame under the same settings shows what the first one left behind. Its bright
        // pass has weight 0.5 if the history was kept and 0 if the redraw dropped it.
        RunFrame();
        for (const GFXDevice::SpecialPassRecord& record : m_passes)
        {
            if (record.kind == RT::kPassBright)
            {
                EXPECT_EQ(record.values[0], row.redrawn ? 0.0f : 0.5f);
            }
        }
    }
}

// Without the half-resolution pre-pass (option 5 off) the bright pass reads
// the frame itself and the sixteenth level is a plain copy.
TEST_F(GFXRenderTargetEffectsTest, BloomWithoutItsPrePassBrightensTheFrameDirectly)
{
    if (!IsSetUp())
        return;
    Enable({RT::kEffectBloom});
    // Despite its name this leaves the bloom slot on: the bright pass and the composite are still
    // expected below.
    m_window->SetBloomEnabled(false);
    RunFrame();
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{RT::kPassFrameCopy, RT::kPassBright, RT::kPassCopy, RT::kPassBlend,
                                              RT::kPassBlend, RT::kPassBloomComposite}));
    ASSERT_GE(m_passes.size(), 2u);
    EXPECT_EQ(m_passes[1].texture, m_passes[0].texture) << "the frame copy is the bright pass's source";
}

// Weight 0 without history, the factor capped at 0.99, and bad factors 0.
TEST_F(GFXRenderTargetEffectsTest, MotionBlurStartsWithoutHistoryAndCapsItsWeight)
{
    if (!IsSetUp())
        return;
    Enable({RT::kEffectMotionBlur});
    struct Case
    {
        float factor;
        float firstWeight, secondWeight;
    };
    // The rows give 1.0 capped to 0.99, 0.5 unchanged, and 0 for both the negative factor and NaN.
    // NaN needs its own row because it compares false with everything, so a plain range check can
    // let it through.
    const Case kCases[] = {{1.0f, 0.0f, 0.99f},
                           {0.5f, 0.0f, 0.5f},
                           {-2.0f, 0.0f, 0.0f},
                           {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.factor);
        m_window->SetEffectParameter(14, c.factor);
        std::vector<float> weights;
        // The first frame has nothing to blend with, so its weight is 0 whatever the factor; the
        // second shows the factor after limiting. The exact two-entry list also means one blend
        // per frame.
        for (int frame = 0; frame < 2; ++frame)
        {
            m_passes.clear();
            RunFrame();
            for (const GFXDevice::SpecialPassRecord& record : m_passes)
                if (record.kind == RT::kPassBlend)
                    weights.push_back(record.values[0]);
        }
        EXPECT_EQ(weights, (std::vector<float>{c.firstWeight, c.secondWeight}));
        // A frame without the slot forgets the history.
        Enable({});
        // Without this frame the next row would inherit a history and its first weight would no
        // longer be 0.
        RunFrame();
        Enable({RT::kEffectMotionBlur});
    }
}

TEST_F(GFXRenderTargetEffectsTest, VelocityBlurDrawsNothingOnItsFirstFrame)
{
    if (!IsSetUp())
        return;
    Enable({RT::kEffectVelocityBlur});
    Matrix44 first;
    first.SetIdentity();
    // The matrix differs from the identity, so a first frame blurred against a default matrix
    // would draw a pass and fail the count.
    first.m[12] = 3.0f;
    m_window->SetVelocityBlurMatrix(first);
    RunFrame();
    EXPECT_EQ(Count(RT::kPassVelocityBlur), 0u);
    // The frame drew nothing but stored its matrix, so the history counts as valid for the next
    // one.
    EXPECT_FALSE(m_window->GetEffectStateFlags() & RT::kStateVelocityHistoryInvalid);
    Enable({});
    RunFrame();
    EXPECT_TRUE(m_window->GetEffectStateFlags() & RT::kStateVelocityHistoryInvalid) << "off forgets the history";
}

// Offscreen with no effect: the frame reaches the window in one copy when
// presented; not at all when blit to screen is off.
TEST_F(GFXRenderTargetEffectsTest, AnOffscreenFrameIsCopiedOntoTheWindowWhenPresented)
{
    if (!IsSetUp())
        return;
    ASSERT_TRUE(m_window->EnableOffscreenRendering(true));
    Enable({});
    for (bool blit : {true, false})
    {
        SCOPED_TRACE(blit);
        m_window->SetBlitToScreenEnabled(blit);
        // Paints the window black before the frame begins. With blit off it must still be black
        // afterwards; with blit on it must show 30, 160, 90.
        GLESFixture::Paint({{0, 0, kSize, kSize, 0, 0, 0, 255}});
        m_passes.clear();
        RunFrame(30, 160, 90);
        EXPECT_EQ(Count(RT::kPassCopy), blit ? 1u : 0u);
        EXPECT_EQ(WindowPixel(16, 16), blit ? (std::vector<uint8_t>{30, 160, 90, 255})
                                            : (std::vector<uint8_t>{0, 0, 0, 255}));
    }
}

// A final pass that cannot draw (a distortion map slot without its map,
// a grading slot whose tables are gone) still leaves the frame on the window.
TEST_F(GFXRenderTargetEffectsTest, AFinalPassThatCannotDrawStillLeavesTheFrameOnTheWindow)
{
    if (!IsSetUp())
        return;
    StartGame();
    for (bool offscreen : {false, true})
    {
        SCOPED_TRACE(offscreen);
        m_window->EnableOffscreenRendering(offscreen);
        m_window->SetBlitToScreenEnabled(true);
        // The slot is enabled but no map is set for it, so its pass has nothing to draw with.
        Enable({RT::kEffectDistortionMap});
        // Both rounds use the same frame colour, so the window is blackened first; otherwise
        // pixels left by the first round could satisfy the second.
        GLESFixture::Paint({{0, 0, kSize, kSize, 0, 0, 0, 255}});
        RunFrame(200, 100, 50);
        EXPECT_EQ(WindowPixel(5, 5), (std::vector<uint8_t>{200, 100, 50, 255}));
    }
}

// A grading fade that lost its current table keeps the previous one; with
// neither, the slot draws nothing.
TEST_F(GFXRenderTargetEffectsTest, GradingMidFadeUsesTheTableLeft)
{
    if (!IsSetUp())
        return;
    GFXTexture* previous = NewTexture();
    ASSERT_TRUE(previous->CreateRGBA(4, 4, 1, GFXTexture::kKindAttachment, 0, 0, nullptr, 0, 1));
    Enable({RT::kEffectGrading});
    // Only the previous table is set, which is the state of a fade whose current table has gone.
    m_window->SetEffectResource(RT::kEffectResourcePreviousGrading, previous);
    m_window->SetEffectParameter(68, 1.0f);
    m_window->SetEffectParameter(69, 0.5f);
    RunFrame();
    ASSERT_EQ(Count(RT::kPassGrading), 1u);
    EXPECT_EQ(m_passes.back().secondTexture, previous);
    // Takes the last table away while the slot stays enabled. The list must then be empty, without
    // even a copy of the frame.
    m_window->SetEffectResource(RT::kEffectResourcePreviousGrading, nullptr);
    m_passes.clear();
    RunFrame();
    EXPECT_TRUE(m_passes.empty());
}

// Ambient occlusion forces offscreen rendering: the occlusion is drawn at
// half size after the opaque pass, the frame comes back into framebuffer 0
// and is presented at the end.
TEST_F(GFXRenderTargetEffectsTest, AmbientOcclusionRunsOffscreenAndPresentsTheFrame)
{
    if (!IsSetUp())
        return;
    if (!m_window->IsEffectAvailable(RT::kEffectAmbientOcclusion))
        GTEST_SKIP() << "the device offers no depth textures";
    Enable({RT::kEffectAmbientOcclusion});
    // Set before PrepareEffects, which in this test is what turns offscreen rendering on; nothing
    // here calls EnableOffscreenRendering.
    m_window->SetEffectParameter(24, 1.0f);
    m_window->SetEffectParameter(25, 1.0f);
    m_window->SetEffectParameter(26, 8.0f);
    m_window->SetEffectParameter(34, 100.0f);
    m_window->PrepareEffects();
    ASSERT_TRUE(m_window->IsOffscreenRenderingEnabled());
    ASSERT_TRUE(m_window->IsAmbientOcclusionReady());
    EXPECT_TRUE(m_window->IsOffscreenFramePresented()) << "forced on, so always presented";
    m_window->BeginPostRenderEffects();
    m_window->ApplyPostRenderEffects();
    // The first four passes shrink the depth, draw the occlusion and blur it in both directions.
    // Of the passes after that, the next to last copy returns the frame to framebuffer 0 and the
    // last one presents it.
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{RT::kPassDepthDownsample, RT::kPassOcclusion, RT::kPassBlurH,
                                              RT::kPassBlurV, RT::kPassCopy, RT::kPassBlend, RT::kPassCopy,
                                              RT::kPassCopy}));
    EXPECT_EQ(m_passes.back().framebuffer, 0u) << "the last copy lands on the window";
    EXPECT_EQ(m_window->GetPingPongIndex(), 1);
}

} // namespace

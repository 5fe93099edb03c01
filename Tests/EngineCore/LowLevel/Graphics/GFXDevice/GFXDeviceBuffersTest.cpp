/*
 * Runs the device's buffer, renderbuffer, texture and framebuffer calls against a real GL context,
 * once for each of the two GLES drivers. Objects are made through m_device and then checked from
 * two sides: by asking GL about the name, and by looking at the device's own lists and tables of
 * live objects. A create that succeeds fills in a handle, and a destroy on a running device sets
 * the caller's handle back to 0, so tests that need the name later copy it first. Framebuffer
 * tests also follow the size and viewport that binding and unbinding leave behind.
 */
#include "GFXDeviceResourcesFixture.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "LogCapture.h"

#include <algorithm>
#include <string>

using namespace Orrery::EngineCore;

namespace {

// Counts the entries instead of just looking for one, so a handle listed twice shows up as 2.
uint32_t CountOf(const GFXDevice::HandleList& list, uint32_t handle)
{
    return static_cast<uint32_t>(std::count(list.GetItems(), list.GetItems() + list.GetCount(), handle));
}

// Leaves no renderbuffer bound. A query that fails leaves bits at 0, which matches none of the
// expected depths.
GLint RenderbufferDepthBits(uint32_t handle)
{
    GLint bits = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, handle);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_DEPTH_SIZE, &bits);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return bits;
}

TEST_P(GFXDeviceResourcesTest, DynamicBuffersFollowTheCapabilityAndStaticOnesAreListedOnce)
{
    GFXDevice::InternalDatas& internal = m_device->GetInternalDatas();
    // Starts at a value other than 0 to show that a refused create overwrites the handle.
    uint32_t handle = 123;
    EXPECT_FALSE(m_device->CreateVertexBuffer(handle, 20, 400, GFXDevice::kBufferDynamic)); // Mesa is vendor 0
    EXPECT_EQ(handle, 0u);
    EXPECT_FALSE(m_device->CreateIndexBuffer(handle, 2, 400, GFXDevice::kBufferDynamic));

    // From here on the same dynamic request that was just refused must succeed.
    m_device->OverrideDynamicBufferCapability(true);
    ASSERT_TRUE(m_device->CreateVertexBuffer(handle, 20, 400, GFXDevice::kBufferDynamic));
    EXPECT_TRUE(glIsBuffer(handle));
    glBindBuffer(GL_ARRAY_BUFFER, handle);
    GLint usage = 0, size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The usage hint depends on the driver under test: stream for GLES2, dynamic for the other.
    EXPECT_EQ(usage, GetParam() == GFXDevice::kDriverTypeGLES2 ? GL_STREAM_DRAW : GL_DYNAMIC_DRAW);
    EXPECT_EQ(size, 400);
    // A discarding update keeps size and usage.
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(m_device->UpdateVertexBuffer(handle, 16, 8, bytes, 1));
    EXPECT_FALSE(m_device->UpdateVertexBuffer(handle, 0, 8, nullptr, 0));
    EXPECT_FALSE(m_device->UpdateVertexBuffer(0, 0, 8, bytes, 0));
    m_device->DestroyVertexBuffer(handle);
    EXPECT_EQ(handle, 0u);

    uint32_t first = 0;
    ASSERT_TRUE(m_device->CreateVertexBuffer(first, 20, 100, GFXDevice::kBufferStatic));
    EXPECT_EQ(CountOf(internal.liveVertexBuffers, first), 1u);
    // A name deleted behind the list (a lost context) and handed out again:
    // Mesa numbers upwards, so the names after the first stand in for it.
    for (uint32_t stale = first + 1; stale <= first + 16; ++stale)
        internal.liveVertexBuffers.Add(stale);
    uint32_t second = 0;
    // The new name is already in the list, put there by the loop. With first = 1, for example,
    // names 2 to 17 are planted and second is likely 2; adding it without a look would make the
    // count 2.
    ASSERT_TRUE(m_device->CreateVertexBuffer(second, 20, 100, GFXDevice::kBufferStatic));
    // These two asserts check that the new name really is one of the planted ones; otherwise the
    // count below would prove nothing.
    ASSERT_GT(second, first);
    ASSERT_LE(second, first + 16);
    EXPECT_EQ(CountOf(internal.liveVertexBuffers, second), 1u);
    m_device->DestroyVertexBuffer(second);
    EXPECT_EQ(CountOf(internal.liveVertexBuffers, second), 0u);
    m_device->DestroyVertexBuffer(first);
    EXPECT_EQ(CountOf(internal.liveVertexBuffers, first), 0u);
    m_device->DestroyVertexBuffer(second); // a double destroy is handle 0
    EXPECT_EQ(second, 0u);
}

TEST_P(GFXDeviceResourcesTest, DestroyingOnAStoppedDeviceCallsNoDriver)
{
    uint32_t handle = 0;
    ASSERT_TRUE(m_device->CreateIndexBuffer(handle, 2, 64, GFXDevice::kBufferStatic));
    m_device->SetInitialized(false);
    // Taken after the device is stopped, so the difference covers the destroy call alone.
    const uint64_t calls = g_glesCallCount;
    uint32_t kept = handle;
    m_device->DestroyIndexBuffer(kept);
    EXPECT_EQ(g_glesCallCount, calls);
    // Nothing was deleted, so the handle must survive for a later destroy.
    EXPECT_EQ(kept, handle);
    EXPECT_FALSE(m_device->CreateIndexBuffer(kept, 2, 64, GFXDevice::kBufferStatic));
    // Started again so that the buffer can really be deleted.
    m_device->SetInitialized(true);
    m_device->DestroyIndexBuffer(handle);
    EXPECT_FALSE(glIsBuffer(kept));
}

TEST_P(GFXDeviceResourcesTest, RenderbufferDepthFollowsTheFormat)
{
    // Of these four formats only 15 gets 24 bits; 14, 16 and 3 all get 16.
    const struct
    {
        uint8_t format;
        GLint bits;
    } cases[] = {{15, 24}, {14, 16}, {16, 16}, {3, 16}};
    for (const auto& c : cases)
    {
        uint32_t handle = 0;
        ASSERT_TRUE(m_device->CreateRenderbuffer(handle, c.format, 8, 8)) << int(c.format);
        EXPECT_EQ(RenderbufferDepthBits(handle), c.bits) << int(c.format);
        EXPECT_EQ(CountOf(m_device->GetInternalDatas().liveRenderbuffers, handle), 1u);
        m_device->DestroyRenderbuffer(handle);
        EXPECT_EQ(handle, 0u);
    }
}

TEST_P(GFXDeviceResourcesTest, TexturesOfBadSizesOrLevelsAreRefused)
{
    // Taken from the device, so that doubling it exceeds the limit of whatever machine runs the
    // test. The last case, 0xFFFFFFFF, would turn into -1 as a signed GL size.
    const uint32_t largest = m_device->GetCapabilities().maxTextureSize;
    const struct
    {
        uint32_t width, height, levels;
    } cases[] = {{0, 8, 1}, {8, 0, 1}, {largest * 2, 8, 1}, {8, largest * 2, 1}, {0xFFFFFFFFu, 1, 1}};
    for (const auto& c : cases)
    {
        GFXTexture* texture = NewTexture();
        EXPECT_FALSE(texture->CreateRGBA(c.width, c.height, 1, 0, 0, 0, nullptr, GFXTexture::kFormatRGBA, c.levels))
            << c.width << "x" << c.height;
        EXPECT_EQ(texture->GetDeviceHandle(), 0u);
    }
    // A level count of 0 asks for the full chain, which a white texture without pixels does not get.
    GFXTexture* chain = NewTexture();
    ASSERT_TRUE(chain->CreateRGBA(8, 8, 1, 0, 0, 0, nullptr, GFXTexture::kFormatRGBA, 0));
    EXPECT_EQ(chain->GetMipLevelCount(), 1u);
    // Several levels of a size that is not a power of two.
    std::vector<uint8_t> pixels(12 * 10 * 4 * 2, 0x40);
    // Three RGBA levels of 12x10, 6x5 and 3x2 need 480 + 120 + 24 = 624 bytes, and the buffer
    // holds 960.
    GFXTexture* npot = NewTexture();
    bool created = npot->CreateRGBA(12, 10, 1, 0, 0, 0, pixels.data(), GFXTexture::kFormatRGBA, 3);
    // Whether such a size works at all depends on the machine, so both outcomes are checked
    // against the capability.
    if (m_device->GetCapabilities().npotTextures)
    {
        ASSERT_TRUE(created);
        EXPECT_EQ(npot->GetMipLevelCount(), 1u) << "only level 0 of a non-power-of-two size";
    }
    else
        EXPECT_FALSE(created);
    uint32_t handle = 0;
    EXPECT_FALSE(m_device->CreateTexture(handle, 3, 8, 8, 1, 0, 0, pixels.data(), 1)) << "data format differs";
    // Both format arguments agree here, so unlike the call above it is not a mismatch that gets
    // this one refused.
    EXPECT_FALSE(m_device->CreateTexture(handle, 99, 8, 8, 1, 0, 0, pixels.data(), 99)) << "unknown format";
    // Textures made earlier in this test are still alive, so the count is compared with this value
    // and not with 0.
    const uint32_t liveBefore = m_device->GetInternalDatas().liveTextures.GetCount();
    GFXTexture* white = NewTexture();
    ASSERT_TRUE(white->CreateRGBA(8, 8, 1, 0, 0, 0, nullptr, GFXTexture::kFormatRGBA, 1));
    EXPECT_TRUE(glIsTexture(white->GetDeviceHandle()));
    EXPECT_EQ(m_device->GetInternalDatas().liveTextures.GetCount(), liveBefore + 1);
    const uint32_t name = white->GetDeviceHandle();
    white->Destroy();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(m_device->GetInternalDatas().liveTextures.GetCount(), liveBefore);
}

TEST_P(GFXDeviceResourcesTest, CompleteTextureFramebufferBindsAndSetsTheViewport)
{
    GFXTexture* color = NewTexture();
    GFXTexture* depth = NewTexture();
    ASSERT_TRUE(color->CreateRGBA(16, 8, 1, 0, 0, 0, nullptr, GFXTexture::kFormatRGBA, 1));
    ASSERT_TRUE(depth->CreateDepth16(16, 8, 1, GFXTexture::kKindRenderbuffer, 0, 0, nullptr, 0, 1));
    uint32_t fbo = 0;
    // The 7 is a caller's value that the device only carries along; it comes back as textureFBO[2]
    // once the framebuffer is bound.
    ASSERT_TRUE(m_device->CreateTextureFBO(color, depth, 7, fbo));
    EXPECT_TRUE(glIsFramebuffer(fbo));
    ASSERT_TRUE(m_device->BindTextureFBO(fbo));
    // A reference, so the checks further down see the values after each later bind and unbind.
    const GFXDevice::InputDatas& in = m_device->GetInputDatas();
    EXPECT_EQ(in.framebufferWidth, 16);
    EXPECT_EQ(in.framebufferHeight, 8);
    EXPECT_EQ(m_context->GetRequested(GFXDeviceContext::kViewportWidth), 16u);
    EXPECT_EQ(in.textureFBO[2], reinterpret_cast<void*>(7));
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), fbo);

    // A plain framebuffer cannot be bound inside a texture framebuffer pass.
    uint32_t plain = 0;
    // 32 by 32 against the first pair's 16 by 8, so framebufferWidth tells which framebuffer is in
    // use.
    GFXTexture* color2 = NewTexture();
    ASSERT_TRUE(color2->CreateRGBA(32, 32, 1, 0, 0, 0, nullptr, GFXTexture::kFormatRGBA, 1));
    GFXTexture* depth2 = NewTexture();
    ASSERT_TRUE(depth2->CreateDepth24(32, 32, 1, GFXTexture::kKindRenderbuffer, 0, 0, nullptr, 0, 1));
    ASSERT_TRUE(m_device->CreateFBO(color2, depth2, 0, plain));
    // The refusal must also leave GL alone: the texture framebuffer is still the bound one
    // afterwards.
    EXPECT_FALSE(m_device->BindFBO(plain));
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), fbo);

    // With no plain framebuffer underneath, unbinding goes back to framebuffer 0 and the window's
    // size.
    ASSERT_TRUE(m_device->UnbindTextureFBO());
    EXPECT_EQ(in.framebufferWidth, kWidth);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    // Bound the other way about, the texture framebuffer returns to it.
    ASSERT_TRUE(m_device->BindFBO(plain));
    EXPECT_EQ(in.framebufferWidth, 32);
    // The allowed nesting: the texture framebuffer goes on top of the plain one, and its unbind
    // must restore plain rather than 0.
    ASSERT_TRUE(m_device->BindTextureFBO(fbo));
    ASSERT_TRUE(m_device->UnbindTextureFBO());
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), plain);
    ASSERT_TRUE(m_device->UnbindFBO());

    m_device->DestroyTextureFBO(fbo);
    m_device->DestroyFBO(plain);
    EXPECT_EQ(fbo, 0u);
    EXPECT_EQ(plain, 0u);
    EXPECT_EQ(m_device->GetInternalDatas().fboTable.GetCount(), 0u);
    EXPECT_EQ(m_device->GetInternalDatas().textureFBOTable.GetCount(), 0u);
}

TEST_P(GFXDeviceResourcesTest, FramebufferTablesStaySortedByHandle)
{
    // One depth renderbuffer serves all five framebuffers; only the colour texture differs.
    GFXTexture* depth = NewTexture();
    ASSERT_TRUE(depth->CreateDepth16(8, 8, 1, GFXTexture::kKindRenderbuffer, 0, 0, nullptr, 0, 1));
    uint32_t handles[5] = {};
    for (uint32_t& handle : handles)
    {
        GFXTexture* color = NewTexture();
        ASSERT_TRUE(color->CreateRGBA(8, 8, 1, 0, 0, 0, nullptr, GFXTexture::kFormatRGBA, 1));
        ASSERT_TRUE(m_device->CreateFBO(color, depth, 0, handle));
    }
    const GFXDevice::FBOTable& table = m_device->GetInternalDatas().fboTable;
    EXPECT_TRUE(table.CheckInvariants());
    EXPECT_EQ(table.GetCount(), 5u);
    // Taking an entry out of the middle is the case where a sorted table has to close the gap.
    m_device->DestroyFBO(handles[2]);
    EXPECT_TRUE(table.CheckInvariants());
    EXPECT_EQ(table.GetCount(), 4u);
    // handles[2] is already 0, so this loop also passes a 0 handle, which must not disturb the
    // other four entries.
    for (uint32_t& handle : handles)
        m_device->DestroyFBO(handle);
    EXPECT_EQ(table.GetCount(), 0u);
}

TEST_P(GFXDeviceResourcesTest, BadAttachmentsAreRefusedAndLeaveNoFramebuffer)
{
    GFXTexture* color = NewTexture();
    GFXTexture* renderbuffer = NewTexture();
    // Never created, so it has neither a kind nor a device handle.
    GFXTexture* empty = NewTexture();
    ASSERT_TRUE(color->CreateRGBA(8, 8, 1, 0, 0, 0, nullptr, GFXTexture::kFormatRGBA, 1));
    ASSERT_TRUE(renderbuffer->CreateDepth16(8, 8, 1, GFXTexture::kKindRenderbuffer, 0, 0, nullptr, 0, 1));
    GLint before = 0;
    // A refused create may bind a framebuffer while it works, but has to put the earlier binding
    // back.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    uint32_t fbo = 0;
    EXPECT_FALSE(m_device->CreateFBO(nullptr, renderbuffer, 0, fbo));
    EXPECT_FALSE(m_device->CreateFBO(color, nullptr, 0, fbo));
    EXPECT_FALSE(m_device->CreateFBO(renderbuffer, renderbuffer, 0, fbo)) << "colour of the wrong kind";
    EXPECT_FALSE(m_device->CreateFBO(color, empty, 0, fbo)) << "depth of no kind";
    EXPECT_FALSE(m_device->CreateTextureFBO(nullptr, nullptr, 0, fbo));
    EXPECT_FALSE(m_device->CreateTextureFBO(color, nullptr, 0, fbo));
    // Depth-only framebuffers take a depth texture, never a renderbuffer.
    EXPECT_FALSE(m_device->CreateTextureFBO(nullptr, renderbuffer, 0, fbo));
    EXPECT_EQ(fbo, 0u);
    // Looks for a framebuffer object left behind by a refused create. It relies on the driver
    // handing out small names first.
    for (GLuint name = 1; name < 64; ++name)
        EXPECT_FALSE(glIsFramebuffer(name)) << name;
    GLint after = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(m_device->BindFBO(0));
    EXPECT_FALSE(m_device->BindFBO(12345));
}

TEST_P(GFXDeviceResourcesTest, IncompleteFramebufferLogsItsStatusAndIsDeleted)
{
    // A colour texture at the depth attachment cannot be complete.
    GFXTexture* color = NewTexture();
    GFXTexture* depth = NewTexture();
    ASSERT_TRUE(color->CreateRGBA(16, 16, 1, 0, 0, 0, nullptr, GFXTexture::kFormatRGBA, 1));
    ASSERT_TRUE(depth->CreateRGBA(16, 16, 1, 0, 0, 0, nullptr, GFXTexture::kFormatRGBA, 1));
    // Installed only now, so that warnings from making the textures are not counted.
    LogCapture::Install();
    uint32_t fbo = 0;
    EXPECT_FALSE(m_device->CreateFBO(color, depth, 0, fbo));
    const std::vector<std::string> warnings = LogCapture::Warnings();
    LogCapture::Uninstall();
    EXPECT_EQ(fbo, 0u);
    // An ASSERT, since the next line reads warnings[0].
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 can only match at the start, so the warning has to begin with the name
    // of the GL status.
    EXPECT_EQ(warnings[0].rfind("GL_FRAMEBUFFER_", 0), 0u) << warnings[0];
    for (GLuint name = 1; name < 64; ++name)
        EXPECT_FALSE(glIsFramebuffer(name)) << name;
}

TEST_P(GFXDeviceResourcesTest, TextureFramebufferBindWithUnknownHandleStillZeroesViewportAndScissor)
{
    // Gives the viewport a size first; without it the zeros expected below could simply be the
    // starting values.
    m_device->SetupViewport(1.0f, nullptr);
    ASSERT_EQ(m_context->GetRequested(GFXDeviceContext::kViewportWidth), kWidth);
    EXPECT_FALSE(m_device->BindTextureFBO(4242));
    for (GFXDeviceContext::StateWord word :
         {GFXDeviceContext::kViewportX, GFXDeviceContext::kViewportY, GFXDeviceContext::kViewportWidth,
          GFXDeviceContext::kViewportHeight, GFXDeviceContext::kScissorX, GFXDeviceContext::kScissorY,
          GFXDeviceContext::kScissorWidth, GFXDeviceContext::kScissorHeight})
        EXPECT_EQ(m_context->GetRequested(word), 0u) << int(word);
}

TEST_P(GFXDeviceResourcesTest, OcclusionQueriesAreStubs)
{
    uint32_t query = 5;
    EXPECT_FALSE(m_device->BeginOcclusionQuery(query));
    // The stub hands its argument back as the result: 77 in, 77 out.
    EXPECT_EQ(m_device->GetOcclusionQueryResult(77), 77u);
    EXPECT_EQ(m_device->DeleteOcclusionQuery(77), 0);
}

// Each TEST_P above runs once per driver type listed here, and GetParam returns that type.
// DriverName supplies the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceResourcesTest,
                         ::testing::Values(GFXDevice::kDriverTypeGLES, GFXDevice::kDriverTypeGLES2), DriverName);

} // namespace

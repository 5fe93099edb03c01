/*
 * Drives a real graphics device through scenes, draws and presents on OpenGL ES and checks what
 * reaches the driver and what the device keeps. The fixture starts the device on a small frame and
 * owns the buffers that tests create, giving them back at teardown. Results are read from the
 * device's input data and frame counters, from GL queries and pixel read-back, from captured log
 * lines and from a running count of GL calls. The cases are registered for ES 2 and ES 1.1, but
 * those about redundant calls and index rebinding return at once on ES 1.1.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESCheck.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "GLESFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// The same size goes to Initialize and to the read-back, so a full-frame comparison covers the
// whole target. A row is 16 * 4 = 64 bytes, a multiple of GL's default pack alignment of 4, so
// glReadPixels adds no padding between rows.
const uint16_t kFrameWidth = 16, kFrameHeight = 8;

// A Kernel device started with Initialize on the parameter's OpenGL ES
// version, its window current.
class GFXDeviceFrameTest : public GLESFixture::Test, public ::testing::WithParamInterface<uint32_t>
{
protected:
    void SetUp() override
    {
        GLESFixture::Test::SetUp();
        // A skip inside the base SetUp returns only from that function. Without this check the
        // code below would go on to use the kernel in a skipped test.
        if (IsSkipped())
            return;
        m_device = m_kernel->GetGFXDevice();
        {
            // The surface lives only for this block: the device is initialized while it exists,
            // and it is destroyed at the closing brace, before the second Install.
            GLESFixture::Surface screen(GetParam(), kFrameWidth, kFrameHeight);
            ASSERT_TRUE(screen.IsValid());
            Orrery::Platform::HostGLContext::Install();
            ASSERT_TRUE(m_device->Initialize(0, 0, kFrameWidth, kFrameHeight, 0, 1, 0, false, nullptr, false, false,
                                             false, false));
        }
        Orrery::Platform::HostGLContext::Install();
        // The screen's surface went with its context: the window's is current again.
        ASSERT_TRUE(m_device->GetCurrentRenderTarget()->GetWindow()->MakeCurrent());
    }
    void TearDown() override
    {
        // Uninstalling here rather than in the test that installs the capture means it also goes
        // when that test stops early.
        LogCapture::Uninstall();
        // This runs after a skipped or failed SetUp too; the list is then empty and m_indices
        // null, so nothing is released. The buffers go before the base TearDown, while the
        // fixture's kernel has not been taken down yet.
        for (GFXVertexBuffer* buffer : m_buffers)
            buffer->Release();
        if (m_indices)
            m_indices->Release();
        GLESFixture::Test::TearDown();
    }
    std::vector<uint8_t> ReadFrame()
    {
        // The buffer is 16 * 8 * 4 = 512 bytes. It starts as 0xAB so that a read that wrote
        // nothing cannot pass for a black or cleared frame.
        std::vector<uint8_t> pixels(kFrameWidth * kFrameHeight * 4, 0xAB);
        glReadPixels(0, 0, kFrameWidth, kFrameHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // The returned pointer is borrowed: the fixture holds the reference and releases it in
    // TearDown, so a test must not release it itself. A failed Create is reported but does not
    // stop the test.
    GFXVertexBuffer* NewVertices(uint32_t count)
    {
        GFXVertexBuffer* buffer = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(5, GFXVertexBuffer::kUsageMemoryOnly, 0, count, buffer));
        if (buffer)
            m_buffers.push_back(buffer);
        return buffer;
    }
    // Six 16-bit indices in memory (two triangles), of the given index size.
    GFXIndexBuffer* NewIndices(uint8_t indexSize)
    {
        // The fixture keeps a single index buffer, so call this once per test; TearDown releases
        // only what m_indices points to at the end.
        EXPECT_TRUE(GFXIndexBuffer::Create(indexSize, GFXIndexBuffer::kUsageMemoryOnly, 0, 6, m_indices));
        if (m_indices && m_indices->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0))
        {
            // Always copies 6 * 2 = 12 bytes, whatever the index size. With size 4 that fills only
            // part of the six indices, which is enough because the draw is expected to be refused.
            std::memcpy(m_indices->locked, m_indexData, sizeof(m_indexData));
            m_indices->Unlock();
        }
        return m_indices;
    }
    // Draws and presents; the last frame's counters.
    GFXDevice::FrameStatistics DrawAndPresent()
    {
        // The result covers every draw since the previous present, not just this one, so a test
        // that has already drawn in the same frame gets both counted.
        m_device->DrawPrimitives();
        m_device->Present();
        return m_device->GetLastFrameStatistics();
    }

    GFXDevice* m_device = nullptr;
    std::vector<GFXVertexBuffer*> m_buffers;
    GFXIndexBuffer* m_indices = nullptr;
    // The two triangles share the edge between vertices 1 and 2. The highest index is 3, so a
    // vertex buffer of four is enough.
    uint16_t m_indexData[6] = {0, 1, 2, 2, 1, 3};
};

TEST_P(GFXDeviceFrameTest, BeginSceneClearsOnlyWhatIsAskedButAlwaysSetsTheViewport)
{
    GLESFixture::Paint({{0, 0, kFrameWidth, kFrameHeight, 10, 20, 30, 255}});
    const std::vector<uint8_t> painted = ReadFrame();
    m_device->GetInputDatas().clearColor = MakeGFXColor(255, 0, 0, 255);
    // A deliberately wrong viewport: the query below can only give the full frame if BeginScene
    // set it, even with all three clear flags off.
    glViewport(1, 1, 2, 2);

    ASSERT_TRUE(m_device->BeginScene(false, false, false));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, kFrameWidth, kFrameHeight}));
    EXPECT_EQ(ReadFrame(), painted);
    // A nested begin fails and clears nothing.
    EXPECT_FALSE(m_device->BeginScene(true, true, true));
    EXPECT_EQ(ReadFrame(), painted);
    EXPECT_TRUE(m_device->EndScene());
    // The scene is already closed, so a second end has nothing to end and reports failure.
    EXPECT_FALSE(m_device->EndScene());

    ASSERT_TRUE(m_device->BeginScene(true, true, true));
    EXPECT_EQ(ReadFrame(), GLESFixture::Expected(kFrameWidth, kFrameHeight,
                                                 {{0, 0, kFrameWidth, kFrameHeight, 255, 0, 0, 255}}));
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 1.0f);
    EXPECT_TRUE(m_device->EndScene());
}

TEST_P(GFXDeviceFrameTest, EndSceneReleasesTheInputsAndLightsButKeepsProjectorsAndJoints)
{
    ASSERT_TRUE(m_device->BeginScene(false, false, false));
    GFXVertexBuffer* vertices = NewVertices(4);
    m_device->SetVertexBuffer(vertices);
    m_device->SetIndexBuffer(NewIndices(2));
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    GFXLightRecord light{};
    in.lights[GFXDevice::kListPoint1].Add(&light);
    Matrix44 joint;
    in.jointMatrices.Add(&joint);
    m_device->AddProjector(Vector3(), Vector3(), Matrix44(), Matrix44(), 0, 0, 0, nullptr, 0, 0);
    in.fogEnabled = 1;

    EXPECT_TRUE(m_device->EndScene());
    EXPECT_EQ(in.vertexBuffer, nullptr);
    EXPECT_EQ(in.indexBuffer, nullptr);
    // The one reference left is the one NewVertices got from Create. A count of 2 would mean the
    // device still held the buffer after the scene.
    EXPECT_EQ(vertices->GetReferenceCount(), 1u);
    EXPECT_EQ(in.lights[GFXDevice::kListPoint1].GetCount(), 0u);
    EXPECT_EQ(in.jointMatrices.GetCount(), 1u);
    EXPECT_EQ(in.projectors.GetCount(), 1u);
    EXPECT_EQ(in.fogEnabled, 0);
    EXPECT_EQ(in.sceneBegun, 0);

    // Making the current target current again releases nothing.
    m_device->SetVertexBuffer(vertices);
    EXPECT_EQ(m_device->SetCurrentRenderTarget(m_device->GetCurrentRenderTarget()), 1);
    EXPECT_EQ(in.vertexBuffer, vertices);
    EXPECT_EQ(in.jointMatrices.GetCount(), 1u);
}

TEST_P(GFXDeviceFrameTest, PresentMovesTheCountersOfTheDrawsToTheLastFrame)
{
    m_device->SetVertexBuffer(NewVertices(4));
    m_device->SetIndexBuffer(NewIndices(2));
    m_device->GetInputDatas().primitiveType = 0;
    GFXDevice::FrameStatistics last = DrawAndPresent();
    EXPECT_EQ(last.drawCalls, 1u);
    // Six indices at three per triangle give 2 triangles, while the vertex counter takes the 4
    // vertices of the buffer and not the 6 indices.
    EXPECT_EQ(last.triangles, 2u);
    EXPECT_EQ(last.vertices, 4u);
    EXPECT_EQ(m_device->GetFrameStatistics().drawCalls, 0u);
    // A present with no draw before it moves zeros across, so the last-frame counters describe one
    // frame and do not add up.
    m_device->Present();
    EXPECT_EQ(m_device->GetLastFrameStatistics().drawCalls, 0u);

    // The clamp flag limits an indexed draw to the limit count.
    m_indices->limitCount = 3;
    m_device->GetInputDatas().indexCountClamp = 1;
    EXPECT_EQ(DrawAndPresent().triangles, 1u);
    m_device->GetInputDatas().indexCountClamp = 0;
}

TEST_P(GFXDeviceFrameTest, DrawsWithBadIndicesOrAnUnknownPrimitiveWarnAndDrawNothing)
{
    m_device->SetVertexBuffer(NewVertices(4));
    m_device->SetIndexBuffer(NewIndices(4));
    GFXDeviceContext::GetCurrent()->SetState(GFXDeviceContext::kBlendEnable, 1);
    LogCapture::Install();
    m_device->DrawPrimitives();
    EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "the state is applied before the indices are looked at";
    // This makes a second refused draw before presenting, so the zero stands for both it and the
    // one above.
    EXPECT_EQ(DrawAndPresent().drawCalls, 0u);
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryRendering, "Bad Index Size"));

    // Without an index buffer the draw gets past the index size check and reaches the primitive
    // type.
    m_device->SetIndexBuffer(nullptr);
    m_device->GetInputDatas().primitiveType = 7;
    EXPECT_EQ(DrawAndPresent().drawCalls, 0u);
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryRendering, "Unknown Primitive Type"));
    m_device->GetInputDatas().primitiveType = 0;
}

TEST_P(GFXDeviceFrameTest, A2DPoolDrawCoversExactlyItsFilledRange)
{
    ASSERT_TRUE(m_device->Ensure2DPool(16));
    GFXDevice::DynamicPool& pool = m_device->GetInternalDatas().pools[GFXDevice::kPool2D];
    // The end is exclusive: vertices 3 to 8 are filled, so the overlay draw must count 9 - 3 = 6.
    // The pool's buffer belongs to the device and is not added to m_buffers.
    pool.first = 3;
    pool.end = 9;
    m_device->SetVertexBuffer(pool.buffer);
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    in.overlayPass = 1;
    EXPECT_EQ(DrawAndPresent().vertices, 6u);
    // Without the flag the whole buffer is drawn from vertex 0.
    in.overlayPass = 0;
    EXPECT_EQ(DrawAndPresent().vertices, pool.buffer->drawCount);
}

// Within a pass the driver is sent only what changed between two draws: the
// same draw again is the draw call alone, its arrays stay on, and the
// context reset at the end of the scene turns them off.
TEST_P(GFXDeviceFrameTest, ARepeatedDrawSendsOnlyTheDrawCall)
{
    if (GetParam() != 2)
        return; // the ES 1.1 apply sends its matrices and colours on every draw
    m_device->BeginScene(false, false, false);
    m_device->BeginOverlayPass(true, 1.0f);
    // The test sets no vertex buffer itself; the indexed draws below use the vertices this
    // rectangle leaves as the input.
    m_device->DrawRectangle2D(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), 0.3f, 1, MakeGFXColor(64, 64, 64, 200), 0,
                              nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 4);
    m_device->SetIndexBuffer(NewIndices(2));
    m_device->GetInputDatas().primitiveType = 0;
    // The first indexed draw may still send what changed since the rectangle, so counting starts
    // only after it.
    m_device->DrawPrimitives();
    const uint64_t before = g_glesCallCount;
    m_device->DrawPrimitives();
    // The indices are memory-only here. A static index buffer is bound again on each draw, which
    // would add a call to this count.
    EXPECT_EQ(g_glesCallCount - before, 1u) << "nothing but glDrawElements";
    GLint enabled = 0;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_TRUE(enabled) << "the position array stays on within the pass";
    m_device->EndOverlayPass();
    m_device->EndScene();
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_FALSE(enabled) << "the context reset turns it off";
}

// An index buffer is bound again on every draw: an upload, a deletion or GL
// of someone else's between two draws of a pass may have unbound it, and a
// draw from no buffer would read its indices from address 0.
TEST_P(GFXDeviceFrameTest, EachDrawBindsItsIndexBufferWhateverHappenedSince)
{
    if (GetParam() != 2)
        return;
    auto newBuffer = [this]() {
        GFXIndexBuffer* buffer = nullptr;
        // Static usage gives the buffer a GL handle, which the binding checks compare with. The
        // caller owns the returned reference and stores it in m_indices for TearDown.
        EXPECT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, 6, buffer));
        if (buffer && buffer->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0))
        {
            std::memcpy(buffer->locked, m_indexData, sizeof(m_indexData));
            buffer->Unlock();
        }
        return buffer;
    };
    auto boundIndices = []() {
        // Starts at -1 so that a query that wrote nothing is not mistaken for 0, which means no
        // buffer is bound.
        GLint bound = -1;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
        return static_cast<uint32_t>(bound);
    };
    m_device->BeginScene(false, false, false);
    m_device->BeginOverlayPass(true, 1.0f);
    m_device->DrawRectangle2D(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), 0.3f, 1, MakeGFXColor(64, 64, 64, 200), 0,
                              nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 4);
    m_indices = newBuffer();
    ASSERT_TRUE(m_indices && m_indices->deviceHandle);
    m_device->SetIndexBuffer(m_indices);
    m_device->GetInputDatas().primitiveType = 0;
    m_device->DrawPrimitives();

    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_device->DrawPrimitives();
    EXPECT_EQ(boundIndices(), m_indices->deviceHandle) << "after an unbind behind the device's back";

    ASSERT_TRUE(m_indices->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0));
    std::memcpy(m_indices->locked, m_indexData, sizeof(m_indexData));
    m_indices->Unlock();
    EXPECT_EQ(boundIndices(), 0u) << "the upload leaves no index buffer bound";
    m_device->DrawPrimitives();
    EXPECT_EQ(boundIndices(), m_indices->deviceHandle) << "after an upload";

    // The device's own reference has to go first, or the Release below would not be the last one
    // and the GL buffer would survive. GL may hand the deleted name to the next buffer, so
    // comparing handles alone could not tell the new buffer from the old.
    m_device->SetIndexBuffer(nullptr);
    m_indices->Release();
    m_indices = newBuffer();
    ASSERT_TRUE(m_indices && m_indices->deviceHandle);
    m_device->SetIndexBuffer(m_indices);
    m_device->DrawPrimitives();
    EXPECT_EQ(boundIndices(), m_indices->deviceHandle) << "after a deletion";
    m_device->EndOverlayPass();
    m_device->EndScene();
}

// The scene's end sends only what its draws changed from the reset states,
// and the present then finds nothing left to send; but the platform draws
// between frames, so the next scene's begin sends every state again.
TEST_P(GFXDeviceFrameTest, OnlyTheSceneBeginForgetsWhatTheDriverHolds)
{
    if (GetParam() != 2)
        return; // an ES 1.1 context resets fully each time
    // Leaves the scene open with the four states switched on in the driver, for the caller to end.
    // They are set again after the overlay pass because the pass may change them, and the scene's
    // end must have something to turn off.
    auto sceneOfStates = [this]() {
        ASSERT_TRUE(m_device->BeginScene(false, false, false));
        GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
        ASSERT_NE(context, nullptr);
        for (auto word : {GFXDeviceContext::kBlendEnable, GFXDeviceContext::kCullEnable,
                          GFXDeviceContext::kDepthTestEnable, GFXDeviceContext::kDepthWriteEnable})
            context->SetState(word, 1);
        context->ApplyStates();
        m_device->BeginOverlayPass(true, 1.0f);
        m_device->DrawRectangle2D(Vector2(-0.5f, -0.5f), Vector2(0.5f, 0.5f), 0.3f, 1, MakeGFXColor(64, 64, 64, 200),
                                  0, nullptr, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 4);
        m_device->EndOverlayPass();
        for (auto word : {GFXDeviceContext::kBlendEnable, GFXDeviceContext::kCullEnable,
                          GFXDeviceContext::kDepthTestEnable, GFXDeviceContext::kDepthWriteEnable})
            context->SetState(word, 1);
        context->ApplyStates();
    };
    auto expectResetStates = [](const char* after) {
        EXPECT_FALSE(glIsEnabled(GL_BLEND)) << after;
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE)) << after;
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << after;
        // This and the array flag below start at the value that fails, so a query that writes
        // nothing cannot pass.
        GLboolean depthWrite = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
        EXPECT_FALSE(depthWrite) << after;
        GLint enabled = 1;
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_FALSE(enabled) << after;
    };
    sceneOfStates();
    EXPECT_TRUE(m_device->EndScene());
    expectResetStates("the scene's end");
    // Taken after the queries above and compared before those below, so only the calls Present
    // makes can change the count.
    const uint64_t before = g_glesCallCount;
    m_device->Present();
    EXPECT_EQ(g_glesCallCount, before) << "the present finds the reset states in place";
    expectResetStates("the present");

    // The platform's own GL between two frames.
    glEnable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    ASSERT_TRUE(m_device->BeginScene(false, false, false));
    expectResetStates("the next scene's begin");
    EXPECT_TRUE(m_device->EndScene());
    m_device->Present();
}

TEST_P(GFXDeviceFrameTest, ColorAndDepthSwitchesRequestTheirStates)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    ASSERT_NE(context, nullptr);
    // The mask is stored as given: 5 sets bits 0 and 2. The checks here read the requested states,
    // not what GL holds.
    EXPECT_EQ(m_device->SetColorWriteMask(true, false, 5, false), 1);
    EXPECT_EQ(context->GetRequested(GFXDeviceContext::kColorWriteMask), 5u);
    m_device->SetColorWrite(false);
    EXPECT_EQ(context->GetRequested(GFXDeviceContext::kColorWriteMask), 0u);
    EXPECT_EQ(m_device->GetInputDatas().colorWrite[0], 0);
    // Test and write are separate switches: the first argument turns the test on while the second
    // keeps depth writes off.
    EXPECT_EQ(m_device->SetDepthTest(true, false), 1);
    EXPECT_EQ(context->GetRequested(GFXDeviceContext::kDepthTestEnable), 1u);
    EXPECT_EQ(context->GetRequested(GFXDeviceContext::kDepthWriteEnable), 0u);
    EXPECT_EQ(m_device->GetInputDatas().depthTest, 1);
    EXPECT_EQ(m_device->Flush(1), 1);
}

TEST_P(GFXDeviceFrameTest, KernelRenderLeavesAClearedFrameOnTheMainTarget)
{
    // The starting colour differs from the expected black, so a Render that touched nothing would
    // fail the comparison.
    GLESFixture::Paint({{0, 0, kFrameWidth, kFrameHeight, 200, 10, 10, 255}});
    m_kernel->SetMainRenderTarget(m_device->GetCurrentRenderTarget());
    m_kernel->Render();
    EXPECT_FALSE(m_kernel->HasRenderFailed());
    glFinish();
    // Without a game the view is cleared to opaque black.
    EXPECT_EQ(ReadFrame(), GLESFixture::Expected(kFrameWidth, kFrameHeight,
                                                 {{0, 0, kFrameWidth, kFrameHeight, 0, 0, 0, 255}}));
    // Takes the target back from the kernel so that it is no longer the main one when teardown
    // starts.
    m_kernel->SetMainRenderTarget(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceFrameTest, ::testing::Values(2u, 1u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             // The suffix shows the driver in the test name, as in
                             // Drivers/GFXDeviceFrameTest.ARepeatedDrawSendsOnlyTheDrawCall/ES2.
                             return "ES" + std::to_string(info.param);
                         });

} // namespace

// The shape natives of per-object vertex colour buffers through the native
// table.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "NativeFixture.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <GLES3/gl3.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// m_shape shows a run-time mesh whose subset 0 has 4 vertices, subset 1 24
// and subset 2 none; m_plain is an object without a shape.
class AINative_ShapeColorsTest : public NativeFixture::Test
{
protected:
    // The base set-up runs first because MakeShape builds on its objects. A fatal ASSERT in the
    // base leaves just the base's own function, so the failure has to be asked for here before
    // going on.
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        MakeShape();
    }
    // Kept apart from SetUp so that a derived fixture can choose when the shape is built. The
    // ASSERT macros need a void function, so the results are left in the members.
    void MakeShape()
    {
        m_shape = NewPlainObject(100, Object::kTypeShape);
        m_plain = NewPlainObject(101);
        auto* shape = static_cast<ObjectShapeAttributes*>(m_shape->GetAttributes(Object::kTypeShape));
        ASSERT_NE(shape, nullptr);
        GFXMesh* mesh = shape->CreateRuntimeMesh(false);
        ASSERT_NE(mesh, nullptr);
        // Each pass appends a subset and gives the newest one, at count - 1, its vertex buffer: 4
        // vertices for subset 0, then 24 for subset 1.
        for (uint32_t count : {4u, 24u})
        {
            ASSERT_TRUE(mesh->AddSubset());
            ASSERT_TRUE(mesh->GetSubsetAt(mesh->GetSubsetCount() - 1)->CreateVertexBuffer(1, count));
        }
        // The third subset gets no vertex buffer, so it is the case of a subset that exists but
        // has nothing to colour.
        ASSERT_TRUE(mesh->AddSubset());
        m_instance = shape->GetMeshInstance();
        ASSERT_NE(m_instance, nullptr);
        Begin();
    }

    Value O() { return ObjectHandle(m_shape); }
    std::string Count(float subset) { return Call("shape.getMeshSubsetVertexColorCount", {O(), Number(subset)}); }
    // The tests pass mode 2 before they write and mode 1 when they just read back.
    std::string Lock(float subset, float mode)
    {
        return Call("shape.lockMeshSubsetVertexColorBuffer", {O(), Number(subset), Number(mode)});
    }
    void Unlock(float subset) { Call("shape.unlockMeshSubsetVertexColorBuffer", {O(), Number(subset)}); }
    std::string Color(float subset, float vertex)
    {
        return Call("shape.getMeshSubsetVertexColor", {O(), Number(subset), Number(vertex)});
    }
    // The bulk writer over count words, from first, stride bytes apart.
    void Write(const void* words, float first, float count, float stride)
    {
        // HandleNumber supplies the type of the value, then the handle field is replaced by the
        // pointer. A float number could not hold a full address exactly. The words must stay alive
        // until the call returns.
        Value address = HandleNumber(0);
        address.handle = reinterpret_cast<uintptr_t>(words);
        CallNativeWithCount("shape.setMeshSubsetVertexColors",
                            {O(), Number(1), Number(first), Number(count), Number(stride), address}, 6);
    }

    Object* m_shape = nullptr;
    Object* m_plain = nullptr;
    GFXMeshInstance* m_instance = nullptr;
};

TEST_F(AINative_ShapeColorsTest, BuffersBelongToOneSubsetAndGoWithTheLast)
{
    // The count comes from the colour buffer and not from the mesh: subset 1 has its 24 vertices
    // already, yet the answer is 0 until a buffer is made.
    EXPECT_EQ(Count(1), "0");
    EXPECT_EQ(Call("shape.createMeshSubsetVertexColorBuffer", {O(), Number(1)}), "true");
    EXPECT_EQ(Count(1), "24");
    // m_returned belongs to the latest call, so it is checked right after Count and before the
    // next native runs.
    EXPECT_EQ(m_returned, 1);
    EXPECT_EQ(Count(0), "0");
    const GFXVertexBuffer* colors = m_instance->GetSubsetVertexColorBuffer(1);
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(colors->format, 3);
    // One byte for each of four channels. The byte offsets in the later tests, vertex * 4, rest on
    // this stride.
    EXPECT_EQ(colors->stride, 4);

    // Made again, the buffer is a fresh black one.
    ASSERT_EQ(Lock(1, 2), "true");
    // Non-zero bytes go in first, so the zeros read after the second create can come from a new
    // buffer and not from an untouched old one.
    Call("shape.setMeshSubsetVertexColor", {O(), Number(1), Number(0), Number(9), Number(9), Number(9), Number(9)});
    Unlock(1);
    EXPECT_EQ(Call("shape.createMeshSubsetVertexColorBuffer", {O(), Number(1)}), "true");
    // The instance is asked again instead of reusing colors, because the second create may have
    // left that pointer stale.
    EXPECT_NE(m_instance->GetSubsetVertexColorBuffer(1), nullptr);
    ASSERT_EQ(Lock(1, 1), "true");
    EXPECT_EQ(Color(1, 0), "0,0,0,0");
    Unlock(1);

    // No vertices, or no subset: false.
    EXPECT_EQ(Call("shape.createMeshSubsetVertexColorBuffer", {O(), Number(2)}), "false");
    EXPECT_EQ(Call("shape.createMeshSubsetVertexColorBuffer", {O(), Number(3)}), "false");
    EXPECT_EQ(Call("shape.createMeshSubsetVertexColorBuffer", {ObjectHandle(m_plain), Number(0)}), "false");

    // A second buffer on subset 0 lets the next lines show that destroying one subset's colours
    // leaves the other's: subset 1 drops to 0 while subset 0 still counts 4.
    EXPECT_EQ(Call("shape.createMeshSubsetVertexColorBuffer", {O(), Number(0)}), "true");
    Call("shape.destroyMeshSubsetVertexColorBuffer", {O(), Number(1)});
    EXPECT_EQ(Count(1), "0");
    EXPECT_EQ(Count(0), "4");
    Call("shape.destroyMeshSubsetVertexColorBuffer", {O(), Number(0)});
    EXPECT_EQ(Count(0), "0");
    // With both buffers gone the instance must also drop its count and its state flag, or it would
    // still claim to have colours.
    EXPECT_EQ(m_instance->GetColorBufferCount(), 0u);
    EXPECT_EQ(m_instance->GetStateFlags() & GFXMeshInstance::kStateColorBuffers, 0u);
}

TEST_F(AINative_ShapeColorsTest, OneColourGoesInAndOutInMemoryOrderThroughTheLockOnly)
{
    ASSERT_EQ(Call("shape.createMeshSubsetVertexColorBuffer", {O(), Number(1)}), "true");
    const GFXVertexBuffer* colors = m_instance->GetSubsetVertexColorBuffer(1);
    // Unlocked: nothing is written or read.
    Call("shape.setMeshSubsetVertexColor", {O(), Number(1), Number(0), Number(1), Number(1), Number(1), Number(1)});
    // Looking straight at the memory shows that the write itself was refused. The getter could not
    // show that, since it refuses too while the buffer is unlocked.
    EXPECT_EQ(colors->memory[0], 0);
    EXPECT_EQ(Color(1, 0), "nil,nil,nil,nil");
    // A refused read still returns four values, each nil, so a script that takes four results gets
    // four.
    EXPECT_EQ(m_returned, 4);

    ASSERT_EQ(Lock(1, 2), "true");
    struct Case
    {
        float vertex;
        float r, g, b, a;
        uint8_t bytes[4];
    };
    // Channels are truncated and held to 0..255.
    const Case cases[] = {
        {0, 255, 128, 0, 255, {255, 128, 0, 255}},
        {1, 300, -4, 7.9f, NAN, {255, 0, 7, 0}},
        {23, 1, 2, 3, 4, {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        // In the second row 300 becomes 255, -4 becomes 0, 7.9 becomes 7 and NAN becomes 0. A
        // plain cast of such floats to a byte would be undefined, so the clamp has to come first.
        Call("shape.setMeshSubsetVertexColor",
             {O(), Number(1), Number(c.vertex), Number(c.r), Number(c.g), Number(c.b), Number(c.a)});
        // Vertex 1 starts at byte 4 and vertex 23 at byte 92, the last four of the buffer's 96
        // bytes.
        const uint8_t* at = colors->memory + static_cast<uint32_t>(c.vertex) * 4;
        EXPECT_EQ(std::vector<uint8_t>(at, at + 4), std::vector<uint8_t>(c.bytes, c.bytes + 4)) << c.vertex;
    }
    // A vertex past the buffer: nothing.
    Call("shape.setMeshSubsetVertexColor", {O(), Number(1), Number(24), Number(1), Number(1), Number(1), Number(1)});
    // The vertices run from 0 to 23, so 24 is the first index outside. The buffer is still locked
    // here, so the range check alone gives the nils.
    EXPECT_EQ(Color(1, 24), "nil,nil,nil,nil");
    Unlock(1);
    // All the colours set under one lock share one upload, made by the unlock: the counter is 1,
    // not one per colour.
    EXPECT_EQ(colors->uploadCount, 1u);

    ASSERT_EQ(Lock(1, 1), "true");
    EXPECT_EQ(Color(1, 0), "255,128,0,255");
    EXPECT_EQ(Color(-1, 0), "nil,nil,nil,nil"); // subset 0 has no buffer
    Unlock(1);
}

TEST_F(AINative_ShapeColorsTest, BulkWordsHoldRedInTheHighByteAndRunsStayInside)
{
    ASSERT_EQ(Call("shape.createMeshSubsetVertexColorBuffer", {O(), Number(1)}), "true");
    const GFXVertexBuffer* colors = m_instance->GetSubsetVertexColorBuffer(1);
    // The first word splits into FF, 80, 00, FF and must land as the bytes 255, 128, 0, 255. On a
    // little-endian machine a plain memory copy would give 255, 0, 128, 255 and swap the channels.
    const uint32_t words[] = {0xFF8000FFu, 0x01020304u, 0x0A0B0C0Du, 0xDEADBEEFu};

    // Unlocked, or a run past the end: untouched.
    Write(words, 0, 3, 4);
    ASSERT_EQ(Lock(1, 2), "true");
    // 22 + 3 is 25, one past the 24 vertices. The whole run is refused, so vertices 22 and 23 stay
    // zero as well.
    Write(words, 22, 3, 4);
    // If first is held to 4294967295, adding the count of 2 in 32 bits wraps to 1, which would
    // look like a run inside the buffer. The range check has to withstand that.
    Write(words, 4294967295.0f, 2, 4);
    for (uint32_t i = 0; i < 24 * 4; ++i)
        ASSERT_EQ(colors->memory[i], 0) << i;

    struct Case
    {
        float first, count, stride;
        std::vector<uint32_t> vertexWords; // vertex first + i takes words[vertexWords[i]]
    };
    // The stride is cut to whole four-byte words. 9 / 4 gives 2, so the second vertex takes word
    // 2; 2 / 4 gives 0, so all three vertices take word 0; 12 steps three words, to the last one.
    // The run from 22 ends exactly at the buffer's end.
    const Case cases[] = {
        {0, 3, 4, {0, 1, 2}},
        {5, 2, 8, {0, 2}},
        {10, 2, 9, {0, 2}}, // 9 reads 8 apart
        {20, 3, 2, {0, 0, 0}},
        {22, 2, 12, {0, 3}},
    };
    for (const Case& c : cases)
    {
        Write(words, c.first, c.count, c.stride);
        for (size_t i = 0; i < c.vertexWords.size(); ++i)
        {
            const uint32_t word = words[c.vertexWords[i]];
            const uint8_t* at = colors->memory + (static_cast<uint32_t>(c.first) + i) * 4;
            // The expected bytes come from shifts, from the high byte down, so the check does not
            // depend on the byte order of the host.
            const std::vector<uint8_t> expected = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                                                   static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            EXPECT_EQ(std::vector<uint8_t>(at, at + 4), expected) << c.first << " " << i;
        }
    }
    Unlock(1);
    ASSERT_EQ(Lock(1, 1), "true");
    // Vertex 0 was written by the first row and no later row reaches it, so this shows that the
    // bulk writer and the single getter agree on the channel order.
    EXPECT_EQ(Color(1, 0), "255,128,0,255");
    Unlock(1);

    // No address, or an address that is not type 0x80: nothing.
    ASSERT_EQ(Lock(1, 2), "true");
    // Vertex 0 still holds 255 from the first row. It is cleared by hand so that a write by either
    // call below would show.
    colors->memory[0] = 0;
    CallNative("shape.setMeshSubsetVertexColors", {O(), Number(1), Number(0), Number(1), Number(4), HandleNumber(0)});
    CallNative("shape.setMeshSubsetVertexColors", {O(), Number(1), Number(0), Number(1), Number(4), Number(1)});
    EXPECT_EQ(colors->memory[0], 0);
    Unlock(1);
}

TEST_F(AINative_ShapeColorsTest, UsageAndLighting)
{
    ASSERT_EQ(Call("shape.createMeshSubsetVertexColorBuffer", {O(), Number(1)}), "true");
    EXPECT_EQ(Call("shape.isMeshSubsetVertexColorBufferDynamic", {O(), Number(1)}), "false");
    // A number, 0 too, counts as true.
    Call("shape.setMeshSubsetVertexColorBufferDynamic", {O(), Number(1), Number(0)});
    EXPECT_EQ(Call("shape.isMeshSubsetVertexColorBufferDynamic", {O(), Number(1)}), "true");
    // Nil switches the usage back to static, whereas the number 0 above switched it to dynamic.
    Call("shape.setMeshSubsetVertexColorBufferDynamic", {O(), Number(1), Nil()});
    EXPECT_EQ(Call("shape.isMeshSubsetVertexColorBufferDynamic", {O(), Number(1)}), "false");
    // Subset 0 has no colour buffer, and the answer is false there too.
    EXPECT_EQ(Call("shape.isMeshSubsetVertexColorBufferDynamic", {O(), Number(0)}), "false");

    // The object is in no scene: no lightmap manager to light it.
    EXPECT_EQ(Call("shape.computeMeshSubsetVertexColors", {O(), Number(1)}), "false");
}

TEST_F(AINative_ShapeColorsTest, BadHandlesGiveTheDefaultsAndChangeNothing)
{
    // A real buffer is made first, so that a destroy, lock or usage call that got through would
    // have something to change.
    ASSERT_EQ(Call("shape.createMeshSubsetVertexColorBuffer", {O(), Number(1)}), "true");
    ExpectBadHandlesGive("shape.getMeshSubsetVertexColorCount", {O(), Number(1)}, 0, "0");
    ExpectBadHandlesGive("shape.createMeshSubsetVertexColorBuffer", {O(), Number(0)}, 0, "false");
    ExpectBadHandlesGive("shape.lockMeshSubsetVertexColorBuffer", {O(), Number(1), Number(2)}, 0, "false");
    ExpectBadHandlesGive("shape.getMeshSubsetVertexColor", {O(), Number(1), Number(0)}, 0, "nil,nil,nil,nil");
    ExpectBadHandlesGive("shape.isMeshSubsetVertexColorBufferDynamic", {O(), Number(1)}, 0, "false");
    ExpectBadHandlesGive("shape.computeMeshSubsetVertexColors", {O(), Number(1)}, 0, "false");
    ExpectBadHandlesGive("shape.destroyMeshSubsetVertexColorBuffer", {O(), Number(1)}, 0, "");
    ExpectBadHandlesGive("shape.setMeshSubsetVertexColorBufferDynamic", {O(), Number(1), Boolean(true)}, 0, "");
    ExpectBadHandlesGive("shape.unlockMeshSubsetVertexColorBuffer", {O(), Number(1)}, 0, "");
    // A plain object has no colours either.
    EXPECT_EQ(Call("shape.getMeshSubsetVertexColorCount", {ObjectHandle(m_plain), Number(1)}), "0");

    // These checks undo the doubt about each refused call: the buffer still exists, is still
    // static and is not locked, and subset 0 has gained none.
    const GFXVertexBuffer* colors = m_instance->GetSubsetVertexColorBuffer(1);
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(colors->usage, GFXVertexBuffer::kUsageStatic);
    EXPECT_EQ(colors->locked, nullptr);
    EXPECT_EQ(m_instance->GetSubsetVertexColorBuffer(0), nullptr);

    // The writers, with the buffer locked for them: no byte changes.
    ASSERT_EQ(Lock(1, 2), "true");
    // All bits are set so that a single written byte stands out against the zeros. Without the
    // lock the writers would change nothing anyway and the loop below would prove nothing.
    const uint32_t words[] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    Value address = HandleNumber(0);
    address.handle = reinterpret_cast<uintptr_t>(words);
    ExpectBadHandlesGive("shape.setMeshSubsetVertexColor",
                         {O(), Number(1), Number(0), Number(255), Number(255), Number(255), Number(255)}, 0, "");
    ExpectBadHandlesGive("shape.setMeshSubsetVertexColors",
                         {O(), Number(1), Number(0), Number(2), Number(4), address}, 0, "");
    for (uint32_t i = 0; i < 24 * 4; ++i)
        ASSERT_EQ(colors->memory[i], 0) << i;
    Unlock(1);
}

// The same shape over a real device, whose buffers the unlocks upload.
class AINative_ShapeColorsDeviceTest : public AINative_ShapeColorsTest
{
protected:
    // Calls the base set-up directly and not the parent's, which would build the shape before
    // there is a device. The context is installed before anything can ask for a window.
    void SetUp() override
    {
        Orrery::Platform::HostGLContext::Install();
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        // A skip ends SetUp and the test body is not run, but TearDown still is, so Install keeps
        // its matching Uninstall.
        if (!GLESWindow::IsAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine";
        ASSERT_NO_FATAL_FAILURE(OpenGLES2Window());
        // The shape after the device: its buffers get device buffers.
        AINative_ShapeColorsTest::MakeShape();
    }
    void TearDown() override
    {
        // The reverse of the set-up: the fixture's objects go while the host context is still
        // installed.
        AINative_ShapeColorsTest::TearDown();
        Orrery::Platform::HostGLContext::Uninstall();
    }
};

TEST_F(AINative_ShapeColorsDeviceTest, UnlocksUploadWhatTheNativesWrote)
{
    ASSERT_EQ(Call("shape.createMeshSubsetVertexColorBuffer", {O(), Number(1)}), "true");
    const GFXVertexBuffer* colors = m_instance->GetSubsetVertexColorBuffer(1);
    // A non-zero handle shows that the buffer has a device side, without which the read-back below
    // would mean nothing.
    ASSERT_NE(colors->deviceHandle, 0u);
    const uint32_t words[] = {0xFF8000FFu, 0x01020304u, 0x0A0B0C0Du};
    ASSERT_EQ(Lock(1, 2), "true");
    Write(words, 20, 3, 4);
    Call("shape.setMeshSubsetVertexColor", {O(), Number(1), Number(2), Number(9), Number(8), Number(7), Number(6)});
    Unlock(1);

    // If the mapping fails this stays empty, and the size check stops the test before the
    // iterators below could run past the end.
    std::vector<uint8_t> device;
    glBindBuffer(GL_ARRAY_BUFFER, colors->deviceHandle);
    if (const void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, 0, 24 * 4, GL_MAP_READ_BIT))
    {
        device.assign(static_cast<const uint8_t*>(mapped), static_cast<const uint8_t*>(mapped) + 24 * 4);
        glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ASSERT_EQ(device.size(), 24u * 4u);
    // Vertex 2 starts at byte 8 and vertex 20 at byte 80, both at four bytes a vertex.
    EXPECT_EQ(std::vector<uint8_t>(device.begin() + 8, device.begin() + 12), (std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_EQ(std::vector<uint8_t>(device.begin() + 80, device.begin() + 84),
              (std::vector<uint8_t>{255, 128, 0, 255}));
    // Comparing all 96 bytes covers the untouched vertices too, so an upload of just the written
    // ranges would have to leave the rest equal as well.
    EXPECT_EQ(device, std::vector<uint8_t>(colors->memory, colors->memory + 24 * 4));
}

} // namespace

/*
 * Checks that vertex and index buffers keep a device copy in step with main memory, by asking
 * OpenGL ES for buffer sizes and by drawing from the device handles. Data goes in through Lock, a
 * write to the locked pointer and Unlock; DrawCentre then reads one pixel back, so the colour
 * shows which bytes the device holds. The byte count from Memory::GetGraphicMemoryBytes is
 * compared with its value at the start of the test as buffers are created, resized, moved to main
 * memory and released. A second test covers buffers that get no device handle at all.
 */
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "GFXDevice/GFXDeviceResourcesFixture.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class GFXVertexBufferDeviceTest : public GFXDeviceResourcesTest
{
protected:
    // Asks the device itself for the size instead of trusting the buffer's own fields. The size
    // starts at -1 because a failed query writes nothing, so an error cannot pass for a real size.
    // The target is left unbound afterwards.
    static GLint BufferSize(GLenum target, uint32_t handle)
    {
        GLint size = -1;
        glBindBuffer(target, handle);
        glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
        glBindBuffer(target, 0);
        return size;
    }

    // Three vertices of format 5 covering the whole view, in one colour.
    static void WriteTriangle(uint8_t* vertices, const uint8_t rgba[4])
    {
        // One oversized triangle is enough to cover the view: its long edge runs from (3, -1) to
        // (-1, 3), and so just passes the view's corner at (1, 1). The centre pixel lies well
        // inside.
        const float corners[3][3] = {{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}};
        for (int i = 0; i < 3; ++i)
        {
            // The stride of 16 is written out here: 12 bytes of position, then 4 of colour.
            std::memcpy(vertices + i * 16, corners[i], 12);
            std::memcpy(vertices + i * 16 + 12, rgba, 4);
        }
    }

    // The colour at the centre after drawing from the device buffers alone
    // (the indices when given), through a plain ES 2.0 program.
    std::vector<uint8_t> DrawCentre(const GFXVertexBuffer* vertices, const GFXIndexBuffer* indices)
    {
        static const char* vertexText = "attribute vec3 aPosition; attribute vec4 aColor; varying vec4 vColor;"
                                        "void main() { vColor = aColor; gl_Position = vec4(aPosition, 1.0); }";
        static const char* fragmentText =
            "precision mediump float; varying vec4 vColor; void main() { gl_FragColor = vColor; }";
        GLuint program = glCreateProgram();
        for (GLenum kind : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER})
        {
            GLuint shader = glCreateShader(kind);
            const char* text = kind == GL_VERTEX_SHADER ? vertexText : fragmentText;
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            // An attached shader is only marked for deletion, so it lives on until the program is
            // deleted.
            glDeleteShader(shader);
        }
        // Attribute locations take effect at link time, so they must be bound before
        // glLinkProgram.
        glBindAttribLocation(program, 0, "aPosition");
        glBindAttribLocation(program, 1, "aColor");
        glLinkProgram(program);
        glUseProgram(program);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        // The clear colour differs from the red, green and blue the test expects, so a draw that
        // covers nothing cannot pass.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // glVertexAttribPointer records the buffer bound at the time of the call, so this bind
        // must come first. The pointers below are then offsets into that buffer.
        glBindBuffer(GL_ARRAY_BUFFER, vertices->deviceHandle);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, vertices->stride, nullptr);
        // Normalised bytes: 255 becomes 1.0 in the shader and reads back as 255, which allows an
        // exact comparison.
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, vertices->stride,
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(vertices->colorOffset)));
        if (indices)
        {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->deviceHandle);
            glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        }
        else
            glDrawArrays(GL_TRIANGLES, 0, 3);
        // Filled with 0xAB so that a read that fails leaves a value matching no expected colour.
        std::vector<uint8_t> pixel(4, 0xAB);
        glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glUseProgram(0);
        glDeleteProgram(program);
        return pixel;
    }
};

TEST_P(GFXVertexBufferDeviceTest, AWriteUnlockReachesTheDeviceBufferAndItsBytesAreCounted)
{
    const uint32_t graphic = Memory::GetGraphicMemoryBytes();
    GFXVertexBuffer* vertices = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(5, GFXVertexBuffer::kUsageStatic, 0, 6, vertices));
    GFXIndexBuffer* indices = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, 0, 3, indices));
    ASSERT_NE(vertices->deviceHandle, 0u);
    ASSERT_NE(indices->deviceHandle, 0u);
    // Six vertices of 16 bytes make 96, and three 16-bit indices make 6. Both are added to the
    // graphic memory count.
    EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER, vertices->deviceHandle), 96);
    EXPECT_EQ(BufferSize(GL_ELEMENT_ARRAY_BUFFER, indices->deviceHandle), 6);
    EXPECT_EQ(Memory::GetGraphicMemoryBytes(), graphic + 96 + 6);

    // DrawCentre needs an ES 2.0 context, so the other driver checks only sizes and counts.
    if (GetParam() == GFXDevice::kDriverTypeGLES2)
    {
        const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255}, blue[4] = {0, 0, 255, 255};
        ASSERT_TRUE(vertices->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
        WriteTriangle(vertices->locked, red);
        // Byte 48 is vertex 3 (3 x 16), so red fills vertices 0 to 2 and blue 3 to 5. The plain
        // draw uses the first three only.
        WriteTriangle(vertices->locked + 48, blue);
        vertices->Unlock();
        EXPECT_EQ(DrawCentre(vertices, nullptr), std::vector<uint8_t>(red, red + 4));
        ASSERT_TRUE(indices->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0));
        // These indices pick the second triangle, so blue proves that the index data arrived as
        // well.
        const uint16_t second[3] = {3, 4, 5};
        std::memcpy(indices->locked, second, 6);
        indices->Unlock();
        EXPECT_EQ(DrawCentre(vertices, indices), std::vector<uint8_t>(blue, blue + 4));
        // A part, with the discard hint: the device respecifies (the rest is
        // then undefined), then takes the range.
        ASSERT_TRUE(vertices->Lock(GFXVertexBuffer::kLockWrite, 0, 3, GFXVertexBuffer::kLockDiscard));
        WriteTriangle(vertices->locked, green);
        vertices->Unlock();
        EXPECT_EQ(DrawCentre(vertices, nullptr), std::vector<uint8_t>(green, green + 4));
        // A read lock sends nothing.
        ASSERT_TRUE(vertices->Lock(GFXVertexBuffer::kLockRead, 0, 3, 0));
        // The red goes into main memory only; the centre staying green shows that the unlock
        // uploaded nothing.
        WriteTriangle(vertices->locked, red);
        vertices->Unlock();
        EXPECT_EQ(DrawCentre(vertices, nullptr), std::vector<uint8_t>(green, green + 4));
    }

    // Main memory only: the device buffer and its count go.
    EXPECT_TRUE(vertices->SetUsage(GFXVertexBuffer::kUsageMemoryOnly));
    EXPECT_EQ(vertices->deviceHandle, 0u);
    EXPECT_EQ(Memory::GetGraphicMemoryBytes(), graphic + 6);
    EXPECT_TRUE(vertices->SetUsage(GFXVertexBuffer::kUsageStatic));
    // Going back to a static usage makes a device buffer of the full size again.
    EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER, vertices->deviceHandle), 96);
    ASSERT_TRUE(vertices->Resize(10));
    // Ten vertices of 16 bytes; the count now holds 160 in place of the earlier 96, not on top of
    // it.
    EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER, vertices->deviceHandle), 160);
    EXPECT_EQ(Memory::GetGraphicMemoryBytes(), graphic + 160 + 6);
    vertices->Release();
    indices->Release();
    EXPECT_EQ(Memory::GetGraphicMemoryBytes(), graphic);
}

TEST_P(GFXVertexBufferDeviceTest, ABufferTheDeviceRefusesLivesInMainMemory)
{
    // With dynamic buffers turned off on the device, Create still succeeds but gives handle 0 and
    // adds nothing to the graphic memory count. Locking has to keep working, as the vertices and
    // indices are in main memory.
    m_device->OverrideDynamicBufferCapability(false);
    const uint32_t graphic = Memory::GetGraphicMemoryBytes();
    GFXVertexBuffer* vertices = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(5, GFXVertexBuffer::kUsageDynamic, 0, 4, vertices));
    GFXIndexBuffer* indices = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageDynamic, 0, 6, indices));
    EXPECT_EQ(vertices->deviceHandle, 0u);
    EXPECT_EQ(indices->deviceHandle, 0u);
    EXPECT_EQ(Memory::GetGraphicMemoryBytes(), graphic);
    EXPECT_TRUE(vertices->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
    vertices->Unlock();
    EXPECT_TRUE(indices->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0));
    indices->Unlock();
    vertices->Release();
    indices->Release();
}

INSTANTIATE_TEST_SUITE_P(Drivers, GFXVertexBufferDeviceTest,
                         ::testing::Values(GFXDevice::kDriverTypeGLES, GFXDevice::kDriverTypeGLES2), DriverName);

} // namespace

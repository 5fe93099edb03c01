/*
 * Tests the batch into which the renderer gathers small draws: AppendToBatch transforms source
 * vertices by the device's model matrix and adds them, with their indices if there are any, to
 * buffers that grow on demand. Sources are memory-only buffers built by MakeSource and
 * MakeIndices, and Own leaves their release to TearDown. The result of an append says whether more
 * may follow, so false can mean a refused source or an accepted one that filled the batch. The
 * tests therefore also look at drawCount, the used part of a buffer, and at IsBatchOpen.
 * ResetBatch empties the batch between cases and keeps its buffers.
 */
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "MathOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const float kNeutralOffset[2] = {0.0f, 0.0f};
const float kNeutralScale[2] = {1.0f, 1.0f};

// One vertex independent of any buffer format. MakeSource copies u and v with a single 8-byte
// copy, so the two must stay next to each other.
struct Vertex
{
    Vector3 position, normal;
    float u = 0.0f, v = 0.0f;
    uint32_t color = 0;
};

GFXVertexBuffer* MakeSource(uint8_t format, const std::vector<Vertex>& vertices)
{
    GFXVertexBuffer* b = nullptr;
    EXPECT_TRUE(GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageMemoryOnly, 0,
                                        static_cast<uint32_t>(vertices.size()), b));
    // The test on b skips the loop when creation failed; the caller then gets null.
    for (size_t i = 0; b && i < vertices.size(); ++i)
    {
        uint8_t* at = b->memory + i * b->stride;
        // The offsets come from the buffer, so the same code fills each layout. 12 bytes are the
        // three floats of a vector.
        std::memcpy(at + b->positionOffset, &vertices[i].position.x, 12);
        std::memcpy(at + b->normalOffset, &vertices[i].normal.x, 12);
        std::memcpy(at + b->uv0Offset, &vertices[i].u, 8);
        // Formats without colour drop the value given in the vertex.
        if (b->colorOffset != GFXVertexBuffer::kAttributeAbsent)
            std::memcpy(at + b->colorOffset, &vertices[i].color, 4);
    }
    return b;
}

// count vertices at (i, 2i, 3i) with normal z, colour 0x11223300 + i.
GFXVertexBuffer* MakeCounted(uint8_t format, uint32_t count)
{
    std::vector<Vertex> vertices(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float f = static_cast<float>(i);
        vertices[i].position = Vector3(f, 2 * f, 3 * f);
        vertices[i].normal = Vector3(0, 0, 1);
        // A different colour for each vertex lets a test tell which one was copied.
        vertices[i].color = 0x11223300u + i;
    }
    return MakeSource(format, vertices);
}

// Indices are 16 bits wide, so values must stay below 65536 or the cast would wrap them.
GFXIndexBuffer* MakeIndices(const std::vector<uint32_t>& values)
{
    GFXIndexBuffer* b = nullptr;
    EXPECT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageMemoryOnly, 0, static_cast<uint32_t>(values.size()),
                                       b));
    for (size_t i = 0; b && i < values.size(); ++i)
    {
        const uint16_t value = static_cast<uint16_t>(values[i]);
        std::memcpy(b->memory + i * 2, &value, 2);
    }
    return b;
}

Vector3 ReadVector(const GFXVertexBuffer* b, uint32_t vertex, uint8_t offset)
{
    Vector3 v;
    std::memcpy(&v.x, b->memory + vertex * b->stride + offset, 12);
    return v;
}

std::vector<uint32_t> UsedIndices(const GFXIndexBuffer* b)
{
    std::vector<uint32_t> values;
    // drawCount is the number of indices in use, whereas indexCount is the capacity; what lies
    // beyond drawCount is stale.
    for (uint32_t i = 0; i < b->drawCount; ++i)
        values.push_back(b->IndexAt(i));
    return values;
}

// A renderer on a bare device: the batch needs only the device's model
// matrix and vertex layout.
class RendererBatchTest : public ::testing::Test
{
protected:
    void SetUp() override { m_renderer = new Renderer(&m_device); }
    void TearDown() override
    {
        // The renderer goes before the buffers it was fed and before the device it points to.
        delete m_renderer;
        for (RefCounter* r : m_owned)
            r->Release();
    }
    // Takes over the caller's reference without adding one, and returns the resource so that it
    // can wrap a creation call. The resource must not be null, as TearDown calls Release on it.
    template <class T>
    T* Own(T* resource)
    {
        m_owned.push_back(resource);
        return resource;
    }
    // The matrix stays on the device and applies to each later append until it is set again.
    void SetModel(const Matrix44& m) { m_device.SetModelMatrix(m, nullptr); }
    bool Append(GFXVertexBuffer* source, GFXIndexBuffer* indices = nullptr, GFXVertexBuffer* colors = nullptr)
    {
        return m_renderer->AppendToBatch(source, indices, colors, kNeutralOffset, kNeutralScale);
    }

    GFXDevice m_device;
    Renderer* m_renderer = nullptr;
    std::vector<RefCounter*> m_owned;
};

Matrix44 Scaled(float x, float y, float z)
{
    Matrix44 m;
    // Elements 0, 5 and 10 are the diagonal, and a negative factor there mirrors.
    m.m[0] = x, m.m[5] = y, m.m[10] = z;
    return m;
}

TEST_F(RendererBatchTest, VerticesAreBakedByTheModelMatrixClass)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Matrix44 translateW0, translateW2, rotate, scale, mirror = Scaled(-1, 1, 1), notANumber = Scaled(nan, 1, 1);
    // The translation lies in elements 12 to 14 and w in element 15. With w 0 the position (1, 2,
    // 3) must not move.
    translateW0.m[12] = 4, translateW0.m[13] = 6, translateW0.m[14] = 8, translateW0.m[15] = 0;
    translateW2 = translateW0;
    // Only the translation is divided by w: (4, 6, 8) / 2 added to (1, 2, 3) gives (3, 5, 7).
    translateW2.m[15] = 2;
    // 90 degrees about z (row vectors: x goes to y), then moved.
    rotate.m[0] = 0, rotate.m[1] = 1, rotate.m[4] = -1, rotate.m[5] = 0, rotate.m[12] = 1;
    scale = Scaled(2, 2, 2);
    // The normal has length 3 on purpose. A rotation must keep that length, while a scale must
    // bring it to 1.
    const Vertex source{Vector3(1, 2, 3), Vector3(0, 3, 0), 0.25f, 0.25f, 0};
    const struct
    {
        const char* name;
        Matrix44 model;
        // A mirroring matrix or one holding a NaN is refused, and the batch then stays closed and
        // empty.
        bool appended;
        Vector3 position, normal;
    } kCases[] = {
        {"mirror", mirror, false, Vector3(), Vector3()},
        {"not a number", notANumber, false, Vector3(), Vector3()},
        {"translation with w 0 stays", translateW0, true, Vector3(1, 2, 3), Vector3(0, 3, 0)},
        {"translation with w 2 halves", translateW2, true, Vector3(3, 5, 7), Vector3(0, 3, 0)},
        {"rotation keeps normal length", rotate, true, Vector3(-1, 1, 3), Vector3(-3, 0, 0)},
        {"scale renormalises", scale, true, Vector3(2, 4, 6), Vector3(0, 1, 0)},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        GFXVertexBuffer* buffer = Own(MakeSource(1, {source}));
        SetModel(c.model);
        const bool more = Append(buffer);
        EXPECT_EQ(more, c.appended);
        EXPECT_EQ(m_renderer->IsBatchOpen(), c.appended);
        GFXVertexBuffer* batch = m_renderer->GetBatchVertexBuffer(false);
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(batch->drawCount, c.appended ? 1u : 0u);
        if (c.appended)
        {
            const glm::vec4 oracle = MathOracle::ToGlm(c.model) * glm::vec4(1, 2, 3, 1);
            // The plain matrix product leaves w undivided, so it is comparable only when w is 1.
            if (c.model.m[15] == 1.0f)
            {
                EXPECT_TRUE(MathOracle::Near(ReadVector(batch, 0, 0), Vector3(oracle.x, oracle.y, oracle.z), 1e-5f));
            }
            EXPECT_TRUE(MathOracle::Near(ReadVector(batch, 0, 0), c.position, 1e-5f));
            EXPECT_TRUE(MathOracle::Near(ReadVector(batch, 0, 12), c.normal, 1e-5f));
        }
        m_renderer->ResetBatch();
    }
}

TEST_F(RendererBatchTest, ZeroNormalStaysZeroAndTextureCoordinatesMoveOnlyWhenAsked)
{
    // A scale sends normals through renormalising, where a zero normal must not be divided by its
    // length of 0.
    SetModel(Scaled(2, 2, 2));
    const float negativeZero = -0.0f;
    GFXVertexBuffer* buffer = Own(MakeSource(1, {{Vector3(), Vector3(), 0.25f, 0.25f, 0},
                                                 {Vector3(), Vector3(), negativeZero, 0.5f, 0}}));
    // The scale is applied before the offset: 0.25 * 2 + 0.5 = 1.0 for u and 0.25 * 2 + 0 = 0.5
    // for v.
    const float offset[2] = {0.5f, 0.0f}, scale[2] = {2.0f, 2.0f};
    ASSERT_TRUE(m_renderer->AppendToBatch(buffer, nullptr, nullptr, offset, scale));
    ASSERT_TRUE(Append(buffer));
    GFXVertexBuffer* batch = m_renderer->GetBatchVertexBuffer(false);
    EXPECT_EQ(ReadVector(batch, 0, 12), Vector3(0, 0, 0));
    float uv[2];
    std::memcpy(uv, batch->memory + 24, 8);
    EXPECT_EQ(uv[0], 1.0f);
    EXPECT_EQ(uv[1], 0.5f);
    // Neutral offset and scale copy the bits: the zero keeps its sign.
    std::memcpy(uv, batch->memory + 3 * batch->stride + 24, 8);
    // Vertex 3 is the second vertex of the second append. Computing -0 * 1 + 0 would give +0, so
    // the kept sign proves a plain copy.
    EXPECT_TRUE(std::signbit(uv[0]));
}

TEST_F(RendererBatchTest, MixingIndexedAndUnindexedSources)
{
    GFXVertexBuffer* quad = Own(MakeCounted(1, 4));
    GFXIndexBuffer* quadIndices = Own(MakeIndices({0, 1, 2, 2, 1, 3}));
    GFXVertexBuffer* triangle = Own(MakeCounted(1, 3));

    // Unindexed first: the indexed one is expanded, one vertex per index.
    ASSERT_TRUE(Append(triangle));
    ASSERT_TRUE(Append(quad, quadIndices));
    GFXVertexBuffer* batch = m_renderer->GetCurrentBatchVertexBuffer();
    EXPECT_EQ(m_renderer->GetCurrentBatchIndexBuffer(), nullptr);
    // 3 triangle vertices and 6 expanded from the quad's indices make 9. The last index is 3, so
    // vertex 8 is the quad's vertex (3, 6, 9).
    EXPECT_EQ(batch->drawCount, 9u);
    EXPECT_EQ(ReadVector(batch, 3 + 5, 0), Vector3(3, 6, 9));
    m_renderer->ResetBatch();

    // Indexed first: the unindexed one gets sequential indices.
    ASSERT_TRUE(Append(quad, quadIndices));
    ASSERT_TRUE(Append(triangle));
    GFXIndexBuffer* indices = m_renderer->GetCurrentBatchIndexBuffer();
    ASSERT_NE(indices, nullptr);
    // The quad brings 4 vertices, so the triangle's indices start at 4 and the batch holds 7
    // vertices.
    EXPECT_EQ(UsedIndices(indices), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 4, 5, 6}));
    EXPECT_EQ(m_renderer->GetCurrentBatchVertexBuffer()->drawCount, 7u);
    m_renderer->ResetBatch();
    EXPECT_FALSE(m_renderer->IsBatchOpen());
    // The buffers outlive the reset; only their used counts go back to 0.
    EXPECT_EQ(indices->drawCount, 0u);
    EXPECT_EQ(batch->drawCount, 0u);
}

TEST_F(RendererBatchTest, GrowthAndTheFullBatchLimit)
{
    GFXIndexBuffer* indices = m_renderer->GetBatchIndexBuffer();
    GFXVertexBuffer* batch = m_renderer->GetBatchVertexBuffer(false);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices->indexCount, 1024u);
    EXPECT_EQ(batch->vertexCount, 512u);
    GFXVertexBuffer* big = Own(MakeCounted(1, 600));
    // 1100 indices exceed the capacity of 1024, and 600 vertices that of 512. Both buffers grow in
    // place to 32768, so the pointers taken earlier remain valid.
    ASSERT_TRUE(Append(big, Own(MakeIndices(std::vector<uint32_t>(1100, 7)))));
    EXPECT_EQ(indices->indexCount, 32768u);
    EXPECT_EQ(batch->vertexCount, 32768u);
    m_renderer->ResetBatch();

    GFXVertexBuffer* twelve = Own(MakeCounted(1, 12));
    // More may follow while the used vertices plus 256 stay below 32768. 32500 + 12 + 256 is
    // exactly 32768 and gives false; 32499 gives 32767 and true. The twelve vertices are added in
    // both cases.
    const struct
    {
        uint32_t used;
        bool more;
    } kCases[] = {{32500, false}, {32499, true}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.used);
        EXPECT_TRUE(Append(Own(MakeCounted(1, c.used))) || c.used + 256 >= 32768);
        EXPECT_EQ(Append(twelve), c.more);
        EXPECT_EQ(batch->drawCount, c.used + 12);
        m_renderer->ResetBatch();
    }
}

// One growth step to "2 x N or 32768" could leave less room than the
// append wrote into.
TEST_F(RendererBatchTest, GrowthKeepsDoublingUntilTheAppendFits)
{
    GFXVertexBuffer* seed = Own(MakeCounted(1, 3));
    GFXVertexBuffer* big = Own(MakeCounted(1, 8));
    GFXIndexBuffer* many = Own(MakeIndices(std::vector<uint32_t>(70000, 5)));
    ASSERT_TRUE(Append(seed));
    // The open batch has no indices, so the 70000 indices become vertices: 3 + 70000 = 70003.
    // Capacity goes from 512 to 32768, 65536 and 131072. The append is carried out; false only
    // says that the batch is full.
    EXPECT_FALSE(Append(big, many));
    GFXVertexBuffer* batch = m_renderer->GetCurrentBatchVertexBuffer();
    EXPECT_EQ(batch->vertexCount, 131072u);
    EXPECT_EQ(batch->drawCount, 70003u);
    // Each index is 5, so the last vertex written must be the source's vertex 5.
    EXPECT_EQ(ReadVector(batch, 70002, 0), Vector3(5, 10, 15));
}

// Growing the index buffer set its used count to its new capacity, so a
// vertex growth that failed afterwards left the open batch drawing
// thousands of stale indices.
TEST_F(RendererBatchTest, AFailedGrowthLeavesTheUsedCountsAsTheyWere)
{
    GFXVertexBuffer* triangle = Own(MakeCounted(1, 3));
    ASSERT_TRUE(Append(triangle, Own(MakeIndices({0, 1, 2}))));
    GFXVertexBuffer* big = Own(MakeCounted(1, 600));
    GFXIndexBuffer* many = Own(MakeIndices(std::vector<uint32_t>(1100, 7)));
    GFXIndexBuffer* indices = m_renderer->GetCurrentBatchIndexBuffer();
    GFXVertexBuffer* vertices = m_renderer->GetCurrentBatchVertexBuffer();
    Memory::FailAllocationsAfter(1); // the index buffer grows, the vertex buffer cannot
    const bool more = Append(big, many);
    Memory::FailAllocationsAfter(-1);
    EXPECT_FALSE(more);
    // The larger index capacity is kept although the append failed, while both used counts still
    // describe the first triangle.
    EXPECT_EQ(indices->indexCount, 32768u);
    EXPECT_EQ(vertices->vertexCount, 512u);
    EXPECT_EQ(indices->drawCount, 3u);
    EXPECT_EQ(vertices->drawCount, 3u);
    EXPECT_EQ(UsedIndices(indices), (std::vector<uint32_t>{0, 1, 2}));
    // The batch stays open, so the triangle already in it can still be drawn.
    EXPECT_TRUE(m_renderer->IsBatchOpen());
}

TEST_F(RendererBatchTest, BufferLayoutsAndColours)
{
    const struct
    {
        bool reversed, color;
        // Position and normal take 12 bytes each and the texture coordinates 8, making a stride of
        // 32; a colour adds 4. The reversed layouts put the texture coordinates first and the
        // position last.
        uint8_t format, stride, position, normal, colorOffset, uv;
    } kCases[] = {
        {false, false, 1, 32, 0, 12, GFXVertexBuffer::kAttributeAbsent, 24},
        {false, true, 15, 36, 0, 12, 24, 28},
        {true, false, 17, 32, 20, 8, GFXVertexBuffer::kAttributeAbsent, 0},
        {true, true, 18, 36, 24, 12, 8, 0},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(int(c.format));
        GFXDevice device;
        // The capability is overridden before the renderer is built, and each case has its own
        // device and renderer.
        device.OverrideVertexLayoutCapabilities(c.reversed, false);
        Renderer renderer(&device);
        GFXVertexBuffer* b = renderer.GetBatchVertexBuffer(c.color);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->format, c.format);
        EXPECT_EQ(b->drawCount, 0u);
        EXPECT_EQ(b->stride, c.stride);
        EXPECT_EQ(b->positionOffset, c.position);
        EXPECT_EQ(b->normalOffset, c.normal);
        EXPECT_EQ(b->colorOffset, c.colorOffset);
        EXPECT_EQ(b->uv0Offset, c.uv);
        // A source of the other layout has no buffer to go to.
        GFXVertexBuffer* other = MakeCounted(c.reversed ? 1 : 17, 3);
        EXPECT_FALSE(renderer.AppendToBatch(other, nullptr, nullptr, kNeutralOffset, kNeutralScale));
        other->Release();
        // Colours come from the colour source, or a coloured source itself.
        GFXVertexBuffer* plain = MakeCounted(c.reversed ? 17 : 1, 3);
        GFXVertexBuffer* colored = MakeCounted(c.reversed ? 18 : 15, 3);
        // Cases with colour pass a plain source and a separate colour source, the others a
        // coloured source alone. Both must end in the coloured batch, which the check below
        // compares by pointer.
        ASSERT_TRUE(renderer.AppendToBatch(c.color ? plain : colored, nullptr, c.color ? colored : nullptr,
                                           kNeutralOffset, kNeutralScale));
        GFXVertexBuffer* batch = renderer.GetCurrentBatchVertexBuffer();
        EXPECT_EQ(batch, renderer.GetBatchVertexBuffer(true));
        uint32_t color = 0;
        std::memcpy(&color, batch->memory + 2 * batch->stride + batch->colorOffset, 4);
        EXPECT_EQ(color, 0x11223302u);
        EXPECT_EQ(ReadVector(batch, 2, batch->positionOffset), Vector3(2, 4, 6));
        plain->Release();
        colored->Release();
    }
}

// Sources the copy would read past (indices past the vertices, a colour
// source shorter than the source) or misread (16.16 positions) are refused.
TEST_F(RendererBatchTest, SourcesTheCopyCannotReadAreRefused)
{
    GFXVertexBuffer* triangle = Own(MakeCounted(1, 3));
    GFXVertexBuffer* fixedPoint = Own(MakeCounted(1, 3));
    // The flag alone marks the positions as fixed point; the bytes are the same as in the valid
    // triangle.
    fixedPoint->flags |= GFXVertexBuffer::kFlagFixedPoint;
    const struct
    {
        const char* name;
        GFXVertexBuffer* source;
        GFXIndexBuffer* indices;
        GFXVertexBuffer* colors;
    } kCases[] = {
        {"index past the vertices", triangle, Own(MakeIndices({0, 1, 3})), nullptr},
        {"short colour source", triangle, nullptr, Own(MakeCounted(15, 2))},
        {"colour source without colours", triangle, nullptr, Own(MakeCounted(1, 3))},
        {"16.16 positions", fixedPoint, nullptr, nullptr},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Three vertices allow indices up to 2, so index 3 is refused, as is a colour source with
        // 2 vertices for a source of 3.
        EXPECT_FALSE(Append(c.source, c.indices, c.colors));
        EXPECT_FALSE(m_renderer->IsBatchOpen());
    }
    // The plain and the coloured batch are both checked, since a refusal must come before anything
    // is written to either.
    for (bool color : {false, true})
        EXPECT_EQ(m_renderer->GetBatchVertexBuffer(color)->drawCount, 0u);
    EXPECT_FALSE(Append(nullptr));
    m_renderer->DestroyBatchBuffers();
    // Once the batch buffers are destroyed, an append is refused and does not create them again.
    EXPECT_FALSE(Append(triangle));
    EXPECT_EQ(m_renderer->GetBatchIndexBuffer(), nullptr);
}

} // namespace

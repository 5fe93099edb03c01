/*
 * Checks the vertex buffer in main memory, without a device: format layouts, lifetime, locking,
 * resizing, skin weights, comparing, copying and conversion. Most tests build a small buffer
 * through Vertices, write bytes or floats at an offset inside a vertex, call one operation and
 * read the result back from the buffer's memory. The offsets are written as numbers, so they
 * depend on the layout of the format the test picks. The fixture captures the log and puts back
 * the settings shared by all buffers.
 */
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// A buffer made by Create and released when the test ends.
struct Vertices
{
    // A failed Create records a test failure and leaves the pointer null, which the destructor
    // allows for. Later calls through the arrow would still need a buffer.
    Vertices(uint8_t format, uint32_t count)
    {
        EXPECT_TRUE(GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageMemoryOnly, 0, count, buffer));
    }
    ~Vertices()
    {
        if (buffer)
            buffer->Release();
    }
    // Gives access to the buffer's own methods and fields, so v->Resize acts on the buffer while
    // v.Set belongs to this helper.
    GFXVertexBuffer* operator->() const { return buffer; }
    // The address is worked out afresh on each call, because Resize and format conversions can
    // change the memory and the stride. Nothing checks the vertex or the offset.
    uint8_t* At(uint32_t vertex, uint8_t offset) const { return buffer->memory + vertex * buffer->stride + offset; }
    void Set(uint32_t vertex, uint8_t offset, std::initializer_list<float> values) const
    {
        std::memcpy(At(vertex, offset), values.begin(), values.size() * sizeof(float));
    }
    void SetBytes(uint32_t vertex, uint8_t offset, std::initializer_list<uint8_t> values) const
    {
        std::copy(values.begin(), values.end(), At(vertex, offset));
    }
    std::vector<float> Get(uint32_t vertex, uint8_t offset, uint32_t count) const
    {
        std::vector<float> values(count);
        std::memcpy(values.data(), At(vertex, offset), count * sizeof(float));
        return values;
    }
    std::vector<uint8_t> Bytes(uint32_t vertex, uint8_t offset, uint32_t count) const
    {
        return std::vector<uint8_t>(At(vertex, offset), At(vertex, offset) + count);
    }
    GFXVertexBuffer* buffer = nullptr;
};

class GFXVertexBufferTest : public ::testing::Test
{
protected:
    void SetUp() override { LogCapture::Install(); }
    // Runs also when an assertion ends a test early. Both the allocation failure and the influence
    // limit outlive a single buffer, so they would otherwise disturb the tests that follow.
    void TearDown() override
    {
        Memory::FailAllocationsAfter(-1);
        GFXVertexBuffer::SetSkinInfluenceLimit(4);
        LogCapture::Uninstall();
    }
};

// Attribute sizes in the order of the offset fields.
const uint8_t kSizes[9] = {12, 12, 8, 8, 8, 4, 4, 4, 16};

// The order must stay that of kSizes, as the layout test pairs the two arrays by index.
std::vector<uint8_t> Offsets(const GFXVertexBuffer* b)
{
    return {b->positionOffset,    b->normalOffset,      b->uv0Offset,  b->uv1Offset,    b->uv2Offset,
            b->colorOffset,       b->skinWeightsOffset, b->skinIndicesOffset, b->tangentOffset};
}

// Marks each byte that an attribute covers. When no byte is covered twice and the sizes add up to
// the stride, the attributes fill the vertex without gaps.
TEST_F(GFXVertexBufferTest, EveryFormatTilesItsStrideAndReversedFormatsKeepTheirSourcesAttributes)
{
    for (uint8_t format = 1; format <= GFXVertexBuffer::kFormatCount; ++format)
    {
        SCOPED_TRACE(int(format));
        Vertices v(format, 2);
        ASSERT_NE(v.buffer, nullptr);
        std::vector<bool> used(v->stride, false);
        uint32_t bytes = 0;
        std::vector<uint8_t> offsets = Offsets(v.buffer);
        for (int a = 0; a < 9; ++a)
        {
            if (offsets[a] == GFXVertexBuffer::kAttributeAbsent)
                continue;
            // Has to stop the test here: the loop below would index past the end of the array.
            ASSERT_LE(offsets[a] + kSizes[a], v->stride) << "attribute " << a;
            for (int i = 0; i < kSizes[a]; ++i)
            {
                ASSERT_FALSE(used[offsets[a] + i]) << "attributes overlap";
                used[offsets[a] + i] = true;
            }
            bytes += kSizes[a];
        }
        EXPECT_EQ(bytes, v->stride) << "no gaps";
        EXPECT_EQ(v->stride, GFXVertexBuffer::GetFormatStride(format));
    }
    // Each row is a format and its reversed partner. The loop compares only which attributes are
    // absent, since their places differ by design.
    const uint8_t reversed[][2] = {{6, 16}, {1, 17}, {15, 18}, {5, 19}, {20, 21}};
    for (const auto& pair : reversed)
    {
        Vertices source(pair[0], 1), target(pair[1], 1);
        std::vector<uint8_t> a = Offsets(source.buffer), b = Offsets(target.buffer);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(a[i] == 255, b[i] == 255) << int(pair[0]) << " and " << int(pair[1]) << " attribute " << i;
    }
    GFXVertexBuffer* none = nullptr;
    // The formats run from 1 to 21, so both neighbours are refused and the pointer passed in stays
    // null.
    EXPECT_FALSE(GFXVertexBuffer::Create(0, GFXVertexBuffer::kUsageMemoryOnly, 0, 1, none));
    EXPECT_FALSE(GFXVertexBuffer::Create(22, GFXVertexBuffer::kUsageMemoryOnly, 0, 1, none));
    EXPECT_EQ(none, nullptr);
}

TEST_F(GFXVertexBufferTest, Format14WithThreeVerticesIs180ZeroBytesWithSkinAtTheEnd)
{
    GFXVertexBuffer* b = nullptr;
    // Dynamic usage is asked for on purpose: without a device it must still succeed, with handle
    // 0.
    ASSERT_TRUE(GFXVertexBuffer::Create(14, GFXVertexBuffer::kUsageDynamic, 0x55, 3, b));
    EXPECT_EQ(b->GetReferenceCount(), 1u);
    EXPECT_EQ(b->stride, 60);
    EXPECT_EQ(b->vertexCount, 3u);
    EXPECT_EQ(b->drawCount, 3u);
    EXPECT_EQ(b->creationFlag, 0x55u);
    // Texture coordinates 2 take bytes 44 to 51, then come 4 weights and 4 indices, which end
    // exactly at the stride of 60. Three such vertices are the 180 bytes checked below.
    EXPECT_EQ(b->skinWeightsOffset, 52);
    EXPECT_EQ(b->skinIndicesOffset, 56);
    EXPECT_EQ(b->uv2Offset, 44);
    EXPECT_EQ(b->tangentOffset, GFXVertexBuffer::kAttributeAbsent);
    EXPECT_TRUE(std::all_of(b->memory, b->memory + 180, [](uint8_t byte) { return byte == 0; }));
    EXPECT_EQ(b->deviceHandle, 0u) << "no device here: the buffer lives in main memory";
    b->Release();
}

TEST_F(GFXVertexBufferTest, BuffersAreOnTheKernelsListWhileTheyLive)
{
    // A reference to the kernel's own list, so its count follows each creation and release. Counts
    // are compared with the starting value in case other buffers are alive.
    const auto& live = Kernel::GetInstance()->GetVertexBuffers();
    const uint32_t before = live.GetCount();
    GFXVertexBuffer* a = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(3, GFXVertexBuffer::kUsageMemoryOnly, 0, 1, a));
    // A buffer made without Create is on the list as well, so joining it does not depend on having
    // a format or vertices.
    GFXVertexBuffer* bare = Memory::New<GFXVertexBuffer>(kMemCategoryMeshes);
    ASSERT_EQ(live.GetCount(), before + 2);
    EXPECT_EQ(live[before], a);
    EXPECT_EQ(live[before + 1], bare);
    a->Release();
    ASSERT_EQ(live.GetCount(), before + 1);
    EXPECT_EQ(live[before], bare) << "later entries move down";
    EXPECT_EQ(bare->influences, 4) << "a new buffer claims every influence";
    bare->Release();
    EXPECT_EQ(live.GetCount(), before);
}

// An empty buffer has no memory to point to, so Lock fails with a warning and leaves the pointer
// null. Callers have to check the result before they write.
TEST_F(GFXVertexBufferTest, LockingAnEmptyBufferWarnsAndFails)
{
    GFXVertexBuffer* bare = Memory::New<GFXVertexBuffer>(kMemCategoryMeshes);
    EXPECT_FALSE(bare->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
    EXPECT_EQ(bare->locked, nullptr);
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryDebug, "Locking an empty vertex buffer"));
    bare->Release();

    Vertices v(5, 2);
    LogCapture::Clear();
    // Locks one vertex starting at vertex 1, so the pointer is one stride of 16 bytes into the
    // memory. The hint is stored with the lock.
    ASSERT_TRUE(v->Lock(GFXVertexBuffer::kLockReadWrite, 1, 1, GFXVertexBuffer::kLockDiscard));
    EXPECT_EQ(v->locked, v->memory + 16);
    EXPECT_EQ(v->lockHint, GFXVertexBuffer::kLockDiscard);
    v->Unlock();
    EXPECT_EQ(v->locked, nullptr);
    EXPECT_EQ(v->lockMode, GFXVertexBuffer::kLockNone);
    EXPECT_TRUE(LogCapture::Warnings().empty());
}

// Format 3 has 4 bytes per vertex, so the first 8 bytes are the two old vertices and the next 8
// the new ones. The draw count follows the vertex count each time, and a size of 0 drops the
// memory altogether.
TEST_F(GFXVertexBufferTest, ResizeKeepsTheLeadingVerticesAndZeroesNewOnes)
{
    Vertices v(3, 2);
    v.SetBytes(0, 0, {1, 2, 3, 4});
    v.SetBytes(1, 0, {5, 6, 7, 8});
    ASSERT_TRUE(v->Resize(4));
    EXPECT_EQ(v->vertexCount, 4u);
    EXPECT_EQ(v->drawCount, 4u);
    EXPECT_EQ(v.Bytes(0, 0, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(v.Bytes(2, 0, 8), std::vector<uint8_t>(8, 0));
    ASSERT_TRUE(v->Resize(1));
    EXPECT_EQ(v.Bytes(0, 0, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    ASSERT_TRUE(v->Resize(0));
    EXPECT_EQ(v->memory, nullptr);
    EXPECT_EQ(v->drawCount, 0u);
}

// Resize freed the old vertices before asking for the new block, then
// reported success with an empty buffer.
TEST_F(GFXVertexBufferTest, ResizeWhoseAllocationFailedLostTheVertices)
{
    Vertices v(3, 2);
    v.SetBytes(1, 0, {9, 8, 7, 6});
    uint8_t* const before = v->memory;
    // Makes the allocation inside Resize fail, and the next call but one ends that mode again.
    Memory::FailAllocationsAfter(0, 1);
    EXPECT_FALSE(v->Resize(100));
    Memory::FailAllocationsAfter(-1);
    // The same pointer, not just equal contents: the new block has to be obtained before the old
    // one is given up.
    EXPECT_EQ(v->memory, before);
    EXPECT_EQ(v->vertexCount, 2u);
    EXPECT_EQ(v->drawCount, 2u);
    EXPECT_EQ(v.Bytes(1, 0, 4), (std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_TRUE(LogCapture::LoggedIn('E', kLogCategoryRendering, "Not enough memory to allocate vertex buffer data"));
}

// The result is as if single units were handed out slot by slot, round after round, until the sum
// is 255. For 100 and 100 there are 55 units missing: 27 full rounds give 127 and 127, and the
// last unit goes to the first slot, making 128. With too large a sum, units are taken away in the
// same order.
TEST_F(GFXVertexBufferTest, NormalizeBringsANonZeroSumTo255SlotBySlot)
{
    const struct
    {
        uint8_t in[4];
        bool result;
        uint8_t out[4];
    } cases[] = {
        {{0, 0, 0, 0}, false, {0, 0, 0, 0}},
        {{100, 100, 55, 0}, true, {100, 100, 55, 0}},
        {{100, 100, 0, 0}, true, {128, 127, 0, 0}},
        {{255, 1, 0, 0}, true, {254, 1, 0, 0}},      // the first slot gives first
        {{200, 200, 0, 1}, true, {127, 128, 0, 0}},   // the 1 goes at the first pass
        {{255, 0, 0, 10}, true, {250, 0, 0, 5}},      // zero slots are skipped
        {{1, 0, 0, 0}, true, {255, 0, 0, 0}},
        {{250, 0, 3, 0}, true, {251, 0, 4, 0}},
        {{255, 0, 0, 0}, true, {255, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        uint8_t w[4];
        std::memcpy(w, c.in, 4);
        // The weights are passed by reference and changed in place, hence the copy of the case's
        // input.
        EXPECT_EQ(GFXVertexBuffer::NormalizeSkinWeights(w[0], w[1], w[2], w[3]), c.result);
        EXPECT_EQ(std::vector<uint8_t>(w, w + 4), std::vector<uint8_t>(c.out, c.out + 4))
            << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]) << "," << int(c.in[3]);
    }
}

// The steps are sort by weight, drop the slots past the limit, bring the rest back to 255 and
// clear the index of each empty slot. In the third limit, 95, 60 and 50 are kept with a sum of
// 205; the missing 50 go out as 16 full rounds and two more units, giving 112, 77 and 66.
TEST_F(GFXVertexBufferTest, LimitingInfluencesKeepsTheHeaviestAndClearsTheIndicesOfEmptySlots)
{
    const struct
    {
        uint8_t limit;
        uint8_t weights[4], indices[4];
        uint8_t outWeights[4], outIndices[4];
    } cases[] = {
        {2, {100, 100, 55, 0}, {7, 8, 9, 10}, {128, 127, 0, 0}, {7, 8, 0, 0}},
        {2, {0, 0, 0, 0}, {7, 8, 9, 10}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {1, {10, 200, 45, 0}, {1, 2, 3, 4}, {255, 0, 0, 0}, {2, 0, 0, 0}},
        // The exchange sort over slot pairs: the two 50s end up swapped.
        {3, {50, 60, 50, 95}, {1, 2, 3, 4}, {112, 77, 66, 0}, {4, 2, 3, 0}},
        // With all four kept nothing is renormalised, only sorted.
        {4, {5, 0, 250, 0}, {1, 2, 3, 4}, {250, 5, 0, 0}, {3, 1, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.limit));
        Vertices v(2, 2);
        // The second vertex is used, so an operation that stopped after the first would fail.
        // Format 2 has its weights at 32 and its indices at 36.
        v.SetBytes(1, 32, {c.weights[0], c.weights[1], c.weights[2], c.weights[3]});
        v.SetBytes(1, 36, {c.indices[0], c.indices[1], c.indices[2], c.indices[3]});
        v->LimitSkinInfluences(c.limit);
        EXPECT_EQ(v.Bytes(1, 32, 4), std::vector<uint8_t>(c.outWeights, c.outWeights + 4));
        EXPECT_EQ(v.Bytes(1, 36, 4), std::vector<uint8_t>(c.outIndices, c.outIndices + 4));
        // After sorting, the used slots come first, so counting up to the first zero weight gives
        // the influence count that the buffer must have updated.
        const uint8_t highest = c.outWeights[0] ? (c.outWeights[1] ? (c.outWeights[2] ? 3 : 2) : 1) : 0;
        EXPECT_EQ(v->influences, highest);
    }
}

TEST_F(GFXVertexBufferTest, MaxInfluencesIsTheHighestUsedSlotOfAnyVertex)
{
    Vertices v(10, 3);
    v->ComputeMaxSkinInfluences();
    EXPECT_EQ(v->influences, 0) << "all weights zero";
    v.SetBytes(0, 40, {255, 0, 0, 0});
    // Only the third slot of this vertex is used. The answer is 3, not 1, because reading fewer
    // slots would miss this weight.
    v.SetBytes(2, 40, {0, 0, 1, 0});
    v->ComputeMaxSkinInfluences();
    EXPECT_EQ(v->influences, 3) << "a slot counts by its place, not by the weights before it";
    // Values past the four slots are cut to 4.
    v->SetMaxSkinInfluences(9);
    EXPECT_EQ(v->GetMaxSkinInfluences(), 4);

    // The static limit is kept between 1 and 4: 0 becomes 1 and 7 becomes 4.
    GFXVertexBuffer::SetSkinInfluenceLimit(0);
    EXPECT_EQ(GFXVertexBuffer::GetSkinInfluenceLimit(), 1);
    GFXVertexBuffer::SetSkinInfluenceLimit(7);
    EXPECT_EQ(GFXVertexBuffer::GetSkinInfluenceLimit(), 4);
}

// Each row makes two equal vertices and changes one place in the second. Floats may differ by less
// than the threshold of their attribute, while colour and skin bytes must match exactly. Rows
// without a change show which formats never compare equal even for identical vertices.
TEST_F(GFXVertexBufferTest, CompareUsesEachFormatsAttributesAndThresholds)
{
    const struct
    {
        uint8_t format;
        uint8_t offset;   // where the second vertex differs
        float delta;      // added to a float there, or
        int byteFlip;     // 1: the byte there is changed instead
        bool equal;
    } cases[] = {
        {1, 0, 0.00009f, 0, true},   {1, 8, 0.00011f, 0, false},  // position: 1e-4
        {1, 12, 0.0009f, 0, true},   {1, 16, 0.0011f, 0, false},  // normal: 1e-3
        {1, 28, 0.0009f, 0, true},   {1, 24, 0.0011f, 0, false},  // texcoord 0: 1e-3
        {9, 36, 0.0011f, 0, false},  {8, 0, 0, 0, false},         // format 8 is never welded
        {2, 32, 0, 1, false},        {2, 39, 0, 1, false},        // skin bytes bitwise
        {3, 2, 0, 1, false},         {3, 0, 0, 0, true},
        {5, 13, 0, 1, false},        {6, 20, 0.0011f, 0, false},
        {7, 4, 0.0009f, 0, true},    {10, 44, 0, 1, false},
        {16, 0, 0.0011f, 0, false},  {17, 20, 0.00011f, 0, false},
        {19, 0, 0, 1, false},        {19, 4, 0.00009f, 0, true},
        {4, 0, 0, 0, false},         {20, 0, 0, 0, false},        // tangents and skinning output: never
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "format " << int(c.format) << " offset " << int(c.offset));
        Vertices v(c.format, 2);
        // Read as a little-endian float, the pattern 10 10 10 3F is about 0.56. At that size a
        // float still resolves the difference between 0.00009 and 0.00011, so the sums below land
        // on the intended side of the threshold.
        for (uint32_t i = 0; i < v->stride; ++i)
            v.At(0, 0)[i] = v.At(1, 0)[i] = static_cast<uint8_t>(i % 4 == 3 ? 0x3F : 0x10); // small floats
        // Flips the lowest bit only, the smallest change a byte can have.
        if (c.byteFlip)
            v.At(1, c.offset)[0] ^= 1;
        else if (c.delta != 0.0f)
            v.Set(1, c.offset, {v.Get(1, c.offset, 1)[0] + c.delta});
        EXPECT_EQ(v->Compare(0, 1), c.equal);
    }
    Vertices v(1, 2);
    EXPECT_TRUE(v->Compare(0, 1));
    EXPECT_FALSE(v->Compare(0, 2)) << "out of range";
}

// The arguments are the source buffer, its first vertex, the first vertex to write, the count and
// an optional matrix. Attributes are matched by kind, so those that one side lacks are left out
// and the offsets may differ between the formats.
TEST_F(GFXVertexBufferTest, CopyBetweenFormatsMovesSharedAttributesAndSkinOnlyWithWeightsOnBothSides)
{
    Vertices source(12, 2);  // position, normal, colour, texcoord 0, skin
    source.Set(1, 0, {1, 2, 3});
    source.Set(1, 12, {0, 1, 0});
    source.SetBytes(1, 24, {10, 20, 30, 40});
    source.Set(1, 28, {0.5f, 0.25f});
    source.SetBytes(1, 36, {200, 55, 0, 0});
    source.SetBytes(1, 40, {3, 4, 0, 0});

    Vertices skinned(2, 3);  // position, normal, texcoord 0, skin
    Matrix44 move;
    move.m[12] = 10.0f;      // a translation: moves points, not directions
    // Vertex 1 of the source goes to vertex 2 here, so mixing up the two start positions would
    // show. The position's x becomes 1 + 10 = 11 while the normal stays the same.
    ASSERT_TRUE(skinned->CopyVertices(source.buffer, 1, 2, 1, &move));
    EXPECT_EQ(skinned.Get(2, 0, 3), (std::vector<float>{11, 2, 3}));
    EXPECT_EQ(skinned.Get(2, 12, 3), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(skinned.Get(2, 24, 2), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(skinned.Bytes(2, 32, 8), (std::vector<uint8_t>{200, 55, 0, 0, 3, 4, 0, 0}));
    EXPECT_EQ(skinned.Bytes(1, 0, 40), std::vector<uint8_t>(40, 0)) << "other vertices untouched";

    Vertices plain(15, 1);   // colour but no skin
    ASSERT_TRUE(plain->CopyVertices(source.buffer, 1, 0, 1));
    EXPECT_EQ(plain.Bytes(0, 24, 4), (std::vector<uint8_t>{10, 20, 30, 40}));
    Vertices noWeights(2, 1);
    // The source has no weights, so the skin bytes keep the zeros they were created with.
    ASSERT_TRUE(noWeights->CopyVertices(plain.buffer, 0, 0, 1));
    EXPECT_EQ(noWeights.Bytes(0, 32, 8), std::vector<uint8_t>(8, 0));

    // Same format: bytes; the ranges must fit both buffers.
    Vertices same(12, 2);
    // A count of 0 copies the whole buffer: two vertices of 44 bytes, the 88 compared below.
    ASSERT_TRUE(same->CopyVertices(source.buffer, 0, 0, 0));
    EXPECT_EQ(std::memcmp(same->memory, source->memory, 88), 0);
    // Two vertices from vertex 1 on would end at 3, past the source's 2, so the copy is refused.
    EXPECT_FALSE(same->CopyVertices(source.buffer, 1, 0, 2));
    EXPECT_FALSE(same->CopyVertices(nullptr, 0, 0, 1));
    EXPECT_EQ(source->lockMode, GFXVertexBuffer::kLockNone) << "the source lock is released";
    // Inside one buffer.
    ASSERT_TRUE(same->CopyVertices(same.buffer, 1, 0, 1));
    EXPECT_EQ(same.Get(0, 0, 3), (std::vector<float>{1, 2, 3}));
}

// One vertex is enough for either answer: any red, green or blue above 0 counts as colour, and any
// alpha below 255 as alpha. The fourth row has both in its first vertex, so the opaque black after
// it must not reset them.
TEST_F(GFXVertexBufferTest, AnalyzeColorsFindsNonBlackColoursAndTranslucentAlphas)
{
    const struct
    {
        uint8_t first[4], second[4];
        bool color, alpha;
    } cases[] = {
        {{0, 0, 0, 255}, {0, 0, 0, 255}, false, false},
        {{0, 0, 1, 255}, {0, 0, 0, 255}, true, false},
        {{0, 0, 0, 255}, {0, 0, 0, 254}, false, true},
        {{9, 0, 0, 0}, {0, 0, 0, 255}, true, true},
    };
    for (const auto& c : cases)
    {
        Vertices v(3, 2);
        v.SetBytes(0, 0, {c.first[0], c.first[1], c.first[2], c.first[3]});
        v.SetBytes(1, 0, {c.second[0], c.second[1], c.second[2], c.second[3]});
        // Both start as true, so an answer of false must really have been written. The format
        // without colours below relies on the same thing.
        bool color = true, alpha = true;
        v->AnalyzeColors(color, alpha);
        EXPECT_EQ(color, c.color);
        EXPECT_EQ(alpha, c.alpha);
    }
    Vertices noColor(1, 1);
    bool color = true, alpha = true;
    noColor->AnalyzeColors(color, alpha);
    EXPECT_FALSE(color || alpha);
}

// Fixed-point values are 32-bit integers with 16 fractional bits, stored in the same 4 bytes as
// the float, so the layout does not change and only the flag tells which kind is held.
TEST_F(GFXVertexBufferTest, FixedPointConvertsTheFloatSlotsAndComesBackWithin1Over65536)
{
    Vertices v(6, 2);  // position 0-11, colour 12, texcoord 16-23
    const float position[3] = {1.25f, -300.5f, 0.3f};
    const float uv[2] = {-0.7f, 12345.678f};
    v.Set(1, 0, {position[0], position[1], position[2]});
    v.SetBytes(1, 12, {1, 2, 3, 4});
    v.Set(1, 16, {uv[0], uv[1]});
    v->ConvertFixedPoint(true);
    EXPECT_EQ(v->flags & GFXVertexBuffer::kFlagFixedPoint, GFXVertexBuffer::kFlagFixedPoint);
    int32_t fixed;
    std::memcpy(&fixed, v.At(1, 0), 4);
    // 1.25 x 65536 is 81920, and -300.5 x 65536 is -19693568. Both are exact, so no rounding
    // enters these checks.
    EXPECT_EQ(fixed, 81920);
    std::memcpy(&fixed, v.At(1, 4), 4);
    EXPECT_EQ(fixed, -19693568);
    EXPECT_EQ(v.Bytes(1, 12, 4), (std::vector<uint8_t>{1, 2, 3, 4})) << "colour bytes are left alone";
    // The flag has to guard this call: the integers would otherwise be read as floats and
    // converted once more.
    v->ConvertFixedPoint(true);  // already fixed: nothing happens
    std::memcpy(&fixed, v.At(1, 0), 4);
    EXPECT_EQ(fixed, 81920);
    v->ConvertFixedPoint(false);
    EXPECT_EQ(v->flags & GFXVertexBuffer::kFlagFixedPoint, 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(v.Get(1, c * 4, 1)[0], position[c], 1.0 / 65536);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(v.Get(1, 16 + c * 4, 1)[0], uv[c], 1.0 / 65536);
    EXPECT_EQ(v.Bytes(1, 12, 4), (std::vector<uint8_t>{1, 2, 3, 4}));

    // Past the 16.16 range the value stays at its end instead of being undefined.
    Vertices far(7, 1);
    // Format 7 starts with its texture coordinates. A 16.16 number ends just below 32768, so both
    // values lie far outside, one on each side.
    far.Set(0, 0, {1e9f, -1e9f});
    far->ConvertFixedPoint(true);
    int32_t ends[2];
    std::memcpy(ends, far.At(0, 0), 8);
    EXPECT_EQ(ends[0], INT32_MAX);
    EXPECT_EQ(ends[1], INT32_MIN);

    Vertices colours(3, 1);  // no float slot: only the flag changes
    colours.SetBytes(0, 0, {5, 6, 7, 8});
    colours->ConvertFixedPoint(true);
    EXPECT_TRUE(colours->flags & GFXVertexBuffer::kFlagFixedPoint);
    EXPECT_EQ(colours.Bytes(0, 0, 4), (std::vector<uint8_t>{5, 6, 7, 8}));
}

// The order of the attributes is turned round, not the order of the numbers inside them: a
// position 1, 2, 3 stays 1, 2, 3 and moves from byte 0 to byte 12.
TEST_F(GFXVertexBufferTest, ReversedConversionMovesEachAttributeWhole)
{
    Vertices v(6, 1);
    v.Set(0, 0, {1, 2, 3});
    v.SetBytes(0, 12, {4, 5, 6, 7});
    v.Set(0, 16, {8, 9});
    ASSERT_TRUE(v->ConvertToReversedFormat(16));
    EXPECT_EQ(v->format, 16);
    EXPECT_EQ(v->stride, 24);
    EXPECT_EQ(v.Get(0, 0, 2), (std::vector<float>{8, 9}));
    EXPECT_EQ(v.Bytes(0, 8, 4), (std::vector<uint8_t>{4, 5, 6, 7}));
    EXPECT_EQ(v.Get(0, 12, 3), (std::vector<float>{1, 2, 3}));
    // The offset fields have to follow the new layout, as other code finds the attributes through
    // them.
    EXPECT_EQ(v->positionOffset, 12);

    Vertices lit(1, 1);
    lit.Set(0, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(lit->ConvertToReversedFormat(17));
    // Position, normal, texture coordinates become texture coordinates, normal, position, with the
    // normal at byte 8 and the position at byte 20.
    EXPECT_EQ(lit.Get(0, 0, 8), (std::vector<float>{7, 8, 4, 5, 6, 1, 2, 3}));

    // Having the same attributes is not enough for a conversion: 5 and 19 do, yet the call is
    // refused. A refusal must leave the buffer in its old format.
    const uint8_t refused[][2] = {{6, 17}, {1, 16}, {5, 19}, {2, 17}};
    for (const auto& pair : refused)
    {
        Vertices other(pair[0], 1);
        EXPECT_FALSE(other->ConvertToReversedFormat(pair[1]));
        EXPECT_EQ(other->format, pair[0]);
    }
}

} // namespace

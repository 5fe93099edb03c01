// The mesh natives through the native table.
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "LogCapture.h"
#include "MeshBuffers.h"
#include "NativeFixture.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <GLES3/gl3.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// m_mesh, a named mesh of no subsets, reached through the handle H().
class AINative_MeshTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // The assertions of the base SetUp return only from it, so its failure must stop this one
        // before the factory is used.
        if (HasFatalFailure())
            return;
        m_mesh = Named<GFXMesh>(kResourceTypeMesh, "Built");
        ASSERT_NE(m_mesh, nullptr);
        Begin();
    }

    Value H() { return Handle(AIScriptHost::kHandleMesh, m_mesh); }
    GFXMeshSubset* Subset(uint32_t i) { return m_mesh->GetSubsetAt(i); }
    // n subsets, each with a vertex buffer of the vertex count.
    void AddSubsets(uint32_t n, uint32_t vertices)
    {
        // The loop index doubles as the subset index, so this expects a mesh that has no subsets
        // yet. A second call would add subsets at the end but rebuild the buffers of the first
        // ones. Its assertions end only this helper, not the calling test.
        for (uint32_t i = 0; i < n; ++i)
        {
            ASSERT_EQ(Call("mesh.addSubset", {H()}), "true");
            ASSERT_EQ(Call("mesh.createSubsetVertexBuffer", {H(), Number(static_cast<float>(i)),
                                                             Number(static_cast<float>(vertices))}),
                      "true");
        }
    }

    // The address of the records as the bulk writers take it.
    static Value Address(const void* records)
    {
        // Starts from a value of the handle type and puts the raw address where the table index
        // would be. The native reads the records through it, so they must outlive the call.
        Value v = HandleNumber(0);
        v.handle = reinterpret_cast<uintptr_t>(records);
        return v;
    }
    // Joins results the way the string-returning calls do, for natives called straight from their
    // slot.
    static std::string Joined(const Value* results, int32_t count)
    {
        std::string joined;
        for (int32_t i = 0; i < count; ++i)
            joined += (i ? "," : "") + Describe(results[i]);
        return joined;
    }
    enum Attribute
    {
        kPosition,
        kNormal,
        kUV
    };
    // The attribute's floats of vertex i, from memory.
    static std::vector<float> Floats(const GFXVertexBuffer* vb, uint32_t i, Attribute attribute)
    {
        // The offsets count bytes from the start of a vertex, so vertex 2 of a 32-byte stride
        // begins at byte 64 and its attribute lies the offset further on.
        const uint8_t offset = attribute == kPosition ? vb->positionOffset
                               : attribute == kNormal ? vb->normalOffset
                                                      : vb->uv0Offset;
        // Texture coordinates have two floats, positions and normals three.
        std::vector<float> values(attribute == kUV ? 2 : 3);
        // Copied bytewise, because the buffer is plain bytes and need not hold float objects.
        std::memcpy(values.data(), vb->memory + i * vb->stride + offset, values.size() * sizeof(float));
        return values;
    }
    // Whether any float of the buffer's memory is the value.
    static bool Holds(const GFXVertexBuffer* vb, float value)
    {
        // Steps through the whole memory a float at a time and not by attribute, so a stray write
        // to the wrong vertex or attribute is found as well. New buffers are zeroed, which makes
        // any non-zero marker telling.
        for (uint32_t at = 0; at + sizeof(float) <= vb->vertexCount * vb->stride; at += sizeof(float))
        {
            float f;
            std::memcpy(&f, vb->memory + at, sizeof(f));
            if (f == value)
                return true;
        }
        return false;
    }

    // The mesh the tests work on, fetched by name in SetUp and not released here.
    GFXMesh* m_mesh = nullptr;
};

TEST_F(AINative_MeshTest, LevelsNumberTheMainListThenTheEntriesAndTheArgumentCountDecidesTheDefaults)
{
    AddSubsets(1, 3);
    // No main list: only level 0 can be made.
    EXPECT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(0), Number(1), Number(6)}), "false");
    // The refused call left no empty level behind.
    EXPECT_EQ(Call("mesh.getSubsetLODCount", {H(), Number(0)}), "0");
    // A subset of -1 reads as 0.
    EXPECT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(-1), Number(0), Number(6)}), "true");
    // Level 0, the main list, counts as one level.
    EXPECT_EQ(Call("mesh.getSubsetLODCount", {H(), Number(0)}), "1");
    EXPECT_EQ(m_returned, 1);
    EXPECT_EQ(m_results[0].type, Value::kTypeNumber);

    // What one createSubsetIndexBuffer call should return and leave behind. Entries hold the
    // levels after the main list, so level n is entry n - 1.
    struct Case
    {
        std::vector<Value> arguments; // after hMesh, nSubset
        const char* result;
        uint32_t lodCount;
        uint32_t entry; // the entry the call wrote
        uint8_t indexSize;
        float threshold;
        uint32_t indexCount;
    };
    // The rows build on one another and must keep their order. Without a threshold, level n gets 1
    // / (n + 1): level 1 gives 0.5 and level 2 a third. A true fifth argument makes 4-byte
    // indices. The third row replaces level 1, so the count stays 3. The last asks for level 4
    // while level 3 does not exist; it is refused, and its expected fields are those that the row
    // before left in entry 1.
    const Case cases[] = {
        {{Number(1), Number(4)}, "true", 2, 0, 2, 0.5f, 4},
        {{Number(2), Number(5), Boolean(true)}, "true", 3, 1, 4, 1.0f / 3.0f, 5},
        {{Number(1), Number(7), Boolean(false), Number(0.25f)}, "true", 3, 0, 2, 0.25f, 7},
        // Six arguments: a nil threshold reads as 0.
        {{Number(2), Number(2), Nil(), Nil()}, "true", 3, 1, 2, 0.0f, 2},
        {{Number(4), Number(2)}, "false", 3, 1, 2, 0.0f, 2},
    };
    for (const Case& c : cases)
    {
        std::vector<Value> in = {H(), Number(0)};
        in.insert(in.end(), c.arguments.begin(), c.arguments.end());
        // Called through the slot because the number of arguments is itself under test and varies
        // from row to row.
        LumoX::AIFunctionCall native = m_natives.GetSlot(SlotOf("mesh.createSubsetIndexBuffer"));
        ASSERT_EQ(native(static_cast<int32_t>(in.size()), in.data(), m_results), 1);
        EXPECT_EQ(Describe(m_results[0]), c.result) << in.size();
        EXPECT_EQ(Call("mesh.getSubsetLODCount", {H(), Number(0)}), std::to_string(c.lodCount));
        const GFXMeshSubset::GFXLODInfo& lod = Subset(0)->GetLODAt(c.entry);
        ASSERT_NE(lod.indexBuffer, nullptr);
        EXPECT_EQ(lod.indexBuffer->indexSize, c.indexSize) << in.size();
        EXPECT_FLOAT_EQ(lod.threshold, c.threshold) << in.size();
        // The native counts levels from the main list, hence the entry plus one.
        EXPECT_EQ(Call("mesh.getSubsetIndexCount", {H(), Number(0), Number(static_cast<float>(c.entry + 1))}),
                  std::to_string(c.indexCount));
    }

    // An emptied entry stays: the count keeps it and its list counts 0.
    Call("mesh.destroySubsetIndexBuffer", {H(), Number(0), Number(1)});
    EXPECT_EQ(Call("mesh.getSubsetLODCount", {H(), Number(0)}), "3");
    EXPECT_EQ(Call("mesh.getSubsetIndexCount", {H(), Number(0), Number(1)}), "0");
    // Level 3 never existed, yet it answers 0 just like the emptied level 1.
    EXPECT_EQ(Call("mesh.getSubsetIndexCount", {H(), Number(0), Number(3)}), "0");
    Call("mesh.destroySubsetIndexBuffer", {H(), Number(0), Number(0)});
    // With the main list gone the count is 0, although level 2 was not destroyed by a call of its
    // own.
    EXPECT_EQ(Call("mesh.getSubsetLODCount", {H(), Number(0)}), "0");
    EXPECT_EQ(Subset(0)->GetFlags() & static_cast<uint32_t>(GFXMeshSubset::kFlagIndexed), 0u);
}

TEST_F(AINative_MeshTest, SubsetsAndVertexBuffers)
{
    EXPECT_EQ(Call("mesh.getSubsetCount", {H()}), "0");
    AddSubsets(2, 4);
    EXPECT_EQ(Call("mesh.getSubsetCount", {H()}), "2");
    const GFXVertexBuffer* vertices = Subset(1)->GetVertexBuffer();
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->format, 1);
    // Three floats of position, three of normal and two of texture coordinates make 8 * 4 = 32
    // bytes.
    EXPECT_EQ(vertices->stride, 32);
    EXPECT_EQ(vertices->usage, GFXVertexBuffer::kUsageStatic);
    // Checks all 128 bytes of the four vertices; the assertion stops at the first that is not zero
    // and does not report the rest.
    for (uint32_t i = 0; i < 4u * 32u; ++i)
        ASSERT_EQ(vertices->memory[i], 0) << i;
    EXPECT_EQ(Call("mesh.getSubsetVertexCount", {H(), Number(1)}), "4");
    EXPECT_EQ(Call("mesh.getSubsetVertexCount", {H(), Number(2)}), "0");
    // A vertex buffer is not a way to add a subset: index 2 is past the two that exist.
    EXPECT_EQ(Call("mesh.createSubsetVertexBuffer", {H(), Number(2), Number(4)}), "false");

    // Removing a subset past the end leaves both in place.
    Call("mesh.removeSubset", {H(), Number(2)});
    EXPECT_EQ(m_mesh->GetSubsetCount(), 2u);
    Call("mesh.destroySubsetVertexBuffer", {H(), Number(1)});
    // Destroying the buffer keeps the subset, which then counts no vertices.
    EXPECT_EQ(Call("mesh.getSubsetVertexCount", {H(), Number(1)}), "0");
    Call("mesh.removeSubset", {H(), Number(0)});
    EXPECT_EQ(Call("mesh.getSubsetCount", {H()}), "1");
}

TEST_F(AINative_MeshTest, LocksCoverTheWholeBufferAndOnlyWrittenLocksUpload)
{
    AddSubsets(2, 4);
    ASSERT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(0), Number(0), Number(6)}), "true");
    GFXVertexBuffer* vertices = Subset(0)->GetVertexBuffer();
    const GFXIndexBuffer* indices = Subset(0)->GetIndexBuffer();

    EXPECT_EQ(Call("mesh.lockSubsetVertexBuffer", {H(), Number(0), Number(GFXVertexBuffer::kLockRead)}), "true");
    // The lock takes no range and covers all four vertices, 4 * 32 = 128 bytes.
    EXPECT_EQ(vertices->lockedSize, 4u * 32u);
    Call("mesh.unlockSubsetVertexBuffer", {H(), Number(0)});
    EXPECT_EQ(vertices->locked, nullptr);
    // A read lock changes nothing, so its unlock uploads nothing; the write lock below adds
    // exactly one upload.
    EXPECT_EQ(vertices->uploadCount, 0u);
    EXPECT_EQ(Call("mesh.lockSubsetVertexBuffer", {H(), Number(0), Number(GFXVertexBuffer::kLockWrite)}), "true");
    Call("mesh.unlockSubsetVertexBuffer", {H(), Number(0)});
    EXPECT_EQ(vertices->uploadCount, 1u);

    EXPECT_EQ(Call("mesh.lockSubsetIndexBuffer", {H(), Number(0), Number(0), Number(3)}), "true");
    // Six indices of two bytes each.
    EXPECT_EQ(indices->lockedSize, 12u);
    Call("mesh.unlockSubsetIndexBuffer", {H(), Number(0), Number(0)});
    EXPECT_EQ(indices->locked, nullptr);
    // The subset has a main list but no level 1 to lock.
    EXPECT_EQ(Call("mesh.lockSubsetIndexBuffer", {H(), Number(0), Number(1), Number(3)}), "false");

    // A buffer of no vertices cannot be locked, and says so.
    LogCapture::Install();
    // Creating a buffer of no vertices succeeds; it is the lock that refuses it and logs the
    // warning.
    ASSERT_EQ(Call("mesh.createSubsetVertexBuffer", {H(), Number(1), Number(0)}), "true");
    EXPECT_EQ(Call("mesh.lockSubsetVertexBuffer", {H(), Number(1), Number(2)}), "false");
    EXPECT_TRUE(LogCapture::Logged('W', "Locking an empty vertex buffer"));
}

TEST_F(AINative_MeshTest, UsageIsDynamicOnlyAtOne)
{
    AddSubsets(1, 4);
    ASSERT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(0), Number(0), Number(3)}), "true");
    EXPECT_EQ(Call("mesh.isSubsetVertexBufferDynamic", {H(), Number(0)}), "false");
    // The number 0 counts as true and makes the buffer dynamic, while nil below counts as false.
    Call("mesh.setSubsetVertexBufferDynamic", {H(), Number(0), Number(0)});
    EXPECT_EQ(Call("mesh.isSubsetVertexBufferDynamic", {H(), Number(0)}), "true");
    Call("mesh.setSubsetVertexBufferDynamic", {H(), Number(0), Nil()});
    EXPECT_EQ(Subset(0)->GetVertexBuffer()->usage, GFXVertexBuffer::kUsageStatic);
    // A third usage, set directly on the buffer, shows that the query asks for dynamic itself and
    // not merely for anything other than static.
    Subset(0)->GetVertexBuffer()->SetUsage(GFXVertexBuffer::kUsageMemoryOnly);
    EXPECT_EQ(Call("mesh.isSubsetVertexBufferDynamic", {H(), Number(0)}), "false");

    Call("mesh.setSubsetIndexBufferDynamic", {H(), Number(0), Number(0), Boolean(true)});
    EXPECT_EQ(Call("mesh.isSubsetIndexBufferDynamic", {H(), Number(0), Number(0)}), "true");
    EXPECT_EQ(Subset(0)->GetIndexBuffer()->usage, GFXIndexBuffer::kUsageDynamic);
    // A level that does not exist is not dynamic.
    EXPECT_EQ(Call("mesh.isSubsetIndexBufferDynamic", {H(), Number(0), Number(1)}), "false");
}

TEST_F(AINative_MeshTest, DestroyingEveryIndexListEitherRebuildsTheVerticesOrLeavesThem)
{
    AddSubsets(2, 3);
    // Kept to see that asking for a rebuild on a subset without index lists leaves the very same
    // buffer in place.
    const GFXVertexBuffer* plain = Subset(0)->GetVertexBuffer();
    Call("mesh.destroySubsetIndexBuffers", {H(), Number(0), Boolean(true)});
    EXPECT_EQ(Subset(0)->GetVertexBuffer(), plain);
    EXPECT_EQ(Call("mesh.getSubsetVertexCount", {H(), Number(0)}), "3");

    // The order matters: the pass without a rebuild leaves the 3 vertices as they were for the
    // second pass, which then replaces them.
    for (bool rebuild : {false, true})
    {
        ASSERT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(1), Number(0), Number(6)}), "true");
        // A second level, so that the call has more than the main list to destroy.
        ASSERT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(1), Number(1), Number(3)}), "true");
        Call("mesh.destroySubsetIndexBuffers", {H(), Number(1), Boolean(rebuild)});
        EXPECT_EQ(Call("mesh.getSubsetLODCount", {H(), Number(1)}), "0") << rebuild;
        EXPECT_EQ(Subset(1)->GetLODCount(), 0u) << rebuild;
        // A rebuild writes one vertex per index of the main list, so 6 indices turn 3 vertices
        // into 6. Without it the 3 vertices stay.
        EXPECT_EQ(Call("mesh.getSubsetVertexCount", {H(), Number(1)}), rebuild ? "6" : "3");
    }
}

TEST_F(AINative_MeshTest, ResourceHandlesAreForLoadedMeshesOnlyAndNeverLoad)
{
    EXPECT_EQ(Call("mesh.getResourceHandle", {Text("Rock")}), "nil");
    // Asking for the handle must not have loaded the resource as a side effect.
    EXPECT_FALSE(m_factory->IsResourceLoaded(kResourceTypeMesh, String("Rock"), String()));
    EXPECT_EQ(Call("mesh.getResourceHandle", {Nil()}), "nil");

    // One subset gives the handle something to prove itself by: the count of 1 read through it
    // below.
    m_mesh->AddSubset();
    const std::string first = Call("mesh.getResourceHandle", {Text("Built")});
    const std::string second = Call("mesh.getResourceHandle", {Text("Built")});
    ASSERT_EQ(first.substr(0, 1), "h");
    // Two requests for the same mesh give two handles, and both lead to it.
    EXPECT_NE(first, second);
    // The text form of a handle is an "h" followed by its number in the host's table.
    const AIScriptHost::Handle* entry = m_host->GetHandle(std::stoul(second.substr(1)));
    ASSERT_NE(entry, nullptr);
    // The kind is compared under its mask, as the field can carry other bits.
    EXPECT_EQ(entry->kind & AIScriptHost::kHandleKindMask, AIScriptHost::kHandleMesh);
    EXPECT_EQ(entry->pointer, m_mesh);
    EXPECT_EQ(Call("mesh.getSubsetCount", {HandleNumber(std::stoul(first.substr(1)))}), "1");

    // A number as the name is read as its text, so 7 finds the mesh named "7".
    GFXMesh* numbered = Named<GFXMesh>(kResourceTypeMesh, "7");
    ASSERT_NE(numbered, nullptr);
    EXPECT_NE(Call("mesh.getResourceHandle", {Number(7)}), "nil");
}

TEST_F(AINative_MeshTest, BadHandlesGiveTheDefaultsAndChangeNothing)
{
    AddSubsets(1, 4);
    ASSERT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(0), Number(0), Number(3)}), "true");
    // Natives with a result give their default here, and the setters further down give no result
    // at all, the empty text.
    ExpectBadHandlesGive("mesh.getSubsetCount", {H()}, 0, "0");
    ExpectBadHandlesGive("mesh.getSubsetVertexCount", {H(), Number(0)}, 0, "0");
    ExpectBadHandlesGive("mesh.getSubsetIndexCount", {H(), Number(0), Number(0)}, 0, "0");
    ExpectBadHandlesGive("mesh.getSubsetLODCount", {H(), Number(0)}, 0, "0");
    ExpectBadHandlesGive("mesh.addSubset", {H()}, 0, "false");
    ExpectBadHandlesGive("mesh.createSubsetVertexBuffer", {H(), Number(0), Number(8)}, 0, "false");
    ExpectBadHandlesGive("mesh.createSubsetIndexBuffer", {H(), Number(0), Number(0), Number(8)}, 0, "false");
    ExpectBadHandlesGive("mesh.lockSubsetVertexBuffer", {H(), Number(0), Number(2)}, 0, "false");
    ExpectBadHandlesGive("mesh.lockSubsetIndexBuffer", {H(), Number(0), Number(0), Number(2)}, 0, "false");
    ExpectBadHandlesGive("mesh.isSubsetVertexBufferDynamic", {H(), Number(0)}, 0, "false");
    ExpectBadHandlesGive("mesh.isSubsetIndexBufferDynamic", {H(), Number(0), Number(0)}, 0, "false");
    ExpectBadHandlesGive("mesh.removeSubset", {H(), Number(0)}, 0, "");
    ExpectBadHandlesGive("mesh.destroySubsetVertexBuffer", {H(), Number(0)}, 0, "");
    ExpectBadHandlesGive("mesh.destroySubsetIndexBuffer", {H(), Number(0), Number(0)}, 0, "");
    ExpectBadHandlesGive("mesh.destroySubsetIndexBuffers", {H(), Number(0), Boolean(true)}, 0, "");
    ExpectBadHandlesGive("mesh.setSubsetVertexBufferDynamic", {H(), Number(0), Boolean(true)}, 0, "");
    ExpectBadHandlesGive("mesh.setSubsetIndexBufferDynamic", {H(), Number(0), Number(0), Boolean(true)}, 0, "");
    // The refused calls asked for 8 vertices, 8 indices, locks and dynamic usage. The counts of 4
    // and 3, the static usage and the missing lock show that none of them reached the mesh.
    ASSERT_EQ(m_mesh->GetSubsetCount(), 1u);
    EXPECT_EQ(Subset(0)->GetVertexBuffer()->vertexCount, 4u);
    EXPECT_EQ(Subset(0)->GetVertexBuffer()->usage, GFXVertexBuffer::kUsageStatic);
    EXPECT_EQ(Subset(0)->GetVertexBuffer()->locked, nullptr);
    ASSERT_NE(Subset(0)->GetIndexBuffer(), nullptr);
    EXPECT_EQ(Subset(0)->GetIndexBuffer()->indexCount, 3u);
    EXPECT_EQ(Subset(0)->GetIndexBuffer()->usage, GFXIndexBuffer::kUsageStatic);
}

// ---------------------------------------------------------------------------
// Vertex data, bounds and morphing

TEST_F(AINative_MeshTest, SingleVerticesGoThroughTheLockAndItsFormat)
{
    AddSubsets(1, 4);
    const GFXVertexBuffer* vertices = Subset(0)->GetVertexBuffer();
    // Unlocked: nothing is written, nils are read.
    Call("mesh.setSubsetVertexPosition", {H(), Number(0), Number(0), Number(9), Number(9), Number(9)});
    // Even a valid vertex reads as nils while the buffer is not locked.
    EXPECT_EQ(Call("mesh.getSubsetVertexPosition", {H(), Number(0), Number(0)}), "nil,nil,nil");
    EXPECT_FALSE(Holds(vertices, 9));

    ASSERT_EQ(Call("mesh.lockSubsetVertexBuffer", {H(), Number(0), Number(3)}), "true");
    // One write through the setter and the text that the getter should give for the same vertex
    // afterwards.
    struct Case
    {
        const char* setter;
        std::vector<Value> arguments; // after hMesh, nSubset
        const char* getter;
        std::vector<Value> at;
        const char* read;
    };
    // The rows share one locked buffer. Writes that should be refused use the value 9, which
    // appears in no accepted row, so the scan after the loop can tell whether one landed anywhere.
    const Case cases[] = {
        {"mesh.setSubsetVertexPosition", {Number(1), Number(1), Number(-2), Number(3.5f)},
         "mesh.getSubsetVertexPosition", {Number(1)}, "1,-2,3.5"},
        // Normals are stored as given.
        {"mesh.setSubsetVertexNormal", {Number(3), Number(0), Number(2), Number(0)}, "mesh.getSubsetVertexNormal",
         {Number(3)}, "0,2,0"},
        {"mesh.setSubsetVertexTexCoord", {Number(2), Number(0), Number(0.25f), Number(0.75f)},
         "mesh.getSubsetVertexTexCoord", {Number(2), Number(0)}, "0.25,0.75"},
        // Set 256 is set 0.
        {"mesh.setSubsetVertexTexCoord", {Number(2), Number(256), Number(0.5f), Number(1)},
         "mesh.getSubsetVertexTexCoord", {Number(2), Number(0)}, "0.5,1"},
        // Set 1 is not in the format; vertex 4 is past the buffer.
        {"mesh.setSubsetVertexTexCoord", {Number(2), Number(1), Number(9), Number(9)},
         "mesh.getSubsetVertexTexCoord", {Number(2), Number(1)}, "nil,nil"},
        {"mesh.setSubsetVertexPosition", {Number(4), Number(9), Number(9), Number(9)},
         "mesh.getSubsetVertexPosition", {Number(4)}, "nil,nil,nil"},
        {"mesh.setSubsetVertexNormal", {Number(4), Number(9), Number(9), Number(9)}, "mesh.getSubsetVertexNormal",
         {Number(4)}, "nil,nil,nil"},
    };
    for (const Case& c : cases)
    {
        // The argument lists differ in length, so both natives are called from their slots with
        // the mesh and the subset put in front.
        std::vector<Value> in = {H(), Number(0)};
        in.insert(in.end(), c.arguments.begin(), c.arguments.end());
        // A setter returns no values, whether it wrote or refused.
        EXPECT_EQ(m_natives.GetSlot(SlotOf(c.setter))(static_cast<int32_t>(in.size()), in.data(), m_results), 0);
        std::vector<Value> get = {H(), Number(0)};
        get.insert(get.end(), c.at.begin(), c.at.end());
        const int32_t n = m_natives.GetSlot(SlotOf(c.getter))(static_cast<int32_t>(get.size()), get.data(), m_results);
        EXPECT_EQ(Joined(m_results, n), c.read) << c.setter;
    }
    EXPECT_FALSE(Holds(vertices, 9));
    Call("mesh.unlockSubsetVertexBuffer", {H(), Number(0)});
    // The writes under one lock are uploaded together, once, when it is released.
    EXPECT_EQ(vertices->uploadCount, 1u);
}

TEST_F(AINative_MeshTest, IndexValuesKeepTheirSizeAndStayInsideTheList)
{
    AddSubsets(1, 4);
    ASSERT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(0), Number(0), Number(3)}), "true");
    // Level 1 gets 4-byte indices next to the 2-byte main list, so the same value can be tried at
    // both sizes.
    ASSERT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(0), Number(1), Number(3), Boolean(true)}), "true");
    // Unlocked: nothing.
    Call("mesh.setSubsetIndexValue", {H(), Number(0), Number(0), Number(0), Number(2)});
    EXPECT_EQ(Call("mesh.getSubsetIndexValue", {H(), Number(0), Number(0), Number(0)}), "nil");
    EXPECT_EQ(MeshTest::Indices(Subset(0)->GetIndexBuffer()), (std::vector<uint32_t>{0, 0, 0}));

    // The two lists are locked separately and stay locked together through the loop.
    for (float level : {0.0f, 1.0f})
        ASSERT_EQ(Call("mesh.lockSubsetIndexBuffer", {H(), Number(0), Number(level), Number(3)}), "true");
    struct Case
    {
        float level, index, value;
        const char* read; // at the index
    };
    // A 2-byte index keeps the low 16 bits, so 70000 becomes 70000 - 65536 = 4464, while a 4-byte
    // one keeps it whole. Negative values become 0, and 2^32 stops at the largest 32-bit number.
    // Index 3 is past both lists and level 2 does not exist.
    const Case cases[] = {
        {0, 0, 70000, "4464"}, {1, 0, 70000, "70000"}, {0, 1, -5, "0"},   {1, 2, 4294967296.0f, "4.29497e+09"},
        {0, 3, 7, "nil"},      {1, 3, 7, "nil"},       {2, 0, 7, "nil"},
    };
    for (const Case& c : cases)
    {
        Call("mesh.setSubsetIndexValue", {H(), Number(0), Number(c.level), Number(c.index), Number(c.value)});
        EXPECT_EQ(Call("mesh.getSubsetIndexValue", {H(), Number(0), Number(c.level), Number(c.index)}), c.read)
            << c.level << " " << c.index;
        // An unreadable index still returns one value, a nil, and not an empty result.
        EXPECT_EQ(m_returned, 1);
    }
    // Looks at the memory itself, since the float that the getter returns cannot tell 4294967295
    // from 4294967296.
    EXPECT_EQ(MeshTest::Indices(Subset(0)->GetIndexBuffer()), (std::vector<uint32_t>{4464, 0, 0}));
    EXPECT_EQ(MeshTest::Indices(Subset(0)->GetLODAt(0).indexBuffer),
              (std::vector<uint32_t>{70000, 0, 4294967295u}));
}

TEST_F(AINative_MeshTest, BulkWritersCopyRecordsStrideBytesApartAndRefuseRunsOutside)
{
    AddSubsets(1, 6);
    const GFXVertexBuffer* vertices = Subset(0)->GetVertexBuffer();
    // Eighteen distinct non-zero floats, so a copied value tells which record it came from.
    const float records[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

    // Unlocked, past the end, no records or no count: untouched.
    Call("mesh.setSubsetVertexPositions", {H(), Number(0), Number(0), Number(2), Number(12), Address(records)});
    ASSERT_EQ(Call("mesh.lockSubsetVertexBuffer", {H(), Number(0), Number(2)}), "true");
    // Vertices 5 and 6 of a buffer of six: the run is refused whole, and vertex 5 is not written
    // either.
    Call("mesh.setSubsetVertexPositions", {H(), Number(0), Number(5), Number(2), Number(12), Address(records)});
    // A first vertex this large plus the count would wrap to a small number in 32 bits and seem to
    // fit.
    Call("mesh.setSubsetVertexPositions", {H(), Number(0), Number(4294967295.0f), Number(2), Number(12),
                                           Address(records)});
    Call("mesh.setSubsetVertexPositions", {H(), Number(0), Number(0), Number(2), Number(12), Address(nullptr)});
    // A plain number is no address, so it is refused like the null one before it.
    Call("mesh.setSubsetVertexPositions", {H(), Number(0), Number(0), Number(2), Number(12), Number(1)});
    Call("mesh.setSubsetVertexPositions", {H(), Number(0), Number(0), Number(0), Number(12), Address(records)});
    for (float value : records)
        EXPECT_FALSE(Holds(vertices, value)) << value;

    // One bulk write and where each written vertex should have taken its floats from. For texture
    // coordinates the set number comes before the vertex range.
    struct Case
    {
        const char* name;
        std::vector<Value> head; // after hMesh, nSubset: [nSet,] nFirstVertex, nVertexCount, nStride
        Attribute attribute;
        uint32_t first;
        std::vector<uint32_t> record; // vertex first + i took the floats from records[record[i]]
    };
    // The stride is given in bytes but used in whole floats: 12 and 14 are both 3 floats, 24 is 6,
    // and 20 is 5. With a stride of 24 the vertices 3, 4 and 5 take the records that start at
    // floats 0, 6 and 12.
    const Case cases[] = {
        {"mesh.setSubsetVertexPositions", {Number(0), Number(3), Number(12)}, kPosition, 0, {0, 3, 6}},
        // 14 reads 12 apart.
        {"mesh.setSubsetVertexNormals", {Number(1), Number(2), Number(14)}, kNormal, 1, {0, 3}},
        {"mesh.setSubsetVertexPositions", {Number(3), Number(3), Number(24)}, kPosition, 3, {0, 6, 12}},
        // Below 4 every vertex takes the first record.
        {"mesh.setSubsetVertexNormals", {Number(3), Number(3), Number(3)}, kNormal, 3, {0, 0, 0}},
        {"mesh.setSubsetVertexTexCoords", {Number(0), Number(4), Number(2), Number(8)}, kUV, 4, {0, 2}},
        {"mesh.setSubsetVertexTexCoords", {Number(256), Number(0), Number(2), Number(20)}, kUV, 0,
         {0, 5}},
    };
    for (const Case& c : cases)
    {
        std::vector<Value> in = {H(), Number(0)};
        in.insert(in.end(), c.head.begin(), c.head.end());
        in.push_back(Address(records));
        EXPECT_EQ(m_natives.GetSlot(SlotOf(c.name))(static_cast<int32_t>(in.size()), in.data(), m_results), 0);
        for (size_t i = 0; i < c.record.size(); ++i)
        {
            const std::vector<float> got = Floats(vertices, c.first + static_cast<uint32_t>(i), c.attribute);
            // The expected floats are cut from the records at the noted start, as many as the
            // attribute holds.
            const std::vector<float> expected(records + c.record[i], records + c.record[i] + got.size());
            EXPECT_EQ(got, expected) << c.name << " vertex " << c.first + i;
        }
    }
    // A set the format lacks: untouched.
    const std::vector<float> before = Floats(vertices, 0, kUV);
    // The records start at the eleventh float, so a write that wrongly fell back to set 0 would
    // store 11 and 12.
    Call("mesh.setSubsetVertexTexCoords",
         {H(), Number(0), Number(1), Number(0), Number(1), Number(8), Address(records + 10)});
    EXPECT_EQ(Floats(vertices, 0, kUV), before);
    Call("mesh.unlockSubsetVertexBuffer", {H(), Number(0)});
}

TEST_F(AINative_MeshTest, NormalsFollowTheRoundedAngle)
{
    // Three triangles around the x axis: the second folded 90 degrees from
    // the first, the third 178.5 degrees.
    const std::vector<Vector3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                            {0, 0, 0}, {1, 0, 0}, {0, 0, 1},
                                            {0, 0, 0}, {1, 0, 0}, {0, -0.99965732f, 0.02617695f}};
    // What each generator gives for them, as the oracle.
    auto normals = [&](int mode) {
        // Works on a subset of its own, outside the mesh, so the expected normals come from the
        // generators without passing through the native.
        GFXMeshSubset oracle;
        MeshTest::Fill(oracle, 1, positions);
        // Mode 0 gives the plain vertex normals, mode 1 smooths them up to 178 degrees, and
        // anything else shares them. The factor turns degrees into radians. Smoothing runs only
        // when the normals were built, as it works on them.
        if (mode == 0)
            oracle.ComputeVertexNormals();
        else if (mode == 1)
            oracle.ComputeVertexNormals() && oracle.SmoothVertexNormalsByAngle(178.0f * 0.017453292f);
        else
            oracle.ComputeSharedVertexNormals();
        std::vector<float> all;
        // The vertex count is read after the generator has run, because a generator may weld
        // vertices and change it.
        for (uint32_t i = 0; i < oracle.GetVertexBuffer()->vertexCount; ++i)
        {
            const std::vector<float> n = Floats(oracle.GetVertexBuffer(), i, kNormal);
            all.insert(all.end(), n.begin(), n.end());
        }
        return all;
    };
    const std::vector<float> face = normals(0), smooth = normals(1), shared = normals(2);
    // Were two of the modes to agree on these triangles, a wrong choice by the native would go
    // unnoticed. The third triangle's 178.5 degrees lies beyond the smoothing limit of 178 for
    // that reason.
    ASSERT_NE(face, smooth);
    ASSERT_NE(smooth, shared);

    // Angles of 0 and below choose the plain normals. The others are rounded to whole degrees with
    // halves going down: 178.5 becomes 178 and is still smoothed, while 178.6 becomes 179 and
    // takes the shared normals, as 180 does.
    const struct
    {
        float angle;
        const std::vector<float>* normals;
    } cases[] = {{0, &face}, {-10, &face}, {178.5f, &smooth}, {178.4f, &smooth}, {178.6f, &shared}, {180, &shared}};
    AddSubsets(1, 9);
    for (const auto& c : cases)
    {
        // A fresh unwelded subset each time.
        MeshTest::Fill(*Subset(0), 1, positions);
        Call("mesh.computeSubsetVertexNormals", {H(), Number(0), Number(c.angle)});
        std::vector<float> all;
        for (uint32_t i = 0; i < Subset(0)->GetVertexBuffer()->vertexCount; ++i)
        {
            const std::vector<float> n = Floats(Subset(0)->GetVertexBuffer(), i, kNormal);
            all.insert(all.end(), n.begin(), n.end());
        }
        // Exact comparison is possible because both sides run the same generators on the same
        // positions.
        EXPECT_EQ(all, *c.normals) << c.angle;
    }
    // No vertex buffer, or no subset: nothing.
    Call("mesh.destroySubsetVertexBuffer", {H(), Number(0)});
    Call("mesh.computeSubsetVertexNormals", {H(), Number(0), Number(30)});
    Call("mesh.computeSubsetVertexNormals", {H(), Number(1), Number(30)});
    Call("mesh.computeSubsetVertexTangents", {H(), Number(0)});
    EXPECT_EQ(Subset(0)->GetTangentBuffer(), nullptr);
}

TEST_F(AINative_MeshTest, TangentsAreBuiltForTexturedTriangles)
{
    AddSubsets(1, 3);
    MeshTest::Fill(*Subset(0), 1, {{0, 0, 0}, {2, 0, 0}, {0, 4, -1}});
    // Gives vertices 1 and 2 different texture coordinates, from which the direction of the
    // tangents follows, and unlocks before the generators run.
    ASSERT_EQ(Call("mesh.lockSubsetVertexBuffer", {H(), Number(0), Number(3)}), "true");
    Call("mesh.setSubsetVertexTexCoord", {H(), Number(0), Number(1), Number(0), Number(1), Number(0)});
    Call("mesh.setSubsetVertexTexCoord", {H(), Number(0), Number(2), Number(0), Number(0), Number(1)});
    Call("mesh.unlockSubsetVertexBuffer", {H(), Number(0)});
    Call("mesh.computeSubsetVertexNormals", {H(), Number(0), Number(30)});
    Call("mesh.computeSubsetVertexTangents", {H(), Number(0)});
    ASSERT_NE(Subset(0)->GetTangentBuffer(), nullptr);
    // One tangent for each of the three vertices.
    EXPECT_EQ(Subset(0)->GetTangentBuffer()->vertexCount, 3u);
}

TEST_F(AINative_MeshTest, BoxesAreKeptAsGivenAndReachOnlyTheUsersScenes)
{
    Scene* here = NewScene("Here");
    Scene* elsewhere = NewScene("Elsewhere");
    GamePlayer* first = NewUser(7, {});
    GamePlayer* second = NewUser(8, {});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both users look at the same scene, so the other scene has no user in it.
    first->SetScene(here);
    second->SetScene(here);
    Object* seen = NewPlainObject(300, 0, here);
    Object* unseen = NewPlainObject(301, 0, elsewhere);
    Object* other = NewPlainObject(302, 0, here);
    // The three objects separate the conditions: one has the mesh in a user's scene, one has the
    // mesh in a scene without users, and one is in the users' scene without the mesh.
    for (Object* object : {seen, unseen, other})
        ASSERT_TRUE(object->CreateAttributes(Object::kTypeShape, true));
    for (Object* object : {seen, unseen})
        ASSERT_TRUE(static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))->SetMesh(m_mesh));
    AddSubsets(2, 3);
    MeshTest::Fill(*Subset(0), 1, {{0, 0, 0}, {2, 0, 0}, {0, 4, -1}});

    struct Case
    {
        const char* name;
        std::vector<Value> arguments;
    };
    const Case cases[] = {
        {"mesh.updateBoundingVolumes", {H()}},
        // The minimum above the maximum stays so.
        {"mesh.setSubsetBoundingBox",
         {H(), Number(1), Number(5), Number(5), Number(5), Number(1), Number(2), Number(3)}},
    };
    for (const Case& c : cases)
    {
        // The flags are cleared before each call, so a flag left by the first case cannot pass for
        // the work of the second.
        for (Object* object : {seen, unseen, other})
            object->ClearStateFlag(Object::kStateBoundingVolumesStale);
        std::vector<Value> in = c.arguments;
        m_natives.GetSlot(SlotOf(c.name))(static_cast<int32_t>(in.size()), in.data(), m_results);
        EXPECT_TRUE(seen->GetState() & Object::kStateBoundingVolumesStale) << c.name;
        EXPECT_FALSE(unseen->GetState() & Object::kStateBoundingVolumesStale) << c.name;
        EXPECT_FALSE(other->GetState() & Object::kStateBoundingVolumesStale) << c.name;
    }
    // The box of subset 0 comes from its vertices, whose highest y is 4.
    EXPECT_EQ(m_mesh->GetSubsetAt(0)->GetBoundingBox().max.y, 4.0f);
    EXPECT_EQ(m_mesh->GetSubsetAt(1)->GetBoundingBox().min, Vector3(5, 5, 5));
    EXPECT_EQ(m_mesh->GetSubsetAt(1)->GetBoundingBox().max, Vector3(1, 2, 3));
    // The mesh's box takes the stored one in.
    EXPECT_EQ(m_mesh->GetBox().max.z, 3.0f);

    // A subset past the mesh: nothing.
    seen->ClearStateFlag(Object::kStateBoundingVolumesStale);
    // Index 2 is past the two subsets, so the objects are not marked either.
    Call("mesh.setSubsetBoundingBox",
         {H(), Number(2), Number(0), Number(0), Number(0), Number(1), Number(1), Number(1)});
    EXPECT_FALSE(seen->GetState() & Object::kStateBoundingVolumesStale);
    // Takes the users out of the scene before the fixture is torn down.
    first->SetScene(nullptr);
    second->SetScene(nullptr);
}

TEST_F(AINative_MeshTest, MorphsBlendWithinTheSmallestSubset)
{
    GFXMesh* base = Named<GFXMesh>(kResourceTypeMesh, "Base");
    GFXMesh* target = Named<GFXMesh>(kResourceTypeMesh, "Target");
    ASSERT_TRUE(base && target);
    for (GFXMesh* mesh : {base, target})
        ASSERT_TRUE(mesh->AddSubset());
    // The written subset gets 3 vertices while the two sources get 4, so the blend has to stop at
    // the smallest of the three.
    AddSubsets(1, 3);
    MeshTest::Fill(*base->GetSubsetAt(0), 1, {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {5, 5, 5}});
    MeshTest::Fill(*target->GetSubsetAt(0), 1, {{3, 0, 0}, {1, 1, 1}, {2, 4, 0}, {9, 9, 9}});
    const Value b = Handle(AIScriptHost::kHandleMesh, base);
    const Value t = Handle(AIScriptHost::kHandleMesh, target);

    // One morph call with its last argument, which is a fraction for the plain native and a
    // distance for the absolute one.
    struct Case
    {
        const char* name;
        float number;
        std::vector<Vector3> positions;
    };
    // The fraction is held between 0 and 1: 2 gives the target and -1 the base, while 0.5 puts
    // vertex 0 halfway to x = 3, at 1.5. The absolute form moves a vertex by that distance and
    // stops at the target. With 1, vertex 2 goes from y = 0 to 1 on its way to 4; with 10 it
    // arrives at 4. Each row starts from the base again and not from the result of the row before.
    const Case cases[] = {
        {"mesh.morphSubsetVertexPositions", 2, {{3, 0, 0}, {1, 1, 1}, {2, 4, 0}}},
        {"mesh.morphSubsetVertexPositions", -1, {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}}},
        {"mesh.morphSubsetVertexPositions", 0.5f, {{1.5f, 0, 0}, {1, 1, 1}, {2, 2, 0}}},
        // At most 1 toward the target; coinciding positions stay.
        {"mesh.morphSubsetVertexPositionsAbsolute", 1, {{1, 0, 0}, {1, 1, 1}, {2, 1, 0}}},
        {"mesh.morphSubsetVertexPositionsAbsolute", 10, {{3, 0, 0}, {1, 1, 1}, {2, 4, 0}}},
        {"mesh.morphSubsetVertexPositionsAbsolute", 0, {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        // The written subset has 3 vertices, the others 4: the fourth is
        // nowhere written.
        Call(c.name, {H(), Number(0), b, Number(0), t, Number(0), Number(c.number)});
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(MeshTest::Position(Subset(0)->GetVertexBuffer(), i), c.positions[i]) << c.name << " " << c.number
                                                                                          << " vertex " << i;
        // The longer sources must not make the written buffer grow.
        EXPECT_EQ(Subset(0)->GetVertexBuffer()->vertexCount, 3u);
    }
    EXPECT_GT(Subset(0)->GetVertexBuffer()->uploadCount, 0u);

    // Normals blend the same way and leave positions be.
    const float up[3] = {0, 0, 2};
    GFXVertexBuffer* from = base->GetSubsetAt(0)->GetVertexBuffer();
    // Only the base gets this normal. Blending a quarter of the way to the target's zero gives 2 *
    // 0.75 = 1.5, which also shows that the result is not normalised.
    MeshTest::SetFloats(from, 0, static_cast<int8_t>(from->normalOffset), up, 3);
    Call("mesh.morphSubsetVertexNormals", {H(), Number(0), b, Number(0), t, Number(0), Number(0.25f)});
    EXPECT_EQ(MeshTest::Normal(Subset(0)->GetVertexBuffer(), 0), Vector3(0, 0, 1.5f));
    // The positions still hold the result of the last case above, a distance of 0, which is the
    // base.
    EXPECT_EQ(MeshTest::Position(Subset(0)->GetVertexBuffer(), 0), Vector3(0, 0, 0));

    // A bad handle among the three, a subset past a mesh or a written
    // subset without vertices: nothing.
    const std::vector<std::vector<Value>> refused = {
        {H(), Number(0), HandleNumber(0), Number(0), t, Number(0), Number(1)},
        {H(), Number(0), b, Number(0), ObjectHandle(m_object), Number(0), Number(1)},
        {H(), Number(0), b, Number(1), t, Number(0), Number(1)},
        {H(), Number(1), b, Number(0), t, Number(0), Number(1)},
    };
    for (const std::vector<Value>& in : refused)
    {
        // A fraction of 1 would have moved vertex 0 to x = 3, so finding it still at the origin
        // shows that the call was refused.
        m_natives.GetSlot(SlotOf("mesh.morphSubsetVertexPositions"))(7, in.data(), m_results);
        EXPECT_EQ(MeshTest::Position(Subset(0)->GetVertexBuffer(), 0), Vector3(0, 0, 0));
    }
}

TEST_F(AINative_MeshTest, BadHandlesLeaveVertexDataAlone)
{
    AddSubsets(1, 4);
    ASSERT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(0), Number(0), Number(3)}), "true");
    // Both buffers are locked, so a write that goes nowhere is due to the bad handle and not to a
    // missing lock.
    ASSERT_EQ(Call("mesh.lockSubsetVertexBuffer", {H(), Number(0), Number(3)}), "true");
    ASSERT_EQ(Call("mesh.lockSubsetIndexBuffer", {H(), Number(0), Number(0), Number(3)}), "true");
    // Nine serves as the marker again, and the scan at the end looks for it in the whole vertex
    // buffer.
    const float records[] = {9, 9, 9, 9, 9, 9};
    ExpectBadHandlesGive("mesh.getSubsetVertexPosition", {H(), Number(0), Number(0)}, 0, "nil,nil,nil");
    ExpectBadHandlesGive("mesh.getSubsetVertexNormal", {H(), Number(0), Number(0)}, 0, "nil,nil,nil");
    ExpectBadHandlesGive("mesh.getSubsetVertexTexCoord", {H(), Number(0), Number(0), Number(0)}, 0, "nil,nil");
    ExpectBadHandlesGive("mesh.getSubsetIndexValue", {H(), Number(0), Number(0), Number(0)}, 0, "nil");
    ExpectBadHandlesGive("mesh.setSubsetVertexPosition", {H(), Number(0), Number(0), Number(9), Number(9), Number(9)},
                         0, "");
    ExpectBadHandlesGive("mesh.setSubsetVertexNormal", {H(), Number(0), Number(0), Number(9), Number(9), Number(9)}, 0,
                         "");
    ExpectBadHandlesGive("mesh.setSubsetVertexTexCoord", {H(), Number(0), Number(0), Number(0), Number(9), Number(9)},
                         0, "");
    ExpectBadHandlesGive("mesh.setSubsetIndexValue", {H(), Number(0), Number(0), Number(0), Number(9)}, 0, "");
    ExpectBadHandlesGive("mesh.setSubsetVertexPositions",
                         {H(), Number(0), Number(0), Number(2), Number(12), Address(records)}, 0, "");
    ExpectBadHandlesGive("mesh.setSubsetVertexNormals",
                         {H(), Number(0), Number(0), Number(2), Number(12), Address(records)}, 0, "");
    ExpectBadHandlesGive("mesh.setSubsetVertexTexCoords",
                         {H(), Number(0), Number(0), Number(0), Number(2), Number(8), Address(records)}, 0, "");
    ExpectBadHandlesGive("mesh.computeSubsetVertexNormals", {H(), Number(0), Number(180)}, 0, "");
    ExpectBadHandlesGive("mesh.computeSubsetVertexTangents", {H(), Number(0)}, 0, "");
    ExpectBadHandlesGive("mesh.setSubsetBoundingBox",
                         {H(), Number(0), Number(9), Number(9), Number(9), Number(9), Number(9), Number(9)}, 0, "");
    ExpectBadHandlesGive("mesh.updateBoundingVolumes", {H()}, 0, "");
    // After all the refused calls the vertex data, indices, bounds and tangents are looked at
    // directly, since the setters return nothing that would show a write.
    EXPECT_FALSE(Holds(Subset(0)->GetVertexBuffer(), 9));
    EXPECT_EQ(MeshTest::Indices(Subset(0)->GetIndexBuffer()), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_NE(Subset(0)->GetBoundingBox().min.x, 9.0f);
    EXPECT_EQ(Subset(0)->GetTangentBuffer(), nullptr);
}

// The same mesh over a real device, whose buffers the unlocks upload.
class AINative_MeshDeviceTest : public AINative_MeshTest
{
protected:
    void SetUp() override
    {
        // Installed before the base SetUp and removed after the base TearDown, so the host context
        // surrounds the whole life of the fixture.
        Orrery::Platform::HostGLContext::Install();
        AINative_MeshTest::SetUp();
        if (HasFatalFailure())
            return;
        // A machine without a display skips the test and does not fail it. TearDown still runs
        // after a skip, so the uninstall is reached in that case too.
        if (!GLESWindow::IsAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine";
        // The assertions inside the helper return only from the helper; this wrapper makes their
        // failure end SetUp as well.
        ASSERT_NO_FATAL_FAILURE(OpenGLES2Window());
    }
    void TearDown() override
    {
        AINative_MeshTest::TearDown();
        Orrery::Platform::HostGLContext::Uninstall();
    }
    // The device buffer's bytes, mapped for reading.
    static std::vector<uint8_t> DeviceBytes(GLenum target, uint32_t name, uint32_t size)
    {
        std::vector<uint8_t> bytes;
        glBindBuffer(target, name);
        // If the mapping fails the result stays empty, and the comparison in the test fails
        // without anything being read through a null pointer.
        if (const void* mapped = glMapBufferRange(target, 0, size, GL_MAP_READ_BIT))
        {
            bytes.assign(static_cast<const uint8_t*>(mapped), static_cast<const uint8_t*>(mapped) + size);
            glUnmapBuffer(target);
        }
        // Unbinds the buffer so that the check leaves no binding behind for later graphics calls.
        glBindBuffer(target, 0);
        return bytes;
    }
};

TEST_F(AINative_MeshDeviceTest, UnlocksUploadWhatTheNativesWrote)
{
    AddSubsets(1, 4);
    ASSERT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(0), Number(0), Number(6)}), "true");
    const GFXVertexBuffer* vertices = Subset(0)->GetVertexBuffer();
    const GFXIndexBuffer* indices = Subset(0)->GetIndexBuffer();
    // Both buffers must already exist on the device, or there would be nothing to compare after
    // the unlocks.
    ASSERT_NE(vertices->deviceHandle, 0u);
    ASSERT_NE(indices->deviceHandle, 0u);

    const float records[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // One lock takes a bulk write and two single ones, so the upload has to carry all three
    // attributes.
    ASSERT_EQ(Call("mesh.lockSubsetVertexBuffer", {H(), Number(0), Number(2)}), "true");
    Call("mesh.setSubsetVertexPositions", {H(), Number(0), Number(0), Number(4), Number(12), Address(records)});
    Call("mesh.setSubsetVertexNormal", {H(), Number(0), Number(1), Number(0), Number(0), Number(1)});
    Call("mesh.setSubsetVertexTexCoord", {H(), Number(0), Number(3), Number(0), Number(0.5f), Number(0.25f)});
    Call("mesh.unlockSubsetVertexBuffer", {H(), Number(0)});
    ASSERT_EQ(Call("mesh.lockSubsetIndexBuffer", {H(), Number(0), Number(0), Number(2)}), "true");
    const uint32_t values[] = {3, 2, 1, 0, 1, 2};
    // The indices are written one by one, each through its own native call, and reach the device
    // with the unlock after the loop.
    for (uint32_t i = 0; i < 6; ++i)
        Call("mesh.setSubsetIndexValue",
             {H(), Number(0), Number(0), Number(static_cast<float>(i)), Number(static_cast<float>(values[i]))});
    Call("mesh.unlockSubsetIndexBuffer", {H(), Number(0), Number(0)});

    // With records 12 bytes apart, vertex 2 takes the floats from position 6 on: 7, 8 and 9.
    EXPECT_EQ(Floats(vertices, 2, kPosition), (std::vector<float>{7, 8, 9}));
    EXPECT_EQ(MeshTest::Indices(indices), (std::vector<uint32_t>{3, 2, 1, 0, 1, 2}));
    // Four vertices of 32 bytes make 128, and six 2-byte indices make 12.
    const uint32_t vertexBytes = 4 * 32, indexBytes = 6 * 2;
    // Compares the whole buffers and not only the written attributes, so bytes lost or shifted in
    // the upload would show too.
    EXPECT_EQ(DeviceBytes(GL_ARRAY_BUFFER, vertices->deviceHandle, vertexBytes),
              std::vector<uint8_t>(vertices->memory, vertices->memory + vertexBytes));
    EXPECT_EQ(DeviceBytes(GL_ELEMENT_ARRAY_BUFFER, indices->deviceHandle, indexBytes),
              std::vector<uint8_t>(indices->memory, indices->memory + indexBytes));
}

} // namespace

// The mesh natives through the native table.
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "LogCapture.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <string>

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
        for (uint32_t i = 0; i < n; ++i)
        {
            ASSERT_EQ(Call("mesh.addSubset", {H()}), "true");
            ASSERT_EQ(Call("mesh.createSubsetVertexBuffer", {H(), Number(static_cast<float>(i)),
                                                             Number(static_cast<float>(vertices))}),
                      "true");
        }
    }

    GFXMesh* m_mesh = nullptr;
};

TEST_F(AINative_MeshTest, LevelsNumberTheMainListThenTheEntriesAndTheArgumentCountDecidesTheDefaults)
{
    AddSubsets(1, 3);
    // No main list: only level 0 can be made.
    EXPECT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(0), Number(1), Number(6)}), "false");
    EXPECT_EQ(Call("mesh.getSubsetLODCount", {H(), Number(0)}), "0");
    // A subset of -1 reads as 0.
    EXPECT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(-1), Number(0), Number(6)}), "true");
    EXPECT_EQ(Call("mesh.getSubsetLODCount", {H(), Number(0)}), "1");
    EXPECT_EQ(m_returned, 1);
    EXPECT_EQ(m_results[0].type, Value::kTypeNumber);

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
        LumoX::AIFunctionCall native = m_natives.GetSlot(SlotOf("mesh.createSubsetIndexBuffer"));
        ASSERT_EQ(native(static_cast<int32_t>(in.size()), in.data(), m_results), 1);
        EXPECT_EQ(Describe(m_results[0]), c.result) << in.size();
        EXPECT_EQ(Call("mesh.getSubsetLODCount", {H(), Number(0)}), std::to_string(c.lodCount));
        const GFXMeshSubset::GFXLODInfo& lod = Subset(0)->GetLODAt(c.entry);
        ASSERT_NE(lod.indexBuffer, nullptr);
        EXPECT_EQ(lod.indexBuffer->indexSize, c.indexSize) << in.size();
        EXPECT_FLOAT_EQ(lod.threshold, c.threshold) << in.size();
        EXPECT_EQ(Call("mesh.getSubsetIndexCount", {H(), Number(0), Number(static_cast<float>(c.entry + 1))}),
                  std::to_string(c.indexCount));
    }

    // An emptied entry stays: the count keeps it and its list counts 0.
    Call("mesh.destroySubsetIndexBuffer", {H(), Number(0), Number(1)});
    EXPECT_EQ(Call("mesh.getSubsetLODCount", {H(), Number(0)}), "3");
    EXPECT_EQ(Call("mesh.getSubsetIndexCount", {H(), Number(0), Number(1)}), "0");
    EXPECT_EQ(Call("mesh.getSubsetIndexCount", {H(), Number(0), Number(3)}), "0");
    Call("mesh.destroySubsetIndexBuffer", {H(), Number(0), Number(0)});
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
    EXPECT_EQ(vertices->stride, 32);
    EXPECT_EQ(vertices->usage, GFXVertexBuffer::kUsageStatic);
    for (uint32_t i = 0; i < 4u * 32u; ++i)
        ASSERT_EQ(vertices->memory[i], 0) << i;
    EXPECT_EQ(Call("mesh.getSubsetVertexCount", {H(), Number(1)}), "4");
    EXPECT_EQ(Call("mesh.getSubsetVertexCount", {H(), Number(2)}), "0");
    EXPECT_EQ(Call("mesh.createSubsetVertexBuffer", {H(), Number(2), Number(4)}), "false");

    Call("mesh.removeSubset", {H(), Number(2)});
    EXPECT_EQ(m_mesh->GetSubsetCount(), 2u);
    Call("mesh.destroySubsetVertexBuffer", {H(), Number(1)});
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
    EXPECT_EQ(vertices->lockedSize, 4u * 32u);
    Call("mesh.unlockSubsetVertexBuffer", {H(), Number(0)});
    EXPECT_EQ(vertices->locked, nullptr);
    EXPECT_EQ(vertices->uploadCount, 0u);
    EXPECT_EQ(Call("mesh.lockSubsetVertexBuffer", {H(), Number(0), Number(GFXVertexBuffer::kLockWrite)}), "true");
    Call("mesh.unlockSubsetVertexBuffer", {H(), Number(0)});
    EXPECT_EQ(vertices->uploadCount, 1u);

    EXPECT_EQ(Call("mesh.lockSubsetIndexBuffer", {H(), Number(0), Number(0), Number(3)}), "true");
    EXPECT_EQ(indices->lockedSize, 12u);
    Call("mesh.unlockSubsetIndexBuffer", {H(), Number(0), Number(0)});
    EXPECT_EQ(indices->locked, nullptr);
    EXPECT_EQ(Call("mesh.lockSubsetIndexBuffer", {H(), Number(0), Number(1), Number(3)}), "false");

    // A buffer of no vertices cannot be locked, and says so.
    LogCapture::Install();
    ASSERT_EQ(Call("mesh.createSubsetVertexBuffer", {H(), Number(1), Number(0)}), "true");
    EXPECT_EQ(Call("mesh.lockSubsetVertexBuffer", {H(), Number(1), Number(2)}), "false");
    EXPECT_TRUE(LogCapture::Logged('W', "Locking an empty vertex buffer"));
}

TEST_F(AINative_MeshTest, UsageIsDynamicOnlyAtOne)
{
    AddSubsets(1, 4);
    ASSERT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(0), Number(0), Number(3)}), "true");
    EXPECT_EQ(Call("mesh.isSubsetVertexBufferDynamic", {H(), Number(0)}), "false");
    Call("mesh.setSubsetVertexBufferDynamic", {H(), Number(0), Number(0)});
    EXPECT_EQ(Call("mesh.isSubsetVertexBufferDynamic", {H(), Number(0)}), "true");
    Call("mesh.setSubsetVertexBufferDynamic", {H(), Number(0), Nil()});
    EXPECT_EQ(Subset(0)->GetVertexBuffer()->usage, GFXVertexBuffer::kUsageStatic);
    Subset(0)->GetVertexBuffer()->SetUsage(GFXVertexBuffer::kUsageMemoryOnly);
    EXPECT_EQ(Call("mesh.isSubsetVertexBufferDynamic", {H(), Number(0)}), "false");

    Call("mesh.setSubsetIndexBufferDynamic", {H(), Number(0), Number(0), Boolean(true)});
    EXPECT_EQ(Call("mesh.isSubsetIndexBufferDynamic", {H(), Number(0), Number(0)}), "true");
    EXPECT_EQ(Subset(0)->GetIndexBuffer()->usage, GFXIndexBuffer::kUsageDynamic);
    EXPECT_EQ(Call("mesh.isSubsetIndexBufferDynamic", {H(), Number(0), Number(1)}), "false");
}

TEST_F(AINative_MeshTest, DestroyingEveryIndexListEitherRebuildsTheVerticesOrLeavesThem)
{
    AddSubsets(2, 3);
    const GFXVertexBuffer* plain = Subset(0)->GetVertexBuffer();
    Call("mesh.destroySubsetIndexBuffers", {H(), Number(0), Boolean(true)});
    EXPECT_EQ(Subset(0)->GetVertexBuffer(), plain);
    EXPECT_EQ(Call("mesh.getSubsetVertexCount", {H(), Number(0)}), "3");

    for (bool rebuild : {false, true})
    {
        ASSERT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(1), Number(0), Number(6)}), "true");
        ASSERT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(1), Number(1), Number(3)}), "true");
        Call("mesh.destroySubsetIndexBuffers", {H(), Number(1), Boolean(rebuild)});
        EXPECT_EQ(Call("mesh.getSubsetLODCount", {H(), Number(1)}), "0") << rebuild;
        EXPECT_EQ(Subset(1)->GetLODCount(), 0u) << rebuild;
        EXPECT_EQ(Call("mesh.getSubsetVertexCount", {H(), Number(1)}), rebuild ? "6" : "3");
    }
}

TEST_F(AINative_MeshTest, ResourceHandlesAreForLoadedMeshesOnlyAndNeverLoad)
{
    EXPECT_EQ(Call("mesh.getResourceHandle", {Text("Rock")}), "nil");
    EXPECT_FALSE(m_factory->IsResourceLoaded(kResourceTypeMesh, String("Rock"), String()));
    EXPECT_EQ(Call("mesh.getResourceHandle", {Nil()}), "nil");

    m_mesh->AddSubset();
    const std::string first = Call("mesh.getResourceHandle", {Text("Built")});
    const std::string second = Call("mesh.getResourceHandle", {Text("Built")});
    ASSERT_EQ(first.substr(0, 1), "h");
    EXPECT_NE(first, second);
    const AIScriptHost::Handle* entry = m_host->GetHandle(std::stoul(second.substr(1)));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind & AIScriptHost::kHandleKindMask, AIScriptHost::kHandleMesh);
    EXPECT_EQ(entry->pointer, m_mesh);
    EXPECT_EQ(Call("mesh.getSubsetCount", {HandleNumber(std::stoul(first.substr(1)))}), "1");

    GFXMesh* numbered = Named<GFXMesh>(kResourceTypeMesh, "7");
    ASSERT_NE(numbered, nullptr);
    EXPECT_NE(Call("mesh.getResourceHandle", {Number(7)}), "nil");
}

TEST_F(AINative_MeshTest, BadHandlesGiveTheDefaultsAndChangeNothing)
{
    AddSubsets(1, 4);
    ASSERT_EQ(Call("mesh.createSubsetIndexBuffer", {H(), Number(0), Number(0), Number(3)}), "true");
    struct Getter
    {
        const char* name;
        std::initializer_list<Value> arguments;
        const char* defaults;
    };
    const Getter getters[] = {
        {"mesh.getSubsetCount", {H()}, "0"},
        {"mesh.getSubsetVertexCount", {H(), Number(0)}, "0"},
        {"mesh.getSubsetIndexCount", {H(), Number(0), Number(0)}, "0"},
        {"mesh.getSubsetLODCount", {H(), Number(0)}, "0"},
        {"mesh.addSubset", {H()}, "false"},
        {"mesh.createSubsetVertexBuffer", {H(), Number(0), Number(8)}, "false"},
        {"mesh.createSubsetIndexBuffer", {H(), Number(0), Number(0), Number(8)}, "false"},
        {"mesh.lockSubsetVertexBuffer", {H(), Number(0), Number(2)}, "false"},
        {"mesh.lockSubsetIndexBuffer", {H(), Number(0), Number(0), Number(2)}, "false"},
        {"mesh.isSubsetVertexBufferDynamic", {H(), Number(0)}, "false"},
        {"mesh.isSubsetIndexBufferDynamic", {H(), Number(0), Number(0)}, "false"},
    };
    for (const Getter& g : getters)
        ExpectBadHandlesGive(g.name, g.arguments, 0, g.defaults);
    const std::pair<const char*, std::initializer_list<Value>> setters[] = {
        {"mesh.removeSubset", {H(), Number(0)}},
        {"mesh.destroySubsetVertexBuffer", {H(), Number(0)}},
        {"mesh.destroySubsetIndexBuffer", {H(), Number(0), Number(0)}},
        {"mesh.destroySubsetIndexBuffers", {H(), Number(0), Boolean(true)}},
        {"mesh.setSubsetVertexBufferDynamic", {H(), Number(0), Boolean(true)}},
        {"mesh.setSubsetIndexBufferDynamic", {H(), Number(0), Number(0), Boolean(true)}},
    };
    for (const auto& s : setters)
        ExpectBadHandlesGive(s.first, s.second, 0, "");
    ASSERT_EQ(m_mesh->GetSubsetCount(), 1u);
    EXPECT_EQ(Subset(0)->GetVertexBuffer()->vertexCount, 4u);
    EXPECT_EQ(Subset(0)->GetVertexBuffer()->usage, GFXVertexBuffer::kUsageStatic);
    EXPECT_EQ(Subset(0)->GetVertexBuffer()->locked, nullptr);
    ASSERT_NE(Subset(0)->GetIndexBuffer(), nullptr);
    EXPECT_EQ(Subset(0)->GetIndexBuffer()->indexCount, 3u);
    EXPECT_EQ(Subset(0)->GetIndexBuffer()->usage, GFXIndexBuffer::kUsageStatic);
}

} // namespace

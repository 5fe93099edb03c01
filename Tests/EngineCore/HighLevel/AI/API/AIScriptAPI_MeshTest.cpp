/*
 * Exercises the mesh script package on run-time meshes created through the shape package, checking
 * results both from Lua and in the native GFXMesh. The fixture leaves the mesh handle in the
 * script global m and its native pointer in m_mesh, and the tests build subsets, then vertex
 * buffers, then index buffers on it. Vertex and index values can be reached only between a lock
 * and an unlock, so the helpers wrap their access in that pair. Further tests cover normals,
 * bounds, morphing and handles of loaded meshes, and a Lua script runs its own checks at the end.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Mesh.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Shape.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

TEST(AIScriptAPI_MeshEntriesTest, ThirtySixRowsAndFourLockConstants)
{
    const AIScriptAPI_Mesh& package = AIScriptAPI_Mesh::GetInstance();
    ASSERT_EQ(package.GetFunctionCount(), 36u);
    ASSERT_EQ(package.GetConstantCount(), 4u);
    // The rows are identical in these three fields, so the loop covers the whole table; names and
    // argument texts are sampled below.
    for (uint32_t i = 0; i < 36; ++i)
    {
        EXPECT_NE(package.GetFunctionAt(i)->function, nullptr) << i;
        EXPECT_EQ(package.GetFunctionAt(i)->flags, 0u) << i;
        EXPECT_STREQ(package.GetFunctionAt(i)->remark, "") << i;
    }
    EXPECT_STREQ(package.GetFunctionAt(0)->name, "getSubsetCount");
    EXPECT_STREQ(package.GetFunctionAt(8)->arguments,
                 "hMesh, nSubset, nLOD, nIndexCount, b32bpi = false, nLODThreshold = 1/(1+nLOD)");
    EXPECT_STREQ(package.GetFunctionAt(20)->returns, "x, y, z");
    EXPECT_STREQ(package.GetFunctionAt(35)->name, "getResourceHandle");
    // Read and write are the bits 1 and 2, and read-write is both, 3. The last name repeats the
    // value 3 and is the only one with nonzero flags. Tests below also pass these modes as plain
    // numbers.
    const struct
    {
        const char* name;
        float value;
        uint32_t flags;
    } constants[] = {{"kLockModeRead", 1, 0}, {"kLockModeWrite", 2, 0}, {"kLockModeReadWrite", 3, 0},
                     {"kLockReadWrite", 3, 1}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(package.GetConstantAt(i)->name, constants[i].name);
        EXPECT_EQ(package.GetConstantAt(i)->value.number, constants[i].value);
        EXPECT_EQ(package.GetConstantAt(i)->flags, constants[i].flags);
    }
}

// Scripts reach m, a run-time mesh shown by the object s (made through
// shape.createRuntimeMesh), and o, an object handle that is no mesh.
class AIScriptAPI_MeshTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        // The shape package is needed as well, since the mesh under test is made by
        // shape.createRuntimeMesh.
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Shape::GetInstance()));
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Mesh::GetInstance()));
        m_shape = NewPlainObject(100);
        Begin();
        // Both names hold the same object; o stands for a valid handle of the wrong kind when it
        // is passed to a mesh function.
        SetHandle("s", AIScriptHost::kHandleObject, m_shape);
        SetHandle("o", AIScriptHost::kHandleObject, m_shape);
        Run("m = shape.createRuntimeMesh(s)");
        // The pointer is borrowed from the mesh instance of the shape object, so that object must
        // go on showing the mesh while a test uses it.
        m_mesh = Shape(m_shape)->GetMeshInstance()->GetMesh();
        ASSERT_NE(m_mesh, nullptr);
    }
    static ObjectShapeAttributes* Shape(Object* object)
    {
        // The cast relies on the kTypeShape slot holding shape attributes, so an object needs them
        // before it is passed in.
        return static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    }
    // A shown run-time mesh (kept by a shape object of its own) in the global.
    Object* NewMesh(const char* global)
    {
        Object* holder = NewPlainObject(200 + static_cast<uint32_t>(m_objects.size()));
        // The global is reused by the next call; the mesh made here stays with the holder object
        // that shows it.
        SetHandle("__holder", AIScriptHost::kHandleObject, holder);
        Run(std::string(global) + " = shape.createRuntimeMesh(__holder)");
        return holder;
    }
    // Subset k of mesh h gets the vertex positions (x, y, z each) under a
    // write lock, through the package.
    void Positions(const std::string& h, int k, const std::vector<float>& xyz)
    {
        // Lock, writes and unlock form one script, so no write falls outside the lock and the
        // unlock uploads the result. std::to_string keeps six decimals, so positions are rounded
        // to a millionth on the way.
        std::string lua = "mesh.lockSubsetVertexBuffer(" + h + ", " + std::to_string(k) + ", mesh.kLockModeWrite) ";
        for (size_t v = 0; v < xyz.size() / 3; ++v)
            lua += "mesh.setSubsetVertexPosition(" + h + ", " + std::to_string(k) + ", " + std::to_string(v) + ", " +
                   std::to_string(xyz[3 * v]) + ", " + std::to_string(xyz[3 * v + 1]) + ", " +
                   std::to_string(xyz[3 * v + 2]) + ") ";
        Run(lua + "mesh.unlockSubsetVertexBuffer(" + h + ", " + std::to_string(k) + ")");
    }
    std::vector<float> Floats(const std::string& expressions)
    {
        // A nil becomes NaN, which fails every EXPECT_NEAR, so an unreadable value can't pass for
        // a number.
        std::vector<float> values;
        for (const std::string& text : Results(expressions))
            values.push_back(text == "nil" ? NAN : std::strtof(text.c_str(), nullptr));
        return values;
    }
    using Texts = std::vector<std::string>;

    Object* m_shape = nullptr;
    GFXMesh* m_mesh = nullptr;
};

TEST_F(AIScriptAPI_MeshTest, SubsetsAndVertexBuffers)
{
    EXPECT_EQ(Result("mesh.getSubsetCount(m)"), "0");
    EXPECT_EQ(Result("mesh.addSubset(m)"), "true");
    EXPECT_EQ(Results("mesh.getSubsetCount(m), mesh.getSubsetVertexCount(m, 0), mesh.getSubsetLODCount(m, 0)"),
              (Texts{"1", "0", "0"}));
    // Both removals name subsets that don't exist. 2^32 would become 0 if it wrapped to 32 bits,
    // and the count below would then be 1, not 2.
    Run("mesh.addSubset(m) mesh.removeSubset(m, 7) mesh.removeSubset(m, 2^32)");
    EXPECT_EQ(Result("mesh.getSubsetCount(m)"), "2");

    EXPECT_EQ(Result("mesh.createSubsetVertexBuffer(m, 1, 4)"), "true");
    const GFXVertexBuffer* vertices = m_mesh->GetSubsetAt(1)->GetVertexBuffer();
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->format, 1);
    // Thirty-two bytes are eight floats: three for the position, three for the normal and two for
    // one set of texture coordinates.
    EXPECT_EQ(vertices->stride, 32);
    EXPECT_EQ(vertices->usage, GFXVertexBuffer::kUsageStatic);
    EXPECT_EQ(Result("mesh.getSubsetVertexCount(m, 1)"), "4");
    Run("mesh.setSubsetVertexBufferDynamic(m, 1, true)");
    EXPECT_EQ(Results("mesh.isSubsetVertexBufferDynamic(m, 1), mesh.isSubsetVertexBufferDynamic(m, 0)"),
              (Texts{"true", "false"}));
    // Later subsets move down by one, so the four vertices of former subset 1 are now found at
    // index 0. Scripts must not keep subset numbers across a removal.
    Run("mesh.removeSubset(m, 0)");
    EXPECT_EQ(Results("mesh.getSubsetCount(m), mesh.getSubsetVertexCount(m, 0)"), (Texts{"1", "4"}));
    // Only the buffer goes; the subset stays and is still counted at the end of the test.
    Run("mesh.destroySubsetVertexBuffer(m, 0)");
    EXPECT_EQ(Result("mesh.getSubsetVertexCount(m, 0)"), "0");

    // Bad handles, wrong kinds and missing subsets.
    for (const char* h : {"nil", "o", "handle(9999)", "0"})
    {
        // The object handle is included because a live handle of another kind must be refused just
        // like a forged or nil one.
        const std::string t = h;
        EXPECT_EQ(Results("mesh.addSubset(" + t + "), mesh.getSubsetCount(" + t + "), mesh.createSubsetVertexBuffer(" +
                          t + ", 0, 3)"),
                  (Texts{"false", "0", "false"}))
            << t;
    }
    EXPECT_EQ(Result("mesh.createSubsetVertexBuffer(m, 1, 3)"), "false");
    EXPECT_EQ(Result("mesh.getSubsetCount(m)"), "1");
}

TEST_F(AIScriptAPI_MeshTest, IndexBuffersFollowTheLevelOfDetailRules)
{
    Run("mesh.addSubset(m) mesh.createSubsetVertexBuffer(m, 0, 12)");
    const GFXMeshSubset* subset = m_mesh->GetSubsetAt(0);
    // The steps run in order on one subset, and each expected count builds on the steps before it.
    // A level can be replaced or appended directly after the last one, but no gap may arise: with
    // levels 0 and 1 present, 3 is refused and 2 accepted.
    const struct
    {
        const char* call;
        const char* ok;
        const char* lodCount;
    } steps[] = {
        {"mesh.createSubsetIndexBuffer(m, 0, 1, 12)", "false", "0"}, // no main list yet
        {"mesh.createSubsetIndexBuffer(m, 0, 0, 30)", "true", "1"},
        {"mesh.createSubsetIndexBuffer(m, 0, 1, 12)", "true", "2"}, // appends, threshold 1/2
        {"mesh.createSubsetIndexBuffer(m, 0, 3, 12)", "false", "2"}, // past L + 1
        {"mesh.createSubsetIndexBuffer(m, 0, 2, 6, true, 0.1)", "true", "3"},
        {"mesh.createSubsetIndexBuffer(m, 0, 1, 9)", "true", "3"}, // replaces, threshold 1/2 again
        {"mesh.createSubsetIndexBuffer(m, 9, 0, 3)", "false", "3"},
    };
    for (const auto& step : steps)
    {
        EXPECT_EQ(Result(step.call), step.ok) << step.call;
        EXPECT_EQ(Result("mesh.getSubsetLODCount(m, 0)"), step.lodCount) << step.call;
    }
    // Scripts count the main list as level 0, while the native list holds only the further levels.
    // Script level n is therefore native entry n - 1, and a script count of 3 means 2 here.
    ASSERT_EQ(subset->GetLODCount(), 2u);
    // Without a given threshold level 1 gets 1 / (1 + 1) = 0.5, and replacing the level restores
    // that default. Level 2 keeps the 0.1 it was passed instead of 1 / 3.
    EXPECT_EQ(subset->GetLODAt(0).threshold, 0.5f);
    EXPECT_NEAR(subset->GetLODAt(1).threshold, 0.1f, 1e-7f);
    // Indices take two bytes unless the call asks for 32 bits, so levels of one subset can differ
    // in index size.
    EXPECT_EQ(subset->GetIndexBuffer()->indexSize, 2);
    EXPECT_EQ(subset->GetLODAt(1).indexBuffer->indexSize, 4);
    EXPECT_EQ(Results("mesh.getSubsetIndexCount(m, 0, 0), mesh.getSubsetIndexCount(m, 0, 1), "
                      "mesh.getSubsetIndexCount(m, 0, 2), mesh.getSubsetIndexCount(m, 0, 5)"),
              (Texts{"30", "9", "6", "0"}));
    Run("mesh.setSubsetIndexBufferDynamic(m, 0, 2, true)");
    EXPECT_EQ(Results("mesh.isSubsetIndexBufferDynamic(m, 0, 2), mesh.isSubsetIndexBufferDynamic(m, 0, 0), "
                      "mesh.isSubsetIndexBufferDynamic(m, 0, 7)"),
              (Texts{"true", "false", "false"}));

    // Removing one LOD empties its entry; the main list makes the subset unindexed.
    Run("mesh.destroySubsetIndexBuffer(m, 0, 1) mesh.destroySubsetIndexBuffer(m, 0, 3)");
    // The emptied level keeps its place, so level 2 isn't renumbered and the count stays 3. Level
    // 3 doesn't exist, and removing it changes nothing.
    EXPECT_EQ(Results("mesh.getSubsetIndexCount(m, 0, 1), mesh.getSubsetLODCount(m, 0)"), (Texts{"0", "3"}));
    Run("mesh.destroySubsetIndexBuffer(m, 0, 0)");
    EXPECT_FALSE(subset->GetFlags() & GFXMeshSubset::kFlagIndexed);
    // The script count drops to 0 together with the main list, whatever further levels there were.
    // The native list is checked only after the call that destroys the index buffers together.
    EXPECT_EQ(Result("mesh.getSubsetLODCount(m, 0)"), "0");
    Run("mesh.destroySubsetIndexBuffers(m, 0, false)");
    EXPECT_EQ(subset->GetLODCount(), 0u);
    EXPECT_EQ(Result("mesh.getSubsetVertexCount(m, 0)"), "12") << "vertices kept in their order";
}

TEST_F(AIScriptAPI_MeshTest, IndexValuesAreReachedThroughTheLock)
{
    // Level 0 has 32-bit indices and level 1 has 16-bit ones, so the same value can be stored
    // whole in one and cut short in the other.
    Run("mesh.addSubset(m) mesh.createSubsetVertexBuffer(m, 0, 3) mesh.createSubsetIndexBuffer(m, 0, 0, 3, true)"
        " mesh.createSubsetIndexBuffer(m, 0, 1, 3)");
    // Unlocked: nothing is written or read.
    Run("mesh.setSubsetIndexValue(m, 0, 0, 1, 70000)");
    EXPECT_EQ(Result("mesh.getSubsetIndexValue(m, 0, 0, 1)"), "nil");
    EXPECT_EQ(m_mesh->GetSubsetAt(0)->GetIndexBuffer()->IndexAt(1), 0u);

    // Level 1 is locked with mode 2, write only, and its values can still be read back below.
    Run("mesh.lockSubsetIndexBuffer(m, 0, 0, mesh.kLockModeReadWrite) mesh.lockSubsetIndexBuffer(m, 0, 1, 2)"
        " mesh.setSubsetIndexValue(m, 0, 0, 1, 70000) mesh.setSubsetIndexValue(m, 0, 1, 1, 70000)");
    // 70000 doesn't fit in 16 bits; what remains is 70000 - 65536 = 4464.
    EXPECT_EQ(Results("mesh.getSubsetIndexValue(m, 0, 0, 1), mesh.getSubsetIndexValue(m, 0, 1, 1)"),
              (Texts{"70000", "4464"}));
    // Past the indices, the levels or the subsets: nil, and nothing written.
    for (const char* at : {"0, 0, 3", "0, 0, 1e9", "0, 0, 1/0", "0, 2, 0", "0, 9, 0", "1, 0, 0", "2^32, 0, 0"})
    {
        // Huge and infinite numbers must not wrap or convert into a valid index: 2^32 as a subset
        // would otherwise reach subset 0 and give a value instead of nil.
        Run(std::string("mesh.setSubsetIndexValue(m, ") + at + ", 5)");
        EXPECT_EQ(Result(std::string("mesh.getSubsetIndexValue(m, ") + at + ")"), "nil") << at;
    }
    // NaN reads as index 0.
    Run("mesh.setSubsetIndexValue(m, 0, 0, 0/0, 2)");
    EXPECT_EQ(Result("mesh.getSubsetIndexValue(m, 0, 0, 0)"), "2");
    Run("mesh.unlockSubsetIndexBuffer(m, 0, 0) mesh.unlockSubsetIndexBuffer(m, 0, 1)");
    // The native buffers keep the values after the unlock, and the cleared pointer shows that the
    // lock has been released.
    EXPECT_EQ(m_mesh->GetSubsetAt(0)->GetIndexBuffer()->IndexAt(1), 70000u);
    EXPECT_EQ(m_mesh->GetSubsetAt(0)->GetLODAt(0).indexBuffer->IndexAt(1), 4464u);
    EXPECT_EQ(m_mesh->GetSubsetAt(0)->GetIndexBuffer()->locked, nullptr);
}

TEST_F(AIScriptAPI_MeshTest, VertexElementsAreReachedThroughTheLock)
{
    // Subset 1 is left without a vertex buffer, for the cases that need a subset that exists but
    // can't be locked.
    Run("mesh.addSubset(m) mesh.createSubsetVertexBuffer(m, 0, 3) mesh.addSubset(m)");
    const GFXVertexBuffer* vertices = m_mesh->GetSubsetAt(0)->GetVertexBuffer();
    const Texts nil3 = {"nil", "nil", "nil"};
    EXPECT_EQ(Results("mesh.getSubsetVertexPosition(m, 0, 0)"), nil3) << "unlocked";

    // The write-only mode is enough for reading too, as the getters below show.
    EXPECT_EQ(Result("mesh.lockSubsetVertexBuffer(m, 0, mesh.kLockModeWrite)"), "true");
    Run("mesh.setSubsetVertexPosition(m, 0, 2, 1, 2, 3) mesh.setSubsetVertexNormal(m, 0, 2, 0, 1, 0)"
        " mesh.setSubsetVertexTexCoord(m, 0, 2, 0, 0.25, 0.75)");
    EXPECT_EQ(Results("mesh.getSubsetVertexPosition(m, 0, 2)"), (Texts{"1", "2", "3"}));
    EXPECT_EQ(Results("mesh.getSubsetVertexNormal(m, 0, 2)"), (Texts{"0", "1", "0"}));
    // Sets are taken modulo 256.
    EXPECT_EQ(Results("mesh.getSubsetVertexTexCoord(m, 0, 2, 256)"), (Texts{"0.25", "0.75"}));
    // Hostile: past the vertices, a set the format lacks, no vertex buffer,
    // no subset, a handle of another kind.
    for (const char* at : {"m, 0, 3", "m, 0, 1e9", "m, 0, 2^32", "m, 1, 0", "m, 5, 0", "o, 0, 0", "nil, 0, 0"})
    {
        const std::string a = at;
        // If one of these writes landed in vertex 2, the nines would show up in the comparison of
        // the stored floats further down.
        Run("mesh.setSubsetVertexPosition(" + a + ", 9, 9, 9) mesh.setSubsetVertexNormal(" + a + ", 9, 9, 9)");
        EXPECT_EQ(Results("mesh.getSubsetVertexPosition(" + a + ")"), nil3) << a;
        EXPECT_EQ(Results("mesh.getSubsetVertexNormal(" + a + ")"), nil3) << a;
        EXPECT_EQ(Results("mesh.getSubsetVertexTexCoord(" + a + ", 0)"), (Texts{"nil", "nil"})) << a;
    }
    Run("mesh.setSubsetVertexTexCoord(m, 0, 2, 1, 9, 9)");
    EXPECT_EQ(Results("mesh.getSubsetVertexTexCoord(m, 0, 2, 1)"), (Texts{"nil", "nil"}));
    Run("mesh.unlockSubsetVertexBuffer(m, 0)");
    // Exactly one upload: neither the creation of the buffer nor the single writes count, only the
    // unlock after a write lock.
    EXPECT_EQ(vertices->uploadCount, 1u);
    // Vertex 2 starts at byte 2 * 32 = 64. The eight floats from there are its whole record:
    // position, normal, texture coordinates.
    const float* stored = reinterpret_cast<const float*>(vertices->memory + 2 * vertices->stride);
    EXPECT_EQ(std::vector<float>(stored, stored + 8), (std::vector<float>{1, 2, 3, 0, 1, 0, 0.25f, 0.75f}));

    // A read lock never uploads; writes under it reach memory only.
    Run("mesh.lockSubsetVertexBuffer(m, 0, mesh.kLockModeRead) mesh.setSubsetVertexPosition(m, 0, 0, 5, 5, 5)"
        " mesh.unlockSubsetVertexBuffer(m, 0)");
    EXPECT_EQ(vertices->uploadCount, 1u);
    // Sixteen floats back from vertex 2 is two strides of eight, the x of vertex 0. The write
    // under the read lock is in memory although nothing was uploaded.
    EXPECT_EQ(stored[-16], 5.0f);
    EXPECT_EQ(Results("mesh.getSubsetVertexPosition(m, 0, 0)"), nil3) << "unlocked again";
    EXPECT_EQ(Result("mesh.lockSubsetVertexBuffer(m, 1, 2)"), "false");
}

// Two triangles folded along the y axis so that their normals are 178.5
// degrees apart; the shared edge's vertices are welded only at 179.
TEST_F(AIScriptAPI_MeshTest, NormalsAreSmoothedByTheRoundedAngle)
{
    // This is 1.5 degrees in radians. The first triangle faces +z and the second has the normal
    // (sin, 0, -cos) of this angle, which puts the two 180 - 1.5 = 178.5 degrees apart.
    const float fold = 1.5f * 0.017453292f;
    Run("mesh.addSubset(m) mesh.createSubsetVertexBuffer(m, 0, 6)");
    // The triangles share no vertices, only positions: 0 and 3 both lie at the origin, 2 and 4
    // both at (0, 1, 0). Whether these pairs get equal normals shows whether they were smoothed.
    Positions("m", 0, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, std::cos(fold), 0, std::sin(fold)});
    const GFXVertexBuffer* vertices = m_mesh->GetSubsetAt(0)->GetVertexBuffer();
    auto normal = [&](uint32_t v) {
        // Read directly from the buffer's memory, so no script lock is needed around these checks.
        const float* n = reinterpret_cast<const float*>(vertices->memory + v * vertices->stride + vertices->normalOffset);
        return std::vector<float>(n, n + 3);
    };
    auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
        return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]) < 1e-4f;
    };
    // The angle is rounded to whole degrees first: 178.5 becomes 178, less than the fold, and
    // 178.6 becomes 179, more than it.
    Run("mesh.computeSubsetVertexNormals(m, 0, 178.5)");
    EXPECT_NEAR(normal(0)[2], 1.0f, 1e-4f);
    // The z of the second normal is -cos(1.5 degrees), about -0.99966, which is why the tolerance
    // is wider than for the first.
    EXPECT_NEAR(normal(3)[2], -1.0f, 1e-3f);
    EXPECT_FALSE(same(normal(0), normal(3))) << "178 degrees keeps the fold";
    Run("mesh.computeSubsetVertexNormals(m, 0, 178.6)");
    EXPECT_TRUE(same(normal(0), normal(3))) << "179 degrees shares every normal";
    EXPECT_TRUE(same(normal(2), normal(4)));
    Run("mesh.computeSubsetVertexNormals(m, 0, 0/0) mesh.computeSubsetVertexNormals(m, 4, 30)");
    EXPECT_FALSE(same(normal(0), normal(3))) << "NaN smooths nothing";
}

TEST_F(AIScriptAPI_MeshTest, TangentsAndBoundingVolumes)
{
    Run("mesh.addSubset(m) mesh.createSubsetVertexBuffer(m, 0, 3)");
    Positions("m", 0, {0, 0, 0, 2, 0, 0, 0, 4, -1});
    // Tangents follow the directions in which the texture coordinates grow, so the corners need
    // coordinates that span an area: (1, 0) and (0, 1) are written and vertex 0 is left as it was.
    // The normals are computed before the tangents.
    Run("mesh.lockSubsetVertexBuffer(m, 0, 3) mesh.setSubsetVertexTexCoord(m, 0, 1, 0, 1, 0)"
        " mesh.setSubsetVertexTexCoord(m, 0, 2, 0, 0, 1) mesh.unlockSubsetVertexBuffer(m, 0)"
        " mesh.computeSubsetVertexNormals(m, 0, 30) mesh.computeSubsetVertexTangents(m, 0)");
    EXPECT_NE(m_mesh->GetSubsetAt(0)->GetTangentBuffer(), nullptr);

    Run("mesh.updateBoundingVolumes(m)");
    // The lowest z, -1, and the highest y, 4, both come from the third vertex, so the box was
    // built from the written positions.
    EXPECT_EQ(m_mesh->GetBox().min.z, -1.0f);
    EXPECT_EQ(m_mesh->GetBox().max.y, 4.0f);
    Run("mesh.setSubsetBoundingBox(m, 0, -5, -5, -5, 1, 2, 3)");
    EXPECT_EQ(m_mesh->GetSubsetAt(0)->GetBoundingBox().min.x, -5.0f);
    // Setting a subset's box also refreshes the box of the whole mesh, without a further
    // updateBoundingVolumes call.
    EXPECT_EQ(m_mesh->GetBox().max.z, 3.0f);
    // The mesh has no subset 1 and o is no mesh, so neither call may move the box.
    Run("mesh.setSubsetBoundingBox(m, 1, 9, 9, 9, 9, 9, 9) mesh.updateBoundingVolumes(o)");
    EXPECT_EQ(m_mesh->GetBox().max.z, 3.0f);
}

// Objects that show the mesh in a user's current scene recompute their
// bounds; a scene no user is in is not walked.
TEST_F(AIScriptAPI_MeshTest, BoundsChangesReachTheUsersScenes)
{
    Scene* here = NewScene("Here");
    Scene* elsewhere = NewScene("Elsewhere");
    GamePlayer* player = NewUser(7, {});
    ASSERT_NE(player, nullptr);
    // The user's current scene is what makes this scene get walked; the other scene has no user.
    player->SetScene(here);
    // Three situations are told apart: the mesh in the user's scene, the same mesh in a scene
    // without users, and an object in the user's scene that doesn't show the mesh.
    Object* seen = NewPlainObject(300, 0, here);
    Object* unseen = NewPlainObject(301, 0, elsewhere);
    Object* other = NewPlainObject(302, 0, here);
    for (Object* object : {seen, unseen, other})
        ASSERT_TRUE(object->CreateAttributes(Object::kTypeShape, true));
    for (Object* object : {seen, unseen})
        ASSERT_TRUE(Shape(object)->SetMesh(m_mesh));
    Run("mesh.addSubset(m) mesh.createSubsetVertexBuffer(m, 0, 3)");
    for (const char* call : {"mesh.updateBoundingVolumes(m)", "mesh.setSubsetBoundingBox(m, 0, 0, 0, 0, 1, 1, 1)"})
    {
        // The flag stays set once raised, so it is cleared before each call to tie the result to
        // that call alone.
        for (Object* object : {seen, unseen, other})
            object->ClearStateFlag(Object::kStateBoundingVolumesStale);
        Run(call);
        EXPECT_TRUE(seen->GetState() & Object::kStateBoundingVolumesStale) << call;
        EXPECT_FALSE(unseen->GetState() & Object::kStateBoundingVolumesStale) << call;
        EXPECT_FALSE(other->GetState() & Object::kStateBoundingVolumesStale) << call;
    }
    player->SetScene(nullptr);
}

TEST_F(AIScriptAPI_MeshTest, MorphsBlendBetweenTwoMeshes)
{
    NewMesh("base");
    NewMesh("target");
    for (const char* h : {"m", "base", "target"})
        Run(std::string("mesh.addSubset(") + h + ") mesh.createSubsetVertexBuffer(" + h + ", 0, 2)");
    // The first vertex has 2 units to travel and the second only 0.05, so a distance limit between
    // the two treats them differently.
    Positions("base", 0, {0, 0, 0, 1, 1, 1});
    Positions("target", 0, {2, 0, 0, 1, 1, 1.05f});
    // The helper below begins with an unlock, so its first use needs this lock to be open already.
    Run("mesh.lockSubsetVertexBuffer(m, 0, 1)");
    auto positions = [&](const std::string& morph) {
        // Morphs run while the destination is unlocked; the lock is taken again because positions
        // read as nil without it.
        Run("mesh.unlockSubsetVertexBuffer(m, 0) " + morph + " mesh.lockSubsetVertexBuffer(m, 0, 1)");
        std::vector<float> both = Floats("mesh.getSubsetVertexPosition(m, 0, 0)");
        for (float f : Floats("mesh.getSubsetVertexPosition(m, 0, 1)"))
            both.push_back(f);
        return both;
    };
    auto expectNear = [](const std::vector<float>& got, const std::vector<float>& want, const char* what) {
        // The assertion leaves only this lambda, but it does so before the loop could index past
        // the shorter list.
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " [" << i << "]";
    };
    // Halfway, the first vertex has moved 1 of its 2 units and the second 0.025 of its 0.05.
    expectNear(positions("mesh.morphSubsetVertexPositions(m, 0, base, 0, target, 0, 0.5)"), {1, 0, 0, 1, 1, 1.025f},
               "halfway");
    expectNear(positions("mesh.morphSubsetVertexPositions(m, 0, base, 0, target, 0, 2)"), {2, 0, 0, 1, 1, 1.05f},
               "clamped to the target");
    expectNear(positions("mesh.morphSubsetVertexPositions(m, 0, base, 0, target, 0, 0/0)"), {0, 0, 0, 1, 1, 1},
               "NaN stays at the base");
    // At most 0.1 from the base: the first vertex is held back, the second
    // (0.05 away) arrives.
    expectNear(positions("mesh.morphSubsetVertexPositionsAbsolute(m, 0, base, 0, target, 0, 0.1)"),
               {0.1f, 0, 0, 1, 1, 1.05f}, "absolute");
    // This also puts m back on the base positions, which the refused calls below are compared
    // against.
    expectNear(positions("mesh.morphSubsetVertexPositionsAbsolute(m, 0, base, 0, target, 0, 0)"), {0, 0, 0, 1, 1, 1},
               "no distance copies the base");

    // Subsets out of range, missing buffers and bad handles do nothing.
    Run("mesh.addSubset(m)");
    // Each text gives destination, base and target, each followed by its subset. They run at
    // weight 1, so a call accepted by mistake would move the first vertex to 2 and be noticed.
    for (const char* call : {"m, 0, base, 5, target, 0", "m, 0, base, 0, target, 2^32", "m, 9, base, 0, target, 0",
                             "m, 1, base, 0, target, 0", "m, 0, o, 0, target, 0", "m, 0, base, 0, nil, 0"})
        expectNear(positions(std::string("mesh.morphSubsetVertexPositions(") + call +
                             ", 1) mesh.morphSubsetVertexNormals(" + call + ", 1) mesh.morphSubsetVertexTangents(" +
                             call + ", 1)"),
                   {0, 0, 0, 1, 1, 1}, call);
    Run("mesh.unlockSubsetVertexBuffer(m, 0)");
}

TEST_F(AIScriptAPI_MeshTest, ResourceHandlesAreForLoadedMeshesOnly)
{
    EXPECT_EQ(Result("mesh.getResourceHandle('Rock')"), "nil");
    // Asking for the handle must not load the mesh as a side effect.
    EXPECT_FALSE(m_factory->IsResourceLoaded(kResourceTypeMesh, String("Rock"), String()));
    GFXMesh* rock = Named<GFXMesh>(kResourceTypeMesh, "Rock");
    ASSERT_NE(rock, nullptr);
    rock->AddSubset();
    // The handle works with the other mesh functions: it reports the subset that was added
    // natively.
    EXPECT_EQ(Results("mesh.getSubsetCount(mesh.getResourceHandle('Rock'))"), (Texts{"1"}));
    EXPECT_EQ(Result("mesh.getResourceHandle(nil)"), "nil");
}

TEST_F(AIScriptAPI_MeshTest, ScriptedMeshPackage)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPIMesh.lua");
    // A script that stopped early would report no failures either, so a minimum number of
    // completed checks is required as well.
    EXPECT_GT(outcome.checks, 10);
    // Comparing with an empty list, not just its size, makes a failing run print the script's own
    // messages.
    EXPECT_EQ(outcome.failures, std::vector<std::string>{});
}

} // namespace

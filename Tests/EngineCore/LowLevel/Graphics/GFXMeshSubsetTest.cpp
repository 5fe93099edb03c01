/*
 * Checks mesh subsets from two directions. Some tests build the bytes of a mesh file, often
 * damaging or varying them, load it through the fixture and look at the subsets that come out,
 * including a save and reload. The others fill a GFXMeshSubset directly and run its tools on it:
 * levels of detail, normals, tangents, welding, deindexing, expanded buffers, culling trees,
 * morphing and copying. Buffers and meshes are reference counted, so a test releases what it made
 * or loaded, even after handing a buffer to a subset. Allocation failures are switched on globally
 * through Memory and must be switched off again before a test goes on.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include "GFXMeshTestSupport.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace MeshTest;

namespace {

// Gives these tests a suite name of their own; their set-up comes from MeshFileTest.
class GFXMeshSubsetTest : public MeshFileTest
{
};

// Builds a one-triangle record that carries its joints twice, as names and as keys. The two lists
// agree on the first joint but the second key is plain 77 instead of a CRC computed from "Knee",
// so a test can tell from the loaded keys which list was read. The flags are stored as given,
// which lets callers claim any feature bit.
SubsetBytes Skinned(uint32_t flags)
{
    SubsetBytes s;
    s.flags = flags;
    s.vertices = AtPositions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    s.jointNames = {"Hip", "Knee"};
    s.jointKeys = {ComputeCRC32OfString("Hip"), 77};
    return s;
}

TEST_F(GFXMeshSubsetTest, JointsOfARecordFollowTheMeshVersion)
{
    // The expected keys come from a separate CRC implementation, so an error in
    // ComputeCRC32OfString can't hide by appearing on both sides of the comparison.
    const std::vector<uint32_t> crcs = PythonCRC32({"Hip", "Knee"});
    ASSERT_EQ(crcs.size(), 2u);
    // Version 6 takes the names and hashes them, giving the CRC of "Knee" as second key; version 7
    // takes the stored keys, giving 77.
    const struct
    {
        uint8_t version;
        std::vector<uint32_t> keys;
    } kCases[] = {
        {5, {}}, // flag 0x4 predates joint lists: nothing is read
        {6, {crcs[0], crcs[1]}},
        {7, {crcs[0], 77}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.version);
        MeshBytes m;
        m.subsets = {Skinned(0x4), Skinned(0)};
        // Different positions from the first record's, so that a reader which stops too early or
        // too late in record 0 can't produce the expected (0, 0, 5) for vertex 2 by reading the
        // first triangle again.
        m.subsets[1].vertices = AtPositions({{5, 0, 0}, {0, 5, 0}, {0, 0, 5}});
        GFXMesh* mesh = Load("v" + std::to_string(c.version), MeshFile(c.version, m));
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetSubsetCount(), 2u);
        const GFXMeshSubset* subset = mesh->GetSubsetAt(0);
        EXPECT_EQ(subset->IsSkinned(), !c.keys.empty());
        std::vector<uint32_t> keys;
        for (uint32_t i = 0; i < subset->GetJointCount(); ++i)
        {
            keys.push_back(subset->GetJointAt(i).key);
            // A freshly loaded joint has a key but keeps 255 as its index.
            EXPECT_EQ(subset->GetJointAt(i).index, 255u);
        }
        EXPECT_EQ(keys, c.keys);
        // The record after it is read whole.
        EXPECT_EQ(Position(mesh->GetSubsetAt(1)->GetVertexBuffer(), 2), Vector3(0, 0, 5));
        mesh->Release();
    }
}

// A joint count larger than the record was cut to the bytes left, and the
// box's bytes (then the next record's) were read as joint keys.
TEST_F(GFXMeshSubsetTest, AJointCountPastTheRecordReadTheBoxAsJoints)
{
    // An expected subset count of 0 means the mesh itself still loads but the bad record is
    // refused. With a record after it, that one is dropped too, since a record whose length can't
    // be trusted gives no start for the next.
    struct Case
    {
        const char* name;
        uint32_t count;
        bool recordAfter;
        uint32_t subsets;
    } cases[] = {
        {"the count written", 2, true, 2},
        // The last record: the third key would be the box's first float.
        {"one more than the last record holds", 3, false, 0},
        {"all ones", 0xFFFFFFFFu, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeshBytes m;
        m.subsets = {Skinned(0x4)};
        if (c.recordAfter)
            m.subsets.push_back(Skinned(0));
        // The box follows the joint keys in the record, so an intact (1, 2, 3) shows that reading
        // stopped after exactly two keys.
        m.subsets[0].boxMin = Vector3(1, 2, 3);
        std::string bytes = MeshFile(10, m);
        // The count sits right before the two keys.
        const std::string keys = [] {
            BinaryWriter w;
            w.U32(ComputeCRC32OfString("Hip"));
            w.U32(77);
            return w.bytes;
        }();
        // Finds the list by its content instead of a fixed offset: the eight bytes of the Hip key
        // and 77 as written by the same BinaryWriter.
        const size_t at = bytes.find(keys);
        ASSERT_NE(at, std::string::npos);
        BinaryWriter count;
        count.U32(c.count);
        // Overwrites four bytes with four, so the file keeps its length and only the count
        // disagrees with what follows it.
        bytes.replace(at - 4, 4, count.bytes);
        LogCapture::Clear();
        GFXMesh* mesh = Load(std::string("joints") + std::to_string(c.count), bytes);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetSubsetCount(), c.subsets);
        if (c.subsets)
        {
            EXPECT_EQ(mesh->GetSubsetAt(0)->GetJointCount(), 2u);
            EXPECT_EQ(mesh->GetSubsetAt(0)->GetBoundingBox().min, Vector3(1, 2, 3));
        }
        else
        {
            EXPECT_TRUE(LogCapture::Contains('W', "lists more joints than its record holds"));
        }
        mesh->Release();
    }
}

// Whatever a file's joint lists load as is what a save writes and a reload
// reads again, also when a damaged list refused its subset record.
TEST_F(GFXMeshSubsetTest, JointListsSaveAndReloadTheSame)
{
    MeshBytes m;
    m.flags = 0x1;
    m.skeleton = "Nowhere";
    m.subsets = {Skinned(0x4), Skinned(0x4), Skinned(0x4)};
    // The keys 5, 6, 7 differ from the neighbouring records' keys, which lets the search below hit
    // the middle record.
    m.subsets[1].jointKeys = {5, 6, 7};
    m.subsets[1].jointNames = {"A", "B", "C"};
    std::string damaged = MeshFile(10, m);
    BinaryWriter threeKeys;
    // The count 3 followed by its three keys, as they stand in the file.
    for (uint32_t k : {3u, 5u, 6u, 7u})
        threeKeys.U32(k);
    // Replaces only the leading count. Record 0 comes before the damage and still loads, while
    // records 1 and 2 are lost, hence one expected subset in that case.
    damaged.replace(damaged.find(threeKeys.bytes), 4, std::string("\xFF\xFF\xFF\xFF", 4));
    // Version 10 loads the stored keys and version 6 hashes the names, so both ways of reading a
    // joint list go through the same round trip.
    const struct
    {
        const char* name;
        std::string bytes;
        uint32_t subsets;
    } cases[] = {
        {"keys", MeshFile(10, m), 3},
        {"names", MeshFile(6, m), 3},
        {"a count past the file", damaged, 1},
    };
    int file = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "trip" + std::to_string(file++);
        GFXMesh* mesh = Load(name, c.bytes);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetSubsetCount(), c.subsets);
        std::vector<std::vector<uint32_t>> loaded;
        std::string saved[2];
        // Round 0 notes the keys from the first load, saves and reloads. Round 1 sees the reloaded
        // mesh, compares its keys with those, and saves again, so the two saved files can be
        // compared byte for byte.
        for (int round = 0; round < 2; ++round)
        {
            std::vector<std::vector<uint32_t>> keys;
            for (uint32_t s = 0; s < mesh->GetSubsetCount(); ++s)
            {
                keys.emplace_back();
                for (uint32_t j = 0; j < mesh->GetSubsetAt(s)->GetJointCount(); ++j)
                    keys.back().push_back(mesh->GetSubsetAt(s)->GetJointAt(j).key);
            }
            if (round == 0)
                loaded = keys;
            else
                EXPECT_EQ(keys, loaded);
            // Saving has to come before the reload, as the next round is meant to see what the
            // save wrote. The file is read in between, while it holds this round's bytes.
            ASSERT_TRUE(mesh->Save(String()));
            saved[round] = CommandOracle::ReadFile(m_home + "Resources/Meshes/" + name + ".msh");
            ASSERT_TRUE(mesh->Reload());
        }
        EXPECT_EQ(saved[0], saved[1]);
        EXPECT_EQ(loaded[0].size(), 2u);
        // The damaged file leaves a single subset, so there is no loaded[1] to look at.
        if (c.subsets > 1)
        {
            EXPECT_EQ(loaded[1].size(), 3u);
        }
        mesh->Release();
    }
}

TEST_F(GFXMeshSubsetTest, TangentsAreReadFromVersionEightAndOnlyOnePerVertex)
{
    // The records have three vertices. Version 7 drops even a matching count of 3; version 8 keeps
    // 3 but refuses 2; version 10 refuses 4. Both too few and too many are covered.
    const struct
    {
        uint8_t version;
        uint32_t tangents;
        bool kept;
    } kCases[] = {{7, 3, false}, {8, 3, true}, {8, 2, false}, {10, 4, false}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.tangents));
        MeshBytes m;
        m.subsets = {Skinned(0x10), Skinned(0)};
        m.subsets[0].tangentCount = c.tangents;
        m.subsets[1].vertices = AtPositions({{5, 0, 0}, {0, 5, 0}, {0, 0, 5}});
        GFXMesh* mesh = Load("t" + std::to_string(c.version) + std::to_string(c.tangents), MeshFile(c.version, m));
        ASSERT_NE(mesh, nullptr);
        const GFXMeshSubset* subset = mesh->GetSubsetAt(0);
        EXPECT_EQ(subset->GetTangentBuffer() != nullptr, c.kept);
        // The record asks for tangents through its flags in each case, so the loader has to clear
        // the bit when it drops them; otherwise the flag would promise a buffer that isn't there.
        EXPECT_EQ((subset->GetFlags() & GFXMeshSubset::kFlagHasTangents) != 0, c.kept);
        // Refused tangents must not shift the reading position: the next record still has to give
        // its own third vertex.
        EXPECT_EQ(Position(mesh->GetSubsetAt(1)->GetVertexBuffer(), 2), Vector3(0, 0, 5));
        mesh->Release();
    }
}

// Each allocation of a new level failing in turn: a level is reported made
// exactly when the subset has it.
TEST_F(GFXMeshSubsetTest, ANewLevelIsReportedOnlyWhenTheSubsetKeepsIt)
{
    bool everFailed = false;
    // Lets that many allocations succeed and then fails one. Once the number exceeds what the call
    // needs, nothing fails and the level is made, so the loop covers both outcomes.
    for (int successes = 0; successes < 16; ++successes)
    {
        GFXMeshSubset subset;
        Fill(subset, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
        Memory::FailAllocationsAfter(successes, 1);
        const bool made = subset.CreateIndexBufferOfLevel(1, 2, 3, 0.5f);
        // Switched off before the checks, so the failure can hit only the call above.
        Memory::FailAllocationsAfter(-1);
        EXPECT_EQ(made, subset.GetIndexBufferOfLevel(1) != nullptr) << successes;
        everFailed = everFailed || !made;
    }
    // Without this the loop would pass even if the failure never reached an allocation of the new
    // level.
    EXPECT_TRUE(everFailed);
}

TEST_F(GFXMeshSubsetTest, LevelOfDetailWalksTheThresholdsInOrder)
{
    GFXMeshSubset subset;
    Fill(subset, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    // NewIndices hands back a buffer with one reference, owned by the test. AddLOD and SetLOD take
    // references of their own, which the counts below rely on.
    GFXIndexBuffer* lods[3] = {NewIndices({0, 1, 2}), NewIndices({0, 2, 1}), NewIndices({1, 2, 0})};
    EXPECT_EQ(subset.GetIndexBufferForLOD(0.1f), subset.GetIndexBuffer());
    // A null buffer adds no level. Had its threshold of 0.9 been stored, the value 0.6 below would
    // no longer give the base index buffer.
    subset.AddLOD(nullptr, 0.9f);
    subset.AddLOD(lods[0], 0.5f);
    subset.AddLOD(lods[1], 0.333f);
    subset.AddLOD(lods[2], 0.25f);
    // A level applies when the value is strictly below its threshold, and the last such level
    // wins. So 0.5 still gives the base buffer, 0.4 is below 0.5 only and gives lods[0], 0.3 is
    // also below 0.333 and gives lods[1], and 0.1 is below all three.
    const struct
    {
        float value;
        GFXIndexBuffer* expected;
    } kCases[] = {{0.6f, subset.GetIndexBuffer()}, {0.5f, subset.GetIndexBuffer()}, {0.4f, lods[0]},
                  {0.3f, lods[1]}, {0.1f, lods[2]}};
    for (const auto& c : kCases)
        EXPECT_EQ(subset.GetIndexBufferForLOD(c.value), c.expected) << c.value;
    // There are three levels, so index 7 is out of range and must change nothing.
    subset.SetLOD(7, nullptr, 0.0f);
    // Replaces the first level. The thresholds are now 0.8, 0.333 and 0.25, so 0.6 picks the first
    // slot, which holds lods[2].
    subset.SetLOD(0, lods[2], 0.8f);
    EXPECT_EQ(subset.GetIndexBufferForLOD(0.6f), lods[2]);
    // The replaced buffer is back to the test's own reference. lods[2] has three: the test's, the
    // first slot's and the third slot's.
    EXPECT_EQ(lods[0]->GetReferenceCount(), 1u);
    EXPECT_EQ(lods[2]->GetReferenceCount(), 3u);
    subset.RemoveAllLODs();
    EXPECT_EQ(subset.GetIndexBufferForLOD(0.1f), subset.GetIndexBuffer());
    EXPECT_EQ(subset.GetFlags() & GFXMeshSubset::kFlagHasLODs, 0u);
    // Drops the references from NewIndices; those of the subset went with RemoveAllLODs.
    for (GFXIndexBuffer* lod : lods)
        lod->Release();
}

TEST_F(GFXMeshSubsetTest, FlatNormalsWeldAPlanarQuadButNotAFoldedOne)
{
    // The two triangles share vertices 1 and 2. With vertex 3 at z = 0 both faces point along +z,
    // the shared corners stay equal and 4 vertices remain. At z = 1 the second face points along
    // (-1, -1, 1), so the shared corners need one copy per normal, which makes 4 + 2 = 6.
    const struct
    {
        const char* name;
        float foldZ;
        uint32_t vertices;
    } kCases[] = {{"planar", 0.0f, 4}, {"folded", 1.0f, 6}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        GFXMeshSubset subset;
        Fill(subset, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, c.foldZ}}, {0, 1, 2, 2, 1, 3});
        ASSERT_TRUE(subset.ComputeVertexNormals());
        const GFXVertexBuffer* vb = subset.GetVertexBuffer();
        EXPECT_EQ(vb->vertexCount, c.vertices);
        ASSERT_EQ(subset.GetIndexBuffer()->indexCount, 6u);
        // Computing normals may renumber the vertices, so corners are looked up through the new
        // indices and not by their original numbers.
        const std::vector<uint32_t> indices = Indices(subset.GetIndexBuffer());
        // The first triangle faces +z whatever the fold.
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_TRUE(Near(Normal(vb, indices[k]), Vector3(0, 0, 1)));
    }
}

TEST_F(GFXMeshSubsetTest, SharedNormalsAverageTheFacesAtAPosition)
{
    GFXMeshSubset subset;
    // Two triangles at right angles sharing the edge (0,0,0)-(1,0,0), each
    // with its own copies of the edge's vertices.
    Fill(subset, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}});
    // The first face points along +z and the second along +y. Copies at the same position all get
    // the normalised sum (0, 1, 1) / sqrt(2), while vertices 2 and 5, whose positions occur once,
    // keep their face's normal.
    ASSERT_TRUE(subset.ComputeSharedVertexNormals());
    const float s = std::sqrt(0.5f);
    // Fetched once and read after the later calls too, so the test relies on them keeping this
    // vertex buffer.
    const GFXVertexBuffer* vb = subset.GetVertexBuffer();
    for (uint32_t v : {0u, 1u, 3u, 4u})
        EXPECT_TRUE(Near(Normal(vb, v), Vector3(0, s, s))) << v;
    EXPECT_TRUE(Near(Normal(vb, 2), Vector3(0, 0, 1)));
    EXPECT_TRUE(Near(Normal(vb, 5), Vector3(0, 1, 0)));
    // Smoothing below the 90 degrees between them keeps each face apart.
    ASSERT_TRUE(subset.ComputeVertexNormals());
    // The angle is in radians. The faces are pi / 2, about 1.571, apart, so 1.0 leaves them
    // separate and 1.6 lets them blend.
    ASSERT_TRUE(subset.SmoothVertexNormalsByAngle(1.0f));
    EXPECT_TRUE(Near(Normal(vb, 0), Vector3(0, 0, 1)));
    ASSERT_TRUE(subset.SmoothVertexNormalsByAngle(1.6f));
    EXPECT_TRUE(Near(Normal(vb, 0), Vector3(0, s, s)));
}

TEST_F(GFXMeshSubsetTest, TangentOfEqualTextureCoordinatesIsZeroWithPositiveHandedness)
{
    GFXMeshSubset subset;
    Fill(subset, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}});
    GFXVertexBuffer* vb = subset.GetVertexBuffer();
    // The first triangle has the same coordinates at its three corners, so no direction of growing
    // u exists. In the second, u grows along +x and v along +y, which gives the tangent (1, 0, 0).
    const Vector2 uvs[6] = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1, 0}, {0, 1}};
    for (uint32_t i = 0; i < 6; ++i)
    {
        SetUV(vb, i, uvs[i]);
        // Normals are written by hand as +z, the facing of both triangles, so that the result
        // doesn't depend on ComputeVertexNormals.
        const float up[3] = {0, 0, 1};
        SetFloats(vb, i, vb->normalOffset, up, 3);
    }
    ASSERT_TRUE(subset.ComputeVertexTangents());
    const GFXVertexBuffer* tangents = subset.GetTangentBuffer();
    ASSERT_NE(tangents, nullptr);
    EXPECT_EQ(tangents->format, 4u);
    // A tangent is four floats, the direction followed by its handedness. Vertex 0 shows the
    // fallback for the triangle without a usable direction: zero, but still with handedness 1.
    float t[4];
    std::memcpy(t, tangents->memory, sizeof(t));
    EXPECT_EQ(std::vector<float>(t, t + 4), (std::vector<float>{0, 0, 0, 1}));
    // Vertex 4 belongs to the second triangle.
    std::memcpy(t, tangents->memory + 4 * tangents->stride, sizeof(t));
    EXPECT_EQ(std::vector<float>(t, t + 4), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_NE(subset.GetFlags() & GFXMeshSubset::kFlagHasTangents, 0u);
}

TEST_F(GFXMeshSubsetTest, WeldingFormatEightOnlyDropsUnreferencedVerticesAndReorders)
{
    GFXMeshSubset subset;
    // Vertices 1 and 4 are equal but format 8 never merges; 5 is unused.
    Fill(subset, 8, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {7, 8, 9}, {1, 0, 0}, {3, 3, 3}, {4, 4, 4}});
    // Made with 4-byte indices, so the check for 2-byte ones below proves that the indices were
    // written anew.
    GFXIndexBuffer* ib = NewIndices({0, 1, 2, 3, 4, 6, 2, 1, 0}, 4);
    subset.SetIndexBuffer(ib);
    // The subset keeps its own reference, so the test's can go right away.
    ib->Release();
    ASSERT_TRUE(subset.RemoveDuplicateVertices());
    const GFXVertexBuffer* vb = subset.GetVertexBuffer();
    EXPECT_EQ(vb->vertexCount, 6u);
    // Dropping vertex 5 moves the old vertex 6 down into its place.
    EXPECT_EQ(Position(vb, 5), Vector3(4, 4, 4));
    EXPECT_EQ(subset.GetIndexBuffer()->indexSize, 2u);
    // The triangles (0, 1, 2) and (2, 1, 0) share their vertices and now stand next to each other;
    // (3, 4, 6) moved to the end and became (3, 4, 5).
    EXPECT_EQ(Indices(subset.GetIndexBuffer()), (std::vector<uint32_t>{0, 1, 2, 2, 1, 0, 3, 4, 5}));
}

TEST_F(GFXMeshSubsetTest, WeldingMergesEqualVerticesOfFormatOne)
{
    GFXMeshSubset subset;
    // Vertex 3 is 0.00005 away from vertex 1, which falls within the tolerance, and vertex 4
    // equals vertex 2. Six vertices become four.
    Fill(subset, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0.00005f}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 3, 5, 4});
    ASSERT_TRUE(subset.RemoveDuplicateVertices());
    EXPECT_EQ(subset.GetVertexBuffer()->vertexCount, 4u);
    const std::vector<uint32_t> indices = Indices(subset.GetIndexBuffer());
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(Position(subset.GetVertexBuffer(), indices[1]).x, 1.0f);
    // Compares indices with each other, because the numbers given to the merged vertices aren't
    // part of what is promised.
    EXPECT_EQ(indices[1], indices[3]);
    EXPECT_EQ(indices[2], indices[5]);
}

TEST_F(GFXMeshSubsetTest, MorphingMovesTowardTheTarget)
{
    // The base is at x = 0 and the target at x = 2. Factor 1 limited to a distance of 0.5 stops at
    // 0.5; factor 0.25 gives 2 * 0.25 = 0.5, as a maximum of 0 means no limit; factor 3 is held at
    // the target; a limit of 5 is never reached.
    const struct
    {
        float factor, maxDistance;
        Vector3 expected;
    } kCases[] = {{1.0f, 0.5f, {0.5f, 0, 0}}, {0.25f, 0.0f, {0.5f, 0, 0}}, {3.0f, 0.0f, {2, 0, 0}},
                  {1.0f, 5.0f, {2, 0, 0}}};
    for (const auto& c : kCases)
    {
        GFXMeshSubset base, target, subset;
        Fill(base, 1, {{0, 0, 0}});
        Fill(target, 1, {{2, 0, 0}, {9, 9, 9}});
        // The starting position (5, 5, 5) must not influence the result, which is computed from
        // base and target alone.
        Fill(subset, 1, {{5, 5, 5}, {6, 6, 6}});
        ASSERT_TRUE(subset.MorphVertices(&base, &target, c.factor, true, false, false, c.maxDistance));
        EXPECT_EQ(Position(subset.GetVertexBuffer(), 0), c.expected) << c.factor << " " << c.maxDistance;
        // The base has only one vertex, so the subset's second one has no partner and stays as it
        // was.
        EXPECT_EQ(Position(subset.GetVertexBuffer(), 1), Vector3(6, 6, 6));
    }
    // A base without a vertex buffer is refused.
    GFXMeshSubset empty, one;
    Fill(one, 1, {{0, 0, 0}});
    EXPECT_FALSE(one.MorphVertices(&empty, &one, 1.0f, true, false, false, 0.0f));
}

TEST_F(GFXMeshSubsetTest, ToolsRefuseFormatsWithoutTheAttributesTheyRead)
{
    // Format 5: position and colour; 20: position and texture coordinates.
    for (uint8_t format : {5, 20})
    {
        SCOPED_TRACE(static_cast<int>(format));
        GFXMeshSubset subset;
        Fill(subset, format, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        EXPECT_FALSE(subset.ComputeVertexNormals());
        EXPECT_FALSE(subset.ComputeSharedVertexNormals());
        EXPECT_FALSE(subset.SmoothVertexNormalsByAngle(1.0f));
        EXPECT_FALSE(subset.ComputeVertexTangents());
        // The box needs positions only, so it works on the same subsets that the other tools
        // refuse.
        EXPECT_TRUE(subset.ComputeBoundingBox());
    }
    // Format 3 is refused even for a bounding box.
    GFXMeshSubset colours;
    Fill(colours, 3, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    EXPECT_FALSE(colours.ComputeBoundingBox());
    // Format 1 passes the normal computation in other tests, so here the refusal can only come
    // from the triangle strip.
    GFXMeshSubset strip;
    Fill(strip, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    strip.SetPrimitiveType(GFXMeshSubset::kPrimitiveTriangleStrip);
    EXPECT_FALSE(strip.ComputeVertexNormals());
    EXPECT_FALSE(strip.ComputeVertexTangents());
}

// Deindexing used to leave vertices of formats other than 1, 2, 9 and 10 zero.
TEST_F(GFXMeshSubsetTest, DeindexingKeepsWholeVerticesOfEveryFormat)
{
    GFXMeshSubset subset;
    // Four indices show that vertices are copied one by one and not as whole triangles, with
    // vertex 1 used twice.
    Fill(subset, 6, {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}, {2, 0, 1, 1});
    GFXVertexBuffer* vb = subset.GetVertexBuffer();
    // Marks the vertices with 10, 11 and 12 in the first colour byte, an attribute that copying
    // positions alone would lose.
    for (uint32_t i = 0; i < 3; ++i)
        vb->memory[i * vb->stride + vb->colorOffset] = static_cast<uint8_t>(10 + i);
    ASSERT_TRUE(subset.DeindexVertices());
    // Deindexing replaces the vertex buffer, so the earlier pointer must not be used again.
    vb = subset.GetVertexBuffer();
    ASSERT_EQ(vb->vertexCount, 4u);
    EXPECT_EQ(subset.GetIndexBuffer(), nullptr);
    EXPECT_EQ(Position(vb, 0), Vector3(0, 0, 3));
    // New vertex 0 comes from index 2, hence 10 + 2; new vertex 3 comes from index 1, hence 10 +
    // 1.
    EXPECT_EQ(vb->memory[0 * vb->stride + vb->colorOffset], 12);
    EXPECT_EQ(vb->memory[3 * vb->stride + vb->colorOffset], 11);
    // The index buffer is gone after the first call, so there is nothing left to expand.
    EXPECT_FALSE(subset.DeindexVertices());
}

// An expanded buffer that happened to have as many vertices as the vertex
// buffer used to be kept without refilling, showing old vertices.
TEST_F(GFXMeshSubsetTest, ExpandedBuffersFollowTheVerticesWhenRebuilt)
{
    GFXMeshSubset plain;
    Fill(plain, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    ASSERT_TRUE(plain.BuildExpandedBuffers());
    // Without indices the vertices are already in drawing order, and the vertex buffer itself
    // serves as the expanded one.
    EXPECT_EQ(plain.GetExpandedVertexBuffer(), plain.GetVertexBuffer());

    GFXMeshSubset subset;
    // Three indices over three vertices give both buffers the same vertex count, so the count
    // can't reveal a stale buffer. The reversed order puts vertex 2 first.
    Fill(subset, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {2, 1, 0});
    ASSERT_TRUE(subset.BuildExpandedBuffers());
    EXPECT_EQ(Position(subset.GetExpandedVertexBuffer(), 0), Vector3(0, 1, 0));
    // Changes the source vertex in place; only a real refill on the second build brings y = 7 into
    // the expanded buffer.
    SetPosition(subset.GetVertexBuffer(), 2, Vector3(0, 7, 0));
    ASSERT_TRUE(subset.BuildExpandedBuffers());
    EXPECT_EQ(Position(subset.GetExpandedVertexBuffer(), 0), Vector3(0, 7, 0));
    EXPECT_NE(subset.GetFlags() & GFXMeshSubset::kFlagExpandedBuffers, 0u);
}

// A rebuild that failed after dropping the old expanded buffer left the bit
// set over an empty slot, for a draw to follow.
TEST_F(GFXMeshSubsetTest, AFailedRebuildLeftTheExpandedBitOverNoBuffer)
{
    const uint32_t expandedBit = GFXMeshSubset::kFlagExpandedBuffers;
    // Six indices need a larger expanded buffer than the three of the first build, so the rebuild
    // has to allocate. In the other case memory is available but index 3 lies past the last
    // vertex, 2.
    const struct
    {
        const char* name;
        std::vector<uint32_t> indices;
        bool failAllocations;
    } cases[] = {
        {"no buffer can be made", {0, 1, 2, 2, 1, 0}, true},
        {"an index past the vertices", {0, 1, 3}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GFXMeshSubset subset;
        Fill(subset, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {2, 1, 0});
        // The first build has to succeed, so that there is a buffer and a set bit for the failing
        // rebuild to clear.
        ASSERT_TRUE(subset.BuildExpandedBuffers());
        // Created before allocations start to fail, otherwise the test's own buffer would be the
        // first to suffer.
        GFXIndexBuffer* indices = NewIndices(c.indices);
        subset.SetIndexBuffer(indices);
        indices->Release();
        if (c.failAllocations)
            Memory::FailAllocationsAfter(0);
        const bool built = subset.BuildExpandedBuffers();
        // Restored before the checks, and harmless in the case that never switched failures on.
        Memory::FailAllocationsAfter(-1);
        EXPECT_FALSE(built);
        EXPECT_EQ(subset.GetExpandedVertexBuffer(), nullptr);
        EXPECT_EQ(subset.GetFlags() & expandedBit, 0u);
    }
}

TEST_F(GFXMeshSubsetTest, CopyIsDeepAndLeavesLODsAndTheTreeBehind)
{
    GFXMeshSubset source, copy;
    Fill(source, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    GFXIndexBuffer* lod = NewIndices({0, 1, 2});
    source.AddLOD(lod, 0.5f);
    lod->Release();
    source.AddJoint(42);
    ASSERT_TRUE(source.CreateCullingTree(16));
    ASSERT_TRUE(source.BuildExpandedBuffers());
    ASSERT_TRUE(copy.Copy(&source));
    // Tried after the successful copy, so the checks below also show that a null source leaves the
    // copy's contents alone.
    EXPECT_FALSE(copy.Copy(nullptr));
    EXPECT_NE(copy.GetVertexBuffer(), source.GetVertexBuffer());
    EXPECT_NE(copy.GetExpandedVertexBuffer(), source.GetExpandedVertexBuffer());
    EXPECT_EQ(Position(copy.GetExpandedVertexBuffer(), 2), Vector3(0, 1, 0));
    EXPECT_EQ(copy.GetLODCount(), 0u);
    EXPECT_EQ(copy.GetCullingTree(), nullptr);
    // Only the culling tree's bit, 0x40, is missing from the copy; the expanded buffer was copied
    // and keeps its bit.
    EXPECT_EQ(copy.GetFlags(), (source.GetFlags() & ~0x40u));
    EXPECT_EQ(copy.GetJointAt(0).key, 42u);
    // Three vertices of 32 bytes and three 2-byte indices make 102 bytes. The source adds 6 for
    // its level of detail. Expanded buffers aren't counted, although both subsets have one.
    EXPECT_EQ(copy.GetDataSize(), 3u * 32 + 3 * 2);
    EXPECT_EQ(source.GetDataSize(), 3u * 32 + 3 * 2 + 3 * 2);
    // A copy onto itself keeps everything.
    EXPECT_TRUE(copy.Copy(&copy));
    ASSERT_NE(copy.GetVertexBuffer(), nullptr);
    EXPECT_EQ(Position(copy.GetVertexBuffer(), 2), Vector3(0, 1, 0));
}

// Bits 0x40 and 0x80 are run-time state: a file that stored them claimed a
// culling tree and expanded buffers that no one had built.
TEST_F(GFXMeshSubsetTest, RunTimeFlagsStoredInARecordClaimedStructuresThatWereNeverBuilt)
{
    MeshBytes m;
    // 0xC0 is both run-time bits together. One record has vertices and indices from which the
    // structures could be built, the other has neither, and both must load with the bits cleared.
    SubsetBytes indexed = Skinned(0xC0 | 0x1);
    indexed.indices = {0, 1, 2};
    SubsetBytes empty;
    empty.flags = 0xC0;
    m.subsets = {indexed, empty};
    GFXMesh* mesh = Load("claims", MeshFile(10, m));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetSubsetCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        GFXMeshSubset* subset = mesh->GetSubsetAt(i);
        EXPECT_EQ(subset->GetFlags() & 0xC0u, 0u);
        EXPECT_EQ(subset->GetCullingTree(), nullptr);
        EXPECT_EQ(subset->GetExpandedVertexBuffer(), nullptr);
        // Copying must not bring the bits back either.
        GFXMeshSubset copy;
        ASSERT_TRUE(copy.Copy(subset));
        EXPECT_EQ(copy.GetFlags() & 0xC0u, 0u);
    }
    // The bits are set only over what was built.
    GFXMeshSubset* subset = mesh->GetSubsetAt(0);
    ASSERT_TRUE(subset->BuildExpandedBuffers());
    ASSERT_TRUE(subset->CreateCullingTree(16));
    EXPECT_EQ(subset->GetFlags() & 0xC0u, 0xC0u);
    ASSERT_NE(subset->GetExpandedVertexBuffer(), nullptr);
    EXPECT_EQ(subset->GetExpandedVertexBuffer()->vertexCount, 3u);
    GFXIndexBuffer* out = NewIndices({9, 9, 9});
    Frustum everywhere;
    // A plane with a zero normal gives the same value at every point, so no triangle can be told
    // apart by position and the whole subset counts as visible.
    for (Plane& plane : everywhere.planes)
        plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(subset->GetCullingTree()->Cull(out, everywhere));
    out->Release();
    // With no vertices to work on, both builders fail and must leave their bits clear.
    GFXMeshSubset bare;
    EXPECT_FALSE(bare.BuildExpandedBuffers()) << "no vertex buffer to expand";
    EXPECT_FALSE(bare.CreateCullingTree(16));
    EXPECT_EQ(bare.GetFlags() & 0xC0u, 0u);
    mesh->Release();
}

TEST_F(GFXMeshSubsetTest, CullingTreeKeepsEveryTriangleAndRefusesWhatItCannotHold)
{
    GFXMeshSubset subset;
    Fill(subset, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3});
    ASSERT_TRUE(subset.CreateCullingTree(16));
    EXPECT_NE(subset.GetFlags() & GFXMeshSubset::kFlagCullingTree, 0u);
    // One entry longer than the six indices expected. The seventh must still be 9 afterwards,
    // which shows that Cull writes no further than it reports in drawCount.
    GFXIndexBuffer* out = NewIndices({9, 9, 9, 9, 9, 9, 9});
    Frustum everywhere;
    for (Plane& plane : everywhere.planes)
        plane = Plane(0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(subset.GetCullingTree()->Cull(out, everywhere));
    EXPECT_EQ(out->drawCount, 6u);
    EXPECT_EQ(Indices(out), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 9}));
    out->Release();
    EXPECT_FALSE(subset.GetCullingTree()->Cull(nullptr, everywhere));

    GFXMeshSubset big;
    // 65536 vertices are one more than a 16-bit count can express. The refusal must also leave no
    // half-made tree behind.
    Fill(big, 1, std::vector<Vector3>(65536));
    EXPECT_FALSE(big.CreateCullingTree(16));
    EXPECT_EQ(big.GetCullingTree(), nullptr);
    GFXMeshSubset empty;
    Fill(empty, 1, {});
    EXPECT_FALSE(empty.CreateCullingTree(16));
}

TEST_F(GFXMeshSubsetTest, DegenerateFlagClearsAtAZeroAreaTriangle)
{
    GFXMeshSubset subset;
    // The second triangle's corners (0, 0, 0), (1, 0, 0) and (2, 0, 0) lie on one line, so its
    // area is zero.
    Fill(subset, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}}, {0, 1, 2, 0, 1, 3});
    subset.UpdateDegenerateFlag();
    EXPECT_EQ(subset.GetFlags() & GFXMeshSubset::kFlagNoDegenerateTriangle, 0u);
    // Vertex 3 stays in the vertex buffer but is no longer indexed. The flag returns because only
    // the triangles that are drawn count, and only once UpdateDegenerateFlag runs again.
    GFXIndexBuffer* ib = NewIndices({0, 1, 2});
    subset.SetIndexBuffer(ib);
    ib->Release();
    subset.UpdateDegenerateFlag();
    EXPECT_NE(subset.GetFlags() & GFXMeshSubset::kFlagNoDegenerateTriangle, 0u);
}

} // namespace

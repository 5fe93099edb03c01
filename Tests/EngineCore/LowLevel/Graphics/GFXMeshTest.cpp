/*
 * Loads meshes from bytes laid out by hand, and builds others in memory, to check the bounds,
 * flags, subsets, skeleton reference and warnings that come out. A test fills a MeshBytes table,
 * MeshFile turns it into a file of a chosen format version, and Load writes that file under the
 * test's home folder and asks the resource factory for it. Where saving matters, the mesh is saved
 * to its own file and reloaded, so that the second round of checks reads what Save wrote.
 */
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"

#include "GFXMeshTestSupport.h"
#include "LogCapture.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace MeshTest;

namespace {

class GFXMeshTest : public MeshFileTest
{
};

// Flags stay 0, so SubsetRecord writes the vertices with no index list, levels of detail or joints
// after them. A test that wants those sets the flag bits and the lists on the result.
SubsetBytes Triangle(const std::vector<Vector3>& positions)
{
    SubsetBytes s;
    s.vertices = AtPositions(positions);
    return s;
}

// MeshFile writes a sphere from version 3 and a box from version 9, so a version 2 file carries
// neither and both have to come from the vertex positions.
TEST_F(GFXMeshTest, OldVersionsGetBoxFromPositionsAndSphereAtTheOrigin)
{
    const struct
    {
        const char* name;
        std::vector<Vector3> positions;
        Vector3 min, max;
        // Distance of the farthest vertex from the origin, but at least 0.01. In "wide" that
        // vertex is (1, 2, 3), giving sqrt(1 + 4 + 9) = 3.74; in "tiny" it lies at 0.002, so the
        // minimum decides.
        float radius;
    } kCases[] = {
        {"wide", {{1, 2, 3}, {-1, 0, 0}, {0, -2, 1}}, {-1, -2, 0}, {1, 2, 3}, std::sqrt(14.0f)},
        {"tiny", {{0.001f, 0, 0}, {0, 0.002f, 0}, {0, 0, 0}}, {0, 0, 0}, {0.001f, 0.002f, 0}, 0.01f},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        MeshBytes m;
        m.subsets = {Triangle(c.positions)};
        GFXMesh* mesh = Load(c.name, MeshFile(2, m));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetBox().min, c.min);
        EXPECT_EQ(mesh->GetBox().max, c.max);
        EXPECT_EQ(mesh->GetSphere().center, Vector3());
        EXPECT_FLOAT_EQ(mesh->GetSphere().radius, c.radius);
        mesh->Release();
    }
}

// The stored sphere and box are far larger than the triangle, which tells stored bounds from
// computed ones.
TEST_F(GFXMeshTest, VersionNineKeepsStoredBoundsUntilSaved)
{
    MeshBytes m;
    m.sphereCentre = Vector3(5, 5, 5);
    m.radius = 50;
    m.boxMin = Vector3(-9, -9, -9);
    m.boxMax = Vector3(9, 9, 9);
    m.subsets = {Triangle({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}})};
    GFXMesh* mesh = Load("stored", MeshFile(9, m));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetSphere().center, Vector3(5, 5, 5));
    EXPECT_EQ(mesh->GetSphere().radius, 50.0f);
    EXPECT_EQ(mesh->GetBox().min, Vector3(-9, -9, -9));
    // Save without a name writes the mesh's own file, which Reload then reads. The bounds now
    // follow the three positions: each lies 1 from the origin, and the box runs from 0 to 1 on
    // each axis.
    ASSERT_TRUE(mesh->Save(String()));
    ASSERT_TRUE(mesh->Reload());
    EXPECT_EQ(mesh->GetSphere().center, Vector3());
    EXPECT_FLOAT_EQ(mesh->GetSphere().radius, 1.0f);
    EXPECT_EQ(mesh->GetBox().min, Vector3(0, 0, 0));
    EXPECT_EQ(mesh->GetBox().max, Vector3(1, 1, 1));
    mesh->Release();
}

// The file stores radius 3 and a box up to (1, 1, 1), so the zeros prove that stored bounds do not
// survive when there is no subset behind them.
TEST_F(GFXMeshTest, MeshWithoutSubsetsWarnsAndZeroesItsBounds)
{
    MeshBytes m;
    m.radius = 3;
    m.boxMax = Vector3(1, 1, 1);
    GFXMesh* mesh = Load("empty", MeshFile(10, m));
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Mesh 'empty' has no subsets"));
    EXPECT_EQ(mesh->GetSphere().radius, 0.0f);
    EXPECT_TRUE(mesh->GetBox().IsAllZero());
    mesh->Release();
}

// Runs both sides of the limit: 18 joints must stay silent, 19 must warn.
TEST_F(GFXMeshTest, MoreThanEighteenSkinnedJointsWarnOfCPUSkinning)
{
    for (uint32_t joints : {18u, 19u})
    {
        LogCapture::Clear();
        GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateResource(kResourceTypeMesh, String("Body"), false));
        GFXSkeleton* skeleton = static_cast<GFXSkeleton*>(m_factory->CreateTemporaryResource(kResourceTypeSkeleton));
        ASSERT_TRUE(mesh && skeleton);
        // This subset gets no joints. It moves the skinned one to index 1, so the number in the
        // warning has to be the real subset index.
        mesh->AddSubset();
        GFXMeshSubset* skinned = mesh->AddSubset();
        for (uint32_t k = 0; k < joints; ++k)
        {
            // Keys start at 1 and joint indices at 0, so a key cannot pass for an index: key 18
            // has to resolve to index 17 of the skeleton.
            skinned->AddJoint(k + 1);
            skeleton->AddJoint(k + 1, GFXSkeleton::Joint());
        }
        // Comes after the joints are in place on both sides, since the indices and the warning
        // checked below result from this call.
        mesh->SetSkeleton(skeleton);
        EXPECT_TRUE(mesh->IsSkinned());
        EXPECT_EQ(skinned->GetJointAt(joints - 1).index, joints - 1);
        EXPECT_EQ(LogCapture::Texts('W'),
                  joints == 18 ? std::vector<std::string>()
                               : std::vector<std::string>{"Detected 19 skeleton joints for subset 1 of mesh 'Body', "
                                                          "skinning will be performed on the CPU"});
        skeleton->Release();
        mesh->Release();
    }
}

// The subsets have boxes but no vertices here, so the union can come from the boxes alone.
TEST_F(GFXMeshTest, BoundsFromSubsetsTakeTheirBoxesAndAHugeSphere)
{
    GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateResource(kResourceTypeMesh, String("Boxes"), false));
    mesh->AddSubset()->SetBoundingBox(Box(Vector3(-1, 0, 0), Vector3(0, 1, 1)));
    mesh->AddSubset()->SetBoundingBox(Box(Vector3(0, -2, 0), Vector3(3, 0, 1)));
    mesh->UpdateBoundingVolumesFromSubsets();
    EXPECT_EQ(mesh->GetBox().min, Vector3(-1, -2, 0));
    EXPECT_EQ(mesh->GetBox().max, Vector3(3, 1, 1));
    // The sphere is not fitted to the boxes: their farthest corner, (3, -2, 1), is 3.74 from the
    // origin, yet the radius is this large constant.
    EXPECT_EQ(mesh->GetSphere().radius, 17320506.0f);
    EXPECT_EQ(mesh->GetSphere().center, Vector3());
    mesh->Release();
}

TEST_F(GFXMeshTest, SaveAndReloadKeepEverySubsetPart)
{
    MeshBytes m;
    SubsetBytes s;
    // Adds up to 0x1C7, of which 0x1, 0x2 and 0x4 make SubsetRecord write the indices, levels of
    // detail and joints. After the round trip 0x127 is expected: 0x40 and 0x80 are gone and 0x20
    // has been added.
    s.flags = 0x1 | 0x2 | 0x4 | 0x40 | 0x80 | 0x100;
    s.vertices = AtPositions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    s.vertices[3].uv = Vector2(0.25f, 0.75f);
    s.indices = {0, 1, 2, 2, 1, 3};
    s.lods = {{0.5f, {0, 1, 2}}};
    s.jointKeys = {7, 9};
    m.subsets = {s};
    // Bit 0x1 is left out, so no skeleton name follows the subsets.
    m.flags = 0x30;
    GFXMesh* mesh = Load("full", MeshFile(10, m));
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->Save(String()));
    ASSERT_TRUE(mesh->Reload());
    ASSERT_EQ(mesh->GetSubsetCount(), 1u);
    EXPECT_EQ(mesh->GetMeshFlags(), 0x30u);
    const GFXMeshSubset* subset = mesh->GetSubsetAt(0);
    // Run-time bits never reach the file; the triangle check is redone.
    EXPECT_EQ(subset->GetFlags(), 0x1u | 0x2u | 0x4u | 0x20u | 0x100u);
    EXPECT_EQ(Indices(subset->GetIndexBuffer()), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    ASSERT_EQ(subset->GetLODCount(), 1u);
    EXPECT_EQ(subset->GetLODAt(0).threshold, 0.5f);
    EXPECT_EQ(Indices(subset->GetLODAt(0).indexBuffer), (std::vector<uint32_t>{0, 1, 2}));
    ASSERT_EQ(subset->GetJointCount(), 2u);
    EXPECT_EQ(subset->GetJointAt(1).key, 9u);
    EXPECT_EQ(Position(subset->GetVertexBuffer(), 3), Vector3(1, 1, 0));
    // The table leaves the stored box at its default, so this corner must have been computed from
    // the four positions.
    EXPECT_EQ(subset->GetBoundingBox().max, Vector3(1, 1, 0));
    mesh->Release();
}

// Empty vertex and index lists have nothing to lock, and a level of detail
// can lose its list; none of them may stop the mesh from being saved.
TEST_F(GFXMeshTest, EmptyListsAndClearedLevelsOfDetailSaveAndReload)
{
    MeshBytes m;
    SubsetBytes empty;
    SubsetBytes unindexed = Triangle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Announces an index list although the list is empty, so the file holds an index record with a
    // count of 0.
    unindexed.flags = 0x1 | 0x2;
    unindexed.lods = {{0.5f, {0, 1, 2}}, {0.25f, {2, 1, 0}}};
    m.subsets = {empty, unindexed};
    GFXMesh* mesh = Load("hollow", MeshFile(10, m));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetSubsetCount(), 2u);
    ASSERT_EQ(mesh->GetSubsetAt(1)->GetLODCount(), 2u);
    // Clears the buffer but leaves the slot. The save is expected to skip it, which moves the 0.25
    // level from slot 1 to slot 0 after the reload.
    mesh->GetSubsetAt(1)->SetLOD(0, nullptr, 0.5f);
    // A subset that was given no buffers at all, in contrast to subset 0, whose vertex record was
    // read from the file with a count of 0.
    mesh->AddSubset();
    ASSERT_TRUE(mesh->Save(String()));
    ASSERT_TRUE(mesh->Reload());
    ASSERT_EQ(mesh->GetSubsetCount(), 3u);
    // Both kinds of hollow subset must come back alike, with a vertex buffer that exists and
    // counts 0 vertices.
    for (uint32_t i : {0u, 2u})
    {
        ASSERT_NE(mesh->GetSubsetAt(i)->GetVertexBuffer(), nullptr);
        EXPECT_EQ(mesh->GetSubsetAt(i)->GetVertexBuffer()->vertexCount, 0u);
    }
    const GFXMeshSubset* subset = mesh->GetSubsetAt(1);
    ASSERT_NE(subset->GetIndexBuffer(), nullptr);
    EXPECT_EQ(subset->GetIndexBuffer()->indexCount, 0u);
    ASSERT_EQ(subset->GetLODCount(), 1u);
    EXPECT_EQ(subset->GetLODAt(0).threshold, 0.25f);
    EXPECT_EQ(Indices(subset->GetLODAt(0).indexBuffer), (std::vector<uint32_t>{2, 1, 0}));
    mesh->Release();
}

// The mesh itself still loads; what is lost is the skeleton, and with it the skinned state in
// memory.
TEST_F(GFXMeshTest, MissingSkeletonWarnsAndClearsTheSkinnedBit)
{
    MeshBytes m;
    m.flags = 0x1;
    m.skeleton = "Nowhere";
    m.subsets = {Triangle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})};
    GFXMesh* mesh = Load("orphan", MeshFile(10, m));
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Could not load skeleton"));
    EXPECT_FALSE(mesh->IsSkinned());
    mesh->Release();
}

// The saved skeleton name: the file's last field, after a uint32 count.
std::string SavedSkeletonName(const std::string& file, size_t length)
{
    // The length includes the four count bytes: 11 for "Nowhere", 4 for an empty name. A shorter
    // file yields an empty string, because the unsigned subtraction would otherwise wrap.
    return file.size() >= length ? file.substr(file.size() - length) : std::string();
}

// A skeleton that could not be loaded cleared the skinned bit, so the next
// save dropped its name for good.
TEST_F(GFXMeshTest, NameOfASkeletonThatCouldNotBeLoadedWasDroppedAtTheNextSave)
{
    // The expectations below require the name to be kept: memory shows flags 0x30 while the file
    // goes on holding 0x31 and the name.
    MeshBytes m;
    m.flags = 0x1 | 0x30;
    m.skeleton = "Nowhere";
    m.subsets = {Triangle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})};
    GFXMesh* mesh = Load("orphan", MeshFile(10, m));
    ASSERT_NE(mesh, nullptr);
    // The second round starts from a file that Save wrote, so it fails if the first save lost the
    // bit or the name.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(mesh->GetMeshFlags(), 0x30u) << round;
        ASSERT_TRUE(mesh->Save(String())) << round;
        const std::string saved = CommandOracle::ReadFile(m_home + "Resources/Meshes/orphan.msh");
        ASSERT_GT(saved.size(), 12u);
        // Byte 8 is the low byte of the mesh flags, after four bytes of tag length, three of tag
        // and one of version.
        EXPECT_EQ(saved[8], '\x31') << "the skinned bit is written back";
        EXPECT_EQ(SavedSkeletonName(saved, 11), std::string("\x07\0\0\0Nowhere", 11)) << round;
        ASSERT_TRUE(mesh->Reload()) << round;
    }
    // A skeleton cleared by the caller is not named any more.
    mesh->SetSkeleton(nullptr);
    ASSERT_TRUE(mesh->Save(String()));
    const std::string saved = CommandOracle::ReadFile(m_home + "Resources/Meshes/orphan.msh");
    EXPECT_EQ(saved[8], '\x30');
    EXPECT_EQ(saved.find("Nowhere"), std::string::npos);
    mesh->Release();
}

// A skinned mesh with no skeleton, or with a skeleton of no name, is saved
// with an empty name and loads back skinned without one and without a word.
TEST_F(GFXMeshTest, SkinnedMeshesWithoutASkeletonNameSaveAnEmptyName)
{
    MeshBytes m;
    m.flags = 0x1;
    m.subsets = {Triangle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})};
    GFXMesh* fromFile = Load("anonymous", MeshFile(10, m));
    ASSERT_NE(fromFile, nullptr);
    GFXMesh* built = static_cast<GFXMesh*>(m_factory->CreateResource(kResourceTypeMesh, String("built"), false));
    built->AddSubset();
    // Made without the factory and given no name, so the save has a skeleton but nothing to call
    // it by.
    GFXSkeleton* unnamed = Memory::New<GFXSkeleton>(kMemCategoryResources);
    built->SetSkeleton(unnamed);
    // Drops the test's own reference; the mesh has to hold one of its own from here on.
    unnamed->Release();
    for (GFXMesh* mesh : {fromFile, built})
    {
        SCOPED_TRACE(mesh->GetName().GetBuffer());
        EXPECT_TRUE(mesh->IsSkinned());
        LogCapture::Clear();
        ASSERT_TRUE(mesh->Save(String()));
        const std::string saved =
            CommandOracle::ReadFile(m_home + "Resources/Meshes/" + mesh->GetName().GetBuffer() + ".msh");
        // Four zero bytes are a name count of 0 with no characters after it.
        EXPECT_EQ(SavedSkeletonName(saved, 4), std::string(4, '\0'));
        ASSERT_TRUE(mesh->Reload());
        EXPECT_TRUE(mesh->IsSkinned());
        // For the built mesh this is a change: it had a skeleton before the save, but the file
        // could not name it.
        EXPECT_EQ(mesh->GetSkeleton(), nullptr);
        EXPECT_TRUE(LogCapture::Warnings().empty());
        mesh->Release();
    }
}

// Indices past the vertices used to be trusted by draws, deindexing and
// welding.
TEST_F(GFXMeshTest, IndexListReferringPastTheVerticesIsDroppedWithAWarning)
{
    MeshBytes m;
    SubsetBytes s = Triangle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    s.flags = 0x1 | 0x2;
    // With three vertices the valid indices are 0 to 2, so 3 is the first one out of range.
    s.indices = {0, 1, 3};
    s.lods = {{0.5f, {0, 1, 2}}, {0.25f, {2, 1, 9}}};
    m.subsets = {s};
    GFXMesh* mesh = Load("wild", MeshFile(10, m));
    ASSERT_NE(mesh, nullptr);
    const GFXMeshSubset* subset = mesh->GetSubsetAt(0);
    EXPECT_EQ(subset->GetIndexBuffer(), nullptr);
    // The flag has to go together with the buffer, or the subset would claim indices it does not
    // have.
    EXPECT_EQ(subset->GetFlags() & GFXMeshSubset::kFlagIndexed, 0u);
    EXPECT_EQ(subset->GetLODCount(), 1u);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "An index buffer of mesh 'wild' refers past its 3 vertices; it is dropped"));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "A level of detail of mesh 'wild' refers past its vertices; it is dropped"));
    mesh->Release();
}

// Damaged files must still give a mesh, holding the subsets that could be read.
TEST_F(GFXMeshTest, HostileFilesLoadWhatTheyCan)
{
    MeshBytes two;
    two.subsets = {Triangle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), Triangle({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}})};
    // Its "cut" case loses 30 bytes: the 24 of the last subset's box and 6 of its last vertex.
    // That subset still counts, hence 2.
    const std::string whole = MeshFile(10, two);
    std::string huge = MeshFile(10, two);
    huge[8 + 4 + 16 + 24] = '\xff'; // subset count low byte
    // The count 2 becomes 0x7F0000FF, over two thousand million, while two records follow; reading
    // has to end with the data.
    huge[8 + 4 + 16 + 24 + 3] = '\x7f';
    SubsetBytes manyJoints = Triangle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    manyJoints.flags = 0x4;
    manyJoints.jointKeys = {1};
    MeshBytes joints;
    joints.subsets = {manyJoints};
    std::string jointCount = MeshFile(10, joints);
    // Counted from the end: 24 bytes of box, 4 for the one key, 4 for the count, then its high
    // byte. This holds because mesh flag 0x1 is clear and no skeleton name follows.
    jointCount[jointCount.size() - 24 - 4 - 4 + 3] = '\x7f';
    const struct
    {
        const char* name;
        std::string bytes;
        uint32_t subsets;
    } kCases[] = {
        {"cut", whole.substr(0, whole.size() - 30), 2},
        {"huge", huge, 2},
        // A joint count past the record refuses that subset record.
        {"joints", jointCount, 0},
        {"newer", MeshFile(11, two), 2},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        GFXMesh* mesh = Load(c.name, c.bytes);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetSubsetCount(), c.subsets);
        mesh->Release();
    }
    EXPECT_TRUE(Logged('W', "Trying to load resource file 'newer' which has been saved in a more recent format"));
}

TEST_F(GFXMeshTest, CopyDuplicatesSubsetsAndSharesTheSkeleton)
{
    GFXMesh* source = static_cast<GFXMesh*>(m_factory->CreateResource(kResourceTypeMesh, String("A"), false));
    GFXMesh* copy = static_cast<GFXMesh*>(m_factory->CreateResource(kResourceTypeMesh, String("B"), false));
    GFXSkeleton* skeleton = static_cast<GFXSkeleton*>(m_factory->CreateTemporaryResource(kResourceTypeSkeleton));
    Fill(*source->AddSubset(), 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    source->SetSkeleton(skeleton);
    // Taken after the source got the skeleton, so the copy alone accounts for the one reference
    // more.
    const uint32_t references = skeleton->GetReferenceCount();
    ASSERT_TRUE(copy->Copy(source));
    // A null source is refused and leaves what was copied before, as the next checks show.
    EXPECT_FALSE(copy->Copy(nullptr));
    ASSERT_EQ(copy->GetSubsetCount(), 1u);
    EXPECT_NE(copy->GetSubsetAt(0)->GetVertexBuffer(), source->GetSubsetAt(0)->GetVertexBuffer());
    EXPECT_EQ(Position(copy->GetSubsetAt(0)->GetVertexBuffer(), 1), Vector3(1, 0, 0));
    EXPECT_EQ(Indices(copy->GetSubsetAt(0)->GetIndexBuffer()), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(copy->GetSkeleton(), skeleton);
    EXPECT_EQ(skeleton->GetReferenceCount(), references + 1);
    // An index past the end is ignored; the count of 0 below comes from the second call.
    copy->RemoveSubset(5);
    copy->RemoveSubset(0);
    EXPECT_EQ(copy->GetSubsetCount(), 0u);
    copy->Release();
    source->Release();
    skeleton->Release();
}

} // namespace

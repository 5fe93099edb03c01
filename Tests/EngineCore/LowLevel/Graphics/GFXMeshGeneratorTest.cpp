/*
 * Generates boxes and checks their vertex counts, normals and extents. GenerateBox gives a mesh
 * with one subset per face and normals pointing inwards, while GenerateBoxSubset puts all faces
 * into a single subset with normals pointing outwards. A box without height covers faces that have
 * no area. The meshes are released by the tests that create them.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"

#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "GFXMeshTestSupport.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

using namespace Orrery::EngineCore;
using namespace MeshTest;

namespace {

typedef ResourceFixture::Test GFXMeshGeneratorTest;

TEST_F(GFXMeshGeneratorTest, BoxHasSixWeldedFaces)
{
    GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateResource(kResourceTypeMesh, String("Box"), false));
    // Three different sizes give half extents of 1, 2 and 3, so swapped axes would show.
    ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(mesh, Vector3(2, 4, 6)));
    ASSERT_EQ(mesh->GetSubsetCount(), 6u);
    // The sky box cube is seen from inside: each face's normal points in.
    const Vector3 outward[6] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (uint32_t s = 0; s < 6; ++s)
    {
        SCOPED_TRACE(s);
        const GFXMeshSubset* subset = mesh->GetSubsetAt(s);
        const GFXVertexBuffer* vb = subset->GetVertexBuffer();
        // Two triangles have six corners, and the two on the shared diagonal are welded, which
        // leaves four vertices for six indices.
        ASSERT_EQ(vb->vertexCount, 4u);
        ASSERT_EQ(subset->GetIndexBuffer()->indexCount, 6u);
        EXPECT_EQ(subset->GetIndexBuffer()->indexSize, 2u);
        for (uint32_t v = 0; v < 4; ++v)
            EXPECT_TRUE(Near(Normal(vb, v), -outward[s]));
    }
    // A set makes the check independent of vertex order, and a repeated corner would leave it with
    // fewer than four.
    std::set<std::pair<float, float>> corners;
    const GFXVertexBuffer* front = mesh->GetSubsetAt(0)->GetVertexBuffer();
    for (uint32_t v = 0; v < 4; ++v)
    {
        EXPECT_EQ(Position(front, v).z, -3.0f);
        corners.insert({Position(front, v).x, Position(front, v).y});
    }
    EXPECT_EQ(corners, (std::set<std::pair<float, float>>{{-1, -2}, {-1, 2}, {1, -2}, {1, 2}}));
    mesh->Release();
}

TEST_F(GFXMeshGeneratorTest, SingleSubsetBoxWeldsWithinFacesOnly)
{
    GFXMeshSubset subset;
    ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateBoxSubset(&subset, Vector3(2, 2, 2), Vector3(10, 0, 0)));
    // 6 faces * 4 vertices. Welding across faces would leave 8, and a corner could then not have a
    // separate normal for each of its three faces.
    EXPECT_EQ(subset.GetVertexBuffer()->vertexCount, 24u);
    EXPECT_EQ(subset.GetIndexBuffer()->indexCount, 36u);
    // A solid box is seen from outside: every normal points away from the centre.
    const GFXVertexBuffer* vb = subset.GetVertexBuffer();
    for (uint32_t v = 0; v < vb->vertexCount; ++v)
    {
        const Vector3 fromCentre = Position(vb, v) - Vector3(10, 0, 0);
        const Vector3 n = Normal(vb, v);
        // For the corner (11, 1, 1) with normal (1, 0, 0) the product is 1, the half size. An
        // inward normal would give -1.
        EXPECT_GT(n.x * fromCentre.x + n.y * fromCentre.y + n.z * fromCentre.z, 0.9f) << v;
    }
    ASSERT_TRUE(subset.ComputeBoundingBox());
    // The second vector is the centre: 10 - 1 = 9 and 10 + 1 = 11 on x.
    EXPECT_EQ(subset.GetBoundingBox().min, Vector3(9, -1, -1));
    EXPECT_EQ(subset.GetBoundingBox().max, Vector3(11, 1, 1));
    EXPECT_FALSE(GFXMeshGenerator::GetInstance().GenerateBoxSubset(nullptr, Vector3(1, 1, 1), Vector3()));
}

TEST_F(GFXMeshGeneratorTest, FlatSizeGivesZeroNormalsOnItsDegenerateFaces)
{
    GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateResource(kResourceTypeMesh, String("Flat"), false));
    ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(mesh, Vector3(2, 0, 2)));
    ASSERT_EQ(mesh->GetSubsetCount(), 6u);
    // Faces 0 to 3 stand on the y axis and have no area; 4 and 5 keep theirs.
    for (uint32_t s = 0; s < 6; ++s)
    {
        const GFXVertexBuffer* vb = mesh->GetSubsetAt(s)->GetVertexBuffer();
        // Vertex 0 is read next, so there has to be one. The exact count is not what matters here.
        ASSERT_GT(vb->vertexCount, 0u);
        // Both directions are checked: the normal must be zero on faces 0 to 3 and must not be
        // zero on 4 and 5.
        EXPECT_EQ(Normal(vb, 0) == Vector3(), s < 4) << s;
    }
    mesh->Release();
}

} // namespace

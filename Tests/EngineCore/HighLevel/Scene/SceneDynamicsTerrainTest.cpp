/*
 * Checks the collision meshes that the dynamics manager builds from terrain chunks, both as data
 * and by what rays and falling balls make of them. A helper sets up one flat chunk at height 1,
 * and each test calls Reset on the manager once the terrain is ready, as the meshes are looked for
 * only after that. Chunks are found by their index, since their geometry has no object.
 */
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "DynamicsFixture.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

class SceneDynamicsTerrainTest : public DynamicsFixture::Test
{
protected:
    // A terrain of one chunk of that width with a samples x samples map at
    // height 1, centred on (x, 0, 0).
    Terrain& OneChunk(float width, uint8_t samples, uint32_t flags, float x = 0.0f)
    {
        EXPECT_TRUE(m_scene->CreateTerrain());
        Terrain& terrain = *m_scene->GetTerrain();
        terrain.SetFlags(flags);
        uint32_t index = 0;
        EXPECT_TRUE(terrain.AddChunk(index));
        TerrainChunk& chunk = terrain.GetChunkAt(index);
        chunk.SetBox(Box(Vector3(x - width / 2, 0.0f, -width / 2), Vector3(x + width / 2, 2.0f, width / 2)));
        chunk.SetPosition(Vector3(x, 0.0f, 0.0f));
        EXPECT_TRUE(chunk.GetGeometryMap().Resize(samples));
        // One running index covers the whole map, column i % samples and row i / samples: with 33
        // samples, i = 34 is column 1, row 1.
        for (uint32_t i = 0; i < uint32_t(samples) * samples; ++i)
            chunk.GetGeometryMap().SetHeight(i % samples, i / samples, 1.0f);
        terrain.UpdateBoundingBox();
        return terrain;
    }
};

TEST_F(SceneDynamicsTerrainTest, AChunkMeshHasOneVertexPerSample)
{
    OneChunk(64.0f, 33, Terrain::kFlagCollisionMeshes);
    Manager().Reset();
    const SceneDynamicsManager::ODEStaticGeom* mesh = Manager().FindTerrainChunkGeom(0);
    ASSERT_NE(nullptr, mesh);
    ASSERT_EQ(33u * 33u, mesh->vertices.GetCount());
    // 33 samples span 32 cells, so a width of 64 gives cells of 2: x goes from -32 to -30 between
    // the first two vertices, and the order runs along x first.
    EXPECT_EQ(Vector3(-32.0f, 1.0f, -32.0f), mesh->vertices[0]);
    EXPECT_EQ(Vector3(-30.0f, 1.0f, -32.0f), mesh->vertices[1]);
    EXPECT_EQ(Vector3(32.0f, 1.0f, 32.0f), mesh->vertices[33u * 33u - 1]);
    // Two triangles of three indices for each of the 32 x 32 cells, 6144 in all.
    EXPECT_EQ(2u * 32u * 32u * 3u, mesh->indices.GetCount());
    EXPECT_EQ(nullptr, mesh->object);
}

TEST_F(SceneDynamicsTerrainTest, WithoutTheFlagThereIsNoMeshAndBodiesFallThrough)
{
    OneChunk(64.0f, 33, 0);
    Manager().Reset();
    EXPECT_EQ(0u, Manager().GetTerrainChunkGeomCount());
    Object* ball = Place(1, Vector3(0.0f, 3.0f, 0.0f));
    Dyn(ball).EnableCollisions(true);
    for (int i = 0; i < 120; ++i)
        Manager().Update(DynamicsFixture::kStep);
    // In 120 steps, one second, the ball drops about 4.9 from y = 3 and is well below the chunk's
    // height of 1.
    EXPECT_LT(BodyPosition(ball).y, 0.0f);
}

TEST_F(SceneDynamicsTerrainTest, ABallRestsOnAChunkAndARayFindsItsIndex)
{
    Terrain& terrain = OneChunk(64.0f, 33, Terrain::kFlagCollisionMeshes, 100.0f);
    uint32_t second = 0;
    ASSERT_TRUE(terrain.AddChunk(second));
    terrain.GetChunkAt(second).SetPosition(Vector3(200.0f, 0.0f, 0.0f));
    terrain.GetChunkAt(second).GetGeometryMap().Resize(2);
    Manager().Reset();
    EXPECT_EQ(2u, Manager().GetTerrainChunkGeomCount());
    // The index and the surface start at values the cast should not return, so the checks show
    // that both were written.
    uint32_t chunk = 99;
    Vector3 point, normal;
    float distance = 0.0f;
    uint8_t surface = 7;
    ASSERT_TRUE(Manager().RayCastFirstTerrainChunk(Vector3(100.0f, 10.0f, 3.0f), Vector3(100.0f, -10.0f, 3.0f), chunk,
                                                   point, normal, distance, surface));
    EXPECT_EQ(0u, chunk);
    // From y = 10 down to the surface at y = 1.
    EXPECT_NEAR(9.0f, distance, 1e-4f);
    EXPECT_NEAR(1.0f, point.y, 1e-4f);
    EXPECT_EQ(0, surface);
    // The first chunk covers x from 68 to 132, so a ray at x = 0 passes beside it.
    EXPECT_FALSE(Manager().RayCastFirstTerrainChunk(Vector3(0.0f, 10.0f, 0.0f), Vector3(0.0f, -10.0f, 0.0f), chunk,
                                                    point, normal, distance, surface));
    Object* ball = Place(1, Vector3(100.0f, 3.0f, 0.0f));
    Dyn(ball).EnableCollisions(true);
    for (int i = 0; i < 240; ++i)
        Manager().Update(DynamicsFixture::kStep);
    // The surface at 1 plus the ball's radius of 0.5.
    EXPECT_NEAR(1.5f, BodyPosition(ball).y, 0.1f);
}

// A whole-number cell was 0 for a chunk narrower than N - 1: the mesh was a
// line and bodies fell through.
TEST_F(SceneDynamicsTerrainTest, ANarrowChunkKeepsItsWidth)
{
    OneChunk(8.0f, 33, Terrain::kFlagCollisionMeshes);
    Manager().Reset();
    const SceneDynamicsManager::ODEStaticGeom* mesh = Manager().FindTerrainChunkGeom(0);
    ASSERT_NE(nullptr, mesh);
    // The cells are 8 / 32 = 0.25 wide here, and the mesh still has to reach from -4 to 4.
    EXPECT_FLOAT_EQ(-4.0f, mesh->vertices[0].x);
    EXPECT_FLOAT_EQ(4.0f, mesh->vertices[33u * 33u - 1].x);
    // The ball is placed off the centre and is small, so it is caught only if the mesh has its
    // full extent; it rests at 1 + 0.25.
    Object* ball = Place(1, Vector3(2.0f, 3.0f, 1.0f), 0.25f);
    Dyn(ball).EnableCollisions(true);
    for (int i = 0; i < 240; ++i)
        Manager().Update(DynamicsFixture::kStep);
    EXPECT_NEAR(1.25f, BodyPosition(ball).y, 0.1f);
}

} // namespace

/*
 * Checks how the dynamics manager turns the meshes of collider objects into static triangle
 * geometry for ODE, and how rays and falling bodies meet it. A test builds a mesh and registers an
 * object that carries it; the manager then keeps one record per usable subset, and the collider
 * keeps the keys of its records. Rays and simulation steps work on those records. Each record also
 * holds a reference to its object, so removing the object or rebuilding the world has to give the
 * references back. One test reaches the records from two threads under the collider mutex.
 */
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "ColliderFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace Orrery::EngineCore;
using DynamicsFixture::kStep;

namespace {

class SceneDynamicsCollidersTest : public ColliderFixture::Test
{
protected:
    uint32_t Records() { return Manager().GetColliderGeomCount(); }
    static size_t CountWarnings(const std::string& text)
    {
        // Only whole lines that match exactly are counted, so the polygon count and mesh name
        // inside a warning are checked as well.
        size_t n = 0;
        for (const std::string& line : LogCapture::Warnings())
            n += line == text;
        return n;
    }
};

TEST_F(SceneDynamicsCollidersTest, EachTriangleListSubsetGetsARecordAndAStripOnlyAWarning)
{
    GFXMesh* mesh = NewMesh("Crate");
    AddQuad(mesh);
    AddQuad(mesh, 1.0f, 1.0f);
    // Subset 2 is the strip that gets no record, so the three records come from subsets 0, 1 and
    // 3.
    AddSubset(mesh, {V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(1, 1, 0)}, {0, 1, 2, 3}, 2,
              GFXMeshSubset::kPrimitiveTriangleStrip);
    AddSubset(mesh, {V3(0, 0, 2), V3(1, 0, 2), V3(0, 1, 2)}, {}, 0); // no index buffer
    // Cleared after the mesh is made, so that only warnings from building the collider are
    // counted.
    LogCapture::Clear();
    Object* object = PlaceCollider(1, mesh);
    EXPECT_EQ(Records(), 3u);
    EXPECT_EQ(Collider(object).GetStaticGeomKeyCount(), 3u);
    EXPECT_EQ(CountWarnings("Cannot build collision mesh from non triangle mesh primitives"), 1u);
    // Position in the table and subset index differ once a subset is skipped: the record at
    // position 2 belongs to subset 3.
    EXPECT_EQ(Manager().GetColliderGeomAt(2)->index, 3u) << "a record keeps its subset's index";
    EXPECT_EQ(Manager().GetColliderGeomAt(2)->indices.GetCount(), 3u) << "unindexed: 0 to count - 1";
    EXPECT_EQ(object->GetReferenceCount(), 1u + 3u) << "the scene's and one per record";

    ASSERT_TRUE(m_scene->RemoveObject(object, true));
    EXPECT_EQ(Records(), 0u);
}

TEST_F(SceneDynamicsCollidersTest, NullAreaTrianglesAreLeftOutWithTheirCountAndTheMeshName)
{
    // 100 triangles over a strip of 102 vertices; two of them collapsed.
    std::vector<V3> at;
    // 51 columns of two vertices each, at y = 0 and y = 1, give the 102 vertices.
    for (int i = 0; i < 51; ++i)
    {
        at.push_back(V3(static_cast<float>(i), 0, 0));
        at.push_back(V3(static_cast<float>(i), 1, 0));
    }
    std::vector<uint32_t> indices;
    // Triangle t takes vertices t, t + 1 and t + 2, so neighbours share an edge and each has an
    // area until the loop below collapses two of them.
    for (uint32_t t = 0; t < 100; ++t)
        for (uint32_t k : {t, t + 1, t + 2})
            indices.push_back(k);
    // The third corner is made equal to the second: triangle 10 goes from (10, 11, 12) to (10, 11,
    // 11) and has no area left.
    for (uint32_t t : {10u, 57u})
        indices[t * 3 + 2] = indices[t * 3 + 1];
    GFXMesh* mesh = NewMesh("Floor");
    AddSubset(mesh, at, indices);
    LogCapture::Clear();
    PlaceCollider(1, mesh);
    ASSERT_EQ(Records(), 1u);
    // 100 - 2 = 98 triangles remain, which is 294 indices; the triangles after a dropped one are
    // still kept.
    EXPECT_EQ(Manager().GetColliderGeomAt(0)->indices.GetCount(), 98u * 3u);
    EXPECT_EQ(CountWarnings("2 null area polygon(s) detected in collision mesh 'Floor' : ignored."), 1u);
}

// Indices at or above the vertex count, and those of an index buffer of an
// unknown index size, went to the library, which read past the vertices.
TEST_F(SceneDynamicsCollidersTest, TrianglesWithIndicesOutOfRangeAreDroppedWithAWarning)
{
    struct Case
    {
        uint8_t indexSize;
        std::vector<uint32_t> indices;
        // Counted in indices, not triangles. In the first case (0, 2, 7) goes because there are
        // only 4 vertices, which leaves 3. In the second the bad triangle sits in the middle and
        // the one after it survives, which leaves 6.
        uint32_t kept;
    } cases[] = {
        {2, {0, 1, 2, 0, 2, 7}, 3},
        {4, {0, 1, 2, 0xFFFFFFF0u, 1, 2, 0, 2, 3}, 6},
        {3, {0, 1, 2}, 0},            // unknown size: every index is 0xFFFFFFFF
        {2, {0, 1, 2, 0, 2}, 3},      // a partial triangle at the end
    };
    uint32_t id = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.indexSize);
        GFXMesh* mesh = NewMesh("Broken");
        AddSubset(mesh, {V3(-1, -1, 0), V3(1, -1, 0), V3(1, 1, 0), V3(-1, 1, 0)}, c.indices, c.indexSize);
        LogCapture::Clear();
        Object* object = PlaceCollider(id++, mesh);
        const uint32_t records = Collider(object).GetStaticGeomKeyCount();
        // A subset that loses all its triangles gets no record at all, not an empty one.
        EXPECT_EQ(records, c.kept ? 1u : 0u);
        if (records)
        {
            EXPECT_EQ(Manager().FindColliderGeom(Collider(object).GetStaticGeomKeyAt(0))->indices.GetCount(), c.kept);
        }
        // The integer division drops a partial triangle before the comparison. Five indices make 5
        // / 3 * 3 = 3, equal to kept, so an incomplete tail is passed over without a warning,
        // while 6 indices with 3 kept mean one triangle was dropped.
        const bool dropped = (c.indices.size() / 3) * 3 != c.kept;
        EXPECT_EQ(CountWarnings("1 polygon(s) with out of range indices in collision mesh 'Broken' : ignored."),
                  dropped ? 1u : 0u);
        m_scene->RemoveObject(object, true);
    }
}

TEST_F(SceneDynamicsCollidersTest, TheScaleIsBakedInAtTheBuildWhileMovesAreFollowed)
{
    GFXMesh* mesh = NewMesh("Crate");
    AddQuad(mesh);
    // The object is put together by hand because its scale has to be set before RegisterObject
    // builds the collider.
    Object* object = New(Object::kTypeShape | Object::kTypeCollider, 1);
    object->GetTransform().SetScale(V3(2, 2, 2));
    object->Update(true);
    ASSERT_TRUE(Shape(object).SetMesh(mesh));
    ASSERT_TRUE(m_scene->RegisterObject(object, false));
    object->Release();
    // The point (1.5, 1.5) is outside the quad at its own size and inside it at twice the size, so
    // a hit proves that the scale was used.
    EXPECT_EQ(HitFromAbove(1.5f, 1.5f), object) << "the quad was built twice as large";

    object->GetTransform().SetScale(V3(1, 1, 1));
    object->GetTransform().SetTranslation(V3(0, 0, 3), kSpaceGlobal);
    object->Update(true);
    float distance = 0.0f;
    EXPECT_EQ(HitFromAbove(1.5f, 1.5f, &distance), object) << "later scaling changes nothing";
    // The ray starts at z = 10 and the quad now lies at z = 3, which leaves 7.
    EXPECT_NEAR(distance, 7.0f, 1e-4f) << "the move is followed";
}

// The library alone, a ray against a mesh of the same triangles, is the
// oracle of point, normal and distance; the engine's quad is turned.
TEST_F(SceneDynamicsCollidersTest, TheNearestHitMatchesTheLibrarysOwnRayAndMeshInEitherIdOrder)
{
    GFXMesh* mesh = NewMesh("Crate");
    AddQuad(mesh, 2.0f);
    // The ids are swapped in the second round (3 - nearID gives 2, then 1), so the nearest hit
    // can't be just the collider whose id comes first.
    for (uint32_t nearID : {1u, 2u})
    {
        SCOPED_TRACE(nearID);
        Object* nearer = PlaceCollider(nearID, mesh, V3(0, 0, 2));
        Object* farther = PlaceCollider(3 - nearID, mesh, V3(0, 0, -1));
        Quaternion tilt;
        // The tilt about x gives the normal a y part as well as a z part; on a flat quad a normal
        // that was not rotated would go unnoticed.
        Quaternion::SetAxisAngle(tilt, V3(1, 0, 0), 0.3f);
        nearer->GetTransform().SetRotation(tilt, kSpaceGlobal);
        nearer->Update(true);

        Object* hit = nullptr;
        V3 point, normal;
        float distance = 0.0f;
        // Starts at a value that is not expected, so the check for 0 shows that the cast wrote it.
        uint8_t surface = 9;
        const V3 from(0.25f, 0.5f, 10), to(0.25f, 0.5f, -10);
        ASSERT_TRUE(Manager().RayCastFirstCollider(from, to, hit, point, normal, distance, surface));
        EXPECT_EQ(hit, nearer);
        EXPECT_EQ(surface, 0) << "no material";

        // The same quad, its corners placed by the object's transform.
        dSpaceID space = dSimpleSpaceCreate(nullptr);
        V3 corners[4] = {V3(-2, -2, 0), V3(2, -2, 0), V3(2, 2, 0), V3(-2, 2, 0)};
        for (V3& corner : corners)
            nearer->GetTransform().LocalToGlobal(corner, true, true, true, false);
        const int32_t tris[6] = {0, 1, 2, 0, 2, 3};
        dTriMeshDataID data = dGeomTriMeshDataCreate();
        // ODE keeps pointers to these arrays and does not copy them, so corners and tris have to
        // outlive the geom. The strides are one V3 per vertex and three indices per triangle.
        dGeomTriMeshDataBuildSingle(data, corners, sizeof(V3), 4, tris, 6, 3 * sizeof(int32_t));
        dGeomID quad = dCreateTriMesh(space, data, nullptr, nullptr, nullptr);
        // The length of 20 is the distance between from and to above. The ray belongs to no space,
        // as it is tested directly against the quad.
        dGeomID ray = dCreateRay(nullptr, 20);
        dGeomRaySet(ray, 0.25f, 0.5f, 10, 0, 0, -1);
        dGeomRaySetClosestHit(ray, 1);
        dContactGeom contact;
        ASSERT_EQ(dCollide(ray, quad, 1, &contact, sizeof(contact)), 1);
        // For a ray ODE reports in depth the distance from the ray's start to the hit.
        EXPECT_NEAR(distance, contact.depth, 1e-4);
        EXPECT_NEAR(point.z, contact.pos[2], 1e-4);
        EXPECT_NEAR(normal.y, contact.normal[1], 1e-4);
        EXPECT_NEAR(normal.z, contact.normal[2], 1e-4);
        // The quad is destroyed before the triangle data it reads, and before its space, which
        // would otherwise destroy it too.
        dGeomDestroy(ray);
        dGeomDestroy(quad);
        dGeomTriMeshDataDestroy(data);
        dSpaceDestroy(space);

        m_scene->RemoveObject(nearer, true);
        m_scene->RemoveObject(farther, true);
    }
}

TEST_F(SceneDynamicsCollidersTest, SurfaceIdsComeFromTheSubsetsMaterialAndFilterTheSearch)
{
    GFXMesh* mesh = NewMesh("Crate");
    AddQuad(mesh, 1.0f, 1.0f);
    AddQuad(mesh, 1.0f, 0.0f);
    Object* object = PlaceCollider(1, mesh);
    GFXMeshInstance* instance = Shape(object).GetMeshInstance();
    // The material is set after the collider was built, and the casts below still see its surface
    // id 7.
    ASSERT_TRUE(instance->SetSubsetMaterial(1, NewMaterial("Stone", 7)));

    Object* hit = nullptr;
    V3 point, normal;
    float distance = 0.0f;
    uint8_t surface = 99;
    ASSERT_TRUE(Manager().RayCastFirstCollider(V3(0, 0, 5), V3(0, 0, -5), hit, point, normal, distance, surface));
    EXPECT_NEAR(distance, 4.0f, 1e-5f);
    EXPECT_EQ(surface, 0) << "the nearer subset has no material";
    // The search for id 7 passes through the quad at z = 1, which has no material, and finds the
    // one at z = 0: distance 5 in place of 4.
    ASSERT_TRUE(
        Manager().RayCastFirstColliderWithSurfaceID(V3(0, 0, 5), V3(0, 0, -5), hit, point, normal, distance, 7));
    EXPECT_NEAR(distance, 5.0f, 1e-5f);
    EXPECT_EQ(hit, object);
    EXPECT_FALSE(
        Manager().RayCastFirstColliderWithSurfaceID(V3(0, 0, 5), V3(0, 0, -5), hit, point, normal, distance, 3));
    // Starting at z = 0.5 the ray is already below the upper quad, so the unfiltered cast reaches
    // the subset with the material.
    ASSERT_TRUE(Manager().RayCastFirstCollider(V3(0, 0, 0.5f), V3(0, 0, -5), hit, point, normal, distance, surface));
    EXPECT_EQ(surface, 7);
}

TEST_F(SceneDynamicsCollidersTest, RaysThatCannotHitFindNothing)
{
    Object* hit = nullptr;
    V3 point, normal;
    float distance = 0.0f;
    uint8_t surface = 0;
    EXPECT_FALSE(Manager().RayCastFirstCollider(V3(), V3(0, 0, -5), hit, point, normal, distance, surface))
        << "no collider";
    GFXMesh* mesh = NewMesh("Crate");
    AddQuad(mesh);
    PlaceCollider(1, mesh);
    struct Case
    {
        V3 from, to;
    } cases[] = {
        {V3(0, 0, 0), V3(0, 0, 0)},        // zero length
        {V3(0, 0, 1), V3(0, 0, 1.0000001f)}, // below 1e-6
        {V3(0, 0, 5), V3(0, 0, 1)},        // stops short
        {V3(5, 5, 5), V3(5, 5, -5)},       // passes beside
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Manager().RayCastFirstCollider(c.from, c.to, hit, point, normal, distance, surface));
    V3 n;
    // This cast takes a direction and a length, not an end point. Length 0 finds nothing; length 6
    // reaches the quad 5 units below the start.
    EXPECT_FALSE(Manager().RayCastAnyCollider(V3(0, 0, 5), V3(0, 0, -1), 0.0f, n));
    ASSERT_TRUE(Manager().RayCastAnyCollider(V3(0, 0, 5), V3(0, 0, -1), 6.0f, n));
    EXPECT_NEAR(std::fabs(n.z), 1.0f, 1e-5f);
}

TEST_F(SceneDynamicsCollidersTest, ASphereFallsOntoAColliderAndTouchesItsObject)
{
    GFXMesh* mesh = NewMesh("Ground");
    // The corners are wound so that the faces look up: the edges (0, 0, 10) and (10, 0, 10) have
    // the cross product (0, 100, 0).
    AddSubset(mesh, {V3(-5, 0, -5), V3(-5, 0, 5), V3(5, 0, 5), V3(5, 0, -5)}, {0, 1, 2, 0, 2, 3});
    Object* ground = PlaceCollider(1, mesh);
    Object* ball = Place(2, V3(0, 1, 0));
    Dyn(ball).EnableCollisions(true);
    for (int i = 0; i < 240; ++i)
        Manager().Update(kStep);
    // The ball's radius is 0.5 and the ground is at y = 0, so its centre comes to rest near 0.5.
    EXPECT_NEAR(Position(ball).y, 0.5f, 0.05f);
    ASSERT_GT(Dyn(ball).GetLastCollisionContactCount(), 0u);
    EXPECT_EQ(Dyn(ball).GetLastCollisionContactObjectAt(0), ground);
}

// Records left in the table when the world was rebuilt kept their object
// references, and so their objects, for good.
TEST_F(SceneDynamicsCollidersTest, RebuildingTheWorldFreesLeftRecordsAndTheirReferences)
{
    GFXMesh* mesh = NewMesh("Crate");
    AddQuad(mesh);
    AddQuad(mesh, 1.0f, 1.0f);
    Object* object = PlaceCollider(1, mesh);
    // One reference from the scene and one from each of the two records.
    ASSERT_EQ(object->GetReferenceCount(), 3u);
    Manager().CreateWorld();
    EXPECT_EQ(Records(), 0u);
    // The collider's own keys have to go with the records, or they would name entries that no
    // longer exist.
    EXPECT_EQ(Collider(object).GetStaticGeomKeyCount(), 0u);
    EXPECT_EQ(object->GetReferenceCount(), 1u);
    // The object is still in the scene, but rebuilding the world does not build its collider
    // again.
    EXPECT_EQ(HitFromAbove(), nullptr);
}

// The particle updater's pattern: a thread holding the collider mutex casts
// rays while the main thread builds, moves, destroys, casts and steps.
TEST_F(SceneDynamicsCollidersTest, AnotherThreadCastsRaysWhileTheMainThreadChangesTheColliders)
{
    GFXMesh* mesh = NewMesh("Crate");
    AddQuad(mesh);
    PlaceCollider(1, mesh);
    Object* ball = Place(50, V3(0, 3, 0));
    Dyn(ball).EnableCollisions(true);
    std::atomic<bool> stop(false);
    std::atomic<int> casts(0);
    std::thread particles([&] {
        // ODE needs its per-thread data set up before a thread runs collision code, and the same
        // thread frees it at the end.
        dAllocateODEDataForThread(dAllocateMaskAll);
        while (!stop.load())
        {
            // The lock lasts for one round of the loop, so the main thread gets its turn at the
            // colliders between two casts.
            MutexLock lock(Manager().GetColliderGeomsMutex());
            V3 normal;
            Manager().RayCastAnyCollider(V3(0.1f, 0.1f, 5), V3(0, 0, -1), 10.0f, normal);
            casts.fetch_add(1);
        }
        dCleanupODEAllDataForThread();
    });
    for (int i = 0; i < 60; ++i)
    {
        Object* extra = PlaceCollider(100 + i, mesh, V3(0, 0, static_cast<float>(i % 5)));
        extra->GetTransform().SetTranslation(V3(0.5f, 0, 1), kSpaceGlobal);
        extra->Update(true);
        // Every second extra collider is disabled. The cast below must still hit, because the
        // first crate stays in place throughout.
        Collider(extra).SetAlwaysDisabled(i % 2 == 0);
        EXPECT_NE(HitFromAbove(), nullptr);
        Manager().Update(kStep);
        m_scene->RemoveObject(extra, true);
    }
    // Waits until the thread has really cast ten times; it might have started late, and the test
    // would then have shown nothing.
    while (casts.load() < 10)
        std::this_thread::yield();
    // The flag has to be set before the join, since the thread's loop ends on nothing else.
    stop.store(true);
    particles.join();
    EXPECT_EQ(Records(), 1u);
}

} // namespace

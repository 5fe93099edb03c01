/*
 * Tests the culling tree by building it from memory-only buffers, culling it with a box-shaped
 * frustum and reading back the indices written to the output. Mesh ties the steps together: it
 * makes the buffers, Build fills its tree, and Cull then sets the output's drawCount. Hand-made
 * meshes pin down node counts, split choice, refusals and capacity. Random meshes check that no
 * triangle is lost or doubled and that culling keeps whatever may be visible. Visibility is
 * decided per node, so the output may also hold triangles outside the frustum.
 */
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"

#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

GFXVertexBuffer* MakeVertices(const std::vector<Vector3>& positions)
{
    GFXVertexBuffer* buffer = nullptr;
    EXPECT_TRUE(GFXVertexBuffer::Create(1, GFXVertexBuffer::kUsageMemoryOnly, 0,
                                        static_cast<uint32_t>(positions.size()), buffer));
    // EXPECT_TRUE does not end the function, so the loop itself must skip a buffer that failed to
    // create. Each position is three floats, 12 bytes, placed by the buffer's own stride and
    // offset.
    for (size_t i = 0; buffer && i < positions.size(); ++i)
        std::memcpy(buffer->memory + i * buffer->stride + buffer->positionOffset, &positions[i].x, 12);
    return buffer;
}

GFXIndexBuffer* MakeIndices(const std::vector<uint32_t>& values, uint8_t size = 2)
{
    GFXIndexBuffer* buffer = nullptr;
    EXPECT_TRUE(GFXIndexBuffer::Create(size, GFXIndexBuffer::kUsageMemoryOnly, 0,
                                       static_cast<uint32_t>(values.size()), buffer));
    for (size_t i = 0; buffer && i < values.size(); ++i)
    {
        if (size == 2)
        {
            // Narrowed to a 16-bit variable first, because copying two bytes straight out of the
            // 32-bit value would depend on byte order.
            const uint16_t value = static_cast<uint16_t>(values[i]);
            std::memcpy(buffer->memory + i * 2, &value, 2);
        }
        else
            std::memcpy(buffer->memory + i * 4, &values[i], 4);
    }
    return buffer;
}

// A frustum that is the box itself: six inward planes.
Frustum BoxFrustum(const Vector3& lo, const Vector3& hi)
{
    // A point is inside when every plane evaluates to zero or more. With x from -1 to 0.25, the
    // first plane gives 0.25 - x and the second x + 1, so both hold only between the two faces.
    Frustum f;
    f.planes[0] = Plane(-1, 0, 0, hi.x);
    f.planes[1] = Plane(1, 0, 0, -lo.x);
    f.planes[2] = Plane(0, 1, 0, -lo.y);
    f.planes[3] = Plane(0, -1, 0, hi.y);
    f.planes[4] = Plane(0, 0, -1, hi.z);
    f.planes[5] = Plane(0, 0, 1, -lo.z);
    return f;
}

std::vector<uint32_t> Copied(const GFXIndexBuffer* out)
{
    std::vector<uint32_t> values;
    // Reads up to drawCount, not the capacity, since entries past it are left over from the fill
    // or an earlier cull.
    for (uint32_t i = 0; i < out->drawCount; ++i)
        values.push_back(out->IndexAt(i));
    return values;
}

// Owns the buffers a test builds from and the output it culls into.
struct Mesh
{
    // An empty index list leaves the index buffer null, and the tree then takes the vertices in
    // order as triangles. In the initialisers and the body, the name indices means the parameter,
    // not the member.
    Mesh(const std::vector<Vector3>& positions, const std::vector<uint32_t>& indices, uint8_t size = 2)
        : vertices(MakeVertices(positions)), indices(indices.empty() ? nullptr : MakeIndices(indices, size))
    {
        const size_t count = indices.empty() ? positions.size() : indices.size();
        // Room for every source index, so only a test with its own smaller buffer meets the
        // capacity limit. It stays 2 bytes wide even for 4-byte input, because the tree stores
        // 16-bit indices. An empty mesh still gets one slot.
        output = MakeIndices(std::vector<uint32_t>(count ? count : 1, 0xFFFF));
    }
    ~Mesh()
    {
        // The list type is spelled out because the pointers have different types and need their
        // common base. Entries are null for an unindexed mesh or a failed creation.
        for (RefCounter* r : std::initializer_list<RefCounter*>{vertices, indices, output})
            if (r)
                r->Release();
    }
    bool Build(uint32_t depth = GFXCullingTree::kSubsetDepthLimit) { return tree.Build(vertices, indices, depth); }

    GFXVertexBuffer* vertices;
    GFXIndexBuffer* indices;
    GFXIndexBuffer* output;
    GFXCullingTree tree;
};

// n separate small triangles along x, one unit apart.
std::vector<Vector3> Strip(uint32_t triangles, float y = 0.0f)
{
    std::vector<Vector3> p;
    for (uint32_t t = 0; t < triangles; ++t)
    {
        const float x = static_cast<float>(t);
        // Triangle t owns vertices 3t to 3t + 2 and spans x from t to t + 0.5, so Strip(2) ends at
        // x = 1.5.
        p.insert(p.end(), {Vector3(x, y, 0), Vector3(x + 0.5f, y, 0), Vector3(x, y + 0.5f, 1)});
    }
    return p;
}

TEST(GFXCullingTreeTest, SmallMeshIsOneLeafCopiedWholeOrNotAtAll)
{
    Mesh mesh(Strip(128), {});
    ASSERT_TRUE(mesh.Build());
    // 128 triangles still fit one leaf, whereas the 130 used in the split value test do not.
    EXPECT_EQ(mesh.tree.GetNodeCount(), 1u);
    EXPECT_EQ(mesh.tree.GetDepthReached(), 1u);
    EXPECT_EQ(mesh.tree.GetNode(0).indexCount, 384u);

    ASSERT_TRUE(mesh.tree.Cull(mesh.output, BoxFrustum(Vector3(-1, -1, -1), Vector3(0.25f, 1, 2))));
    // The frustum ends at x = 0.25 and reaches only the first triangle, but a leaf is copied
    // whole: 128 * 3 = 384 indices.
    EXPECT_EQ(mesh.output->drawCount, 384u);
    EXPECT_EQ(Copied(mesh.output)[383], 383u);
    // Seeing nothing is still a success: Cull returns true and sets drawCount to 0. Only the null
    // output below makes it return false.
    ASSERT_TRUE(mesh.tree.Cull(mesh.output, BoxFrustum(Vector3(500, -1, -1), Vector3(600, 1, 2))));
    EXPECT_EQ(mesh.output->drawCount, 0u);
    EXPECT_FALSE(mesh.tree.Cull(nullptr, BoxFrustum(Vector3(), Vector3(1, 1, 1))));
}

TEST(GFXCullingTreeTest, BuildRefusesWhatItCannotHoldAndLeavesTheTreeEmpty)
{
    // The first two rows mark the vertex limit. Many equal points at (1, 2, 3) are accepted, so
    // the all-zero row is refused for lying at the origin, not for having no size. Index 65536
    // would become 0, a valid vertex, if cut to 16 bits, so the range must be checked before
    // narrowing.
    const struct
    {
        const char* name;
        std::vector<Vector3> positions;
        std::vector<uint32_t> indices;
        uint8_t size;
        bool built;
    } kCases[] = {
        {"65535 vertices", std::vector<Vector3>(65535, Vector3(1, 2, 3)), {0, 1, 2}, 2, true},
        {"65536 vertices", std::vector<Vector3>(65536, Vector3(1, 2, 3)), {0, 1, 2}, 2, false},
        {"all-zero box", std::vector<Vector3>(3), {}, 2, false},
        {"empty vertices", {}, {}, 2, false},
        {"2-byte index past the vertices", Strip(1), {0, 1, 3}, 2, false},
        {"4-byte index past 16 bits", Strip(1), {0, 1, 65536}, 4, false},
        {"4-byte indices in range", Strip(2), {0, 1, 5}, 4, true},
        {"only a partial triangle", Strip(1), {0, 1}, 2, false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Mesh mesh(c.positions, c.indices, c.size);
        // A tree built before is emptied by the refusal.
        Mesh earlier(Strip(1), {});
        ASSERT_TRUE(mesh.tree.Build(earlier.vertices, nullptr, 16));
        EXPECT_EQ(mesh.Build(), c.built);
        EXPECT_EQ(mesh.tree.GetNodeCount() != 0, c.built);
        // Every accepted row holds exactly one triangle. The earlier tree also had 3 indices, so a
        // refusal that failed to clear it would show 3 instead of 0.
        EXPECT_EQ(mesh.tree.GetIndexCount(), c.built ? 3u : 0u);
    }
    GFXCullingTree tree;
    EXPECT_FALSE(tree.Build(nullptr, nullptr, 16));
}

// The three-at-a-time walk read past the index range when the count was
// not a multiple of 3.
TEST(GFXCullingTreeTest, PartialTrailingTriangleIsLeftOut)
{
    // Seven indices make two whole triangles, and the seventh is dropped.
    Mesh indexed(Strip(2), {0, 1, 2, 3, 4, 5, 0});
    ASSERT_TRUE(indexed.Build());
    EXPECT_EQ(indexed.tree.GetIndexCount(), 6u);
    std::vector<Vector3> positions = Strip(2);
    positions.push_back(Vector3(9, 9, 9));
    Mesh unindexed(positions, {});
    ASSERT_TRUE(unindexed.Build());
    EXPECT_EQ(unindexed.tree.GetIndexCount(), 6u);
    // The dropped vertex at (9, 9, 9) must not stretch the box either; its edge stays at 1 + 0.5.
    EXPECT_EQ(unindexed.tree.GetNode(0).box.max.x, 1.5f);
}

// Cull copied every visible index whatever the output could hold.
TEST(GFXCullingTreeTest, CullClampsTheCopyToTheOutputCapacity)
{
    Mesh mesh(Strip(4), {});
    ASSERT_TRUE(mesh.Build());
    // Five slots for twelve visible indices. The clamp counts indices, not triangles, so the
    // second triangle is cut after two of its three.
    GFXIndexBuffer* small = MakeIndices({7, 7, 7, 7, 7});
    ASSERT_TRUE(mesh.tree.Cull(small, BoxFrustum(Vector3(-1, -1, -1), Vector3(10, 1, 2))));
    EXPECT_EQ(small->drawCount, 5u);
    EXPECT_EQ(Copied(small), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    // This buffer is not owned by the Mesh, so the test drops the reference itself.
    small->Release();
}

TEST(GFXCullingTreeTest, DepthZeroIsALeafAndACrossingTriangleStaysInTheRoot)
{
    // 200 triangles on each side of x = 0 and one crossing it.
    std::vector<Vector3> positions;
    for (int side = -1; side <= 1; side += 2)
    {
        for (uint32_t t = 0; t < 100; ++t)
        {
            // The negative side comes first and takes vertices 0 to 299, the positive side 300 to
            // 599. The crossing triangle added after the loops therefore starts at 600.
            const float x = side * (10.0f + t * 0.1f);
            positions.insert(positions.end(), {Vector3(x, 0, 0), Vector3(x, 1, 0), Vector3(x, 0, 1)});
        }
    }
    positions.insert(positions.end(), {Vector3(-5, 0, 0), Vector3(5, 0, 0), Vector3(0, 1, 0)});
    Mesh flat(positions, {});
    // A depth of 0 forbids splitting, so all 201 triangles stay in one node.
    ASSERT_TRUE(flat.Build(0));
    EXPECT_EQ(flat.tree.GetNodeCount(), 1u);
    EXPECT_EQ(flat.tree.GetDepthReached(), 1u);

    Mesh mesh(positions, {});
    ASSERT_TRUE(mesh.Build());
    const GFXCullingTree::Node& root = mesh.tree.GetNode(0);
    // The x extent is 39.8 against 1 for y and z. The x values average about 0 and the crossing
    // triangle has a vertex at exactly 0, which becomes the split; spanning -5 to 5, that triangle
    // fits neither child.
    EXPECT_EQ(root.splitAxis, GFXCullingTree::kAxisX);
    EXPECT_EQ(root.indexCount, 3u);
    EXPECT_EQ(mesh.tree.GetIndices()[root.firstIndex], 600u);
    EXPECT_EQ(mesh.tree.GetNodeCount(), 3u);
    // A root with two leaves reports depth 1, the same as a lone root, so the node count is what
    // tells them apart.
    EXPECT_EQ(mesh.tree.GetDepthReached(), 1u);
    // A frustum on the far positive side still gets the crossing triangle.
    ASSERT_TRUE(mesh.tree.Cull(mesh.output, BoxFrustum(Vector3(15, -1, -1), Vector3(40, 2, 2))));
    const std::vector<uint32_t> copied = Copied(mesh.output);
    ASSERT_GE(copied.size(), 3u);
    // The root's own triangles are written before those of its children. This one ends at x = 5,
    // outside the frustum, but is copied because the root's box is hit.
    EXPECT_EQ(copied[0], 600u);
    // Anything below 300 would come from the negative side, whose box the frustum misses.
    for (uint32_t index : copied)
        EXPECT_TRUE(index >= 300u) << index;
}

// 130 triangles, half at x = -1 and half at x = +1: the mean is 0 and every
// vertex lies 1 from it, so the first referenced vertex gives the split.
TEST(GFXCullingTreeTest, SplitValueIsTheEarliestVertexNearestTheMean)
{
    for (float first : {1.0f, -1.0f})
    {
        SCOPED_TRACE(first);
        std::vector<Vector3> positions;
        for (uint32_t t = 0; t < 130; ++t)
        {
            // Even triangles sit at first and odd ones at -first, so vertex 0 always has x equal
            // to first. Swapping the sign shows that order decides the tie, not the smaller or
            // larger value.
            const float x = t % 2 ? -first : first;
            positions.insert(positions.end(), {Vector3(x, 0, 0), Vector3(x, 0.5f, 0), Vector3(x, 0, 0.5f)});
        }
        Mesh mesh(positions, {});
        ASSERT_TRUE(mesh.Build());
        const GFXCullingTree::Node& root = mesh.tree.GetNode(0);
        EXPECT_EQ(root.splitAxis, GFXCullingTree::kAxisX);
        EXPECT_EQ(root.splitValue, first);
        ASSERT_GE(root.upperChild, 0);
        // Triangles lying on the split value belong to the upper child. When first is -1 nothing
        // lies below the split, yet the upper box must still begin at -1.
        EXPECT_EQ(mesh.tree.GetNode(root.upperChild).box.min.x, first);
    }
}

// On equal extents the later axis wins: (2, 2, 1) gives y, and (3, 1, 3) gives z over x. The small
// whole numbers keep the extents exact, so the ties are real.
TEST(GFXCullingTreeTest, SplitAxisTiesGoToTheLaterAxis)
{
    const struct
    {
        Vector3 extent;
        uint8_t axis;
    } kCases[] = {
        {Vector3(3, 2, 1), GFXCullingTree::kAxisX}, {Vector3(2, 2, 1), GFXCullingTree::kAxisY},
        {Vector3(2, 2, 2), GFXCullingTree::kAxisZ}, {Vector3(3, 1, 3), GFXCullingTree::kAxisZ},
        {Vector3(1, 3, 2), GFXCullingTree::kAxisY}, {Vector3(1, 2, 3), GFXCullingTree::kAxisZ},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(GFXCullingTree::GetSplitAxis(Box(Vector3(-1, -1, -1), Vector3(-1, -1, -1) + c.extent)), c.axis)
            << c.extent.x << " " << c.extent.y << " " << c.extent.z;
}

bool Holds(const Box& box, const Vector3& p)
{
    // Bounds are inclusive, since the outermost vertices of a node lie exactly on the faces of its
    // box.
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// Random meshes of clustered and spread triangles, against the invariants
// and a brute-force cull of each triangle's own box.
TEST(GFXCullingTreeTest, RandomMeshesKeepEveryTriangleOnceAndCullConservatively)
{
    // A fixed seed repeats the same meshes on each run with a given standard library, so a failing
    // round can be reproduced.
    std::mt19937 random(78);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f), offset(-2.0f, 2.0f);
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        // Gives 100 to 3099 triangles, at most 9297 vertices, well within 16-bit indices.
        const uint32_t triangles = 100 + random() % 3000;
        std::vector<Vector3> positions;
        for (uint32_t t = 0; t < triangles; ++t)
        {
            const Vector3 centre(coordinate(random), coordinate(random), coordinate(random) * 0.2f);
            for (int k = 0; k < 3; ++k)
                positions.push_back(centre + Vector3(offset(random), offset(random), offset(random)));
        }
        // Triangles in shuffled order, so that the tree's order is not theirs.
        std::vector<uint32_t> order(triangles), indices;
        for (uint32_t t = 0; t < triangles; ++t)
            order[t] = t;
        std::shuffle(order.begin(), order.end(), random);
        // Only the order of triangles is shuffled. Each keeps its own three vertices, so any one
        // index identifies its triangle, which the checks below depend on.
        for (uint32_t t : order)
            indices.insert(indices.end(), {t * 3, t * 3 + 1, t * 3 + 2});
        // Alternates 2-byte and 4-byte source indices between rounds.
        Mesh mesh(positions, indices, round % 2 ? 4 : 2);
        ASSERT_TRUE(mesh.Build());
        const GFXCullingTree& tree = mesh.tree;
        ASSERT_EQ(tree.GetIndexCount(), indices.size());

        // Each triangle once, under a node whose box and every ancestor's
        // box hold it.
        std::set<std::vector<uint32_t>> source, seen;
        for (uint32_t t = 0; t < indices.size(); t += 3)
            source.insert({indices[t], indices[t + 1], indices[t + 2]});
        for (uint32_t n = 0; n < tree.GetNodeCount(); ++n)
        {
            const GFXCullingTree::Node& node = tree.GetNode(n);
            ASSERT_EQ(node.indexCount % 3, 0u);
            for (uint32_t i = 0; i < node.indexCount; i += 3)
            {
                const uint16_t* tri = tree.GetIndices() + node.firstIndex + i;
                // The insert fails on a triangle already seen in this or another node. Triples
                // keep their vertex order, so the comparison with source also catches a changed
                // winding.
                EXPECT_TRUE(seen.insert({tri[0], tri[1], tri[2]}).second);
                // Climbs from the node to the root, whose parent is negative and ends the loop.
                for (int32_t a = static_cast<int32_t>(n); a >= 0; a = tree.GetNode(a).parent)
                {
                    for (int k = 0; k < 3; ++k)
                    {
                        ASSERT_TRUE(Holds(tree.GetNode(a).box, positions[tri[k]]));
                    }
                }
            }
            // Parents are stored before their children, which also guarantees that the climb above
            // ends.
            EXPECT_TRUE(node.parent < static_cast<int32_t>(n));
        }
        EXPECT_EQ(seen, source);
        EXPECT_LE(tree.GetDepthReached(), 16u);

        const Vector3 lo(coordinate(random), coordinate(random), -20.0f);
        const Frustum frustum = BoxFrustum(lo, lo + Vector3(20, 20, 30));
        ASSERT_TRUE(tree.Cull(mesh.output, frustum));
        const std::vector<uint32_t> copied = Copied(mesh.output);
        std::set<uint32_t> culled;
        // The first index of each triple is enough to name the triangle. The output has room for
        // the whole mesh, so no triple is cut short.
        for (size_t i = 0; i < copied.size(); i += 3)
            culled.insert(copied[i]);
        for (uint32_t t = 0; t < indices.size(); t += 3)
        {
            Box own(positions[indices[t]], positions[indices[t]]);
            for (int k = 1; k < 3; ++k)
                own.Extend(Box(positions[indices[t + k]], positions[indices[t + k]]));
            // Tested in one direction only: a triangle whose own box meets the frustum must be
            // present, but extra ones are allowed because nodes are copied whole.
            if (Frustum::IntersectsBox(frustum, own))
            {
                EXPECT_EQ(culled.count(indices[t]), 1u) << t;
            }
        }
        // A big mesh has leaves the frustum misses.
        EXPECT_TRUE(triangles < 1000 || copied.size() < indices.size());

        // With an object matrix the frustum moves into object space: a
        // vertex inside the world frustum keeps its triangle.
        Matrix44 placement;
        // A turn of 0.7 radians about y with a shift of 5 along x. The entries not set here rely
        // on a default Matrix44 being the identity.
        placement.m[0] = placement.m[10] = std::cos(0.7f);
        placement.m[8] = std::sin(0.7f);
        placement.m[2] = -placement.m[8];
        placement.m[12] = 5.0f;
        ASSERT_TRUE(tree.Cull(mesh.output, frustum, &placement));
        const std::vector<uint32_t> placed = Copied(mesh.output);
        const std::set<uint32_t> kept(placed.begin(), placed.end());
        for (uint32_t v = 0; v < positions.size(); ++v)
        {
            Vector3 world;
            Matrix44::TransformPoint(world, placement, positions[v]);
            bool inside = true;
            for (const Plane& plane : frustum.planes)
                inside = inside && plane.Evaluate(world) > 1e-3f;
            if (inside)
            {
                EXPECT_EQ(kept.count(v), 1u) << v;
            }
        }
    }
}

} // namespace

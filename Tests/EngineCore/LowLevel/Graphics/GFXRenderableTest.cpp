/*
 * Checks the CPU skinning kernels and the last-render time of a renderable. Vertex builds a source
 * vertex, SkinPositions and SkinNormals run a kernel over a list of them with the byte offsets of
 * the structs here, and the results are compared with hand-worked or GLM values. Destinations
 * start out filled with -9, so a field the kernel skips is noticed. Joint matrices are passed as
 * pointers and must outlive the call.
 */
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Source vertices as format 2 lays them out: position, normal, texture
// coordinates, skin weights, skin indices.
struct SkinnedVertex
{
    float position[3];
    float normal[3];
    float uv[2];
    // Each byte stands for weight / 255, so 128 and 127 together make exactly 1.
    uint8_t weights[4];
    // Each entry selects a matrix from the array given to the kernel and pairs with the weight in
    // the same slot.
    uint8_t indices[4];
};
// 12 + 12 + 8 + 4 + 4 bytes. The kernels step through raw bytes with this stride, so padding or a
// changed field would no longer match the format.
static_assert(sizeof(SkinnedVertex) == 40, "format 2 stride");

// Format 20 and format 1 destinations.
struct PositionVertex
{
    float position[3];
    // Sits directly behind the 12-byte position, where a four-float write of the position spills
    // into it. The kernel has to store the coordinates so that they survive.
    float uv[2];
};
struct NormalVertex
{
    float position[3];
    float normal[3];
    float uv[2];
};

// Starts from the identity and sets elements 12 to 14, the last row, which holds the move when
// points are row vectors.
Matrix44 Translation(float x, float y, float z)
{
    Matrix44 m;
    m[12] = x, m[13] = y, m[14] = z;
    return m;
}

// The lists hold at most four bytes each; slots not given keep weight 0 and index 0. The normal is
// +Z, and 0.25 and 0.75 are exact in binary, so the copied coordinates can be compared without a
// tolerance.
SkinnedVertex Vertex(Vector3 p, std::vector<uint8_t> weights, std::vector<uint8_t> indices)
{
    SkinnedVertex v{{p.x, p.y, p.z}, {0, 0, 1}, {0.25f, 0.75f}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    std::memcpy(v.weights, weights.data(), weights.size());
    std::memcpy(v.indices, indices.data(), indices.size());
    return v;
}

std::vector<PositionVertex> SkinPositions(const std::vector<SkinnedVertex>& source, uint32_t influences,
                                          const std::vector<const Matrix44*>& matrices)
{
    // Filled with a marker so that what the kernel leaves shows.
    std::vector<PositionVertex> out(source.size(), PositionVertex{{-9, -9, -9}, {-9, -9}});
    SkinVertexPositions(static_cast<uint32_t>(source.size()), influences, matrices.data(),
                        static_cast<uint32_t>(matrices.size()), sizeof(SkinnedVertex),
                        reinterpret_cast<const uint8_t*>(source.data()), offsetof(SkinnedVertex, indices),
                        offsetof(SkinnedVertex, weights), offsetof(SkinnedVertex, uv), sizeof(PositionVertex),
                        reinterpret_cast<uint8_t*>(out.data()), offsetof(PositionVertex, uv));
    return out;
}

// Same scheme as SkinPositions, with the normal offsets of source and destination added.
std::vector<NormalVertex> SkinNormals(const std::vector<SkinnedVertex>& source, uint32_t influences,
                                      const std::vector<const Matrix44*>& matrices)
{
    std::vector<NormalVertex> out(source.size(), NormalVertex{{-9, -9, -9}, {-9, -9, -9}, {-9, -9}});
    SkinVertexPositionsAndNormals(
        static_cast<uint32_t>(source.size()), influences, matrices.data(), static_cast<uint32_t>(matrices.size()),
        sizeof(SkinnedVertex), reinterpret_cast<const uint8_t*>(source.data()), offsetof(SkinnedVertex, normal),
        offsetof(SkinnedVertex, indices), offsetof(SkinnedVertex, weights), offsetof(SkinnedVertex, uv),
        sizeof(NormalVertex), reinterpret_cast<uint8_t*>(out.data()), offsetof(NormalVertex, normal),
        offsetof(NormalVertex, uv));
    return out;
}

Vector3 V(const float* f) { return Vector3(f[0], f[1], f[2]); }

TEST(GFXRenderableTest, SkinnedPositionsBlendTheWeightedJoints)
{
    // The first case mixes a move along X and one along Y into (128/255, 127/255, 0). In the
    // second, a zero weight in slot 0 yields the origin although slot 1 has full weight. In the
    // last, slot 2 would add 200/255 * 5, about 3.92, to z if the limit of two influences were
    // ignored.
    const Matrix44 identity, right = Translation(1, 0, 0), up = Translation(0, 1, 0), far = Translation(0, 0, 5);
    const std::vector<const Matrix44*> matrices = {&identity, &right, &up, &far};
    struct Case
    {
        const char* what;
        SkinnedVertex vertex;
        uint32_t influences;
        Vector3 expected;
    } cases[] = {
        {"two translations", Vertex(Vector3(), {128, 127}, {1, 2}), 4, Vector3(128 / 255.0f, 127 / 255.0f, 0)},
        {"first weight zero", Vertex(Vector3(3, 4, 5), {0, 255}, {1, 1}), 4, Vector3()},
        {"identity alone", Vertex(Vector3(3, 4, 5), {255, 0, 0, 0}, {0, 0, 0, 0}), 4, Vector3(3, 4, 5)},
        {"third slot past the influences", Vertex(Vector3(), {128, 127, 200}, {1, 2, 3}), 2,
         Vector3(128 / 255.0f, 127 / 255.0f, 0)},
    };
    for (const Case& c : cases)
    {
        const std::vector<PositionVertex> out = SkinPositions({c.vertex}, c.influences, matrices);
        EXPECT_NEAR(out[0].position[0], c.expected.x, 1e-6f) << c.what;
        EXPECT_NEAR(out[0].position[1], c.expected.y, 1e-6f) << c.what;
        EXPECT_NEAR(out[0].position[2], c.expected.z, 1e-6f) << c.what;
        // The texture coordinates right after the position survive the four-float store.
        EXPECT_EQ(out[0].uv[0], 0.25f) << c.what;
        EXPECT_EQ(out[0].uv[1], 0.75f) << c.what;
    }
}

TEST(GFXRenderableTest, SkinIndexPastTheMatricesWeighsNothing)
{
    // The index byte once read past the joint matrices of the draw.
    const Matrix44 right = Translation(1, 0, 0);
    const std::vector<const Matrix44*> matrices = {&right};
    // With one matrix only index 0 is valid. The slot with index 7 drops out and the rest is not
    // scaled up to make good for it, so x is 155/255, about 0.61, and not 1.
    const std::vector<PositionVertex> out = SkinPositions({Vertex(Vector3(), {100, 155}, {7, 0})}, 4, matrices);
    EXPECT_NEAR(out[0].position[0], 155 / 255.0f, 1e-6f);
    const std::vector<NormalVertex> normals = SkinNormals({Vertex(Vector3(), {255}, {200})}, 4, matrices);
    EXPECT_EQ(V(normals[0].position), Vector3());
}

TEST(GFXRenderableTest, SkinnedNormalsAreTurnedAndUnitLength)
{
    // A quarter turn about Z plus a move, checked against GLM with row vectors.
    glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 1.5707964f, glm::vec3(0, 0, 1));
    // The turn applies first, then the move: (1, 0, 0) becomes (0, 1, 0) and then (2, 1, 0). The
    // normal must take the turn but not the move.
    turn = glm::translate(glm::mat4(1.0f), glm::vec3(2, 0, 0)) * turn;
    const Matrix44 rows(glm::value_ptr(turn)); // column-major GLM is row-major for row vectors
    const Matrix44 identity;
    const std::vector<const Matrix44*> matrices = {&identity, &rows};
    SkinnedVertex v = Vertex(Vector3(1, 0, 0), {255}, {1});
    // Length 2 on purpose, so that the result is a unit vector only if the kernel normalizes.
    v.normal[0] = 2.0f, v.normal[1] = 0.0f, v.normal[2] = 0.0f;
    SkinnedVertex half = Vertex(Vector3(1, 0, 0), {128, 127}, {0, 1});
    half.normal[0] = 1.0f, half.normal[2] = 0.0f;
    SkinnedVertex zero = Vertex(Vector3(), {0}, {0});
    const std::vector<NormalVertex> out = SkinNormals({v, half, zero}, 4, matrices);

    const glm::vec4 p = turn * glm::vec4(1, 0, 0, 1);
    EXPECT_NEAR(out[0].position[0], p.x, 1e-5f);
    EXPECT_NEAR(out[0].position[1], p.y, 1e-5f);
    EXPECT_NEAR(out[0].normal[0], 0.0f, 1e-5f);
    EXPECT_NEAR(out[0].normal[1], 1.0f, 1e-5f);
    // The blend (128, 127, 0) / 255 is shorter than 1; normalized it is about (0.710, 0.704, 0).
    const glm::vec3 blended = glm::normalize(128 / 255.0f * glm::vec3(1, 0, 0) + 127 / 255.0f * glm::vec3(0, 1, 0));
    EXPECT_NEAR(out[1].normal[0], blended.x, 1e-5f);
    EXPECT_NEAR(out[1].normal[1], blended.y, 1e-5f);
    // A zero blended normal stays zero rather than turning into NaN.
    EXPECT_EQ(V(out[2].normal), Vector3());
    for (const NormalVertex& n : out)
    {
        EXPECT_EQ(n.uv[0], 0.25f);
        EXPECT_EQ(n.uv[1], 0.75f);
    }
}

TEST(GFXRenderableTest, ATinyBlendedNormalStaysFinite)
{
    // The reciprocal square root estimate of a subnormal length is infinite,
    // and the refinement steps turned the normal into NaN.
    const Matrix44 identity;
    SkinnedVertex v = Vertex(Vector3(1, 2, 3), {255}, {0});
    // Squared, 1e-20 gives 1e-40, below the smallest normal float of about 1.18e-38. The checks
    // ask for finite components no larger than 1 and leave the direction open.
    v.normal[0] = 1e-20f, v.normal[1] = 0.0f, v.normal[2] = 0.0f;
    const std::vector<NormalVertex> out = SkinNormals({v}, 4, {&identity});
    for (float f : out[0].normal)
    {
        EXPECT_TRUE(std::isfinite(f));
        EXPECT_LE(std::fabs(f), 1.0f);
    }
    EXPECT_NEAR(out[0].position[2], 3.0f, 1e-6f);
}

TEST(GFXRenderableTest, TimeSinceRenderedIsZeroRightAfterMarking)
{
    GFXRenderable renderable;
    // Backdates the renderable by three seconds. The comparisons hold only if the clock reads the
    // same, within float tolerance here and exactly after MarkRendered, from one call to the next.
    renderable.SetLastRenderTime(GFXRenderable::GetCurrentTime() - 3.0f);
    EXPECT_FLOAT_EQ(renderable.GetTimeSinceRendered(), 3.0f);
    renderable.MarkRendered();
    EXPECT_EQ(renderable.GetTimeSinceRendered(), 0.0f);
}

} // namespace

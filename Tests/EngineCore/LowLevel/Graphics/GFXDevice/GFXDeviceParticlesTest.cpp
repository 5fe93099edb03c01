// The particle pass and the particle system draw on both contexts: the
// pass's states and constants, the quads written into the particle pools
// (read back from the pools' memory, with GLM as the oracle of the basis
// and the rotation), the pools' counters, and what Mesa draws.
#include "OverlayFixture.h"

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext Ctx;

// The draw's arguments, with the plainest system as defaults.
struct SystemArgs
{
    // Null draws with the default texture, which is sampled without mipmaps.
    GFXTexture* texture = nullptr;
    // depthTest counts only in a pass that is not offscreen. additive makes the blend's
    // destination factor one, and localSpace turns the quad's axes by secondModel.
    int32_t depthTest = 1, additive = 0, localSpace = 0;
    float opacity = 1.0f;
    // When set, the quad is built from axis instead of the camera's axes; a null axis falls back
    // to the camera.
    int32_t planeAligned = 0;
    float axis[3] = {0.0f, 1.0f, 0.0f};
    // Rotation wins when both rotating and velocityAligned are set, and the stretch is then
    // dropped as well.
    int32_t rotating = 0, velocityAligned = 0, stretchWithSpeed = 0;
    // maxStretch caps the length factor taken from the speed. softDistance is the depth gap over
    // which a soft particle fades in; zero counts as 0.001.
    float maxStretch = 1.0f, softDistance = 1.0f;
    // 1 x 1 draws from the plain pool; grids such as 4 x 4, 2 x 1 and even 0 x 3 draw from the
    // animated one.
    int32_t columns = 1, rows = 1;
    float frameRate = 1.0f;
    int32_t frameByLife = 0;
    // Width over height. The longer side keeps 2 * size: an aspect of 2 halves the height, 0.5
    // halves the width.
    float aspect = 1.0f;
};

// A vertex unpacked from a pool for comparison. Its layout is free to differ from the pool's,
// because Vertex() copies each field by the buffer's own offsets.
struct QuadVertex
{
    glm::vec3 position;
    uint8_t color[4];
    float u, v;
};

// size is half the quad's side, so 0.5 gives a quad 1 unit wide. life is nonzero so that a frame
// chosen by life has something to divide by; tests that need another age, life, angle or velocity
// set it afterwards.
GFXParticle MakeParticle(glm::vec3 position, float size, GFXColor color)
{
    GFXParticle p{};
    p.position = Vector3(position.x, position.y, position.z);
    p.size = size;
    p.color = color;
    p.life = 8;
    return p;
}


// Tests open a pass with BeginParticles, call Draw and read the current draw's vertices back
// through Vertex() and HalfAxes(). A test may end with its pass still open; TearDown closes it.
class GFXDeviceParticlesTest : public OverlayFixture::Test
{
protected:
    // Identity transforms make particle positions clip coordinates, so -1 to 1 spans the frame.
    // With the camera axes on x, y and z, a quad with no special mode lies in the xy plane and its
    // half-axes can be written down directly.
    void SetUp() override
    {
        OverlayFixture::Test::SetUp();
        if (!IsSetUp())
            return;
        SetIdentityTransforms();
        GFXDevice::InputDatas& in = m_device->GetInputDatas();
        in.secondModel.SetIdentity();
        in.cameraAxes[0] = Vector3(1, 0, 0);
        in.cameraAxes[1] = Vector3(0, 1, 0);
        in.cameraAxes[2] = Vector3(0, 0, 1);
        m_device->SetMaterial(nullptr);
    }
    // A failed ASSERT also returns with the pass open, so it is ended here, before the base tears
    // down. m_device is tested first because setup may have stopped before there was one.
    void TearDown() override
    {
        if (m_device && m_device->GetInputDatas().particlePass)
            m_device->EndParticles();
        OverlayFixture::Test::TearDown();
    }
    int Draw(const std::vector<GFXParticle>& particles, const SystemArgs& a = SystemArgs())
    {
        return Draw(particles.data(), static_cast<uint16_t>(particles.size()), a);
    }
    int Draw(const GFXParticle* particles, uint16_t count, const SystemArgs& a)
    {
        return m_device->DrawParticleSystem(particles, count, a.texture, a.depthTest, a.additive, a.localSpace,
                                            a.opacity, a.planeAligned, a.axis, a.rotating, a.velocityAligned,
                                            a.stretchWithSpeed, a.maxStretch, a.softDistance, a.columns, a.rows,
                                            a.frameRate, a.frameByLife, a.aspect);
    }
    // Returned by reference, so a test can follow first and end across draws, or set end itself to
    // steer where the next draw lands.
    GFXDevice::DynamicPool& ParticlePool(bool animated)
    {
        return m_device->GetInternalDatas()
            .pools[animated ? GFXDevice::kPoolAnimatedParticle : GFXDevice::kPoolPlainParticle];
    }
    // Vertex i of the current draw in the pool.
    QuadVertex Vertex(bool animated, uint32_t i)
    {
        const GFXDevice::DynamicPool& pool = ParticlePool(animated);
        const GFXVertexBuffer* b = pool.buffer;
        // first and i count vertices, stride counts bytes. A draw that starts at first = 3999 has
        // its vertex 2 at 4001 * stride.
        const uint8_t* v = b->memory + (pool.first + i) * b->stride;
        QuadVertex out;
        float p[3], t[2];
        std::memcpy(p, v + b->positionOffset, sizeof(p));
        std::memcpy(out.color, v + b->colorOffset, 4);
        std::memcpy(t, v + b->uv0Offset, sizeof(t));
        out.position = glm::vec3(p[0], p[1], p[2]);
        out.u = t[0], out.v = t[1];
        return out;
    }
    // The half-axes R and U of the first quad: corners 0, 1 and 3 are
    // P - R - U, P + R - U and P - R + U.
    void HalfAxes(bool animated, glm::vec3& r, glm::vec3& u)
    {
        // Corner 1 minus corner 0 is 2R, and corner 3 minus corner 0 is 2U; the centre cancels
        // out, so the particle's position does not matter.
        const glm::vec3 c0 = Vertex(animated, 0).position;
        r = (Vertex(animated, 1).position - c0) * 0.5f;
        u = (Vertex(animated, 3).position - c0) * 0.5f;
    }
    static void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, const char* what)
    {
        EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
        EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
        EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
    }
    // An RGBA texture standing in for the scene depth: its red channel is
    // what the soft-particle program reads.
    GFXTexture* DepthStandIn(uint8_t depthByte) { return NewTexture(true, depthByte, depthByte, depthByte, 255); }
};

TEST_P(GFXDeviceParticlesTest, PassSetsItsStatesAndEndLowersTheFlags)
{
    if (!IsSetUp())
        return;
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    // Offscreen first, then not: the second round also shows that the depth test comes back on
    // after a pass that had it off.
    for (int32_t offscreen : {1, 0})
    {
        ASSERT_EQ(m_device->BeginParticles(nullptr, 1.0f, 1000.0f, offscreen), 1);
        EXPECT_EQ(in.particlePass, 1);
        EXPECT_EQ(in.softParticles, 0);
        EXPECT_EQ(in.offscreenParticles, offscreen);
        EXPECT_EQ(Context()->GetRequested(Ctx::kDepthTestEnable), offscreen ? 0u : 1u);
        EXPECT_EQ(Context()->GetRequested(Ctx::kDepthWriteEnable), 0u);
        EXPECT_EQ(Context()->GetRequested(Ctx::kBlendEnable), 1u);
        EXPECT_EQ(Context()->GetRequested(Ctx::kBlendSourceFactor), Ctx::kBlendSourceAlpha);
        EXPECT_EQ(Context()->GetRequested(Ctx::kShadeModel), Ctx::kShadeFlat);
        EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageFilter], Ctx::kFilterLinear);
        ASSERT_EQ(Draw({MakeParticle({0, 0, 0}, 0.5f, 0xFFFFFFFF)}), 1);
        EXPECT_EQ(in.vertexBuffer, ParticlePool(false).buffer);
        EXPECT_EQ(in.colorVertexBuffer, ParticlePool(false).buffer);
        EXPECT_EQ(m_device->EndParticles(), 1);
        EXPECT_EQ(in.particlePass + in.softParticles + in.offscreenParticles, 0);
        EXPECT_EQ(in.vertexBuffer, nullptr);
        EXPECT_EQ(in.colorVertexBuffer, nullptr);
    }
}

TEST_P(GFXDeviceParticlesTest, SoftPassNeedsFragmentProgramsAndFeedsTheDepthConstants)
{
    if (!IsSetUp())
        return;
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    GFXTexture* depth = DepthStandIn(255);
    if (!IsES2())
    {
        // Without fragment programs a soft pass is refused: BeginParticles returns 0 and leaves
        // particlePass at 0, so TearDown has no pass to end.
        EXPECT_EQ(m_device->BeginParticles(depth, 1.0f, 1000.0f, 0), 0);
        EXPECT_EQ(in.particlePass, 0);
        return;
    }
    ASSERT_EQ(m_device->BeginParticles(depth, 1.0f, 1000.0f, 0), 1);
    EXPECT_EQ(in.softParticles, 1);
    EXPECT_EQ(Context()->GetStage(1).texture, depth->GetDeviceHandle());
    ASSERT_EQ(Draw({MakeParticle({0, 0, 0}, 0.5f, 0xFFFFFFFF)}, SystemArgs{}), 1);
    // The draw keeps the scene depth on stage 1 for the soft program.
    EXPECT_EQ(Context()->GetStage(1).texture, depth->GetDeviceHandle());

    // What the program received, read back from the driver.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    ASSERT_NE(program, 0);
    float custom0[4] = {}, custom4[4] = {};
    glGetUniformfv(program, glGetUniformLocation(program, "uFPCustom0"), custom0);
    glGetUniformfv(program, glGetUniformLocation(program, "uFPCustom4"), custom4);
    // Near is 1 and far 1000. 1 - 0.999 * d is the reciprocal of the eye distance for depth d: 1
    // at d = 0, and 0.001 = 1 / 1000 at d = 1. The third value is 1 / 999.
    EXPECT_NEAR(custom0[0], 1.0f, 1e-6f);
    EXPECT_NEAR(custom0[1], -0.999f, 1e-6f);
    EXPECT_NEAR(custom0[2], 0.001001f, 1e-6f);
    EXPECT_EQ(custom0[3], 0.0f);
    // The reciprocal of the soft distance: 1 / 1 here, and 1 / 0.001 = 1000 for the zero distance
    // below.
    EXPECT_FLOAT_EQ(custom4[0], 1.0f);
    // A zero distance fades over 0.001.
    ASSERT_EQ(Draw({MakeParticle({0, 0, 0}, 0.5f, 0xFFFFFFFF)}, [] {
                  SystemArgs a;
                  a.softDistance = 0.0f;
                  return a;
              }()),
              1);
    glGetUniformfv(program, glGetUniformLocation(program, "uFPCustom4"), custom4);
    EXPECT_FLOAT_EQ(custom4[0], 1000.0f);
}

TEST_P(GFXDeviceParticlesTest, QuadsFollowOpacityAspectAndBasis)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginParticles(nullptr, 1.0f, 100.0f, 0), 1);
    const float h = 0.25f;
    const glm::vec3 centre(0.1f, 0.2f, 0.3f);
    struct Case
    {
        const char* name;
        float opacity;
        uint8_t alphaIn, alphaOut;
        float aspect;
        int32_t planeAligned;
        glm::vec3 axis;
        glm::vec3 v1, v2; // the quad's axes as unit vectors
        // Full width and height as multiples of h, so 2 means a half-axis of h and 1 a half-axis
        // of h / 2.
        float widthInH, heightInH;
    };
    // Scaled alpha is cut, not rounded: 255 * 0.5 = 127.5 gives 127, and 1 * 0.5 gives 0. Cutting
    // 255 * 0.999999 would give 254, so an opacity that close to 1 has to leave alpha untouched.
    // For the x axis V1 is y cross A = (0, 0, -1). That product vanishes for an axis along y, so
    // "axis down" expects a fixed basis, whose V2 is not A x V1; the cross product check below
    // skips it.
    const Case cases[] = {
        {"almost opaque", 0.999999f, 255, 255, 1.0f, 0, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, 2, 2},
        {"half opacity", 0.5f, 255, 127, 1.0f, 0, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, 2, 2},
        {"half of 1", 0.5f, 1, 0, 1.0f, 0, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, 2, 2},
        {"aspect 2", 1.0f, 200, 200, 2.0f, 0, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1},
        {"aspect 0.5", 1.0f, 200, 200, 0.5f, 0, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, 1, 2},
        {"axis down", 1.0f, 9, 9, 1.0f, 1, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}, 2, 2},
        {"axis x", 1.0f, 9, 9, 1.0f, 1, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}, 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SystemArgs a;
        a.opacity = c.opacity;
        a.aspect = c.aspect;
        a.planeAligned = c.planeAligned;
        a.axis[0] = c.axis.x, a.axis[1] = c.axis.y, a.axis[2] = c.axis.z;
        ASSERT_EQ(Draw({MakeParticle(centre, h, MakeGFXColor(10, 20, 30, c.alphaIn))}, a), 1);
        glm::vec3 r, u;
        HalfAxes(false, r, u);
        ExpectNear(r, c.v1 * (h * c.widthInH / 2), "R");
        ExpectNear(u, c.v2 * (h * c.heightInH / 2), "U");
        // The oracle's basis of a plane-aligned quad: V2 = A x V1.
        if (c.planeAligned && std::fabs(c.axis.y) <= 0.99f)
            ExpectNear(glm::normalize(u), glm::cross(c.axis, glm::normalize(r)), "V2");
        // The six vertices: two triangles over the corners, same colour.
        const glm::vec3 expected[6] = {centre - r - u, centre + r - u, centre + r + u,
                                       centre - r + u, centre - r - u, centre + r + u};
        // The vertices are corners 0, 1, 2 and then 3, 0, 2: both triangles share the diagonal,
        // whose two corners are written twice.
        const float plainUV[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
        for (uint32_t i = 0; i < 6; ++i)
        {
            const QuadVertex v = Vertex(false, i);
            ExpectNear(v.position, expected[i], "corner");
            EXPECT_EQ(v.color[0], 10);
            EXPECT_EQ(v.color[1], 20);
            EXPECT_EQ(v.color[2], 30);
            EXPECT_EQ(v.color[3], c.alphaOut);
            EXPECT_EQ(v.u, plainUV[i][0]);
            EXPECT_EQ(v.v, plainUV[i][1]);
        }
    }
}

TEST_P(GFXDeviceParticlesTest, VelocityModesStretchAndRotationWins)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginParticles(nullptr, 1.0f, 100.0f, 0), 1);
    const float h = 0.5f;
    GFXParticle moving = MakeParticle({0, 0, 0}, h, 0xFFFFFFFF);
    moving.velocity = Vector3(3, 4, 0); // speed 5
    GFXParticle still = MakeParticle({0, 0, 0}, h, 0xFFFFFFFF);
    const glm::vec3 d(0.6f, 0.8f, 0.0f), v3(0, 0, 1);

    SystemArgs stretched;
    stretched.velocityAligned = stretched.stretchWithSpeed = 1;
    stretched.maxStretch = 2.0f;
    glm::vec3 r, u;
    ASSERT_EQ(Draw({moving}, stretched), 1);
    HalfAxes(false, r, u);
    // Speed 5 is capped at maxStretch 2, so R is (0.6, 0.8, 0) * 0.5 * 2. U, which is v3 x d,
    // keeps the plain half size: (-0.4, 0.3, 0).
    ExpectNear(r, d * h * 2.0f, "stretched R");
    ExpectNear(u, glm::cross(v3, d) * h, "stretched U");

    SystemArgs aligned;
    aligned.velocityAligned = 1;
    ASSERT_EQ(Draw({moving}, aligned), 1);
    HalfAxes(false, r, u);
    ExpectNear(r, d * h, "aligned R");

    for (const SystemArgs& a : {stretched, aligned})
    {
        // A zero velocity has no direction; the quad has to collapse to a point rather than get
        // NaN corners from a division by speed 0.
        ASSERT_EQ(Draw({still}, a), 1);
        HalfAxes(false, r, u);
        ExpectNear(r, glm::vec3(0), "zero velocity");
        ExpectNear(u, glm::vec3(0), "zero velocity");
    }

    // Rotating and velocity-aligned: turned by the angle, not stretched.
    SystemArgs both = stretched;
    both.rotating = 1;
    moving.angle = 16384; // a quarter turn, less a little
    ASSERT_EQ(Draw({moving}, both), 1);
    HalfAxes(false, r, u);
    // 65535 steps make a whole turn, so 16384 is about 90.001 degrees. R ends close to (0, 0.5,
    // 0), and a stretch that slipped in would double it.
    const glm::quat turn = glm::angleAxis(16384.0f * 6.2831855f / 65535.0f, v3);
    ExpectNear(r, turn * glm::vec3(1, 0, 0) * h, "rotated R");
    ExpectNear(u, turn * glm::vec3(0, 1, 0) * h, "rotated U");
}

TEST_P(GFXDeviceParticlesTest, LocalSpaceTurnsTheAxesByTheSecondModelMatrix)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginParticles(nullptr, 1.0f, 100.0f, 0), 1);
    Matrix44& second = m_device->GetInputDatas().secondModel;
    // A quarter turn about z (row vectors: x goes to y), with a translation
    // that must not reach the axes.
    second.SetIdentity();
    // Row 0 is the image of x and row 1 that of y: (1, 0, 0) becomes (0, 1, 0), and (0, 1, 0)
    // becomes (-1, 0, 0).
    second.m[0] = 0, second.m[1] = 1, second.m[4] = -1, second.m[5] = 0;
    // Were the axes transformed as points, R would come out as (7, 1, 0).
    second.m[12] = 7;
    SystemArgs a;
    a.localSpace = 1;
    ASSERT_EQ(Draw({MakeParticle({0, 0, 0}, 1.0f, 0xFFFFFFFF)}, a), 1);
    glm::vec3 r, u;
    HalfAxes(false, r, u);
    ExpectNear(r, glm::vec3(0, 1, 0), "R");
    ExpectNear(u, glm::vec3(-1, 0, 0), "U");
}

TEST_P(GFXDeviceParticlesTest, PoolsAppendRestartAndCapTheCount)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginParticles(nullptr, 1.0f, 100.0f, 0), 1);
    // 1000 quads need 6000 vertices; 4096 / 6 lets 682 of them in, which is 4092 vertices, and the
    // rest are dropped.
    std::vector<GFXParticle> many(1000, MakeParticle({0, 0, 0}, 0.1f, 0xFFFFFFFF));
    ASSERT_EQ(Draw(many), 1);
    GFXDevice::DynamicPool& pool = ParticlePool(false);
    ASSERT_EQ(pool.buffer->vertexCount, 4096u);
    EXPECT_EQ(pool.end - pool.first, 682u * 6);
    GFXDevice::FrameStatistics& stats = m_device->GetFrameStatistics();

    struct Case
    {
        uint32_t nextFree, expectedFirst;
    };
    // Sixteen quads take 96 vertices. From 3999 they end at 4095 and are appended; from 4000 they
    // would end at exactly 4096, and even then the pool restarts at 0.
    for (const Case& c : {Case{4000, 0}, Case{3999, 3999}, Case{100, 100}})
    {
        // end is where the next draw starts, so writing it places that draw.
        pool.end = c.nextFree;
        // The counter runs on across draws, so its value before the draw is kept and the
        // difference compared.
        const uint32_t drawn = stats.vertices;
        ASSERT_EQ(Draw(std::vector<GFXParticle>(16, MakeParticle({0, 0, 0}, 0.1f, 0xFFFFFFFF))), 1);
        EXPECT_EQ(pool.first, c.expectedFirst) << c.nextFree;
        EXPECT_EQ(pool.end, c.expectedFirst + 96) << c.nextFree;
        EXPECT_EQ(stats.vertices - drawn, 96u);
    }
}

TEST_P(GFXDeviceParticlesTest, TextureSheetFramesAndPoolChoice)
{
    if (!IsSetUp())
        return;
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    ASSERT_EQ(m_device->BeginParticles(nullptr, 1.0f, 100.0f, 0), 1);
    struct Case
    {
        const char* name;
        int32_t columns, rows;
        float age;
        uint8_t life;
        int32_t frameByLife;
        float uLow, uHigh, vLow, vHigh;
    };
    // With 16 frames, age 0.3 gives 0.3 * 16 = 4.8, so frame 4: column 0 of the second row. By
    // life, 2.6 / 8 * 16 = 5.2 gives frame 5. For 2 x 1, 1.2 * 2 = 2.4 gives 2, which wraps to 0.
    // The first row has the highest v, so frame 0 of 4 x 4 covers v 0.75 to 1. A life of 0 and a
    // NaN age fall back to frame 0, and a grid without columns shows the whole texture.
    const Case cases[] = {
        {"frame 4 of 4 x 4", 4, 4, 0.3f, 8, 0, 0.0f, 0.25f, 0.5f, 0.75f},
        {"by life, frame 5 of 4 x 4", 4, 4, 2.6f, 8, 1, 0.25f, 0.5f, 0.5f, 0.75f},
        {"by life without a lifetime", 4, 4, 3.0f, 0, 1, 0.0f, 0.25f, 0.75f, 1.0f},
        {"2 x 1 wraps to frame 0", 2, 1, 1.2f, 8, 0, 0.0f, 0.5f, 0.0f, 1.0f},
        {"no columns", 0, 3, 0.7f, 8, 0, 0.0f, 1.0f, 0.0f, 1.0f},
        {"age not a number", 4, 4, std::numeric_limits<float>::quiet_NaN(), 8, 0, 0.0f, 0.25f, 0.75f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SystemArgs a;
        a.columns = c.columns, a.rows = c.rows, a.frameByLife = c.frameByLife;
        GFXParticle p = MakeParticle({0, 0, 0}, 0.1f, 0xFFFFFFFF);
        p.age = c.age;
        p.life = c.life;
        ASSERT_EQ(Draw({p}, a), 1);
        EXPECT_EQ(in.vertexBuffer, ParticlePool(true).buffer);
        const float expected[6][2] = {{c.uLow, c.vLow},  {c.uHigh, c.vLow}, {c.uHigh, c.vHigh},
                                      {c.uLow, c.vHigh}, {c.uLow, c.vLow},  {c.uHigh, c.vHigh}};
        for (uint32_t i = 0; i < 6; ++i)
        {
            EXPECT_FLOAT_EQ(Vertex(true, i).u, expected[i][0]) << i;
            EXPECT_FLOAT_EQ(Vertex(true, i).v, expected[i][1]) << i;
        }
    }
    // 1 x 1 draws from the plain pool.
    ASSERT_EQ(Draw({MakeParticle({0, 0, 0}, 0.1f, 0xFFFFFFFF)}), 1);
    EXPECT_EQ(in.vertexBuffer, ParticlePool(false).buffer);
}

TEST_P(GFXDeviceParticlesTest, BlendingAndDepthFollowTheSystemAndThePass)
{
    if (!IsSetUp())
        return;
    const std::vector<GFXParticle> one = {MakeParticle({0, 0, 0}, 0.1f, 0xFFFFFFFF)};
    ASSERT_EQ(m_device->BeginParticles(nullptr, 1.0f, 100.0f, 0), 1);
    SystemArgs a;
    a.additive = 1;
    a.depthTest = 0;
    ASSERT_EQ(Draw(one, a), 1);
    EXPECT_EQ(Context()->GetRequested(Ctx::kBlendDestinationFactor), Ctx::kBlendOne);
    EXPECT_EQ(Context()->GetRequested(Ctx::kDepthTestEnable), 0u);
    EXPECT_EQ(Context()->GetRequested(Ctx::kAlphaBlendEnable), 0u);
    m_device->EndParticles();

    // Offscreen: the pass's depth test stays off whatever the system asks.
    ASSERT_EQ(m_device->BeginParticles(nullptr, 1.0f, 100.0f, 1), 1);
    SystemArgs b;
    b.depthTest = 1;
    ASSERT_EQ(Draw(one, b), 1);
    EXPECT_EQ(Context()->GetRequested(Ctx::kBlendDestinationFactor), Ctx::kBlendOneMinusSourceAlpha);
    EXPECT_EQ(Context()->GetRequested(Ctx::kDepthTestEnable), 0u);
    EXPECT_EQ(Context()->GetRequested(Ctx::kAlphaBlendEnable), 0u);
    // The alpha factors are requested even though the enable above stays 0, so they are checked
    // apart from it.
    EXPECT_EQ(Context()->GetRequested(Ctx::kAlphaBlendSourceFactor), Ctx::kBlendZero);
    EXPECT_EQ(Context()->GetRequested(Ctx::kAlphaBlendDestinationFactor), Ctx::kBlendOneMinusSourceAlpha);
}

TEST_P(GFXDeviceParticlesTest, MipmappedSamplingOnlyForTexturesWithMipmaps)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginParticles(nullptr, 1.0f, 100.0f, 0), 1);
    // 4 x 4, 2 x 2 and 1 x 1 levels.
    GFXTexture* mipmapped = Memory::New<GFXTexture>(kMemCategoryTextures);
    m_textures.push_back(mipmapped);
    const std::vector<uint8_t> texels(4 * (16 + 4 + 1), 255);
    ASSERT_TRUE(mipmapped->CreateRGBA(4, 4, 1, 0, 0, 0, texels.data(), GFXTexture::kFormatRGBA, 3));
    struct Case
    {
        const char* name;
        GFXTexture* texture;
        uint32_t mipmapMode;
    };
    // The mipmapped case comes first, so a mipmap mode left over from its draw would show up in
    // the two cases that expect none.
    const Case cases[] = {
        {"with mipmaps", mipmapped, Ctx::kMipmapNearest2},
        {"single level", NewTexture(true), Ctx::kMipmapNone2},
        {"default texture", nullptr, Ctx::kMipmapNone2},
    };
    for (const Case& c : cases)
    {
        SystemArgs a;
        a.texture = c.texture;
        ASSERT_EQ(Draw({MakeParticle({0, 0, 0}, 0.1f, 0xFFFFFFFF)}, a), 1) << c.name;
        EXPECT_EQ(Context()->GetStage(0).words[Ctx::kStageMipmapMode], c.mipmapMode) << c.name;
    }
}

TEST_P(GFXDeviceParticlesTest, BadInputDrawsNothingOrStaysInBounds)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginParticles(nullptr, 1.0f, 100.0f, 0), 1);
    GFXDevice::FrameStatistics& stats = m_device->GetFrameStatistics();
    const uint32_t calls = stats.drawCalls;
    // A null array returns 1, as does a count of 0 below: having nothing to draw is not a failure,
    // and neither adds a draw call.
    EXPECT_EQ(m_device->DrawParticleSystem(nullptr, 5, nullptr, 1, 0, 0, 1, 0, nullptr, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1),
              1);
    GFXParticle p = MakeParticle({0, 0, 0}, 0.1f, 0xFFFFFFFF);
    EXPECT_EQ(Draw(&p, 0, SystemArgs()), 1);
    EXPECT_EQ(stats.drawCalls, calls);
    // Plane-aligned without an axis faces the camera.
    EXPECT_EQ(m_device->DrawParticleSystem(&p, 1, nullptr, 1, 0, 0, 1, 1, nullptr, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1), 1);
    glm::vec3 r, u;
    HalfAxes(false, r, u);
    ExpectNear(r, glm::vec3(0.1f, 0, 0), "R");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    GFXParticle bad = p;
    bad.position = Vector3(nan, nan, nan);
    bad.size = nan;
    SystemArgs a;
    a.opacity = nan;
    a.aspect = nan;
    EXPECT_EQ(Draw({bad, p}, a), 1);
    // The NaN opacity counts as 0, so even a white particle gets alpha 0.
    EXPECT_EQ(Vertex(false, 0).color[3], 0);
    // Two real draws since the count was taken: the one without an axis and this one, which counts
    // once for both its particles.
    EXPECT_EQ(stats.drawCalls, calls + 2);
}

TEST_P(GFXDeviceParticlesTest, DrawsAParticleSystemOnScreen)
{
    if (!IsSetUp())
        return;
    ASSERT_EQ(m_device->BeginParticles(nullptr, 1.0f, 100.0f, 0), 1);
    SystemArgs a;
    a.texture = NewTexture(true, 255, 255, 255, 255);
    a.depthTest = 0;
    // A red quad over the middle half of the screen; the left half of a
    // second, half-transparent green one over the left edge.
    ASSERT_EQ(Draw({MakeParticle({0, 0, 0}, 0.5f, MakeGFXColor(255, 0, 0, 255)),
                    MakeParticle({-1, 0, 0}, 0.25f, MakeGFXColor(0, 255, 0, 128))},
                   a),
              1);
    m_device->EndParticles();
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();
    // The red quad spans -0.5 to 0.5, columns 4 to 11 of 16, so (8, 5) lies inside it.
    const uint8_t* centre = Pixel(frame, 8, 5);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 0);
    // The green quad spans -1.25 to -0.75, which leaves columns 0 and 1 on screen. Over black its
    // green is 255 * 128 / 255 = 128.
    const uint8_t* edge = Pixel(frame, 0, 5);
    EXPECT_EQ(edge[0], 0);
    EXPECT_NEAR(edge[1], 128, 2);
    const uint8_t* corner = Pixel(frame, 15, 0);
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 0);
}

TEST_P(GFXDeviceParticlesTest, SoftParticlesFadeInFrontOfTheSceneDepth)
{
    if (!IsSetUp() || !IsES2())
        return;
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    // Perspective with near 1 and far 100 (row vectors, looking down -z).
    const float n = 1.0f, f = 100.0f;
    in.projection.SetIdentity();
    // With w = -z from element 11, a point at z = -1 gets z / w = -1 and one at z = -100 gets 1.
    in.projection.m[10] = -(f + n) / (f - n);
    in.projection.m[11] = -1.0f;
    in.projection.m[14] = -2.0f * f * n / (f - n);
    in.projection.m[15] = 0.0f;
    // The scene at the far plane: a particle 2 in front of the eye fades
    // over 1000 units to almost nothing, over 1 unit not at all.
    for (float softDistance : {1000.0f, 1.0f})
    {
        // Cleared each round, or the second draw would blend over the first. Over black the red
        // byte shows the fade itself: from the particle at 2 to the far plane at 100 the gap is
        // 98, so 98 / 1000 * 255 is about 25, below the limit of 40, while 98 over 1 unit
        // saturates to 255.
        ASSERT_TRUE(m_device->Clear(true, true, false, true, MakeGFXColor(0, 0, 0, 255), true, true, true, true));
        ASSERT_EQ(m_device->BeginParticles(DepthStandIn(255), n, f, 0), 1);
        SystemArgs a;
        a.texture = NewTexture(true);
        a.softDistance = softDistance;
        ASSERT_EQ(Draw({MakeParticle({0, 0, -2}, 2.0f, MakeGFXColor(255, 255, 255, 255))}, a), 1);
        m_device->EndParticles();
        glFinish();
        const std::vector<uint8_t> frame = ReadFrame();
        const uint8_t red = Pixel(frame, 8, 5)[0];
        if (softDistance > 1.0f)
            EXPECT_LT(red, 40) << softDistance;
        else
            EXPECT_EQ(red, 255) << softDistance;
    }
}

TEST_P(GFXDeviceParticlesTest, SoftParticlesOverAnNpotDepthCopyDrawAlikeWithoutNpotTextures)
{
    if (!IsSetUp() || !IsES2())
        return;
    GFXDevice::InputDatas& in = m_device->GetInputDatas();
    const float n = 1.0f, f = 100.0f;
    in.projection.SetIdentity();
    in.projection.m[10] = -(f + n) / (f - n);
    in.projection.m[11] = -1.0f;
    in.projection.m[14] = -2.0f * f * n / (f - n);
    in.projection.m[15] = 0.0f;
    // A 16 x 11 scene depth whose columns step from the near plane to the far
    // one, so the fade varies across the particle.
    GFXTexture* depth = Memory::New<GFXTexture>(kMemCategoryTextures);
    m_textures.push_back(depth);
    std::vector<uint8_t> texels;
    for (int y = 0; y < OverlayFixture::kHeight; ++y)
        for (int x = 0; x < OverlayFixture::kWidth; ++x)
        {
            // The bytes run from 200 to 245. Under this projection column 1 (203) lies about 4.7
            // units away, 2.7 behind the particle and inside the fade distance of 4; column 14
            // (242) lies about 16.5 away, well beyond it. The last check relies on that
            // difference.
            const uint8_t d = static_cast<uint8_t>(200 + x * 3);
            texels.insert(texels.end(), {d, d, d, 255});
        }
    ASSERT_TRUE(depth->CreateRGBA(OverlayFixture::kWidth, OverlayFixture::kHeight, 1, 0, 0, 0, texels.data(),
                                  GFXTexture::kFormatRGBA, 1));
    // 11 rows are not a power of two. The comparison needs a texture flagged so, as the cap
    // switched below concerns only such textures.
    ASSERT_NE(depth->GetFlags() & GFXTexture::kFlagNonPowerOfTwo, 0u);
    GFXTexture* white = NewTexture(true);
    const GFXDevice::TextureCaps caps = m_device->GetTextureCaps();
    // Renders the same scene with the cap on or off and returns the frame. Because it returns a
    // value it uses EXPECT: the fatal ASSERT macros work only in functions returning void.
    auto draw = [&](bool npot) {
        GFXDevice::TextureCaps c = caps;
        c.nonPowerOfTwo = npot;
        m_device->SetTextureCaps(c);
        EXPECT_TRUE(m_device->Clear(true, true, false, true, MakeGFXColor(0, 0, 0, 255), true, true, true, true));
        EXPECT_EQ(m_device->BeginParticles(depth, n, f, 0), 1);
        SystemArgs a;
        a.texture = white;
        a.softDistance = 4.0f;
        EXPECT_EQ(Draw({MakeParticle({0, 0, -2}, 4.0f, MakeGFXColor(255, 255, 255, 255))}, a), 1);
        m_device->EndParticles();
        glFinish();
        return ReadFrame();
    };
    const std::vector<uint8_t> normalised = draw(true);
    const std::vector<uint8_t> texel = draw(false);
    // Restored before the ASSERTs below, which could leave the test early.
    m_device->SetTextureCaps(caps);
    String compiled;
    m_device->GetCompiledShaderList(compiled);
    ASSERT_FALSE(compiled.IsEmpty());
    // Without this check the frames could match simply because both draws used the same program.
    EXPECT_NE(std::string(compiled.GetBuffer()).find("S000000000001002d.fps"), std::string::npos) << "texel variant";
    // The two texts round apart by a step at most.
    ASSERT_EQ(texel.size(), normalised.size());
    for (size_t i = 0; i < texel.size(); ++i)
        EXPECT_NEAR(texel[i], normalised[i], 1) << "byte " << i;
    // The fade shows: darker where the scene is nearer.
    EXPECT_LT(Pixel(normalised, 1, 5)[0] + 20, Pixel(normalised, 14, 5)[0]);
}

// Runs each test above for both parameters, 2 and 1. A test meant for one context has to return
// early by itself, as the soft particle tests do.
INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceParticlesTest, ::testing::Values(2u, 1u), OverlayFixture::DriverName);

} // namespace

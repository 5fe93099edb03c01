/*
 * Checks which vertex streams SetupVertexStreams sets up and where each one reads from. A test
 * fills the device's inputs, calls SetupVertexStreams, then reads the context's masks and stream
 * records. The present mask tells which streams are set up, the main mask which of them share the
 * buffer that holds the positions. Inputs stay set from one step to the next within a test, so
 * each expectation depends on the steps above it. The tests run once for each of the two OpenGL ES
 * driver types.
 */
#include "GFXDevicePerDrawFixture.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext VSCtx;

// One bit per stream, so expected masks are joined with | and a single stream is picked out with
// &. Position, normal and both coordinate sets give 0x1 | 0x2 | 0x8 | 0x10 = 0x1B; weights and
// indices bring that to 0xDB.
const uint16_t kVSPosition = 0x1, kVSNormal = 0x2, kVSColor = 0x4, kVSTexCoord0 = 0x8, kVSTexCoord1 = 0x10,
               kVSLightmap = 0x20, kVSWeights = 0x40, kVSIndices = 0x80, kVSTangent = 0x100;
// Formats of the vertex buffer table: 5 position and colour; 10 position,
// normal, two coordinate sets, weights and indices; 9 position, normal and
// two coordinate sets.
const uint8_t kVSFormatPositionColor = 5, kVSFormatSkinned = 10, kVSFormatTwoSets = 9;

class GFXDeviceVertexStreamsTest : public GFXDevicePerDrawTest
{
protected:
    uint16_t Present() const { return m_context->GetPresentStreamMask(); }
    uint16_t Main() const { return m_context->GetMainBufferStreamMask(); }
};

TEST_P(GFXDeviceVertexStreamsTest, StreamsFollowTheBoundBufferAndItsAttributes)
{
    GFXVertexBuffer* plain = NewBuffer(kVSFormatPositionColor, 4);
    ASSERT_NE(plain, nullptr);
    Inputs().vertexProgramPath = 0;
    m_device->SetupVertexStreams();
    EXPECT_EQ(Present(), 0) << "no bound buffer";
    EXPECT_EQ(Requested(VSCtx::kColorMaterialEnable), 0u);

    m_device->SetVertexBuffer(plain);
    m_device->SetupVertexStreams();
    EXPECT_EQ(Present() & kVSNormal, 0) << "a buffer without normals";
    // The format carries colours too, yet the exact mask holds the position alone: colours become
    // a stream once colorVertexBuffer names their buffer, as the next step does.
    EXPECT_EQ(Present(), kVSPosition);
    const VSCtx::VertexStreamRecord& position = m_context->GetVertexStream(VSCtx::kStreamPosition);
    EXPECT_EQ(position.memory, plain->memory);
    EXPECT_EQ(position.stride, plain->stride);
    EXPECT_EQ(position.offset, plain->positionOffset);
    EXPECT_EQ(m_context->GetBaseVertexOffset(), 0u);

    // Its own colours drive the colour material.
    Hold(Inputs().colorVertexBuffer, plain);
    m_device->SetupVertexStreams();
    EXPECT_EQ(Present(), kVSPosition | kVSColor);
    EXPECT_EQ(Main() & kVSColor, kVSColor) << "the colours lie in the bound buffer";
    EXPECT_EQ(Inputs().vertexColorUsed, 1);
    // SetupVertexStreams leaves the colour material as a requested state; ApplyStates has to run
    // before the driver can be asked about it. GL_COLOR_MATERIAL exists in OpenGL ES 1 but not in
    // ES 2, where the query would raise an error.
    m_context->ApplyStates();
    if (!IsES2())
    {
        EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    }
}

TEST_P(GFXDeviceVertexStreamsTest, ColourIsNeverBoundInLaterFixedFunctionPasses)
{
    GFXVertexBuffer* mesh = NewBuffer(kVSFormatTwoSets, 4);
    GFXVertexBuffer* colors = NewBuffer(kVSFormatPositionColor, 4);
    GFXMaterial* modulated = NewMaterial();
    ASSERT_TRUE(mesh && colors && modulated);
    modulated->SetShadingMode(3); // vertex colour blends the maps
    m_device->SetVertexBuffer(mesh);
    Hold(Inputs().colorVertexBuffer, colors);
    // Without vertex programs, the colour stream is dropped in an additive pass and with a
    // material that blends by colour; with them, it stays in both cases. Each row sets the three
    // inputs anew and inherits none of them from the row before.
    const struct
    {
        const char* name;
        bool vertexPrograms, additive;
        GFXMaterial* material;
        bool color;
    } cases[] = {
        {"first pass", false, false, nullptr, true},
        {"later pass", false, true, nullptr, false},
        {"later pass, vertex programs", true, true, nullptr, true},
        {"material blending by colour", false, false, modulated, false},
        {"same, vertex programs", true, false, modulated, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Inputs().vertexProgramPath = c.vertexPrograms ? 1 : 0;
        Inputs().additivePass = c.additive ? 1 : 0;
        SetMaterial(c.material);
        m_device->SetupVertexStreams();
        EXPECT_EQ((Present() & kVSColor) != 0, c.color);
        EXPECT_EQ(Inputs().vertexColorUsed, c.color ? 1 : 0);
        EXPECT_EQ(Requested(VSCtx::kColorMaterialEnable), c.color ? 1u : 0u);
        EXPECT_EQ(Main() & kVSColor, 0) << "the colours lie in their own buffer";
    }
}

TEST_P(GFXDeviceVertexStreamsTest, LightmapCoordinatesNeedTheLightmapTexture)
{
    GFXVertexBuffer* mesh = NewBuffer(kVSFormatTwoSets, 4);
    GFXMaterial* material = NewMaterial();
    GFXTexture* lightmap = NewTexture();
    ASSERT_TRUE(mesh && material && lightmap);
    ASSERT_TRUE(lightmap->CreateRGBA(4, 4, 1, 0, 0, 0, nullptr, 0, 1));
    material->SetFlags(material->GetFlags() | GFXMaterial::kFlagVertexColors | GFXMaterial::kFlagVertexColorModeLow);
    SetMaterial(material);
    m_device->SetVertexBuffer(mesh);
    // The mesh serves as its own lightmap buffer, and lightmapUVSet = 1 picks its second
    // coordinate set, hence the uv1Offset expected below.
    Hold(Inputs().lightmapVertexBuffer, mesh);
    mesh->lightmapUVSet = 1;
    m_device->SetupVertexStreams();
    EXPECT_EQ(Present() & kVSLightmap, 0) << "no lightmap texture";

    Hold(Inputs().lightmapTexture, lightmap);
    m_device->SetupVertexStreams();
    EXPECT_EQ(Present() & kVSLightmap, kVSLightmap);
    // Although the lightmap coordinates lie in the bound mesh, their main bit stays clear, unlike
    // that of colours read from the bound buffer.
    EXPECT_EQ(Main() & kVSLightmap, 0);
    EXPECT_EQ(m_context->GetVertexStream(VSCtx::kStreamLightmap).offset, mesh->uv1Offset);
    Inputs().additivePass = 1;
    m_device->SetupVertexStreams();
    EXPECT_EQ(Present() & kVSLightmap, 0) << "a lightmap texture is not added twice";
}

TEST_P(GFXDeviceVertexStreamsTest, SkinningDecidesTheSourceOfTheStreams)
{
    GFXVertexBuffer* mesh = NewBuffer(kVSFormatSkinned, 8);
    ASSERT_NE(mesh, nullptr);
    m_device->SetVertexBuffer(mesh);
    const Matrix44 bone;
    Inputs().jointMatrices.Add(&bone);
    const uint16_t all = kVSPosition | kVSNormal | kVSTexCoord0 | kVSTexCoord1;

    // Hardware skinning reads the mesh with its weights and indices.
    Inputs().skinningActive = Inputs().hardwareSkinning = 1;
    m_device->SetupVertexStreams();
    EXPECT_EQ(Present(), all | kVSWeights | kVSIndices);
    Inputs().skinningActive = Inputs().hardwareSkinning = 0;
    m_device->SetupVertexStreams();
    EXPECT_EQ(Present(), all) << "weights and indices only with hardware skinning";

    // Software skinning reads the pool from the draw's first skinned vertex.
    mesh->influences = 1;
    // Zeroed vertices refer to joint 0, the single matrix added above, and the first weight byte
    // of 255 gives that joint full influence.
    std::memset(mesh->memory, 0, static_cast<size_t>(mesh->stride) * mesh->vertexCount);
    for (uint32_t v = 0; v < mesh->vertexCount; ++v)
        mesh->memory[v * mesh->stride + mesh->skinWeightsOffset] = 255;
    // Two draws in a row check the base offset against the pool position of each draw, not just
    // that of the first. A first vertex of 8 with a stride of 32 would give 256 bytes.
    for (int draw = 0; draw < 2; ++draw)
    {
        Inputs().skinningActive = 1;
        Inputs().hardwareSkinning = 0;
        // Skinning comes first because it writes the vertices into the pool that
        // SetupVertexStreams then points the streams at.
        ASSERT_EQ(m_device->SkinVerticesInSoftware(), 1);
        m_device->SetupVertexStreams();
        const GFXDevice::DynamicPool& pool = m_device->GetInternalDatas().pools[GFXDevice::kPoolSkinning];
        ASSERT_NE(pool.buffer, nullptr);
        SCOPED_TRACE(draw);
        EXPECT_EQ(Present(), kVSPosition | kVSNormal | kVSTexCoord0) << "the skinned copy has no second set";
        EXPECT_EQ(Main(), kVSPosition | kVSNormal | kVSTexCoord0);
        EXPECT_EQ(m_context->GetBaseVertexOffset(), pool.first * pool.buffer->stride);
        const VSCtx::VertexStreamRecord& normal = m_context->GetVertexStream(VSCtx::kStreamNormal);
        EXPECT_EQ(normal.stride, pool.buffer->stride);
        // The record's offset is relative to one vertex; where the draw starts in the pool is
        // carried by the base vertex offset alone.
        EXPECT_EQ(normal.offset, pool.buffer->normalOffset);
        if (pool.buffer->deviceHandle)
        {
            EXPECT_EQ(normal.buffer, pool.buffer->deviceHandle);
        }
        else
        {
            EXPECT_EQ(normal.memory, pool.buffer->memory);
        }
    }

    // Tangents of the bound buffer itself are read where they are: the
    // pool's base offset is not theirs.
    mesh->tangentOffset = mesh->normalOffset;
    Hold(Inputs().tangentVertexBuffer, mesh);
    Inputs().fragmentProgramPath = 1;
    Inputs().vertexState[kVertexStateTangentFrame] = 1;
    // Software skinning is still on from the loop, so positions come from the pool while tangents
    // come from the mesh. That split is why the main bit for tangents must be clear.
    m_device->SetupVertexStreams();
    EXPECT_EQ(Present() & kVSTangent, kVSTangent);
    EXPECT_EQ(Main() & kVSTangent, 0);
    EXPECT_EQ(m_context->GetVertexStream(VSCtx::kStreamTangent).memory, mesh->memory);
    Inputs().skinningActive = 0;
    m_device->SetupVertexStreams();
    EXPECT_EQ(Main() & kVSTangent, kVSTangent) << "unskinned, the tangents share the positions' buffer";
}

// Parameterised tests do not run without an instantiation; this one also names each run after its
// driver.
INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceVertexStreamsTest,
                         ::testing::Values(GFXDevice::kDriverTypeGLES, GFXDevice::kDriverTypeGLES2), DriverName);

} // namespace

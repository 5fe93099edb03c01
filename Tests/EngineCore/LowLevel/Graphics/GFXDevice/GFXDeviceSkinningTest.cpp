/*
 * Checks the skinning of vertex buffers by bones on the ES 1.1 and ES 2.0 drivers, holding the
 * device's results against matrix sums computed on the CPU. A test chooses bones with UseBones,
 * writes a mesh with BindMesh and lets FillVertexStateDescriptor decide between the hardware
 * palette and software. SetupSkinningAndStreams acts on that decision, so it has to come second.
 * Software results are read from the skinning pool through PoolVertex and compared with Reference;
 * hardware results come from the context's vertex constants or a linked GL program. m_bones feeds
 * both sides of the comparison.
 */
#include "GFXDevicePerDrawFixture.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLightRecord.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES2/GLES2AttributeSlots.h"
#include "LogCapture.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Formats of the vertex buffer table: 10 position, normal, two coordinate
// sets, weights and indices (stride 48); 12 the same with a colour and one set.
const uint8_t kSkFormatSkinned = 10, kSkFormatSkinnedColor = 12;

// A fixed sequence, so that every run skins the same vertices.
struct SkSequence
{
    uint32_t state = 12345;
    // A linear congruential step that relies on unsigned wrap-around at 32 bits. The low 8 bits
    // are dropped because the low bits of such a generator repeat after short periods.
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    // Maps the low 16 bits of a draw linearly to -1..1, both ends included: 0 gives -1 and 65535
    // gives 1.
    float Unit() { return (Next() & 0xFFFF) / 65535.0f * 2.0f - 1.0f; }
};

// The CPU-side form of a vertex, kept apart from the buffer layout: BindMesh places the members by
// the buffer's own offsets. A weight byte counts in 255ths.
struct SkVertex
{
    glm::vec3 position, normal;
    uint8_t weights[4], indices[4];
};

// Copies bytewise, so the target address need not be aligned for floats.
void SkWriteFloats(uint8_t* at, const float* values, size_t count) { std::memcpy(at, values, count * sizeof(float)); }

glm::vec3 SkReadVector(const uint8_t* at)
{
    float v[3];
    std::memcpy(v, at, sizeof(v));
    return glm::vec3(v[0], v[1], v[2]);
}

// The skinning warnings logged so far.
size_t SkWarnings()
{
    size_t count = 0;
    for (const std::string& text : LogCapture::Texts('W'))
        count += text.find("Skinned vertex buffer") != std::string::npos ? 1 : 0;
    return count;
}

class GFXDeviceSkinningTest : public GFXDevicePerDrawTest
{
protected:
    // The bones are built only when the base fixture came up; otherwise m_bones stays empty.
    void SetUp() override
    {
        GFXDevicePerDrawTest::SetUp();
        if (!IsSetUp())
            return;
        // Two bones more than the 18 that hardware skinning accepts, so a test can step over that
        // limit.
        m_bones.resize(20);
        SkSequence random;
        for (size_t i = 0; i < m_bones.size(); ++i)
        {
            glm::mat4 m = glm::mat4(1.0f);
            // Identity plus noise of at most 0.3 per element, so the diagonal lies in 0.7..1.3.
            // These are no pure rotations: they change the length of a normal, which makes the
            // normalising step matter.
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    m[c][r] = (c == r ? 1.0f : 0.0f) + 0.3f * random.Unit();
            m[3] = glm::vec4(random.Unit() * 5, random.Unit() * 5, random.Unit() * 5, 1.0f);
            // glm stores columns one after another, so floats 12 to 14 of a bone hold its
            // translation.
            std::memcpy(m_bones[i].m, glm::value_ptr(m), sizeof(m_bones[i].m));
        }
    }
    // Replaces the joint list with the first count bones. The count must not exceed the 20 in
    // m_bones, as the index is not checked here.
    void UseBones(uint32_t count)
    {
        Inputs().jointMatrices.RemoveAll(false);
        for (uint32_t i = 0; i < count; ++i)
            Inputs().jointMatrices.Add(&m_bones[i]);
    }
    // Writes the vertices into a new buffer of the format bound for the draw.
    GFXVertexBuffer* BindMesh(uint8_t format, const std::vector<SkVertex>& vertices)
    {
        // A null result means that no buffer was made and nothing was bound, so callers assert on
        // it before they go on.
        GFXVertexBuffer* mesh = NewBuffer(format, static_cast<uint32_t>(vertices.size()));
        if (!mesh)
            return nullptr;
        for (size_t v = 0; v < vertices.size(); ++v)
        {
            // Addresses come from the stride and offsets of the buffer, so the same loop fills
            // both skinned formats.
            uint8_t* at = mesh->memory + v * mesh->stride;
            SkWriteFloats(at + mesh->positionOffset, glm::value_ptr(vertices[v].position), 3);
            SkWriteFloats(at + mesh->normalOffset, glm::value_ptr(vertices[v].normal), 3);
            // The first coordinate differs from vertex to vertex (0.25, 1.25, 2.25 and so on), so
            // a copy that lands in the wrong slot shows up.
            const float uv[2] = {0.25f + v, 0.75f};
            SkWriteFloats(at + mesh->uv0Offset, uv, 2);
            std::memcpy(at + mesh->skinWeightsOffset, vertices[v].weights, 4);
            std::memcpy(at + mesh->skinIndicesOffset, vertices[v].indices, 4);
        }
        // The influence count is a field of its own, not worked out from the weights here; tests
        // overwrite it after this call to get other cases.
        mesh->influences = 4;
        m_device->SetVertexBuffer(mesh);
        return mesh;
    }
    // The matrix-palette reference: sum of w (p x M) over the weights up to
    // the first zero, divided by 255; the normal likewise, normalised.
    void Reference(const SkVertex& vertex, glm::vec3& position, glm::vec3& normal)
    {
        position = normal = glm::vec3(0.0f);
        for (int k = 0; k < 4 && vertex.weights[k]; ++k)
        {
            // The bound is the length of the joint list, not of m_bones. A skipped weight is not
            // shared out among the others: if weight 50 is skipped and the rest add to 205, the
            // vertex is scaled by 205/255 towards the origin.
            if (vertex.indices[k] >= Inputs().jointMatrices.GetCount())
                continue;
            const glm::mat4 m = glm::make_mat4(m_bones[vertex.indices[k]].m);
            position += float(vertex.weights[k]) * glm::vec3(m * glm::vec4(vertex.position, 1.0f));
            // The 3 x 3 part leaves the translation out, as a normal is a direction.
            normal += float(vertex.weights[k]) * (glm::mat3(m) * vertex.normal);
        }
        position /= 255.0f;
        normal /= 255.0f;
        // The limit applies to the squared length, so normals shorter than 1e-5 become zero
        // instead of being divided by almost nothing.
        normal = glm::dot(normal, normal) > 1e-10f ? glm::normalize(normal) : glm::vec3(0.0f);
    }
    const GFXDevice::DynamicPool& Pool() { return m_device->GetInternalDatas().pools[GFXDevice::kPoolSkinning]; }
    // Vertex v of the latest copy lies at slot first + v. The next software draw may move first,
    // so the pointer should be used before then.
    const uint8_t* PoolVertex(uint32_t v) { return Pool().buffer->memory + (Pool().first + v) * Pool().buffer->stride; }
    // Decides as FillVertexStateDescriptor does and skins in software.
    void SkinInSoftware()
    {
        // Without a vertex program the device has to skin on the CPU, which the two assertions
        // below confirm. A failed assertion leaves only this helper, before the streams are set
        // up, and the calling test goes on.
        Inputs().vertexProgramPath = 0;
        m_device->FillVertexStateDescriptor();
        ASSERT_EQ(Inputs().skinningActive, 1);
        ASSERT_EQ(Inputs().hardwareSkinning, 0);
        m_device->SetupSkinningAndStreams();
    }
    // Vertices with four influences whose weights sum to 255.
    static std::vector<SkVertex> RandomVertices(uint32_t count, uint32_t bones)
    {
        SkSequence random;
        std::vector<SkVertex> vertices(count);
        for (SkVertex& v : vertices)
        {
            v.position = glm::vec3(random.Unit() * 10, random.Unit() * 10, random.Unit() * 10);
            // Adding 2 keeps z between 1 and 3, so the vector cannot have zero length when it is
            // normalised.
            v.normal = glm::normalize(glm::vec3(random.Unit(), random.Unit(), random.Unit() + 2.0f));
            // The ranges are 100..149, 50..79 and 20..39, so none of the first three weights is
            // zero and the reference loop does not stop at them.
            const uint8_t w0 = 100 + random.Next() % 50, w1 = 50 + random.Next() % 30, w2 = 20 + random.Next() % 20;
            const uint8_t w[4] = {w0, w1, w2, static_cast<uint8_t>(255 - w0 - w1 - w2)};
            std::memcpy(v.weights, w, 4);
            // The remainder keeps indices below bones, which therefore must not be 0.
            for (int k = 0; k < 4; ++k)
                v.indices[k] = static_cast<uint8_t>(random.Next() % bones);
        }
        return vertices;
    }

    // The matrices given to the device and read by Reference. Tests use a prefix of them, so a
    // bone beyond the joint list still has a valid matrix here.
    std::vector<Matrix44> m_bones;
};

TEST_P(GFXDeviceSkinningTest, HardwareSkinningTakesAtMostEighteenBones)
{
    GFXVertexBuffer* mesh = BindMesh(kSkFormatSkinned, RandomVertices(4, 4));
    ASSERT_NE(mesh, nullptr);
    // A count other than the 4 set by BindMesh, so the vertex state below must have taken its 3
    // from this buffer.
    mesh->influences = 3;
    m_device->SetMaxVertexUniformVectors(256);
    m_device->OverrideSkinningCapabilities(true, !IsES2(), false);
    // The first row meets every condition and each later row changes one input: 19 bones are too
    // many, 86 uniforms are one too few where 87 suffice, and an empty bone list gives hardware
    // nothing to do.
    const struct
    {
        uint32_t bones;
        bool vertexPrograms;
        uint32_t uniforms;
        bool hardware;
    } cases[] = {
        {18, true, 256, true},  {19, true, 256, false}, {18, false, 256, false},
        {18, true, 86, false}, {18, true, 87, true},    {0, true, 256, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bones << " bones, " << c.uniforms << " uniforms");
        UseBones(c.bones);
        Inputs().vertexProgramPath = c.vertexPrograms ? 1 : 0;
        m_device->SetMaxVertexUniformVectors(c.uniforms);
        m_device->FillVertexStateDescriptor();
        // Holds for zero bones too: the descriptor still reports skinning, and it is
        // SetupSkinningAndStreams that withdraws it later.
        EXPECT_EQ(Inputs().skinningActive, 1);
        const bool hardware = c.hardware && IsES2(); // ES 1.1 refuses hardware skinning
        EXPECT_EQ(Inputs().hardwareSkinning, hardware ? 1 : 0);
        // The influence count enters the vertex state only for hardware skinning; a
        // software-skinned draw reports 0.
        EXPECT_EQ(Inputs().vertexState[kVertexStateSkinInfluences], hardware ? 3 : 0);
    }

    // Registers 72 + 3i + j hold column j of bone i.
    UseBones(18);
    // Set by hand because the last case left it at 0, and so that the upload is also checked on ES
    // 1.1.
    Inputs().hardwareSkinning = 1;
    m_device->UploadBoneMatrices();
    for (uint32_t i = 0; i < 18; ++i)
    {
        for (uint32_t j = 0; j < 3; ++j)
        {
            // A register takes one float from each of the four stored columns, so its dot product
            // with (x, y, z, 1) is coordinate j of the moved point, with the translation in the
            // last component. For bone 1 and j = 2 this is register 72 + 3 + 2 = 77.
            const float* r = m_context->GetVertexConstant(GFXDevice::kBoneRegisterBase + 3 * i + j);
            const float* m = m_bones[i].m;
            EXPECT_EQ(r[0], m[j]);
            EXPECT_EQ(r[1], m[4 + j]);
            EXPECT_EQ(r[2], m[8 + j]);
            EXPECT_EQ(r[3], m[12 + j]);
        }
    }
    EXPECT_EQ(m_context->GetVertexTracking().firstInUse, 72);
    // The end is exclusive: 72 + 18 x 3 = 126.
    EXPECT_EQ(m_context->GetVertexTracking().endInUse, 126);
}

// The ES 2.0 draw sends the palette once, from its first register: every
// row of the program's array holds its bone column afterwards.
TEST_P(GFXDeviceSkinningTest, TheES2DrawSendsTheWholePaletteInPlace)
{
    if (!IsES2())
        GTEST_SKIP() << "ES 1.1 has no programs";
    // Adding up all 54 rows keeps every one in use, so the linker cannot drop part of the array
    // and leave rows without a location.
    std::string sum = "vec4(0.0)";
    for (int row = 0; row < 54; ++row)
        sum += " + uVPSkinMatrices[" + std::to_string(row) + "]";
    const std::string vertexText = "attribute highp vec4 aPosition;\nuniform highp vec4 uVPSkinMatrices[54];\n"
                                   "varying lowp vec4 vColor;\nvoid main() { gl_Position = aPosition; vColor = " +
                                   sum + "; }\n";
    const char* fragmentText = "varying lowp vec4 vColor;\nvoid main() { gl_FragColor = vColor; }\n";
    GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
    const char* texts[2] = {vertexText.c_str(), fragmentText};
    GLuint program = glCreateProgram();
    for (int i = 0; i < 2; ++i)
    {
        glShaderSource(shaders[i], 1, &texts[i], nullptr);
        glCompileShader(shaders[i]);
        glAttachShader(program, shaders[i]);
    }
    // An attribute binding takes effect only at the next link, so it has to come before
    // glLinkProgram.
    glBindAttribLocation(program, kGLES2AttributePosition, "aPosition");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked);
    int32_t vertexLocations[GFXDevice::kLinkedVertexUniforms], fragmentLocations[GFXDevice::kLinkedFragmentUniforms];
    int32_t samplers[GFXDevice::kLinkedSamplers];
    // GL gives -1 for a uniform that a program lacks. With every other entry at -1, the palette is
    // the only uniform known to the context.
    std::fill(std::begin(vertexLocations), std::end(vertexLocations), -1);
    std::fill(std::begin(fragmentLocations), std::end(fragmentLocations), -1);
    std::fill(std::begin(samplers), std::end(samplers), -1);
    // The table is indexed by register number, so the entry of the first bone register stands for
    // the start of the array.
    vertexLocations[GFXDevice::kBoneRegisterBase] = glGetUniformLocation(program, "uVPSkinMatrices");
    m_context->SetLinkedProgram(program, vertexLocations, fragmentLocations, samplers);

    UseBones(18);
    m_device->UploadBoneMatrices();
    // One oversized triangle covers the whole clip square. It is read from client memory, so it
    // has to stay alive until the draw.
    static const float triangle[9] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    m_context->SetVertexStream(GFXDeviceContext::kStreamPosition, triangle, 0, 12, 0, false);
    m_context->ApplyStates();
    ASSERT_EQ(m_context->DrawArrays(GL_TRIANGLES, 0, 3), 1);
    for (uint32_t row = 0; row < 54; ++row)
    {
        float value[4] = {};
        const std::string name = "uVPSkinMatrices[" + std::to_string(row) + "]";
        // glGetUniformfv returns a single array element, so each row is looked up by its own name.
        glGetUniformfv(program, glGetUniformLocation(program, name.c_str()), value);
        // The inverse of 3i + j: row 53 belongs to bone 17 with j = 2.
        const float* m = m_bones[row / 3].m;
        const uint32_t j = row % 3;
        EXPECT_EQ(value[0], m[j]) << row;
        EXPECT_EQ(value[1], m[4 + j]) << row;
        EXPECT_EQ(value[2], m[8 + j]) << row;
        EXPECT_EQ(value[3], m[12 + j]) << row;
    }
    // The context has to drop the program before its GL name is deleted. Unbinding it next lets
    // the deletion happen at once, since GL keeps a program that is still current.
    m_context->ForgetLinkedProgram();
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(shaders[0]);
    glDeleteShader(shaders[1]);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(GFXDeviceSkinningTest, SoftwareSkinningMatchesTheMatrixPaletteReference)
{
    std::vector<SkVertex> vertices = RandomVertices(64, 20);
    // A weighted normal this short has no direction: it comes out as zero.
    vertices[5].normal = glm::vec3(1e-6f, 0.0f, 0.0f);
    ASSERT_NE(BindMesh(kSkFormatSkinned, vertices), nullptr);
    UseBones(20);
    GFXLightRecord light;
    light.type = GFXLightRecord::kTypeDirectional;
    light.color = 0xFFFFFFFF;
    Inputs().passLights[0].Add(&light); // normals are needed for lighting
    SkinInSoftware();
    for (uint32_t v = 0; v < vertices.size(); ++v)
    {
        glm::vec3 position, normal;
        Reference(vertices[v], position, normal);
        const uint8_t* out = PoolVertex(v);
        const glm::vec3 skinned = SkReadVector(out + Pool().buffer->positionOffset);
        const glm::vec3 skinnedNormal = SkReadVector(out + Pool().buffer->normalOffset);
        for (int c = 0; c < 3; ++c)
        {
            // The tolerance grows with the coordinate, as float error does: at 15 it is 1.6e-4.
            EXPECT_NEAR(skinned[c], position[c], 1e-5f * (1.0f + std::fabs(position[c]))) << v;
            EXPECT_NEAR(skinnedNormal[c], normal[c], 1e-5f) << v;
        }
        // The near comparison above would also accept a normal of about 1e-6 left unnormalised, so
        // this vertex needs exact equality.
        if (v == 5)
        {
            EXPECT_EQ(skinnedNormal, glm::vec3(0.0f));
        }
        float uv[2];
        std::memcpy(uv, out + Pool().buffer->uv0Offset, sizeof(uv));
        EXPECT_EQ(uv[0], 0.25f + v);
    }
}

// Bone indices at or past the bone count read outside the bone list.
TEST_P(GFXDeviceSkinningTest, BoneIndexPastTheBoneCountCountsAsWeightZero)
{
    std::vector<SkVertex> vertices = RandomVertices(6, 4);
    vertices[0].indices[1] = 4;   // just past the list
    vertices[1].indices[0] = 255; // far past it
    vertices[2].weights[0] = 0;   // a first weight of 0 ends the list at once
    vertices[3].weights[3] = 60;  // weights summing past 255 scale as they are
    ASSERT_NE(BindMesh(kSkFormatSkinned, vertices), nullptr);
    // Index 4 still has a matrix in m_bones but not in the joint list, so using it would move
    // vertex 0 away from the reference.
    UseBones(4);
    GFXLightRecord light;
    light.color = 0xFFFFFFFF;
    Inputs().passLights[1].Add(&light);
    // The second draw repeats the bad indices, so the count after the loop shows that the warning
    // is not repeated.
    for (int draw = 0; draw < 2; ++draw)
    {
        SkinInSoftware();
        for (uint32_t v = 0; v < vertices.size(); ++v)
        {
            glm::vec3 position, normal;
            Reference(vertices[v], position, normal);
            const glm::vec3 skinned = SkReadVector(PoolVertex(v) + Pool().buffer->positionOffset);
            const glm::vec3 skinnedNormal = SkReadVector(PoolVertex(v) + Pool().buffer->normalOffset);
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(skinned[c], position[c], 1e-4f) << v;
                EXPECT_NEAR(skinnedNormal[c], normal[c], 1e-5f) << v;
            }
        }
        // No weight contributes to vertex 2, so its sums stay exactly zero and no tolerance is
        // needed.
        const glm::vec3 origin = SkReadVector(PoolVertex(2) + Pool().buffer->positionOffset);
        EXPECT_EQ(origin, glm::vec3(0.0f));
        EXPECT_EQ(SkReadVector(PoolVertex(2) + Pool().buffer->normalOffset), glm::vec3(0.0f));
    }
    EXPECT_EQ(SkWarnings(), 1u) << "warned once for the buffer";
}

// 3000 and 1000 vertices fill the pool up to 4000. The next 200 would end at 4200, past its end,
// so they start again at 0, and 100 more follow at 200.
TEST_P(GFXDeviceSkinningTest, RingPlacementAppendsUntilTheCopyNoLongerFits)
{
    UseBones(2);
    m_device->OverrideSkinningCapabilities(true, true, false);
    const struct
    {
        uint32_t vertices;
        uint32_t first;
    } draws[] = {{3000, 0}, {1000, 3000}, {200, 0}, {100, 200}};
    for (const auto& draw : draws)
    {
        ASSERT_NE(BindMesh(kSkFormatSkinned, RandomVertices(draw.vertices, 2)), nullptr);
        SkinInSoftware();
        EXPECT_EQ(Pool().first, draw.first) << draw.vertices;
        EXPECT_EQ(Pool().end, draw.first + draw.vertices);
        // Starting over must not enlarge the pool: it keeps its minimum size through all four
        // draws.
        EXPECT_EQ(Pool().buffer->vertexCount, GFXDevice::kMinSkinningPoolVertices);
    }
    // Without ring mode every copy starts the pool over.
    m_device->OverrideSkinningCapabilities(false, true, false);
    SkinInSoftware();
    // The mesh of 100 vertices is still bound; in ring mode this copy would have gone to slot 300.
    EXPECT_EQ(Pool().first, 0u);
}

TEST_P(GFXDeviceSkinningTest, ColoursAreCopiedAndSwappedWhenTheDeviceAsks)
{
    std::vector<SkVertex> vertices = RandomVertices(2, 2);
    GFXVertexBuffer* mesh = BindMesh(kSkFormatSkinnedColor, vertices);
    ASSERT_NE(mesh, nullptr);
    // Four different bytes, so an exchange of any two is visible. The swap trades bytes 0 and 2
    // and leaves 1 and 3 in place.
    const uint8_t color[4] = {10, 20, 30, 40};
    for (uint32_t v = 0; v < 2; ++v)
        std::memcpy(mesh->memory + v * mesh->stride + mesh->colorOffset, color, 4);
    UseBones(2);
    for (bool swap : {false, true})
    {
        m_device->OverrideSkinningCapabilities(true, true, swap);
        SkinInSoftware();
        uint8_t copied[4];
        // Reads the second vertex, so the step from one vertex to the next is checked as well.
        std::memcpy(copied, PoolVertex(1) + Pool().buffer->colorOffset, 4);
        EXPECT_EQ(copied[0], swap ? 30 : 10);
        EXPECT_EQ(copied[1], 20);
        EXPECT_EQ(copied[2], swap ? 10 : 30);
        EXPECT_EQ(copied[3], 40);
    }
}

TEST_P(GFXDeviceSkinningTest, WithoutBonesOrReadableVerticesTheMeshIsDrawnUndeformed)
{
    GFXVertexBuffer* mesh = BindMesh(kSkFormatSkinned, RandomVertices(4, 1));
    ASSERT_NE(mesh, nullptr);
    UseBones(0);
    for (int draw = 0; draw < 2; ++draw)
    {
        Inputs().vertexProgramPath = 0;
        m_device->FillVertexStateDescriptor();
        m_device->SetupSkinningAndStreams();
        EXPECT_EQ(Inputs().skinningActive, 0);
        // The position stream points into the mesh itself and not into the pool, with no base
        // offset left over from a skinned copy.
        EXPECT_EQ(m_context->GetVertexStream(GFXDeviceContext::kStreamPosition).memory, mesh->memory);
        EXPECT_EQ(m_context->GetBaseVertexOffset(), 0u);
    }
    EXPECT_EQ(SkWarnings(), 1u) << "warned once for the buffer";

    // A buffer whose vertices are gone cannot be read.
    UseBones(1);
    mesh->FreeData();
    Inputs().vertexProgramPath = 0;
    m_device->FillVertexStateDescriptor();
    m_device->SetupSkinningAndStreams();
    EXPECT_EQ(Inputs().skinningActive, 0);
    // The count runs on from the first part: the same buffer has been reported once for missing
    // bones and once for missing vertices.
    EXPECT_EQ(SkWarnings(), 2u);

    // A buffer whose every weight is 0 has nothing to skin.
    GFXVertexBuffer* unweighted = BindMesh(kSkFormatSkinned, RandomVertices(4, 1));
    ASSERT_NE(unweighted, nullptr);
    // The field decides, as the weight bytes in memory are not zero. Here the descriptor alone
    // turns skinning off, whereas with an empty bone list that took SetupSkinningAndStreams.
    unweighted->influences = 0;
    m_device->FillVertexStateDescriptor();
    EXPECT_EQ(Inputs().skinningActive, 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceSkinningTest,
                         ::testing::Values(GFXDevice::kDriverTypeGLES, GFXDevice::kDriverTypeGLES2), DriverName);

} // namespace

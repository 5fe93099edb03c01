/*
 * Checks how SetupRenderStates turns the device's inputs, the current material and the pass's
 * lights into render states. Control runs in two steps: the device first records the states as
 * requests in the context, and Apply then sends them to the driver, where glGet calls can read
 * them back. A test therefore sets the inputs and the material, calls SetupRenderStates, checks
 * the requests, and queries GL only after Apply. Inputs stay set from one case to the next within
 * a test, so the tables rewrite the ones they vary. Queries that exist only in ES 1.1 are kept
 * behind IsES2.
 */
#include "GFXDevicePerDrawFixture.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLightRecord.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Orrery::EngineCore;

namespace {

typedef GFXDeviceContext RSCtx;

// Writes only the three scale elements of the diagonal. A single negative factor makes the
// determinant negative, which is how the tests build a mirrored model.
Matrix44 RSScale(float x, float y, float z)
{
    Matrix44 m;
    m.m[0] = x, m.m[5] = y, m.m[10] = z;
    return m;
}

// Row-vector matrices as GLM's column-major ones: M * v is v x M.
glm::mat4 RSToGLM(const Matrix44& m) { return glm::make_mat4(m.m); }

class GFXDeviceRenderStatesTest : public GFXDevicePerDrawTest
{
protected:
    // The base class has to create the device first. When that did not succeed there is no device
    // to give a viewport, hence the early return.
    void SetUp() override
    {
        GFXDevicePerDrawTest::SetUp();
        if (!IsSetUp())
            return;
        m_device->SetupViewport(1.0f, nullptr);
    }
    // The context's requested states reach Mesa as requested.
    void Apply()
    {
        // Until this call the states are only requests, and a glGet query would still see the old
        // values. The ASSERT needs a void function and on failure leaves just this helper, so the
        // calling test continues.
        m_context->ApplyStates();
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Writes all the pass inputs that culling and depth depend on, so that no case inherits a
    // value from the one before.
    void SetPass(const Matrix44& model, bool flip, bool reverse, bool depthTest, bool depthWrite)
    {
        m_device->SetModelMatrix(model, nullptr);
        Inputs().verticalFlip = flip ? 1 : 0;
        Inputs().reverseCulling = reverse ? 1 : 0;
        Inputs().depthTest = depthTest ? 1 : 0;
        Inputs().depthWrite = depthWrite ? 1 : 0;
    }
    // ES 2.0 keeps separate factors for colour and alpha and has no query for a common one, so the
    // colour factor stands for both there.
    GLint BlendSource() const { return Integer(IsES2() ? GL_BLEND_SRC_RGB : GL_BLEND_SRC); }
    GLint BlendDestination() const { return Integer(IsES2() ? GL_BLEND_DST_RGB : GL_BLEND_DST); }
};

TEST_P(GFXDeviceRenderStatesTest, CullingAndDepthFollowTheModelAndTheMaterial)
{
    GFXMaterial* twoSided = NewMaterial();
    GFXMaterial* writeOnly = NewMaterial();
    ASSERT_TRUE(twoSided && writeOnly);
    twoSided->SetTwoSided(true);
    // The flag is added to those the new material already has, leaving its other defaults in
    // force.
    writeOnly->SetFlags(writeOnly->GetFlags() | GFXMaterial::kFlagDepthWrite);
    // Mirroring, the vertical flip and reversed culling each swap the culled face, so two of them
    // cancel out: mirrored and reversed culls GL_BACK again. A two-sided material turns culling
    // off, but not in a reversed pass, which culls its front. GL writes depth only while the depth
    // test is enabled, so writing without testing needs the test on with GL_ALWAYS. The pass has
    // the last word on writing, whatever the material's flag says.
    const struct
    {
        const char* name;
        Matrix44 model;
        GFXMaterial* material;
        bool flip, reverse, depthTest, depthWrite;
        bool cull;
        GLenum face;
        bool testOn, writeOn;
        GLenum function;
    } cases[] = {
        {"plain", Matrix44(), nullptr, false, false, true, true, true, GL_BACK, true, true, GL_LEQUAL},
        {"mirrored", RSScale(-1, 1, 1), nullptr, false, false, true, true, true, GL_FRONT, true, true, GL_LEQUAL},
        {"mirrored reversed", RSScale(-1, 1, 1), nullptr, false, true, true, true, true, GL_BACK, true, true,
         GL_LEQUAL},
        {"flipped", Matrix44(), nullptr, true, false, true, true, true, GL_FRONT, true, true, GL_LEQUAL},
        {"two-sided", Matrix44(), twoSided, false, false, true, true, false, GL_BACK, true, true, GL_LEQUAL},
        {"two-sided reversed", Matrix44(), twoSided, false, true, true, true, true, GL_FRONT, true, true, GL_LEQUAL},
        {"write without test", Matrix44(), writeOnly, false, false, false, true, true, GL_BACK, true, true,
         GL_ALWAYS},
        {"no write permitted", Matrix44(), writeOnly, false, false, true, false, true, GL_BACK, true, false,
         GL_LEQUAL},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetPass(c.model, c.flip, c.reverse, c.depthTest, c.depthWrite);
        SetMaterial(c.material);
        m_device->SetupRenderStates();
        // The flip counts as a mirror, so even an identity model is marked as scaled when flipped:
        // 1 x -1 = -1, which differs from 1 by 2. The plain case gives a difference of 0 and stays
        // unmarked.
        const float determinant = glm::determinant(glm::mat3(RSToGLM(c.model))) * (c.flip ? -1.0f : 1.0f);
        EXPECT_EQ(Inputs().modelScaled, std::fabs(determinant - 1.0f) >= 1e-6f ? 1 : 0);
        Apply();
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), c.cull ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(Integer(GL_CULL_FACE_MODE), static_cast<GLint>(c.face));
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), c.testOn ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), c.writeOn ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(Integer(GL_DEPTH_FUNC), static_cast<GLint>(c.function));
    }
}

TEST_P(GFXDeviceRenderStatesTest, BlendingAndAlphaTestFollowOpacityPassAndTexture)
{
    GFXTexture* alphaTexture = NewTexture();
    ASSERT_TRUE(alphaTexture->CreateRGBA(4, 4, 1, 0, 0, 0, nullptr, 0, 1));
    ASSERT_TRUE(GFXTexture::FormatHasAlpha(alphaTexture->GetFormat()));
    GFXMaterial* opaque = NewMaterial();
    GFXMaterial* tested = NewMaterial();
    GFXMaterial* cutOut = NewMaterial();
    GFXMaterial* additive = NewMaterial();
    ASSERT_TRUE(opaque && tested && cutOut && additive);
    // Opacity 128 of 255 is below one and asks for blending, while the threshold of 51 / 255 = 0.2
    // becomes the alpha test's reference; the material needs both at once.
    tested->SetUseOpacityThreshold(true);
    tested->SetOpacity(128);
    tested->SetOpacityThreshold(51);
    cutOut->SetEffectMap0Texture(alphaTexture);
    cutOut->SetTextureAlphaMode(1);
    additive->SetFlags(additive->GetFlags() | GFXMaterial::kFlagAdditive);
    // The two additive rows differ. An additive pass keeps source alpha as its factor and stops
    // depth writes, while an additive material adds with GL_ONE twice and still writes depth.
    // Texture alpha in mode 1 is cut out by the alpha test alone, without blending.
    const struct
    {
        const char* name;
        GFXMaterial* material;
        float multiplier;
        bool additivePass;
        float opacity;
        bool blend;
        GLenum source, destination;
        bool alphaTest;
        float reference;
        bool depthWrite;
    } cases[] = {
        {"half opacity", opaque, 0.5f, false, 0.5f, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, false, 0, true},
        {"additive pass", opaque, 1.0f, true, 1.0f, true, GL_SRC_ALPHA, GL_ONE, false, 0, false},
        {"alpha tested", tested, 1.0f, false, 128 / 255.0f, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true,
         51 / 255.0f, true},
        {"texture alpha, mode 1", cutOut, 1.0f, false, 1.0f, false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true, 0,
         true},
        {"additive material", additive, 1.0f, false, 1.0f, true, GL_ONE, GL_ONE, false, 0, true},
    };
    // Depth writing is permitted for all cases, so where it ends up off, the additive pass is the
    // cause.
    Inputs().depthTest = Inputs().depthWrite = 1;
    Inputs().fogEnabled = 1;
    Inputs().fogDensity = 0.25f;
    Inputs().fogColor = 0x336699FF;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetMaterial(c.material);
        Inputs().opacityMultiplier = c.multiplier;
        Inputs().additivePass = c.additivePass ? 1 : 0;
        m_device->SetupRenderStates();
        EXPECT_FLOAT_EQ(Inputs().effectiveOpacity, c.opacity);
        EXPECT_EQ(Requested(RSCtx::kAlphaTestEnable), c.alphaTest ? 1u : 0u);
        if (c.alphaTest)
        {
            // The comparison is strict, so a reference of 0 still drops fragments whose alpha is
            // exactly 0.
            EXPECT_EQ(Requested(RSCtx::kAlphaFunction), RSCtx::kCompareGreater);
            EXPECT_FLOAT_EQ(RequestedFloat(RSCtx::kAlphaReference), c.reference);
        }
        // An additive pass is summed onto a frame that already contains the fog. Fading it to
        // black adds nothing in the distance, where the fog colour would be added a second time.
        EXPECT_EQ(Requested(RSCtx::kFogColor), c.additivePass ? 0x000000FFu : 0x336699FFu);
        Apply();
        EXPECT_EQ(glIsEnabled(GL_BLEND), c.blend ? GL_TRUE : GL_FALSE);
        if (c.blend)
        {
            EXPECT_EQ(BlendSource(), static_cast<GLint>(c.source));
            EXPECT_EQ(BlendDestination(), static_cast<GLint>(c.destination));
        }
        EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), c.depthWrite ? GL_TRUE : GL_FALSE);
        // Alpha test and fog are fixed-function states that ES 2.0 does not have, so there only
        // the requests above can be compared.
        if (!IsES2())
        {
            EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), c.alphaTest ? GL_TRUE : GL_FALSE);
            if (c.alphaTest)
            {
                EXPECT_EQ(Integer(GL_ALPHA_TEST_FUNC), GL_GREATER);
                EXPECT_NEAR(Float(GL_ALPHA_TEST_REF), c.reference, 1e-6f);
            }
            EXPECT_TRUE(glIsEnabled(GL_FOG));
            GLfloat fog[4] = {};
            glGetFloatv(GL_FOG_COLOR, fog);
            // Red is the top byte of the colour: 0x33 is 51, and 51 / 255 = 0.2.
            EXPECT_FLOAT_EQ(fog[0], c.additivePass ? 0.0f : 0x33 / 255.0f);
        }
    }
}

TEST_P(GFXDeviceRenderStatesTest, OverrideFactorsKeepReplaceOrBlendTheMaterialColour)
{
    GFXMaterial* material = NewMaterial();
    ASSERT_NE(material, nullptr);
    material->SetColor(GFXMaterial::kColorDiffuse, 0xF0203040);
    SetMaterial(material);
    // The lowest byte of the override is both its alpha and the blend factor. With 0x80, red goes
    // from 240 towards 16: -224 x 128 / 255 = -112.4, cut to -112, giving 128. Rounding down
    // instead would give 127. Alpha goes from 64 towards 128 by 32.1, cut to 32, giving 96.
    const struct
    {
        GFXColor overrideColor;
        GFXColor expected;
    } cases[] = {
        {0x10E0D000, 0xF0203040}, // factor 0 keeps the material colour
        {0x10E0D0FF, 0x10E0D0FF}, // factor 255 replaces all four bytes
        // factor 128: c + (o - c) x 128 / 255, truncated toward zero per byte
        {0x10E0D080, MakeGFXColor(240 - 112, 32 + 96, 48 + 80, 64 + 32)},
    };
    for (const auto& c : cases)
    {
        Inputs().diffuseOverride = c.overrideColor;
        m_device->SetupRenderStates();
        EXPECT_EQ(Inputs().effectiveColors[0], c.expected) << std::hex << c.overrideColor;
    }
}

TEST_P(GFXDeviceRenderStatesTest, MaterialColoursWithAndWithoutMaterialAndLights)
{
    GFXLightRecord light;
    light.type = GFXLightRecord::kTypeDirectional;
    light.color = 0xFFFFFFFF;
    light.vector = Vector3(0.0f, 0.0f, 1.0f);
    m_device->SetupRenderStates();
    EXPECT_EQ(Requested(RSCtx::kShadeModel), RSCtx::kShadeFlat);
    EXPECT_EQ(Requested(RSCtx::kCurrentColor), 0x808080FFu);
    Apply();

    // One light is enough to change the set-up from a single flat colour to the full set of
    // material colours. With no material set, these are defaults: black emission and ambient,
    // white diffuse and specular.
    Inputs().passLights[0].Add(&light);
    m_device->SetupRenderStates();
    EXPECT_EQ(Requested(RSCtx::kEmissionColor), 0x000000FFu);
    EXPECT_EQ(Requested(RSCtx::kAmbientColor), 0x000000FFu);
    EXPECT_EQ(Requested(RSCtx::kDiffuseColor), 0xFFFFFFFFu);
    EXPECT_EQ(Requested(RSCtx::kSpecularColor), 0xFFFFFFFFu);
    EXPECT_EQ(Requested(RSCtx::kShininess), 1u);
    EXPECT_EQ(Requested(RSCtx::kShadeModel), RSCtx::kShadeSmooth);
    Apply();
    if (!IsES2())
    {
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_SMOOTH);
        GLfloat shininess = 0.0f;
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        EXPECT_FLOAT_EQ(shininess, 1.0f);
    }

    // Without combiners the colours carry the doubling that the texture
    // stages cannot.
    GFXMaterial* material = NewMaterial();
    ASSERT_NE(material, nullptr);
    // The channels are chosen to show both the limit and the exception: 128, 192 and 255 all
    // double to 255 or more and stop there, while alpha 64 must stay 64.
    material->SetColor(GFXMaterial::kColorEmissive, MakeGFXColor(128, 192, 255, 64));
    material->SetColor(GFXMaterial::kColorAmbient, 0);
    SetMaterial(material);
    // With the light gone the current colour is what gets drawn, so it has to match the emission
    // colour below.
    Inputs().passLights[0].RemoveAll(false);
    m_device->OverrideCombinerCapabilities(false, false, false, !IsES2());
    m_device->SetupRenderStates();
    EXPECT_EQ(Requested(RSCtx::kEmissionColor), MakeGFXColor(255, 255, 255, 64));
    EXPECT_EQ(Requested(RSCtx::kCurrentColor), MakeGFXColor(255, 255, 255, 64));
    // Only the first capability changes back, and the colour returns to its undoubled value, so
    // that capability alone decides who does the doubling.
    m_device->OverrideCombinerCapabilities(true, false, false, !IsES2());
    m_device->SetupRenderStates();
    EXPECT_EQ(Requested(RSCtx::kEmissionColor), MakeGFXColor(128, 192, 255, 64));
}

TEST_P(GFXDeviceRenderStatesTest, LightsLandInViewSpaceOnES1AndWorldSpaceOnES2)
{
    // The rotation is about a skewed axis and the translation differs on each axis, so a
    // transposed matrix or a wrong order of the two would show in the results.
    const glm::mat4 view = glm::translate(glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.3f, 1.0f, 0.2f)),
                                          glm::vec3(1.0f, -2.0f, 3.0f));
    Matrix44 engineView;
    std::memcpy(engineView.m, glm::value_ptr(view), sizeof(engineView.m));
    m_device->SetCamera(engineView, nullptr);
    Matrix44 model = RSScale(2.0f, 2.0f, 2.0f);
    // Element 12 is the x translation. Had the model been applied, the scale of 2 and this shift
    // would move the expected positions far beyond the tolerance.
    model.m[12] = 7.0f;
    m_device->SetModelMatrix(model, nullptr); // the lights do not move with the model
    GFXLightRecord directional, point;
    directional.type = GFXLightRecord::kTypeDirectional;
    directional.color = 0xFF8000FF;
    directional.vector = Vector3(0.0f, -1.0f, 0.5f);
    point.color = 0x00FF00FF;
    point.vector = Vector3(4.0f, 5.0f, -6.0f);
    point.inverseRange = 0.125f;
    Inputs().passLights[0].Add(&directional);
    Inputs().passLights[1].Add(&point);
    m_device->SetupRenderStates();
    ASSERT_EQ(m_context->GetDirLightCount(), 1u);
    ASSERT_EQ(m_context->GetPntLightCount(), 1u);
    glm::vec3 direction(0.0f, -1.0f, 0.5f), position(4.0f, 5.0f, -6.0f);
    if (!IsES2())
    {
        // A w of 0 keeps the view's translation out of a direction. The sign turns because GL
        // describes a directional light by the vector towards it, while the record stores the way
        // the light travels.
        direction = -glm::vec3(view * glm::vec4(direction, 0.0f));
        // A point does take the translation, hence w = 1. On ES 2.0 both values stay as they are
        // in the records.
        position = glm::vec3(view * glm::vec4(position, 1.0f));
    }
    const Vector3& d = m_context->GetDirLight(0).direction;
    const Vector3& p = m_context->GetPntLight(0).position;
    EXPECT_NEAR(d.x, direction.x, 1e-5f);
    EXPECT_NEAR(d.y, direction.y, 1e-5f);
    EXPECT_NEAR(d.z, direction.z, 1e-5f);
    EXPECT_NEAR(p.x, position.x, 1e-5f);
    EXPECT_NEAR(p.y, position.y, 1e-5f);
    EXPECT_NEAR(p.z, position.z, 1e-5f);
    EXPECT_EQ(m_context->GetPntLight(0).attenuation, 0.125f);
    EXPECT_EQ(m_context->GetDirLight(0).color, 0xFF8000FFu);
    EXPECT_EQ(Requested(RSCtx::kLightingEnable), 1u);
    // Mesa keeps light positions in eye space: the view-space values as they are.
    Apply();
    if (!IsES2())
    {
        // Directional lights take the first GL light slots and point lights follow, so the point
        // light is GL_LIGHT1 here. GL multiplies a position by the model-view matrix current when
        // it is set; reading the same values back shows that this matrix had no effect, and the
        // view was not applied twice.
        const struct
        {
            GLenum light;
            glm::vec4 expected;
        } sent[] = {{GL_LIGHT0, glm::vec4(direction, 0.0f)}, {GL_LIGHT1, glm::vec4(position, 1.0f)}};
        for (const auto& s : sent)
        {
            GLfloat eye[4] = {};
            glGetLightfv(s.light, GL_POSITION, eye);
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(eye[c], s.expected[c], 1e-5f) << "light " << s.light - GL_LIGHT0 << " element " << c;
        }
    }

    // A per-pixel-lit material on the fragment-program path lights itself.
    GFXMaterial* material = NewMaterial();
    ASSERT_NE(material, nullptr);
    material->SetPerPixelLighting(true);
    SetMaterial(material);
    // The material's own setting is joined by both inputs here. The lights are still in the pass
    // lists, so it is this combination that switches fixed lighting off.
    Inputs().fragmentProgramPath = Inputs().perPixelLighting = 1;
    m_device->SetupRenderStates();
    EXPECT_EQ(Requested(RSCtx::kLightingEnable), 0u);
}

TEST_P(GFXDeviceRenderStatesTest, RasterStatesFollowWireframeAndDepthBias)
{
    // A bias as small as 5e-7 counts as none and leaves the offset disabled. Wireframe enables the
    // offset even with a bias of 0, so the enable flag cannot be derived from the value alone.
    const struct
    {
        const char* name;
        bool wireframe;
        float bias;
        uint32_t fill;
        bool offset;
        float value;
    } cases[] = {
        {"no bias", false, 0.0f, RSCtx::kFillSolid, false, 0.0f},
        {"tiny bias", false, 5e-7f, RSCtx::kFillSolid, false, 0.0f},
        {"bias", false, -2.0f, RSCtx::kFillSolid, true, -2.0f},
        {"wireframe", true, 0.0f, RSCtx::kFillWireframe, true, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Inputs().wireframe = c.wireframe ? 1 : 0;
        Inputs().depthBias = c.bias;
        Inputs().lineWidth = 3.0f;
        m_device->SetupRenderStates();
        EXPECT_EQ(Requested(RSCtx::kFillMode), c.fill);
        // The width is given as the float 3.0 but requested as the whole number 3.
        EXPECT_EQ(Requested(RSCtx::kLineWidth), 3u);
        Apply();
        EXPECT_EQ(glIsEnabled(GL_POLYGON_OFFSET_FILL), c.offset ? GL_TRUE : GL_FALSE);
        if (c.offset)
        {
            EXPECT_FLOAT_EQ(Float(GL_POLYGON_OFFSET_UNITS), c.value);
        }
    }
}

// A NaN depth bias was sent to the driver as a polygon offset.
TEST_P(GFXDeviceRenderStatesTest, NaNDepthBiasDisablesThePolygonOffset)
{
    // Every ordered comparison with NaN is false, so a check of the form "smaller than the limit,
    // then disable" lets it through. The condition has to be written so that NaN ends on the
    // disabled side.
    Inputs().depthBias = std::numeric_limits<float>::quiet_NaN();
    m_device->SetupRenderStates();
    EXPECT_EQ(Requested(RSCtx::kPolygonOffsetFillEnable), 0u);
    // NaN equals nothing, not even itself, so this also proves that it was not stored in the
    // request.
    EXPECT_EQ(RequestedFloat(RSCtx::kPolygonOffset), 0.0f);
    Apply();
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
}

TEST_P(GFXDeviceRenderStatesTest, VerticalFlipNegatesTheProjectionsSecondRowAndFogNeedsItsPath)
{
    // Distinct values from 1 to 16 reveal which elements changed: 5, 6 and 7 at indices 4 to 6
    // turn negative, and 8 at index 7 keeps its sign.
    for (int i = 0; i < 16; ++i)
        Inputs().projection.m[i] = static_cast<float>(i + 1);
    Inputs().verticalFlip = 1;
    Inputs().fogEnabled = 1;
    Inputs().fogDensity = 0.5f;
    Inputs().heightFog = 1;
    // Fog is enabled with a density, so the missing vertex-program path is the only thing that
    // holds it back. Setting just that input further down brings the fog on.
    Inputs().vertexProgramPath = 0;
    m_device->SetupRenderStates();
    const Matrix44& projection = m_context->GetProjectionMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(projection.m[i], (i >= 4 && i <= 6) ? -(i + 1.0f) : i + 1.0f) << i;
    EXPECT_EQ(Requested(RSCtx::kFogEnable), 0u) << "height fog needs the vertex programs";
    Inputs().vertexProgramPath = 1;
    m_device->SetupRenderStates();
    EXPECT_EQ(Requested(RSCtx::kFogEnable), 1u);
}

// Mesa's ES 1.1 render: the quad keeps its visible side when a mirror
// reverses its winding, and the reverse-culling flag hides it again.
TEST_P(GFXDeviceRenderStatesTest, MirroredQuadStaysVisibleOnES1)
{
    if (IsES2())
        GTEST_SKIP() << "the fixed-function render needs no program";
    // The corners run counter-clockwise, which is GL's default front face. Scaling x by -1 makes
    // them clockwise, and the quad survives only because the culled face changes along with it.
    const GLfloat quad[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const struct
    {
        Matrix44 model;
        bool reverse;
        bool visible;
    } cases[] = {
        {Matrix44(), false, true},
        {RSScale(-1, 1, 1), false, true},
        {RSScale(-1, 1, 1), true, false},
        {Matrix44(), true, false},
    };
    for (const auto& c : cases)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        m_device->SetModelMatrix(c.model, nullptr);
        Inputs().reverseCulling = c.reverse ? 1 : 0;
        m_device->SetupRenderStates();
        // The draw below calls GL directly, so the culling state has to reach the driver first.
        Apply();
        glEnableClientState(GL_VERTEX_ARRAY);
        // The pointer is to the local array and is read when drawing, so the array must outlive
        // glDrawArrays. It is taken as an address only while no vertex buffer is bound to
        // GL_ARRAY_BUFFER; otherwise GL would treat it as an offset.
        glVertexPointer(3, GL_FLOAT, 0, quad);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        glDisableClientState(GL_VERTEX_ARRAY);
        uint8_t pixel[4] = {};
        glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        // The background is black, so red is 0 at the centre when the quad was culled, and 100
        // leaves room for rounding on either side.
        EXPECT_EQ(pixel[0] > 100, c.visible) << "mirrored " << (c.model.m[0] < 0) << " reversed " << c.reverse
                                             << " red " << int(pixel[0]);
    }
}

// The parameter is the driver type that IsES2 compares, so each TEST_P above runs once per driver
// with a fresh fixture.
INSTANTIATE_TEST_SUITE_P(Drivers, GFXDeviceRenderStatesTest,
                         ::testing::Values(GFXDevice::kDriverTypeGLES, GFXDevice::kDriverTypeGLES2), DriverName);

} // namespace

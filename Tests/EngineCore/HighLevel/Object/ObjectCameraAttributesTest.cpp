/*
 * Checks a camera's projection, view, frustum, stored section, copying and resource references
 * against GLM results or hand-worked numbers. The fixture supplies an object with camera
 * attributes; most tests change inputs through setters, then run UpdateProjectionMatrix or
 * OnObjectUpdate, and read the matrices and planes after that. The order matters, because setting
 * the field of view only raises dirty flags until an update clears them. Tests on shared resources
 * compare reference counts, where the creator's own reference is part of the expected number.
 * Tests that need a second camera create another object and release it themselves.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "BinaryWriter.h"
#include "MathOracle.h"
#include "ObjectFixture.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>

using namespace Orrery::EngineCore;

namespace {

// Holds one camera object for the length of a test, so state set on the camera cannot leak from
// one test into the next.
class ObjectCameraAttributesTest : public ObjectFixture::Test
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because New comes from the base fixture.
        ObjectFixture::Test::SetUp();
        m_object = New(Object::kTypeCamera, 1);
    }
    void TearDown() override
    {
        // The reference taken in SetUp is given back while the base fixture is still up; the base
        // tear-down follows.
        m_object->Release();
        ObjectFixture::Test::TearDown();
    }

    // The unchecked cast is valid because SetUp creates the object with kTypeCamera. The
    // attributes belong to the object, so the reference must not outlive it.
    ObjectCameraAttributes& Camera() const
    {
        return *static_cast<ObjectCameraAttributes*>(m_object->GetAttributes(Object::kTypeCamera));
    }

    // Holds the reference returned by New; TearDown gives it back.
    Object* m_object = nullptr;
};

// Our matrices hold the OpenGL array of the same projection: they compare
// with GLM's directly. GLM's aspect is width over height, ours the inverse.
TEST_F(ObjectCameraAttributesTest, SymmetricProjectionsMatchTheOracle)
{
    // The fixed seed makes all 50 random cameras the same on each run, so a failure can be
    // repeated.
    MathOracle::Random random(11);
    for (int i = 0; i < 50; ++i)
    {
        // The field of view is a half angle in radians, which is why GLM is given 2 * fov below.
        // The upper limit of 1.2 keeps the full angle at 2.4, short of pi, where the tangent of
        // the half angle would blow up.
        float fov = random.Uniform(0.1f, 1.2f), nearZ = random.Uniform(0.01f, 2.0f);
        // Adding at least 1 to the near distance keeps far beyond near, so no random case is
        // degenerate.
        float farZ = nearZ + random.Uniform(1.0f, 500.0f), aspect = random.Uniform(0.4f, 2.0f);
        Camera().SetFieldOfView(fov);
        Camera().SetNearDistance(nearZ);
        Camera().SetFarDistance(farZ);
        Camera().UpdateProjectionMatrix(aspect, 0);
        EXPECT_TRUE(MathOracle::Near(Camera().GetProjectionMatrix(),
                                     MathOracle::FromGlm(glm::perspective(2.0f * fov, 1.0f / aspect, nearZ, farZ)),
                                     1e-4f));
        // The far projection differs from the normal one only in its far plane, which lies at
        // twice the far distance.
        EXPECT_TRUE(MathOracle::Near(Camera().GetFarProjectionMatrix(),
                                     MathOracle::FromGlm(glm::perspective(2.0f * fov, 1.0f / aspect, nearZ, 2 * farZ)),
                                     1e-4f));
    }
    // Fixed numbers back up the oracle. The half angle is 22 degrees, so element 5 is 1 / tan(22
    // degrees) = 2.475, and element 0 is that times the aspect of 0.75, 1.856. Neither depends on
    // the near and far distances left over from the loop.
    Camera().SetFieldOfView(0.3839724f);
    Camera().UpdateProjectionMatrix(0.75f, 0);
    EXPECT_NEAR(Camera().GetProjectionMatrix()[5], 2.475f, 1e-3f);
    EXPECT_NEAR(Camera().GetProjectionMatrix()[0], 1.856f, 1e-3f);
}

TEST_F(ObjectCameraAttributesTest, ScreenRotationTurnsTheAspectAndRotatesAboutTheViewAxis)
{
    // The tangent of the default half angle; this test leaves the field of view, near and far as
    // the camera was created.
    const float t = std::tan(0.3839724f);
    struct Case
    {
        // Degrees, while the angle below gives the same turn in radians for GLM.
        int16_t rotation;
        // A quarter turn swaps width and height: 0.75 stays 0.75 for GLM instead of becoming 1 /
        // 0.75. A half turn swaps nothing, so it keeps 1 / 0.75.
        float glmAspect; // width over height after the rotation rule
        float angle;
    } cases[] = {{90, 0.75f, 1.5707964f}, {-90, 0.75f, -1.5707964f}, {180, 1.0f / 0.75f, 3.1415927f}};
    for (const Case& c : cases)
    {
        Camera().UpdateProjectionMatrix(0.75f, c.rotation);
        // Transposing a rotation inverts it, so the expected turn runs the opposite way to GLM's
        // positive angle. For 180 degrees both directions agree; the two 90 degree cases are what
        // fix the sign.
        glm::mat4 rotation = glm::transpose(glm::mat4_cast(glm::angleAxis(c.angle, glm::vec3(0, 0, 1))));
        // The rotation stands on the left, so it turns the already projected image and not the
        // scene before projection.
        glm::mat4 expected = rotation * glm::perspective(2.0f * 0.3839724f, c.glmAspect, 0.1f, 1000.0f);
        EXPECT_TRUE(MathOracle::Near(Camera().GetProjectionMatrix(), MathOracle::FromGlm(expected), 1e-4f))
            << c.rotation;
    }
    Camera().UpdateProjectionMatrix(0.75f, 90);
    // After a quarter turn the x scale moves from element 0 to element 1. Its size is 1 / (0.75 *
    // tan(22 degrees)), about 3.300; fabs leaves the direction of the turn to the loop above.
    EXPECT_NEAR(std::fabs(Camera().GetProjectionMatrix()[1]), (1.0f / 0.75f) / t, 1e-3f);
    // Aspect 0 at 90 degrees: the reciprocal is taken as 0, nothing infinite.
    Camera().UpdateProjectionMatrix(0.0f, 90);
    for (float value : Camera().GetProjectionMatrix().m)
        EXPECT_TRUE(std::isfinite(value));
}

TEST_F(ObjectCameraAttributesTest, WindowAndStereoFrustumsMatchTheOracle)
{
    // Half the height of the near plane at the default near distance of 0.1, about 0.0404. With
    // aspect 1 the half width is the same, so the cases can be written in w and h.
    const float h = 0.1f * std::tan(0.3839724f), w = h; // aspect 1
    struct Case
    {
        // Left, bottom, right and top as fractions of the full view, with y counted upwards. For
        // {0.25, 0.5, 1, 1} the left edge is -w + 0.25 * 2w = -w / 2 and the bottom edge is -h +
        // 0.5 * 2h = 0.
        float window[4];
        // The eye offset moves both side edges by offset * near / convergence: 0.1 * 0.1 / 10 =
        // 0.001. A convergence of 0.05 lies before the near plane and gives 0.1, the result for a
        // convergence equal to the near distance. An offset of 0 moves nothing, even with
        // convergence 0.
        float eyeOffset, convergence;
        // Shift of the finished image in normalized device coordinates, where the whole width is
        // 2.
        float centre[2];
        float left, right, bottom, top;
    } cases[] = {
        {{0, 0, 0.5f, 1}, 0, 0, {0, 0}, -w, 0, -h, h},
        {{0.25f, 0.5f, 1, 1}, 0, 0, {0, 0}, -w / 2, w, 0, h},
        {{0, 0, 1, 1}, 0.1f, 10.0f, {0, 0}, -w - 0.001f, w - 0.001f, -h, h},
        {{0, 0, 1, 1}, 0.1f, 0.05f, {0, 0}, -w - 0.1f, w - 0.1f, -h, h},
        {{0, 0, 1, 1}, -0.1f, 10.0f, {0.2f, -0.1f}, -w + 0.001f, w + 0.001f, -h, h},
    };
    for (const Case& c : cases)
    {
        Camera().SetProjectionWindow(c.window[0], c.window[1], c.window[2], c.window[3]);
        // Every case sets window, stereo and centre again, since all of them share one camera and
        // would otherwise inherit the previous case's values.
        Camera().SetStereo(c.eyeOffset, c.convergence);
        Camera().SetProjectionCenterOffset(c.centre[0], c.centre[1]);
        Camera().UpdateProjectionMatrix(1.0f, 0);
        glm::mat4 expected = glm::frustum(c.left, c.right, c.bottom, c.top, 0.1f, 1000.0f);
        // Translating after the projection adds centre * w to the clip position, so after the
        // division by w the image moves by the same amount at any depth.
        expected = glm::translate(glm::mat4(1.0f), glm::vec3(c.centre[0], c.centre[1], 0)) * expected;
        EXPECT_TRUE(MathOracle::Near(Camera().GetProjectionMatrix(), MathOracle::FromGlm(expected), 1e-4f))
            << c.window[2] << " " << c.eyeOffset << " " << c.convergence;
    }
}

TEST_F(ObjectCameraAttributesTest, ViewIsTheInverseOfTheOwnersPlacementAndDerivedMatricesFollow)
{
    // Random placements have no scale, so the inverse view can be compared directly with the
    // owner's global matrix.
    MathOracle::Random random(5);
    Transform& transform = m_object->GetTransform();
    for (int i = 0; i < 20; ++i)
    {
        transform.SetTranslation(random.InBox(50.0f), kSpaceGlobal);
        transform.SetRotation(random.UnitQuaternion(), kSpaceGlobal);
        // A new aspect each round makes the combined matrices depend on a fresh projection as well
        // as a fresh view.
        Camera().UpdateProjectionMatrix(random.Uniform(0.5f, 2.0f), 0);
        // The new placement has to be brought up to date before the camera's matrices are read and
        // compared with it.
        transform.Update();
        glm::mat4 view = MathOracle::ToGlm(Camera().GetViewMatrix());
        glm::mat4 projection = MathOracle::ToGlm(Camera().GetProjectionMatrix());
        EXPECT_TRUE(MathOracle::Near(Camera().GetViewMatrix(),
                                     MathOracle::FromGlm(glm::inverse(MathOracle::ToGlm(transform.GetGlobalMatrix()))),
                                     1e-3f));
        EXPECT_TRUE(MathOracle::Near(Camera().GetInverseViewMatrix(), transform.GetGlobalMatrix(), 1e-3f));
        // The product is projection * view in GLM's order, built from the camera's own two
        // matrices, so this checks their combination and not their contents again.
        EXPECT_TRUE(MathOracle::Near(Camera().GetViewProjectionMatrix(), MathOracle::FromGlm(projection * view), 1e-3f));
        // Inverting a projection with a far plane at 1000 magnifies rounding, hence the wider
        // tolerance of 1e-2.
        EXPECT_TRUE(MathOracle::Near(Camera().GetInverseViewProjectionMatrix(),
                                     MathOracle::FromGlm(glm::inverse(projection * view)), 1e-2f));
    }
    // The scale multiplies the view's rows.
    Matrix44 unscaled = Camera().GetViewMatrix();
    // The unequal factors 2, 1 and 3 show which axis reaches which elements; equal ones would hide
    // a mix-up.
    transform.SetScale(Vector3(2.0f, 1.0f, 3.0f));
    Camera().OnObjectUpdate();
    // Elements 0 to 3 take the x scale, 4 to 7 the y scale and 8 to 11 the z scale. The fourth
    // column is included, so the view's translation is scaled too.
    for (int column = 0; column < 4; ++column)
    {
        EXPECT_NEAR(Camera().GetViewMatrix()[column], 2.0f * unscaled[column], 1e-4f);
        EXPECT_NEAR(Camera().GetViewMatrix()[4 + column], unscaled[4 + column], 1e-4f);
        EXPECT_NEAR(Camera().GetViewMatrix()[8 + column], 3.0f * unscaled[8 + column], 1e-4f);
    }
}

TEST_F(ObjectCameraAttributesTest, OnlyChangedInputsRebuild)
{
    // Brings the new camera to a known state with no flags raised.
    Camera().UpdateProjectionMatrix(1.0f, 0);
    EXPECT_EQ(Camera().GetFlags(), 0u);
    Camera().SetFieldOfView(Camera().GetFieldOfView());
    Camera().UpdateProjectionMatrix(1.0f + 5e-7f, 0);
    EXPECT_EQ(Camera().GetFlags(), 0u);
    Camera().SetFieldOfView(0.5f);
    // One changed input raises both flags, and they stay up until UpdateProjectionMatrix has run.
    EXPECT_EQ(Camera().GetFlags(), ObjectCameraAttributes::kFlagProjectionDirty | ObjectCameraAttributes::kFlagViewDirty);
    Camera().UpdateProjectionMatrix(1.0f, 0);
    EXPECT_EQ(Camera().GetFlags(), 0u);
    // The vertical scale is 1 / tan(0.5), which proves that the matrix was rebuilt from the new
    // value and the flags were not merely cleared.
    EXPECT_NEAR(Camera().GetProjectionMatrix()[5], 1.0f / std::tan(0.5f), 1e-5f);
}

TEST_F(ObjectCameraAttributesTest, MarginsWidenTheirSideAtTheNextChange)
{
    Camera().UpdateProjectionMatrix(1.0f, 0);
    // Taken by value, because the camera's own planes are rebuilt later and the points below must
    // stay relative to the original plane.
    const Plane left = Camera().GetFrustum().planes[Frustum::kPlaneLeft];
    // The camera looks along -z, so this point lies on its axis, ten units ahead.
    const Vector3 inside(0.0f, 0.0f, -10.0f);
    ASSERT_GT(left.Evaluate(inside), 0.0f);
    // Moves the inner point against the plane's normal until it evaluates to exactly -distance,
    // which holds because the normal has unit length. The plane's positive side is the inside of
    // the frustum.
    auto outside = [&](float distance) { return inside - left.GetNormal() * (left.Evaluate(inside) + distance); };

    // Only the first margin, the left one, is set. An update without any other change does not
    // rebuild the planes, so a point 1.5 outside is still rejected.
    Camera().SetFrustumMargins(2.0f, 0.0f, 0.0f, 0.0f);
    Camera().OnObjectUpdate();
    EXPECT_LT(Camera().GetFrustum().planes[Frustum::kPlaneLeft].Evaluate(outside(1.5f)), 0.0f);

    // Moving the object is the change that makes the waiting margin take effect.
    m_object->GetTransform().SetTranslation(Vector3(0.0f, 5.0f, 0.0f), kSpaceGlobal);
    Camera().OnObjectUpdate();
    const Frustum& frustum = Camera().GetFrustum();
    // The test points move up with the camera, so their distance to the left plane is unchanged.
    const Vector3 up(0.0f, 5.0f, 0.0f);
    // With a margin of 2, a point 1.5 outside now evaluates to about 0.5 and one 2.5 outside to
    // about -0.5. The pair brackets the margin from both sides.
    EXPECT_GT(frustum.planes[Frustum::kPlaneLeft].Evaluate(outside(1.5f) + up), 0.0f);
    EXPECT_LT(frustum.planes[Frustum::kPlaneLeft].Evaluate(outside(2.5f) + up), 0.0f);
}

// Far at near, a field of view without tangent or an empty window divided by
// zero and left matrices and planes that failed every frustum test.
TEST_F(ObjectCameraAttributesTest, DegenerateProjectionKeepsThePreviousMatricesAndWarnsOnce)
{
    // Each case names one way to make the projection impossible and the change that causes it.
    struct Case
    {
        const char* what;
        void (*spoil)(ObjectCameraAttributes&);
    } cases[] = {
        {"far at near", [](ObjectCameraAttributes& c) { c.SetFarDistance(c.GetNearDistance()); }},
        {"field of view 0", [](ObjectCameraAttributes& c) { c.SetFieldOfView(0.0f); }},
        {"empty window", [](ObjectCameraAttributes& c) { c.SetProjectionWindow(0.5f, 0.0f, 0.5f, 1.0f); }},
        {"stereo with aspect scale 0", [](ObjectCameraAttributes& c) { c.SetStereo(0.1f, 10.0f); c.SetAspectRatioScale(0.0f); }},
    };
    for (const Case& c : cases)
    {
        // A new camera per case, because the single warning is counted per camera and a spoiled
        // one would affect the cases after it.
        Object* object = New(Object::kTypeCamera, 2);
        auto& camera = *static_cast<ObjectCameraAttributes*>(object->GetAttributes(Object::kTypeCamera));
        camera.UpdateProjectionMatrix(1.0f, 0);
        // Copies of the last good state; references would follow the camera and make the
        // comparisons pass by themselves.
        const Matrix44 projection = camera.GetProjectionMatrix();
        const Frustum frustum = camera.GetFrustum();
        LogCapture::Clear();
        c.spoil(camera);
        // Three attempts with one spoiled camera. The middle one changes the rotation, so the
        // input differs again both times, yet only one warning may appear in total.
        camera.UpdateProjectionMatrix(1.0f, 0);
        camera.UpdateProjectionMatrix(1.0f, 90);
        camera.UpdateProjectionMatrix(1.0f, 0);
        EXPECT_EQ(camera.GetProjectionMatrix(), projection) << c.what;
        EXPECT_EQ(LogCapture::Texts('W').size(), 1u) << c.what;
        // A box around (0, 0, -10) lies straight ahead of the camera, so the kept frustum must
        // still accept it.
        EXPECT_TRUE(Frustum::IntersectsBox(camera.GetFrustum(), Box(Vector3(-1, -1, -11), Vector3(1, 1, -9)))) << c.what;
        EXPECT_EQ(camera.GetFrustum().planes[Frustum::kPlaneNear].d, frustum.planes[Frustum::kPlaneNear].d) << c.what;
        object->Release();
    }
}

TEST_F(ObjectCameraAttributesTest, SectionFieldsFollowTheRecordVersion)
{
    GFXRenderMap* map = NewRenderMap("Mirror");
    // One body serves all versions: three floats, the render map's name, eight effect floats and a
    // last one. An older version reads only the front part.
    BinaryWriter body;
    body.F32(0.5f), body.F32(0.2f), body.F32(300.0f);
    body.Str("Mirror");
    // The fourth value, 20000, is above the accepted range and comes back as 9999 in versions 36
    // and 52.
    for (float value : {0.1f, 0.2f, 1.0f, 20000.0f, 0.3f, 0.04f, 0.5f, 2.0f})
        body.F32(value);
    body.F32(0.7f);
    // Untouched settings, used to show what a field holds when the record is too old to contain
    // it.
    const ObjectCameraAttributes::EffectSettings defaults;
    // Expected values around each step of the format: 18 keeps the default field of view, 26 reads
    // it, 30 adds the render map, 36 the eight effect floats and 52 the velocity blur.
    struct Case
    {
        uint8_t version;
        float fov;
        bool renderMap;
        float motionBlur, focusMax, velocityBlur;
    } cases[] = {{18, 0.3839724f, false, 0.0f, 9999.0f, 0.0f},
                 {26, 0.5f, false, 0.0f, 9999.0f, 0.0f},
                 {30, 0.5f, true, 0.0f, 9999.0f, 0.0f},
                 {36, 0.5f, true, 0.1f, 9999.0f, 0.0f},
                 {52, 0.5f, true, 0.1f, 9999.0f, 0.7f}};
    for (const Case& c : cases)
    {
        Object* object = New(Object::kTypeCamera, 2);
        auto& camera = *static_cast<ObjectCameraAttributes*>(object->GetAttributes(Object::kTypeCamera));
        ASSERT_TRUE(LoadSection(camera, body, c.version));
        EXPECT_FLOAT_EQ(camera.GetFieldOfView(), c.fov) << int(c.version);
        // Compares two booleans, so for versions 18 and 26 it demands that the map was not
        // attached.
        EXPECT_EQ(camera.GetRenderMap() == map, c.renderMap) << int(c.version);
        const auto& e = camera.GetEffectSettings();
        EXPECT_FLOAT_EQ(e.motionBlurFactor, c.motionBlur) << int(c.version);
        EXPECT_FLOAT_EQ(e.depthBlurFocusRangeMax, c.focusMax) << int(c.version);
        EXPECT_FLOAT_EQ(e.velocityBlurFactor, c.velocityBlur) << int(c.version);
        if (c.version < 36)
        {
            EXPECT_FLOAT_EQ(e.distortionAmplitude, defaults.distortionAmplitude);
        }
        object->Release();
    }
    // Each camera that loaded the map gave its reference back when it was released, so only the
    // creator's is left.
    EXPECT_EQ(map->GetReferenceCount(), 1u);
    map->Release();
}

TEST_F(ObjectCameraAttributesTest, SavedSectionLoadsBackAndAMissingRenderMapWarns)
{
    GFXRenderMap* map = NewRenderMap("Screen");
    Camera().SetRenderMap(map);
    Camera().SetFieldOfView(0.7f);
    Camera().GetEffectSettings().velocityBlurFactor = 0.25f;
    Camera().GetEffectSettings().distortionTiling = 3.0f;
    File file;
    ASSERT_TRUE(file.OpenForSave("/dev/null", true, 64));
    ASSERT_TRUE(Camera().Save(file));
    const std::string saved(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    // Four bytes of section size, three floats, a four-byte string length, the six characters of
    // "Screen" and nine floats: 62 bytes.
    EXPECT_EQ(saved.size(), 4u + 3 * 4 + 4 + 6 + 9 * 4);

    // Drops the four leading size bytes, so that LoadSection receives only the body.
    auto loadSaved = [&](ObjectCameraAttributes& camera) {
        BinaryWriter body;
        body.bytes = saved.substr(4);
        return LoadSection(camera, body, 52);
    };
    Object* copy = New(Object::kTypeCamera, 2);
    auto& loaded = *static_cast<ObjectCameraAttributes*>(copy->GetAttributes(Object::kTypeCamera));
    ASSERT_TRUE(loadSaved(loaded));
    EXPECT_EQ(loaded.GetRenderMap(), map);
    EXPECT_FLOAT_EQ(loaded.GetFieldOfView(), 0.7f);
    EXPECT_FLOAT_EQ(loaded.GetEffectSettings().velocityBlurFactor, 0.25f);
    EXPECT_FLOAT_EQ(loaded.GetEffectSettings().distortionTiling, 3.0f);

    // Both cameras and the creator let go of the map, so nothing keeps it alive and the name in
    // the saved section can no longer be resolved.
    Camera().SetRenderMap(nullptr);
    loaded.SetRenderMap(nullptr);
    map->Release();
    LogCapture::Clear();
    // A missing render map does not fail the load; the pointer becomes null and a warning names
    // the map.
    ASSERT_TRUE(loadSaved(loaded));
    EXPECT_EQ(loaded.GetRenderMap(), nullptr);
    EXPECT_TRUE(LoggedIn('W', 3, "Could not load render map : 'Screen'"));
    copy->Release();

    BinaryWriter broken;
    // Announces a section of 100 bytes and supplies none, so Load has to report failure.
    broken.U32(100);
    File shortFile;
    ASSERT_TRUE(shortFile.OpenForSave("/dev/null", true, 64));
    // Emptying the buffer first makes those four bytes its whole content.
    shortFile.GetBuffer().SetSize(0);
    shortFile.GetBuffer().AddData(4, broken.bytes.data());
    EXPECT_FALSE(Camera().Load(shortFile, 52));
}

TEST_F(ObjectCameraAttributesTest, CopyTakesProjectionAndEffectsButNotDistortionMapOrMesh)
{
    GFXRenderMap* map = NewRenderMap("R");
    auto* texture = static_cast<GFXTexture*>(m_factory->CreateResource(kResourceTypeTexture, String("T"), true));
    auto* mesh = static_cast<GFXMesh*>(m_factory->CreateResource(kResourceTypeMesh, String("M"), true));
    Object* source = New(Object::kTypeCamera, 2);
    auto& from = *static_cast<ObjectCameraAttributes*>(source->GetAttributes(Object::kTypeCamera));
    // Each value differs from the default, so a field that was not copied shows up.
    from.SetFieldOfView(0.9f);
    from.SetFarDistance(77.0f);
    from.SetAspectRatioScale(2.0f);
    from.SetRenderMap(map);
    from.SetDistortionMapTexture(texture);
    from.SetDistortionMesh(mesh);
    from.GetEffectSettings().depthBlurFactor = 0.6f;
    from.GetEffectSettings().distortionMapUVScale[1] = 4.0f;
    from.GetEffectSettings().distortionMeshEnabled = 0;

    EXPECT_TRUE(Camera().Copy(*source));
    EXPECT_FLOAT_EQ(Camera().GetFieldOfView(), 0.9f);
    EXPECT_FLOAT_EQ(Camera().GetFarDistance(), 77.0f);
    // The aspect ratio scale is not taken over: the source has 2 and the target keeps 1.
    EXPECT_FLOAT_EQ(Camera().GetAspectRatioScale(), 1.0f);
    EXPECT_EQ(Camera().GetRenderMap(), map);
    EXPECT_EQ(Camera().GetDistortionMap(), nullptr);
    EXPECT_EQ(Camera().GetDistortionMesh(), nullptr);
    EXPECT_FLOAT_EQ(Camera().GetEffectSettings().depthBlurFactor, 0.6f);
    EXPECT_FLOAT_EQ(Camera().GetEffectSettings().distortionMapUVScale[1], 4.0f);
    // Although the effect settings are copied, this switch keeps the target's 1 while the source
    // has 0.
    EXPECT_EQ(Camera().GetEffectSettings().distortionMeshEnabled, 1);
    // One reference each for the creator, the source and the target.
    EXPECT_EQ(map->GetReferenceCount(), 3u);

    // Copying from an object without camera attributes succeeds and changes nothing.
    Object* plain = New(0, 3);
    EXPECT_TRUE(Camera().Copy(*plain));
    EXPECT_FLOAT_EQ(Camera().GetFieldOfView(), 0.9f);
    plain->Release();
    source->Release();
    // The source held the only other reference to the texture and the mesh; had Copy shared them,
    // the count would be 2 here.
    EXPECT_EQ(texture->GetReferenceCount(), 1u);
    EXPECT_EQ(mesh->GetReferenceCount(), 1u);
    Camera().SetRenderMap(nullptr);
    for (Resource* r : {static_cast<Resource*>(map), static_cast<Resource*>(texture), static_cast<Resource*>(mesh)})
        r->Release();
}

TEST_F(ObjectCameraAttributesTest, DistortionMapKindsReplaceEachOther)
{
    auto* texture = static_cast<GFXTexture*>(m_factory->CreateResource(kResourceTypeTexture, String("T"), true));
    Resource* pixelMap = m_factory->CreateResource(kResourceTypePixelMap, String("P"), true);
    Camera().SetDistortionMapTexture(texture);
    // Setting the same texture again must not add a reference: the count stays at 2, the creator's
    // and the camera's.
    Camera().SetDistortionMapTexture(texture);
    EXPECT_EQ(texture->GetReferenceCount(), 2u);
    EXPECT_EQ(Camera().GetDistortionMapKind(), ObjectCameraAttributes::kDistortionMapTexture);
    // Both kinds share one slot, so a pixel map pushes the texture out and releases it.
    Camera().SetDistortionMapPixelMap(reinterpret_cast<GFXPixelMap*>(pixelMap));
    EXPECT_EQ(texture->GetReferenceCount(), 1u);
    EXPECT_EQ(Camera().GetDistortionMap(), pixelMap);
    EXPECT_EQ(Camera().GetDistortionMapKind(), ObjectCameraAttributes::kDistortionMapPixelMap);
    // A null texture empties the slot even though it holds a pixel map, and the kind goes back to
    // none.
    Camera().SetDistortionMapTexture(nullptr);
    EXPECT_EQ(Camera().GetDistortionMap(), nullptr);
    EXPECT_EQ(Camera().GetDistortionMapKind(), ObjectCameraAttributes::kDistortionMapNone);
    EXPECT_EQ(pixelMap->GetReferenceCount(), 1u);
    texture->Release();
    pixelMap->Release();
}

TEST_F(ObjectCameraAttributesTest, RenderMapIsTheOnlyReferencedResource)
{
    GFXRenderMap* map = NewRenderMap("R");
    ResourceRefList list;
    EXPECT_FALSE(Camera().SearchReferencedResources(kResourceTypeAll, list, false, false));
    Camera().SetRenderMap(map);
    EXPECT_FALSE(Camera().SearchReferencedResources(kResourceTypeTexture, list, false, false));
    // With the third argument true the search reports nothing and leaves the list empty; otherwise
    // the next call could not return true.
    EXPECT_FALSE(Camera().SearchReferencedResources(kResourceTypeRenderMap, list, true, false));
    EXPECT_TRUE(Camera().SearchReferencedResources(kResourceTypeRenderMap, list, false, false));
    // The map is already in the list, so it is not added twice and the search reports nothing new.
    EXPECT_FALSE(Camera().SearchReferencedResources(kResourceTypeAll, list, false, false));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list[0].type, kResourceTypeRenderMap);
    Camera().SetRenderMap(nullptr);
    map->Release();
}

TEST_F(ObjectCameraAttributesTest, ScreenSizeIsClampedAndZeroAtTheCamera)
{
    m_object->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), kSpaceGlobal);
    Camera().UpdateProjectionMatrix(1.0f, 0);
    const float factor = Camera().GetScreenSizeFactor();
    // The factor is half the vertical projection scale: 2.475 / 2, about 1.2375.
    ASSERT_NEAR(factor, 1.0f / (2.0f * std::tan(0.3839724f)), 1e-5f);
    struct Case
    {
        // The size is the box diagonal divided by the distance from camera to box centre, times
        // the factor. The second box has diagonal sqrt(0.25 + 1) and a centre 100.5 away, which
        // gives about 0.0138. The third would give about 47 and is limited to 1; the first has
        // distance 0 and yields 0 instead of a division by zero.
        Box box;
        float expected;
    } cases[] = {
        {Box(Vector3(0, 1, 2), Vector3(2, 3, 4)), 0.0f},                       // centred on the camera
        {Box(Vector3(1, 2, -98), Vector3(1.5f, 2, -97)), std::sqrt(1.25f) / 100.5f * factor},
        {Box(Vector3(-50, -50, -10), Vector3(50, 50, 10)), 1.0f},              // larger than the screen
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Camera().ComputeScreenSize(c.box), c.expected, 1e-5f);
    // A camera has no extent of its own, so its box is a single point at the origin.
    Box emptyBox;
    Camera().GetBoundingBox(emptyBox);
    EXPECT_EQ(emptyBox.min, Vector3());
    EXPECT_EQ(emptyBox.max, Vector3());
}

TEST_F(ObjectCameraAttributesTest, SceneChangeEmptiesTheOcclusionData)
{
    // A reference to the camera's own data, so the checks below see the same storage being emptied
    // in place.
    auto& data = Camera().GetOcclusionData();
    // One entry in each container and a nonzero value in each plain field, so that anything left
    // uncleared is noticed.
    data.flags[0] = 1;
    data.count = 3;
    data.queryIds.Add(7);
    data.objects.Add(m_object);
    data.objectResults.Add(m_object, 2);
    Camera().OnObjectSceneChanged();
    EXPECT_EQ(data.flags[0], 0);
    EXPECT_EQ(data.count, 0u);
    EXPECT_EQ(data.queryIds.GetCount(), 0u);
    EXPECT_EQ(data.objects.GetCount(), 0u);
    EXPECT_EQ(data.objectResults.GetCount(), 0u);
}

TEST_F(ObjectCameraAttributesTest, RotationMatrixMatchesTheOracle)
{
    MathOracle::Random random(3);
    for (int i = 0; i < 50; ++i)
    {
        Quaternion q = random.UnitQuaternion();
        Matrix44 m;
        Matrix44::CreateRotation(m, q);
        // glm::quat takes w first, while Quaternion takes it last. The transpose matches the
        // engine's rotation direction, as in the screen rotation case.
        glm::mat4 expected = glm::transpose(glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z)));
        EXPECT_TRUE(MathOracle::Near(m, MathOracle::FromGlm(expected), 1e-5f));
        // Length does not matter.
        Matrix44 scaled;
        // Three times the components describe the same rotation, so the result may differ only by
        // rounding.
        Matrix44::CreateRotation(scaled, Quaternion(3 * q.x, 3 * q.y, 3 * q.z, 3 * q.w));
        EXPECT_TRUE(MathOracle::Near(scaled, m, 1e-5f));
    }
    Matrix44 m;
    // A quaternion and its negative mean the same rotation, so w = -1 has to give the exact
    // identity.
    Matrix44::CreateRotation(m, Quaternion(0, 0, 0, -1));
    EXPECT_EQ(m, Matrix44());
}

} // namespace

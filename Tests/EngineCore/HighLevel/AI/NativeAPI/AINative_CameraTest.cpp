// The camera natives through the native table.
#include "CameraObject.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Runs the camera natives by name through the script host and checks what they return and what
// they leave in the camera attributes of one object. The fixture stacks the camera object's setup
// on the native one, then keeps a script handle to that object for the tests to pass as first
// argument. Results come back as joined text from Call, as floats from Numbers, or as a raw
// pointer from ResultThing. The projection-dirty flag is state the tests share with the natives:
// they clear it with UpdateProjectionMatrix before a call, so that a mark seen afterwards comes
// from that call.
class AINative_CameraTest : public CameraObject::Test<NativeFixture::Test>
{
protected:
    void SetUp() override
    {
        CameraObject::Test<NativeFixture::Test>::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the lines below would go on with a fixture that is half built.
        if (HasFatalFailure())
            return;
        Begin();
        m_handle = ObjectHandle(m_cameraObject);
    }
    bool ProjectionDirty() const { return m_camera->GetFlags() & ObjectCameraAttributes::kFlagProjectionDirty; }
    // Parses one float per result. The text holds about six digits, so callers compare with a
    // tolerance, and text that is no number, such as nil, would read as 0.
    std::vector<float> Numbers(const char* name, std::initializer_list<Value> arguments)
    {
        std::vector<float> numbers;
        for (const std::string& text : CallNative(name, arguments))
            numbers.push_back(std::strtof(text.c_str(), nullptr));
        return numbers;
    }
    // What the handle in the first result points at; null for another kind.
    void* ResultThing(uint32_t kind)
    {
        // Results at or past m_returned are not part of this call, so the count is tested before
        // m_results[0] is looked at.
        if (m_returned < 1 || m_results[0].type != Value::kTypeHandle)
            return nullptr;
        const AIScriptHost::Handle* handle = m_host->GetHandle(m_results[0].handle);
        // The pointer is untyped, so the kind is compared first; a caller then compares it with a
        // mesh only if the handle really was one for a mesh.
        return handle && handle->kind == kind ? handle->pointer : nullptr;
    }

    Value m_handle = {};
};

// Takes each value through three steps: a new value marks the projection, the getter reads it
// back, and the same value given again leaves the mark off.
TEST_F(AINative_CameraTest, ProjectionValuesRoundTripAndMarkOnlyOnChange)
{
    const struct
    {
        const char* set;
        const char* get;
        float value;
        // The getter's result as text. It is in the setter's unit, so a field of view of 90
        // degrees reads "90" although the attributes hold radians.
        const char* read;
    } cases[] = {
        {"camera.setFieldOfView", "camera.getFieldOfView", 90.0f, "90"},
        {"camera.setMinViewDistance", "camera.getMinViewDistance", 2.0f, "2"},
        {"camera.setMaxViewDistance", "camera.getMaxViewDistance", 50.0f, "50"},
        {"camera.setAspectRatioScale", "camera.getAspectRatioScale", 1.5f, "1.5"},
    };
    for (const auto& c : cases)
    {
        m_camera->UpdateProjectionMatrix(1.0f, 0);
        // Stops the test here if the flag is still up, since the check after the setter would then
        // prove nothing.
        ASSERT_FALSE(ProjectionDirty());
        EXPECT_EQ(Call(c.set, {m_handle, Number(c.value)}), "") << c.set;
        EXPECT_TRUE(ProjectionDirty()) << c.set;
        EXPECT_EQ(Call(c.get, {m_handle}), c.read) << c.set;
        // Clears the mark of the first set, so the second set with an equal value is judged alone.
        m_camera->UpdateProjectionMatrix(1.0f, 0);
        Call(c.set, {m_handle, Number(c.value)});
        EXPECT_FALSE(ProjectionDirty()) << c.set << " again";
    }
    // 90 degrees times pi / 180 is 1.5707964, the stored radians.
    EXPECT_FLOAT_EQ(m_camera->GetFieldOfView(), 1.5707964f);
    m_camera->UpdateProjectionMatrix(1.0f, 0);
    // Four different margins after a clean update: unlike the values above, they leave the
    // projection unmarked.
    Call("camera.setFrustumMargins", {m_handle, Number(1.0f), Number(2.0f), Number(3.0f), Number(4.0f)});
    EXPECT_FALSE(ProjectionDirty());
}

// Every setter has its own range. The factors go to 0..1 (1.5 gives 1, -0.2 and NaN give 0), the
// focus range is cut at 0 but 123456 passes, and the frequency keeps -3. UV offsets stop at 64
// either way and UV scales lie in 0..64, so -1 and 80 read as 0 and 64. Addressing modes drop the
// fraction and keep the low 8 bits: 257 gives 1, -1 gives 255, 1.9 gives 1.
TEST_F(AINative_CameraTest, PostEffectsClampAndStoreEveryTime)
{
    const struct
    {
        const char* set;
        const char* get;
        // One or two numbers, so that setters of both shapes share the table; the length decides
        // how the loop calls them.
        std::initializer_list<float> values;
        const char* read;
    } cases[] = {
        {"camera.setMotionBlurFactor", "camera.getMotionBlurFactor", {1.5f}, "1"},
        {"camera.setMotionBlurFactor", "camera.getMotionBlurFactor", {-0.2f}, "0"},
        {"camera.setMotionBlurFactor", "camera.getMotionBlurFactor", {NAN}, "0"},
        {"camera.setVelocityBlurFactor", "camera.getVelocityBlurFactor", {0.25f}, "0.25"},
        {"camera.setDepthBlurFactor", "camera.getDepthBlurFactor", {NAN}, "0"},
        {"camera.setDepthBlurFocusRangeMin", "camera.getDepthBlurFocusRangeMin", {-5.0f}, "0"},
        {"camera.setDepthBlurFocusRangeMax", "camera.getDepthBlurFocusRangeMax", {123456.0f}, "123456"},
        {"camera.setDistortionFactor", "camera.getDistortionFactor", {7.0f}, "1"},
        {"camera.setDistortionAmplitude", "camera.getDistortionAmplitude", {-2.0f}, "0"},
        {"camera.setDistortionFrequency", "camera.getDistortionFrequency", {-3.0f}, "-3"},
        {"camera.setDistortionTiling", "camera.getDistortionTiling", {100.0f}, "100"},
        {"camera.setDistortionMapFactor", "camera.getDistortionMapFactor", {0.75f}, "0.75"},
        {"camera.setDistortionMapAmplitude", "camera.getDistortionMapAmplitude", {3.0f}, "1"},
        {"camera.setDistortionMapUVOffset", "camera.getDistortionMapUVOffset", {100.0f, -100.0f}, "64,-64"},
        {"camera.setDistortionMapUVScale", "camera.getDistortionMapUVScale", {-1.0f, 80.0f}, "0,64"},
        {"camera.setDistortionMapAddressingMode", "camera.getDistortionMapAddressingMode", {257.0f, -1.0f}, "1,255"},
        {"camera.setDistortionMapAddressingMode", "camera.getDistortionMapAddressingMode", {1.9f, NAN}, "1,0"},
    };
    for (const auto& c : cases)
    {
        std::vector<float> values(c.values);
        // A setter for one value gets exactly one number and a setter for a pair gets two.
        if (values.size() == 1)
            Call(c.set, {m_handle, Number(values[0])});
        else
            Call(c.set, {m_handle, Number(values[0]), Number(values[1])});
        EXPECT_EQ(Call(c.get, {m_handle}), c.read) << c.set << " " << values[0];
    }
    // The amplitude is its own value, whatever the factor.
    Call("camera.setDistortionMapAmplitude", {m_handle, Number(0.3f)});
    Call("camera.setDistortionMapFactor", {m_handle, Number(0.0f)});
    // Were the getter to give the product with the factor, this would read 0.
    EXPECT_EQ(Call("camera.getDistortionMapAmplitude", {m_handle}), "0.3");
    // Effects never mark the projection.
    m_camera->UpdateProjectionMatrix(1.0f, 0);
    Call("camera.setMotionBlurFactor", {m_handle, Number(0.5f)});
    EXPECT_FALSE(ProjectionDirty());

    // A colour part is clamped to 0..1 and scaled to a byte with the fraction dropped: 0.5 gives
    // 127.5 and so 127, 1.2 gives 255, -1 gives 0.
    Call("camera.setDistortionMeshClearColor", {m_handle, Number(0.5f), Number(1.2f), Number(-1.0f)});
    Call("camera.setDistortionMeshClearFlag", {m_handle, Boolean(true)});
    // Nil stands for false here, so the enabled byte has to be 0 below.
    Call("camera.enableDistortionMesh", {m_handle, Nil()});
    const ObjectCameraAttributes::EffectSettings& effects = m_camera->GetEffectSettings();
    EXPECT_EQ(effects.distortionMeshClearColor[0], 127);
    EXPECT_EQ(effects.distortionMeshClearColor[1], 255);
    EXPECT_EQ(effects.distortionMeshClearColor[2], 0);
    EXPECT_EQ(effects.distortionMeshClear, 1);
    EXPECT_EQ(effects.distortionMeshEnabled, 0);
}

// Checks the three outcomes of a map name: a known one replaces the map, an unknown one keeps the
// old map, and an empty one or nil clears it.
TEST_F(AINative_CameraTest, MapsByNameAndTheDistortionMesh)
{
    // Three resources of different kinds under different names, so the pointer found tells which
    // name and which kind the lookup used.
    GFXRenderMap* map = Named<GFXRenderMap>(kResourceTypeRenderMap, "Mirror");
    GFXTexture* texture = Named<GFXTexture>(kResourceTypeTexture, "Ripples");
    GFXPixelMap* pixels = Named<GFXPixelMap>(kResourceTypePixelMap, "Waves");

    const struct
    {
        Value name;
        // The map expected after this row. Rows build on the one before: "Nothing" keeps the
        // Mirror set just above it, and Mirror is set again before the nil row so that there is
        // something to clear.
        GFXRenderMap* map;
        const char* read;
    } renderSteps[] = {
        {Text("Mirror"), map, "'Mirror'"},
        {Text("Nothing"), map, "'Mirror'"},
        {Text(""), nullptr, "''"},
        {Text("Mirror"), map, "'Mirror'"},
        {Nil(), nullptr, "''"},
    };
    for (const auto& step : renderSteps)
    {
        Call("camera.setRenderMap", {m_handle, step.name});
        EXPECT_EQ(m_camera->GetRenderMap(), step.map) << Describe(step.name);
        EXPECT_EQ(Call("camera.getRenderMapName", {m_handle}), step.read) << Describe(step.name);
    }

    const struct
    {
        Value name;
        // Chooses the kind of resource to look for, with the fraction dropped: 5.9 counts as 5 and
        // finds the pixel map Waves, while type 0 does not find Waves and leaves Ripples in place.
        float type;
        // Held as the base type so that textures and pixel maps compare in one table.
        Resource* map;
        uint8_t kind;
    } steps[] = {
        {Text("Ripples"), 1.0f, texture, ObjectCameraAttributes::kDistortionMapTexture},
        {Text("Waves"), 0.0f, texture, ObjectCameraAttributes::kDistortionMapTexture},
        {Text("Nothing"), 5.0f, texture, ObjectCameraAttributes::kDistortionMapTexture},
        {Text("Waves"), 5.9f, pixels, ObjectCameraAttributes::kDistortionMapPixelMap},
        {Text(""), 5.0f, nullptr, ObjectCameraAttributes::kDistortionMapNone},
        {Text("Ripples"), 1.0f, texture, ObjectCameraAttributes::kDistortionMapTexture},
        {Nil(), 0.0f, nullptr, ObjectCameraAttributes::kDistortionMapNone},
    };
    for (const auto& step : steps)
    {
        Call("camera.setDistortionMap", {m_handle, step.name, Number(step.type)});
        EXPECT_EQ(m_camera->GetDistortionMap(), step.map) << Describe(step.name) << " " << step.type;
        // The kind has to move together with the pointer: a failed lookup with type 5 still
        // reports a texture, and a cleared map reports none.
        EXPECT_EQ(m_camera->GetDistortionMapKind(), step.kind) << Describe(step.name) << " " << step.type;
    }

    EXPECT_EQ(Call("camera.getDistortionMesh", {m_handle}), "nil");
    Call("camera.createDistortionMesh", {m_handle});
    GFXMesh* mesh = m_camera->GetDistortionMesh();
    // Fatal, because ResultThing gives null for a wrong result and a null mesh would then match it
    // below.
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(ResultThing(AIScriptHost::kHandleMesh), mesh);
    // The getter's handle must lead to the mesh the creator made, not to a copy.
    Call("camera.getDistortionMesh", {m_handle});
    EXPECT_EQ(ResultThing(AIScriptHost::kHandleMesh), mesh);
    Call("camera.createDistortionMesh", {m_handle});
    // A second create puts a new mesh in place of the first. The old pointer is used for its
    // address alone.
    EXPECT_NE(m_camera->GetDistortionMesh(), mesh);
}

// The projected point is the camera's view-projection (as rebuilt for the
// rotation) with its screen axes turned back; unprojecting the projected
// point gives the point back at every rotation.
TEST_F(AINative_CameraTest, ProjectAndUnprojectTurnWithTheViewport)
{
    // With a render map of its own the camera does not take its aspect from the current target,
    // which this test does not set.
    GiveRenderMap();
    // The camera looks along negative z, so the point lies 10 units in front of it. The last 1 is
    // the w of a position, which lets the translation row count.
    const float point[4] = {1.0f, -2.0f, -10.0f, 1.0f};
    for (const auto& c : CameraObject::kScreenTurns)
    {
        // Set before the call, because the native rebuilds the matrix for the current rotation;
        // the matrix is read only after that.
        m_kernel->GetGFXDevice()->SetRotationAngle(c.rotation);
        const std::vector<float> p =
            Numbers("camera.projectPoint", {m_handle, Number(point[0]), Number(point[1]), Number(point[2])});
        // The lines below index three values, so a shorter result has to end the test.
        ASSERT_EQ(p.size(), 3u);
        // Oracle: the point as a row vector times the camera's matrix, divided by w.
        const float* m = m_camera->GetViewProjectionMatrix().m;
        float h[4];
        // Column j of the matrix is m[j], m[4 + j], m[8 + j] and m[12 + j]; h[3] becomes the w to
        // divide by.
        for (int j = 0; j < 4; ++j)
            h[j] = point[0] * m[j] + point[1] * m[4 + j] + point[2] * m[8 + j] + point[3] * m[12 + j];
        const float px = h[0] / h[3], py = h[1] / h[3], pz = h[2] / h[3];
        // A turn with swap exchanges the two screen axes before the signs apply: with swap and sx
        // = -1 the first result is -py. Depth, checked below, does not turn.
        EXPECT_NEAR(p[0], c.swap ? c.sx * py : c.sx * px, 1e-4f) << c.rotation;
        EXPECT_NEAR(p[1], c.swap ? c.sy * px : c.sy * py, 1e-4f) << c.rotation;
        EXPECT_NEAR(p[2], pz, 1e-4f) << c.rotation;
        // Takes in the projected values as parsed from text. Their rounding grows on the way back
        // to a point 10 units away, hence the wider tolerance.
        const std::vector<float> back =
            Numbers("camera.unprojectPoint", {m_handle, Number(p[0]), Number(p[1]), Number(p[2])});
        ASSERT_EQ(back.size(), 3u);
        EXPECT_NEAR(back[0], point[0], 1e-3f) << c.rotation;
        EXPECT_NEAR(back[1], point[1], 1e-3f) << c.rotation;
        EXPECT_NEAR(back[2], point[2], 1e-3f) << c.rotation;
    }
}

// Without a render map the aspect comes from the current target's viewport;
// no target, a zero size or a fraction below 0.001 (NaN too) leave it alone.
TEST_F(AINative_CameraTest, RefreshFollowsTheTargetsViewportOrSkips)
{
    // The test holds this target itself and releases it at the end.
    GFXRenderTarget* target = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    const struct
    {
        bool withTarget;
        uint16_t width, height;
        float widthFraction;
        float aspect; // 0: left as it was
        // The aspect is height over width, both after their fraction: 200 / (400 x 0.5) = 1, 200 /
        // 400 = 0.5, and (200 x 0.5) / 400 = 0.25.
        float heightFraction;
    } cases[] = {
        {false, 400, 200, 0.5f, 0.0f, 1.0f},  {true, 0, 200, 0.5f, 0.0f, 1.0f},   {true, 400, 0, 0.5f, 0.0f, 1.0f},
        {true, 400, 200, 0.0005f, 0.0f, 1.0f}, {true, 400, 200, NAN, 0.0f, 1.0f}, {true, 400, 200, 0.5f, 1.0f, 1.0f},
        {true, 400, 200, 1.0f, 0.5f, 1.0f},    {true, 400, 200, 1.0f, 0.0f, NAN}, {true, 400, 200, 1.0f, 0.25f, 0.5f},
    };
    for (const auto& c : cases)
    {
        // Plants an aspect of 3, which no row works out to, so a skipped refresh shows as 3.
        m_camera->UpdateProjectionMatrix(3.0f, 0);
        target->SetSize(c.width, c.height);
        target->SetViewport({0.0f, 0.0f, c.widthFraction, c.heightFraction});
        m_kernel->GetGFXDevice()->SetCurrentRenderTarget(c.withTarget ? target : nullptr);
        // Called for its side effect: the frustum test refreshes the projection first. Its result
        // is not looked at.
        Call("camera.isPointInFrustum", {m_handle, Number(0.0f), Number(0.0f), Number(-5.0f)});
        // A refreshed aspect is also divided by the device's pixel aspect factor, and a 0 in the
        // table stands for the planted 3.
        const float expected = c.aspect ? c.aspect / m_kernel->GetGFXDevice()->GetPixelAspectFactor() : 3.0f;
        EXPECT_NEAR(m_camera->GetAspectRatioInUse(), expected, 1e-6f)
            << c.withTarget << " " << c.width << "x" << c.height << " " << c.widthFraction << " "
            << c.heightFraction;
    }
    // The device has to let go of the target before the release below, or it would be left with a
    // pointer to it.
    m_kernel->GetGFXDevice()->SetCurrentRenderTarget(nullptr);
    target->Release();
}

// Signed distance from a plane: positive or zero is inside, negative is outside.
float CameraNativePlaneDistance(const Plane& plane, float x, float y, float z)
{
    return plane.d + (x * plane.a + (y * plane.b + z * plane.c));
}

// A point on a plane is inside; a sphere whose centre lies exactly its
// radius outside a plane is not.
TEST_F(AINative_CameraTest, FrustumTestsAtThePlanes)
{
    GiveRenderMap();
    // The result is dropped. The call brings the camera up to date with its new render map before
    // the planes are read.
    Call("camera.projectPoint", {m_handle, Number(0.0f), Number(0.0f), Number(0.0f)});
    const Frustum& frustum = m_camera->GetFrustum();
    // A side plane through the camera (d = 0, no y part): s x (-c, 0, a)
    // lies on it exactly; s puts the point in front of the camera.
    const Plane* side = CameraObject::SidePlaneThroughCamera(frustum);
    ASSERT_NE(side, nullptr);
    // Gives s the sign opposite to a, so z = a x s is negative and in front of the camera: a =
    // -0.7 with s = 10 gives z = -7.
    const float s = side->a < 0.0f ? 10.0f : -10.0f;
    // Put into the plane this gives a x (-c x s) + c x (a x s), which is 0.
    const float x = -side->c * s, z = side->a * s;
    // The two products are rounded separately, so an exact 0 is not a matter of course; the rows
    // for a point on the plane depend on it.
    ASSERT_EQ(CameraNativePlaneDistance(*side, x, 0.0f, z), 0.0f);
    // Moves 0.01 against the plane's normal, which puts the point just outside.
    const float outX = x - side->a * 0.01f, outZ = z - side->c * 0.01f;

    const struct
    {
        float x, z, radius;
        const char* point;
        const char* sphere;
    } cases[] = {
        {0.0f, -5.0f, 0.5f, "true", "true"},
        {0.0f, 5.0f, 0.5f, "false", "false"},
        {x, z, 0.0f, "true", "false"},
        {outX, outZ, 0.0f, "false", "false"},
        {outX, outZ, 1.0f, "false", "true"},
    };
    // A point passes at distance 0, while a sphere needs a distance above minus its radius. So (x,
    // z) with radius 0 is in as a point and out as a sphere, and the point 0.01 outside is reached
    // by a sphere of radius 1.
    for (const auto& c : cases)
    {
        EXPECT_EQ(Call("camera.isPointInFrustum", {m_handle, Number(c.x), Number(0.0f), Number(c.z)}), c.point)
            << c.x << "," << c.z;
        EXPECT_EQ(Call("camera.isSphereInFrustum",
                       {m_handle, Number(c.x), Number(0.0f), Number(c.z), Number(c.radius)}),
                  c.sphere)
            << c.x << "," << c.z << " r " << c.radius;
    }
    // A sphere centred exactly its radius outside the far plane is outside.
    const float farZ = -m_camera->GetFarDistance() - 2.0f;
    // Ends as the most negative distance over the planes. Starting at 0 means that planes with the
    // point inside them do not count.
    float outside = 0.0f;
    for (const Plane& plane : frustum.planes)
        outside = std::fmin(outside, CameraNativePlaneDistance(plane, 0.0f, 0.0f, farZ));
    ASSERT_LT(outside, 0.0f);
    EXPECT_EQ(Call("camera.isSphereInFrustum",
                   {m_handle, Number(0.0f), Number(0.0f), Number(farZ), Number(-outside)}),
              "false");
    // One percent more radius reaches in: at a distance of -2, radius 2 is outside and 2.02 is
    // inside.
    EXPECT_EQ(Call("camera.isSphereInFrustum",
                   {m_handle, Number(0.0f), Number(0.0f), Number(farZ), Number(-outside * 1.01f)}),
              "true");
}

// Passes bad handles, and then a good handle to an object without a camera, to every listed
// native. Getters must give their defaults and setters must leave the real camera untouched.
TEST_F(AINative_CameraTest, BadHandlesAndBareObjectsGiveTheDefaultsAndChangeNothing)
{
    const struct
    {
        const char* name;
        // A refused call still gives its full number of results, so projectPoint reads "0,0,0" and
        // a UV pair "0,0". The aspect ratio scale is the one number here that falls back to 1.
        std::string defaults;
    } getters[] = {
        {"camera.getFieldOfView", "0"},
        {"camera.getMinViewDistance", "0"},
        {"camera.getMaxViewDistance", "0"},
        {"camera.getAspectRatioScale", "1"},
        {"camera.projectPoint", "0,0,0"},
        {"camera.unprojectPoint", "0,0,0"},
        {"camera.isPointInFrustum", "false"},
        {"camera.isSphereInFrustum", "false"},
        {"camera.getMotionBlurFactor", "0"},
        {"camera.getDistortionMapAmplitude", "0"},
        {"camera.getDistortionMapUVOffset", "0,0"},
        {"camera.getDistortionMapUVScale", "0,0"},
        {"camera.getDistortionMapAddressingMode", "0,0"},
        {"camera.getDistortionMesh", "nil"},
        {"camera.createDistortionMesh", "nil"},
        {"camera.getRenderMapName", "''"},
    };
    for (const auto& getter : getters)
    {
        ExpectBadHandlesGive(getter.name, {m_handle, Number(1.0f), Number(1.0f), Number(1.0f), Number(1.0f)}, 0,
                             getter.defaults);
        EXPECT_EQ(Call(getter.name, {ObjectHandle(m_plain), Number(1.0f), Number(1.0f), Number(1.0f), Number(1.0f)}),
                  getter.defaults)
            << getter.name;
    }

    // Makes the name findable, so that the null render map at the end is due to the refused handle
    // and not to an unknown name.
    Named<GFXRenderMap>(kResourceTypeRenderMap, "Mirror");
    const float fieldOfView = m_camera->GetFieldOfView();
    const char* setters[] = {"camera.setFieldOfView",          "camera.setMinViewDistance",
                             "camera.setMaxViewDistance",      "camera.setAspectRatioScale",
                             "camera.setMotionBlurFactor",     "camera.setDistortionMapUVOffset",
                             "camera.setDistortionMapUVScale", "camera.setDistortionMapAddressingMode",
                             "camera.setDistortionMeshClearColor", "camera.setDistortionMeshClearFlag",
                             "camera.setFrustumMargins"};
    // Clears the flag ahead of the setters, so the check at the end catches a mark made by one of
    // them.
    m_camera->UpdateProjectionMatrix(1.0f, 0);
    for (const char* setter : setters)
    {
        ExpectBadHandlesGive(setter, {m_handle, Number(3.0f), Number(3.0f), Number(3.0f), Number(3.0f)}, 0, "");
        EXPECT_EQ(Call(setter, {ObjectHandle(m_plain), Number(3.0f), Number(3.0f), Number(3.0f), Number(3.0f)}), "")
            << setter;
    }
    ExpectBadHandlesGive("camera.setRenderMap", {m_handle, Text("Mirror")}, 0, "");
    ExpectBadHandlesGive("camera.createDistortionMesh", {m_handle}, 0, "nil");
    // Compared exactly, since the value must not have been written at all.
    EXPECT_EQ(m_camera->GetFieldOfView(), fieldOfView);
    EXPECT_FALSE(ProjectionDirty());
    EXPECT_EQ(m_camera->GetRenderMap(), nullptr);
    EXPECT_EQ(m_camera->GetDistortionMesh(), nullptr);
    const ObjectCameraAttributes::EffectSettings& effects = m_camera->GetEffectSettings();
    // An accepted 3 would have been clamped to 1 here and kept as 3 in the UV offset and the
    // addressing mode.
    EXPECT_EQ(effects.motionBlurFactor, 0.0f);
    EXPECT_EQ(effects.distortionMapUVOffset[0], 0.0f);
    EXPECT_EQ(effects.distortionMapAddressingU, 0);
    EXPECT_EQ(effects.distortionMeshClear, 0);
}

} // namespace

/*
 * Runs camera script functions against a real camera object and compares the script's answers with
 * the engine's own state. The fixture combines the camera scene with the script host and publishes
 * two Lua globals, one object with a camera and one without. Setter tests write through Lua, then
 * read back through the Lua getter or directly from the camera attributes. Projection and frustum
 * tests work out their expected values from the camera's matrix and planes after a script call has
 * brought them up to date, so the order of call and read matters there.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Camera.h"

#include "CameraObject.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "ScriptAPIEntryTexts.h"
#include "ScriptAPIFixture.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach: c, a camera at the origin looking down -z; p, a plain object.
class AIScriptAPI_CameraTest : public CameraObject::Test<ScriptAPIFixture::Test>
{
protected:
    void SetUp() override
    {
        CameraObject::Test<ScriptAPIFixture::Test>::SetUp();
        // Stops here if the base SetUp failed, since m_host, m_cameraObject and m_plain may then
        // not be set.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Camera::GetInstance()));
        OpenWithUser();
        // The handles become Lua globals, so they are set after OpenWithUser, once there is a
        // script state to hold them.
        SetHandle("c", AIScriptHost::kHandleObject, m_cameraObject);
        SetHandle("p", AIScriptHost::kHandleObject, m_plain);
    }
    // Scripts hold a handle as a userdata value whose address is the key the host looks up, not a
    // pointer to the object. The pop balances the getglobal, and the result stays usable after it
    // because it belongs to the host and not to the Lua stack.
    const AIScriptHost::Handle* HandleOf(const char* global)
    {
        lua_State* state = m_host->GetLuaState();
        lua_getglobal(state, global);
        const AIScriptHost::Handle* handle =
            m_host->GetHandle(reinterpret_cast<uintptr_t>(lua_touserdata(state, -1)));
        lua_pop(state, 1);
        return handle;
    }
};

TEST(AIScriptAPI_CameraEntriesTest, EntriesAndConstantsKeepTheirTexts)
{
    const AIScriptAPI_Camera& package = AIScriptAPI_Camera::GetInstance();
    ASSERT_EQ(package.GetFunctionCount(), 49u);
    ASSERT_EQ(package.GetConstantCount(), 5u);
    // Each row is index, name, return text and argument text. They are samples spread from the
    // first entry to the last, so an entry inserted or removed in between shifts a later index and
    // fails.
    const ScriptAPIEntryTexts::Row rows[] = {
        {0, "setFieldOfView", "", "hObject, nAngle"},
        {12, "isSphereInFrustum", "bInFrustum", "hObject, x, y, z, nRadius"},
        {14, "getRenderMapName", "sRenderMap", "hObject"},
        {42, "getDistortionMapAddressingMode", "kAddressingModeU, kAddressingModeV", "hObject"},
        {44, "createDistortionMesh", "hMesh", "hObject"},
        {48, "setDistortionMeshClearColor", "", "hObject, r, g, b"},
    };
    ScriptAPIEntryTexts::ExpectRows(package, rows);
    const std::pair<const char*, float> constants[] = {{"kMapTypeUnknown", 0},   {"kMapTypeTexture", 1},
                                                       {"kMapTypePixelMap", 5},  {"kAddressingModeClamp", 1},
                                                       {"kAddressingModeRepeat", 0}};
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(package.GetConstantAt(i)->name, constants[i].first);
        EXPECT_EQ(package.GetConstantAt(i)->value.number, constants[i].second);
    }
}

// Each setter with a value out of its range, and what its getter then reads.
TEST_F(AIScriptAPI_CameraTest, SettersClampToTheirRanges)
{
    // Not every setter clamps. Factors and amplitudes stay in 0 to 1, UV offsets stop at -64 and
    // UV scales stay in 0 to 64, but distortion frequency keeps -3 and tiling keeps 100.
    // Addressing modes are cut to a whole number and then to one byte: 258.7 becomes 258 and then
    // 2, and -1 becomes 255.
    const struct
    {
        const char* set;
        const char* get;
        const char* expected;
    } cases[] = {
        {"setMotionBlurFactor(c, 2)", "getMotionBlurFactor(c)", "1"},
        {"setVelocityBlurFactor(c, -1)", "getVelocityBlurFactor(c)", "0"},
        {"setDepthBlurFactor(c, 0.25)", "getDepthBlurFactor(c)", "0.25"},
        {"setDepthBlurFocusRangeMin(c, -5)", "getDepthBlurFocusRangeMin(c)", "0"},
        {"setDepthBlurFocusRangeMax(c, 123456)", "getDepthBlurFocusRangeMax(c)", "123456"},
        {"setDistortionFactor(c, 7)", "getDistortionFactor(c)", "1"},
        {"setDistortionAmplitude(c, -2)", "getDistortionAmplitude(c)", "0"},
        {"setDistortionFrequency(c, -3)", "getDistortionFrequency(c)", "-3"},
        {"setDistortionTiling(c, 100)", "getDistortionTiling(c)", "100"},
        {"setDistortionMapFactor(c, 0.75)", "getDistortionMapFactor(c)", "0.75"},
        {"setDistortionMapAmplitude(c, 3)", "getDistortionMapAmplitude(c)", "1"},
        {"setDistortionMapUVOffset(c, -100, 3)", "getDistortionMapUVOffset(c)", "-64,3"},
        {"setDistortionMapUVScale(c, -1, 100)", "getDistortionMapUVScale(c)", "0,64"},
        {"setDistortionMapAddressingMode(c, 258.7, -1)", "getDistortionMapAddressingMode(c)", "2,255"},
        {"setFieldOfView(c, 90)", "getFieldOfView(c)", "90"},
    };
    for (const auto& c : cases)
    {
        Run(std::string("camera.") + c.set);
        EXPECT_EQ(Result(std::string("joined(camera.") + c.get + ")"), c.expected) << c.set;
    }
    // The amplitude is its own value, whatever the factor.
    Run("camera.setDistortionMapFactor(c, 0) camera.setDistortionMapAmplitude(c, 0.5)");
    EXPECT_EQ(Result("camera.getDistortionMapAmplitude(c)"), "0.5");
    // Scripts use degrees and the camera stores radians: the 90 set by the last case is pi / 2
    // here.
    EXPECT_FLOAT_EQ(m_camera->GetFieldOfView(), 1.5707964f);

    Run("camera.setDistortionMeshClearColor(c, 0.5, 2, -1) camera.setDistortionMeshClearFlag(c, true) "
        "camera.enableDistortionMesh(c, false)");
    const ObjectCameraAttributes::EffectSettings& effects = m_camera->GetEffectSettings();
    // Colour components are clamped to 0 to 1, scaled by 255 and truncated: 0.5 gives 127.5 and is
    // stored as 127, 2 gives 255 and -1 gives 0.
    EXPECT_EQ(effects.distortionMeshClearColor[0], 127);
    EXPECT_EQ(effects.distortionMeshClearColor[1], 255);
    EXPECT_EQ(effects.distortionMeshClearColor[2], 0);
    EXPECT_EQ(effects.distortionMeshClear, 1);
    EXPECT_EQ(effects.distortionMeshEnabled, 0);
}

// A projection setter marks the projection only when the value changes.
TEST_F(AIScriptAPI_CameraTest, TheSameValueTwiceMarksTheProjectionOnce)
{
    for (const char* setter : {"setMinViewDistance(c, 2)", "setMaxViewDistance(c, 50)", "setFieldOfView(c, 30)",
                               "setAspectRatioScale(c, 1.5)"})
    {
        Run(std::string("camera.") + setter);
        EXPECT_TRUE(m_camera->GetFlags() & ObjectCameraAttributes::kFlagProjectionDirty) << setter;
        // Rebuilding the matrix clears the dirty flag. Without this step the second run of the
        // setter could not show that an equal value leaves the flag alone.
        m_camera->UpdateProjectionMatrix(1.0f, 0);
        ASSERT_FALSE(m_camera->GetFlags() & ObjectCameraAttributes::kFlagProjectionDirty);
        Run(std::string("camera.") + setter);
        EXPECT_FALSE(m_camera->GetFlags() & ObjectCameraAttributes::kFlagProjectionDirty) << setter;
    }
    EXPECT_EQ(
        Result("joined(camera.getMinViewDistance(c), camera.getMaxViewDistance(c), camera.getAspectRatioScale(c))"),
        "2,50,1.5");
    // Margins are stored without marking anything.
    Run("camera.setFrustumMargins(c, 1, 2, 3, 4)");
    // Relies on the loop above having ended with the flag clear.
    EXPECT_FALSE(m_camera->GetFlags() & ObjectCameraAttributes::kFlagProjectionDirty);
}

// Render map and distortion map by name, and the distortion mesh as a mesh handle.
TEST_F(AIScriptAPI_CameraTest, MapsByNameAndTheDistortionMesh)
{
    GFXRenderMap* map = Named<GFXRenderMap>(kResourceTypeRenderMap, "Mirror");
    GFXTexture* texture = Named<GFXTexture>(kResourceTypeTexture, "Ripples");
    GFXPixelMap* pixels = Named<GFXPixelMap>(kResourceTypePixelMap, "Waves");

    Run("camera.setRenderMap(c, 'Mirror')");
    EXPECT_EQ(m_camera->GetRenderMap(), map);
    EXPECT_EQ(Result("camera.getRenderMapName(c)"), "Mirror");
    // An unknown name keeps the current map, while an empty name removes it.
    Run("camera.setRenderMap(c, 'Nothing')");
    EXPECT_EQ(m_camera->GetRenderMap(), map);
    Run("camera.setRenderMap(c, '')");
    EXPECT_EQ(m_camera->GetRenderMap(), nullptr);

    // The steps share one camera, so each expected map is what the earlier steps left behind. A
    // name that does not match the given type changes nothing: 'Waves' with the unknown type and
    // 'Nothing' both keep the texture. An empty or nil name clears the map whatever the type, even
    // the unknown one.
    const struct
    {
        const char* call;
        Resource* map;
        uint8_t kind;
    } steps[] = {
        {"'Ripples', camera.kMapTypeTexture", texture, ObjectCameraAttributes::kDistortionMapTexture},
        {"'Waves', camera.kMapTypeUnknown", texture, ObjectCameraAttributes::kDistortionMapTexture},
        {"'Nothing', camera.kMapTypePixelMap", texture, ObjectCameraAttributes::kDistortionMapTexture},
        {"'Waves', camera.kMapTypePixelMap", pixels, ObjectCameraAttributes::kDistortionMapPixelMap},
        {"'', camera.kMapTypePixelMap", nullptr, ObjectCameraAttributes::kDistortionMapNone},
        {"'Ripples', 1", texture, ObjectCameraAttributes::kDistortionMapTexture},
        {"nil, camera.kMapTypeUnknown", nullptr, ObjectCameraAttributes::kDistortionMapNone},
    };
    for (const auto& step : steps)
    {
        Run(std::string("camera.setDistortionMap(c, ") + step.call + ")");
        EXPECT_EQ(m_camera->GetDistortionMap(), step.map) << step.call;
        EXPECT_EQ(m_camera->GetDistortionMapKind(), step.kind) << step.call;
    }

    EXPECT_EQ(Result("camera.getDistortionMesh(c)"), "nil");
    // Creating and getting must both yield a mesh handle to the one mesh the camera holds.
    Run("m1 = camera.createDistortionMesh(c) m2 = camera.getDistortionMesh(c)");
    GFXMesh* mesh = m_camera->GetDistortionMesh();
    ASSERT_NE(mesh, nullptr);
    for (const char* global : {"m1", "m2"})
    {
        const AIScriptHost::Handle* handle = HandleOf(global);
        ASSERT_NE(handle, nullptr) << global;
        EXPECT_EQ(handle->kind, uint32_t(AIScriptHost::kHandleMesh)) << global;
        EXPECT_EQ(handle->pointer, mesh) << global;
    }
    // A second call replaces the mesh instead of returning the existing one. From here on the old
    // pointer is only compared as an address and must not be dereferenced.
    Run("camera.createDistortionMesh(c)");
    EXPECT_NE(m_camera->GetDistortionMesh(), nullptr);
    EXPECT_NE(m_camera->GetDistortionMesh(), mesh);
}

// Projection follows the camera's matrix with the division by w and turns
// the screen axes with the device; unprojecting gives the point back.
TEST_F(AIScriptAPI_CameraTest, ProjectAndUnprojectTurnWithTheViewport)
{
    GiveRenderMap();
    for (const auto& c : CameraObject::kScreenTurns)
    {
        m_kernel->GetGFXDevice()->SetRotationAngle(c.rotation);
        // The script call comes before the matrix is read below, so the expected values use the
        // same matrix the call worked with.
        const std::vector<float> projected = Numbers("camera.projectPoint(c, 1, -2, -10)");
        ASSERT_EQ(projected.size(), 3u);
        // Oracle: the camera's own matrix applied by GLM; the engine's row
        // vectors times its rows are GLM's column-major matrix times a column.
        const glm::mat4 m = glm::make_mat4(&m_camera->GetViewProjectionMatrix().m[0]);
        const glm::vec4 h = m * glm::vec4(1.0f, -2.0f, -10.0f, 1.0f);
        const float px = h.x / h.w, py = h.y / h.w, pz = h.z / h.w;
        // The expected turn swaps the axes first and then applies the signs. With swap set, sx 1
        // and sy -1, a point at (0.2, -0.4) would become (-0.4, -0.2). Depth is not affected by
        // the turn.
        const float x = c.swap ? c.sx * py : c.sx * px;
        const float y = c.swap ? c.sy * px : c.sy * py;
        EXPECT_NEAR(projected[0], x, 1e-4f) << c.rotation;
        EXPECT_NEAR(projected[1], y, 1e-4f) << c.rotation;
        EXPECT_NEAR(projected[2], pz, 1e-4f) << c.rotation;
        // projectPoint is the last argument, so Lua passes on all three of its results. The
        // tolerance is wider than above because the round trip adds the rounding of a second
        // transform and division.
        const std::vector<float> back =
            Numbers("camera.unprojectPoint(c, camera.projectPoint(c, 1, -2, -10))");
        ASSERT_EQ(back.size(), 3u);
        EXPECT_NEAR(back[0], 1.0f, 1e-3f) << c.rotation;
        EXPECT_NEAR(back[1], -2.0f, 1e-3f) << c.rotation;
        EXPECT_NEAR(back[2], -10.0f, 1e-3f) << c.rotation;
    }
}

// Without a render map the aspect ratio comes from the current target's
// viewport; without a target the projection is left as it was.
TEST_F(AIScriptAPI_CameraTest, ProjectionFollowsTheCurrentTargetsViewport)
{
    // No target is set yet, so the call must leave the aspect ratio at 1.
    Run("camera.projectPoint(c, 0, 0, -5)");
    EXPECT_FLOAT_EQ(m_camera->GetAspectRatioInUse(), 1.0f);
    GFXRenderTarget* target = Memory::New<GFXRenderTarget>(kMemCategoryNone);
    target->SetSize(400, 200);
    target->SetViewport({0.0f, 0.0f, 0.5f, 1.0f});
    m_kernel->GetGFXDevice()->SetCurrentRenderTarget(target);
    // Gives up the test's own reference only after the device has received the target. The next
    // script call then depends on the device keeping it alive.
    target->Release();
    Run("camera.isPointInFrustum(c, 0, 0, -5)");
    // The viewport covers half the width, 0.5 x 400 = 200, and the full height of 200, so the
    // ratio is 1 before the pixel aspect division. Using the whole target would give 200 / 400 =
    // 0.5 and fail.
    EXPECT_NEAR(m_camera->GetAspectRatioInUse(),
                1.0f / m_kernel->GetGFXDevice()->GetPixelAspectFactor(), 1e-6f); // (1 x 200) / (0.5 x 400)
}

// Signed value of the plane equation: zero on the plane, positive on the inner side of the frustum
// and negative outside. It is a true distance only when the plane's normal has length one.
float FrustumDistance(const Plane& plane, float x, float y, float z)
{
    return plane.a * x + plane.b * y + plane.c * z + plane.d;
}

// A point on a plane is inside; a sphere whose centre lies exactly its
// radius outside a plane is not.
TEST_F(AIScriptAPI_CameraTest, FrustumTestsAtThePlanes)
{
    GiveRenderMap();
    EXPECT_EQ(Result("joined(camera.isPointInFrustum(c, 0, 0, -5), camera.isPointInFrustum(c, 0, 0, 5))"),
              "true,false");
    const Frustum& frustum = m_camera->GetFrustum();
    // A side plane through the camera (d = 0, no y part): s x (-c, 0, a)
    // lies on it exactly; s puts the point in front of the camera.
    const Plane* side = CameraObject::SidePlaneThroughCamera(frustum);
    ASSERT_NE(side, nullptr);
    // The sign of s makes z = a * s negative, which is in front of a camera looking down -z. With
    // a = -0.8 and c = -0.6, s is 10 and the point is (6, -8): -0.8 * 6 + -0.6 * -8 = 0.
    const float s = side->a < 0.0f ? 10.0f : -10.0f;
    const float x = -side->c * s, z = side->a * s;
    ASSERT_EQ(FrustumDistance(*side, x, 0.0f, z), 0.0f);
    char line[256];
    // Nine significant digits carry a float through text without loss, so the script tests exactly
    // the point computed here. The second point is moved 0.01 against the plane's inward normal,
    // just enough to fall outside.
    std::snprintf(line, sizeof line,
                  "joined(camera.isPointInFrustum(c, %.9g, 0, %.9g), camera.isPointInFrustum(c, %.9g, 0, %.9g))", x, z,
                  x + side->a * -0.01f, z + side->c * -0.01f);
    EXPECT_EQ(Result(line), "true,false");

    // Beyond the far plane on the axis: only the far plane fails.
    const float farZ = -m_camera->GetFarDistance() - 5.0f;
    // Collects the most negative plane value at a point 5 units past the far plane. Its negation
    // is the radius at which a sphere there just touches the frustum.
    float outside = 0.0f;
    for (const Plane& plane : frustum.planes)
        outside = std::fmin(outside, FrustumDistance(plane, 0.0f, 0.0f, farZ));
    ASSERT_LT(outside, 0.0f);
    // The same centre is tried with exactly that radius, which must fail, and with the next larger
    // float, which must pass. This pins the comparison as strict, with no tolerance to hide
    // behind.
    std::snprintf(
        line, sizeof line,
        "joined(camera.isSphereInFrustum(c, 0, 0, %.9g, %.9g), camera.isSphereInFrustum(c, 0, 0, %.9g, %.9g))", farZ,
        -outside, farZ, std::nextafter(-outside, 1e9f));
    EXPECT_EQ(Result(line), "false,true");
}

// Without a camera: setters do nothing, getters give their defaults.
TEST_F(AIScriptAPI_CameraTest, ObjectsWithoutACameraGiveTheDefaults)
{
    // Three ways to have no camera: a plain object, a handle number this test never sets up, and
    // no handle at all. All of them must give the same answers.
    for (const char* h : {"p", "handle(999)", "nil"})
    {
        const std::string o = h;
        Run("camera.setFieldOfView(" + o + ", 10) camera.setMotionBlurFactor(" + o + ", 1)");
        // The aspect ratio scale defaults to 1 where the other numbers default to 0. The empty
        // place between two commas is the empty render map name, while a missing mesh is nil.
        EXPECT_EQ(Result("joined(camera.getAspectRatioScale(" + o + "), camera.getFieldOfView(" + o +
                         "), camera.getRenderMapName(" + o + "), camera.getDistortionMesh(" + o +
                         "), camera.createDistortionMesh(" + o + "), camera.isPointInFrustum(" + o + ", 0, 0, -5))"),
                  "1,0,,nil,nil,false")
            << h;
        EXPECT_EQ(Result("joined(camera.projectPoint(" + o + ", 1, 2, 3))"), "0,0,0") << h;
        EXPECT_EQ(Result("joined(camera.getDistortionMapUVScale(" + o + "))"), "0,0") << h;
    }
    // The setters above asked for a blur factor of 1 on other handles, so a zero here shows that
    // nothing spilled over onto the real camera.
    EXPECT_EQ(m_camera->GetEffectSettings().motionBlurFactor, 0.0f);
}

} // namespace

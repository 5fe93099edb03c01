/*
 * Checks the extra camera passes the renderer makes for reflectors, by swapping the fixture's
 * renderer for one that records the passes of the reflection manager's private camera and draws
 * the rest as usual. A test places the camera and a mirror, renders a frame and compares the
 * recorded passes, where a reflector's reflection comes before its refraction. Records pile up
 * from frame to frame, so tests that render repeatedly and read them clear the list first. The
 * cases cover the mirrored pose, clip planes, far distances, the choice and order of reflectors,
 * and map sizes without framebuffer objects.
 */
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "LogCapture.h"
#include "RendererSceneFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const float kReflectionPi = 3.14159265f;

// One camera pass the reflection renderer asked for.
struct ReflectionPass
{
    Vector3 position;
    Vector3 axes[3];
    // The planes below carry a meaning only when the matching flag is set, since the renderer
    // passes null for a plane it does not use.
    bool hasClip, hasFar;
    Plane clip, far;
    bool reflection, refraction, keepEnvironment;
    // Borrowed from the reflector and compared by address, to tell which of its two maps the pass
    // was aimed at.
    GFXRenderMap* map;
    float aspectRatioScale, farDistance;
};

// Records the passes of the private camera instead of drawing them; the
// view's own pass is drawn.
class ReflectionRecordingRenderer : public Renderer
{
public:
    explicit ReflectionRecordingRenderer(GFXDevice* device) : Renderer(device) {}
    bool RenderCamera(Object* camera, const Plane* clipPlane, const Plane* farPlane) override
    {
        // The private camera is recognised by its address; any other camera goes on to the real
        // renderer, which keeps the view's own pass intact.
        if (camera != GetReflectionManager().GetCamera())
            return Renderer::RenderCamera(camera, clipPlane, farPlane);
        auto* attributes = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
        // Everything is copied out during the call, because the same private camera serves both
        // passes and its render map is gone once the frame ends.
        ReflectionPass pass{};
        camera->GetTransform().GetGlobalTranslation(pass.position);
        camera->GetTransform().GetXAxis(pass.axes[0], kSpaceGlobal);
        camera->GetTransform().GetYAxis(pass.axes[1], kSpaceGlobal);
        camera->GetTransform().GetZAxis(pass.axes[2], kSpaceGlobal);
        pass.hasClip = clipPlane != nullptr;
        pass.hasFar = farPlane != nullptr;
        if (clipPlane)
            pass.clip = *clipPlane;
        if (farPlane)
            pass.far = *farPlane;
        // These three are states of the renderer rather than arguments, so they can only be read
        // while the pass is running.
        pass.reflection = IsReflectionPass();
        pass.refraction = IsRefractionPass();
        pass.keepEnvironment = IsKeepEnvironment();
        pass.map = attributes->GetRenderMap();
        pass.aspectRatioScale = attributes->GetAspectRatioScale();
        pass.farDistance = attributes->GetFarDistance();
        passes.push_back(pass);
        // Reports success, as a drawn pass would, although nothing was drawn into the map.
        return true;
    }
    std::vector<ReflectionPass> passes;
};

// Compares with a tolerance because the axes come out of float rotations and sines; the label
// tells which row and which vector failed.
void ExpectReflectionVector(const Vector3& actual, const Vector3& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// The distance d gets a looser tolerance than the normal, as it scales with positions in the scene
// while the normal's parts stay within 1.
void ExpectReflectionPlane(const Plane& actual, const Plane& expected, const std::string& what)
{
    EXPECT_NEAR(actual.a, expected.a, 1e-5f) << what;
    EXPECT_NEAR(actual.b, expected.b, 1e-5f) << what;
    EXPECT_NEAR(actual.c, expected.c, 1e-5f) << what;
    EXPECT_NEAR(actual.d, expected.d, 1e-4f) << what;
}

// A wide horizontal mirror through the origin facing up, ahead of a camera
// standing above it; both of its maps draw through their framebuffers.
class RendererReflectionManagerTest : public RendererSceneFixture::Test
{
protected:
    void SetUp() override
    {
        RendererSceneFixture::Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The base fixture's renderer is replaced, not kept beside the new one. From here
        // m_renderer and m_recorder point to the same object, the second only to reach the
        // recorded passes.
        delete m_renderer;
        m_recorder = new ReflectionRecordingRenderer(m_device);
        m_renderer = m_recorder;
        // Without a private camera the recorder could not tell the passes it should record from
        // the view's pass.
        ASSERT_NE(m_recorder->GetReflectionManager().GetCamera(), nullptr);
        PlaceCamera(Vector3(0, 5, 0), -30.0f);
        m_mirror = AddMirror(Vector3(0, 0, -10));
    }

    // Pitch in degrees, negative looking down; the camera looks down -z.
    void PlaceCamera(const Vector3& position, float pitch)
    {
        Quaternion rotation;
        // The engine's angles turn clockwise seen down the axis.
        Quaternion::SetAxisAngle(rotation, Vector3(1, 0, 0), -pitch * kReflectionPi / 180.0f);
        // For a pitch of -30 the angle above is +30 degrees, which turns the forward direction to
        // about (0, -0.5, -0.87). Both values are set in global space.
        m_camera->GetTransform().SetRotation(rotation, kSpaceGlobal);
        m_camera->GetTransform().SetTranslation(position, kSpaceGlobal);
        m_camera->Update(true);
    }

    GFXRenderMap* MakeMap(uint16_t width, uint16_t height)
    {
        auto* map = static_cast<GFXRenderMap*>(m_factory->CreateTemporaryResource(kResourceTypeRenderMap));
        if (!map)
            return nullptr;
        m_resources.push_back(map);
        // Only a wish: the last test shows that the texture can end up smaller than this.
        map->SetDesiredWidth(width);
        map->SetDesiredHeight(height);
        return map;
    }

public:
    // Its -z axis (the normal) points up: a quarter turn about x.
    Object* AddMirror(const Vector3& position, Object* parent = nullptr)
    {
        Object* object = Add(Object::kTypeReflector, position);
        Quaternion rotation;
        Quaternion::SetAxisAngle(rotation, Vector3(1, 0, 0), -kReflectionPi / 2.0f);
        object->GetTransform().SetRotation(rotation, kSpaceGlobal);
        // Fifty units wide and long, centred ten units ahead of the origin, so the surface lies
        // well within the view of the tilted camera.
        object->GetTransform().SetScale(Vector3(50, 50, 1));
        if (parent)
            object->SetParent(parent, true);
        object->Update(true);
        object->UpdateBoundingVolumes();
        auto* reflector = Reflector(object);
        // Each mirror gets its own pair of maps, and each map asks for one pass, so a mirror that
        // is drawn adds two records.
        reflector->SetReflectionRenderMap(MakeMap(8, 8));
        reflector->SetRefractionRenderMap(MakeMap(8, 8));
        return object;
    }
    // Static, so that the table's lambdas can call it without a capture and still convert to plain
    // function pointers.
    static ObjectReflectorAttributes* Reflector(Object* object)
    {
        return static_cast<ObjectReflectorAttributes*>(object->GetAttributes(Object::kTypeReflector));
    }

protected:
    ReflectionRecordingRenderer* m_recorder = nullptr;
    Object* m_mirror = nullptr;
};

// The mirrored camera stands as far below the plane as the camera is
// above it, looking up as much as the camera looks down, sideways axis
// kept; the refraction pass keeps the camera as it is. The reflection is
// cut at the plane and at the reflector's distance above it, the
// refraction at the plane only, from the other side.
TEST_F(RendererReflectionManagerTest, TheMirroredCameraAndThePlanesOfBothPasses)
{
    if (!m_renderer)
        return;
    const float c = std::cos(30.0f * kReflectionPi / 180.0f), s = 0.5f;
    struct Row
    {
        float pitch;
        Vector3 forward, up;                 // of the active camera
        Vector3 mirroredForward, mirroredUp; // of the private camera
    };
    // Mirroring in the plane y = 0 flips the y part of forward: (0, -0.5, -0.87) becomes (0, 0.5,
    // -0.87). Up is flipped and then negated, from (0, 0.87, -0.5) to (0, 0.87, 0.5), which keeps
    // the camera upright and its three axes right-handed while the sideways axis stays as it was.
    const Row rows[] = {
        {-30.0f, Vector3(0, -s, -c), Vector3(0, c, -s), Vector3(0, s, -c), Vector3(0, c, s)},
        {0.0f, Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(0, 0, -1), Vector3(0, 1, 0)},
    };
    Reflector(m_mirror)->SetReflectionClipOffset(20.0f);
    for (const Row& row : rows)
    {
        const std::string label = "pitch " + std::to_string(row.pitch);
        PlaceCamera(Vector3(0, 5, 0), row.pitch);
        Vector3 forward, up, side;
        // The active camera is checked first, so a wrong turning direction in the set-up shows
        // under its own label and not as a mirroring failure. The z axis points backwards, hence
        // the minus signs.
        m_camera->GetTransform().GetZAxis(forward, kSpaceGlobal);
        m_camera->GetTransform().GetYAxis(up, kSpaceGlobal);
        m_camera->GetTransform().GetXAxis(side, kSpaceGlobal);
        ExpectReflectionVector(-forward, row.forward, label + " set-up forward");
        ExpectReflectionVector(up, row.up, label + " set-up up");

        m_recorder->passes.clear();
        ASSERT_TRUE(m_renderer->Render(m_scene, true));
        // Fatal, because the lines below index both records.
        ASSERT_EQ(m_recorder->passes.size(), 2u) << label;
        const ReflectionPass& mirrored = m_recorder->passes[0];
        EXPECT_TRUE(mirrored.reflection && !mirrored.refraction && mirrored.keepEnvironment) << label;
        EXPECT_EQ(mirrored.map, Reflector(m_mirror)->GetReflectionRenderMap()) << label;
        // The plane is y = 0, so a height of 5 becomes -5 while x and z stay.
        ExpectReflectionVector(mirrored.position, Vector3(0, -5, 0), label + " mirrored position");
        ExpectReflectionVector(-mirrored.axes[2], row.mirroredForward, label + " mirrored forward");
        ExpectReflectionVector(mirrored.axes[1], row.mirroredUp, label + " mirrored up");
        ExpectReflectionVector(mirrored.axes[0], side, label + " mirrored side");
        ASSERT_TRUE(mirrored.hasClip && mirrored.hasFar) << label;
        // The kept side is where the plane equation is positive: (0, 1, 0, 0) keeps y above 0, and
        // (0, -1, 0, 20) keeps y below 20, the clip offset set before the loop.
        ExpectReflectionPlane(mirrored.clip, Plane(0, 1, 0, 0), label + " reflection clip");
        ExpectReflectionPlane(mirrored.far, Plane(0, -1, 0, 20), label + " reflection far");

        const ReflectionPass& straight = m_recorder->passes[1];
        EXPECT_TRUE(straight.refraction && !straight.reflection && straight.keepEnvironment) << label;
        EXPECT_EQ(straight.map, Reflector(m_mirror)->GetRefractionRenderMap()) << label;
        ExpectReflectionVector(straight.position, Vector3(0, 5, 0), label + " refraction position");
        ExpectReflectionVector(-straight.axes[2], row.forward, label + " refraction forward");
        ASSERT_TRUE(straight.hasClip && !straight.hasFar) << label;
        // The reflection's clip plane turned round, which keeps what lies below the surface.
        ExpectReflectionPlane(straight.clip, Plane(0, -1, 0, 0), label + " refraction clip");
    }
    // Nothing of the passes outlives them.
    EXPECT_FALSE(m_renderer->IsReflectionPass() || m_renderer->IsRefractionPass() || m_renderer->IsKeepEnvironment());
    // The private camera lives on between frames, so a map left on it would carry over into later
    // work.
    auto* privateCamera = static_cast<ObjectCameraAttributes*>(
        m_recorder->GetReflectionManager().GetCamera()->GetAttributes(Object::kTypeCamera));
    EXPECT_EQ(privateCamera->GetRenderMap(), nullptr);
    EXPECT_EQ(m_device->GetInputDatas().textureFBO[0], nullptr);
}

// Each pass takes its own far distance; the aspect scale follows the
// view's viewport shape through a framebuffer.
TEST_F(RendererReflectionManagerTest, EachPassTakesItsFarDistanceAndTheViewportShape)
{
    if (!m_renderer || !m_device->GetCapabilities().framebufferObjects)
        return;
    // The two distances differ so that swapping them between the passes would be noticed.
    Reflector(m_mirror)->SetReflectionViewDistance(300.0f);
    Reflector(m_mirror)->SetRefractionViewDistance(40.0f);
    // Read from the view's camera as the base value, so the check below does not depend on its
    // default.
    const float scale = static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera))
                            ->GetAspectRatioScale();
    // Half the width at full height halves the view's shape, so the scale is expected to double (1
    // / 0.5 = 2). The full viewport is put back right after the frame.
    m_device->GetCurrentRenderTarget()->SetViewport(GFXRenderTarget::Viewport{0, 0, 0.5f, 1});
    ASSERT_TRUE(m_renderer->Render(m_scene, true));
    m_device->GetCurrentRenderTarget()->SetViewport(GFXRenderTarget::Viewport{0, 0, 1, 1});
    ASSERT_EQ(m_recorder->passes.size(), 2u);
    EXPECT_FLOAT_EQ(m_recorder->passes[0].farDistance, 300.0f);
    EXPECT_FLOAT_EQ(m_recorder->passes[1].farDistance, 40.0f);
    EXPECT_FLOAT_EQ(m_recorder->passes[0].aspectRatioScale, scale * 2.0f);
}

// Which reflectors get their images: the camera must see the mirror's
// front, the whole chain must be shown, and the mirror must face somewhere.
TEST_F(RendererReflectionManagerTest, OnlyShownMirrorsFacedFromTheFrontAreDrawn)
{
    if (!m_renderer)
        return;
    // Each row changes one condition of a set-up that otherwise yields two passes, which the first
    // row proves.
    struct Row
    {
        const char* what;
        void (*change)(RendererReflectionManagerTest& test, Object* mirror, Object* camera);
        size_t passes;
    };
    const Row rows[] = {
        {"facing the front", [](RendererReflectionManagerTest&, Object*, Object*) {}, 2},
        {"camera behind the plane",
         [](RendererReflectionManagerTest&, Object*, Object* camera) {
             // The mirror's normal points up, so a camera at y = -5 is looking at its back.
             camera->GetTransform().SetTranslation(Vector3(0, -5, 0), kSpaceGlobal);
             camera->Update(true);
         },
         0},
        {"camera in the plane",
         [](RendererReflectionManagerTest&, Object*, Object* camera) {
             // Boundary case: at a distance of exactly zero from the plane the camera does not
             // count as being in front.
             camera->GetTransform().SetTranslation(Vector3(0, 0, 0), kSpaceGlobal);
             camera->Update(true);
         },
         0},
        {"inactive parent",
         [](RendererReflectionManagerTest& test, Object* mirror, Object*) {
             Object* parent = test.Add(Object::kTypeCamera, Vector3());
             // Only the parent loses its visible flag; the mirror keeps its own, so the result
             // depends on the check of the whole chain.
             parent->SetFlags(parent->GetFlags() & ~Object::kFlagVisible);
             mirror->SetParent(parent, true);
         },
         0},
        {"faded out",
         [](RendererReflectionManagerTest&, Object* mirror, Object*) {
             // The opacity of zero is set together with the distance clipping flag, and the
             // visible flag stays set, so fading alone hides the mirror.
             mirror->SetFlags(mirror->GetFlags() | Object::kFlagDistanceClipping);
             mirror->SetFadeOpacity(0.0f);
         },
         0},
        {"maps without textures",
         [](RendererReflectionManagerTest&, Object* mirror, Object*) {
             // With neither map there is nothing to draw into, so no pass is made even though the
             // mirror is in view.
             Reflector(mirror)->SetReflectionRenderMap(nullptr);
             Reflector(mirror)->SetRefractionRenderMap(nullptr);
         },
         0},
    };
    for (const Row& row : rows)
    {
        // A fresh mirror per row; the last one is hidden.
        m_mirror->SetFlags(m_mirror->GetFlags() & ~Object::kFlagVisible);
        m_mirror = AddMirror(Vector3(0, 0, -10));
        // Earlier rows may have moved the camera, so it goes back to its place before the row
        // applies its own change.
        PlaceCamera(Vector3(0, 5, 0), -30.0f);
        row.change(*this, m_mirror, m_camera);
        m_recorder->passes.clear();
        ASSERT_TRUE(m_renderer->Render(m_scene, true));
        EXPECT_EQ(m_recorder->passes.size(), row.passes) << row.what;
    }
}

// The ocean's surface comes before the scene's mirrors, and a mirror the
// last query rounds found hidden is left out.
TEST_F(RendererReflectionManagerTest, TheOceanComesFirstAndHiddenMirrorsAreLeftOut)
{
    if (!m_renderer)
        return;
    ASSERT_TRUE(m_scene->CreateOcean(16, 1.0f, 4.0f));
    Object* second = AddMirror(Vector3(5, 0, -10));
    ASSERT_TRUE(m_renderer->Render(m_scene, true));
    // A reference to the manager's own list, so it shows the new contents after the second frame
    // without being fetched again.
    const auto& reflectors = m_renderer->GetReflectionManager().GetReflectors();
    // The ocean's reflector and the two mirrors.
    ASSERT_EQ(reflectors.GetCount(), 3u);
    EXPECT_EQ(reflectors[0], m_scene->GetOcean().reflector);

    ObjectCameraAttributes::OcclusionData& occlusion =
        static_cast<ObjectCameraAttributes*>(m_camera->GetAttributes(Object::kTypeCamera))->GetOcclusionData();
    const uint32_t threshold = m_renderer->GetOcclusionManager().GetOccludedFramesThreshold();
    // One above the threshold drops the second mirror, while a value equal to it still keeps the
    // first. Reading the threshold from the manager keeps the test valid if the number changes.
    occlusion.objectResults.Add(second, threshold + 1);
    occlusion.objectResults.Add(m_mirror, threshold);
    ASSERT_TRUE(m_renderer->Render(m_scene, true));
    ASSERT_EQ(reflectors.GetCount(), 2u);
    EXPECT_EQ(reflectors[1], m_mirror);
    // The results refer to objects of this test, so they are emptied along with removing the
    // ocean.
    occlusion.objectResults.RemoveAll();
    m_scene->DestroyOcean(false);
}

// Without framebuffer objects the image is drawn in the corner of the
// view's target and copied out, so a map wider than the target shrinks to
// the target's size, and says so.
TEST_F(RendererReflectionManagerTest, WithoutFramebuffersAMapLargerThanTheTargetShrinksToIt)
{
    if (!m_renderer)
        return;
    auto& caps = const_cast<GFXDevice::Capabilities&>(m_device->GetCapabilities());
    // The capability belongs to the device, not to this test, so its real value is kept and put
    // back before the first assertion that could end the test.
    const bool saved = caps.framebufferObjects;
    caps.framebufferObjects = false;
    GFXRenderMap* map = Reflector(m_mirror)->GetReflectionRenderMap();
    // Larger than the target in both directions, so width and height must each come down from 64
    // to 16.
    map->SetDesiredWidth(64);
    map->SetDesiredHeight(64);
    // The name appears in the message expected at the end.
    map->SetName(String("Mirror"));
    // Removing the refraction map leaves a single pass, the one whose map is measured.
    Reflector(m_mirror)->SetRefractionRenderMap(nullptr);
    // Installed process-wide: taken off before anything can end the test.
    LogCapture::Install();
    const bool rendered = m_renderer->Render(m_scene, true);
    LogCapture::Uninstall();
    caps.framebufferObjects = saved;
    ASSERT_TRUE(rendered);
    ASSERT_EQ(m_recorder->passes.size(), 1u);
    ASSERT_NE(map->GetColorTexture(), nullptr);
    EXPECT_EQ(map->GetColorTexture()->GetWidth(), 16u);
    EXPECT_EQ(map->GetColorTexture()->GetHeight(), 16u);
    EXPECT_TRUE(LogCapture::Logged('M', "Resized RenderMap 'Mirror' : 16x16 (desired : 64x64)"));
    // Drawing in a corner of the view's target must leave its viewport at full width afterwards.
    EXPECT_FLOAT_EQ(m_device->GetCurrentRenderTarget()->GetViewport().width, 1.0f);
}

} // namespace

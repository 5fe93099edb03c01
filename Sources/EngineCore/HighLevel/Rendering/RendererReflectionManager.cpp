/*
 * Draws a reflection and a refraction image for the collected reflectors whose plane the active
 * camera stands in front of. Render gathers the reflectors, computes a plane and runs RenderImage
 * twice on it; RenderImage places the private camera, gives it the active camera's lens, sets fog
 * and pass flags and has the renderer run its camera pass. An image goes straight into the map's
 * framebuffer or, failing that, into a corner of the current target, from where it is copied. The
 * renderer's frustum and pass flags and the target's viewport are shared state, changed for an
 * image and put back afterwards.
 */
#include "RendererReflectionManager.h"

#include "Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {

// One threshold for three tests: a fade opacity below it counts as hidden, a viewport width below
// it as zero, and the eye must be farther than this in front of a plane.
const float kReflectionEpsilon = 1e-6f;
const uint32_t kReflectionListReflectors = 8; // the scene's list of type 0x100

// A null object gives null, so Render can chain its lookups and test the end result once.
ObjectCameraAttributes* ReflectionCameraOf(Object* object)
{
    return object ? static_cast<ObjectCameraAttributes*>(object->GetAttributes(Object::kTypeCamera)) : nullptr;
}

ObjectReflectorAttributes* ReflectionReflectorOf(Object* object)
{
    return object ? static_cast<ObjectReflectorAttributes*>(object->GetAttributes(Object::kTypeReflector))
                  : nullptr;
}

// The normal must be of unit length. With n = (0, 1, 0) and v = (1, -2, 0) the dot product is -2
// and the result is (1, 2, 0).
Vector3 ReflectionMirrorVector(const Vector3& n, const Vector3& v)
{
    return v - n * (2.0f * n.Dot(v));
}

// A vector no longer than 1e-5 (squared 1e-10) becomes zero instead of being divided by a length
// near zero.
Vector3 ReflectionNormalized(const Vector3& v)
{
    const float squared = v.Dot(v);
    return squared > 1e-10f ? v * (1.0f / std::sqrt(squared)) : Vector3(0.0f, 0.0f, 0.0f);
}

// Every object of the chain active and none faded out by distance.
bool ReflectionChainIsShown(const Object* object)
{
    // A hidden parent hides the reflector too, so the walk goes up to the root. A null object
    // passes, as the loop never runs.
    for (; object; object = object->GetParent())
    {
        const uint32_t flags = object->GetFlags();
        if (!(flags & Object::kFlagVisible))
            return false;
        // The fade opacity counts only while distance clipping is on for that object.
        if ((flags & Object::kFlagDistanceClipping) && object->GetFadeOpacity() < kReflectionEpsilon)
            return false;
    }
    return true;
}

} // namespace

RendererReflectionManager::RendererReflectionManager()
{
    // Without a factory m_camera keeps its null initializer, and Render then returns before
    // drawing.
    Kernel* kernel = Kernel::GetInstance();
    if (ObjectFactory* factory = kernel ? kernel->GetObjectFactory() : nullptr)
        m_camera = factory->CreateObject(Object::kTypeCamera, 0);
}

RendererReflectionManager::~RendererReflectionManager()
{
    if (m_camera)
        m_camera->Release();
    m_camera = nullptr;
    m_reflectors.RemoveAll();
}

// Moves the position back by twice its signed distance to the plane. For the plane y = 2, stored
// as (0, 1, 0, -2), a camera at y = 5 evaluates to 3 and lands at 5 - 6 = -1.
void RendererReflectionManager::MirrorCamera(const Plane& plane, const Vector3& position, const Vector3 axes[3],
                                             Vector3& mirroredPosition, Quaternion& mirroredRotation)
{
    const Vector3 n(plane.a, plane.b, plane.c);
    mirroredPosition = position - n * (2.0f * plane.Evaluate(position));
    const Vector3 x = ReflectionNormalized(ReflectionMirrorVector(n, axes[0]));
    const Vector3 y = ReflectionNormalized(ReflectionMirrorVector(n, axes[1]));
    const Vector3 z = ReflectionNormalized(ReflectionMirrorVector(n, axes[2]));
    // For an unrotated camera above a floor the mirrored Y is (0, -1, 0); negated it is (0, 1, 0)
    // again, so the three axes still form a rotation, here the identity.
    Quaternion::SetFromAxes(mirroredRotation, x, -y, z);
}

// The result evaluates to distance minus the signed distance from the mirror. For a floor at y = 0
// and a distance of 100, a point at y = 30 gives 70 and one at y = 130 gives -30.
Plane RendererReflectionManager::ComputeFarPlane(const Plane& plane, float distance)
{
    return Plane(-plane.a, -plane.b, -plane.c, distance - plane.d);
}

void RendererReflectionManager::CollectReflectors(Object* activeCamera)
{
    m_reflectors.RemoveAll(false);
    Scene* scene = m_renderer->GetScene();
    // The ocean's reflector comes first and does not go through the tests the listed reflectors
    // must pass below.
    if (Object* ocean = scene->HasOcean() ? scene->GetOcean().reflector : nullptr)
        m_reflectors.Add(ocean);
    const RendererOcclusionManager& occlusion = m_renderer->GetOcclusionManager();
    // Relies on Render having checked that the active camera has camera attributes.
    const ObjectCameraAttributes::OcclusionData& table = ReflectionCameraOf(activeCamera)->GetOcclusionData();
    const Scene::ObjectTable& reflectors = scene->GetFastAccessList(kReflectionListReflectors);
    for (uint32_t i = 0; i < reflectors.GetCount(); ++i)
    {
        Object* object = reflectors.GetValueAt(i);
        if (!ReflectionReflectorOf(object) || !ReflectionChainIsShown(object) || !m_renderer->IsObjectVisible(object))
            continue;
        // An object is dropped only when the active camera's table holds a value above the
        // threshold for it; one without an entry is kept.
        uint32_t index = 0;
        if (occlusion.IsEnabled() && table.objectResults.SearchIndex(object, index) &&
            table.objectResults.GetValueAt(index) > occlusion.GetOccludedFramesThreshold())
            continue;
        m_reflectors.Add(object);
    }
}

bool RendererReflectionManager::Render()
{
    Scene* scene = m_renderer ? m_renderer->GetScene() : nullptr;
    GFXDevice* device = m_renderer ? m_renderer->GetDevice() : nullptr;
    Object* activeCamera = scene ? scene->GetActiveCamera() : nullptr;
    ObjectCameraAttributes* active = ReflectionCameraOf(activeCamera);
    GFXRenderTarget* target = device ? device->GetCurrentRenderTarget() : nullptr;
    // Both back-ends can draw into targets once started; without the
    // private camera there is nothing to draw with.
    if (!active || !device->IsInitialized() || !target || !m_camera || !ReflectionCameraOf(m_camera))
        return true;
    m_renderer->SetFrustum(active->GetFrustum());

    const GFXRenderTarget::Viewport& viewport = target->GetViewport();
    View view{target, 1.0f, 0.0f};
    // Viewport sizes are fractions of the target, so this is height over width in pixels: 0.5625
    // for a full viewport on 1920 by 1080. A zero width keeps the initial 1.0.
    if (viewport.width > 0.0f)
        view.pixelAspect = (viewport.height * target->GetHeight()) / (viewport.width * target->GetWidth());
    // The same ratio without the target's size: 1.0 for a full viewport, 2.0 for one of half the
    // width and full height.
    if (std::fabs(viewport.width) >= kReflectionEpsilon)
        view.fractionAspect = viewport.height / viewport.width;

    CollectReflectors(activeCamera);
    // The device keeps no borrowed target here, so the images never draw
    // inside the view's own target and nothing needs saving around them.
    Vector3 eye;
    activeCamera->GetTransform().GetGlobalTranslation(eye);
    for (uint32_t i = 0; i < m_reflectors.GetCount(); ++i)
    {
        Object* object = m_reflectors[i];
        const ObjectReflectorAttributes* reflector = ReflectionReflectorOf(object);
        // The ocean's object was added without a check for reflector attributes, so it is made
        // here.
        if (!reflector)
            continue;
        Plane plane;
        reflector->ComputeReflectionPlane(plane);
        // With the eye on the plane or behind it neither image is drawn.
        if (plane.Evaluate(eye) > kReflectionEpsilon)
        {
            const uint32_t flags = reflector->GetFlags();
            // The initializers follow the field order of Image. The last one selects the
            // reflection or the refraction path in RenderImage.
            const Image reflection{reflector->GetReflectionRenderMap(),
                                   reflector->GetReflectionViewDistance(),
                                   reflector->GetReflectionBackgroundColor(),
                                   reflector->GetReflectionFogColor(),
                                   reflector->GetReflectionFogDensity(),
                                   reflector->GetReflectionHeightFogLevel(),
                                   (flags & ObjectReflectorAttributes::kFlagReflectionHeightFog) != 0,
                                   true};
            const Image refraction{reflector->GetRefractionRenderMap(),
                                   reflector->GetRefractionViewDistance(),
                                   reflector->GetRefractionBackgroundColor(),
                                   reflector->GetRefractionFogColor(),
                                   reflector->GetRefractionFogDensity(),
                                   reflector->GetRefractionHeightFogLevel(),
                                   (flags & ObjectReflectorAttributes::kFlagRefractionHeightFog) != 0,
                                   false};
            RenderImage(activeCamera, plane, *reflector, reflection, view);
            RenderImage(activeCamera, plane, *reflector, refraction, view);
        }
        // The images were drawn through the private camera, so the renderer goes back to the
        // active camera's frustum before the next reflector or the view itself.
        m_renderer->SetFrustum(active->GetFrustum());
    }
    return true;
}

// The refraction image looks from the active camera's own place and rotation; the reflection image
// looks from the mirrored ones.
void RendererReflectionManager::PlaceCamera(Object* activeCamera, const Plane& plane, bool mirrored)
{
    const Transform& source = activeCamera->GetTransform();
    Vector3 position;
    Quaternion rotation;
    source.GetGlobalTranslation(position);
    if (mirrored)
    {
        Vector3 axes[3];
        source.GetXAxis(axes[0], kSpaceGlobal);
        source.GetYAxis(axes[1], kSpaceGlobal);
        source.GetZAxis(axes[2], kSpaceGlobal);
        // The position is input and output at once. This works because MirrorCamera reads it only
        // in the expression that assigns the result.
        MirrorCamera(plane, position, axes, position, rotation);
    }
    else
        source.GetGlobalRotation(rotation);
    Transform& transform = m_camera->GetTransform();
    transform.SetTranslation(position, kSpaceGlobal);
    transform.SetRotation(rotation, kSpaceGlobal);
    m_camera->Update(true);
}

void RendererReflectionManager::RenderImage(Object* activeCamera, const Plane& plane,
                                            const ObjectReflectorAttributes& reflector, const Image& image,
                                            const View& view)
{
    GFXRenderMap* map = image.map;
    if (!map || !map->GetColorTexture())
        return;
    GFXDevice* device = m_renderer->GetDevice();
    GFXRenderTarget* target = view.target;
    // A copy, because the target's viewport is overwritten below and must be restored at the end.
    const GFXRenderTarget::Viewport saved = target->GetViewport();

    // The tests run in this order so that the map has its wanted size before its textures and
    // framebuffer are looked at. Any failure, the bind included, falls back to drawing in the
    // target.
    bool framebuffer = false;
    if (device->GetCapabilities().framebufferObjects && map->ResizeToDesired() && map->GetColorTexture() &&
        map->GetDepthTexture() && map->GetFramebuffer() != 0)
        framebuffer = device->BindTextureFBO(map->GetFramebuffer());
    float aspect = view.fractionAspect;
    GFXRenderTarget::Viewport viewport{0.0f, 0.0f, 1.0f, 1.0f};
    if (!framebuffer)
    {
        // Drawn in the corner of the view's target and copied out, so the
        // map can be no larger than the target.
        if (!map->Resize(target->GetWidth(), target->GetHeight()) || !map->GetColorTexture())
            return;
        const GFXTexture* texture = map->GetColorTexture();
        // The share of the target the texture covers: 512 texels on a 1024 pixel target give 0.5.
        // The cap keeps the viewport inside the target.
        viewport.width = std::fmin(1.0f, static_cast<float>(texture->GetWidth()) / target->GetWidth());
        viewport.height = std::fmin(1.0f, static_cast<float>(texture->GetHeight()) / target->GetHeight());
        aspect = view.pixelAspect;
    }
    target->SetViewport(viewport);

    PlaceCamera(activeCamera, plane, image.reflection);
    const ObjectCameraAttributes* active = ReflectionCameraOf(activeCamera);
    ObjectCameraAttributes* camera = ReflectionCameraOf(m_camera);
    camera->SetFieldOfView(active->GetFieldOfView());
    camera->SetAspectRatioScale(active->GetAspectRatioScale() * aspect);
    camera->SetFarDistance(image.farDistance);
    camera->SetStereo(active->GetStereoEyeOffset(), active->GetStereoConvergenceDistance());

    GFXDevice::InputDatas& inputs = device->GetInputDatas();
    inputs.clearColor = image.clearColor;
    // When the scene cannot begin, the image is skipped, but the unbinding and the viewport
    // restore below still run.
    if (device->BeginScene(true, true, true))
    {
        inputs.fogColor = image.fogColor;
        inputs.fogDensity = image.fogDensity;
        // The fog range is the private camera's, so the far distance must have been set above; the
        // fog then ends at the image's view distance.
        inputs.fogStart = camera->GetNearDistance();
        inputs.fogEnd = camera->GetFarDistance();
        inputs.heightFogLevel = image.heightFogLevel;
        inputs.fogLast = 0.0f;
        Renderer::SceneEnvironment environment;
        // An image has either height fog or distance fog, never both.
        environment.heightFog = image.heightFog;
        environment.distanceFog = !image.heightFog;
        environment.combinedFog = false;
        environment.heightFogLevel = image.heightFogLevel;
        environment.heightFogDensityFactor = 1.0f;
        environment.distanceFogStart = 0.0f;
        m_renderer->SetSceneEnvironment(environment);
        m_renderer->SetReflectionPass(image.reflection);
        m_renderer->SetRefractionPass(!image.reflection);
        m_renderer->SetKeepEnvironment(true);

        camera->SetRenderMap(map);
        // Used by the reflection only, which is bounded by the mirror on one side and by this
        // plane on the other.
        const Plane farPlane = ComputeFarPlane(plane, reflector.GetReflectionClipOffset());
        if (image.reflection)
            m_renderer->RenderCamera(m_camera, &plane, &farPlane);
        else
        {
            // Negating all four coefficients swaps the sides: below a floor at y = 0, a point at y
            // = -3 now evaluates to 3. The refraction thus takes what lies behind the plane.
            const Plane behind(-plane.a, -plane.b, -plane.c, -plane.d);
            m_renderer->RenderCamera(m_camera, &behind, nullptr);
        }
        // The private camera outlives this image, so it must not go on pointing at the reflector's
        // map.
        camera->SetRenderMap(nullptr);

        m_renderer->SetReflectionPass(false);
        m_renderer->SetRefractionPass(false);
        m_renderer->SetKeepEnvironment(false);
        device->EndScene();
        if (!framebuffer)
            target->CopyToTexture(map->GetColorTexture());
    }
    if (framebuffer)
        device->UnbindTextureFBO();
    // Reached on both drawing paths, after the framebuffer is unbound, so the view finds its
    // target's viewport as it was.
    target->SetViewport(saved);
}

} // namespace EngineCore
} // namespace Orrery

// The reflection renderer: the reflection and refraction images of a
// scene's reflectors, drawn into their render maps before the view through
// a private camera the renderer's camera pass is run with. Rendering layer;
// owned by the Renderer, created after its other managers; the private
// camera is made with it (when the Kernel has an object factory) and
// released with it. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

namespace Orrery {
namespace EngineCore {

class GFXRenderMap;
class GFXRenderTarget;
class Object;
class ObjectCameraAttributes;
class ObjectReflectorAttributes;
class Renderer;

class RendererReflectionManager
{
public:
    RendererReflectionManager();
    ~RendererReflectionManager();
    RendererReflectionManager(const RendererReflectionManager&) = delete;
    RendererReflectionManager& operator=(const RendererReflectionManager&) = delete;

    // The owner, not owned.
    void SetRenderer(Renderer* renderer)
    {
        if (renderer != m_renderer)
            m_renderer = renderer;
    }
    Renderer* GetRenderer() const { return m_renderer; }

    // Both images of every reflector the active camera sees the front of,
    // for the renderer's current scene. Always true.
    bool Render();

    // The reflectors of the last Render, in drawing order.
    const Array<Object*, kMemCategoryNone>& GetReflectors() const { return m_reflectors; }
    // Null when no object factory was there to make it.
    Object* GetCamera() const { return m_camera; }

    // The camera seen in the plane (a, b, c) . q + d = 0: its position
    // mirrored and the rotation whose axes are the mirrored X, the negated
    // mirrored Y and the mirrored Z, so the basis stays right-handed.
    static void MirrorCamera(const Plane& plane, const Vector3& position, const Vector3 axes[3],
                             Vector3& mirroredPosition, Quaternion& mirroredRotation);
    // The plane that keeps what lies within distance of the mirror's front.
    static Plane ComputeFarPlane(const Plane& plane, float distance);

private:
    // What differs between the reflection and the refraction image.
    struct Image
    {
        GFXRenderMap* map;
        float farDistance;
        GFXColor clearColor;
        GFXColor fogColor;
        float fogDensity;
        float heightFogLevel;
        bool heightFog;
        bool reflection;
    };
    // The target's viewport, size and aspect factors of this Render.
    struct View
    {
        GFXRenderTarget* target;
        float pixelAspect;
        float fractionAspect;
    };
    void CollectReflectors(Object* activeCamera);
    void RenderImage(Object* activeCamera, const Plane& plane, const ObjectReflectorAttributes& reflector,
                     const Image& image, const View& view);
    void PlaceCamera(Object* activeCamera, const Plane& plane, bool mirrored);

    Renderer* m_renderer = nullptr;
    Array<Object*, kMemCategoryNone> m_reflectors;
    Object* m_camera = nullptr;
};

} // namespace EngineCore
} // namespace Orrery

// What a particle step needs of the scene it runs in: the ambient colour,
// the particle frame-time factor, the colliders and their ray cast, and the
// terrain. Graphics resource layer: graphics resources know no scene, so the
// scene implements this and passes itself to RunOneFrame. The instance calls
// the terrain queries from the updater thread too, so they must only read;
// everything else is called on the main thread.
#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

namespace Orrery {
namespace EngineCore {

class Mutex;
class Vector3;

class GFXParticleContext
{
public:
    virtual ~GFXParticleContext() = default;

    // The colour systems with the ambient flag multiply their keys by.
    virtual GFXColor GetAmbientColor() const = 0;
    // The factor the owner multiplies the frame time by before stepping.
    virtual float GetParticleFrameTimeFactor() const = 0;

    // Whether the scene holds colliders: scene collision runs only then.
    virtual bool HasColliders() const = 0;
    // Held by the caller around a series of RayCastAnyCollider calls; null
    // when the scene has no dynamics world.
    virtual Mutex* GetDynamicsMutex() = 0;
    // Casts from origin along the unit direction for length; true with the
    // hit's unit normal when a collider is hit.
    virtual bool RayCastAnyCollider(const Vector3& origin, const Vector3& direction, float length,
                                    Vector3& normal) = 0;

    virtual bool HasTerrain() const = 0;
    // The terrain's height and unit normal at global (x, z); false when the
    // point is not over the terrain.
    virtual bool GetTerrainHeightAndNormal(float x, float z, float& height, Vector3& normal) const = 0;
};

} // namespace EngineCore
} // namespace Orrery

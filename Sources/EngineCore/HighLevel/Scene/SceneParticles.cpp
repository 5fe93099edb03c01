#include "Scene.h"

namespace Orrery {
namespace EngineCore {

GFXColor Scene::GetAmbientColor() const { return m_settings.ambientColor; }

float Scene::GetParticleFrameTimeFactor() const { return m_settings.particlesFrameTimeFactor; }

bool Scene::HasColliders() const { return false; }

Mutex* Scene::GetDynamicsMutex() { return nullptr; }

bool Scene::RayCastAnyCollider(const Vector3&, const Vector3&, float, Vector3&) { return false; }

bool Scene::HasTerrain() const { return false; }

bool Scene::GetTerrainHeightAndNormal(float, float, float&, Vector3&) const { return false; }

} // namespace EngineCore
} // namespace Orrery

#include "Scene.h"
#include "SceneDynamicsManager.h"

namespace Orrery {
namespace EngineCore {

GFXColor Scene::GetAmbientColor() const { return m_settings.ambientColor; }

float Scene::GetParticleFrameTimeFactor() const { return m_settings.particlesFrameTimeFactor; }

bool Scene::HasColliders() const { return m_dynamicsManager && m_dynamicsManager->GetColliderGeomCount() != 0; }

Mutex* Scene::GetDynamicsMutex() { return m_dynamicsManager ? &m_dynamicsManager->GetColliderGeomsMutex() : nullptr; }

bool Scene::RayCastAnyCollider(const Vector3& origin, const Vector3& direction, float length, Vector3& normal)
{
    return m_dynamicsManager && m_dynamicsManager->RayCastAnyCollider(origin, direction, length, normal);
}

bool Scene::HasTerrain() const { return false; }

bool Scene::GetTerrainHeightAndNormal(float, float, float&, Vector3&) const { return false; }

} // namespace EngineCore
} // namespace Orrery

/*
 * Answers questions about a scene's settings, colliders and terrain by passing them to the object
 * that knows. A scene may lack a dynamics manager or terrain; the answer is then false or null.
 */
#include "Scene.h"
#include "SceneDynamicsManager.h"

#include "EngineCore/HighLevel/Terrain/Terrain.h"

namespace Orrery {
namespace EngineCore {

GFXColor Scene::GetAmbientColor() const { return m_settings.ambientColor; }

float Scene::GetParticleFrameTimeFactor() const { return m_settings.particlesFrameTimeFactor; }

bool Scene::HasColliders() const { return m_dynamicsManager && m_dynamicsManager->GetColliderGeomCount() != 0; }

// Null without a dynamics manager, so test the pointer before locking.
Mutex* Scene::GetDynamicsMutex() { return m_dynamicsManager ? &m_dynamicsManager->GetColliderGeomsMutex() : nullptr; }

bool Scene::RayCastAnyCollider(const Vector3& origin, const Vector3& direction, float length, Vector3& normal)
{
    return m_dynamicsManager && m_dynamicsManager->RayCastAnyCollider(origin, direction, length, normal);
}

bool Scene::HasTerrain() const { return m_terrain != nullptr; }

// Without terrain, height and normal keep the caller's values.
bool Scene::GetTerrainHeightAndNormal(float x, float z, float& height, Vector3& normal) const
{
    return m_terrain && m_terrain->GetHeightAndNormal(x, z, height, normal);
}

} // namespace EngineCore
} // namespace Orrery

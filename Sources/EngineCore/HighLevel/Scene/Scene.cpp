// The scene's life cycle (construction, unloading, reinitialisation,
// destruction) and its frame.
#include "Scene.h"

#include "SceneDynamicsManager.h"
#include "SceneFactory.h"
#include "SceneLightmapManager.h"
#include "SceneMusicManager.h"
#include "SceneNavigationManager.h"
#include "SceneSectorManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

namespace Orrery {
namespace EngineCore {

namespace {
template <typename Manager>
Manager* CreateManager(Scene* scene, uint8_t category)
{
    Manager* manager = Memory::New<Manager>(category);
    if (manager)
        manager->SetScene(scene);
    return manager;
}
} // namespace

Scene::Scene()
{
    m_musicManager = CreateManager<SceneMusicManager>(this, kMemCategorySounds);
    m_navigationManager = CreateManager<SceneNavigationManager>(this, kMemCategoryNavigation);
    m_dynamicsManager = CreateManager<SceneDynamicsManager>(this, kMemCategoryDynamics);
    m_lightmapManager = CreateManager<SceneLightmapManager>(this, kMemCategoryTextures);
    m_sectorManager = CreateManager<SceneSectorManager>(this, kMemCategorySectoring);
    if (Kernel* kernel = Kernel::GetInstance())
        m_fileTagKind = static_cast<uint8_t>(kernel->GetSaveTagKind());
}

Scene::~Scene()
{
    StopPreloading(true);
    Unload();
    DestroyTerrain();
    DeleteManagers();
    if (!m_name.IsEmpty())
        Log::MessageF(kLogCategoryNone, "Closed Scene '%s'", m_name.GetBuffer());
    if (SceneFactory* factory = Kernel::GetInstance()->GetSceneFactory())
        factory->RemoveScene(this);
}

void Scene::DeleteManagers()
{
    Memory::DeleteAndClear(m_navigationManager);
    Memory::DeleteAndClear(m_dynamicsManager);
    Memory::DeleteAndClear(m_lightmapManager);
    Memory::DeleteAndClear(m_sectorManager);
    Memory::DeleteAndClear(m_musicManager);
}

bool Scene::CreateTerrain()
{
    DestroyTerrain();
    m_terrain = Memory::New<Terrain>(kMemCategoryTerrain);
    if (m_terrain)
        m_terrain->SetScene(this);
    return m_terrain != nullptr;
}

void Scene::DestroyTerrain()
{
    if (!m_terrain)
        return;
    // Particle steps in flight may be querying its heights.
    Terrain::WaitForHeightQueries();
    // Its chunk meshes are in the world.
    if (m_dynamicsManager)
        for (uint32_t i = 0; i < m_terrain->GetChunkCount(); ++i)
            m_dynamicsManager->DestroyTerrainChunkCollisionMesh(i);
    Memory::DeleteAndClear(m_terrain);
}

void Scene::HoldAllObjects(ObjectList& held) const
{
    const uint32_t count = m_objects.GetCount();
    if (held.GetCapacity() < held.GetCount() + count)
        held.Grow(held.GetCount() + count - held.GetCapacity());
    Object* const* objects = m_objects.GetValues();
    // With the room there, one step makes the slots for all; after a failed
    // growth they go in one by one, as far as the list takes them.
    if (count && held.GetCapacity() >= held.GetCount() + count)
    {
        Object** slots = held.GetItems() + held.AddEmpty(count, false);
        for (uint32_t i = 0; i < count; ++i)
        {
            slots[i] = objects[i];
            objects[i]->AddRef();
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        Object* object = objects[i];
        if (held.Add(object) >= 0)
            object->AddRef();
    }
}

void Scene::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

void Scene::SetName(const String& name)
{
    m_name = name;
    m_id = ComputeCRC32OfString(name.GetBuffer());
}

void Scene::SetLoaded(bool loaded)
{
    if (loaded)
        m_flags |= kFlagLoaded;
    else
        m_flags &= ~static_cast<uint32_t>(kFlagLoaded);
}

void Scene::Unload()
{
    DestroyAllActivationZones();
    RemoveAllUsers();
    SetActiveCamera(nullptr);
    ReleaseRenderResources();
    DestroyOcean(false);
    if (m_lightmapManager)
        m_lightmapManager->Clear();
    if (m_sectorManager)
        m_sectorManager->Clear();
    if (m_musicManager)
        m_musicManager->Clear();
    DestroyAllObjects();
    DestroyTerrain();
    ClearObjectFastAccess();
    // The world goes after the objects whose bodies are in it.
    if (m_dynamicsManager)
        m_dynamicsManager->CreateWorld();
    if (m_navigationManager)
        m_navigationManager->Clear();
    ReleaseColorGradingTextures();
    m_settings.ApplyUnloadValues();
    RemoveAllViewCameras();
    // Messages of the scene's previous run are not for the next one.
    m_parkedMessages.SetSize(0);
    ForgetFileContent();
    m_flags = 0;
    m_lastUpdateFrame = kAnyFrame;
    ReleaseSensorCandidates();
    // The contacts of the objects gone go too: kept, the first touch of the
    // same ids after a reload would continue them instead of beginning.
    m_sensorContacts.RemoveAll();
}

void Scene::Reinit()
{
    for (uint32_t i = 0; i < m_objects.GetCount(); ++i)
    {
        Object* object = m_objects.GetValueAt(i);
        object->Reinit();
        if (m_sectorManager)
            m_sectorManager->ComputeObjectSector(object, nullptr);
    }
    if (m_dynamicsManager)
        m_dynamicsManager->Reset();
    if (m_musicManager)
        m_musicManager->StopAll();
    m_lastUpdateFrame = kAnyFrame;
    Log::MessageF(kLogCategoryNone, "Scene '%s' reinitialized", m_name.GetBuffer());
}

void Scene::HoldActiveObjects(ObjectList& active) const
{
    const uint32_t count = m_objects.GetCount();
    if (active.GetCapacity() < active.GetCount() + count)
        active.Grow(active.GetCount() + count - active.GetCapacity());
    for (uint32_t i = 0; i < count; ++i)
    {
        Object* object = m_objects.GetValueAt(i);
        if ((object->GetState() & Object::kStateActive) && active.Add(object) >= 0)
            object->AddRef();
    }
}

void Scene::InvalidateObjectsShowingMesh(const GFXMesh* mesh)
{
    // Only the shapes' list: a scene of many other objects costs nothing more.
    const ObjectTable& shapes = m_fastAccess[__builtin_ctz(Object::kTypeShape)];
    for (uint32_t i = 0; mesh && i < shapes.GetCount(); ++i)
    {
        Object* object = shapes.GetValueAt(i);
        const ObjectShapeAttributes* shape =
            object ? static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape)) : nullptr;
        const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
        if (instance && instance->GetMesh() == mesh)
            object->InvalidateBoundingVolumesInternal(true, false);
    }
}

// Deactivation runs scripts that may remove objects: the active ones are
// gathered and held first.
void Scene::DeactivateAllObjects()
{
    ObjectList active;
    HoldActiveObjects(active);
    for (uint32_t i = 0; i < active.GetCount(); ++i)
    {
        if (active[i]->GetState() & Object::kStateActive)
        {
            active[i]->ClearStateFlag(Object::kStateActive);
            active[i]->Deactivate();
        }
        active[i]->Release();
    }
}

void Scene::RemoveAllViewCameras()
{
    for (uint32_t i = 0; i < m_viewCameras.GetCount(); ++i)
        m_viewCameras[i]->Release();
    m_viewCameras.RemoveAll();
}

void Scene::AddViewCamera(Object* camera)
{
    if (camera && m_viewCameras.Add(camera) >= 0)
        camera->AddRef();
}

} // namespace EngineCore
} // namespace Orrery

// The scene's life cycle (construction, unloading, reinitialisation,
// destruction) and its frame.
#include "Scene.h"

#include "SceneDynamicsManager.h"
#include "SceneFactory.h"
#include "SceneLightmapManager.h"
#include "SceneMusicManager.h"
#include "SceneNavigationManager.h"
#include "SceneSectorManager.h"

#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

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
    if (m_lightmapManager)
        m_lightmapManager->Clear();
    if (m_sectorManager)
        m_sectorManager->Clear();
    if (m_musicManager)
        m_musicManager->Clear();
    DestroyAllObjects();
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
    m_updated = false;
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
    m_updated = false;
    Log::MessageF(kLogCategoryNone, "Scene '%s' reinitialized", m_name.GetBuffer());
}

bool Scene::Preload(const Array<String, kMemCategoryMisc>*, uint32_t) { return false; }

void Scene::StopPreloading(bool) { m_preloadingStopped = true; }

void Scene::SetActiveCamera(Object* camera)
{
    if (camera == m_activeCamera)
        return;
    ReplaceReference(m_activeCamera, camera);
    if (camera)
        ApplyCameraDistanceFades();
}

// Fading kinds only: cameras, sensors, occluders and colliders draw nothing.
void Scene::ApplyCameraDistanceFades()
{
    if (!m_activeCamera)
        return;
    const uint32_t fadingKinds = Object::kTypeGroup | Object::kTypeLight | Object::kTypeSfx | Object::kTypeShape |
                                 Object::kTypeReflector | Object::kTypeProjector;
    // The fade step that lands every fade at its end value at once.
    const float landingStep = 1000.0f;
    Vector3 eye;
    m_activeCamera->GetTransform().GetGlobalTranslation(eye);
    for (uint32_t i = 0; i < m_objects.GetCount(); ++i)
    {
        Object* object = m_objects.GetValueAt(i);
        if ((object->GetTypeMask() & fadingKinds) && (object->GetFlags() & Object::kFlagDistanceClipping))
            object->UpdateDistanceFade((object->GetBoundingSphere().center - eye).Length(), landingStep);
    }
}

void Scene::SetPaused(bool paused)
{
    if (paused)
    {
        // A scene already paused has parked its messages, or will at its next
        // update: parking again is not asked for.
        if (!IsPaused())
            m_flags |= kFlagPaused | kFlagMessagesNotParked;
        return;
    }
    m_flags &= ~static_cast<uint32_t>(kFlagPaused | kFlagMessagesNotParked);
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    // Without a game the parked messages wait for the next resume.
    if (game && game->GetMessageManager())
        game->GetMessageManager()->RestoreParkedMessages(m_parkedMessages);
}

void Scene::ParkMessagesIfPaused()
{
    if ((m_flags & kFlagMessagesNotParked) == 0)
        return;
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    if (game && game->GetMessageManager())
        game->GetMessageManager()->ParkObjectMessages(m_parkedMessages);
    m_flags &= ~static_cast<uint32_t>(kFlagMessagesNotParked);
}

void Scene::HoldActiveObjects(Array<Object*, kMemCategoryObjects>& active) const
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

void Scene::RunHeldObjects(Array<Object*, kMemCategoryObjects>& active, float dt)
{
    // Whatever ends the walk, the references still held go.
    struct Releaser
    {
        Array<Object*, kMemCategoryObjects>& held;
        uint32_t next = 0;
        ~Releaser()
        {
            for (uint32_t i = next; i < held.GetCount(); ++i)
                held[i]->Release();
            held.RemoveAll(false, false);
        }
    } releaser{active};
    for (; releaser.next < active.GetCount(); ++releaser.next)
    {
        Object* object = active[releaser.next];
        if (object->GetScene() == this && (object->GetState() & Object::kStateActive))
            object->RunOneFrame(dt, object == m_activeCamera ? nullptr : m_activeCamera);
        object->Release();
    }
}

// Deactivation runs scripts that may remove objects: the active ones are
// gathered and held first.
void Scene::DeactivateAllObjects()
{
    Array<Object*, kMemCategoryObjects> active;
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

// Object frames run scripts that may remove objects: the active ones are
// gathered and held first.
void Scene::Update(float frameTime, uint32_t frameCounter)
{
    if (m_updated && m_updatedFrame == frameCounter)
        return;
    m_updated = true;
    m_updatedFrame = frameCounter;
    ParkMessagesIfPaused();
    if (IsPaused())
        return;
    if (m_walking)
    {
        Array<Object*, kMemCategoryObjects> active;
        HoldActiveObjects(active);
        RunHeldObjects(active, frameTime);
        return;
    }
    // Held, so that a script that lets the scene go cannot free the walk's
    // storage under it.
    struct WalkGuard
    {
        Scene& scene;
        ~WalkGuard()
        {
            scene.m_walking = false;
            scene.Release();
        }
    };
    AddRef();
    m_walking = true;
    WalkGuard guard{*this};
    HoldActiveObjects(m_walk);
    RunHeldObjects(m_walk, frameTime);
}

} // namespace EngineCore
} // namespace Orrery

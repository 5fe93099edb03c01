#include "Scene.h"

#include "SceneFactory.h"

#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

Scene::~Scene()
{
    RemoveAllObjects();
    SetActiveCamera(nullptr);
    RemoveAllViewCameras();
    if (SceneFactory* factory = Kernel::GetInstance()->GetSceneFactory())
        factory->RemoveScene(this);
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

bool Scene::AddObject(Object* object)
{
    // Many objects added in a row must not copy the table once per step.
    if (object)
        m_objects.DoubleWhenFull();
    if (!object || !m_objects.Add(object->GetID(), object))
        return false;
    // The object's scene link holds the scene's reference.
    object->SetScene(this);
    return true;
}

void Scene::RemoveObject(Object* object, bool)
{
    uint32_t index;
    if (!object || !m_objects.SearchIndex(object->GetID(), index) || m_objects.GetValueAt(index) != object)
    {
        Log::WarningF(kLogCategoryNone, "Trying to remove an object which is not in the scene (ID:%x)",
                      object ? object->GetID() : 0u);
        return;
    }
    m_objects.RemoveAt(index);
    if (m_activeCamera == object)
        SetActiveCamera(nullptr);
    // Drops the scene's reference, which may destroy the object.
    object->SetScene(nullptr);
}

Object* Scene::FindObject(uint32_t objectID) const
{
    uint32_t index;
    return m_objects.SearchIndex(objectID, index) ? m_objects.GetValueAt(index) : nullptr;
}

void Scene::SetActiveCamera(Object* camera)
{
    ReplaceReference(m_activeCamera, camera);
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
void Scene::DeactivateObjects()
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

bool Scene::Preload(const Array<String, kMemCategoryMisc>*, uint32_t) { return false; }

void Scene::StopPreloading(bool) {}

void Scene::Reinit()
{
    for (uint32_t i = 0; i < m_objects.GetCount(); ++i)
        m_objects.GetValueAt(i)->Reinit();
    m_updated = false;
    Log::MessageF(kLogCategoryNone, "Scene '%s' reinitialized", m_name.GetBuffer());
}

void Scene::ReleaseReferences(bool) { m_referencesReleased = true; }

void Scene::Reset()
{
    RemoveAllObjects();
    SetActiveCamera(nullptr);
    RemoveAllViewCameras();
    m_flags = 0;
    // Messages of the scene's previous run are not for the next one.
    m_parkedMessages.SetSize(0);
    m_loaded = false;
    m_updated = false;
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

void Scene::RemoveAllObjects()
{
    // Released last to first, so that a release that reaches back into the
    // scene finds the table already without the object.
    while (m_objects.GetCount() != 0)
    {
        uint32_t last = m_objects.GetCount() - 1;
        Object* object = m_objects.GetValueAt(last);
        m_objects.RemoveAt(last);
        if (m_activeCamera == object)
            SetActiveCamera(nullptr);
        object->SetScene(nullptr);
    }
}

} // namespace EngineCore
} // namespace Orrery

// A scene: the objects, settings and managers of one loaded "scn" file.
// Scene layer; reference counted, made by the SceneFactory (listed there
// until destroyed) and held by the games that reference it. So far it holds
// its identity, its objects by identifier, its active camera, the users in it
// and the game's messages parked while it is paused; no scene file is read
// yet, so a scene is never loaded. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class Object;

class Scene : public RefCounter
{
public:
    enum Flag : uint32_t
    {
        kFlagPaused = 0x10,
        kFlagMessagesNotParked = 0x20
    };

    typedef IntegerHashTable<uint32_t, kMemCategoryMisc> UserTable;

    Scene() = default;
    // Releases its objects and camera and leaves the scene factory's list.
    ~Scene() override;
    // The last reference destroys the scene and frees its Memory block.
    void Release() override;

    // The CRC-32 of the scene's name; 0 names no scene.
    uint32_t GetID() const { return m_id; }
    void SetID(uint32_t id) { m_id = id; }
    const String& GetName() const { return m_name; }
    // Also sets the identifier from the name.
    void SetName(const String& name);

    bool IsLoaded() const { return m_loaded; }
    void SetLoaded(bool loaded) { m_loaded = loaded; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }

    // The identifiers of the users in the scene, each its own value.
    UserTable& GetUsers() { return m_users; }
    void AddUser(uint32_t userID) { m_users.Add(userID, userID); }
    void RemoveUser(uint32_t userID) { m_users.Remove(userID); }

    // The game's object messages parked while the scene is paused.
    Buffer& GetParkedMessages() { return m_parkedMessages; }
    bool IsPaused() const { return (m_flags & kFlagPaused) != 0; }
    // Pausing marks the scene paused with its messages not yet parked (a
    // paused scene stays as it is); resuming clears both and gives the parked
    // messages back to the current game's message queue, with their
    // remaining delays.
    void SetPaused(bool paused);
    // The first step of the scene's update: once after a pause, the current
    // game's object messages are parked here (whatever the queue answers).
    void ParkMessagesIfPaused();

    // Retains the object and files it under its own identifier; false when
    // one of that identifier is there already or the table cannot grow.
    bool AddObject(Object* object);
    // Releases the object (its group children come with the objects'
    // hierarchy; recursive has nothing to walk yet).
    void RemoveObject(Object* object, bool recursive);
    Object* FindObject(uint32_t objectID) const;
    uint32_t GetObjectCount() const { return m_objects.GetCount(); }
    Object* GetObjectAt(uint32_t index) const { return m_objects.GetValueAt(index); }

    // Every active object is marked inactive and deactivated.
    void DeactivateObjects();

    // The scene's frame: messages parked after a pause, then one frame of
    // every active object (its AI). Dynamics, activation zones, sensors,
    // ocean and music come with the scene's managers. A paused scene parks
    // and stops there. Runs once per frame counter, however many local users
    // share the scene; a reset or reinit forgets the last one.
    void Update(float frameTime, uint32_t frameCounter);
    // One step of a preload; none ever starts yet, so there is nothing to do.
    void UpdatePreloading() {}

    // No scene file can be read yet: a preload never starts (false) and the
    // progress is 1 for a loaded scene, else 0.
    bool Preload(const Array<String, kMemCategoryMisc>* additionalModels, uint32_t maxFilesPerFrame);
    void StopPreloading(bool releaseGathered);
    float GetPreloadingProgress() const { return m_loaded ? 1.0f : 0.0f; }

    // Retains the new camera, releases the old one.
    void SetActiveCamera(Object* camera);
    Object* GetActiveCamera() const { return m_activeCamera; }
    // The cameras of the users viewing the scene in this frame's drawing,
    // the viewing user's first; each retained until the list is emptied.
    void RemoveAllViewCameras();
    void AddViewCamera(Object* camera);
    uint32_t GetViewCameraCount() const { return m_viewCameras.GetCount(); }
    Object* GetViewCameraAt(uint32_t index) const { return m_viewCameras[index]; }

    // Reinitialises every object, then logs it.
    void Reinit();
    // The scene holds no resource or model lists yet; it only remembers that
    // they are released.
    void ReleaseReferences(bool all);
    bool AreReferencesReleased() const { return m_referencesReleased; }
    // Removes every object, clears the camera, the flags and the parked
    // messages; not loaded.
    void Reset();

private:
    // Appends the active objects, one reference each, which the caller releases.
    void HoldActiveObjects(Array<Object*, kMemCategoryObjects>& active) const;
    // Runs the frame of each held object still active in this scene and
    // releases them all, leaving active empty with its block kept.
    void RunHeldObjects(Array<Object*, kMemCategoryObjects>& active, float dt);
    void RemoveAllObjects();

    uint32_t m_id = 0;
    String m_name;
    bool m_loaded = false;
    bool m_referencesReleased = false;
    uint32_t m_flags = 0;
    UserTable m_users;
    Buffer m_parkedMessages;
    IntegerHashTable<Object*, kMemCategoryObjects> m_objects;
    Object* m_activeCamera = nullptr;
    Array<Object*, kMemCategoryObjects> m_viewCameras;
    bool m_updated = false;
    uint32_t m_updatedFrame = 0;
    // The objects of the frame's walk, kept from frame to frame so that the
    // walk allocates nothing once grown; an update started during the walk
    // gathers into an array of its own.
    Array<Object*, kMemCategoryObjects> m_walk;
    bool m_walking = false;
};

} // namespace EngineCore
} // namespace Orrery

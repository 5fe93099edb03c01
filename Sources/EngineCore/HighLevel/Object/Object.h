// A scene object: attributes, transform, hierarchy and controllers. Object
// layer; reference counted, made by the ObjectFactory and held by its scene,
// its parent and the game's runtime-object table. So far it holds its
// identity (identifier, scene, model name), its flags, type mask and state
// bits, its transform and its AI controller.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Transform.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIController;
class Scene;

class Object : public RefCounter
{
public:
    enum StateFlag : uint8_t
    {
        kStateActive = 0x1,
        kStateBeingDestroyed = 0x2 // a reference to it resolves to nothing
    };
    enum Flag : uint32_t
    {
        kFlagTransient = 0x4, // not saved with its scene
        kFlagHasAIController = 0x40,
        kFlagReceivesEventsWhenInactive = 0x8000
    };
    enum TypeMask : uint32_t
    {
        kTypeCamera = 0x1,
        kTypeGroup = 0x2
    };

    // Takes the next serial number; the transform inherits all of its parent's placement.
    Object();
    // Deletes the AI controller; no script runs.
    ~Object() override;
    // The last reference destroys the object and frees its Memory block.
    void Release() override;

    // Runtime objects have the high bit set; lower identifiers come from
    // scene files and are unique only within their scene.
    uint32_t GetID() const { return m_id; }
    void SetID(uint32_t id) { m_id = id; }
    // Null outside scenes; not retained.
    Scene* GetScene() const { return m_scene; }
    void SetScene(Scene* scene) { m_scene = scene; }
    const String& GetModelName() const { return m_modelName; }

    // A process-wide number, never 0, that no other live object has. AI
    // messages carry it instead of the object's address.
    uint32_t GetSerialNumber() const { return m_serialNumber; }
    // The live object of that serial number; null for 0 or a gone object.
    static Object* FindBySerialNumber(uint32_t serialNumber);
    void SetModelName(const String& name) { m_modelName = name; }

    // Its placement; the object owns it.
    Transform& GetTransform() { return m_transform; }
    const Transform& GetTransform() const { return m_transform; }

    uint8_t GetState() const { return m_state; }
    void SetStateFlag(uint8_t flag) { m_state = static_cast<uint8_t>(m_state | flag); }
    void ClearStateFlag(uint8_t flag) { m_state = static_cast<uint8_t>(m_state & ~flag); }
    bool IsBeingDestroyed() const { return (m_state & kStateBeingDestroyed) != 0; }

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    uint32_t GetTypeMask() const { return m_typeMask; }
    void SetTypeMask(uint32_t mask) { m_typeMask = mask; }

    // Null without one.
    AIController* GetAIController() const { return m_aiController; }
    // Makes the controller owned by this object and sets kFlagHasAIController;
    // true when there is one afterwards.
    bool CreateAIController();
    // Its instances go without running any script.
    void DestroyAIController();

    // The AI controller's instances rebuild and initialise again.
    void Reinit();
    // Active state first, so that an instance initialising here sees it.
    void Activate();
    void Deactivate();
    // The AI controller's frame while the object has one.
    void RunOneFrame();

private:
    uint32_t m_id = 0;
    uint32_t m_serialNumber = 0;
    Scene* m_scene = nullptr;
    String m_modelName;
    uint32_t m_flags = 0;
    uint32_t m_typeMask = 0;
    AIController* m_aiController = nullptr;
    Transform m_transform;
    uint8_t m_state = 0;
};

} // namespace EngineCore
} // namespace Orrery

// An object's sound controller: plays the sounds of its sound bank, placed
// at the object. Sound layer; created by its object (memory category
// "Sounds") and deleted with it. Holds one reference on its bank. Only the
// bank, the spatialization settings and their record section so far:
// playing calls do nothing. Main thread only.
#pragma once

#include "EngineCore/Kernel/ResourceRef.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class Object;
class SoundBank;

class SoundController
{
public:
    enum Flag : uint32_t
    {
        kFlagSpatialization = 0x2,
        kFlagVelocityTracking = 0x4
    };

    SoundController() = default;
    ~SoundController();
    SoundController(const SoundController&) = delete;
    SoundController& operator=(const SoundController&) = delete;

    Object* GetOwnerObject() const { return m_ownerObject; }
    void SetOwnerObject(Object* object) { m_ownerObject = object; }

    // Forgets stopped channels; spatialized channels follow the object.
    void Update(float dt);
    // Restarts the channels that deactivation stopped, where they were.
    void OnActivate();
    // Stops the playing channels, remembering their positions.
    void OnDeactivate();
    // The object moved: spatialized channels move with it.
    void OnObjectUpdate();
    // Stops every channel and resets its values.
    void Reinit();

    // Releases the old bank and retains the new one (null: none).
    void SetSoundBank(SoundBank* bank);
    SoundBank* GetSoundBank() const { return m_soundBank; }
    uint32_t GetFlags() const { return m_flags; }
    void EnableSpatialization(bool enable);
    void EnableVelocityTracking(bool enable);
    // Kept at 1e-6 or more.
    void SetSpatializationReferenceDistance(float distance);
    void SetSpatializationRolloffFactor(float factor);
    float GetSpatializationReferenceDistance() const { return m_referenceDistance; }
    float GetSpatializationRolloffFactor() const { return m_rolloffFactor; }

    // Reads the controller section of an object record of that version; the
    // bank resolves against the current loading path. False when the
    // section is cut.
    bool Load(File& file, uint8_t recordVersion);
    bool Save(File& file) const;
    // The bank (type 18 or every type) and what it references; true when
    // anything was added.
    bool SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly) const;

private:
    Object* m_ownerObject = nullptr;
    SoundBank* m_soundBank = nullptr;
    uint32_t m_flags = 0;
    float m_referenceDistance = 1.0f;
    float m_rolloffFactor = 1.0f;
};

} // namespace EngineCore
} // namespace Orrery

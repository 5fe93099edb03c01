// An object's sound controller: plays the sounds of the object's sound bank
// by index on the sound device's channels, placed at the object, with a
// Doppler velocity from its motion; stops its channels when the object
// leaves the active set and restarts them where they were when it comes
// back. Sound layer; created by its object on demand (memory category
// "Sounds") and deleted with it. Holds one reference on its bank. Main
// thread only.
#pragma once

#include "EngineCore/Kernel/ResourceRef.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class File;
class Object;
class SNDDevice;
class SoundBank;

class SoundController
{
public:
    enum Flag : uint32_t
    {
        kFlagSpatialization = 0x2,
        kFlagDopplerEffect = 0x4
    };

    // What the controller keeps of one sound index.
    struct SoundInfo
    {
        int32_t channel = -1; // device channel handle, -1 = none
        float volume = 1.0f;
        float pitch = 1.0f;
        float priority = 1.0f;
        float progress = 0.0f; // 0..1, kept while the object is inactive
        uint8_t loop = 0;
        uint8_t paused = 0;
        uint8_t pending = 0; // stopped by deactivation, restarts on activation
    };
    // Records only for the indices used, keyed by index: a bank's indices
    // can be large and sparse.
    typedef IntegerHashTable<SoundInfo, kMemCategorySounds> SoundInfoTable;

    SoundController() = default;
    // Stops the looping channels, which would otherwise play on for ever
    // and keep their sources; the others finish on their own.
    ~SoundController();
    SoundController(const SoundController&) = delete;
    SoundController& operator=(const SoundController&) = delete;

    Object* GetOwnerObject() const { return m_ownerObject; }
    void SetOwnerObject(Object* object) { m_ownerObject = object; }

    // Releases the old bank and retains the new one (null: none).
    void SetSoundBank(SoundBank* bank);
    SoundBank* GetSoundBank() const { return m_soundBank; }

    // The playing operations take a sound index of the bank; without a bank,
    // at or above its index bound, or on a hole, they do nothing. While the
    // object is inactive (pending records) they change what is restored.
    // A sound already playing is not restarted; a paused one resumes.
    void Play(uint32_t index, float volume, bool loop, float priority);
    void Pause(uint32_t index);
    void Resume(uint32_t index);
    // A pending sound will not restart.
    void Stop(uint32_t index);
    void SetVolume(uint32_t index, float volume);
    void SetPitch(uint32_t index, float pitch);
    void SetPlaybackProgress(uint32_t index, float progress);
    // Pending counts as playing.
    bool IsPlaying(uint32_t index) const;
    bool IsPaused(uint32_t index) const;
    // 0..1; a pending sound answers where it will restart.
    float GetPlaybackProgress(uint32_t index) const;

    void EnableSpatialization(bool enable);
    // Zeroes the tracked motion; disabling also stills the playing channels.
    void EnableDopplerEffect(bool enable);
    // Kept at 1e-6 or more; applied to the playing channels while
    // spatialization is on.
    void SetSpatializationReferenceDistance(float distance);
    void SetSpatializationRolloffFactor(float factor);
    uint32_t GetFlags() const { return m_flags; }
    float GetSpatializationReferenceDistance() const { return m_referenceDistance; }
    float GetSpatializationRolloffFactor() const { return m_rolloffFactor; }
    const Vector3& GetVelocity() const { return m_velocity; }
    // Null when the index was never used.
    const SoundInfo* GetSoundInfo(uint32_t index) const;

    // The object's transform changed: spatialized channels move with it.
    void OnObjectUpdate();
    // Once per frame: forgets ended channels and, with spatialization and
    // Doppler on, gives the channels the object's velocity.
    void RunOneFrame(float dt);
    // Stops every channel and resets its values.
    void Reinit();
    // Restarts the channels that deactivation stopped, where they were.
    void OnObjectActivate();
    // Stops the playing channels, remembering their progress.
    void OnObjectDeactivate();

    // Reads the controller section of an object record of that version; the
    // bank resolves against the current loading path. False when the
    // section is cut.
    bool Load(File& file, uint8_t recordVersion);
    bool Save(File& file) const;
    // The bank (type 18 or every type) and what it references; true when
    // anything was added.
    bool GetReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly) const;

private:
    // Pauses or resumes one sound: kept for a waiting sound, sent to a
    // playing channel whose state differs.
    void SetPaused(uint32_t index, bool paused);
    bool IsOn(uint32_t flag) const { return (m_flags & flag) != 0; }
    // The record of an index of the bank, made on first use; null without a
    // bank, at or above its bound, or when no record can be made.
    SoundInfo* Prepare(uint32_t index);
    SoundInfo* Find(uint32_t index);
    Vector3 GetObjectPosition() const;

    Object* m_ownerObject = nullptr;
    SoundBank* m_soundBank = nullptr;
    uint32_t m_flags = 0;
    SoundInfoTable m_soundInfos;
    float m_referenceDistance = 1.0f;
    float m_rolloffFactor = 1.0f;
    Vector3 m_lastPosition;
    Vector3 m_velocity;
};

} // namespace EngineCore
} // namespace Orrery

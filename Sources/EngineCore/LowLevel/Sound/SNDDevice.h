// The sound device: audio back-ends, channels, listener, volumes and
// microphone capture. Sound layer; owned by the Kernel, created at its
// initialisation, shut down and deleted at its shutdown. It starts
// uninitialised; the client host initialises it before a game loads.
#pragma once

#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace LumoX {
class AudioBackend;
class Plugin;
} // namespace LumoX

namespace Orrery {
namespace EngineCore {

class SNDDevice
{
public:
    SNDDevice() = default;
    // Shuts down first when still initialised.
    ~SNDDevice();
    SNDDevice(const SNDDevice&) = delete;
    SNDDevice& operator=(const SNDDevice&) = delete;

    bool IsInitialized() const { return m_initialized; }
    // Stops capture and analysis and shuts the back-end down; true, also when
    // there was nothing to shut down.
    bool Shutdown();

    // Clamped to 0..1; kept while no back-end plays.
    void SetMasterVolume(float volume);
    float GetMasterVolume() const { return m_masterVolume; }
    bool IsSpatializationEnabled() const { return m_spatialization; }
    void SetSpatializationEnabled(bool enabled) { m_spatialization = enabled; }

    // Audio back-ends offered by native plug-ins (SNDDeviceBackends.cpp);
    // the plug-ins own them.
    enum : uint32_t { kBackendSlotCount = 8 };
    // Takes the plug-in's back-ends into free slots and selects the first one
    // taken when none is selected; a back-end finding no slot is logged.
    // True in every case.
    bool RegisterBackends(LumoX::Plugin* plugin);
    // Selects none and empties every slot.
    void UnregisterBackends();
    // The registered back-end of that name; an empty name selects none.
    // False, keeping the selection, when no back-end has that name.
    bool SelectBackend(const char* name);
    LumoX::AudioBackend* GetSelectedBackend() const { return m_selectedBackend; }
    // Null for an empty slot or one past the slots.
    LumoX::AudioBackend* GetBackendAt(uint32_t slot) const;

    // Muting silences every channel without losing the volumes.
    void SetMuted(bool muted) { m_muted = muted; }
    bool IsMuted() const { return m_muted; }
    // Suspends or resumes the audio output, as when the application leaves
    // or regains the foreground; logs "Audio device suspended" or "Audio
    // device resumed".
    void Suspend(bool suspend);
    bool IsSuspended() const { return m_suspended; }
    // Ends microphone recording and diffusion and turns capture off.
    void StopCapture() { m_capturing = false; }
    bool IsCapturing() const { return m_capturing; }

    // The frame step with the listener's placement (global space). The
    // listener is kept for the back-end; none plays yet.
    void Update(const Vector3& position, const Vector3& direction, const Vector3& up);
    const Vector3& GetListenerPosition() const { return m_listenerPosition; }
    const Vector3& GetListenerDirection() const { return m_listenerDirection; }
    const Vector3& GetListenerUp() const { return m_listenerUp; }

private:
    LumoX::AudioBackend* m_backends[kBackendSlotCount] = {};
    LumoX::AudioBackend* m_selectedBackend = nullptr;
    bool m_initialized = false;
    bool m_spatialization = true;
    bool m_muted = false;
    bool m_suspended = false;
    // Nothing starts capture yet: no microphone back-end exists.
    bool m_capturing = false;
    float m_masterVolume = 1.0f;
    Vector3 m_listenerPosition{0.0f, 0.0f, 0.0f};
    Vector3 m_listenerDirection{0.0f, 0.0f, -1.0f};
    Vector3 m_listenerUp{0.0f, 1.0f, 0.0f};
};

} // namespace EngineCore
} // namespace Orrery

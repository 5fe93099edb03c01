#include "SNDDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

SNDDevice::~SNDDevice()
{
    if (m_initialized)
        Shutdown();
}

bool SNDDevice::Shutdown()
{
    // No back-end can be started yet, so an initialised device has nothing
    // more to release than its flag.
    m_initialized = false;
    return true;
}

void SNDDevice::SetMasterVolume(float volume)
{
    // NaN fails both tests and becomes silence.
    m_masterVolume = volume > 0.0f ? (volume < 1.0f ? volume : 1.0f) : 0.0f;
}

void SNDDevice::Update(const Vector3& position, const Vector3& direction, const Vector3& up)
{
    m_listenerPosition = position;
    m_listenerDirection = direction;
    m_listenerUp = up;
}

void SNDDevice::Suspend(bool suspend)
{
    m_suspended = suspend;
    Log::Message(kLogCategorySound, suspend ? "Audio device suspended" : "Audio device resumed");
}

} // namespace EngineCore
} // namespace Orrery

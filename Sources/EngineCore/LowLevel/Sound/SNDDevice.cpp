#include "SNDDevice.h"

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

} // namespace EngineCore
} // namespace Orrery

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

} // namespace EngineCore
} // namespace Orrery

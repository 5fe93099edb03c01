#include "VIDDevice.h"

namespace Orrery {
namespace EngineCore {

VIDDevice::~VIDDevice() { StopCapture(); }

void VIDDevice::StopCapture() { m_captureRunning = false; }

} // namespace EngineCore
} // namespace Orrery

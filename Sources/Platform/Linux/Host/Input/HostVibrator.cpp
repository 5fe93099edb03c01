/*
 * Hooks a static function into the engine's input device, so that a vibration request ends as a
 * log message and a call record line; uninstalling sets the hook to null.
 */
#include "HostVibrator.h"

#include "../Process/HostCallRecord.h"

#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace Platform {

void HostVibrator::Install() { EngineCore::INPDevice::SetVibrateFunction(&Vibrate); }

void HostVibrator::Uninstall() { EngineCore::INPDevice::SetVibrateFunction(nullptr); }

void HostVibrator::Vibrate()
{
    EngineCore::Log::Message(EngineCore::kLogCategoryNone, "Vibration requested: this machine has no vibrator");
    HostCallRecord::Add("Vibrator.Vibrate()");
}

} // namespace Platform
} // namespace Orrery

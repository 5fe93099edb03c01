#include "AIScriptAPI_Sensor.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace SensorPackage.

#include "Generated/AIScriptAPI_SensorTable.inc"

} // namespace EngineCore
} // namespace Orrery

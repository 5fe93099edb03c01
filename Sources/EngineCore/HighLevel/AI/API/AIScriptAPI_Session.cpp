#include "AIScriptAPI_Session.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace SessionPackage.

#include "Generated/AIScriptAPI_SessionTable.inc"

} // namespace EngineCore
} // namespace Orrery

#include "AIScriptAPI_Sound.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace SoundPackage.

#include "Generated/AIScriptAPI_SoundTable.inc"

} // namespace EngineCore
} // namespace Orrery

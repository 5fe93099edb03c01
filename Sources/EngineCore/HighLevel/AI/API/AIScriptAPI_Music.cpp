#include "AIScriptAPI_Music.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace MusicPackage.

#include "Generated/AIScriptAPI_MusicTable.inc"

} // namespace EngineCore
} // namespace Orrery

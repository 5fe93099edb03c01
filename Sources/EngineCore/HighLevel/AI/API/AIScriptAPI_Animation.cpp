#include "AIScriptAPI_Animation.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace AnimationPackage.

#include "Generated/AIScriptAPI_AnimationTable.inc"

} // namespace EngineCore
} // namespace Orrery

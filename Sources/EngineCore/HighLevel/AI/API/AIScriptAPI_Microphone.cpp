#include "AIScriptAPI_Microphone.h"

namespace Orrery {
namespace EngineCore {

// The package's bindings go here, in namespace MicrophonePackage.

#include "Generated/AIScriptAPI_MicrophoneTable.inc"

} // namespace EngineCore
} // namespace Orrery

// The natives of the script package "microphone".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesMicrophone() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

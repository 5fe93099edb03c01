// The natives of the script package "sfx".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesSfx() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

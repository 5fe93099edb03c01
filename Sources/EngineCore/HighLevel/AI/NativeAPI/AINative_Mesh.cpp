// The natives of the script package "mesh".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesMesh() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

// The natives of the script package "debug".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesDebug() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

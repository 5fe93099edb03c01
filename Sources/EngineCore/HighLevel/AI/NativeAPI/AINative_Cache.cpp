// The natives of the script package "cache".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesCache() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

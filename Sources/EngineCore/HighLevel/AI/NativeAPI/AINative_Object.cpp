// The natives of the script package "object".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesObject() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

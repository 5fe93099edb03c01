// The natives of the script package "string".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesString() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

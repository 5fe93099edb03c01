// The natives of the script package "object": AI models, variables and events.
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesObjectAI() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

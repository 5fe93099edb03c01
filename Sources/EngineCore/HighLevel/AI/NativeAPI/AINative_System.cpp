// The natives of the script package "system".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesSystem() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

// The natives of the script package "session".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesSession() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

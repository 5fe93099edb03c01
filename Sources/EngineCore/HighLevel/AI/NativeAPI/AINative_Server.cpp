// The natives of the script package "server".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesServer() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

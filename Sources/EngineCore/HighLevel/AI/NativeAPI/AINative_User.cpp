// The natives of the script package "user".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesUser() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

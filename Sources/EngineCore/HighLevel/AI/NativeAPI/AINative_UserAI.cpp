// The natives of the script package "user": events and AI models.
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesUserAI() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

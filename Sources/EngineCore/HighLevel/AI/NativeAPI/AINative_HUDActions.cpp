// The natives of the script package "hud": action programs, timers, running actions, picking and modal mode.
#include "AINativeHUD.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesHUDActions() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

// The natives of the script package "hud".
#include "AINativeHUD.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesHUD() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

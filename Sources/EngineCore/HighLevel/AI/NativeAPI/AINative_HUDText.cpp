// The natives of the script package "hud": component appearance, labels, edit boxes, check boxes and buttons.
#include "AINativeHUD.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesHUDText() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

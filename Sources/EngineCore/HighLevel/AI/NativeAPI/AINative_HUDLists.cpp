// The natives of the script package "hud": lists, sliders, progress bars and media components.
#include "AINativeHUD.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesHUDLists() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

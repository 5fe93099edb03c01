// The natives of the script package "projector".
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesProjector() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

// The natives of the script package "shape": per-object vertex colour buffers.
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesShapeColors() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

// The natives of the script package "shape": subset materials, map overrides, texture-coordinate transforms, movies and colour overrides.
#include "AINativeConventions.h"

namespace Orrery {
namespace EngineCore {

// Its natives join this list as they are written.
AINativeEntryList GetNativesShapeMaterials() { return {nullptr, 0}; }

} // namespace EngineCore
} // namespace Orrery

#include "HUDTree.h"

namespace Orrery {
namespace EngineCore {

// The tree holds no components, actions or timers yet.
void HUDTree::Clear(bool) {}

} // namespace EngineCore
} // namespace Orrery

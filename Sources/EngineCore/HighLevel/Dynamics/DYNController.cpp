#include "DYNController.h"

namespace Orrery {
namespace EngineCore {

void DYNController::Reinit() {}

void DYNController::NotifyObjectUpdated() {}

} // namespace EngineCore
} // namespace Orrery

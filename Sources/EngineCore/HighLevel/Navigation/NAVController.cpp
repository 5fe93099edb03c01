#include "NAVController.h"

namespace Orrery {
namespace EngineCore {

void NAVController::Update(float) {}

void NAVController::Reset() {}

} // namespace EngineCore
} // namespace Orrery

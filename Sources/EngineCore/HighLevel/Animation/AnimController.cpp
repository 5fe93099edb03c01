#include "AnimController.h"

namespace Orrery {
namespace EngineCore {

void AnimController::Update(float, Object*, bool) {}

void AnimController::Reinit() {}

} // namespace EngineCore
} // namespace Orrery

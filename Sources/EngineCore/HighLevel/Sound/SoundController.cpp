#include "SoundController.h"

namespace Orrery {
namespace EngineCore {

void SoundController::Update(float) {}

void SoundController::OnActivate() {}

void SoundController::OnDeactivate() {}

void SoundController::OnObjectUpdate() {}

void SoundController::Reinit() {}

} // namespace EngineCore
} // namespace Orrery

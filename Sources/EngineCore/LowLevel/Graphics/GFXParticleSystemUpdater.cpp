#include "GFXParticleSystemUpdater.h"

namespace Orrery {
namespace EngineCore {

GFXParticleSystemUpdater::~GFXParticleSystemUpdater() = default;

} // namespace EngineCore
} // namespace Orrery

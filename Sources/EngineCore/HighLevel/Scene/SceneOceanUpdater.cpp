#include "SceneOceanUpdater.h"

namespace Orrery {
namespace EngineCore {

SceneOceanUpdater::~SceneOceanUpdater() = default;

} // namespace EngineCore
} // namespace Orrery

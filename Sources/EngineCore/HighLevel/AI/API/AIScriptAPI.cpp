#include "AIScriptAPI.h"

namespace Orrery {
namespace EngineCore {

AIScriptAPI::~AIScriptAPI() = default;

} // namespace EngineCore
} // namespace Orrery

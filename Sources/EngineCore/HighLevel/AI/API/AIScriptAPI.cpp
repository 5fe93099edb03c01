#include "AIScriptAPI.h"

#include "AIScriptPackageAI.h"

namespace Orrery {
namespace EngineCore {

AIScriptAPI::AIScriptAPI() { AddPackage(&AIScriptPackageAI::GetInstance()); }

AIScriptAPI::~AIScriptAPI() = default;

} // namespace EngineCore
} // namespace Orrery

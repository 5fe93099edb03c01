#include "AINativeAPI.h"

namespace Orrery {
namespace EngineCore {

AINativeAPI::~AINativeAPI() = default;

bool AINativeAPI::SetFunction(uint32_t, LumoX::AIFunctionCall) { return false; }

} // namespace EngineCore
} // namespace Orrery

#include "AINativeAPI.h"

namespace Orrery {
namespace EngineCore {

AINativeAPI::~AINativeAPI() = default;

} // namespace EngineCore
} // namespace Orrery

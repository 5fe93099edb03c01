#include "ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

ScriptAPIPackage::~ScriptAPIPackage() = default;

const char* ScriptAPIPackage::GetText() const { return ""; }

} // namespace EngineCore
} // namespace Orrery

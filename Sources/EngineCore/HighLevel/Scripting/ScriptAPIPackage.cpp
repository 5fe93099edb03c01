/*
 * Gives script packages their out-of-line destructor and default empty extra text.
 */
#include "ScriptAPIPackage.h"

namespace Orrery {
namespace EngineCore {

ScriptAPIPackage::~ScriptAPIPackage() = default;

const char* ScriptAPIPackage::GetExtraText() const { return ""; }

} // namespace EngineCore
} // namespace Orrery

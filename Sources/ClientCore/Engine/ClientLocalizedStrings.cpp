#include "ClientLocalizedStrings.h"

namespace Orrery {
namespace ClientCore {

// The tables of texts are not entered yet.
void RegisterLocalizedStrings() {}

EngineCore::String GetLocalizedString(const char*, const char* key) { return EngineCore::String(key); }

} // namespace ClientCore
} // namespace Orrery

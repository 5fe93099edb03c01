// The client host's built-in user-facing texts. Client host layer; plain
// functions, main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Orrery {
namespace ClientCore {

// Enters the built-in texts into the Kernel's localisation tables; called
// when the client options are bound to the engine.
void RegisterLocalizedStrings();
// The client's own lookup: the key itself, whatever the table and language,
// since the keys are written as the English texts.
EngineCore::String GetLocalizedString(const char* table, const char* key);

} // namespace ClientCore
} // namespace Orrery

// The client host's built-in user-facing texts: loader and network errors,
// one message, menu, console, launcher and about texts in French (1),
// English (2) and a fallback language (3), and the language table (0) that
// names them. Client host layer; plain functions and a constant table,
// main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace ClientCore {

// One registration: text null means the text is the key. Texts are Latin-1
// bytes.
struct LocalizedStringRow
{
    uint32_t language;
    const char* table;
    const char* key;
    const char* text;
};

// The about lines name this project only; they are stored texts, fixed once.
extern const char* const kAboutWebLine;
extern const char* const kAboutContactLine;

// Enters every row, in registration order (the language table first, so
// that the other languages are accepted), into the Kernel's localisation
// tables; called when the client options are bound to the engine. The
// "About" version is "ver. " and the engine version.
void RegisterLocalizedStrings();
// The rows in registration order, and their count; the version row's text
// is built at registration.
const LocalizedStringRow* GetLocalizedStringRows(uint32_t& count);
// The client's own lookup: the key itself, whatever the table and language,
// since the keys are written as the English texts.
EngineCore::String GetLocalizedString(const char* table, const char* key);

} // namespace ClientCore
} // namespace Orrery

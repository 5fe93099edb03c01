// The script API's numeric constants as native values, for native code that
// passes kPlaybackModeLoop to a native function as a script would, plus one
// nil value. Native API layer; the Kernel builds the set from its script API
// right after creating it, before any script runs, and nothing changes it
// afterwards. The values live for the whole process.
#pragma once

#include "EngineCore/LumoX/LumoX.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class ScriptAPI;

namespace AINativeConstants {

struct Entry
{
    const char* package;
    const char* name;
    LumoX::AIVariable value;
};

// Fills the set from the packages' constant tables, in alphabetical package
// order; the same API always gives the same set, so a second call rewrites
// the same values. False (logged) when the set cannot hold them all.
bool Build(const ScriptAPI& api);

// Type nil, value 0.
const LumoX::AIVariable& GetNil();

uint32_t GetCount();
// Null beyond the count.
const Entry* GetAt(uint32_t index);
// Null for a name the set does not hold: unknown, or a constant that native
// code has no value for. Names repeat across packages (kStatusNone), so the
// package is part of the key. A linear search: look a value up once.
const LumoX::AIVariable* Find(const char* package, const char* name);

} // namespace AINativeConstants

} // namespace EngineCore
} // namespace Orrery

// Handle arguments and results of native functions, resolved through the
// current game's script handle table with the rules of the Lua bindings.
#pragma once

#include "EngineCore/LumoX/LumoX.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIVariable;

namespace AINativeValues {

// The engine object that a handle argument designates, when the entry is of
// the kind (an AIScriptHost::HandleKind); null for any other type, a handle 0
// or past the table, an entry of another kind or a cleared one, and whenever
// no game is current.
void* ReadHandle(const LumoX::AIVariable& argument, uint32_t kind);
template <typename T>
T* ReadHandleAs(const LumoX::AIVariable& argument, uint32_t kind)
{
    return static_cast<T*>(ReadHandle(argument, kind));
}

// A handle result for the object, appended to the current game's table; nil
// when no game is current. A failed append gives the handle 0xFFFFFFFF,
// which no later read accepts.
void WriteHandle(LumoX::AIVariable& result, uint32_t kind, void* pointer, bool owned);

// A stored engine value as a native result: numbers, texts (pool copies) and
// booleans as such; tables, hash tables and XML documents as handles to the
// stored value; an object reference as the object's handle while it is
// alive; nil otherwise.
void WriteEngineValue(LumoX::AIVariable& result, const AIVariable& value);

} // namespace AINativeValues
} // namespace EngineCore
} // namespace Orrery

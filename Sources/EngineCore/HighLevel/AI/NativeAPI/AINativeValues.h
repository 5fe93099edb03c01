// Handle arguments and results of native functions, resolved through the
// current game's script handle table with the rules of the Lua bindings.
#pragma once

#include "EngineCore/LumoX/LumoX.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIVariable;
class AINativeArguments;
class MessageManager;

namespace AIScriptAPIValues {
struct QueuedRules;
}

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

// Stores a native value into an engine value: numbers, texts ("" for a null
// text) and booleans as such; an object handle as a reference to its object,
// a table, hash table or XML handle as a deep copy; nil and unknown types as
// the empty object reference. A handle of another kind, or one that does not
// resolve, leaves the value as it was (false).
bool StoreNativeValue(AIVariable& target, const LumoX::AIVariable& value);

// Pushes arguments first .. count - 1 as arguments of the message being
// built: nil as no object, numbers, texts, booleans, object handles as their
// objects. Another handle kind (or a handle that does not resolve) and
// unknown types are skipped with their line under the rules.
void PushEventArguments(const AINativeArguments& arguments, int32_t first, MessageManager& messages,
                        const AIScriptAPIValues::QueuedRules& rules);
// Builds an event message in the current game's message manager: the event
// name at eventIndex, then the arguments after it. Returns the manager to
// send or post it with; null, nothing built, without a game.
MessageManager* BeginEventMessage(const AINativeArguments& arguments, int32_t eventIndex,
                                  const AIScriptAPIValues::QueuedRules& rules);

} // namespace AINativeValues
} // namespace EngineCore
} // namespace Orrery

// Conversions between Lua values and the engine's values that the script API
// packages share: AI variables to and from Lua (by the variable's declared
// type), the queued marshalling of event and state-change arguments into the
// message manager, the immediate conversion for handlers called at once, and
// the native conversion for plug-in functions. Script API layer; stateless,
// main thread only, inside script calls.
#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

struct lua_State;

namespace LumoX {
struct AIVariable;
}

namespace Orrery {
namespace EngineCore {

class AIInstance;
class GamePlayer;
class MessageManager;
class Object;

namespace AIScriptAPIValues {

enum : uint32_t
{
    kMaxImmediateArguments = 64,
    kMaxNativeValues = 32
};

// One script argument as the engine routines see it, whichever binding read
// it: its class and what that class carries. Readers fill it from a Lua slot
// or a native value; the routines below store, match or convert it.
struct ArgumentValue
{
    enum Class : uint8_t
    {
        kNil,
        kNumber,
        kString,
        kBoolean,
        kHandle,
        // Missing Lua slots, Lua tables and functions, unknown native types.
        kOther
    };
    Class type = kOther;
    // A number; a text that reads whole as one (blanks may follow).
    bool numeric = false;
    float number = 0.0f;
    // A text's bytes, or a number's own text when the reader was asked for
    // it; length without terminator.
    const char* text = "";
    uint32_t length = 0;
    bool boolean = false;
    // The entry a handle names; null when it names none.
    const AIScriptHost::Handle* handle = nullptr;

    // The thing of a live entry of the kind; null otherwise.
    void* HandleOf(uint32_t kind) const;
    String ToString() const;
};
// withNumberText: a number's text is made too (only a string variable
// stored from a number needs it): Lua's own, or "%g" in the native string
// pool ("" when it is full).
ArgumentValue ReadArgument(lua_State* state, int slot, bool withNumberText = false);
ArgumentValue ReadArgument(const LumoX::AIVariable& value, bool withNumberText = false);
// Whether the whole text reads as a number (only blanks after it).
bool ReadWholeNumber(const char* text, float& number);

// Stores the argument, read with its number text, when it fits the
// variable's type (a number or numeric
// text for a number, a text or number for a string, a boolean, a handle of
// the matching kind, nil for an object); false, unchanged, otherwise.
bool StoreVariable(AIVariable& variable, const ArgumentValue& value);
// A user environment value: a number, text or boolean replaces the value and
// its type; false, unchanged, otherwise.
bool StoreEnvironmentValue(AIVariable& variable, const ArgumentValue& value);
// The variable when its value is a number, text or boolean; null otherwise.
const AIVariable* ReadableEnvironmentValue(const AIVariable* variable);
// The comparison of table.contains: by the argument's class, numbers as
// 32-bit floats, texts byte for byte, nil and handles against object
// references; containers never match.
bool Matches(const ArgumentValue& value, const AIVariable& element);

// Pushes the variable's value: a number, text or boolean as it is, a table,
// hash table or XML document as a new handle, an object as a new object
// handle; nil for none, a vanished object or a type outside 1 to 7.
void PushVariable(lua_State* state, const AIVariable& variable);
// Stores the value in the slot when it fits the variable's declared type
// (a number or numeric text for a number, a text or number for a string, a
// boolean, a handle of the matching kind, nil for an object). False, the
// variable unchanged, for anything else.
bool StoreVariable(lua_State* state, int slot, AIVariable& variable);
// The getAIVariable and setAIVariable bindings (the value in valueSlot) once
// the variable is found, null when it is not: nil, and false, for none.
int ReturnVariable(lua_State* state, const AIVariable* variable);
int ReturnVariableStored(lua_State* state, int valueSlot, AIVariable* variable);

// A user environment variable's value: a number, text or boolean in the slot
// replaces the variable's value and type; false, the variable unchanged, for
// any other value.
bool StoreEnvironmentValue(lua_State* state, int slot, AIVariable& variable);
// Pushes a user environment variable's value: nil unless a number, text or
// boolean (null for none). Returns 1, the count pushed.
int ReturnEnvironmentValue(lua_State* state, const AIVariable* variable);
// Adds the distinct texts among the elements of the script table in the slot
// to the list, in element order; other elements are skipped.
void ReadDistinctTexts(lua_State* state, int slot, Array<String, kMemCategoryMisc>& texts);
// The same for a script table (AIVariable::Table) already resolved; null adds nothing.
void CollectDistinctTexts(const Array<AIVariable, kMemCategoryAI>* table, Array<String, kMemCategoryMisc>& texts);

// How a package's senders marshal what the message manager cannot carry.
struct QueuedRules
{
    // Put before the two error texts ("object.sendEvent: "); "" for none.
    const char* errorPrefix;
    // A handle that is no object handle adds an argument naming no object
    // (true), or no argument at all (false).
    bool otherHandleAsNoObject;
    // The two texts are logged as warnings instead of errors.
    bool logAsWarning;
};
// The rules of the ai package and most senders.
extern const QueuedRules kDefaultQueuedRules;
// The two texts of an argument the message manager cannot carry, and their
// line under the rules.
extern const char* const kUnsupportedHandle;
extern const char* const kUnsupportedArgument;
void Report(const QueuedRules& rules, const char* text);

// Pushes Lua slots first .. top as arguments of the message being built:
// nil as an argument naming no object, booleans, numbers, texts, object
// handles as their objects. Other values follow the rules above; the message
// still goes out with the accepted arguments.
void PushQueuedArguments(lua_State* state, int first, MessageManager& messages, const QueuedRules& rules);
// One argument of either binding, by the same rules.
void PushQueuedArgument(const ArgumentValue& value, MessageManager& messages, const QueuedRules& rules);
// Builds an event message in the current game's message manager: the event
// name in eventSlot, then the slots after it as PushQueuedArguments does.
// Returns the manager to send or post it with; null, nothing built, without.
MessageManager* BeginEventMessage(lua_State* state, int eventSlot, const QueuedRules& rules);
// Builds the event message from modelSlot + 1 on as BeginEventMessage does
// and sends it (delay null) or posts it after *delay to the target's AI model
// named in modelSlot. No target: nothing is read or built.
void QueueModelEvent(lua_State* state, const Object* target, int modelSlot, const float* delay,
                     const QueuedRules& rules, uint8_t kind);
void QueueModelEvent(lua_State* state, const GamePlayer* target, int modelSlot, const float* delay,
                     const QueuedRules& rules, uint8_t kind);
// The sendEvent ( hHandle, sModel, sEvent, ... ) and postEvent ( hHandle,
// nDelay, sModel, sEvent, ... ) bindings of a package, given its queue: the
// model slot and the delay (null: sent). Both return 0 results.
using QueueEventFunction = void (*)(lua_State* state, int modelSlot, const float* delay);
int SendModelEvent(lua_State* state, QueueEventFunction queue);
int PostModelEvent(lua_State* state, QueueEventFunction queue);

// The values handed to a handler called at once: at most
// kMaxImmediateArguments (those past it are dropped with one warning), all
// emptied again when this goes, so that their texts are freed.
class ImmediateArguments
{
public:
    explicit ImmediateArguments(const char* errorPrefix);
    ~ImmediateArguments();
    ImmediateArguments(const ImmediateArguments&) = delete;
    ImmediateArguments& operator=(const ImmediateArguments&) = delete;

    // nil as no object, numbers, texts, booleans, object handles; other
    // handles and types are skipped with an error.
    void Add(const ArgumentValue& value);
    // Runs the instance's handler with the values (no instance: nothing).
    void Call(AIInstance* instance, const String& handler);
    uint32_t GetCount() const { return m_count; }
    AIVariable* GetValues() { return m_values; }

private:
    AIVariable m_values[kMaxImmediateArguments];
    uint32_t m_count = 0;
    bool m_warned = false;
    QueuedRules m_rules;
};

// Closes the event message being built: sent (delay null) or posted after
// *delay to the target's AI model of the name (the part after its last '/').
void CloseModelEvent(MessageManager& messages, const Object* target, const char* model, const float* delay,
                     uint8_t kind);
void CloseModelEvent(MessageManager& messages, const GamePlayer* target, const char* model, const float* delay,
                     uint8_t kind);

// Converts slots first .. top, at most kMaxImmediateArguments, into out for
// a handler called at once; values that convert to nothing are skipped with
// the errors prefixed by errorPrefix. Returns the count written.
uint32_t ToImmediateArguments(lua_State* state, int first, AIVariable* out, const char* errorPrefix);
// Converts slots first .. top as ToImmediateArguments does and calls the
// instance's handler with them before returning (no instance: converted
// only); the converted texts are released afterwards.
void CallHandlerImmediately(lua_State* state, AIInstance* instance, const String& handler, int first,
                            const char* errorPrefix);

// Converts slots first .. top, at most kMaxNativeValues, into native values;
// a text points into Lua's own string, valid while the slot is. Tables and
// other types stay nil. Returns the count of slots taken.
uint32_t ToNativeArguments(lua_State* state, int first, LumoX::AIVariable* out);
// Pushes results 0 .. count - 1 (at most kMaxNativeValues) and stops at the
// first of an unknown type. Returns the count pushed.
int PushNativeResults(lua_State* state, const LumoX::AIVariable* results, int32_t count);

} // namespace AIScriptAPIValues
} // namespace EngineCore
} // namespace Orrery

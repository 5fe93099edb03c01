/*
 * Reads Lua slots and native plug-in values into one neutral form, ArgumentValue, which the other
 * routines store in AI variables, compare with table elements, queue in the message manager or
 * convert for a handler run at once. Queued events are built in a fixed order on the current
 * game's message manager: event name, further arguments, then the send or post that closes the
 * message with its target and model. Immediate calls gather their values in an ImmediateArguments
 * object that lives until the handler returns. Plug-in calls skip ArgumentValue and map straight
 * between Lua slots and native values. Handles are numbers looked up in the current AIScriptHost,
 * so they resolve only while a host is current.
 */
#include "AIScriptAPIValues.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIElements.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHostLua.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LumoX/LumoX.h"

#include <cstdlib>
#include <cstring>

namespace Orrery {
namespace EngineCore {
namespace AIScriptAPIValues {

using namespace AIScriptAPIBinding;

// A handle that is no object still takes its place as a no-object argument, so the arguments after
// it keep their positions.
const QueuedRules kDefaultQueuedRules = {"", true, false};

const char* const kUnsupportedHandle = "Unsupported handle argument type : only use object handles";
const char* const kUnsupportedArgument = "Unsupported argument : please contact support (because it should be)";

// The text goes in as an argument of the "%s%s" format, not as the format itself, so a percent
// sign in a prefix is printed as it stands.
void Report(const QueuedRules& rules, const char* text)
{
    if (rules.logAsWarning)
        Log::WarningF(kLogCategoryScripting, "%s%s", rules.errorPrefix, text);
    else
        Log::ErrorF(kLogCategoryScripting, "%s%s", rules.errorPrefix, text);
}

namespace {

// Hands over scene and object ids, not the pointer. An object outside any scene gets scene id 0,
// and a null object gives the pair 0, 0, the same reference that nil stores.
void SetObjectReference(AIVariable& variable, const Object* object)
{
    const uint32_t sceneID = object && object->GetScene() ? object->GetScene()->GetID() : 0;
    variable.SetObjectReference(sceneID, object ? object->GetID() : 0);
}

// Handle-valued stores: the value must be a handle of the variable's kind.
bool StoreHandleValue(const ArgumentValue& value, AIVariable& variable)
{
    switch (variable.GetType())
    {
    case AIVariable::kTypeTable:
    {
        // Copied into the variable's own table, which handles given out
        // earlier in the call still point to.
        auto* source = static_cast<AIVariable::Table*>(value.HandleOf(AIScriptHost::kHandleTable));
        AIVariable::Table* target = variable.GetTableValue();
        // A handle of another kind, or an entry holding no pointer, gives a null source, and the
        // store is refused before the target is touched.
        return source && target && AIScriptAPIElements::ReplaceTable(*target, *source);
    }
    case AIVariable::kTypeHashTable:
    {
        auto* source = static_cast<AIVariable::HashTable*>(value.HandleOf(AIScriptHost::kHandleHashTable));
        AIVariable::HashTable* target = variable.GetHashTableValue();
        return source && target && AIScriptAPIElements::ReplaceHashTable(*target, *source);
    }
    case AIVariable::kTypeXML:
        return AIScriptAPIElements::ReplaceXML(variable.GetXMLValue(),
                                               static_cast<XMLObject*>(value.HandleOf(AIScriptHost::kHandleXML)));
    case AIVariable::kTypeObject:
        // Tested before the handle lookup because nil carries no handle: HandleOf would return
        // null and the store would be refused instead of clearing the reference.
        if (value.type == ArgumentValue::kNil)
        {
            variable.SetObjectReference(0, 0);
            return true;
        }
        if (const Object* object = static_cast<const Object*>(value.HandleOf(AIScriptHost::kHandleObject)))
        {
            SetObjectReference(variable, object);
            return true;
        }
        // A handle that names no object is refused, not treated as nil, so the variable keeps its
        // earlier reference.
        return false;
    // StoreVariable deals with numbers, strings and booleans itself; other types without a case
    // here, kTypeNil among them, accept no value.
    default:
        return false;
    }
}
} // namespace

void PushVariable(lua_State* state, const AIVariable& variable)
{
    switch (variable.GetType())
    {
    case AIVariable::kTypeNumber:
        PushNumber(state, variable.GetNumberValue());
        break;
    case AIVariable::kTypeString:
        PushText(state, variable.GetStringValue());
        break;
    case AIVariable::kTypeBoolean:
        PushBoolean(state, variable.GetBooleanValue());
        break;
    // The handle gets the variable's own table, not a copy, so a script holding it works on the
    // variable's content. The same goes for hash tables and XML below.
    case AIVariable::kTypeTable:
        PushHandle(state, AIScriptHost::kHandleTable, variable.GetTableValue());
        break;
    case AIVariable::kTypeObject:
        PushHandle(state, AIScriptHost::kHandleObject, variable.GetObjectValue());
        break;
    case AIVariable::kTypeHashTable:
        PushHandle(state, AIScriptHost::kHandleHashTable, variable.GetHashTableValue());
        break;
    case AIVariable::kTypeXML:
        PushHandle(state, AIScriptHost::kHandleXML, variable.GetXMLValue());
        break;
    // One value must be pushed even here, since ReturnVariable and ReturnEnvironmentValue report
    // one result to Lua.
    default:
        lua_pushnil(state);
        break;
    }
}

// Callers cast the returned pointer to the type that belongs to the kind, so this comparison is
// what makes their casts valid. Bits of the entry's kind outside the mask are ignored.
void* ArgumentValue::HandleOf(uint32_t kind) const
{
    return handle && handle->pointer && (handle->kind & AIScriptHost::kHandleKindMask) == kind ? handle->pointer
                                                                                             : nullptr;
}

// Relies on length, not on a terminator, which matters for Lua texts that hold a zero byte. A
// number read without its text has length 0 and gives an empty string.
String ArgumentValue::ToString() const
{
    String result;
    result.Assign(text, length);
    return result;
}

// Converts with strtof, then accepts only blanks in the rest: "12.5 " gives 12.5, while "12abc"
// stops at "a" and fails. On failure number keeps its old value. As strtof defines it, leading
// blanks, hexadecimal forms, "inf" and "nan" are accepted, and the decimal point follows the C
// locale.
bool ReadWholeNumber(const char* text, float& number)
{
    if (!text)
        return false;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    // An unmoved end pointer means no number was found, as with an empty or blank text; without
    // this test those would read as 0.
    if (end == text)
        return false;
    for (const char* c = end; *c; ++c)
    {
        // Codes 9 to 13 are the tab and line-break characters. Bytes above 127 are refused whether
        // char is signed (below 9) or unsigned (above 13).
        if (*c != ' ' && (*c < 9 || *c > 13))
            return false;
    }
    number = value;
    return true;
}

ArgumentValue ReadArgument(lua_State* state, int slot, bool withNumberText)
{
    ArgumentValue value;
    // A slot that HasArgument refuses falls through to the default and stays kOther, which keeps a
    // missing argument apart from an explicit nil.
    switch (HasArgument(state, slot) ? lua_type(state, slot) : LUA_TNONE)
    {
    case LUA_TNIL:
        value.type = ArgumentValue::kNil;
        break;
    case LUA_TBOOLEAN:
        value.type = ArgumentValue::kBoolean;
        value.boolean = ReadBoolean(state, slot);
        break;
    case LUA_TNUMBER:
    case LUA_TSTRING:
    {
        // Class, numeric and number are all taken before ReadText below, which can rewrite a
        // number slot as a string; read afterwards, a number would be classed as text.
        value.type = lua_type(state, slot) == LUA_TNUMBER ? ArgumentValue::kNumber : ArgumentValue::kString;
        // Lua's own reading: a number, or a text holding one.
        value.numeric = lua_isnumber(state, slot) != 0;
        // Filled for texts that are no number too, so users must look at numeric first, as
        // StoreVariable does.
        value.number = ReadNumber(state, slot);
        // Lua turns a number slot into its text in place: only when asked.
        if (value.type == ArgumentValue::kString || withNumberText)
        {
            size_t length = 0;
            value.text = ReadText(state, slot, &length);
            // A length that does not fit below UINT32_MAX becomes 0, so such a text counts as
            // empty instead of carrying a wrapped length.
            value.length = length < UINT32_MAX ? static_cast<uint32_t>(length) : 0;
        }
        break;
    }
    case LUA_TLIGHTUSERDATA:
    {
        value.type = ArgumentValue::kHandle;
        AIScriptHost* host = AIScriptHost::GetCurrent();
        const uint32_t number = ReadHandle(state, slot);
        // Handle number 0, or no current host, leaves the entry null while the type stays kHandle,
        // so the value is still told apart from nil.
        value.handle = host && number ? host->GetHandle(number) : nullptr;
        break;
    }
    default:
        break;
    }
    return value;
}

// Mirrors the Lua reader, so that both bindings follow the same store, match and queue rules
// afterwards.
ArgumentValue ReadArgument(const LumoX::AIVariable& native, bool withNumberText)
{
    ArgumentValue value;
    switch (native.type)
    {
    case LumoX::AIVariable::kTypeNil:
        value.type = ArgumentValue::kNil;
        break;
    case LumoX::AIVariable::kTypeBoolean:
        value.type = ArgumentValue::kBoolean;
        value.boolean = native.ReadBoolean();
        break;
    case LumoX::AIVariable::kTypeNumber:
        value.type = ArgumentValue::kNumber;
        value.numeric = true;
        value.number = native.number;
        if (withNumberText)
            value.text = native.ReadString();
        break;
    case LumoX::AIVariable::kTypeString:
        value.type = ArgumentValue::kString;
        // A null text becomes "" because strlen below needs a valid pointer. It is not numeric,
        // and its number stays 0.
        value.text = native.string ? native.string : "";
        value.numeric = native.string && ReadWholeNumber(native.string, value.number);
        break;
    case LumoX::AIVariable::kTypeHandle:
    {
        value.type = ArgumentValue::kHandle;
        AIScriptHost* host = AIScriptHost::GetCurrent();
        // Brings the native handle down to the 32-bit number the host looks up, the counterpart of
        // ReadHandle for a Lua slot.
        const uint32_t number = static_cast<uint32_t>(native.handle);
        value.handle = host && number ? host->GetHandle(number) : nullptr;
        break;
    }
    default:
        break;
    }
    // Runs for numbers as well: without withNumberText their text is still the default "", giving
    // length 0.
    if (value.type == ArgumentValue::kNumber || value.type == ArgumentValue::kString)
        value.length = static_cast<uint32_t>(std::strlen(value.text));
    return value;
}

// The variable's declared type picks the rule and the argument has to fit it; each refusal returns
// before a setter is called.
bool StoreVariable(AIVariable& variable, const ArgumentValue& value)
{
    switch (variable.GetType())
    {
    case AIVariable::kTypeNumber:
        // Testing numeric instead of the class lets texts in: "7.5" stores 7.5 in a number
        // variable, while "7.5x" or a boolean is refused.
        if (!value.numeric)
            return false;
        variable.SetNumberValue(value.number);
        return true;
    case AIVariable::kTypeString:
        if (value.type != ArgumentValue::kString && value.type != ArgumentValue::kNumber)
            return false;
        // For a number this needs the argument read with its number text; read without it, an
        // empty string would be stored.
        variable.SetStringValue(value.ToString());
        return true;
    case AIVariable::kTypeBoolean:
        if (value.type != ArgumentValue::kBoolean)
            return false;
        variable.SetBooleanValue(value.boolean);
        return true;
    default:
        return StoreHandleValue(value, variable);
    }
}

bool StoreVariable(lua_State* state, int slot, AIVariable& variable)
{
    // The number text is asked for because the variable may be a string. As a side effect, a
    // number in the slot may be left there as its text.
    return StoreVariable(variable, ReadArgument(state, slot, true));
}

// Here the argument's class decides, not the variable's type: the text "12" is stored as a string
// even if the variable held a number. Nil is refused and so does not clear the value.
bool StoreEnvironmentValue(AIVariable& variable, const ArgumentValue& value)
{
    switch (value.type)
    {
    case ArgumentValue::kBoolean: variable.SetBooleanValue(value.boolean); return true;
    case ArgumentValue::kString: variable.SetStringValue(value.ToString()); return true;
    case ArgumentValue::kNumber: variable.SetNumberValue(value.number); return true;
    default: return false;
    }
}

const AIVariable* ReadableEnvironmentValue(const AIVariable* variable)
{
    // A null variable is read as kTypeNil, which fails the test below, so callers need no null
    // check of their own.
    const uint8_t type = variable ? variable->GetType() : static_cast<uint8_t>(AIVariable::kTypeNil);
    return type == AIVariable::kTypeNumber || type == AIVariable::kTypeString || type == AIVariable::kTypeBoolean
               ? variable
               : nullptr;
}

// Nothing is converted between classes, so the text "5" does not match the number 5.
bool Matches(const ArgumentValue& value, const AIVariable& element)
{
    const uint8_t type = element.GetType();
    switch (value.type)
    {
    case ArgumentValue::kNil:
        // Nil is stored as an object reference to nothing, so it is looked for in that form; an
        // element of kTypeNil does not match it.
        return type == AIVariable::kTypeObject && !element.GetObjectValue();
    case ArgumentValue::kBoolean:
        return type == AIVariable::kTypeBoolean && element.GetBooleanValue() == value.boolean;
    case ArgumentValue::kNumber:
        return type == AIVariable::kTypeNumber && element.GetNumberValue() == value.number;
    case ArgumentValue::kString:
    {
        if (type != AIVariable::kTypeString)
            return false;
        const String& stored = element.GetStringValue();
        // Lengths are compared first so that memcmp stays inside both texts. Two empty texts match
        // without memcmp, which must not be given a null buffer even for 0 bytes.
        return stored.GetCharCount() == value.length &&
               (value.length == 0 || std::memcmp(stored.GetBuffer(), value.text, value.length) == 0);
    }
    case ArgumentValue::kHandle:
    {
        // A handle naming no object matches references that resolve to none.
        const Object* object = static_cast<const Object*>(value.HandleOf(AIScriptHost::kHandleObject));
        return type == AIVariable::kTypeObject && element.GetObjectValue() == object;
    }
    default:
        return false;
    }
}

// Keeps the prefix pointer without copying the text, so the text must outlive this object. A null
// prefix becomes "" because it is later printed with %s.
ImmediateArguments::ImmediateArguments(const char* errorPrefix) : m_rules{errorPrefix ? errorPrefix : "", false, false}
{
}

ImmediateArguments::~ImmediateArguments()
{
    // Values from m_count on were never written, since Add fills a value only on the paths that
    // then raise the count.
    for (uint32_t i = 0; i < m_count; ++i)
        m_values[i].SetType(AIVariable::kTypeNil);
}

void ImmediateArguments::Add(const ArgumentValue& argument)
{
    if (m_count >= kMaxImmediateArguments)
    {
        // With 65 arguments the first 64 fill indexes 0 to 63 and the 65th logs this line;
        // m_warned keeps a 66th silent.
        if (!m_warned)
            Log::WarningF(kLogCategoryScripting, "%sonly the first %u event arguments are passed", m_rules.errorPrefix,
                          static_cast<unsigned>(kMaxImmediateArguments));
        m_warned = true;
        return;
    }
    // The place is taken only by the increment at the end. A skipped argument returns before it,
    // so the next one moves up: a table handle followed by 5 gives 5 at index 0.
    AIVariable& value = m_values[m_count];
    switch (argument.type)
    {
    case ArgumentValue::kNil:
        // Nil has to arrive as an object reference to nothing, the same form PushQueuedArgument
        // gives it in a queued message.
        value.SetObjectReference(0, 0);
        break;
    case ArgumentValue::kBoolean:
        value.SetBooleanValue(argument.boolean);
        break;
    case ArgumentValue::kNumber:
        value.SetNumberValue(argument.number);
        break;
    case ArgumentValue::kString:
        value.SetStringValue(argument.ToString());
        break;
    case ArgumentValue::kHandle:
        if (const Object* object = static_cast<const Object*>(argument.HandleOf(AIScriptHost::kHandleObject)))
        {
            SetObjectReference(value, object);
            break;
        }
        Report(m_rules, kUnsupportedHandle);
        return;
    default:
        Report(m_rules, kUnsupportedArgument);
        return;
    }
    ++m_count;
}

void ImmediateArguments::Call(AIInstance* instance, const String& handler)
{
    // An empty String may have a null buffer, so "" is passed in its place. The values stay owned
    // by this object, which must outlive the call.
    if (instance)
        instance->CallHandler(handler.GetBuffer() ? handler.GetBuffer() : "", m_count, m_values);
}

// Must come after all arguments are pushed, as it ends the message. Null alone means send: a
// pointer to a delay of 0 still posts.
void CloseModelEvent(MessageManager& messages, const Object* target, const char* model, const float* delay,
                     uint8_t kind)
{
    if (delay)
        messages.PostAIMessage(target, model, kind, *delay);
    else
        messages.SendAIMessage(target, model, kind);
}

void CloseModelEvent(MessageManager& messages, const GamePlayer* target, const char* model, const float* delay,
                     uint8_t kind)
{
    if (delay)
        messages.PostAIMessage(target, model, kind, *delay);
    else
        messages.SendAIMessage(target, model, kind);
}

void PushQueuedArgument(const ArgumentValue& value, MessageManager& messages, const QueuedRules& rules)
{
    switch (value.type)
    {
    case ArgumentValue::kNil:
        messages.PushMessageArgumentObject(nullptr);
        break;
    case ArgumentValue::kBoolean:
        messages.PushMessageArgumentBoolean(value.boolean);
        break;
    case ArgumentValue::kNumber:
        messages.PushMessageArgumentNumber(value.number);
        break;
    case ArgumentValue::kString:
        messages.PushMessageArgumentString(value.text);
        break;
    case ArgumentValue::kHandle:
        if (Object* object = static_cast<Object*>(value.HandleOf(AIScriptHost::kHandleObject)))
            messages.PushMessageArgumentObject(object);
        else
        {
            // For a table handle followed by 5, the true rule queues a no-object argument and then
            // 5, while the false rule queues 5 alone, in first place. The report is made either
            // way.
            if (rules.otherHandleAsNoObject)
                messages.PushMessageArgumentObject(nullptr);
            Report(rules, kUnsupportedHandle);
        }
        break;
    // No argument is added whatever the rules say, so the ones after it move up by one.
    default:
        Report(rules, kUnsupportedArgument);
        break;
    }
}

void PushQueuedArguments(lua_State* state, int first, MessageManager& messages, const QueuedRules& rules)
{
    // The top slot is included, and a first slot beyond it, as for an event without arguments,
    // pushes nothing.
    const int top = GetArgumentCount(state);
    for (int slot = first; slot <= top; ++slot)
        PushQueuedArgument(ReadArgument(state, slot), messages, rules);
}

// The out array needs room for kMaxImmediateArguments values, as no size is passed.
uint32_t ToImmediateArguments(lua_State* state, int first, AIVariable* out, const char* errorPrefix)
{
    ImmediateArguments converted(errorPrefix);
    const int top = GetArgumentCount(state);
    // Counts accepted values, not slots, so skipped ones use up no room. Stopping at the limit
    // also means Add never reaches its warning about dropped arguments here.
    for (int slot = first; slot <= top && converted.GetCount() < kMaxImmediateArguments; ++slot)
        converted.Add(ReadArgument(state, slot));
    // Handed over: the caller's values take the content, ours are left empty.
    for (uint32_t i = 0; i < converted.GetCount(); ++i)
        AIScriptAPIElements::StoreValue(out[i], converted.GetValues()[i]);
    return converted.GetCount();
}

MessageManager* BeginEventMessage(lua_State* state, int eventSlot, const QueuedRules& rules)
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    if (messages)
    {
        // The event name travels as the first pushed argument, so it must go in before those from
        // the slots after it.
        messages->PushMessageArgumentString(ReadText(state, eventSlot));
        PushQueuedArguments(state, eventSlot + 1, *messages, rules);
    }
    return messages;
}

// The object and user senders differ only in the manager's overload they reach.
template <typename Target>
void QueueModelEventTo(lua_State* state, const Target* target, int modelSlot, const float* delay,
                       const QueuedRules& rules, uint8_t kind)
{
    // For sendEvent(hObject, "Model", "onHit", 5) the model is slot 2, the event slot 3 and the
    // arguments start at slot 4. The target is tested first, so that no message is begun that
    // could not be closed.
    MessageManager* messages = target ? BeginEventMessage(state, modelSlot + 1, rules) : nullptr;
    if (!messages)
        return;
    CloseModelEvent(*messages, target, ReadText(state, modelSlot), delay, kind);
}

// These plain overloads fix the template's two target types, so its body can stay out of the
// header.
void QueueModelEvent(lua_State* state, const Object* target, int modelSlot, const float* delay,
                     const QueuedRules& rules, uint8_t kind)
{
    QueueModelEventTo(state, target, modelSlot, delay, rules, kind);
}

void QueueModelEvent(lua_State* state, const GamePlayer* target, int modelSlot, const float* delay,
                     const QueuedRules& rules, uint8_t kind)
{
    QueueModelEventTo(state, target, modelSlot, delay, rules, kind);
}

int SendModelEvent(lua_State* state, QueueEventFunction queue)
{
    LuaStackCheck check(state);
    // Slot 1, the target handle, is left for the package's queue function to resolve, as its type
    // differs between packages.
    queue(state, 2, nullptr);
    return check.Return(0);
}

int PostModelEvent(lua_State* state, QueueEventFunction queue)
{
    LuaStackCheck check(state);
    const float delay = ReadNumber(state, 2);
    // The delay in slot 2 moves the model to slot 3. The pointer refers to a local, so queue must
    // use it during the call and not keep it.
    queue(state, 3, &delay);
    return check.Return(0);
}

int ReturnVariable(lua_State* state, const AIVariable* variable)
{
    LuaStackCheck check(state);
    if (variable)
        PushVariable(state, *variable);
    else
        lua_pushnil(state);
    return check.Return(1);
}

int ReturnVariableStored(lua_State* state, int valueSlot, AIVariable* variable)
{
    LuaStackCheck check(state);
    // With no variable the slot is not read at all, and the script gets false, the same answer as
    // for a value that does not fit.
    PushBoolean(state, variable && StoreVariable(state, valueSlot, *variable));
    return check.Return(1);
}

void CallHandlerImmediately(lua_State* state, AIInstance* instance, const String& handler, int first,
                            const char* errorPrefix)
{
    ImmediateArguments arguments(errorPrefix);
    const int top = GetArgumentCount(state);
    // Unlike ToImmediateArguments, this goes on to the last slot, so Add sees the surplus
    // arguments and can log its warning.
    for (int slot = first; slot <= top; ++slot)
        arguments.Add(ReadArgument(state, slot));
    // The call finishes before arguments is destroyed, so the handler can read the texts
    // throughout; they are emptied on return.
    arguments.Call(instance, handler);
}

uint32_t ToNativeArguments(lua_State* state, int first, LumoX::AIVariable* out)
{
    const int top = GetArgumentCount(state);
    uint32_t count = 0;
    // Slot and count advance together, so positions are kept: (5, {}, "a") gives a number, a nil
    // and a text, with count 3.
    for (int slot = first; slot <= top && count < kMaxNativeValues; ++slot, ++count)
    {
        LumoX::AIVariable& value = out[count];
        // The caller's array may hold values from an earlier use; the reset is what makes the
        // types without a case come out as nil.
        value = LumoX::AIVariable();
        switch (lua_type(state, slot))
        {
        case LUA_TBOOLEAN:
            value.type = LumoX::AIVariable::kTypeBoolean;
            value.boolean = ReadBoolean(state, slot) ? 1 : 0;
            break;
        case LUA_TLIGHTUSERDATA:
            // Handed over unchanged: the plug-in gives it back to the engine.
            value.type = LumoX::AIVariable::kTypeHandle;
            // Keeps the raw pointer value without looking it up, so PushNativeResults can turn the
            // same bits back into an equal light userdata.
            value.handle = reinterpret_cast<uintptr_t>(lua_touserdata(state, slot));
            break;
        case LUA_TNUMBER:
            value.type = LumoX::AIVariable::kTypeNumber;
            value.number = ReadNumber(state, slot);
            break;
        case LUA_TSTRING:
            value.type = LumoX::AIVariable::kTypeString;
            // The slot already holds a string here, so lua_tostring converts nothing and leaves
            // the slot as it was.
            value.string = lua_tostring(state, slot);
            break;
        default:
            break;
        }
    }
    return count;
}

int PushNativeResults(lua_State* state, const LumoX::AIVariable* results, int32_t count)
{
    // Clamped before the stack check, so that a count that is too large asks Lua for room for at
    // most kMaxNativeValues entries.
    if (count > static_cast<int32_t>(kMaxNativeValues))
        count = kMaxNativeValues;
    // lua_checkstack fails quietly where luaL_checkstack would raise.
    if (count <= 0 || !results || !lua_checkstack(state, count))
        return 0;
    int pushed = 0;
    for (int32_t i = 0; i < count; ++i, ++pushed)
    {
        const LumoX::AIVariable& value = results[i];
        switch (value.type)
        {
        case LumoX::AIVariable::kTypeNil:
            lua_pushnil(state);
            break;
        case LumoX::AIVariable::kTypeNumber:
            PushNumber(state, value.number);
            break;
        case LumoX::AIVariable::kTypeString:
            PushText(state, value.string);
            break;
        case LumoX::AIVariable::kTypeBoolean:
            // Looks at the lowest bit alone: 1 and 3 push true, 0 and 2 push false.
            PushBoolean(state, (value.boolean & 1) != 0);
            break;
        case LumoX::AIVariable::kTypeHandle:
            // The number goes back to Lua as it is, without a new handle entry being made.
            lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(value.handle)));
            break;
        default:
            // Values pushed so far stay on the stack and are counted: a number, an unknown type
            // and another number give 1 result.
            return pushed;
        }
    }
    return pushed;
}

bool StoreEnvironmentValue(lua_State* state, int slot, AIVariable& variable)
{
    // Read without number text, since a number is stored here as a number; the slot therefore
    // keeps its type.
    return StoreEnvironmentValue(variable, ReadArgument(state, slot));
}

int ReturnEnvironmentValue(lua_State* state, const AIVariable* variable)
{
    LuaStackCheck check(state);
    if (const AIVariable* readable = ReadableEnvironmentValue(variable))
        PushVariable(state, *readable);
    else
        lua_pushnil(state);
    return check.Return(1);
}

void ReadDistinctTexts(lua_State* state, int slot, Array<String, kMemCategoryMisc>& texts)
{
    // A slot that resolves to no script table gives null, which CollectDistinctTexts accepts and
    // adds nothing for.
    CollectDistinctTexts(static_cast<AIVariable::Table*>(ResolveHandle(state, slot, AIScriptHost::kHandleTable)),
                         texts);
}

void CollectDistinctTexts(const AIVariable::Table* table, Array<String, kMemCategoryMisc>& texts)
{
    // The null test sits in the loop condition, and the count is read anew on each pass.
    for (uint32_t i = 0; table && i < table->GetCount(); ++i)
    {
        const AIVariable& element = (*table)[i];
        if (element.GetType() != AIVariable::kTypeString)
            continue;
        bool seen = false;
        // Compares with the whole list, including texts present before the call, so several tables
        // can be merged into one list. Starting empty, the elements "a", 3, "b", "a" leave "a" and
        // "b". The cost grows with elements times distinct texts.
        for (uint32_t j = 0; j < texts.GetCount() && !seen; ++j)
            seen = SameName(texts[j], element.GetStringValue());
        if (!seen)
            texts.Add(element.GetStringValue());
    }
}

} // namespace AIScriptAPIValues
} // namespace EngineCore
} // namespace Orrery

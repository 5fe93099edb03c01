/*
 * Provides the "ai" functions with which a script reads its instance's variables, sends messages
 * to its own model and calls native plug-in functions. The functions find their caller through
 * AIInstance::GetRunningInstance, so most of them have an effect only while an instance is
 * running. For a message, the name and the arguments are first queued in the game's
 * MessageManager, and the send or post call follows. Plug-in calls convert Lua values to LumoX
 * variables and back through arrays of fixed size. The function table at the end is what the
 * package hands out by index.
 */
#include "AIScriptPackageAI.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHostLua.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LumoX/LumoX.h"


namespace Orrery {
namespace EngineCore {

namespace {
// Size of both the argument and the result array of a plug-in call.
enum : int { kMaxNativeValues = 32 };

// A value of another type than the variable's leaves it unchanged.
void SetValue(lua_State* state, int index, AIVariable& value)
{
    // Compares the actual Lua type instead of letting Lua convert: the string "5" does not set a
    // number variable, and the number 5 does not set a string variable.
    int type = lua_type(state, index);
    if (value.GetType() == AIVariable::kTypeNumber && type == LUA_TNUMBER)
        value.SetNumberValue(static_cast<float>(lua_tonumber(state, index)));
    else if (value.GetType() == AIVariable::kTypeString && type == LUA_TSTRING)
        value.SetStringValue(String(lua_tostring(state, index)));
    else if (value.GetType() == AIVariable::kTypeBoolean && type == LUA_TBOOLEAN)
        value.SetBooleanValue(lua_toboolean(state, index) != 0);
}

// ai.setget ( sVariable [, vValue] ), also ai.setBaseVariable: sets the running instance's variable, returns it.
int SetGet(lua_State* state)
{
    LuaStackCheck check(state);
    AIInstance* instance = AIInstance::GetRunningInstance();
    const char* name = lua_tostring(state, 1);
    // The name is null when the first argument is missing or is neither a string nor a number; the
    // script then gets nil, as for an unknown variable.
    AIVariable* variable = (instance && name) ? instance->GetVariable(String(name)) : nullptr;
    if (!variable)
    {
        lua_pushnil(state);
        return check.Return(1);
    }
    // The number of arguments decides between reading and writing. An explicit nil counts as a
    // second argument, but SetValue matches it to no type, so the variable stays as it was.
    if (lua_gettop(state) >= 2)
        SetValue(state, 2, *variable);
    // Reads the variable back instead of returning the argument. After a refused value the script
    // gets the old one, and a number comes back with the precision of a float.
    LuaHost::PushVariableValue(state, *variable);
    return check.Return(1);
}

// The calling instance's own model, on its object when it has one, else on
// its user; posted when delay is not null.
int SendToOwnModel(lua_State* state, bool stateChange, const float* delay)
{
    AIInstance* instance = AIInstance::GetRunningInstance();
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    // A delay shifts everything by one slot. In sendEvent ( "onHit", 5 ) the name is in slot 1 and
    // the arguments start at 2; in postEvent ( 2, "onHit", 5 ) the name is in slot 2 and they
    // start at 3.
    const int nameSlot = delay ? 2 : 1;
    // A number is accepted as a name and turned into its text. Other types give null, and nothing
    // is sent.
    const char* name = lua_type(state, nameSlot) == LUA_TSTRING || lua_type(state, nameSlot) == LUA_TNUMBER
                           ? lua_tostring(state, nameSlot)
                           : nullptr;
    // All conditions are tested before the first value is queued, so a call that gives up leaves
    // no stray arguments in the message manager.
    if (!instance || !messages || !name || !instance->GetModel())
        return 0;
    // The name is queued as the first argument, ahead of the script's own values, and the message
    // call must come after all of them.
    messages->PushMessageArgumentString(name);
    // A state change carries the name alone; further values given by the script are ignored.
    if (!stateChange)
        AIScriptPackageAI::PushQueuedArguments(state, nameSlot + 1, messages, "");
    const char* model = instance->GetModel()->GetName().GetBuffer();
    // The owner object takes precedence. Only an instance without one addresses its user, and the
    // message kind changes along with the target.
    if (Object* object = instance->GetOwnerObject())
    {
        const uint8_t kind = stateChange ? MessageRecord::kKindObjectStateChange : MessageRecord::kKindObjectEvent;
        if (delay)
            messages->PostAIMessage(object, model, kind, *delay);
        else
            messages->SendAIMessage(object, model, kind);
    }
    else
    {
        const uint8_t kind = stateChange ? MessageRecord::kKindUserStateChange : MessageRecord::kKindUserEvent;
        if (delay)
            messages->PostAIMessage(instance->GetOwnerUser(), model, kind, *delay);
        else
            messages->SendAIMessage(instance->GetOwnerUser(), model, kind);
    }
    return 0;
}

// Lua reads a missing or non-numeric argument as 0, so the delay is then 0.
float DelayArgument(lua_State* state) { return static_cast<float>(lua_tonumber(state, 1)); }

// ai.sendEvent ( sEvent, ... ): sends the event with its arguments to the caller's own model.
int SendEvent(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(SendToOwnModel(state, false, nullptr));
}

// ai.sendStateChange ( sState, ... ), also ai.changeState: sends the caller's own model to the state.
int SendStateChange(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(SendToOwnModel(state, true, nullptr));
}

// ai.postEvent ( nDelay, sEvent, ... ): sends the event to the caller's own model after nDelay seconds.
int PostEvent(lua_State* state)
{
    LuaStackCheck check(state);
    // It is the pointer, not the value, that selects posting: a delay of 0 still goes through
    // PostAIMessage instead of being sent directly.
    const float delay = DelayArgument(state);
    return check.Return(SendToOwnModel(state, false, &delay));
}

// ai.postStateChange ( nDelay, sState ): changes the caller's own model's state after nDelay seconds.
int PostStateChange(lua_State* state)
{
    LuaStackCheck check(state);
    const float delay = DelayArgument(state);
    return check.Return(SendToOwnModel(state, true, &delay));
}

// ai.getLinkedObject ( ): the running instance's object, or nil.
int GetLinkedObject(lua_State* state)
{
    LuaStackCheck check(state);
    AIInstance* instance = AIInstance::GetRunningInstance();
    LuaHost::PushHandle(state, AIScriptHost::kHandleObject, instance ? static_cast<void*>(instance->GetOwnerObject()) : nullptr);
    return check.Return(1);
}

// ai.getLinkedUser ( ): the running instance's user, or nil.
int GetLinkedUser(lua_State* state)
{
    LuaStackCheck check(state);
    AIInstance* instance = AIInstance::GetRunningInstance();
    LuaHost::PushHandle(state, AIScriptHost::kHandleUser, instance ? static_cast<void*>(instance->GetOwnerUser()) : nullptr);
    return check.Return(1);
}

// Converts one stack value for a plug-in. A handle is passed as the number in its light userdata,
// not as the engine pointer behind it.
void ToNative(lua_State* state, int index, LumoX::AIVariable& out)
{
    // Starts from a default variable, which is also what nil, tables, functions and other types
    // without a case are passed as.
    out = LumoX::AIVariable();
    switch (lua_type(state, index))
    {
    case LUA_TNUMBER:
        out.type = LumoX::AIVariable::kTypeNumber;
        out.number = static_cast<float>(lua_tonumber(state, index));
        break;
    case LUA_TSTRING:
        // Lua keeps the text alive: the argument stays on the stack during the call.
        out.type = LumoX::AIVariable::kTypeString;
        out.string = lua_tostring(state, index);
        break;
    case LUA_TBOOLEAN:
        out.type = LumoX::AIVariable::kTypeBoolean;
        out.boolean = lua_toboolean(state, index) ? 1 : 0;
        break;
    case LUA_TLIGHTUSERDATA:
        out.type = LumoX::AIVariable::kTypeHandle;
        out.handle = reinterpret_cast<uintptr_t>(lua_touserdata(state, index));
        break;
    default:
        break;
    }
}

// Pushes exactly one Lua value whatever the type, so the number of results on the stack matches
// the count returned to Lua. An unknown type becomes nil.
void PushNative(lua_State* state, const LumoX::AIVariable& value)
{
    switch (value.type)
    {
    case LumoX::AIVariable::kTypeNumber:
        lua_pushnumber(state, value.number);
        break;
    case LumoX::AIVariable::kTypeString:
        // Lua copies the text, so the plug-in's string has to last only until this push. A null
        // pointer becomes an empty string, and the script still receives a string.
        lua_pushstring(state, value.string ? value.string : "");
        break;
    case LumoX::AIVariable::kTypeBoolean:
        lua_pushboolean(state, value.boolean);
        break;
    case LumoX::AIVariable::kTypeHandle:
        lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(value.handle)));
        break;
    default:
        lua_pushnil(state);
        break;
    }
}

// ai.callNativePluginFunction ( nFunction, ... ): calls the plug-in function, returns its results.
int CallNativePluginFunction(lua_State* state)
{
    LuaStackCheck check(state);
    AIScriptHost* host = AIScriptHost::GetCurrent();
    const lua_Number number = lua_tonumber(state, 1);
    // Only a number within 32 bits may be narrowed (NaN fails both tests);
    // the host answers null past its list.
    const LumoX::AIFunction* function =
        (host && number >= 0 && number < 4294967296.0) ? host->GetPluginFunction(static_cast<uint32_t>(number))
                                                       : nullptr;
    // An unknown function returns no values at all, which differs from returning nil when the
    // script counts results.
    if (!function || !function->function)
        return check.Return(0);
    LumoX::AIVariable arguments[kMaxNativeValues];
    // Value-initialised, so an entry that the plug-in counts but does not write has defined
    // content when PushNative reads it.
    LumoX::AIVariable results[kMaxNativeValues] = {};
    // The function number in slot 1 is not an argument. For callNativePluginFunction ( 3, "a", 7 )
    // the top is 3 and the count 2, taken from slots 2 and 3. With 40 arguments the first 32 are
    // passed and the rest dropped.
    int count = lua_gettop(state) - 1;
    if (count > kMaxNativeValues)
        count = kMaxNativeValues;
    for (int i = 0; i < count; ++i)
        ToNative(state, i + 2, arguments[i]);
    int32_t resultCount = function->function(count, arguments, results);
    // The count comes from the plug-in, so it is brought into 0 .. 32 before it is used: -1 means
    // no results, and 50 becomes 32, the number of entries there are to read.
    if (resultCount < 0)
        resultCount = 0;
    if (resultCount > kMaxNativeValues)
        resultCount = kMaxNativeValues;
    // Lua guarantees a C function only 20 free slots, fewer than the 32 results possible here. If
    // the stack cannot grow, this raises a Lua error.
    luaL_checkstack(state, resultCount, "too many results");
    for (int32_t i = 0; i < resultCount; ++i)
        PushNative(state, results[i]);
    return check.Return(resultCount);
}

// The position in this table is the index GetFunctionAt takes. Two functions appear under two
// names each: SetGet and SendStateChange.
const ScriptAPIFunction kFunctions[] = {
    {"setget", SetGet, "vValue", "sVariable, vValue", "", 0},
    {"setBaseVariable", SetGet, "vValue", "sVariable, vValue", "", 0},
    {"getLinkedObject", GetLinkedObject, "hObject", "", "", 0},
    {"getLinkedUser", GetLinkedUser, "hUser", "", "", 0},
    {"sendEvent", SendEvent, "", "sEvent, ...", "", 0},
    {"postEvent", PostEvent, "", "nDelay, sEvent, ...", "", 0},
    {"sendStateChange", SendStateChange, "", "sState, ...", "", 0},
    {"postStateChange", PostStateChange, "", "nDelay, sState", "", 0},
    {"changeState", SendStateChange, "", "sState, ...", "", 0},
    {"callNativePluginFunction", CallNativePluginFunction, "...", "nFunction, ...", "", 0},
};
// Computed from the table, so a new entry needs no change here.
const uint32_t kFunctionCount = sizeof(kFunctions) / sizeof(kFunctions[0]);
} // namespace

// The single instance is built on the first call.
AIScriptPackageAI& AIScriptPackageAI::GetInstance()
{
    static AIScriptPackageAI package;
    return package;
}

// Queues the values from slot first to the top in stack order; with first above the top it queues
// nothing. The caller sends the message afterwards. The prefix only goes into the log texts.
void AIScriptPackageAI::PushQueuedArguments(lua_State* state, int first, MessageManager* messages,
                                            const char* errorPrefix)
{
    AIScriptHost* host = AIScriptHost::GetCurrent();
    const int top = lua_gettop(state);
    for (int i = first; i <= top; ++i)
    {
        switch (lua_type(state, i))
        {
        case LUA_TNIL:
            // Nil is queued as a null object, so that the arguments after it keep their positions.
            messages->PushMessageArgumentObject(nullptr);
            break;
        case LUA_TBOOLEAN:
            messages->PushMessageArgumentBoolean(lua_toboolean(state, i) != 0);
            break;
        case LUA_TNUMBER:
            messages->PushMessageArgumentNumber(static_cast<float>(lua_tonumber(state, i)));
            break;
        case LUA_TSTRING:
            messages->PushMessageArgumentString(lua_tostring(state, i));
            break;
        case LUA_TLIGHTUSERDATA:
        {
            const uint64_t number = reinterpret_cast<uintptr_t>(lua_touserdata(state, i));
            // The userdata holds a handle number that must be looked up. Without a host, or with a
            // number that has no handle, the value is treated like a handle of the wrong kind: a
            // null object is queued and an error logged.
            const AIScriptHost::Handle* handle = host ? host->GetHandle(number) : nullptr;
            // The mask leaves only the kind, since the field can carry other bits as well. Only
            // objects can travel in a message.
            if (handle && (handle->kind & AIScriptHost::kHandleKindMask) == AIScriptHost::kHandleObject)
                messages->PushMessageArgumentObject(static_cast<const Object*>(handle->pointer));
            else
            {
                messages->PushMessageArgumentObject(nullptr);
                Log::ErrorF(kLogCategoryScripting, "%sUnsupported handle argument type : only use object handles",
                            errorPrefix);
            }
            break;
        }
        default:
            // Nothing is queued for such a value, so later ones move up: 1, a table and 2 arrive
            // as 1 and 2.
            Log::ErrorF(kLogCategoryScripting, "%sUnsupported argument : please contact support (because it should be)",
                        errorPrefix);
            break;
        }
    }
}

uint32_t AIScriptPackageAI::GetFunctionCount() const { return kFunctionCount; }

const ScriptAPIFunction* AIScriptPackageAI::GetFunctionAt(uint32_t index) const
{
    // An index at or past the count gives null, so a caller can also walk the table until it gets
    // null.
    return index < kFunctionCount ? &kFunctions[index] : nullptr;
}

} // namespace EngineCore
} // namespace Orrery

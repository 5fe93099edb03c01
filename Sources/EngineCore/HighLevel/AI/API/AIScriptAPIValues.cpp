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

namespace Orrery {
namespace EngineCore {
namespace AIScriptAPIValues {

using namespace AIScriptAPIBinding;

const QueuedRules kDefaultQueuedRules = {"", true, false};

const char* const kUnsupportedHandle = "Unsupported handle argument type : only use object handles";
const char* const kUnsupportedArgument = "Unsupported argument : please contact support (because it should be)";

void Report(const QueuedRules& rules, const char* text)
{
    if (rules.logAsWarning)
        Log::WarningF(kLogCategoryScripting, "%s%s", rules.errorPrefix, text);
    else
        Log::ErrorF(kLogCategoryScripting, "%s%s", rules.errorPrefix, text);
}

namespace {

void SetObjectReference(AIVariable& variable, const Object* object)
{
    const uint32_t sceneID = object && object->GetScene() ? object->GetScene()->GetID() : 0;
    variable.SetObjectReference(sceneID, object ? object->GetID() : 0);
}

// Handle-valued stores: the value must be a handle of the variable's kind.
bool StoreHandleValue(lua_State* state, int slot, AIVariable& variable)
{
    switch (variable.GetType())
    {
    case AIVariable::kTypeTable:
    {
        // Copied into the variable's own table, which handles given out
        // earlier in the call still point to.
        auto* source = static_cast<AIVariable::Table*>(ResolveHandle(state, slot, AIScriptHost::kHandleTable));
        AIVariable::Table* target = variable.GetTableValue();
        return source && target && AIScriptAPIElements::ReplaceTable(*target, *source);
    }
    case AIVariable::kTypeHashTable:
    {
        auto* source = static_cast<AIVariable::HashTable*>(ResolveHandle(state, slot, AIScriptHost::kHandleHashTable));
        AIVariable::HashTable* target = variable.GetHashTableValue();
        return source && target && AIScriptAPIElements::ReplaceHashTable(*target, *source);
    }
    case AIVariable::kTypeXML:
        return AIScriptAPIElements::ReplaceXML(variable.GetXMLValue(),
                                               static_cast<XMLObject*>(ResolveHandle(state, slot, AIScriptHost::kHandleXML)));
    case AIVariable::kTypeObject:
        if (lua_isnil(state, slot))
        {
            variable.SetObjectReference(0, 0);
            return true;
        }
        if (Object* object = ResolveObject(state, slot))
        {
            SetObjectReference(variable, object);
            return true;
        }
        return false;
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
    default:
        lua_pushnil(state);
        break;
    }
}

bool StoreVariable(lua_State* state, int slot, AIVariable& variable)
{
    if (!HasArgument(state, slot))
        return false;
    switch (variable.GetType())
    {
    case AIVariable::kTypeNumber:
        if (!lua_isnumber(state, slot))
            return false;
        variable.SetNumberValue(ReadNumber(state, slot));
        return true;
    case AIVariable::kTypeString:
        if (!lua_isstring(state, slot))
            return false;
        variable.SetStringValue(ReadString(state, slot));
        return true;
    case AIVariable::kTypeBoolean:
        if (lua_type(state, slot) != LUA_TBOOLEAN)
            return false;
        variable.SetBooleanValue(ReadBoolean(state, slot));
        return true;
    default:
        return StoreHandleValue(state, slot, variable);
    }
}

void PushQueuedArguments(lua_State* state, int first, MessageManager& messages, const QueuedRules& rules)
{
    const int top = GetArgumentCount(state);
    for (int slot = first; slot <= top; ++slot)
    {
        switch (lua_type(state, slot))
        {
        case LUA_TNIL:
            messages.PushMessageArgumentObject(nullptr);
            break;
        case LUA_TBOOLEAN:
            messages.PushMessageArgumentBoolean(ReadBoolean(state, slot));
            break;
        case LUA_TNUMBER:
            messages.PushMessageArgumentNumber(ReadNumber(state, slot));
            break;
        case LUA_TSTRING:
            messages.PushMessageArgumentString(ReadText(state, slot));
            break;
        case LUA_TLIGHTUSERDATA:
            if (Object* object = ResolveObject(state, slot))
                messages.PushMessageArgumentObject(object);
            else
            {
                if (rules.otherHandleAsNoObject)
                    messages.PushMessageArgumentObject(nullptr);
                Report(rules, kUnsupportedHandle);
            }
            break;
        default:
            Report(rules, kUnsupportedArgument);
            break;
        }
    }
}

uint32_t ToImmediateArguments(lua_State* state, int first, AIVariable* out, const char* errorPrefix)
{
    const QueuedRules rules = {errorPrefix ? errorPrefix : "", false, false};
    const int top = GetArgumentCount(state);
    uint32_t count = 0;
    for (int slot = first; slot <= top && count < kMaxImmediateArguments; ++slot)
    {
        AIVariable& value = out[count];
        switch (lua_type(state, slot))
        {
        case LUA_TNIL:
            value.SetObjectReference(0, 0);
            break;
        case LUA_TBOOLEAN:
            value.SetBooleanValue(ReadBoolean(state, slot));
            break;
        case LUA_TNUMBER:
            value.SetNumberValue(ReadNumber(state, slot));
            break;
        case LUA_TSTRING:
            value.SetStringValue(ReadString(state, slot));
            break;
        case LUA_TLIGHTUSERDATA:
            if (Object* object = ResolveObject(state, slot))
            {
                SetObjectReference(value, object);
                break;
            }
            Report(rules, kUnsupportedHandle);
            continue;
        default:
            Report(rules, kUnsupportedArgument);
            continue;
        }
        ++count;
    }
    return count;
}

MessageManager* BeginEventMessage(lua_State* state, int eventSlot, const QueuedRules& rules)
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    if (messages)
    {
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
    MessageManager* messages = target ? BeginEventMessage(state, modelSlot + 1, rules) : nullptr;
    if (!messages)
        return;
    const char* model = ReadText(state, modelSlot);
    if (delay)
        messages->PostAIMessage(target, model, kind, *delay);
    else
        messages->SendAIMessage(target, model, kind);
}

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
    queue(state, 2, nullptr);
    return check.Return(0);
}

int PostModelEvent(lua_State* state, QueueEventFunction queue)
{
    LuaStackCheck check(state);
    const float delay = ReadNumber(state, 2);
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
    PushBoolean(state, variable && StoreVariable(state, valueSlot, *variable));
    return check.Return(1);
}

void CallHandlerImmediately(lua_State* state, AIInstance* instance, const String& handler, int first,
                            const char* errorPrefix)
{
    AIVariable arguments[kMaxImmediateArguments];
    const uint32_t count = ToImmediateArguments(state, first, arguments, errorPrefix);
    if (instance)
        instance->CallHandler(handler.GetBuffer() ? handler.GetBuffer() : "", count, arguments);
    // Nil again, so that their texts are freed now.
    for (uint32_t i = 0; i < count; ++i)
        arguments[i].SetType(AIVariable::kTypeNil);
}

uint32_t ToNativeArguments(lua_State* state, int first, LumoX::AIVariable* out)
{
    const int top = GetArgumentCount(state);
    uint32_t count = 0;
    for (int slot = first; slot <= top && count < kMaxNativeValues; ++slot, ++count)
    {
        LumoX::AIVariable& value = out[count];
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
            value.handle = reinterpret_cast<uintptr_t>(lua_touserdata(state, slot));
            break;
        case LUA_TNUMBER:
            value.type = LumoX::AIVariable::kTypeNumber;
            value.number = ReadNumber(state, slot);
            break;
        case LUA_TSTRING:
            value.type = LumoX::AIVariable::kTypeString;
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
            PushBoolean(state, (value.boolean & 1) != 0);
            break;
        case LumoX::AIVariable::kTypeHandle:
            lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(value.handle)));
            break;
        default:
            return pushed;
        }
    }
    return pushed;
}

bool StoreEnvironmentValue(lua_State* state, int slot, AIVariable& variable)
{
    switch (lua_type(state, slot))
    {
    case LUA_TBOOLEAN: variable.SetBooleanValue(ReadBoolean(state, slot)); return true;
    case LUA_TSTRING: variable.SetStringValue(ReadString(state, slot)); return true;
    case LUA_TNUMBER: variable.SetNumberValue(ReadNumber(state, slot)); return true;
    default: return false;
    }
}

int ReturnEnvironmentValue(lua_State* state, const AIVariable* variable)
{
    LuaStackCheck check(state);
    const uint8_t type = variable ? variable->GetType() : static_cast<uint8_t>(AIVariable::kTypeNil);
    if (type == AIVariable::kTypeNumber || type == AIVariable::kTypeString || type == AIVariable::kTypeBoolean)
        PushVariable(state, *variable);
    else
        lua_pushnil(state);
    return check.Return(1);
}

void ReadDistinctTexts(lua_State* state, int slot, Array<String, kMemCategoryMisc>& texts)
{
    CollectDistinctTexts(static_cast<AIVariable::Table*>(ResolveHandle(state, slot, AIScriptHost::kHandleTable)),
                         texts);
}

void CollectDistinctTexts(const AIVariable::Table* table, Array<String, kMemCategoryMisc>& texts)
{
    for (uint32_t i = 0; table && i < table->GetCount(); ++i)
    {
        const AIVariable& element = (*table)[i];
        if (element.GetType() != AIVariable::kTypeString)
            continue;
        bool seen = false;
        for (uint32_t j = 0; j < texts.GetCount() && !seen; ++j)
            seen = SameName(texts[j], element.GetStringValue());
        if (!seen)
            texts.Add(element.GetStringValue());
    }
}

} // namespace AIScriptAPIValues
} // namespace EngineCore
} // namespace Orrery

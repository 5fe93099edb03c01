#include "AIScriptAPI_AI.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIValues.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LumoX/LumoX.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace AIPackage {
// setget stores only when given the name and exactly one value.
const int kSetGetStoreArguments = 2;

// ai.setget ( sVariable [, vValue] ), also ai.setBaseVariable: stores vValue when it fits, returns the variable.
int SetGet(lua_State* state)
{
    LuaStackCheck check(state);
    AIInstance* instance = GetRunningInstance();
    AIVariable* variable = instance ? instance->GetVariable(ReadString(state, 1)) : nullptr;
    if (!variable)
    {
        lua_pushnil(state);
        return check.Return(1);
    }
    if (GetArgumentCount(state) == kSetGetStoreArguments)
        AIScriptAPIValues::StoreVariable(state, 2, *variable);
    AIScriptAPIValues::PushVariable(state, *variable);
    return check.Return(1);
}

MessageManager* GetMessageManager()
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    return game ? game->GetMessageManager() : nullptr;
}

// Closes the pending arguments into a message to the instance's own model,
// on its object when it has one, else on its user; posted when delay is set.
void SendToOwnModel(AIInstance& instance, MessageManager& messages, bool stateChange, const float* delay)
{
    const char* model = instance.GetModel()->GetName().GetBuffer();
    if (Object* object = instance.GetOwnerObject())
    {
        const uint8_t kind = stateChange ? MessageRecord::kKindObjectStateChange : MessageRecord::kKindObjectEvent;
        if (delay)
            messages.PostAIMessage(object, model, kind, *delay);
        else
            messages.SendAIMessage(object, model, kind);
        return;
    }
    const uint8_t kind = stateChange ? MessageRecord::kKindUserStateChange : MessageRecord::kKindUserEvent;
    if (delay)
        messages.PostAIMessage(instance.GetOwnerUser(), model, kind, *delay);
    else
        messages.SendAIMessage(instance.GetOwnerUser(), model, kind);
}

// The four senders: the name in nameSlot, then (events only) the further
// arguments; the delay, when posted, in slot 1.
int Send(lua_State* state, bool stateChange, bool posted)
{
    AIInstance* instance = GetRunningInstance();
    MessageManager* messages = GetMessageManager();
    if (!instance || !instance->GetModel() || !messages)
        return 0;
    const int nameSlot = posted ? 2 : 1;
    const float delay = posted ? ReadNumber(state, 1) : 0.0f;
    messages->PushMessageArgumentString(ReadText(state, nameSlot));
    if (!stateChange)
        AIScriptAPIValues::PushQueuedArguments(state, nameSlot + 1, *messages, AIScriptAPIValues::kDefaultQueuedRules);
    SendToOwnModel(*instance, *messages, stateChange, posted ? &delay : nullptr);
    return 0;
}

// ai.sendEvent ( sEvent, ... ): queues the event with its arguments for the caller's own model.
int SendEvent(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(Send(state, false, false));
}

// ai.postEvent ( nDelay, sEvent, ... ): the same, delivered after nDelay seconds.
int PostEvent(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(Send(state, false, true));
}

// ai.changeState ( sState ), also ai.sendStateChange: queues a change of the caller's own model to the state.
int ChangeState(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(Send(state, true, false));
}

// ai.postStateChange ( nDelay, sState ): the same, after nDelay seconds.
int PostStateChange(lua_State* state)
{
    LuaStackCheck check(state);
    return check.Return(Send(state, true, true));
}

// ai.getLinkedObject ( ): a new handle to the running instance's object; nil for a user's instance.
int GetLinkedObject(lua_State* state)
{
    LuaStackCheck check(state);
    AIInstance* instance = GetRunningInstance();
    PushHandle(state, AIScriptHost::kHandleObject, instance ? instance->GetOwnerObject() : nullptr);
    return check.Return(1);
}

// ai.getLinkedUser ( ): a new handle to the running instance's user; nil for an object's instance.
int GetLinkedUser(lua_State* state)
{
    LuaStackCheck check(state);
    AIInstance* instance = GetRunningInstance();
    PushHandle(state, AIScriptHost::kHandleUser, instance ? instance->GetOwnerUser() : nullptr);
    return check.Return(1);
}

// The plug-in function the index names; null outside the host's list. A
// negative or NaN index names none: it would saturate to function 0.
const LumoX::AIFunction* FindPluginFunction(lua_State* state, int slot)
{
    AIScriptHost* host = AIScriptHost::GetCurrent();
    const float number = ReadNumber(state, slot);
    if (!host || !(number >= 0.0f))
        return nullptr;
    const LumoX::AIFunction* function = host->GetPluginFunction(ReadIndex(state, slot));
    return function && function->function ? function : nullptr;
}

// ai.callNativePluginFunction ( nIndex, ... ): calls plug-in function nIndex with at most 32 arguments, returns its results.
int CallNativePluginFunction(lua_State* state)
{
    LuaStackCheck check(state);
    const LumoX::AIFunction* function = FindPluginFunction(state, 1);
    if (!function)
        return check.Return(0);
    LumoX::AIVariable arguments[AIScriptAPIValues::kMaxNativeValues] = {};
    LumoX::AIVariable results[AIScriptAPIValues::kMaxNativeValues] = {};
    const uint32_t count = AIScriptAPIValues::ToNativeArguments(state, 2, arguments);
    const int32_t resultCount = function->function(static_cast<int32_t>(count), arguments, results);
    return check.Return(AIScriptAPIValues::PushNativeResults(state, results, resultCount));
}
} // namespace AIPackage

#include "Generated/AIScriptAPI_AITable.inc"

} // namespace EngineCore
} // namespace Orrery

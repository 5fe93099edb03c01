// AIScriptHost::CallStateFunction, in line in its one caller (the instance's
// state calls): it runs for every scripted object on every frame, and with
// the caller's own checks in view its own fold away. Script layer.
#pragma once

#include "AIScriptHost.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"

#include <lauxlib.h>
#include <lua.h>

#include <cstdint>

#if defined(__GNUC__)
#define LUMO_STATE_CALL __attribute__((always_inline)) inline
#else
#define LUMO_STATE_CALL inline
#endif

namespace Orrery {
namespace EngineCore {

LUMO_STATE_CALL AIScriptHost::CallResult AIScriptHost::CallStateFunction(AIInstance* instance, uint32_t state,
                                                                         StateFunction function, bool batched)
{
    // The pushes below need no lua_checkstack, which could raise outside any
    // protected call: every Lua frame has LUA_MINSTACK slots from its base.
    const AIModel* model = instance ? instance->GetModel() : nullptr;
    if (!m_state || !model || function >= kStateFunctionCount || state >= model->GetStates().GetCount() ||
        state > INT32_MAX / kStateFunctionCount - 1)
        return kCallByName;
    const int top = lua_gettop(m_state);
    if (top > LUA_MINSTACK - 8)
        return kCallByName;
    // Calls run the same model in a row.
    ModelEntry* entry = model == m_lastModel ? &m_models.GetValueAt(m_lastIndex) : GetRegisteredEntry(model);
    if (!entry)
        return kCallByName;
    const uint32_t slot = state * kStateFunctionCount + function;
    if (entry->stateStamp != model->GetStateStamp() || slot >= entry->nameCount || entry->names[slot] == LUA_NOREF)
    {
        if (!ResolveStateFunctionName(*entry, model, state, function))
            return kCallByName;
    }
    // Handler (none in a batch, whose call has it) and model table stay
    // under the function until the call returns. "this" is bound here
    // rather than apart: it is nearly always the model's table already, and
    // then it is the table pushed.
    m_currentInstance = instance;
    const int table = batched ? top + 1 : top + 2;
    if (batched)
        lua_pushvalue(m_state, kBatchThisKeySlot);
    else
    {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_errorHandler);
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_thisKey);
    }
    lua_rawget(m_state, LUA_GLOBALSINDEX);
    // A batched call leaves the stack at the batch's slots, whatever lay
    // above them: the frame's end would drop it all the same.
    const int end = batched ? static_cast<int>(kBatchSlotCount) : top;
    if (lua_topointer(m_state, table) != entry->tablePointer || lua_type(m_state, table) != LUA_TTABLE)
    {
        lua_settop(m_state, table - 1);
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, entry->table);
        if (!BindThis(instance))
        {
            lua_settop(m_state, end);
            return kCallFailed;
        }
    }
    // The name becomes the function.
    if (!batched)
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, entry->names[slot]);
    else
    {
        if (entry->names[slot] != m_batchNameRef)
        {
            lua_rawgeti(m_state, LUA_REGISTRYINDEX, entry->names[slot]);
            lua_replace(m_state, kBatchNameSlot);
            m_batchNameRef = entry->names[slot];
        }
        lua_pushvalue(m_state, kBatchNameSlot);
    }
    lua_rawget(m_state, table);
    if (lua_type(m_state, -1) != LUA_TFUNCTION)
    {
        lua_settop(m_state, end);
        return kCallFailed;
    }
    if (batched)
    {
        {
            CallScope scope(m_callDepth);
            lua_call(m_state, 0, 0);
        }
        lua_settop(m_state, end);
        return kCallDone;
    }
    return CallUnderHandler(top, 0) ? kCallDone : kCallFailed;
}

} // namespace EngineCore
} // namespace Orrery

#undef LUMO_STATE_CALL

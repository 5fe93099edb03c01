// The script host's AI model tables, chunks and calls.
#include "AIScriptHost.h"

#include "AIScriptHostLua.h"
#include "LuaStackCheck.h"
#include "Script.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIBinding.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIValues.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace Orrery {
namespace EngineCore {

namespace {
// Names that go inside generated Lua text: anything but a plain identifier
// could change what the line does.
bool IsIdentifier(const String& name)
{
    const char* text = name.GetBuffer();
    if (!*text || (*text >= '0' && *text <= '9'))
        return false;
    for (; *text; ++text)
    {
        char c = *text;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// Where a variable accessor found its variable last: the variable stamp of
// the model then, and the index in its table (kNoVariable for none). No two
// models' tables share a stamp, so the stamp alone names model and table.
struct AccessorCache
{
    uint32_t stamp;
    uint32_t index;
};
const uint32_t kNoVariable = 0xFFFFFFFFu;

#if defined(__GNUC__)
#define LUMO_ACCESSOR_COLD __attribute__((noinline, cold))
#define LUMO_ACCESSOR_STEP __attribute__((always_inline)) inline
#define LUMO_ACCESSOR_SHARED __attribute__((noinline))
#else
#define LUMO_ACCESSOR_COLD
#define LUMO_ACCESSOR_STEP inline
#define LUMO_ACCESSOR_SHARED
#endif

// Searches the accessor's name (upvalue 1) in the model's variables; apart
// from the accessor, so that its usual path saves few registers.
LUMO_ACCESSOR_COLD void RefreshAccessorCache(lua_State* state, AccessorCache* cache, const AIModel* model)
{
    uint32_t index;
    const bool found = model->GetVariables().SearchIndex(String(lua_tostring(state, lua_upvalueindex(1))), index);
    cache->stamp = model->GetVariableStamp();
    cache->index = found ? index : kNoVariable;
}

// The running instance's variable the accessor names; the name is searched
// only when the model or its variable table is not the one the cache was
// made for: one compare. Null when there is none.
LUMO_ACCESSOR_STEP AIVariable* FindAccessorVariable(lua_State* state, AccessorCache* cache)
{
    AIInstance* instance = AIInstance::GetRunningInstance();
    const AIModel* model = instance ? instance->GetModel() : nullptr;
    if (!model)
        return nullptr;
    if (cache->stamp != model->GetVariableStamp())
        RefreshAccessorCache(state, cache, model);
    const uint32_t index = cache->index;
    if (index >= instance->GetVariableCount())
        return nullptr;
    // Never null: said so, the caller tests nothing more.
    AIVariable* variable = &instance->GetVariableAt(index);
#if defined(__GNUC__)
    if (!variable)
        __builtin_unreachable();
#endif
    return variable;
}

// Values other than plain numbers, through the general conversions.
LUMO_ACCESSOR_COLD int AccessVariable(lua_State* state, AIVariable& variable, int count)
{
    if (count == 1)
        AIScriptAPIValues::StoreVariable(state, 1, variable);
    AIScriptAPIValues::PushVariable(state, variable);
    return 1;
}

// this.<variable> ( [vValue] ): with exactly one value, stores it when it
// fits the variable's type, as ai.setget does; returns the variable (nil
// when the model has none). Every accessor's C function ends in this one
// body, so that many accessors share their code.
LUMO_ACCESSOR_SHARED int RunAccessor(lua_State* state, AccessorCache* cache)
{
    LuaStackCheck check(state);
    AIVariable* variable = FindAccessorVariable(state, cache);
    if (!variable)
    {
        lua_pushnil(state);
        return check.Return(1);
    }
    const int count = lua_gettop(state);
    // Number variables, the usual case, skip the general conversions.
    if (count == 1)
    {
        // Lua's reading, which the general path stores too: a number or a
        // text holding one. Its 0 may stand for a value of another type,
        // which only that path tells apart. Read before the type is looked
        // at, so that nothing runs between that test and the store.
        const double value = lua_tonumber(state, 1);
        // In float range the narrowing is the plain conversion.
        const float number = std::fabs(value) <= static_cast<double>(FLT_MAX) ? static_cast<float>(value)
                                                                             : AIScriptAPIBinding::NarrowToFloat(value);
        if (variable->GetType() != AIVariable::kTypeNumber || (value == 0.0 && lua_type(state, 1) != LUA_TNUMBER))
            return check.Return(AccessVariable(state, *variable, count));
        variable->SetNumberValue(number);
    }
    else if (variable->GetType() != AIVariable::kTypeNumber)
        return check.Return(AccessVariable(state, *variable, count));
    lua_pushnumber(state, variable->GetNumberValue());
    return check.Return(1);
}

// Most accessors have a cache slot of their own in a fixed block, reached
// by a C function made for that slot: no Lua call reads it, which counts
// on every access. Once every slot is taken, accessors keep their cache in
// their closure instead (VariableAccessor). A slot stays its accessor's
// until the script host that made it closes its Lua state: a finaliser can
// bring a collected accessor back, so no collection ends the use of a slot.
// Main thread; the slots serve every script host, each freeing its own.
const uint32_t kAccessorSlotCount = 256;
AccessorCache g_accessorSlots[kAccessorSlotCount];
const AIScriptHost* g_accessorSlotOwners[kAccessorSlotCount];
uint32_t g_accessorSlotHint = 0;

template <uint32_t slot>
int SlotAccessor(lua_State* state)
{
    return RunAccessor(state, &g_accessorSlots[slot]);
}

int VariableAccessor(lua_State* state)
{
    return RunAccessor(state, static_cast<AccessorCache*>(lua_touserdata(state, lua_upvalueindex(2))));
}

template <uint32_t... slots>
constexpr std::array<lua_CFunction, sizeof...(slots)> MakeSlotAccessors(std::integer_sequence<uint32_t, slots...>)
{
    return {{&SlotAccessor<slots>...}};
}
constexpr std::array<lua_CFunction, kAccessorSlotCount> kSlotAccessors =
    MakeSlotAccessors(std::make_integer_sequence<uint32_t, kAccessorSlotCount>());

// A free slot, or kAccessorSlotCount when every one is taken.
uint32_t FindFreeAccessorSlot()
{
    for (uint32_t i = 0; i < kAccessorSlotCount; ++i)
    {
        const uint32_t slot = (g_accessorSlotHint + i) % kAccessorSlotCount;
        if (!g_accessorSlotOwners[slot])
            return slot;
    }
    return kAccessorSlotCount;
}

// ( sVariable ): the accessor closure of the named variable, its index to be
// found on its first call. Upvalue 1: the script host making it.
int MakeVariableAccessor(lua_State* state)
{
    luaL_checkstring(state, 1);
    lua_settop(state, 1);
    const AIScriptHost* owner = static_cast<const AIScriptHost*>(lua_touserdata(state, lua_upvalueindex(1)));
    const uint32_t slot = owner ? FindFreeAccessorSlot() : kAccessorSlotCount;
    if (slot < kAccessorSlotCount)
    {
        // Taken once the closure exists: making it may raise.
        lua_pushcclosure(state, kSlotAccessors[slot], 1);
        g_accessorSlots[slot] = {0, kNoVariable};
        g_accessorSlotOwners[slot] = owner;
        g_accessorSlotHint = slot + 1;
        return 1;
    }
    AccessorCache* cache = static_cast<AccessorCache*>(lua_newuserdata(state, sizeof(AccessorCache)));
    // No model's table has stamp 0.
    *cache = {0, kNoVariable};
    lua_pushcclosure(state, VariableAccessor, 2);
    return 1;
}

bool FitsName(const String& name, const char* what)
{
    if (name.GetCharCount() <= AIScriptHost::kMaxNameLength)
        return true;
    Log::WarningF(kLogCategoryScripting, "Ignored %s name longer than %u characters", what,
                  static_cast<unsigned>(AIScriptHost::kMaxNameLength));
    return false;
}
} // namespace

void AIScriptHost::ReleaseAccessorSlots() const
{
    for (const AIScriptHost*& owner : g_accessorSlotOwners)
    {
        if (owner == this)
            owner = nullptr;
    }
}

bool AIScriptHost::SearchAIModel(const AIModel* model) const
{
    uint32_t index;
    return m_models.SearchIndex(model, index);
}

bool AIScriptHost::RegisterAIModel(AIModel* model)
{
    if (!RegisterAIModelAPIDependencies(model))
        return false;
    if (model->GetShortName().IsEmpty())
        model->SplitName();
    const String& shortName = model->GetShortName();
    if (shortName.IsEmpty() || (shortName.GetBuffer()[0] >= '0' && shortName.GetBuffer()[0] <= '9'))
        return false;
    String fullName;
    if (model->GetFolder().GetCount() > 0)
    {
        fullName = model->GetFolder()[0];
        fullName += '.';
    }
    fullName += shortName;
    if (!FitsName(fullName, "AIModel"))
        return false;
    bool created = false;
    String what;
    what.Format("register AIModel '%s'", model->GetName().GetBuffer());
    // A chunk or line that failed leaves its error value where the code
    // around it pops its own slots: the caller's stack is put back whole.
    const int top = lua_gettop(m_state);
    const bool ran = Protect(what.IsEmpty() ? "register an AIModel" : what.GetBuffer(),
                             [&] { created = RegisterAIModelUnprotected(model, fullName); });
    lua_settop(m_state, top);
    if (!ran)
        return false;
    if (!created)
        return false;
    CollectGarbage(true);
    uint32_t index;
    if (m_models.SearchIndex(model, index))
    {
        // The Lua side was rebuilt all the same: calls must reach the new table.
        KeepModelTable(model);
        Log::WarningF(kLogCategoryScripting, "Failed registering AIModel '%s'", model->GetName().GetBuffer());
        return false;
    }
    ModelEntry entry = {model, LUA_NOREF, nullptr, nullptr, 0, 0};
    const bool added = m_models.Add(model, entry);
    m_lastModel = nullptr;
    if (!added)
    {
        Log::WarningF(kLogCategoryScripting, "Failed registering AIModel '%s'", model->GetName().GetBuffer());
        return false;
    }
    KeepModelTable(model);
    model->AddRef();
    model->ReleaseScriptBuffers();
    Log::MessageF(kLogCategoryDebug, "Registered AIModel '%s'", fullName.GetBuffer());
    return true;
}

bool AIScriptHost::RegisterAIModelUnprotected(AIModel* model, const String&)
{
    if (!CreateModelTable(model))
        return false;
    Array<String, kMemCategoryAI> accessors, states;
    if (!BuildModelLines(model, accessors, states))
        return false;
    if (PushModelTable(model))
    {
        RunLines(accessors, lua_gettop(m_state));
        lua_pop(m_state, 1);
    }
    LoadModelChunks(model, states);
    return true;
}

void AIScriptHost::KeepModelTable(AIModel* model)
{
    uint32_t index;
    if (!m_models.SearchIndex(model, index))
        return;
    ModelEntry& entry = m_models.GetValueAt(index);
    int table = entry.table;
    entry.table = LUA_NOREF;
    entry.tablePointer = nullptr;
    m_lastModel = nullptr;
    // Without the reference, calls find the model's table by its names.
    Protect("keep an AIModel's table", [&] {
        luaL_unref(m_state, LUA_REGISTRYINDEX, table);
        const void* pointer = nullptr;
        if (PushModelTable(model))
        {
            pointer = lua_topointer(m_state, -1);
            table = luaL_ref(m_state, LUA_REGISTRYINDEX);
        }
        else
            table = LUA_NOREF;
        entry.table = table;
        entry.tablePointer = table == LUA_NOREF ? nullptr : pointer;
    });
}

AIScriptHost::ModelEntry* AIScriptHost::GetRegisteredEntry(const AIModel* model)
{
    if (model != m_lastModel)
    {
        uint32_t index;
        if (!m_models.SearchIndex(model, index) || m_models.GetValueAt(index).table == LUA_NOREF)
            return nullptr;
        m_lastModel = model;
        m_lastIndex = index;
    }
    return &m_models.GetValueAt(m_lastIndex);
}

bool AIScriptHost::PushRegisteredModelTable(const AIModel* model)
{
    const ModelEntry* entry = GetRegisteredEntry(model);
    if (!entry)
        return false;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, entry->table);
    return true;
}

bool AIScriptHost::CreateModelTable(AIModel* model)
{
    bool hasFolder = model->GetFolder().GetCount() > 0;
    const String& first = hasFolder ? model->GetFolder()[0] : model->GetShortName();
    uint32_t index;
    bool known = m_modelGlobals.SearchIndex(first, index);
    if (!known || !LuaHost::PushGlobalTable(m_state, first.GetBuffer(), false))
    {
        // A global this host did not make is replaced.
        known = false;
        lua_newtable(m_state);
        lua_pushstring(m_state, first.GetBuffer());
        lua_pushvalue(m_state, -2);
        lua_rawset(m_state, LUA_GLOBALSINDEX);
    }
    if (hasFolder)
    {
        lua_pushstring(m_state, model->GetShortName().GetBuffer());
        lua_newtable(m_state);
        lua_rawset(m_state, -3);
    }
    lua_pop(m_state, 1);
    if (!known)
        m_modelGlobals.Add(first, first);
    return true;
}

bool AIScriptHost::BuildModelLines(const AIModel* model, Array<String, kMemCategoryAI>& accessors,
                                   Array<String, kMemCategoryAI>& states)
{
    bool kept = true;
    // Each variable's accessor is a closure made by the factory the lines
    // get as their second argument. Quoted keys: a variable named like a Lua
    // keyword still gets its accessor.
    const AIModel::VariableTable& variables = model->GetVariables();
    for (uint32_t i = 0; i < variables.GetCount(); ++i)
    {
        const String& name = variables.GetKeyAt(i);
        if (!FitsName(name, "variable") || !IsIdentifier(name))
            continue;
        String line("local t,a=... t[\"");
        line += name;
        line += "\"]=a(\"";
        line += name;
        line += "\")\n";
        kept = accessors.Add(line) >= 0 && kept;
    }
    static const char* const kFixedLines[] = {
        "getObject=function()return ai.getLinkedObject()end\n",
        "getUser=function()return ai.getLinkedUser()end\n",
        "sendEvent=function(...)return ai.sendEvent(...)end\n",
        "postEvent=function(...)return ai.postEvent(...)end\n",
        "postStateChange=function(...)return ai.postStateChange(...)end\n",
        "sendStateChange=function(...)return ai.sendStateChange(...)end\n",
        "setBaseVariable=function(_a_,_b_)return ai.setBaseVariable(_a_,_b_)end\n",
    };
    for (const char* fixed : kFixedLines)
    {
        String line("local t=... t.");
        line += fixed;
        kept = accessors.Add(line) >= 0 && kept;
    }
    const AIModel::StateTable& stateTable = model->GetStates();
    for (uint32_t i = 0; i < stateTable.GetCount(); ++i)
    {
        const String& name = stateTable.GetKeyAt(i);
        if (!FitsName(name, "state") || !IsIdentifier(name))
            continue;
        String line("local t=... t[\"");
        line += name;
        line += "\"]=function(...)return ai.sendStateChange(\"";
        line += name;
        line += "\",...)end\n";
        kept = states.Add(line) >= 0 && kept;
    }
    if (!kept)
        Log::ErrorF(kLogCategoryScripting, "Could not build the Lua lines of AIModel '%s' (out of memory)",
                    model->GetName().GetBuffer());
    return kept;
}

void AIScriptHost::RunLines(const Array<String, kMemCategoryAI>& lines, int modelTable)
{
    lua_pushlightuserdata(m_state, this);
    lua_pushcclosure(m_state, MakeVariableAccessor, 1);
    const int factory = lua_gettop(m_state);
    for (uint32_t i = 0; i < lines.GetCount(); ++i)
        RunLine(lines[i], modelTable, factory);
    lua_pop(m_state, 1);
}

void AIScriptHost::LoadModelChunks(AIModel* model, const Array<String, kMemCategoryAI>& stateLines)
{
    const AIModel::FunctionTable& functions = model->GetFunctions();
    for (uint32_t i = 0; i < functions.GetCount(); ++i)
    {
        if (Script* script = functions.GetValueAt(i).script)
            LoadScript(script, model);
    }
    // A state's line follows its chunks; states without a line are skipped by name.
    const AIModel::StateTable& states = model->GetStates();
    uint32_t line = 0;
    for (uint32_t i = 0; i < states.GetCount(); ++i)
    {
        const AIState& state = states.GetValueAt(i);
        for (Script* script : {state.onEnter, state.onLoop, state.onLeave})
        {
            if (script)
                LoadScript(script, model);
        }
        const String& name = states.GetKeyAt(i);
        if (name.GetCharCount() > kMaxNameLength || !IsIdentifier(name) || line >= stateLines.GetCount())
            continue;
        if (PushModelTable(model))
        {
            RunLine(stateLines[line], lua_gettop(m_state));
            lua_pop(m_state, 1);
        }
        ++line;
    }
    const AIModel::HandlerTable& handlers = model->GetHandlers();
    for (uint32_t i = 0; i < handlers.GetCount(); ++i)
    {
        if (Script* script = handlers.GetValueAt(i).script)
            LoadScript(script, model);
    }
}

void AIScriptHost::UnregisterAIModel(AIModel* model)
{
    uint32_t index;
    if (!model || !m_models.SearchIndex(model, index))
        return;
    ModelEntry entry = m_models.GetValueAt(index);
    if (m_state)
        Protect("release an AIModel's table", [&] {
            luaL_unref(m_state, LUA_REGISTRYINDEX, entry.table);
            ReleaseStateFunctionNames(entry);
        });
    if (entry.names)
        Memory::Free(entry.names, entry.nameCount * static_cast<uint32_t>(sizeof(int)));
    m_models.RemoveAt(index);
    m_lastModel = nullptr;
    Log::MessageF(kLogCategoryDebug, "Unregistered AIModel '%s'", model->GetName().GetBuffer());
    model->Release();
}

void AIScriptHost::UnregisterAllAIModels()
{
    while (m_models.GetCount() > 0)
        UnregisterAIModel(m_models.GetValueAt(0).model);
    m_modelGlobals.RemoveAll();
    Log::Message(kLogCategoryDebug, "Unregistered all AIModels");
}

bool AIScriptHost::PushFolderTable(const Array<String, kMemCategoryAI>& folder)
{
    if (folder.GetCount() == 0 || !LuaHost::PushGlobalTable(m_state, folder[0].GetBuffer(), false))
        return false;
    for (uint32_t i = 1; i < folder.GetCount(); ++i)
    {
        bool found = LuaHost::PushField(m_state, -1, folder[i].GetBuffer(), false);
        lua_remove(m_state, found ? -2 : -1);
        if (!found)
            return false;
    }
    return true;
}

bool AIScriptHost::PushModelTable(const AIModel* model)
{
    if (model->GetFolder().GetCount() == 0)
        return LuaHost::PushGlobalTable(m_state, model->GetShortName().GetBuffer(), false);
    if (!PushFolderTable(model->GetFolder()))
        return false;
    bool found = LuaHost::PushField(m_state, -1, model->GetShortName().GetBuffer(), false);
    lua_remove(m_state, found ? -2 : -1);
    return found;
}

bool AIScriptHost::LoadScript(Script* script, AIModel* model)
{
    if (!script || !model || !m_state)
        return false;
    bool result = false;
    if (!Protect("load a script", [&] { result = LoadScriptUnprotected(script, model); }))
    {
        Kernel::GetInstance()->SetLastFailingScript(script);
        return false;
    }
    return result;
}

bool AIScriptHost::LoadScriptUnprotected(Script* script, AIModel* model)
{
    int status;
    const Buffer& chunk = script->GetCompiledChunk();
    if (chunk.GetSize() > 0 && (Script::HasNullStringConstant(chunk.GetData(), chunk.GetSize()) ||
                                Script::IsDamagedChunk(chunk.GetData(), chunk.GetSize())))
    {
        // Refused before Lua's loader, which would take it unsafely, or
        // allocate what a damaged size field says and call that out of
        // memory.
        lua_pushliteral(m_state, "damaged chunk");
        status = LUA_ERRSYNTAX;
    }
    else if (chunk.GetSize() > 0)
        status = luaL_loadbuffer(m_state, reinterpret_cast<const char*>(chunk.GetData()), chunk.GetSize(), nullptr);
    else
    {
        String source;
        script->GetMinifiedSource(source, false, false);
        // Nothing to load is not a failure.
        if (source.IsEmpty())
            return true;
        status = luaL_loadbuffer(m_state, source.GetBuffer(), source.GetCharCount(), nullptr);
    }
    if (status != 0)
    {
        lua_pop(m_state, 1);
        if (status == LUA_ERRMEM)
            Log::Error(kLogCategoryScripting, "LUA Error ! Unable to load buffer: out of memory");
        else
            Log::Warning(kLogCategoryScripting, "LUA Error ! Unable to load buffer");
        // A compiled file Lua's loader refuses is damaged content.
        if (status != LUA_ERRMEM && chunk.GetSize() > 0)
            script->ReportDamage("not a compiled chunk the script machine accepts", "lub");
        Kernel::GetInstance()->SetLastFailingScript(script);
        return false;
    }
    bool hasFolder = model->GetFolder().GetCount() > 0;
    if (hasFolder && PushFolderTable(model->GetFolder()))
        lua_setfenv(m_state, -2);
    if (ProtectedCall(0) != 0)
    {
        Kernel::GetInstance()->SetLastFailingScript(script);
        return false;
    }
    if (hasFolder && PushModelTable(model))
    {
        // The model's functions see the global packages when they run.
        lua_pushnil(m_state);
        while (lua_next(m_state, -2) != 0)
        {
            if (lua_isfunction(m_state, -1) && !lua_iscfunction(m_state, -1))
            {
                lua_pushvalue(m_state, LUA_GLOBALSINDEX);
                lua_setfenv(m_state, -2);
            }
            lua_pop(m_state, 1);
        }
        lua_pop(m_state, 1);
    }
    return true;
}

int AIScriptHost::ProtectedCall(int argumentCount)
{
    int function = lua_gettop(m_state) - argumentCount;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_errorHandler);
    lua_insert(m_state, function);
    int status;
    try
    {
        CallScope scope(m_callDepth);
        status = lua_pcall(m_state, argumentCount, 0, function);
    }
    catch (...)
    {
        // An engine exception that escaped the library's own guard.
        status = LUA_ERRRUN;
        lua_settop(m_state, function);
        lua_pushstring(m_state, "exception in engine code");
    }
    if (status != 0)
        ReportError(status);
    // The error value stays, without the handler under it.
    lua_remove(m_state, function);
    if (status == 0)
        lua_settop(m_state, function - 1);
    return status;
}

void AIScriptHost::PushArgument(const AIVariable& value)
{
    switch (value.GetType())
    {
    case AIVariable::kTypeNumber:
        lua_pushnumber(m_state, value.GetNumberValue());
        break;
    case AIVariable::kTypeString:
        lua_pushstring(m_state, value.GetStringValue().GetBuffer());
        break;
    case AIVariable::kTypeBoolean:
        lua_pushboolean(m_state, value.GetBooleanValue());
        break;
    case AIVariable::kTypeObject:
    {
        void* object = value.GetObjectValue();
        int32_t handle = object ? CreateHandle(kHandleObject, object, false) : -1;
        if (handle > 0)
            lua_pushlightuserdata(m_state, reinterpret_cast<void*>(static_cast<uintptr_t>(handle)));
        else
            lua_pushnil(m_state);
        break;
    }
    default:
        lua_pushnil(m_state);
        break;
    }
}

bool AIScriptHost::CallFunction(const Array<String, kMemCategoryAI>& folder, const String* modelName,
                                const String& function, uint32_t argumentCount, const AIVariable* arguments)
{
    // Lua takes the name up to its first zero byte.
    const char* name = function.GetBuffer();
    return CallFunction(folder, modelName, name, static_cast<uint32_t>(std::strlen(name)), argumentCount, arguments);
}

struct AIScriptHost::ScriptCall
{
    AIScriptHost* host;
    const Array<String, kMemCategoryAI>* folder;
    const String* modelName;
    const char* function;
    uint32_t length;
    uint32_t argumentCount;
    const AIVariable* arguments;
    bool found;
};

int AIScriptHost::RunCall(lua_State* state)
{
    ScriptCall* call = static_cast<ScriptCall*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    AIScriptHost* host = call->host;
    if (!lua_checkstack(state, static_cast<int>(call->argumentCount) + 8))
        return 0;
    // A missing function is a failed call, and nothing is logged.
    if (host->PushFunction(*call->folder, call->modelName, call->function, call->length) == 0)
        return 0;
    call->found = true;
    for (uint32_t i = 0; i < call->argumentCount; ++i)
        host->PushArgument(call->arguments[i]);
    lua_call(state, static_cast<int>(call->argumentCount), 0);
    return 0;
}

bool AIScriptHost::CallFunction(const Array<String, kMemCategoryAI>& folder, const String* modelName,
                                const char* function, uint32_t length, uint32_t argumentCount,
                                const AIVariable* arguments)
{
    if (!m_state)
        return false;
    ScriptCall call = {this, &folder, modelName, function, length, argumentCount, arguments, false};
    // One protected call, with the message handler under it, covers the
    // pushes and the script.
    int top = lua_gettop(m_state);
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_errorHandler);
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_caller);
    lua_pushlightuserdata(m_state, &call);
    return CallUnderHandler(top, 1) && call.found;
}

bool AIScriptHost::CallUnderHandler(int top, int argumentCount, int* failure)
{
    int status;
    try
    {
        CallScope scope(m_callDepth);
        status = lua_pcall(m_state, argumentCount, 0, top + 1);
    }
    catch (...)
    {
        status = LUA_ERRRUN;
        lua_settop(m_state, top + 1);
        lua_pushstring(m_state, "exception in engine code");
    }
    if (status == 0)
    {
        lua_settop(m_state, top);
        return true;
    }
    ReportError(status);
    // The error value stays, without the handler under it.
    lua_replace(m_state, top + 1);
    lua_settop(m_state, top + 1);
    if (failure)
        *failure = status;
    return false;
}

const char* AIScriptHost::GetStateFunctionSuffix(StateFunction function)
{
    static const char* const kSuffixes[kStateFunctionCount] = {"_onEnter", "_onLoop", "_onLeave"};
    return function < kStateFunctionCount ? kSuffixes[function] : "";
}

void AIScriptHost::ReleaseStateFunctionNames(ModelEntry& entry)
{
    m_batchNameRef = LUA_NOREF;
    for (uint32_t i = 0; i < entry.nameCount; ++i)
    {
        luaL_unref(m_state, LUA_REGISTRYINDEX, entry.names[i]);
        entry.names[i] = LUA_NOREF;
    }
}

bool AIScriptHost::ResolveStateFunctionName(ModelEntry& entry, const AIModel* model, uint32_t state,
                                            StateFunction function)
{
    const String& name = model->GetStates().GetKeyAt(state);
    const char* suffix = GetStateFunctionSuffix(function);
    const size_t nameLength = name.GetCharCount(), suffixLength = std::strlen(suffix);
    // Longer names are refused, with their warning, on the call by name.
    if (nameLength + suffixLength + 1 > AIInstance::kMaxFunctionNameSize)
        return false;
    char composed[AIInstance::kMaxFunctionNameSize];
    std::memcpy(composed, name.GetBuffer(), nameLength);
    std::memcpy(composed + nameLength, suffix, suffixLength);
    const uint32_t index = state * kStateFunctionCount + function;
    if (entry.stateStamp != model->GetStateStamp() || !entry.names || index >= entry.nameCount)
    {
        if (!Protect("release state function names", [&] { ReleaseStateFunctionNames(entry); }))
            return false;
        if (entry.names)
            Memory::Free(entry.names, entry.nameCount * static_cast<uint32_t>(sizeof(int)));
        entry.names = nullptr;
        entry.nameCount = 0;
        const uint32_t count = model->GetStates().GetCount() * kStateFunctionCount;
        entry.names = static_cast<int*>(LUMO_ALLOC(count * sizeof(int), kMemCategoryAI));
        if (!entry.names)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            entry.names[i] = LUA_NOREF;
        entry.nameCount = count;
        entry.stateStamp = model->GetStateStamp();
    }
    int& slot = entry.names[index];
    return Protect("resolve a state function", [&] {
        m_batchNameRef = LUA_NOREF;
        luaL_unref(m_state, LUA_REGISTRYINDEX, slot);
        slot = LUA_NOREF;
        lua_pushlstring(m_state, composed, nameLength + suffixLength);
        slot = luaL_ref(m_state, LUA_REGISTRYINDEX);
    });
}

int AIScriptHost::PushFunction(const Array<String, kMemCategoryAI>& folder, const String* modelName,
                               const char* function, uint32_t length)
{
    // No function has an empty name, and a length past the name's end (a
    // wrapped one, or one that counts its terminator) would run Lua off the text.
    if (!function || length == 0 || length > INT32_MAX || std::memchr(function, 0, length))
        return 0;
    if (!modelName)
    {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_errorHandler);
        lua_pushlstring(m_state, function, length);
        lua_rawget(m_state, LUA_GLOBALSINDEX);
        return lua_isfunction(m_state, -1) ? 1 : 0;
    }
    // The running model's own names: its table is known without a walk.
    const AIModel* model = m_currentInstance ? m_currentInstance->GetModel() : nullptr;
    bool found;
    if (model && modelName == &model->GetShortName() && &folder == &model->GetFolder() &&
        PushRegisteredModelTable(model))
        found = true;
    else
    {
        found = folder.GetCount() ? PushFolderTable(folder) : true;
        if (found)
        {
            int parent = folder.GetCount() ? lua_gettop(m_state) : LUA_GLOBALSINDEX;
            found = LuaHost::PushField(m_state, parent, modelName->GetBuffer(), false);
            if (found && folder.GetCount())
                lua_remove(m_state, -2);
        }
    }
    if (!found)
        return 0;
    // The model table stays under the handler until the call returns, so
    // that no slot has to be removed from the middle of the stack.
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_errorHandler);
    lua_pushlstring(m_state, function, length);
    lua_rawget(m_state, -3);
    return lua_isfunction(m_state, -1) ? 2 : 0;
}

bool AIScriptHost::RunString(const String& text)
{
    if (text.IsEmpty())
        return true;
    if (!m_state)
        return false;
    if (int status = luaL_loadbuffer(m_state, text.GetBuffer(), text.GetCharCount(), nullptr))
    {
        LogLoadError(status);
        return false;
    }
    return ProtectedCall(0) == 0;
}

bool AIScriptHost::RunLine(const String& text, int table, int factory)
{
    if (int status = luaL_loadbuffer(m_state, text.GetBuffer(), text.GetCharCount(), nullptr))
    {
        LogLoadError(status);
        return false;
    }
    lua_pushvalue(m_state, table);
    if (factory == 0)
        return ProtectedCall(1) == 0;
    lua_pushvalue(m_state, factory);
    return ProtectedCall(2) == 0;
}

bool AIScriptHost::SetRunningInstance(AIInstance* instance)
{
    m_currentInstance = instance;
    return BindThis(instance);
}

bool AIScriptHost::IsThisBound(const AIModel* model)
{
    if (!PushRegisteredModelTable(model))
        return false;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_thisKey);
    lua_rawget(m_state, LUA_GLOBALSINDEX);
    const bool bound = lua_rawequal(m_state, -1, -2) != 0;
    lua_pop(m_state, 2);
    return bound;
}

bool AIScriptHost::BindThis(AIInstance* instance)
{
    if (!instance || !instance->GetModel() || !m_state)
        return true;
    // Calls of one model in a row find it bound already.
    if (IsThisBound(instance->GetModel()))
        return true;
    return Protect("bind \"this\" to the running AIModel", [&] {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_thisKey);
        if (!PushRegisteredModelTable(instance->GetModel()) && !PushModelTable(instance->GetModel()))
            lua_pushnil(m_state);
        lua_rawset(m_state, LUA_GLOBALSINDEX);
    });
}

void AIScriptHost::LogLoadError(int status)
{
    const char* message = lua_type(m_state, -1) == LUA_TSTRING ? lua_tostring(m_state, -1) : "";
    if (status == LUA_ERRMEM)
        Log::ErrorF(kLogCategoryScripting, "Could not load a Lua line: %s", message);
    else
        Log::Warning(kLogCategoryScripting, message);
    lua_pop(m_state, 1);
}

String AIScriptHost::GetLastErrorText() const
{
    // The batch's slots are no error value.
    if (!m_state || lua_gettop(m_state) <= GetFrameBase())
        return String();
    // A number is not turned into a Lua string: that could raise outside any protected call.
    if (lua_type(m_state, -1) == LUA_TNUMBER)
    {
        String text;
        text.Format("%.14g", static_cast<double>(lua_tonumber(m_state, -1)));
        return text;
    }
    return lua_type(m_state, -1) == LUA_TSTRING ? String(lua_tostring(m_state, -1)) : String();
}

} // namespace EngineCore
} // namespace Orrery

// Local to this file: unity batches compile the files after it in the same unit.
#undef LUMO_ACCESSOR_COLD
#undef LUMO_ACCESSOR_STEP
#undef LUMO_ACCESSOR_SHARED

#include "AIScriptHost.h"

#include "AIScriptHostLua.h"
#include "Script.h"
#include "ScriptAPI.h"
#include "ScriptAPIPackage.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StringManager.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LumoX/LumoX.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>

namespace Orrery {
namespace EngineCore {

LumoX::AIEngineAPI* AIScriptHost::s_filledNativeAPI = nullptr;

namespace {
// Small blocks come from the main thread's string pools.
void* LuaAllocate(void*, void* block, size_t oldSize, size_t newSize)
{
    if (newSize == 0)
    {
        if (block)
            ScriptMemory::Release(block, static_cast<uint32_t>(oldSize));
        return nullptr;
    }
    if (newSize > 0xffffffffu)
        return nullptr;
    return ScriptMemory::Reallocate(block, block ? static_cast<uint32_t>(oldSize) : 0, static_cast<uint32_t>(newSize));
}

// Only reached when Lua raises an error outside every protected call; Lua
// ends the process right after, so the log is flushed here.
int Panic(lua_State* state)
{
    const char* message = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : nullptr;
    Log::ErrorF(kLogCategoryScripting, "Panic in Lua! %s", message ? message : "");
    std::fflush(nullptr);
    return 0;
}

// A script may still hold a handle to a resource that is going (a mesh
// that another call of the same script just replaced): the handle stops
// resolving instead of pointing at freed memory. Resources derive from
// Resource alone, so a handle's pointer is the resource's address. Scripts
// and their handles live on the main thread; a resource that another thread
// lets go is left to it, not raced with.
void ForgetResourceHandles(const Resource* resource)
{
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel || Thread::GetCurrentThreadID() != kernel->GetMainThreadID())
        return;
    if (AIScriptHost* host = AIScriptHost::GetCurrent())
        host->ClearHandlesTo(resource);
}

struct ProtectedCallData
{
    AIScriptHost* host;
    void (*body)(AIScriptHost*, void*);
    void* data;
};
} // namespace

AIScriptHost::AIScriptHost()
{
    Resource::SetDestroyObserver(&ForgetResourceHandles);
    m_handles.Grow(64);
    m_models.RemoveAll();
    Reinitialize();
}

AIScriptHost::~AIScriptHost()
{
    ClearHandles();
    UnregisterAllAIModels();
    m_packages.RemoveAll();
    m_functions.RemoveAll();
    m_constants.RemoveAll();
    ClearPlugins();
    CloseState();
}

AIScriptHost* AIScriptHost::GetCurrent()
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    return game ? game->GetScriptHost() : nullptr;
}

void AIScriptHost::CloseState()
{
    if (!m_state)
        return;
    lua_close(m_state);
    m_state = nullptr;
}

int AIScriptHost::InitState(lua_State* state)
{
    AIScriptHost* host = static_cast<AIScriptHost*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    lua_pushcfunction(state, luaopen_base);
    lua_call(state, 0, 0);
    lua_settop(state, 0);
    lua_pushcfunction(state, LuaHost::FormatError);
    host->m_errorHandler = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushcfunction(state, RunProtected);
    host->m_protector = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushcfunction(state, RunCall);
    host->m_caller = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushliteral(state, "this");
    host->m_thisKey = luaL_ref(state, LUA_REGISTRYINDEX);
    // The key exists from the start, so binding "this" seldom allocates.
    lua_pushliteral(state, "this");
    lua_pushboolean(state, 0);
    lua_rawset(state, LUA_GLOBALSINDEX);
    return 0;
}

bool AIScriptHost::OpenState()
{
    CloseState();
    m_state = lua_newstate(LuaAllocate, nullptr);
    if (!m_state)
    {
        Log::Error(kLogCategoryScripting, "Could not create the Lua state");
        return false;
    }
    lua_atpanic(m_state, Panic);
    int status = lua_cpcall(m_state, InitState, this);
    if (status != 0)
    {
        Log::ErrorF(kLogCategoryScripting, "Could not initialize the Lua state: %s",
                    lua_type(m_state, -1) == LUA_TSTRING ? lua_tostring(m_state, -1) : "");
        CloseState();
        return false;
    }
    lua_settop(m_state, 0);
    Log::Message(kLogCategoryDebug, "Reinitialized Lua");
    return true;
}

int AIScriptHost::RunProtected(lua_State* state)
{
    const ProtectedCallData* call = static_cast<const ProtectedCallData*>(lua_touserdata(state, 1));
    lua_remove(state, 1);
    call->body(call->host, call->data);
    return lua_gettop(state);
}

bool AIScriptHost::Protect(const char* what, ProtectedBody body, void* data)
{
    if (!m_state)
        return false;
    ProtectedCallData call = {this, body, data};
    int top = lua_gettop(m_state);
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_protector);
    lua_pushlightuserdata(m_state, &call);
    int status;
    try
    {
        status = lua_pcall(m_state, 1, LUA_MULTRET, 0);
    }
    catch (...)
    {
        status = LUA_ERRRUN;
        lua_settop(m_state, top);
        lua_pushnil(m_state);
    }
    if (status == 0)
        return true;
    Log::ErrorF(kLogCategoryScripting, "Could not %s: %s", what,
                status == LUA_ERRMEM ? "out of memory"
                : lua_type(m_state, -1) == LUA_TSTRING ? lua_tostring(m_state, -1)
                                                       : "error in engine code");
    lua_settop(m_state, top);
    return false;
}

void AIScriptHost::LogMemoryError(int status) const
{
    if (status == LUA_ERRMEM)
        Log::Error(kLogCategoryScripting, "A script call ran out of memory");
}

bool AIScriptHost::Reinitialize()
{
    UnregisterAllAIModels();
    m_packages.RemoveAll();
    m_functions.RemoveAll();
    m_constants.RemoveAll();
    ClearPluginFunctions();
    ClearHandles();
    m_currentInstance = nullptr;
    if (!OpenState())
        return false;
    // Without its packages no script could run: the host keeps no state.
    if (m_scriptAPI && !SetScriptAPI(m_scriptAPI))
    {
        CloseState();
        return false;
    }
    if (m_nativeAPI && m_nativeAPI != s_filledNativeAPI && RegisterNativeAPI(m_nativeAPI))
        s_filledNativeAPI = m_nativeAPI;
    Log::Message(kLogCategoryDebug, "Registered scripting packages");
    if (!RegisterAllPluginFunctions() || !ResetStringPool())
    {
        CloseState();
        return false;
    }
    CollectGarbage(true);
    return true;
}

bool AIScriptHost::SetScriptAPI(const ScriptAPI* api)
{
    m_scriptAPI = api;
    if (!api || api->GetPackageCount() == 0 || !m_state)
        return true;
    return RegisterPackage(api->GetPackageAt(0));
}

bool AIScriptHost::SetNativeAPI(LumoX::AIEngineAPI* table)
{
    if (!table || table == s_filledNativeAPI || !RegisterNativeAPI(table))
        return false;
    s_filledNativeAPI = table;
    m_nativeAPI = table;
    return true;
}

bool AIScriptHost::ReportStringPoolFailure() const
{
    Log::ErrorF(kLogCategoryScripting, "Could not reserve the native string pool (%u bytes)",
                static_cast<unsigned>(m_stringPoolSize));
    return false;
}

void AIScriptHost::CollectGarbage(bool force)
{
    if (m_state && (force || Memory::GetSystemMemoryLoad() > 0.95f))
        Protect("collect Lua garbage", [this] { lua_gc(m_state, LUA_GCCOLLECT, 0); });
}

uint32_t AIScriptHost::GetMemoryUsed() const
{
    return m_state ? static_cast<uint32_t>(lua_gc(m_state, LUA_GCCOUNT, 0)) : 0;
}

// Packages

void AIScriptHost::SetConstantField(const char* name, uint32_t kind, const void* text, float number)
{
    lua_pushstring(m_state, name);
    if (kind == ScriptAPIConstant::kKindText)
        lua_pushstring(m_state, text ? static_cast<const char*>(text) : "");
    else if (kind == ScriptAPIConstant::kKindNumber)
        lua_pushnumber(m_state, number);
    else
        lua_pushnil(m_state);
    lua_rawset(m_state, -3);
}

bool AIScriptHost::RegisterPackage(const ScriptAPIPackage* package)
{
    if (!package || !m_state)
        return false;
    bool result = false;
    if (!Protect("register a script package", [&] { result = RegisterPackageUnprotected(package); }))
        return false;
    CollectGarbage(true);
    return result;
}

bool AIScriptHost::RegisterPackageUnprotected(const ScriptAPIPackage* package)
{
    if (!LuaHost::PushGlobalTable(m_state, package->GetName(), true))
        return false;
    for (uint32_t i = 0; i < package->GetFunctionCount(); ++i)
    {
        const ScriptAPIFunction* function = package->GetFunctionAt(i);
        if (!function || !function->name)
            continue;
        LuaHost::SetFunctionField(m_state, function->name, function->function);
        m_functions.Add(function, 0);
    }
    for (uint32_t i = 0; i < package->GetConstantCount(); ++i)
    {
        const ScriptAPIConstant* constant = package->GetConstantAt(i);
        if (!constant || !constant->name)
            continue;
        SetConstantField(constant->name, constant->kind, constant->value.text, constant->value.number);
        m_constants.Add(constant, 0);
    }
    lua_pop(m_state, 1);
    m_packages.Add(package, 0);
    return true;
}

bool AIScriptHost::RegisterAIModelAPIDependencies(AIModel* model)
{
    if (!m_scriptAPI || !model || !m_state || !model->BuildAPIDependencies(m_scriptAPI))
        return false;
    if (!Protect("register the script API that an AI model uses", [&] { RegisterDependenciesUnprotected(model); }))
        return false;
    CollectGarbage(true);
    return true;
}

void AIScriptHost::RegisterDependenciesUnprotected(AIModel* model)
{
    const AIModel::FunctionDependencyTable& functions = model->GetAPIFunctionDependencies();
    for (uint32_t i = 0; i < functions.GetCount(); ++i)
    {
        const AIModel::APIFunctionsDependency& dependency = functions.GetValueAt(i);
        uint32_t index;
        if (!dependency.function->name || m_functions.SearchIndex(dependency.function, index))
            continue;
        if (!LuaHost::PushGlobalTable(m_state, dependency.package->GetName(), true))
            continue;
        m_packages.Add(dependency.package, 0);
        LuaHost::SetFunctionField(m_state, dependency.function->name, dependency.function->function);
        lua_pop(m_state, 1);
        m_functions.Add(dependency.function, 0);
    }
    const AIModel::ConstantDependencyTable& constants = model->GetAPIConstantDependencies();
    for (uint32_t i = 0; i < constants.GetCount(); ++i)
    {
        const AIModel::APIConstantsDependency& dependency = constants.GetValueAt(i);
        const ScriptAPIConstant* constant = dependency.constant;
        uint32_t index;
        if (!constant->name || m_constants.SearchIndex(constant, index))
            continue;
        if (!LuaHost::PushGlobalTable(m_state, dependency.package->GetName(), true))
            continue;
        m_packages.Add(dependency.package, 0);
        SetConstantField(constant->name, constant->kind, constant->value.text, constant->value.number);
        lua_pop(m_state, 1);
        m_constants.Add(constant, 0);
    }
}

// Handles

int32_t AIScriptHost::CreateHandle(uint32_t kind, void* pointer, bool owned)
{
    Handle handle = {owned ? (kind | kHandleOwned) : kind, pointer};
    if (m_handles.Add(handle) < 0)
        return -1;
    if (owned)
        m_flags |= 0x1;
    return static_cast<int32_t>(m_handles.GetCount());
}

const AIScriptHost::Handle* AIScriptHost::GetHandle(uint64_t number) const
{
    if (number < 1 || number > m_handles.GetCount())
        return nullptr;
    return &m_handles[static_cast<uint32_t>(number - 1)];
}

void AIScriptHost::ClearHandlesTo(const void* pointer)
{
    if (!pointer)
        return;
    for (uint32_t i = 0; i < m_handles.GetCount(); ++i)
    {
        if (m_handles[i].pointer == pointer)
            m_handles[i].pointer = nullptr;
    }
}

void AIScriptHost::ClearHandlesToAny(const void* const* sorted, uint32_t count)
{
    if (!count)
        return;
    for (uint32_t i = 0; i < m_handles.GetCount(); ++i)
    {
        const void* pointer = m_handles[i].pointer;
        if (pointer && std::binary_search(sorted, sorted + count, pointer, std::less<const void*>()))
            m_handles[i].pointer = nullptr;
    }
}

void AIScriptHost::FreeOwned(const Handle& handle)
{
    switch (handle.kind & kHandleKindMask)
    {
    case kHandleXML:
        Memory::Delete(static_cast<XMLObject*>(handle.pointer));
        break;
    case kHandleHashTable:
        Memory::Delete(static_cast<AIVariable::HashTable*>(handle.pointer));
        break;
    case kHandleTable:
        Memory::Delete(static_cast<AIVariable::Table*>(handle.pointer));
        break;
    default:
        break;
    }
}

void AIScriptHost::ClearHandles()
{
    if (m_flags & 0x1)
    {
        for (uint32_t i = 0; i < m_handles.GetCount(); ++i)
        {
            if (m_handles[i].kind & kHandleOwned)
                FreeOwned(m_handles[i]);
        }
        m_flags &= ~0x1u;
    }
    m_handles.RemoveAll(false);
}

void AIScriptHost::EndScriptFrame()
{
    // A call that succeeded left the stack empty already.
    if (m_state && lua_gettop(m_state) != 0)
        lua_settop(m_state, 0);
    m_currentInstance = nullptr;
    // Most calls hand out no handle.
    if (m_handles.GetCount() || (m_flags & 0x1))
        ClearHandles();
}

} // namespace EngineCore
} // namespace Orrery

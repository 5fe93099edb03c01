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
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StringManager.h"
#include "EngineCore/LumoX/LumoX.h"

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

int Panic(lua_State*)
{
    Log::Error(kLogCategoryScripting, "Panic in Lua!");
    return 0;
}
} // namespace

AIScriptHost::AIScriptHost()
{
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
    lua_gc(m_state, LUA_GCCOLLECT, 0);
    lua_close(m_state);
    m_state = nullptr;
}

bool AIScriptHost::OpenState()
{
    CloseState();
    m_state = lua_newstate(LuaAllocate, nullptr);
    if (!m_state)
        return false;
    lua_atpanic(m_state, Panic);
    if (lua_cpcall(m_state, luaopen_base, nullptr) != 0)
    {
        CloseState();
        return false;
    }
    lua_settop(m_state, 0);
    lua_pushcfunction(m_state, LuaHost::FormatError);
    m_errorHandler = luaL_ref(m_state, LUA_REGISTRYINDEX);
    lua_pushliteral(m_state, "this");
    m_thisKey = luaL_ref(m_state, LUA_REGISTRYINDEX);
    Log::Message(kLogCategoryDebug, "Reinitialized Lua");
    return true;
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
    if (m_scriptAPI)
        SetScriptAPI(m_scriptAPI);
    if (m_nativeAPI && m_nativeAPI != s_filledNativeAPI && RegisterNativeAPI(m_nativeAPI))
        s_filledNativeAPI = m_nativeAPI;
    Log::Message(kLogCategoryDebug, "Registered scripting packages");
    RegisterAllPluginFunctions();
    ResetStringPool();
    CollectGarbage(true);
    return true;
}

bool AIScriptHost::SetScriptAPI(const ScriptAPI* api)
{
    m_scriptAPI = api;
    if (!api || api->GetPackageCount() == 0 || !m_state)
        return true;
    RegisterPackage(api->GetPackageAt(0));
    return true;
}

bool AIScriptHost::SetNativeAPI(LumoX::AIEngineAPI* table)
{
    if (!table || table == s_filledNativeAPI || !RegisterNativeAPI(table))
        return false;
    s_filledNativeAPI = table;
    m_nativeAPI = table;
    return true;
}

bool AIScriptHost::ResetStringPool() { return LumoX::AIVariable::StringPool::Reserve(m_stringPoolSize); }

void AIScriptHost::CollectGarbage(bool force)
{
    if (m_state && (force || Memory::GetSystemMemoryLoad() > 0.95f))
        lua_gc(m_state, LUA_GCCOLLECT, 0);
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
    CollectGarbage(true);
    m_packages.Add(package, 0);
    return true;
}

bool AIScriptHost::RegisterAIModelAPIDependencies(AIModel* model)
{
    if (!m_scriptAPI || !model || !m_state || !model->BuildAPIDependencies(m_scriptAPI))
        return false;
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
    CollectGarbage(true);
    return true;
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
    if (m_state)
        lua_settop(m_state, 0);
    m_currentInstance = nullptr;
    ClearHandles();
}

} // namespace EngineCore
} // namespace Orrery

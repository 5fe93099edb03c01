// The script host's AI model tables, chunks and calls.
#include "AIScriptHost.h"

#include "AIScriptHostLua.h"
#include "Script.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <initializer_list>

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

bool FitsName(const String& name, const char* what)
{
    if (name.GetCharCount() <= AIScriptHost::kMaxNameLength)
        return true;
    Log::WarningF(kLogCategoryScripting, "Ignored %s name longer than %u characters", what,
                  static_cast<unsigned>(AIScriptHost::kMaxNameLength));
    return false;
}
} // namespace

bool AIScriptHost::IsAIModelRegistered(const AIModel* model) const
{
    uint32_t index;
    return model && m_models.SearchIndex(model, index);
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
    if (!FitsName(fullName, "AIModel") || !CreateModelTable(model))
        return false;
    RunGeneratedLines(model, fullName);
    LoadModelChunks(model);
    CollectGarbage(true);
    if (!m_models.Add(model, model))
    {
        Log::WarningF(kLogCategoryScripting, "Failed registering AIModel '%s'", model->GetName().GetBuffer());
        return false;
    }
    model->AddRef();
    model->ReleaseScriptBuffers();
    Log::MessageF(kLogCategoryDebug, "Registered AIModel '%s'", fullName.GetBuffer());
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

void AIScriptHost::RunGeneratedLines(AIModel* model, const String& fullName)
{
    const AIModel::VariableTable& variables = model->GetVariables();
    for (uint32_t i = 0; i < variables.GetCount(); ++i)
    {
        const String& name = variables.GetKeyAt(i);
        if (!FitsName(name, "variable") || !IsIdentifier(name))
            continue;
        String line(fullName);
        line += ".";
        line += name;
        line += "=function(...)return ai.setget(\"";
        line += name;
        line += "\",...)end\n";
        RunString(line);
    }
    static const char* const kFixedLines[] = {
        ".getObject=function()return ai.getLinkedObject()end\n",
        ".getUser=function()return ai.getLinkedUser()end\n",
        ".sendEvent=function(...)return ai.sendEvent(...)end\n",
        ".postEvent=function(...)return ai.postEvent(...)end\n",
        ".postStateChange=function(...)return ai.postStateChange(...)end\n",
        ".sendStateChange=function(...)return ai.sendStateChange(...)end\n",
        ".setBaseVariable=function(_a_,_b_)return ai.setBaseVariable(_a_,_b_)end\n",
    };
    for (const char* fixed : kFixedLines)
    {
        String line(fullName);
        line += fixed;
        RunString(line);
    }
}

void AIScriptHost::LoadModelChunks(AIModel* model)
{
    const AIModel::FunctionTable& functions = model->GetFunctions();
    for (uint32_t i = 0; i < functions.GetCount(); ++i)
    {
        if (Script* script = functions.GetValueAt(i).script)
            LoadScript(script, model);
    }
    String fullName(model->GetFolder().GetCount() ? model->GetFolder()[0] : String());
    if (!fullName.IsEmpty())
        fullName += '.';
    fullName += model->GetShortName();
    const AIModel::StateTable& states = model->GetStates();
    for (uint32_t i = 0; i < states.GetCount(); ++i)
    {
        const AIState& state = states.GetValueAt(i);
        for (Script* script : {state.onEnter, state.onLoop, state.onLeave})
        {
            if (script)
                LoadScript(script, model);
        }
        const String& name = states.GetKeyAt(i);
        if (!FitsName(name, "state") || !IsIdentifier(name))
            continue;
        String line(fullName);
        line += ".";
        line += name;
        line += "=function(...)return ai.sendStateChange(\"";
        line += name;
        line += "\",...)end\n";
        RunString(line);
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
    m_models.RemoveAt(index);
    Log::MessageF(kLogCategoryDebug, "Unregistered AIModel '%s'", model->GetName().GetBuffer());
    model->Release();
}

void AIScriptHost::UnregisterAllAIModels()
{
    while (m_models.GetCount() > 0)
        UnregisterAIModel(m_models.GetValueAt(0));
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
    int status;
    const Buffer& chunk = script->GetCompiledChunk();
    if (chunk.GetSize() > 0)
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
        Log::Warning(kLogCategoryScripting, "LUA Error ! Unable to load buffer");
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
        status = lua_pcall(m_state, argumentCount, 0, function);
    }
    catch (...)
    {
        // An engine exception that escaped the library's own guard.
        status = LUA_ERRRUN;
        lua_settop(m_state, function);
        lua_pushstring(m_state, "exception in engine code");
    }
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
    if (!m_state || !lua_checkstack(m_state, static_cast<int>(argumentCount) + 8))
        return false;
    int top = lua_gettop(m_state);
    bool found;
    if (modelName)
    {
        found = folder.GetCount() ? PushFolderTable(folder) : true;
        if (found)
        {
            int parent = folder.GetCount() ? lua_gettop(m_state) : LUA_GLOBALSINDEX;
            found = LuaHost::PushField(m_state, parent, modelName->GetBuffer(), false);
        }
        if (found)
        {
            lua_pushstring(m_state, function.GetBuffer());
            lua_rawget(m_state, -2);
        }
    }
    else
    {
        found = true;
        lua_pushstring(m_state, function.GetBuffer());
        lua_rawget(m_state, LUA_GLOBALSINDEX);
    }
    if (!found || !lua_isfunction(m_state, -1))
    {
        // A missing function is a failed call, and nothing is logged.
        lua_settop(m_state, top);
        return false;
    }
    lua_insert(m_state, top + 1);
    lua_settop(m_state, top + 1);
    for (uint32_t i = 0; i < argumentCount; ++i)
        PushArgument(arguments[i]);
    return ProtectedCall(static_cast<int>(argumentCount)) == 0;
}

bool AIScriptHost::RunString(const String& text)
{
    if (text.IsEmpty())
        return true;
    if (!m_state)
        return false;
    if (luaL_loadbuffer(m_state, text.GetBuffer(), text.GetCharCount(), nullptr) != 0)
    {
        Log::Warning(kLogCategoryScripting, lua_tostring(m_state, -1));
        lua_pop(m_state, 1);
        return false;
    }
    return ProtectedCall(0) == 0;
}

void AIScriptHost::SetRunningInstance(AIInstance* instance)
{
    m_currentInstance = instance;
    BindThis(instance);
}

void AIScriptHost::BindThis(AIInstance* instance)
{
    if (!instance || !instance->GetModel() || !m_state)
        return;
    lua_pushstring(m_state, "this");
    if (!PushModelTable(instance->GetModel()))
        lua_pushnil(m_state);
    lua_rawset(m_state, LUA_GLOBALSINDEX);
}

String AIScriptHost::GetLastErrorText() const
{
    if (!m_state || lua_gettop(m_state) == 0 || !lua_isstring(m_state, -1))
        return String();
    return String(lua_tostring(m_state, -1));
}

} // namespace EngineCore
} // namespace Orrery

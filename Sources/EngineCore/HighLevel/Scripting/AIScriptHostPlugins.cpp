// The script host's native plug-in packages.
#include "AIScriptHost.h"

#include "AIScriptHostLua.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LumoX/LumoX.h"

namespace Orrery {
namespace EngineCore {

// A null plug-in and one already in the list are both refused. The plug-in is listed before its
// functions are registered, and the entry is taken off again if that registration fails.
bool AIScriptHost::RegisterPlugin(LumoX::Plugin* plugin)
{
    if (!plugin)
        return false;
    for (uint32_t i = 0; i < m_plugins.GetCount(); ++i)
    {
        if (m_plugins[i] == plugin)
            return false;
    }
    if (m_plugins.Add(plugin) < 0)
        return false;
    if (!RegisterPluginFunctions(plugin))
    {
        // Not kept: a refused plug-in's library may be closed right after.
        m_plugins.RemoveAt(m_plugins.GetCount() - 1);
        return false;
    }
    // Asked twice, as plug-ins expect: the table given the second time is
    // the one filled.
    if (plugin->GetEngineAPI())
        RegisterNativeAPI(plugin->GetEngineAPI());
    return true;
}

// Needs a live Lua state. The Lua calls of the worker below can raise errors, so it runs inside
// Protect, and an error caught there comes back as false. The registration lines leave garbage
// behind, which is collected afterwards.
bool AIScriptHost::RegisterPluginFunctions(LumoX::Plugin* plugin)
{
    if (!plugin || !m_state)
        return false;
    bool result = false;
    if (!Protect("register a native plugin's packages", [&] { result = RegisterPluginFunctionsUnprotected(plugin); }))
        return false;
    CollectGarbage(true);
    return result;
}

// Makes each package a global table holding its functions and constants. The raw set replaces a
// global of the same name without running metamethods. Packages, functions and constants that
// cannot be used are skipped and do not make the result false.
bool AIScriptHost::RegisterPluginFunctionsUnprotected(LumoX::Plugin* plugin)
{
    for (uint32_t p = 0; p < plugin->GetPackageCount(); ++p)
    {
        LumoX::AIPackage* package = plugin->GetPackageAt(p);
        if (!package)
        {
            lua_gc(m_state, LUA_GCCOLLECT, 0);
            continue;
        }
        const char* name = package->GetName();
        if (!name || !*name || !FitsNameLength(name))
            continue;
        // The name and a second reference to the table are used up by the raw set, so the table
        // itself stays on top and its index can be kept for the lines run below.
        lua_newtable(m_state);
        lua_pushstring(m_state, name);
        lua_pushvalue(m_state, -2);
        lua_rawset(m_state, LUA_GLOBALSINDEX);
        int table = lua_gettop(m_state);
        for (uint32_t f = 0; f < package->GetFunctionCount(); ++f)
        {
            const LumoX::AIFunction* function = package->GetFunctionAt(f);
            if (!function || !function->name || !FitsNameLength(function->name))
                continue;
            String line;
            // The count before Add is the index the function is about to get. With three functions
            // stored, the line calls number 3 and GetPluginFunction(3) finds it. A name refused
            // here uses up no number.
            if (!BuildPluginLine(function->name, static_cast<int32_t>(m_pluginFunctions.GetCount()), line))
            {
                Log::WarningF(kLogCategoryScripting, "Ignored plugin function '%s'", function->name);
                continue;
            }
            if (m_pluginFunctions.Add(function) >= 0)
                RunLine(line, table);
        }
        for (uint32_t c = 0; c < package->GetConstantCount(); ++c)
        {
            const LumoX::AIConstant* constant = package->GetConstantAt(c);
            if (!constant || !constant->name || m_pluginConstants.Add(constant) < 0)
                continue;
            lua_pushstring(m_state, constant->name);
            if (constant->type == LumoX::AIConstant::kTypeText)
                lua_pushstring(m_state, constant->text ? constant->text : "");
            else if (constant->type == LumoX::AIConstant::kTypeNumber)
                lua_pushnumber(m_state, constant->number);
            else
                lua_pushnil(m_state);
            // The table lies under the name and the value, hence -3. A constant of another type
            // has nil as its value, which leaves the table without that field.
            lua_rawset(m_state, -3);
        }
        lua_pop(m_state, 1);
    }
    return true;
}

// For the name Jump and number 3 the line sets t["Jump"] to a function that passes 3 and its own
// arguments to ai.callNativePluginFunction. An empty name is refused.
bool AIScriptHost::BuildPluginLine(const char* function, int32_t number, String& line)
{
    // The name goes between quotes: only identifier characters are safe there.
    for (const char* c = function; *c; ++c)
    {
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_'))
            return false;
    }
    if (!*function)
        return false;
    line.Format("local t=... t[\"%s\"]=function(...)return ai.callNativePluginFunction(%d,...)end\n", function,
                static_cast<int>(number));
    return true;
}

bool AIScriptHost::FitsNameLength(const char* name)
{
    size_t length = 0;
    // Counting stops one past the limit, which is enough to tell that a name is too long without
    // walking all of it.
    while (name[length] && length <= kMaxNameLength)
        ++length;
    if (length <= kMaxNameLength)
        return true;
    Log::WarningF(kLogCategoryScripting, "Ignored plugin name longer than %u characters",
                  static_cast<unsigned>(kMaxNameLength));
    return false;
}

bool AIScriptHost::RegisterAllPluginFunctions()
{
    bool result = true;
    // The call stands before "&& result", so one plug-in's failure does not keep the later ones
    // from being registered.
    for (uint32_t i = 0; i < m_plugins.GetCount(); ++i)
        result = RegisterPluginFunctions(m_plugins[i]) && result;
    return result;
}

// Numbering starts at 0 again after this, so Lua functions made earlier hold numbers that no
// longer match. The plug-in list stays, ready for RegisterAllPluginFunctions.
void AIScriptHost::ClearPluginFunctions()
{
    m_pluginFunctions.RemoveAll();
    m_pluginConstants.RemoveAll();
}

void AIScriptHost::ClearPlugins()
{
    m_plugins.RemoveAll();
    ClearPluginFunctions();
}

// The number is the one written into the plug-in's Lua line; one past the end gives null.
const LumoX::AIFunction* AIScriptHost::GetPluginFunction(uint32_t number) const
{
    return number < m_pluginFunctions.GetCount() ? m_pluginFunctions[number] : nullptr;
}

} // namespace EngineCore
} // namespace Orrery

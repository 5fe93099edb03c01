#include "AIScriptAPI_Log.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <lua.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace LogPackage {

// One message text, rebuilt by each call that needs it; the last byte is
// kept for the terminator.
const uint32_t kMessageBufferSize = 2048;
// A text argument among others gives at most this many characters.
const size_t kMaxTextArgument = 512;
// Room for one formatted number, id or address.
const size_t kFieldSize = 64;

typedef void (*WriteFunction)(int category, const char* text);

// Appends to the message text, dropping whatever passes its end.
class MessageText
{
public:
    MessageText() { Clear(); }
    void Clear()
    {
        m_length = 0;
        m_text[0] = '\0';
    }
    void Append(const char* bytes, size_t count)
    {
        const size_t room = kMessageBufferSize - 1 - m_length;
        count = std::min(count, room);
        std::memcpy(m_text + m_length, bytes, count);
        m_length += count;
        m_text[m_length] = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    const char* GetText() const { return m_text; }

private:
    char m_text[kMessageBufferSize];
    size_t m_length = 0;
};

// A light userdata as its thing: a scene by name, an object by id, any other
// handle (or none) by the address it stands for.
void AppendHandle(lua_State* state, int slot, MessageText& message)
{
    char field[kFieldSize];
    if (const Scene* scene = static_cast<Scene*>(ResolveHandle(state, slot, AIScriptHost::kHandleScene)))
    {
        message.Append(scene->GetName().GetBuffer());
        return;
    }
    if (const Object* object = ResolveObject(state, slot))
        std::snprintf(field, sizeof(field), "%#.8x", object->GetID());
    else
    {
        const uint32_t number = ReadHandle(state, slot);
        AIScriptHost* host = number ? AIScriptHost::GetCurrent() : nullptr;
        const AIScriptHost::Handle* handle = host ? host->GetHandle(number) : nullptr;
        std::snprintf(field, sizeof(field), "%p", handle ? handle->pointer : nullptr);
    }
    message.Append(field);
}

// The arguments one after the other, each by its Lua type; tables,
// functions, full userdata and threads add nothing.
void BuildMessage(lua_State* state, MessageText& message)
{
    const int count = GetArgumentCount(state);
    char field[kFieldSize];
    for (int slot = 1; slot <= count; ++slot)
    {
        switch (lua_type(state, slot))
        {
        case LUA_TNIL: message.Append("nil"); break;
        case LUA_TBOOLEAN: message.Append(ReadBoolean(state, slot) ? "true" : "false"); break;
        case LUA_TLIGHTUSERDATA: AppendHandle(state, slot, message); break;
        case LUA_TNUMBER:
            std::snprintf(field, sizeof(field), "%g", static_cast<double>(ReadNumber(state, slot)));
            message.Append(field);
            break;
        case LUA_TSTRING:
        {
            size_t length = 0;
            const char* text = ReadText(state, slot, &length);
            message.Append(text, std::min(length, kMaxTextArgument));
            break;
        }
        default: break;
        }
    }
}

// Logs the call's arguments as one message of the scripting category.
int WriteArguments(lua_State* state, WriteFunction write)
{
    LuaStackCheck check(state);
    if (!Log::IsEnabled())
        return check.Return(0);
    if (GetArgumentCount(state) == 1 && lua_type(state, 1) == LUA_TSTRING)
    {
        write(kLogCategoryScripting, ReadText(state, 1));
        return check.Return(0);
    }
    static MessageText s_message;
    s_message.Clear();
    BuildMessage(state, s_message);
    write(kLogCategoryScripting, s_message.GetText());
    return check.Return(0);
}

void WriteMessage(int category, const char* text) { Log::Message(category, text); }
void WriteWarning(int category, const char* text) { Log::Warning(category, text); }
void WriteError(int category, const char* text) { Log::Error(category, text); }

// log.message ( ... )
int Message(lua_State* state) { return WriteArguments(state, &WriteMessage); }
// log.warning ( ... )
int Warning(lua_State* state) { return WriteArguments(state, &WriteWarning); }
// log.error ( ... )
int Error(lua_State* state) { return WriteArguments(state, &WriteError); }

// log.enable ( bEnable ): the engine-wide logging switch.
int Enable(lua_State* state)
{
    LuaStackCheck check(state);
    Log::SetEnabled(ReadBoolean(state, 1) ? 1 : 0);
    return check.Return(0);
}

// log.isEnabled ( )
int IsEnabled(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, Log::IsEnabled());
    return check.Return(1);
}

} // namespace LogPackage

#include "Generated/AIScriptAPI_LogTable.inc"

} // namespace EngineCore
} // namespace Orrery

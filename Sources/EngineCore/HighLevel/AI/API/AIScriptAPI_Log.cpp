/*
 * Turns the arguments of a script's log call into one line of text for the scripting category of
 * the engine log. A Lua entry point wraps its stack in LuaArguments and hands it with a line kind
 * to LogAPI::Write, which uses a lone text in place and otherwise has the arguments append
 * themselves to one static buffer. Each ClearedMessage call empties that buffer, so text taken
 * from it lasts only until then. The enable and isEnabled bindings work on the same switch that
 * Write tests first.
 */
#include "AIScriptAPI_Log.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/LogLineKind.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"

#include <lua.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace LogAPI {

namespace {
// Room for one formatted number, id or address.
const size_t kFieldSize = 64;
} // namespace

void MessageText::Clear()
{
    // Bytes past the terminator keep their old content; Append restores the terminator after each
    // piece, so they are never read as text.
    m_length = 0;
    m_text[0] = '\0';
}

void MessageText::Append(const char* bytes, size_t count)
{
    // m_length never passes kCapacity - 1, so this cannot wrap. With 2,040 bytes held, room is 7
    // and a 10-byte piece loses its last 3.
    const size_t room = kCapacity - 1 - m_length;
    count = std::min(count, room);
    std::memcpy(m_text + m_length, bytes, count);
    m_length += count;
    m_text[m_length] = '\0';
}

void MessageText::AppendNil() { Append("nil", 3); }

void MessageText::AppendBoolean(bool value) { value ? Append("true", 4) : Append("false", 5); }

void MessageText::AppendNumber(float value)
{
    char field[kFieldSize];
    // "%g" keeps six significant digits: 0.5 gives "0.5" and 1000000 gives "1e+06". The result
    // always fits the field, so the returned length is the length written.
    const int written = std::snprintf(field, sizeof(field), "%g", static_cast<double>(value));
    Append(field, written > 0 ? static_cast<size_t>(written) : 0);
}

void MessageText::AppendText(const char* text, size_t length)
{
    if (text)
        Append(text, std::min(length, kMaxTextArgument));
}

void MessageText::AppendHandle(const AIScriptHost::Handle* entry)
{
    // The mask drops any other bits of the kind word. Both tests below check the entry again, so
    // the 0 for a null entry never selects a branch.
    const uint32_t kind = entry ? (entry->kind & AIScriptHost::kHandleKindMask) : 0;
    if (entry && entry->pointer && kind == AIScriptHost::kHandleScene)
    {
        // The name goes straight to Append, so only the end of the buffer cuts it, not
        // kMaxTextArgument.
        const String& name = static_cast<const Scene*>(entry->pointer)->GetName();
        Append(name.GetBuffer(), name.GetCharCount());
        return;
    }
    char field[kFieldSize];
    if (entry && entry->pointer && kind == AIScriptHost::kHandleObject)
        std::snprintf(field, sizeof(field), "%#.8x", static_cast<const Object*>(entry->pointer)->GetID());
    else
        std::snprintf(field, sizeof(field), "%p", entry ? entry->pointer : nullptr);
    Append(field, std::strlen(field));
}

MessageText& ClearedMessage()
{
    static MessageText s_message;
    s_message.Clear();
    return s_message;
}

void Write(LineKind kind, const Arguments& arguments)
{
    if (!Log::IsEnabled())
        return;
    size_t length = 0;
    // A lone text skips the buffer and so both of its length limits. It still lies in the caller's
    // memory and must stay valid until the line is logged.
    const char* text = arguments.LoneText(length);
    if (!text)
    {
        // Nothing is put between the arguments: "a", 1 and true give "a1true".
        MessageText& message = ClearedMessage();
        arguments.AppendTo(message);
        text = message.GetText();
        length = message.GetLength();
    }
    // The log takes zero-terminated lines: a zero byte would end the text
    // there (and a text beginning with one would be lost).
    std::string printable;
    if (std::memchr(text, '\0', length))
    {
        // The string is declared outside this block because text points into it until the log call
        // below.
        printable = Printable(text, length);
        text = printable.c_str();
    }
    // The host's console bounds what a game puts on it.
    GameTextScope gameText;
    switch (kind)
    {
    case kLineMessage: Log::Message(kLogCategoryScripting, text); break;
    case kLineWarning: Log::Warning(kLogCategoryScripting, text); break;
    default: Log::Error(kLogCategoryScripting, text); break;
    }
}

} // namespace LogAPI

// Named, not anonymous: unity builds put packages into one file.
namespace LogPackage {

// The Lua arguments by their types: handles are light userdata; tables,
// functions, full userdata and threads add nothing.
class LuaArguments : public LogAPI::Arguments
{
public:
    explicit LuaArguments(lua_State* state) : m_state(state) {}

    const char* LoneText(size_t& length) const override
    {
        // The exact type is tested because lua_isstring would also accept a number, which has to
        // go through AppendNumber.
        if (GetArgumentCount(m_state) != 1 || lua_type(m_state, 1) != LUA_TSTRING)
            return nullptr;
        return ReadText(m_state, 1, &length);
    }

    void AppendTo(LogAPI::MessageText& message) const override
    {
        const int count = GetArgumentCount(m_state);
        for (int slot = 1; slot <= count; ++slot)
        {
            switch (lua_type(m_state, slot))
            {
            case LUA_TNIL: message.AppendNil(); break;
            case LUA_TBOOLEAN: message.AppendBoolean(ReadBoolean(m_state, slot)); break;
            case LUA_TLIGHTUSERDATA: message.AppendHandle(Entry(slot)); break;
            case LUA_TNUMBER: message.AppendNumber(ReadNumber(m_state, slot)); break;
            case LUA_TSTRING:
            {
                size_t length = 0;
                const char* text = ReadText(m_state, slot, &length);
                message.AppendText(text, length);
                break;
            }
            default: break;
            }
        }
    }

private:
    // The handle table's entry for the handle in the slot; null when the
    // number names none.
    const AIScriptHost::Handle* Entry(int slot) const
    {
        // A handle number of 0 is not looked up. That case, and a missing host, end as a null
        // entry, which AppendHandle prints as a null address.
        const uint32_t number = ReadHandle(m_state, slot);
        AIScriptHost* host = number ? AIScriptHost::GetCurrent() : nullptr;
        return host ? host->GetHandle(number) : nullptr;
    }

    lua_State* m_state;
};

int WriteArguments(lua_State* state, LogAPI::LineKind kind)
{
    LuaStackCheck check(state);
    LogAPI::Write(kind, LuaArguments(state));
    return check.Return(0);
}

// log.message ( ... )
int Message(lua_State* state) { return WriteArguments(state, LogAPI::kLineMessage); }
// log.warning ( ... )
int Warning(lua_State* state) { return WriteArguments(state, LogAPI::kLineWarning); }
// log.error ( ... )
int Error(lua_State* state) { return WriteArguments(state, LogAPI::kLineError); }

// log.enable ( bEnable ): the engine-wide logging switch.
int Enable(lua_State* state)
{
    LuaStackCheck check(state);
    // Switching off also silences the three functions above, since Write tests this switch.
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

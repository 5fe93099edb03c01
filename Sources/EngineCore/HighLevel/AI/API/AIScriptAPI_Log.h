// The script package "log". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/log.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

#include <cstddef>
#include <cstdint>

namespace LumoX {
struct AIVariable;
}

namespace Orrery {
namespace EngineCore {

// The native arguments joined as a native log call joins them, in the shared
// message buffer (valid until the next log call); "" for no argument.
const char* NativeAPI_log_FormatArguments(int32_t count, const LumoX::AIVariable* arguments);

// The package's engine work, shared by its Lua and native bindings.
namespace LogAPI {

enum LineKind
{
    kLineMessage,
    kLineWarning,
    kLineError
};

// The text of one log call, built argument by argument; whatever passes the
// end of its 2,048 bytes (terminator included) is dropped.
class MessageText
{
public:
    static constexpr size_t kCapacity = 2048;
    // A text among other arguments gives at most this many bytes.
    static constexpr size_t kMaxTextArgument = 512;

    MessageText() { Clear(); }
    void Clear();
    void AppendNil();
    void AppendBoolean(bool value);
    // "%g".
    void AppendNumber(float value);
    // Cut at kMaxTextArgument; a null text adds nothing.
    void AppendText(const char* text, size_t length);
    // A scene by its name, an object by its id ("%#.8x"), any other entry by
    // the address it holds ("%p"), and no entry (a handle that does not
    // resolve) as the address of nothing.
    void AppendHandle(const AIScriptHost::Handle* entry);
    const char* GetText() const { return m_text; }
    size_t GetLength() const { return m_length; }

private:
    void Append(const char* bytes, size_t count);

    char m_text[kCapacity];
    size_t m_length;
};

// A binding's view of the arguments of one log call.
class Arguments
{
public:
    // The text and its length in bytes (zero bytes included) when the call
    // has exactly one argument and it is a text (a number is not one); null
    // otherwise.
    virtual const char* LoneText(size_t& length) const = 0;
    // Appends every argument in order.
    virtual void AppendTo(MessageText& message) const = 0;

protected:
    ~Arguments() = default;
};

// Logs one line of the kind in the scripting category: nothing while
// logging is off (the arguments are not even read), a lone text as it is,
// any other arguments joined in the shared message buffer. A text holding a
// zero byte is logged whole in its printable form, the byte escaped.
void Write(LineKind kind, const Arguments& arguments);
// The shared message buffer, emptied.
MessageText& ClearedMessage();

} // namespace LogAPI

class AIScriptAPI_Log : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Log& GetInstance();

    const char* GetName() const override { return "log"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Log() = default;
};

} // namespace EngineCore
} // namespace Orrery

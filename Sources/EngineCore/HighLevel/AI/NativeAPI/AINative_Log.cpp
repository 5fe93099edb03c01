// The natives of the script package "log": thin readers around the same
// engine routines as the Lua bindings.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Log.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace LogNatives {

// The table entry a handle value names, whatever its kind; null for a
// number that names none.
const AIScriptHost::Handle* Entry(const LumoX::AIVariable& value)
{
    const uint32_t number = static_cast<uint32_t>(value.handle);
    // Number 0 names no handle, so the host is not even asked for. With no current host the result
    // is null as well.
    AIScriptHost* host = number ? AIScriptHost::GetCurrent() : nullptr;
    return host ? host->GetHandle(number) : nullptr;
}

// Appends the arguments in order, each by its type. Both the log natives and
// NativeAPI_log_FormatArguments use it, so a change here alters the text of both.
void AppendArguments(int32_t count, const LumoX::AIVariable* arguments, LogAPI::MessageText& message)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const LumoX::AIVariable& value = arguments[i];
        switch (value.type)
        {
        case LumoX::AIVariable::kTypeNil: message.AppendNil(); break;
        case LumoX::AIVariable::kTypeNumber: message.AppendNumber(value.number); break;
        case LumoX::AIVariable::kTypeString:
            // Only the bytes that can be kept are looked at.
            if (value.string)
                message.AppendText(value.string, strnlen(value.string, LogAPI::MessageText::kMaxTextArgument));
            // A null string pointer adds nothing, whereas a nil argument is passed to AppendNil.
            break;
        case LumoX::AIVariable::kTypeBoolean: message.AppendBoolean(value.ReadBoolean()); break;
        // Entry may give null here, so AppendHandle has to accept it.
        case LumoX::AIVariable::kTypeHandle: message.AppendHandle(Entry(value)); break;
        default: break;
        }
    }
}

// Offers LogAPI::Write two ways to read a call: the text of a lone string, or all arguments
// appended to a message. It keeps only the pointer to the arguments, so it must not outlive the
// native call.
class NativeArguments : public LogAPI::Arguments
{
public:
    NativeArguments(int32_t count, const LumoX::AIVariable* arguments) : m_count(count), m_arguments(arguments) {}

    // Answers only for exactly one string argument: ("abc") gives the text and length 3, while
    // ("abc", 1) gives null and leaves length untouched. The text is measured in full, without the
    // limit AppendArguments applies.
    const char* LoneText(size_t& length) const override
    {
        if (m_count != 1 || m_arguments[0].type != LumoX::AIVariable::kTypeString)
            return nullptr;
        // Null is the answer for "no lone text", so a string without a pointer is turned into an
        // empty one.
        const char* text = m_arguments[0].string ? m_arguments[0].string : "";
        length = std::strlen(text);
        return text;
    }
    void AppendTo(LogAPI::MessageText& message) const override { AppendArguments(m_count, m_arguments, message); }

private:
    int32_t m_count;
    const LumoX::AIVariable* m_arguments;
};

template <LogAPI::LineKind Kind>
int32_t Write(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // The temporary lives until the end of this statement, long enough for Write to read from it.
    LogAPI::Write(Kind, NativeArguments(count, arguments));
    return 0;
}

int32_t Enable(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    Log::SetEnabled(AINativeArguments(count, arguments).Boolean(0) ? 1 : 0);
    return 0;
}

int32_t IsEnabled(int32_t, const LumoX::AIVariable*, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Boolean(Log::IsEnabled());
    return out.Count();
}

const AINativeEntry kEntries[] = {
    {kSlot_log_message, &Write<LogAPI::kLineMessage>}, {kSlot_log_warning, &Write<LogAPI::kLineWarning>},
    {kSlot_log_error, &Write<LogAPI::kLineError>},     {kSlot_log_enable, &Enable},
    {kSlot_log_isEnabled, &IsEnabled},
};

} // namespace LogNatives

// Formats without writing to the log. Null arguments are skipped whatever the count, which leaves
// the cleared message. The text comes from a message obtained from LogAPI, so the caller does not
// own it.
const char* NativeAPI_log_FormatArguments(int32_t count, const LumoX::AIVariable* arguments)
{
    LogAPI::MessageText& message = LogAPI::ClearedMessage();
    if (arguments)
        LogNatives::AppendArguments(count, arguments, message);
    return message.GetText();
}

AINativeEntryList GetNativesLog() { return MakeNativeEntryList(LogNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery

#include "AINativeValues.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"

namespace Orrery {
namespace EngineCore {
namespace AINativeValues {

void* ReadHandle(const LumoX::AIVariable& argument, uint32_t kind)
{
    if (argument.type != LumoX::AIVariable::kTypeHandle)
        return nullptr;
    // The handle number lives in the low 32 bits.
    const uint32_t number = static_cast<uint32_t>(argument.handle);
    AIScriptHost* host = number != 0 ? AIScriptHost::GetCurrent() : nullptr;
    const AIScriptHost::Handle* handle = host ? host->GetHandle(number) : nullptr;
    if (!handle || !handle->pointer || (handle->kind & AIScriptHost::kHandleKindMask) != kind)
        return nullptr;
    return handle->pointer;
}

void WriteHandle(LumoX::AIVariable& result, uint32_t kind, void* pointer, bool owned)
{
    AIScriptHost* host = AIScriptHost::GetCurrent();
    if (!host)
    {
        result.WriteNil();
        return;
    }
    result.WriteHandle(static_cast<uint32_t>(host->CreateHandle(kind, pointer, owned)));
}

void WriteEngineValue(LumoX::AIVariable& result, const AIVariable& value)
{
    switch (value.GetType())
    {
    case AIVariable::kTypeNumber:
        result.WriteNumber(value.GetNumberValue());
        break;
    case AIVariable::kTypeString:
        result.WriteString(value.GetStringValue().GetBuffer());
        break;
    case AIVariable::kTypeBoolean:
        result.WriteBoolean(value.GetBooleanValue());
        break;
    case AIVariable::kTypeTable:
        WriteHandle(result, AIScriptHost::kHandleTable, value.GetTableValue(), false);
        break;
    case AIVariable::kTypeObject:
        if (Object* object = value.GetObjectValue())
            WriteHandle(result, AIScriptHost::kHandleObject, object, false);
        else
            result.WriteNil();
        break;
    case AIVariable::kTypeHashTable:
        WriteHandle(result, AIScriptHost::kHandleHashTable, value.GetHashTableValue(), false);
        break;
    case AIVariable::kTypeXML:
        WriteHandle(result, AIScriptHost::kHandleXML, value.GetXMLValue(), false);
        break;
    default:
        result.WriteNil();
        break;
    }
}

} // namespace AINativeValues
} // namespace EngineCore
} // namespace Orrery

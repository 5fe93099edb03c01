/*
 * Carries values across the border between native calls and the engine: handles to and from the
 * current game's handle table, stored variables, and the arguments of event messages. ReadHandle
 * and WriteHandle do the table work that the object and table results build on. Reading fails with
 * null and writing falls back to nil when no game is current, so natives need no check of their
 * own for that case.
 */
#include "AINativeValues.h"

#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIElements.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIValues.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Orrery {
namespace EngineCore {
namespace AINativeValues {

void* ReadHandle(const LumoX::AIVariable& argument, uint32_t kind)
{
    if (argument.type != LumoX::AIVariable::kTypeHandle)
        return nullptr;
    // The handle number lives in the low 32 bits.
    const uint32_t number = static_cast<uint32_t>(argument.handle);
    // Number 0 means no handle, so the host is not even looked up for it.
    AIScriptHost* host = number != 0 ? AIScriptHost::GetCurrent() : nullptr;
    const AIScriptHost::Handle* handle = host ? host->GetHandle(number) : nullptr;
    // Only the bits under kHandleKindMask are compared, so the kind passed in must hold no others.
    // This match is what the unchecked cast in ReadHandleAs relies on.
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
        // The handle points at the table held by the stored value, not at a copy, and is therefore
        // created as not owned; hash tables and XML below work alike.
        WriteHandle(result, AIScriptHost::kHandleTable, value.GetTableValue(), false);
        break;
    case AIVariable::kTypeObject:
        // The reference may no longer lead to an object; testing it first gives nil instead of a
        // handle with a null pointer.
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

bool StoreNativeValue(AIVariable& target, const LumoX::AIVariable& value)
{
    // Built aside first, so the early return for a bad handle leaves the target untouched.
    AIVariable stored;
    switch (value.type)
    {
    case LumoX::AIVariable::kTypeNumber:
        stored.SetNumberValue(value.number);
        break;
    case LumoX::AIVariable::kTypeString:
        stored.SetStringValue(value.string ? value.string : "");
        break;
    case LumoX::AIVariable::kTypeBoolean:
        // Only the lowest bit counts: 3 stores true, 2 stores false.
        stored.SetBooleanValue((value.boolean & 1) != 0);
        break;
    case LumoX::AIVariable::kTypeHandle:
    {
        AIScriptHost* host = AIScriptHost::GetCurrent();
        const uint32_t number = static_cast<uint32_t>(value.handle);
        // No host or number 0 is passed on as a null entry, so these cases share the failure path
        // of a handle that does not resolve.
        if (!AIScriptAPIElements::CopyOfHandleEntry(host && number ? host->GetHandle(number) : nullptr, stored))
            return false;
        break;
    }
    default:
        stored.SetObjectReference(0, 0);
        break;
    }
    AIScriptAPIElements::StoreValue(target, stored);
    return true;
}

void PushEventArguments(const AINativeArguments& arguments, int32_t first, MessageManager& messages,
                        const AIScriptAPIValues::QueuedRules& rules)
{
    // Pushed in call order; nothing is pushed when first is at or past the count.
    for (int32_t index = first; index < arguments.GetCount(); ++index)
        AIScriptAPIValues::PushQueuedArgument(AIScriptAPIValues::ReadArgument(arguments[index]), messages, rules);
}

MessageManager* BeginEventMessage(const AINativeArguments& arguments, int32_t eventIndex,
                                  const AIScriptAPIValues::QueuedRules& rules)
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    if (messages)
    {
        // The name has to go in before the arguments, as the message is built in push order. An
        // event argument without text is pushed as "".
        messages->PushMessageArgumentString(arguments.Text(eventIndex));
        PushEventArguments(arguments, eventIndex + 1, *messages, rules);
    }
    return messages;
}

} // namespace AINativeValues
} // namespace EngineCore
} // namespace Orrery

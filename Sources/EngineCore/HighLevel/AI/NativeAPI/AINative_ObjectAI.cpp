// The natives of the script package "object": AI models, variables, banks
// and events, thin readers around the same routines as the Lua bindings.
#include "AINativeAIModels.h"
#include "AINativeConventions.h"
#include "AINativeValues.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIValues.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_AIRoutines.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Object/Object.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace ObjectAINatives {

typedef LumoX::AIVariable Value;

// sendEvent names itself in its two texts, postEvent does not; both log
// errors and leave out handles of other kinds.
const AIScriptAPIValues::QueuedRules kSendEventRules = {"object.sendEvent: ", false, false};
const AIScriptAPIValues::QueuedRules kPostEventRules = {"", false, false};
const char* const kImmediatePrefix = "object.sendEventImmediate: ";

// The controller of an object that has the AI controller bit.
AIController* Controller(const AINativeArguments& in)
{
    Object* object = in.ObjectWithController(0, Object::kFlagHasAIController);
    return object ? object->GetAIController() : nullptr;
}

typedef AINativeAIModels::Natives<&Controller> Models;
using AINativeAIModels::ReadName;

int32_t AddAIModel(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(AIRoutinesAPI::AddObjectModel(in.ReadObject(0), in.ReadString(1)));
    return out.Count();
}

int32_t RemoveAIModel(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    String name;
    if (ReadName(in, 1, name))
        AIRoutinesAPI::RemoveObjectModel(in.ObjectWithController(0, Object::kFlagHasAIController), name);
    return 0;
}

int32_t EnableAIModel(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    String name;
    if (ReadName(in, 1, name))
        AIRoutinesAPI::EnableModel(Controller(in), name, in.Boolean(2));
    return 0;
}

template <AIRoutinesAPI::BankKind Kind>
int32_t SetBank(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(AIRoutinesAPI::SetBank(in.ReadObject(0), Kind, in.ReadString(1)));
    return out.Count();
}

// sendEvent ( hObject, sModel, sEvent, ... ) and postEvent ( hObject,
// nDelay, sModel, sEvent, ... ): a model argument with no text sends nothing.
void QueueEvent(const AINativeArguments& in, int32_t modelIndex, const float* delay,
                const AIScriptAPIValues::QueuedRules& rules)
{
    Object* object = in.ReadObject(0);
    const char* model = in.TextOrNull(modelIndex);
    if (!object || !model)
        return;
    if (MessageManager* messages = AINativeValues::BeginEventMessage(in, modelIndex + 1, rules))
        AIScriptAPIValues::CloseModelEvent(*messages, object, model, delay, MessageRecord::kKindObjectEvent);
}

int32_t SendEvent(int32_t count, const Value* arguments, Value*)
{
    QueueEvent(AINativeArguments(count, arguments), 1, nullptr, kSendEventRules);
    return 0;
}

int32_t PostEvent(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    const float delay = in.Number(1);
    QueueEvent(in, 2, &delay, kPostEventRules);
    return 0;
}

// The arguments are prepared (and their errors logged) even when no instance
// has the model.
int32_t SendEventImmediate(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    Object* object = in.ReadObject(0);
    String model;
    if (!object || !ReadName(in, 1, model))
        return 0;
    AIScriptAPIValues::ImmediateArguments values(kImmediatePrefix);
    for (int32_t index = 3; index < count; ++index)
        values.Add(AIScriptAPIValues::ReadArgument(in[index]));
    values.Call(AIRoutinesAPI::FindModel(object->GetAIController(), AIScriptAPIBinding::GetShortModelName(model)),
                in.ReadString(2));
    return 0;
}

const AINativeEntry kEntries[] = {
    {kSlot_object_sendEvent, &SendEvent},
    {kSlot_object_postEvent, &PostEvent},
    {kSlot_object_addAIModel, &AddAIModel},
    {kSlot_object_removeAIModel, &RemoveAIModel},
    {kSlot_object_getAIModelCount, &Models::GetAIModelCount},
    {kSlot_object_getAIModelNameAt, &Models::GetAIModelNameAt},
    {kSlot_object_hasAIModel, &Models::HasAIModel},
    {kSlot_object_hasAIEventHandler, &Models::HasAIEventHandler},
    {kSlot_object_getAIVariable, &Models::GetAIVariable},
    {kSlot_object_setAIVariable, &Models::SetAIVariable},
    {kSlot_object_getAIState, &Models::GetAIState},
    {kSlot_object_setSoundBank, &SetBank<AIRoutinesAPI::kBankSound>},
    {kSlot_object_setAnimBank, &SetBank<AIRoutinesAPI::kBankAnim>},
    {kSlot_object_sendEventImmediate, &SendEventImmediate},
    {kSlot_object_enableAIModel, &EnableAIModel},
};

} // namespace ObjectAINatives

AINativeEntryList GetNativesObjectAI() { return MakeNativeEntryList(ObjectAINatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery

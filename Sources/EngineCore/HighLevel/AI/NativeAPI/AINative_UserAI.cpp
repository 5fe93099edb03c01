// The natives of the script package "user": events, AI models and the
// user's environment, thin readers around the same routines as the Lua
// bindings. Only the two queued senders serve distant users.
#include "AINativeAIModels.h"
#include "AINativeConventions.h"
#include "AINativeValues.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIValues.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_AIRoutines.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/AI/MessageRecord.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace UserAINatives {

// The script's value type. The plain AIVariable used further down is the engine's own type, and
// values have to be converted between the two: ReadArgument on the way in, WriteEngineValue on the
// way out.
typedef LumoX::AIVariable Value;

// The queued senders warn about what they leave out, without a prefix.
const AIScriptAPIValues::QueuedRules kQueuedRules = {"", false, true};
// Handed to ImmediateArguments as the start of its messages; the queued senders pass an empty
// prefix in kQueuedRules instead.
const char* const kImmediatePrefix = "user.sendEventImmediate ( ) : ";
using UserAPI::kEnvironmentStatusNone;

// Null has two causes here, a user that is not local and a user without an AI controller, and
// callers do not tell them apart.
AIController* Controller(const AINativeArguments& in)
{
    GamePlayer* user = in.User(0);
    return user ? user->GetAIController() : nullptr;
}

// Binds the shared AI model natives to Controller at compile time, so they find their controller
// just as the natives written out below do. Controller has to be declared before this line.
typedef AINativeAIModels::Natives<&Controller> Models;
using AINativeAIModels::ReadName;

// ---------------------------------------------------------------------------
// Events

void QueueEvent(const AINativeArguments& in, int32_t modelIndex, const float* delay)
{
    // The flag admits distant users, which Controller refuses. That is why an event can be queued
    // for a user whose AI models cannot be read here.
    GamePlayer* user = in.User(0, true);
    // A missing model gives null and is dropped below, while an empty text is not null and goes
    // on.
    const char* model = in.TextOrNull(modelIndex);
    if (!user || !model)
        return;
    // Opened after the user and the model have been tested, so an early return cannot leave a
    // message open. When Begin gives null there is nothing to close; otherwise CloseModelEvent
    // finishes the message with its target, delay and kind. For postEvent the model is argument 2,
    // so reading starts at argument 3.
    if (MessageManager* messages = AINativeValues::BeginEventMessage(in, modelIndex + 1, kQueuedRules))
        AIScriptAPIValues::CloseModelEvent(*messages, user, model, delay, MessageRecord::kKindUserEvent);
}

// The model is argument 1 because there is no delay before it. The null pointer says that no delay
// was given.
int32_t SendEvent(int32_t count, const Value* arguments, Value*)
{
    QueueEvent(AINativeArguments(count, arguments), 1, nullptr);
    return 0;
}

// The delay sits at argument 1 and moves the model to 2. Its address is passed, so a delay of 0 is
// still a given delay and does not turn the call into sendEvent. The local outlives the call that
// reads it.
int32_t PostEvent(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    const float delay = in.Number(1);
    QueueEvent(in, 2, &delay);
    return 0;
}

// Nothing is prepared when no instance has the model.
int32_t SendEventImmediate(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    AIController* controller = Controller(in);
    String model;
    // The order of the tests matters: the name is read once there is a controller, and the lookup
    // runs once there is a name. The name is shortened before the search, which the natives that
    // add, remove and enable models do not do themselves.
    AIInstance* instance =
        controller && ReadName(in, 1, model)
            ? AIRoutinesAPI::FindModel(controller, AIScriptAPIBinding::GetShortModelName(model))
            : nullptr;
    if (!instance)
        return 0;
    // Built after the instance is known, so a call without a target converts no arguments.
    AIScriptAPIValues::ImmediateArguments values(kImmediatePrefix);
    // User, model and handler name take indexes 0 to 2. A call with five arguments adds those at 3
    // and 4; one with three or fewer adds none.
    for (int32_t index = 3; index < count; ++index)
        values.Add(AIScriptAPIValues::ReadArgument(in[index]));
    // Runs through the instance directly and not through MessageManager, so the call is made
    // before this native returns. That is why distant users are not served here.
    values.Call(instance, in.ReadString(2));
    return 0;
}

// ---------------------------------------------------------------------------
// AI models

int32_t AddAIModel(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The name is read with ReadString and not with ReadName, so a missing name does not stop the
    // call here as it does for removal. AddModel also has to cope with a null controller.
    out.Boolean(AIRoutinesAPI::AddModel(Controller(in), in.ReadString(1)));
    return out.Count();
}

// Without a readable name nothing is called. The controller is not tested, so RemoveModel has to
// accept null, and the script learns nothing about the outcome.
int32_t RemoveAIModel(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    String name;
    if (ReadName(in, 1, name))
        AIRoutinesAPI::RemoveModel(Controller(in), name);
    return 0;
}

// Follows the same path as RemoveAIModel and adds the flag from argument 2.
int32_t EnableAIModel(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    String name;
    if (ReadName(in, 1, name))
        AIRoutinesAPI::EnableModel(Controller(in), name, in.Boolean(2));
    return 0;
}

// ---------------------------------------------------------------------------
// Environment

int32_t ClearEnvironment(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    GamePlayer* user = AINativeArguments(count, arguments).User(0);
    if (user)
        user->ClearEnvironment();
    // True says that the user was reached, not that there was anything to clear.
    out.Boolean(user != nullptr);
    return out.Count();
}

// bFailIfExists is read by no storage: the user saves as it always does.
int32_t SaveEnvironment(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    GamePlayer* user = AINativeArguments(count, arguments).User(0);
    // The test of the user comes first and stops the expression, so without a user the result is
    // false and no save is tried.
    out.Boolean(user && user->SaveEnvironment());
    return out.Count();
}

// The name in argument 1 is read only when the user is local. False can mean that there is no such
// user or that the load call refused.
int32_t LoadEnvironment(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    GamePlayer* user = in.User(0);
    out.Boolean(user && user->LoadEnvironment(in.ReadString(1)));
    return out.Count();
}

// An unreachable user gives kEnvironmentStatusNone, the same fallback that
// getEnvironmentVariableStatus uses.
int32_t GetEnvironmentStatus(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    GamePlayer* user = AINativeArguments(count, arguments).User(0);
    out.Unsigned(user ? user->GetEnvironment().status : kEnvironmentStatusNone);
    return out.Count();
}

// The template argument is a pointer to a data member, so one body serves both the save and the
// load result. An unreachable user gives 0, the same as a stored result of 0.
template <int32_t GamePlayer::Environment::*Result>
int32_t GetEnvironmentResult(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    GamePlayer* user = AINativeArguments(count, arguments).User(0);
    out.Integer(user ? user->GetEnvironment().*Result : 0);
    return out.Count();
}

// Assigns straight into the record that GetEnvironment gives access to, and no save is started
// here. The boolean reports that the user was reached; the text itself is not checked.
template <String GamePlayer::Environment::*Field>
int32_t SetEnvironmentText(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    GamePlayer* user = in.User(0);
    if (user)
        user->GetEnvironment().*Field = in.ReadString(1);
    out.Boolean(user != nullptr);
    return out.Count();
}

// Reads the same member pointers as SetEnvironmentText. Without a user the script still gets a
// text, the empty one, and not nil.
template <String GamePlayer::Environment::*Field>
int32_t GetEnvironmentText(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    GamePlayer* user = AINativeArguments(count, arguments).User(0);
    if (user)
        out.Text(user->GetEnvironment().*Field);
    else
        out.Text("");
    return out.Count();
}

// The exclusive upper bound for getEnvironmentVariableNameAt: with a count of 3 the valid indexes
// are 0, 1 and 2.
int32_t GetEnvironmentVariableCount(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    GamePlayer* user = AINativeArguments(count, arguments).User(0);
    out.Unsigned(user ? user->GetEnvironment().variables.GetCount() : 0);
    return out.Count();
}

// Shorter names first, then by bytes: the table's own order.
int32_t GetEnvironmentVariableNameAt(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    GamePlayer* user = in.User(0);
    // Index gives an unsigned number, so one comparison with the count is enough below. With three
    // variables 2.9 gives the last name and 3 the empty text, while -1 becomes 0 and gives the
    // first name.
    const uint32_t index = in.Index(1);
    // One pointer carries both cases, so the test below covers a missing user as well. Because the
    // table is sorted, setting a new variable can move the others: with hp and score present,
    // adding x puts it at index 0 and hp at 1. A loop over indexes should not add or remove
    // variables.
    const GamePlayer::VariableTable* variables = user ? &user->GetEnvironment().variables : nullptr;
    if (variables && index < variables->GetCount())
        out.Text(variables->GetKeyAt(index));
    else
        out.Text("");
    return out.Count();
}

int32_t SetEnvironmentVariable(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // ReadArgument turns the script value into an engine value before it is stored. The user goes
    // on untested, so the routine has to accept null, and its answer is the script's boolean.
    out.Boolean(AIRoutinesAPI::SetEnvironmentVariable(in.User(0), in.ReadString(1),
                                                      AIScriptAPIValues::ReadArgument(in[2])));
    return out.Count();
}

int32_t GetEnvironmentVariable(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    GamePlayer* user = in.User(0);
    // The variable found is passed through ReadableEnvironmentValue, which decides whether a
    // script may see its value. The filter also gets the null of a missing user or an unknown
    // name, so those cases end in the same nil.
    const AIVariable* value =
        AIScriptAPIValues::ReadableEnvironmentValue(user ? user->FindEnvironmentVariable(in.ReadString(1)) : nullptr);
    // The value is written into the result slot directly and not through AINativeResults, so
    // nothing counts it and the 1 below is fixed. Both branches have to fill slot 0.
    if (value)
        AINativeValues::WriteEngineValue(results[0], *value);
    else
        results[0].WriteNil();
    return 1;
}

// A name holding '*' removes every match; true even when nothing matched.
int32_t UnsetEnvironmentVariable(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    GamePlayer* user = in.User(0);
    if (user)
        user->RemoveEnvironmentVariables(in.ReadString(1));
    // False therefore means one thing, that the user was not reached.
    out.Boolean(user != nullptr);
    return out.Count();
}

// Saving and loading one variable share this body because both take a name and return an int. Any
// value other than 0 becomes true, so the script does not see the number itself.
template <int (GamePlayer::*Operation)(const String&)>
int32_t RunEnvironmentVariableOperation(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    GamePlayer* user = in.User(0);
    out.Boolean(user && (user->*Operation)(in.ReadString(1)) != 0);
    return out.Count();
}

// Looks at the variable without the ReadableEnvironmentValue filter, so a status can be read even
// where getEnvironmentVariable gives nil. An unknown name and an unreachable user both give
// kEnvironmentStatusNone.
int32_t GetEnvironmentVariableStatus(int32_t count, const Value* arguments, Value* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    GamePlayer* user = in.User(0);
    const AIVariable* variable = user ? user->FindEnvironmentVariable(in.ReadString(1)) : nullptr;
    out.Unsigned(variable ? variable->GetStatusWord() : kEnvironmentStatusNone);
    return out.Count();
}

// Stores into the environment record directly, with no range check. A user that is not local is
// skipped without a result.
int32_t SetEnvironmentNumber(int32_t count, const Value* arguments, Value*)
{
    const AINativeArguments in(count, arguments);
    if (GamePlayer* user = in.User(0))
        user->GetEnvironment().number = in.Number(1);
    return 0;
}

// An unreachable user gives 0.0, which is also what a stored 0 gives.
int32_t GetEnvironmentNumber(int32_t count, const Value* arguments, Value* results)
{
    AINativeResults out(results);
    GamePlayer* user = AINativeArguments(count, arguments).User(0);
    out.Number(user ? user->GetEnvironment().number : 0.0f);
    return out.Count();
}

// Shortens the member pointers in the table below.
typedef GamePlayer::Environment Environment;

// The rows with Models come from the shared AI model natives, the rest from this namespace.
// Environment fields are chosen by template argument, so a setter and a getter for one field must
// name the same member; a mismatch would still compile.
const AINativeEntry kEntries[] = {
    {kSlot_user_sendEvent, &SendEvent},
    {kSlot_user_postEvent, &PostEvent},
    {kSlot_user_getAIModelCount, &Models::GetAIModelCount},
    {kSlot_user_getAIModelNameAt, &Models::GetAIModelNameAt},
    {kSlot_user_hasAIModel, &Models::HasAIModel},
    {kSlot_user_hasAIEventHandler, &Models::HasAIEventHandler},
    {kSlot_user_getAIVariable, &Models::GetAIVariable},
    {kSlot_user_setAIVariable, &Models::SetAIVariable},
    {kSlot_user_getAIState, &Models::GetAIState},
    {kSlot_user_addAIModel, &AddAIModel},
    {kSlot_user_removeAIModel, &RemoveAIModel},
    {kSlot_user_clearEnvironment, &ClearEnvironment},
    {kSlot_user_saveEnvironment, &SaveEnvironment},
    {kSlot_user_loadEnvironment, &LoadEnvironment},
    {kSlot_user_getEnvironmentStatus, &GetEnvironmentStatus},
    {kSlot_user_getEnvironmentSaveResult, &GetEnvironmentResult<&Environment::saveResult>},
    {kSlot_user_getEnvironmentLoadResult, &GetEnvironmentResult<&Environment::loadResult>},
    {kSlot_user_setEnvironmentName, &SetEnvironmentText<&Environment::name>},
    {kSlot_user_getEnvironmentName, &GetEnvironmentText<&Environment::name>},
    {kSlot_user_setEnvironmentTitle, &SetEnvironmentText<&Environment::title>},
    {kSlot_user_getEnvironmentTitle, &GetEnvironmentText<&Environment::title>},
    {kSlot_user_setEnvironmentDescription, &SetEnvironmentText<&Environment::description>},
    {kSlot_user_getEnvironmentDescription, &GetEnvironmentText<&Environment::description>},
    {kSlot_user_getEnvironmentVariableCount, &GetEnvironmentVariableCount},
    {kSlot_user_getEnvironmentVariableNameAt, &GetEnvironmentVariableNameAt},
    {kSlot_user_setEnvironmentVariable, &SetEnvironmentVariable},
    {kSlot_user_getEnvironmentVariable, &GetEnvironmentVariable},
    {kSlot_user_unsetEnvironmentVariable, &UnsetEnvironmentVariable},
    {kSlot_user_saveEnvironmentVariable, &RunEnvironmentVariableOperation<&GamePlayer::SaveEnvironmentVariable>},
    {kSlot_user_loadEnvironmentVariable, &RunEnvironmentVariableOperation<&GamePlayer::LoadEnvironmentVariable>},
    {kSlot_user_getEnvironmentVariableStatus, &GetEnvironmentVariableStatus},
    {kSlot_user_sendEventImmediate, &SendEventImmediate},
    {kSlot_user_setEnvironmentNumber, &SetEnvironmentNumber},
    {kSlot_user_getEnvironmentNumber, &GetEnvironmentNumber},
    {kSlot_user_enableAIModel, &EnableAIModel},
};

} // namespace UserAINatives

// Kept apart from GetNativesUser, so the slots of the package user are filled from two lists.
AINativeEntryList GetNativesUserAI() { return MakeNativeEntryList(UserAINatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery

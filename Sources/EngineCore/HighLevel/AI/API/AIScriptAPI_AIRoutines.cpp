/*
 * Carries out requests to list, attach, remove, switch and query AI models, to swap sound or
 * animation banks, and to set user environment variables. Model lookups share FindAIInstance,
 * whose third argument is true to match the resource name and false to match the short name.
 * Loading runs in a fixed order: complete the name, fetch the resource, hand it to a controller,
 * then release the fetched reference. Missing objects, controllers or instances give 0, empty
 * text, null or false.
 */
#include "AIScriptAPI_AIRoutines.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPIValues.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {
namespace AIRoutinesAPI {

using AIScriptAPIBinding::FindAIInstance;

uint32_t GetModelCount(const AIController* controller) { return controller ? controller->GetAIInstanceCount() : 0; }

const char* GetModelNameAt(const AIController* controller, uint32_t index)
{
    // The index is checked before the access: with two instances, index 2 yields null and so the
    // empty text.
    const AIInstance* instance =
        controller && index < controller->GetAIInstanceCount() ? controller->GetAIInstanceAt(index) : nullptr;
    const char* name = instance && instance->GetModel() ? instance->GetModel()->GetName().GetBuffer() : nullptr;
    // A name without a buffer also becomes empty text, so callers never receive null.
    return name ? name : "";
}

bool AddModel(AIController* controller, const String& name)
{
    if (!controller)
        return false;
    AIModel* model = static_cast<AIModel*>(
        AIScriptAPIBinding::GetResourceByName(AIScriptAPIBinding::ResolveResourceName(name), kResourceTypeAIModel));
    if (!model)
        return false;
    controller->AddAIInstance(model);
    // Gives back the reference the lookup returned, and only after the controller has been handed
    // the model.
    model->Release();
    return true;
}

bool AddObjectModel(Object* object, const String& name)
{
    const bool hasFactory = Kernel::GetInstance()->GetResourceFactory() != nullptr;
    // The tests short-circuit: an existing controller is reused, and a new one is made only when
    // there is an object and a resource factory to load the model from.
    const bool hasController = object && hasFactory && (object->GetAIController() || object->CreateAIController());
    return AddModel(hasController ? object->GetAIController() : nullptr, name);
}

bool RemoveModel(AIController* controller, const String& resourceName)
{
    uint32_t index = 0;
    // The search also fills index, which the removal below needs; nothing may change the
    // controller's list in between.
    AIInstance* instance = FindAIInstance(controller, resourceName, true, &index);
    // Never the instance whose script runs, nor one lower on the running stack.
    if (!instance || instance == AIInstance::GetRunningInstance() || AIInstance::IsRunning(instance))
        return false;
    controller->RemoveAIInstanceAt(index);
    return true;
}

void RemoveObjectModel(Object* object, const String& resourceName)
{
    AIController* controller = object ? object->GetAIController() : nullptr;
    // RemoveModel returns true only after it has used the controller, so controller and object are
    // both non-null past the first test. Removing one of two instances leaves a count of 1 and
    // keeps the controller.
    if (RemoveModel(controller, resourceName) && controller->GetAIInstanceCount() == 0)
        object->DestroyAIController();
}

void EnableModel(AIController* controller, const String& resourceName, bool enable)
{
    if (AIInstance* instance = FindAIInstance(controller, resourceName, true))
        instance->SetEnabled(enable);
}

AIInstance* FindModel(const AIController* controller, const String& model)
{
    return FindAIInstance(controller, model, false);
}

bool HasEventHandler(const AIInstance* instance, const String& handler)
{
    uint32_t index = 0;
    // Only whether the name is found matters; the index is filled because the search asks for it.
    return instance && instance->GetModel()->GetHandlers().SearchIndex(handler, index);
}

const char* GetStateName(const AIInstance* instance)
{
    const AIModel::StateTable* states = instance ? &instance->GetModel()->GetStates() : nullptr;
    const int32_t current = instance ? instance->GetCurrentState() : -1;
    // With three states, 0 to 2 are valid; -1 or 3 gives the empty text.
    const bool has = states && current >= 0 && static_cast<uint32_t>(current) < states->GetCount();
    const char* name = has ? states->GetKeyAt(static_cast<uint32_t>(current)).GetBuffer() : nullptr;
    return name ? name : "";
}

AIVariable* FindVariable(const AIController* controller, const String& model, const String& variable)
{
    // Only the first matching instance is consulted; a later one of the same model is not tried
    // when the variable is missing.
    AIInstance* instance = FindModel(controller, model);
    return instance ? instance->GetVariable(variable) : nullptr;
}

namespace {

bool HasSoundController(const Object& object) { return object.GetSoundController() != nullptr; }
bool HasAnimController(const Object& object) { return object.GetAnimController() != nullptr; }

// The caller must have made sure that the controller exists and that the bank was fetched as a
// sound bank, since neither is checked here.
void SetSoundBankOf(Object& object, Resource* bank)
{
    object.GetSoundController()->SetSoundBank(static_cast<SoundBank*>(bank));
}
void SetAnimBankOf(Object& object, Resource* bank)
{
    object.GetAnimController()->SetAnimBank(static_cast<AnimBank*>(bank));
}

} // namespace

bool SetBank(Object* object, BankKind kind, const String& name)
{
    if (!object)
        return false;
    const bool sound = kind == kBankSound;
    // Chosen once, so that the empty name and the failed load both remove the controller of the
    // requested kind.
    void (Object::*destroy)() = sound ? &Object::DestroySoundController : &Object::DestroyAnimController;
    // Tested before any controller is made; the result is true even when there was none to remove.
    if (name.GetLength() == 0)
    {
        (object->*destroy)();
        return true;
    }
    const bool hasController = sound ? HasSoundController(*object) : HasAnimController(*object);
    if (!hasController && !(sound ? object->CreateSoundController() : object->CreateAnimController()))
        return false;
    Resource* bank = AIScriptAPIBinding::GetResourceByName(AIScriptAPIBinding::ResolveResourceName(name),
                                                           sound ? kResourceTypeSoundBank : kResourceTypeAnimBank);
    // This also removes a controller that existed before the call, so the object does not keep its
    // previous bank after a failed load.
    if (!bank)
    {
        (object->*destroy)();
        return false;
    }
    if (sound)
        SetSoundBankOf(*object, bank);
    else
        SetAnimBankOf(*object, bank);
    bank->Release();
    return true;
}

bool SetEnvironmentVariable(GamePlayer* user, const String& name, const AIScriptAPIValues::ArgumentValue& value)
{
    // The variable is obtained before the value is checked, so a refused value still leaves a
    // newly created variable behind.
    AIVariable* variable = user ? user->GetOrCreateEnvironmentVariable(name) : nullptr;
    const bool ok = variable && AIScriptAPIValues::StoreEnvironmentValue(*variable, value);
    // Warns only about a refused value; without a user or a variable the call returns false
    // silently.
    if (variable && !ok)
        Log::Warning(kLogCategoryScripting, "user.setEnvironmentVariable : invalid variable type.");
    return ok;
}

} // namespace AIRoutinesAPI
} // namespace EngineCore
} // namespace Orrery

/*
 * Keeps an owner's list of AIInstances, which it creates and deletes itself, and runs their
 * passes. Scripts may attach or remove instances while a pass runs, so the update, activation and
 * deactivation passes find their place again after each one, comparing pointers without touching
 * the instance handled. RunBatch makes one protected call over a whole walk; the statics name the
 * unprotected call in progress, so that after an error its script call can be closed and its pass
 * finished. Copy and Load empty the list and rebuild it through AddAIInstance.
 */
#include "AIController.h"

#include "AIInstance.h"
#include "AIModel.h"

#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

const Object* AIController::s_batchObject = nullptr;
AIInstance* AIController::s_batchCall = nullptr;
AIController* AIController::s_batchController = nullptr;

AIController::~AIController() { RemoveAll(); }

void AIController::DestroyInstanceAt(uint32_t index)
{
    // Unlinked before it is deleted, so the list never holds a pointer to a freed instance.
    AIInstance* instance = m_instances[index];
    m_instances.RemoveAt(index);
    Memory::Delete(instance);
}

void AIController::RemoveAll()
{
    // Last first, so that no removal has to move other instances down.
    while (m_instances.GetCount() > 0)
        DestroyInstanceAt(m_instances.GetCount() - 1);
    m_instances.RemoveAll();
}

AIInstance* AIController::GetAIInstance(const AIModel* model) const
{
    for (uint32_t i = 0; i < m_instances.GetCount(); ++i)
    {
        if (m_instances[i]->GetModel() == model)
            return m_instances[i];
    }
    return nullptr;
}

AIInstance* AIController::AddAIInstance(AIModel* model)
{
    // A model is attached at most once; GetAIInstance relies on this when it returns the first
    // match.
    if (!model || GetAIInstance(model))
        return nullptr;
    AIInstance* instance = Memory::New<AIInstance>(kMemCategoryAI);
    if (!instance)
    {
        Log::ErrorF(kLogCategoryScripting, "Could not create an instance of AIModel '%s'", model->GetName().GetBuffer());
        return nullptr;
    }
    instance->SetModel(model);
    instance->SetOwners(m_ownerObject, m_ownerUser);
    instance->SetCurrentState(-1);
    // A negative index means the list could not take it; nothing else owns the instance yet, so it
    // is deleted here.
    if (m_instances.Add(instance) < 0)
    {
        Log::ErrorF(kLogCategoryScripting, "Could not add an instance of AIModel '%s'", model->GetName().GetBuffer());
        Memory::Delete(instance);
        return nullptr;
    }
    return instance;
}

bool AIController::RemoveAIInstanceAt(uint32_t index)
{
    if (index >= m_instances.GetCount())
        return false;
    AIInstance* instance = m_instances[index];
    if (AIInstance::IsRunning(instance))
    {
        Log::WarningF(kLogCategoryScripting, "Refused to remove AI model '%s' while its script runs",
                      instance->GetModel() ? instance->GetModel()->GetName().GetBuffer() : "");
        return false;
    }
    DestroyInstanceAt(index);
    return true;
}

// The count is read again after each instance: an instance attached during
// the pass runs in it. When scripts removed instances, the pass goes on after
// the instance just handled, or at the one that took its place.
uint32_t AIController::PassIndexAfter(const AIInstance* handled, uint32_t index) const
{
    if (index < m_instances.GetCount() && m_instances[index] == handled)
        return index;
    // The handled instance may already be freed, so it is only compared. It moves down when a
    // script removes an earlier one: with A, B, C and B removing A, B is found at 0 and C runs
    // next at 1.
    for (uint32_t i = 0; i < m_instances.GetCount(); ++i)
    {
        if (m_instances[i] == handled)
            return i;
    }
    // The handled instance is gone and its successor sits at index. If B at 1 of A, B, C removes
    // itself, C moves to 1; returning 0 lets the loop's ++ land on it.
    return index - 1; // wraps to the next ++ at 0
}

bool AIController::CanRunBatch()
{
    const AIScriptHost* host = AIScriptHost::GetCurrent();
    return host && host->GetLuaState() && !host->IsBatchOpen() && !AIInstance::GetRunningInstance();
}

// Call only after CanRunBatch returned true: the host is used here without a null test.
AIController::BatchResult AIController::RunBatch(BatchBody body, void* data)
{
    AIScriptHost* host = AIScriptHost::GetCurrent();
    SetBatchCall(nullptr, nullptr);
    const int status = host->RunBatch(body, data);
    // An error leaves the body before it can clear these itself. A call still recorded here
    // therefore means that an instance's loop was cut short; it is copied out before the statics
    // are cleared for later script calls.
    s_batchObject = nullptr;
    AIInstance* failed = s_batchCall;
    AIController* controller = s_batchController;
    SetBatchCall(nullptr, nullptr);
    if (status == 0)
        return kBatchDone;
    if (!failed)
    {
        // No script was running: the frame ends as a script call's would.
        if (!AIInstance::GetRunningInstance())
            host->EndScriptFrame();
        return kBatchFailed;
    }
    // What follows a failed protected call of the loop: its script call
    // closes, then the pass ends as it would have (the instance is only
    // compared, as there).
    AIInstance::EndScriptCall();
    // Instances the script attached before it failed still get their update; the pass's result is
    // not used here.
    controller->FinishSinglePass(failed, true);
    return kBatchLoopFailed;
}

bool AIController::UpdateFrom(uint32_t first, bool result)
{
    for (uint32_t i = first; i < m_instances.GetCount(); ++i)
    {
        AIInstance* instance = m_instances[i];
        // A failed update marks the result but does not end the pass; disabled instances leave the
        // result as it is.
        if (instance->IsEnabled() && !instance->Update())
            result = false;
        // Scripts seldom change the list: the instance is still at i then.
        if (i >= m_instances.GetCount() || m_instances[i] != instance)
            i = PassIndexAfter(instance, i);
    }
    return result;
}

bool AIController::Reset()
{
    bool result = true;
    for (uint32_t i = 0; i < m_instances.GetCount(); ++i)
        result = m_instances[i]->Reset() && result;
    return result;
}

void AIController::OnActivate()
{
    for (uint32_t i = 0; i < m_instances.GetCount(); ++i)
    {
        AIInstance* instance = m_instances[i];
        if (instance->IsEnabled())
            instance->OnActivate();
        i = PassIndexAfter(instance, i);
    }
}

void AIController::OnDeactivate()
{
    for (uint32_t i = 0; i < m_instances.GetCount(); ++i)
    {
        AIInstance* instance = m_instances[i];
        if (instance->IsEnabled())
            instance->OnDeactivate();
        i = PassIndexAfter(instance, i);
    }
}

void AIController::ClearObjectReferences(const Object* object)
{
    for (uint32_t i = 0; i < m_instances.GetCount(); ++i)
        m_instances[i]->ClearObjectReferences(object);
}

bool AIController::Copy(const AIController* other)
{
    RemoveAll();
    if (!other)
        return false;
    for (uint32_t i = 0; i < other->m_instances.GetCount(); ++i)
    {
        const AIInstance* source = other->m_instances[i];
        // Null when the source has no model or memory runs out: that instance is left out and the
        // copy goes on, still returning true.
        if (AIInstance* copy = AddAIInstance(source->GetModel()))
            copy->CopySavedValues(source);
    }
    return true;
}

bool AIController::Load(File& file)
{
    // On failure the current instances stay, since the list is emptied only once the section has
    // opened.
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    uint8_t version = 0, count = 0;
    file.ReadUInt8(version).ReadUInt8(count);
    RemoveAll();
    m_instances.Grow(count);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    // The count comes from the file, so a truncated record ends the loop early.
    for (uint32_t i = 0; i < count && !file.HasOverrun(); ++i)
    {
        String name;
        file.ReadString(name);
        AIInstance* instance = nullptr;
        if (!name.IsEmpty() && factory)
        {
            String path(Kernel::GetInstance()->GetResourceLoadingPath());
            path += name;
            if (Resource* model = factory->GetResource(kResourceTypeAIModel, path, String(), false))
            {
                instance = AddAIInstance(static_cast<AIModel*>(model));
                // Gives back the reference obtained from the factory, whether or not an instance
                // was made.
                model->Release();
            }
        }
        // From version 2 on, a section of variables follows each name. It is opened and closed
        // even without an instance (empty name, model not found or already attached), so that the
        // next name is read from the right place.
        if (version >= 2)
        {
            file.BeginReadSection();
            if (instance)
                instance->LoadVariables(file, version);
            file.EndReadSection();
        }
    }
    file.EndReadSection();
    return true;
}

bool AIController::CanSave() const
{
    // The count is cast to one byte when written: 256 instances would be stored as 0.
    if (m_instances.GetCount() > kMaxSavedCount)
    {
        Log::WarningF(kLogCategoryLoadSave, "Could not save %u AI models of one object (at most %u)",
                      static_cast<unsigned>(m_instances.GetCount()), static_cast<unsigned>(kMaxSavedCount));
        return false;
    }
    for (uint32_t i = 0; i < m_instances.GetCount(); ++i)
    {
        uint32_t count = m_instances[i]->GetSavedValues().GetCount();
        if (count > kMaxSavedCount)
        {
            Log::WarningF(kLogCategoryLoadSave, "Could not save %u saved values of AI model '%s' (at most %u)",
                          static_cast<unsigned>(count), m_instances[i]->GetModel()->GetName().GetBuffer(),
                          static_cast<unsigned>(kMaxSavedCount));
            return false;
        }
    }
    return true;
}

bool AIController::Save(File& file) const
{
    // Checked before anything is written, so a refused save leaves no half section.
    if (!CanSave())
        return false;
    // Writing goes on after a failure, with the result only remembered, so that each section begun
    // is also ended.
    bool result = file.BeginWriteSection();
    file.WriteUInt8(kSectionVersion).WriteUInt8(static_cast<uint8_t>(m_instances.GetCount()));
    for (uint32_t i = 0; i < m_instances.GetCount(); ++i)
    {
        const AIInstance* instance = m_instances[i];
        // An instance without a model is written with an empty name, which Load reads past without
        // attaching anything.
        file.WriteString(instance->GetModel() ? instance->GetModel()->GetName() : String());
        result = file.BeginWriteSection() && result;
        result = instance->SaveVariables(file) && result;
        result = file.EndWriteSection() && result;
    }
    return file.EndWriteSection() && result;
}

bool AIController::CollectResourceReferences(uint32_t typeFilter, ResourceRefList& list, bool modifiedOnly) const
{
    bool added = false;
    for (uint32_t i = 0; i < m_instances.GetCount(); ++i)
    {
        const AIModel* model = m_instances[i]->GetModel();
        if (!model)
            continue;
        // The modified test applies to the model's own entry; an unmodified model is still asked
        // below for what it references.
        if ((typeFilter == kResourceTypeAIModel || typeFilter == kResourceTypeAll) &&
            (!modifiedOnly || model->IsModified()))
        {
            ResourceRef ref;
            ref.type = kResourceTypeAIModel;
            ref.name = model->GetName();
            // Several objects can share a model and the list may already hold entries, so it is
            // searched first. A duplicate or a failed Add does not count as added.
            bool present = false;
            for (uint32_t j = 0; j < list.GetCount() && !present; ++j)
                present = list[j] == ref;
            if (!present && list.Add(ref) >= 0)
                added = true;
        }
        // Outside the type test, because a model can reference resources of the wanted type when
        // models themselves are not wanted.
        if (model->GetReferencedResources(typeFilter, list, modifiedOnly))
            added = true;
    }
    return added;
}

} // namespace EngineCore
} // namespace Orrery

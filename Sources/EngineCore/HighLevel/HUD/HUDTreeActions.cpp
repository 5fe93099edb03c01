// HUDTree: action scheduling, the frame update and the offscreen outputs.
#include "HUDTree.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

namespace Orrery {
namespace EngineCore {

// The registry check comes first, so IsRunning and Restart are called only on an action the tree
// still holds. Restart rewinds the action, and its refusal leaves the running list untouched.
bool HUDTree::StartAction(HUDAction* action)
{
    if (!IsActionRegistered(action) || action->IsRunning() || !action->Restart())
        return false;
    // Add gives a negative index when the list cannot grow; the action is then rewound but not
    // running.
    return m_runningActions.Add(action) >= 0;
}

bool HUDTree::StartActionByTag(const char* tag) { return StartAction(GetAction(tag)); }

// A deferred stop only notes the action: it stays in the running list until RunActions or
// ApplyDeferredStops takes it out.
void HUDTree::StopAction(HUDAction* action, bool deferred)
{
    if (!IsActionRegistered(action))
        return;
    if (deferred)
    {
        if (IndexInList(m_deferredStops, action) < 0)
            m_deferredStops.Add(action);
        return;
    }
    // The pending stop has to go too. Otherwise an action stopped here and started again in the
    // same frame would be removed by ApplyDeferredStops.
    RemoveFromList(m_deferredStops, action);
    RemoveFromList(m_runningActions, action);
}

void HUDTree::StopAllActions(bool deferred)
{
    for (uint32_t i = 0; i < m_runningActions.GetCount(); ++i)
    {
        // The immediate form withdraws pending stops before the running list is emptied; the
        // deferred form adds each action at most once.
        if (!deferred)
            RemoveFromList(m_deferredStops, m_runningActions[i]);
        else if (IndexInList(m_deferredStops, m_runningActions[i]) < 0)
            m_deferredStops.Add(m_runningActions[i]);
    }
    if (!deferred)
        m_runningActions.RemoveAll(false);
}

void HUDTree::FinishAction(HUDAction* action, bool deferred)
{
    if (!IsActionRegistered(action))
        return;
    action->Finish();
    // StopAction checks the registration again, so an action destroyed while finishing is left
    // alone.
    StopAction(action, deferred);
}

void HUDTree::FinishAllActions(bool deferred)
{
    // Finishing may start or stop others: walk a copy.
    Array<HUDAction*, kMemCategoryHUD> running;
    running.Copy(m_runningActions);
    for (uint32_t i = 0; i < running.GetCount(); ++i)
    {
        // An action of the copy may have been destroyed by one finished before it, hence the check
        // at its turn.
        if (IsActionRegistered(running[i]))
            running[i]->Finish();
    }
    // This works on the live list, so actions started while the others finished are stopped as
    // well, without being finished.
    StopAllActions(deferred);
}

void HUDTree::PauseAllActions()
{
    for (uint32_t i = 0; i < m_runningActions.GetCount(); ++i)
        m_runningActions[i]->SetPaused(true);
}

void HUDTree::ResumeAllActions()
{
    for (uint32_t i = 0; i < m_runningActions.GetCount(); ++i)
        m_runningActions[i]->SetPaused(false);
}

bool HUDTree::Update(float frameTime)
{
    Kernel* kernel = Kernel::GetInstance();
    if (kernel && kernel->IsStopRequested())
        return false;
    // The order matters: an action started by a timer gets its first run in this same frame, and
    // stops deferred by running actions take effect before the frame ends.
    UpdateSoundFades(frameTime);
    UpdateTimers(frameTime);
    RunActions(frameTime);
    ApplyDeferredStops();
    return true;
}

void HUDTree::UpdateTimers(float dt)
{
    // Registry (address) order; starting an action never changes timers.
    for (uint32_t i = 0; i < m_timers.GetCount(); ++i)
    {
        HUDTimer* timer = m_timers.GetValueAt(i);
        // A tick whose action is still running has no effect, because StartAction refuses running
        // actions.
        if (timer->Update(dt))
            StartAction(timer->GetOnTickAction());
    }
}

void HUDTree::RunActions(float dt)
{
    // Actions started during the pass are appended past n and wait for the
    // next frame. Commands only append or defer, so earlier entries stay.
    uint32_t n = m_runningActions.GetCount();
    // After a removal the index stays and n shrinks. With A, B, C and B finishing at index 1, n
    // drops from 3 to 2 and C, now at index 1, is next.
    for (uint32_t i = 0; i < n && i < m_runningActions.GetCount();)
    {
        HUDAction* action = m_runningActions[i];
        const int32_t deferred = IndexInList(m_deferredStops, action);
        bool finished = true;
        // An action with a pending stop is not run again; finished keeps its initial true, so it
        // is removed below.
        if (deferred >= 0)
            m_deferredStops.RemoveAt(static_cast<uint32_t>(deferred));
        else
            action->Run(dt, finished);
        if (finished && m_runningActions[i] == action)
        {
            m_runningActions.RemoveAt(i);
            --n;
        }
        else
        {
            ++i;
        }
    }
}

// Handles the stops RunActions did not consume, such as those deferred for an action whose turn
// had already passed. Entries that are no longer running are ignored.
void HUDTree::ApplyDeferredStops()
{
    for (uint32_t i = 0; i < m_deferredStops.GetCount(); ++i)
        RemoveFromList(m_runningActions, m_deferredStops[i]);
    m_deferredStops.RemoveAll(false);
}

HUDOutput* HUDTree::GetOutput(const char* name) const
{
    uint32_t index;
    return name && m_outputs.SearchIndex(String(name), index) ? m_outputs.GetValueAt(index) : nullptr;
}

HUDOutput* HUDTree::CreateOutput(const String& name, GFXRenderMap* map)
{
    uint32_t index;
    if (m_outputs.SearchIndex(name, index))
        return nullptr;
    HUDOutput* output = Memory::New<HUDOutput>(kMemCategoryHUD);
    if (!output)
        return nullptr;
    // The table takes the output before the map is attached, so a failed insertion only has the
    // bare output to delete.
    if (!m_outputs.Add(name, output))
    {
        Memory::Delete(output);
        return nullptr;
    }
    output->SetRenderMap(map);
    return output;
}

HUDOutput* HUDTree::CreateOutput(GFXRenderMap* map) { return CreateOutput(map ? map->GetName() : String(), map); }

HUDOutput* HUDTree::GetOrCreateOutput(const char* name)
{
    if (!name || !*name)
        return nullptr;
    if (HUDOutput* output = GetOutput(name))
        return output;
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    if (!factory)
        return nullptr;
    // The path serves only to load the map; the output is stored under the bare name, which is
    // what GetOutput searches for.
    String path = kernel->GetResourceLoadingPath();
    path += name;
    Resource* map = factory->GetResource(kResourceTypeRenderMap, path, String(), false);
    if (!map)
        return nullptr;
    HUDOutput* output = CreateOutput(String(name), static_cast<GFXRenderMap*>(map));
    // The output holds its own reference.
    map->Release();
    if (output)
        output->SetEnabled(true);
    return output;
}

bool HUDTree::EnableOutput(const char* name, bool enabled)
{
    HUDOutput* output = GetOutput(name);
    if (!output)
        return false;
    output->SetEnabled(enabled);
    return true;
}

bool HUDTree::SetElementOutput(HUDElement* element, const char* name)
{
    // Registration is tested before GetParent, so a stale pointer is not dereferenced.
    if (!IsElementRegistered(element) || element->GetParent())
        return false;
    if (name && *name)
    {
        HUDOutput* output = GetOrCreateOutput(name);
        if (!output)
            return false;
        // A list that could not grow keeps the element on screen.
        if (output->AddElement(element) && output->HasElement(element))
            RemoveRoot(element);
        return true;
    }
    for (uint32_t i = 0; i < m_outputs.GetCount(); ++i)
    {
        HUDOutput* output = m_outputs.GetValueAt(i);
        if (!output->HasElement(element))
            continue;
        // Not re-sorted: it comes back in front. Roots that cannot grow keep
        // it in the output rather than lose it.
        if (IndexInList(m_roots, element) < 0 && m_roots.Add(element) < 0)
            return false;
        output->RemoveElement(element);
        // Removing the entry shifts the later outputs down, which is harmless because the loop is
        // left at once.
        if (output->GetElementCount() == 0)
            DestroyOutputAt(i, false);
        return true;
    }
    return false;
}

void HUDTree::DestroyOutput(uint32_t index)
{
    if (index < m_outputs.GetCount())
        DestroyOutputAt(index, true);
}

void HUDTree::DestroyOutputAt(uint32_t index, bool returnElements)
{
    HUDOutput* output = m_outputs.GetValueAt(index);
    // Takes the first component each time until none is left; one already among the roots is not
    // added twice.
    while (returnElements && output->GetElementCount() > 0)
    {
        HUDElement* element = output->GetElements()[0];
        if (IndexInList(m_roots, element) < 0)
            m_roots.Add(element);
        output->RemoveElementAt(0);
    }
    // The entry leaves the table before the output is freed, so no lookup can return a dead
    // pointer.
    m_outputs.RemoveAt(index);
    Memory::Delete(output);
}

} // namespace EngineCore
} // namespace Orrery

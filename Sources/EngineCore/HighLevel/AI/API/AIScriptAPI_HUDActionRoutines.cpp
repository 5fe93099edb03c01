// The work of the hud functions that build, call and control actions,
// shared by the Lua and native bindings.
#include "AIScriptAPI_HUDRoutines.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {
namespace HUDAPI {

// Turns script-side references into the form stored in an action, and looks up a tree's actions by
// tag to start, control or query them. The tag-based functions share one lookup that warns, naming
// the script function, when the tag is unknown, so callers only handle null. Starting an action
// first refills its argument slots, which is refused while it is running. Stop, pause, resume and
// finish do nothing unless the action is running.
const void* CommandReference(uint32_t handleKind, const void* thing)
{
    if (!thing)
        return nullptr;
    // The interpreter finds objects and users by serial number, HUD parts by
    // address, checked against the tree's registries.
    switch (handleKind & AIScriptHost::kHandleKindMask)
    {
    case AIScriptHost::kHandleObject:
        return HUDAction::MakeStoredReference(HUDAction::kStoredObject,
                                             static_cast<const Object*>(thing)->GetSerialNumber());
    case AIScriptHost::kHandleUser:
        return HUDAction::MakeStoredReference(HUDAction::kStoredUser,
                                             static_cast<const GamePlayer*>(thing)->GetSerialNumber());
    default:
        return thing;
    }
}

HUDAction* FindTaggedAction(HUDTree& tree, const char* tag, const char* function)
{
    HUDAction* action = tree.GetAction(tag);
    if (!action)
        Log::WarningF(kLogCategoryScripting, "hud.%s : action '%s' not found", function, tag);
    return action;
}

// Returns false for a null tree, an unknown tag or an action already running; otherwise the result
// is whatever StartAction reports.
bool CallAction(HUDTree* tree, const char* tag, const CallArguments& arguments, uint32_t slotLimit)
{
    HUDAction* action = tree ? FindTaggedAction(*tree, tag, "callAction") : nullptr;
    if (!action)
        return false;
    if (action->IsRunning())
    {
        Log::WarningF(kLogCategoryScripting, "hud.callAction : action '%s' already running", tag);
        return false;
    }
    // Clears the slots the previous call filled, so a call with fewer arguments leaves no old
    // values behind. This must come before the count is reset, since the count bounds the loop.
    for (uint32_t i = 0; i < action->GetCallArgumentCount() && i < HUDAction::kSlotCount; ++i)
        action->WriteSlot(i, HUDAction::Argument());
    action->SetCallArgumentCount(0);
    const uint32_t limit = slotLimit < HUDAction::kSlotCount ? slotLimit : HUDAction::kSlotCount;
    uint32_t filled = 0;
    bool dropped = false;
    for (uint32_t i = 0; i < arguments.GetCount(); ++i)
    {
        const HUDAction::Argument argument = arguments.GetAt(i);
        // An empty argument uses up no slot, so later ones move down: 5, empty, 7 puts 5 in slot 0
        // and 7 in slot 1, with a count of 2.
        if (argument.type == HUDAction::kValueTypeEmpty)
        {
            Log::Warning(kLogCategoryScripting, "Unsupported argument type");
            continue;
        }
        // Keeps looping once full, so unsupported arguments further on are still reported, while
        // the dropped ones share a single warning after the loop.
        if (filled == limit)
        {
            dropped = true;
            continue;
        }
        action->WriteSlot(filled++, argument);
        action->SetCallArgumentCount(static_cast<uint8_t>(filled));
    }
    if (dropped)
        Log::WarningF(kLogCategoryScripting,
                      "hud.callAction : action '%s' takes at most %u arguments, the others are dropped", tag,
                      static_cast<unsigned>(limit));
    return tree->StartAction(action);
}

void ControlAction(HUDTree* tree, const char* tag, ActionControl control)
{
    // Indexed by control, so the order of the names must follow the values of ActionControl.
    static const char* const kFunctions[] = {"stopAction", "pauseAction", "resumeAction", "finishAction"};
    HUDAction* action = tree ? FindTaggedAction(*tree, tag, kFunctions[control]) : nullptr;
    if (!action || !action->IsRunning())
        return;
    switch (control)
    {
    case kActionStop:
        tree->StopAction(action, false);
        break;
    case kActionPause:
        action->SetPaused(true);
        break;
    case kActionResume:
        action->SetPaused(false);
        break;
    case kActionFinish:
        tree->FinishAction(action, false);
        break;
    }
}

bool IsActionRunning(HUDTree& tree, const char* tag)
{
    const HUDAction* action = FindTaggedAction(tree, tag, "isActionRunning");
    return action && action->IsRunning();
}

// A paused flag counts only while the action is running; a stopped or unknown action gives false.
bool IsActionPaused(HUDTree& tree, const char* tag)
{
    const HUDAction* action = FindTaggedAction(tree, tag, "isActionPaused");
    return action && action->IsRunning() && action->IsPaused();
}

} // namespace HUDAPI
} // namespace EngineCore
} // namespace Orrery

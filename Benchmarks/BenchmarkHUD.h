// Actions the HUD benchmarks keep running while they measure.
#pragma once

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"

namespace BenchmarkHUD {

inline Orrery::EngineCore::HUDAction::Argument Number(float value)
{
    Orrery::EngineCore::HUDAction::Argument a;
    a.type = Orrery::EngineCore::HUDAction::kValueTypeNumber;
    a.number = value;
    return a;
}

// A position interpolation of the element towards (x, y) that outlasts any
// measurement; not started.
inline Orrery::EngineCore::HUDAction* EndlessMove(Orrery::EngineCore::HUDTree* tree,
                                                 Orrery::EngineCore::HUDElement* element, float x, float y)
{
    using Orrery::EngineCore::HUDAction;
    HUDAction* action = tree->CreateAction();
    HUDAction::Argument target;
    target.type = HUDAction::kValueTypePointer;
    target.pointer = element;
    action->BeginCommand(HUDAction::kCommandTypeInterpolatePosition);
    action->PushCommandArgument(target);
    action->PushCommandArgument(Number(x));
    action->PushCommandArgument(Number(y));
    action->PushCommandArgument(Number(HUDAction::kInterpolatorTypePower2));
    action->PushCommandArgument(Number(1e9f));
    action->EndCommand();
    return action;
}

} // namespace BenchmarkHUD

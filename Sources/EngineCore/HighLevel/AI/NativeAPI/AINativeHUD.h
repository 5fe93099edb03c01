// What the natives of the package "hud" read alike: the user's tree and
// the package's own handles (components, actions, timers). Native API
// layer; main thread, inside a script call.
#pragma once

#include "AINativeConventions.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_HUDRoutines.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"

namespace Orrery {
namespace EngineCore {
namespace HUDNatives {

// "user": a local user's tree.
inline HUDTree* TreeOf(const AINativeArguments& arguments, int32_t index)
{
    return HUDAPI::TreeOf(arguments.User(index, true));
}

// "user or current": the handle's user, else the game's current user; a
// remote one only where remoteToo.
inline HUDTree* TreeOrCurrentOf(const AINativeArguments& arguments, int32_t index, bool remoteToo = false)
{
    return HUDAPI::TreeOf(HUDAPI::UserOrCurrent(arguments.User(index, true)), remoteToo);
}

inline HUDElement* Component(const AINativeArguments& arguments, int32_t index)
{
    return arguments.HandleAs<HUDElement>(index, AIScriptHost::kHandleHUDComponent);
}

inline HUDAction* Action(const AINativeArguments& arguments, int32_t index)
{
    return arguments.HandleAs<HUDAction>(index, AIScriptHost::kHandleHUDAction);
}

inline HUDTimer* Timer(const AINativeArguments& arguments, int32_t index)
{
    return arguments.HandleAs<HUDTimer>(index, AIScriptHost::kHandleHUDTimer);
}

// Four numbers from first on as a packed colour.
inline GFXColor PackedColor(const AINativeArguments& arguments, int32_t first)
{
    return PackGFXColorUnclamped(arguments.Integer(first), arguments.Integer(first + 1), arguments.Integer(first + 2),
                                 arguments.Integer(first + 3));
}

// A colour as four numbers 0..255, red first.
inline void WriteColor(AINativeResults& results, GFXColor color)
{
    results.Unsigned(GFXColorRed(color));
    results.Unsigned(GFXColorGreen(color));
    results.Unsigned(GFXColorBlue(color));
    results.Unsigned(GFXColorAlpha(color));
}

} // namespace HUDNatives
} // namespace EngineCore
} // namespace Orrery

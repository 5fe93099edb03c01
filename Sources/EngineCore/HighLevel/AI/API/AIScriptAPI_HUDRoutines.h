// The rules every binding of the package "hud" shares, Lua and native alike:
// which user's tree a call reaches, the percent frame of positions and sizes,
// colour packing and resources given by name. Lua-free; script API layer;
// main thread only.
#pragma once

#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GamePlayer;
class HUDTree;

namespace HUDAPI {

// Scripts place and size in percent of the parent; the engine in its -1..1
// frame.
inline float PercentToPosition(float p) { return p * 0.02f - 1.0f; }
inline float PositionToPercent(float v) { return v * 50.0f + 50.0f; }
inline float PercentToSize(float p) { return p * 0.02f; }
inline float SizeToPercent(float v) { return v * 50.0f; }
// Text heights, spacings and corner radii: percent at the interface.
const float kPercentToFraction = 0.01f;
const float kFractionToPercent = 100.0f;

// Four components, each a truncated signed integer, packed without
// clamping: a component past 255 spills into the one above.
inline GFXColor PackColor(int32_t red, int32_t green, int32_t blue, int32_t alpha)
{
    return (static_cast<uint32_t>(red) << 24) | (static_cast<uint32_t>(green) << 16) |
           (static_cast<uint32_t>(blue) << 8) | static_cast<uint32_t>(alpha);
}

// The user's tree; a remote user has none unless remoteToo.
HUDTree* TreeOf(GamePlayer* user, bool remoteToo = false);
// The user given, else the game's current user (null without a game or one).
GamePlayer* UserOrCurrent(GamePlayer* given);

// A resource given by name as the script wrote it (completed against the
// running model here): out is null for an empty name, which clears. False
// when a name finds nothing of the type; the reference taken is the caller's.
bool FindNamedResource(const String& name, uint32_t type, Resource*& out);
// The named resource handed to set (null for an empty name): 1 when found
// and set, 0 when cleared, -1 when the name finds nothing (set is not
// called). The lookup's reference is released once set has taken its own.
template <typename T, typename Set>
int SetNamedResource(const String& name, uint32_t type, Set set)
{
    Resource* found = nullptr;
    if (!FindNamedResource(name, type, found))
        return -1;
    set(static_cast<T*>(found));
    if (!found)
        return 0;
    found->Release();
    return 1;
}

// ---------------------------------------------------------------------------
// Trees, templates, lookup, focus, sounds and cursor; placement and hierarchy


// ---------------------------------------------------------------------------
// Appearance, the text family, labels, edits, checks and buttons


// ---------------------------------------------------------------------------
// Lists, sliders, progress bars and media


// ---------------------------------------------------------------------------
// Action programs, timers, running actions, picking and modal mode


} // namespace HUDAPI
} // namespace EngineCore
} // namespace Orrery

// The game's option slots (one 32-bit value per GameOption) and what setting
// each one does to the Kernel's devices, the renderer and the game's own
// message manager and script host. Game layer; owned by its Game as a member,
// which stores and applies through it (Game::SetOption) after calling the
// host's option-changed callback. Main thread only.
#pragma once

#include "EngineCore/HighLevel/Game/GameOption.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIScriptHost;
class MessageManager;

class GameOptionTable
{
public:
    // The game's own parts that some options act on; null ones are skipped.
    struct Targets
    {
        MessageManager* messageManager = nullptr;
        AIScriptHost* scriptHost = nullptr;
        // The host asked to hear of option changes: it switches full screen
        // itself.
        bool hostTakesFullscreen = false;
    };

    GameOptionTable() = default;
    GameOptionTable(const GameOptionTable&) = delete;
    GameOptionTable& operator=(const GameOptionTable&) = delete;

    // The raw slot; 0 for an index past the slots. Indexes are GameOption
    // values, or script numbers that may lie past them.
    uint32_t Get(uint32_t index) const { return index < kOptionCount ? m_values[index] : 0; }
    // False, with a warning, for an index past the slots.
    bool Store(uint32_t index, uint32_t value);
    // Carries out the option's action; some actions also store the slots
    // they imply (a shadows quality its buffer count, size, blur and samples).
    void Apply(uint32_t index, uint32_t value, const Targets& targets);
    // Stores and applies every default, in an order that matters.
    void ApplyDefaults(const Targets& targets);

private:
    void StoreAndApply(uint32_t index, uint32_t value, const Targets& targets);
    void ApplyShadowQuality(uint32_t level);

    uint32_t m_values[kOptionCount] = {};
};

} // namespace EngineCore
} // namespace Orrery

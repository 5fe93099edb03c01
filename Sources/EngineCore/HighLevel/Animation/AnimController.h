// The animation code's process-wide settings, read when animated objects
// are set up. Animation layer; static, main thread only.
#pragma once

namespace Orrery {
namespace EngineCore {

class AnimController
{
public:
    // Baking samples clips ahead of playing them.
    static bool IsBakingEnabled() { return s_bakingEnabled; }
    static void SetBakingEnabled(bool enabled) { s_bakingEnabled = enabled; }

private:
    static inline bool s_bakingEnabled = true;
};

} // namespace EngineCore
} // namespace Orrery

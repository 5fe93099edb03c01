// The movie player: finds movie resources, opens external movie files and
// advances playing movies on its player thread ("MOVPlayerThread"). Movie
// layer; owned by the Kernel, created at its initialisation and deleted at
// its shutdown. The thread starts with the first movie added.
#pragma once

namespace Orrery {
namespace EngineCore {

class MOVPlayer
{
public:
    MOVPlayer() = default;
    ~MOVPlayer() = default;
    MOVPlayer(const MOVPlayer&) = delete;
    MOVPlayer& operator=(const MOVPlayer&) = delete;
};

} // namespace EngineCore
} // namespace Orrery

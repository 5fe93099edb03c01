// Processor queries of the platform layer, asked once by Math::Init to pick
// the fast-math kind. They answer for the machine the engine runs on.
// Stateless.
#pragma once

namespace Orrery {
namespace EngineCore {

class Platform
{
public:
    static bool HasSSE();
    static bool HasVFP();
    static bool HasVFPU();
    static bool HasNEON();
};

} // namespace EngineCore
} // namespace Orrery

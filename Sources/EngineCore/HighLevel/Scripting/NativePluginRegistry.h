// The registry of statically linked native plug-ins: plug-ins built into the
// program, each with its identifier, that every game registers when it
// starts. Script layer; process-wide, filled before games start by the code
// that links plug-ins in (nothing in this program does, so it stays empty).
// Main thread only.
#pragma once

#include <cstdint>

namespace LumoX {
class Plugin;
}

namespace Orrery {
namespace EngineCore {

class NativePluginRegistry
{
public:
    enum : uint32_t { kCapacity = 64 };

    // False when the registry is full. The identifier is not copied: it must
    // outlive the registration (a text in static storage).
    static bool Add(LumoX::Plugin* plugin, const char* identifier);
    static void RemoveAll();
    static uint32_t GetCount();
    // Null outside the count.
    static LumoX::Plugin* GetInstanceAt(uint32_t index);
    static const char* GetIdentifierAt(uint32_t index);
};

} // namespace EngineCore
} // namespace Orrery

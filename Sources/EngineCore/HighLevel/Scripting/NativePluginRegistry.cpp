/*
 * Keeps plug-ins and their identifiers in a fixed array, in the order they were added, with
 * s_count marking where the valid entries end.
 */
#include "NativePluginRegistry.h"

namespace Orrery {
namespace EngineCore {

namespace {
struct Entry
{
    LumoX::Plugin* plugin;
    const char* identifier;
};
Entry s_entries[NativePluginRegistry::kCapacity];
uint32_t s_count = 0;
} // namespace

bool NativePluginRegistry::Add(LumoX::Plugin* plugin, const char* identifier)
{
    if (s_count == kCapacity)
        return false;
    s_entries[s_count++] = {plugin, identifier};
    return true;
}

// Old entries stay in the array but cannot be reached, as both getters check the index against the
// count.
void NativePluginRegistry::RemoveAll() { s_count = 0; }

uint32_t NativePluginRegistry::GetCount() { return s_count; }

LumoX::Plugin* NativePluginRegistry::GetInstanceAt(uint32_t index)
{
    return index < s_count ? s_entries[index].plugin : nullptr;
}

const char* NativePluginRegistry::GetIdentifierAt(uint32_t index)
{
    return index < s_count ? s_entries[index].identifier : nullptr;
}

} // namespace EngineCore
} // namespace Orrery

// The sound device's audio back-ends offered by native plug-ins.
#include "SNDDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LumoX/LumoX.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Turns a null name into an empty one, so that strcmp and the log's %s never get a null pointer.
const char* NameOf(const LumoX::AudioBackend* backend)
{
    const char* name = backend->GetName();
    return name ? name : "";
}
} // namespace

// Puts each back-end into the lowest free slot: with slots 0 and 2 taken, the next goes into 1.
// Null entries are skipped, and a full table costs a warning, so the result is true either way.
bool SNDDevice::RegisterBackends(LumoX::Plugin* plugin)
{
    if (!plugin)
        return true;
    // The count is asked again after every step: a plug-in may change it.
    for (uint32_t i = 0; i < plugin->GetAudioBackendCount(); ++i)
    {
        LumoX::AudioBackend* backend = plugin->GetAudioBackendAt(i);
        if (!backend)
            continue;
        uint32_t slot = 0;
        while (slot < kBackendSlotCount && m_backends[slot])
            ++slot;
        if (slot == kBackendSlotCount)
        {
            Log::WarningF(kLogCategoryNone, "Failed to register audio backend: %s", NameOf(backend));
            continue;
        }
        m_backends[slot] = backend;
        // While nothing is selected each newcomer is tried, so a later back-end can step in when
        // an earlier one fails to initialise.
        if (!m_selectedBackend)
            SelectBackend(NameOf(backend));
        Log::MessageF(kLogCategoryNone, "Registered audio backend: %s", NameOf(backend));
    }
    return true;
}

void SNDDevice::UnregisterBackends()
{
    // Must come before the slots are cleared: it shuts the selected back-end down and drops
    // m_selectedBackend, which would otherwise outlive its slot.
    SelectBackend(nullptr);
    for (LumoX::AudioBackend*& backend : m_backends)
        backend = nullptr;
}

// A null or empty name deselects and succeeds; an unknown one returns false and leaves the current
// back-end running.
bool SNDDevice::SelectBackend(const char* name)
{
    if (!name || !*name)
    {
        if (m_selectedBackend)
            m_selectedBackend->Shutdown();
        m_selectedBackend = nullptr;
        return true;
    }
    for (LumoX::AudioBackend* backend : m_backends)
    {
        if (!backend || std::strcmp(NameOf(backend), name) != 0)
            continue;
        // The old back-end goes down before the new one starts, even when they are the same. If
        // Initialize then fails, nothing is selected and the search goes on to later slots of that
        // name.
        if (m_selectedBackend)
            m_selectedBackend->Shutdown();
        m_selectedBackend = nullptr;
        if (backend->Initialize())
        {
            m_selectedBackend = backend;
            return true;
        }
    }
    return false;
}

LumoX::AudioBackend* SNDDevice::GetBackendAt(uint32_t slot) const
{
    return slot < kBackendSlotCount ? m_backends[slot] : nullptr;
}

} // namespace EngineCore
} // namespace Orrery

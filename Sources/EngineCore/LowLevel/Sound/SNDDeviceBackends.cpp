// The sound device's audio back-ends offered by native plug-ins.
#include "SNDDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LumoX/LumoX.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const char* NameOf(const LumoX::AudioBackend* backend)
{
    const char* name = backend->GetName();
    return name ? name : "";
}
} // namespace

bool SNDDevice::RegisterBackends(LumoX::Plugin* plugin)
{
    if (!plugin)
        return true;
    const uint32_t count = plugin->GetAudioBackendCount();
    for (uint32_t i = 0; i < count; ++i)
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
        Log::MessageF(kLogCategoryNone, "Registered audio backend: %s", NameOf(backend));
        if (!m_selectedBackend)
            SelectBackend(NameOf(backend));
    }
    return true;
}

void SNDDevice::UnregisterBackends()
{
    SelectBackend("");
    for (LumoX::AudioBackend*& backend : m_backends)
        backend = nullptr;
}

bool SNDDevice::SelectBackend(const char* name)
{
    if (!name || !*name)
    {
        m_selectedBackend = nullptr;
        return true;
    }
    for (LumoX::AudioBackend* backend : m_backends)
    {
        if (backend && std::strcmp(NameOf(backend), name) == 0)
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

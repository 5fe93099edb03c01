#include "SoundController.h"

#include "SoundBank.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Record versions from which the settings follow the bank name.
const uint8_t kFirstVersionWithSettings = 42;
const float kSmallestSetting = 1e-6f;
} // namespace

SoundController::~SoundController() { SetSoundBank(nullptr); }

void SoundController::Update(float) {}

void SoundController::OnActivate() {}

void SoundController::OnDeactivate() {}

void SoundController::OnObjectUpdate() {}

void SoundController::Reinit() {}

void SoundController::SetSoundBank(SoundBank* bank)
{
    ReplaceReference(m_soundBank, bank);
}

void SoundController::EnableSpatialization(bool enable)
{
    m_flags = enable ? (m_flags | kFlagSpatialization) : (m_flags & ~static_cast<uint32_t>(kFlagSpatialization));
}

void SoundController::EnableVelocityTracking(bool enable)
{
    m_flags = enable ? (m_flags | kFlagVelocityTracking) : (m_flags & ~static_cast<uint32_t>(kFlagVelocityTracking));
}

void SoundController::SetSpatializationReferenceDistance(float distance)
{
    if (std::fabs(distance - m_referenceDistance) >= kSmallestSetting)
        m_referenceDistance = distance > kSmallestSetting ? distance : kSmallestSetting;
}

void SoundController::SetSpatializationRolloffFactor(float factor)
{
    if (std::fabs(factor - m_rolloffFactor) >= kSmallestSetting)
        m_rolloffFactor = factor > kSmallestSetting ? factor : kSmallestSetting;
}

bool SoundController::Load(File& file, uint8_t recordVersion)
{
    SetSoundBank(nullptr);
    bool whole = file.BeginReadSection();
    String name;
    file.ReadString(name);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (whole && !file.HasOverrun() && !name.IsEmpty() && factory)
    {
        String path(Kernel::GetInstance()->GetResourceLoadingPath());
        path += name;
        if (Resource* bank = factory->GetResource(kResourceTypeSoundBank, path, String(), false))
        {
            SetSoundBank(static_cast<SoundBank*>(bank));
            bank->Release();
        }
    }
    if (recordVersion >= kFirstVersionWithSettings)
        file.ReadUInt32(m_flags).ReadFloat(m_referenceDistance).ReadFloat(m_rolloffFactor);
    file.EndReadSection();
    return whole && !file.HasOverrun();
}

bool SoundController::Save(File& file) const
{
    bool result = file.BeginWriteSection();
    file.WriteString(m_soundBank ? m_soundBank->GetName() : String());
    file.WriteUInt32(m_flags).WriteFloat(m_referenceDistance).WriteFloat(m_rolloffFactor);
    return file.EndWriteSection() && result;
}

bool SoundController::SearchReferencedResources(uint32_t type, ResourceRefList& out, bool modifiedOnly) const
{
    if (!m_soundBank || (type != kResourceTypeSoundBank && type != kResourceTypeAll))
        return false;
    bool added = false;
    if (!modifiedOnly || m_soundBank->IsModified())
        added = AddUniqueResourceRef(out, kResourceTypeSoundBank, m_soundBank->GetName());
    added |= m_soundBank->GetReferencedResources(type, out, modifiedOnly);
    return added;
}

} // namespace EngineCore
} // namespace Orrery

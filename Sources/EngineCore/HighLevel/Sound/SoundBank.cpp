#include "SoundBank.h"

namespace Orrery {
namespace EngineCore {

SoundBank::SoundBank() : Resource(kResourceTypeSoundBank) { SetFlag(kResourceFlagSavable); }

void SoundBank::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool SoundBank::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool SoundBank::Reload() { return Load() && OnReloaded(); }

bool SoundBank::Save(const String&) { return RefuseSave("SoundBank"); }

} // namespace EngineCore
} // namespace Orrery

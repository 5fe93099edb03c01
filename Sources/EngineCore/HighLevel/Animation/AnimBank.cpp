#include "AnimBank.h"

namespace Orrery {
namespace EngineCore {

AnimBank::AnimBank() : Resource(kResourceTypeAnimBank) { SetFlag(kResourceFlagSavable); }

void AnimBank::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool AnimBank::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool AnimBank::Reload() { return Load() && OnReloaded(); }

bool AnimBank::Save(const String&) { return RefuseSave("AnimBank"); }

} // namespace EngineCore
} // namespace Orrery

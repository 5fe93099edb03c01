#include "AnimClip.h"

namespace Orrery {
namespace EngineCore {

AnimClip::AnimClip() : Resource(kResourceTypeAnimClip) { SetFlag(kResourceFlagSavable); }

void AnimClip::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool AnimClip::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool AnimClip::Reload() { return Load() && OnReloaded(); }

bool AnimClip::Save(const String&) { return RefuseSave("AnimClip"); }

} // namespace EngineCore
} // namespace Orrery

#include "GFXTextureClip.h"

namespace Orrery {
namespace EngineCore {

GFXTextureClip::GFXTextureClip() : Resource(kResourceTypeTextureClip) { SetFlag(kResourceFlagSavable); }

void GFXTextureClip::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXTextureClip::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool GFXTextureClip::Reload() { return Load() && OnReloaded(); }

bool GFXTextureClip::Save(const String&) { return RefuseSave("GFXTextureClip"); }

} // namespace EngineCore
} // namespace Orrery

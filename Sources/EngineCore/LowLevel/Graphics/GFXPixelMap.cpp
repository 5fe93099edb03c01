#include "GFXPixelMap.h"

namespace Orrery {
namespace EngineCore {

GFXPixelMap::GFXPixelMap() : Resource(kResourceTypePixelMap) { SetFlag(kResourceFlagSavable); }

void GFXPixelMap::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXPixelMap::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool GFXPixelMap::Reload() { return Load() && OnReloaded(); }

bool GFXPixelMap::Save(const String&) { return RefuseSave("GFXPixelMap"); }

} // namespace EngineCore
} // namespace Orrery

#include "GFXRenderMap.h"

namespace Orrery {
namespace EngineCore {

GFXRenderMap::GFXRenderMap() : Resource(kResourceTypeRenderMap) { SetFlag(kResourceFlagSavable); }

void GFXRenderMap::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXRenderMap::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool GFXRenderMap::Reload() { return Load() && OnReloaded(); }

bool GFXRenderMap::Save(const String&) { return RefuseSave("GFXRenderMap"); }

} // namespace EngineCore
} // namespace Orrery

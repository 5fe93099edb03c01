#include "GFXPolygonTrail.h"

namespace Orrery {
namespace EngineCore {

GFXPolygonTrail::GFXPolygonTrail() : Resource(kResourceTypePolygonTrail) { SetFlag(kResourceFlagSavable); }

void GFXPolygonTrail::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXPolygonTrail::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool GFXPolygonTrail::Reload() { return Load() && OnReloaded(); }

bool GFXPolygonTrail::Save(const String&) { return RefuseSave("GFXPolygonTrail"); }

} // namespace EngineCore
} // namespace Orrery

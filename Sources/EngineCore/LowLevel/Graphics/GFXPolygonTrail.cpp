#include "GFXPolygonTrail.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Orrery {
namespace EngineCore {

GFXPolygonTrail::GFXPolygonTrail() : Resource(kResourceTypePolygonTrail) { SetFlag(kResourceFlagSavable); }

GFXPolygonTrail::~GFXPolygonTrail() { SetTexture(nullptr); }

void GFXPolygonTrail::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXPolygonTrail::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool GFXPolygonTrail::Reload() { return Load() && OnReloaded(); }

bool GFXPolygonTrail::Save(const String&) { return RefuseSave("GFXPolygonTrail"); }

void GFXPolygonTrail::SetTexture(GFXTexture* texture) { ReplaceReference(m_texture, texture); }

} // namespace EngineCore
} // namespace Orrery

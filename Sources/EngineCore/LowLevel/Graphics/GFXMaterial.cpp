#include "GFXMaterial.h"

namespace Orrery {
namespace EngineCore {

GFXMaterial::GFXMaterial() : Resource(kResourceTypeMaterial) { SetFlag(kResourceFlagSavable); }

void GFXMaterial::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXMaterial::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool GFXMaterial::Reload() { return Load() && OnReloaded(); }

bool GFXMaterial::Save(const String&) { return RefuseSave("GFXMaterial"); }

} // namespace EngineCore
} // namespace Orrery

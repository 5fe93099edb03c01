#include "GFXParticleSystem.h"

namespace Orrery {
namespace EngineCore {

GFXParticleSystem::GFXParticleSystem() : Resource(kResourceTypeParticleSystem) { SetFlag(kResourceFlagSavable); }

void GFXParticleSystem::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXParticleSystem::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool GFXParticleSystem::Reload() { return Load() && OnReloaded(); }

bool GFXParticleSystem::Save(const String&) { return RefuseSave("GFXParticleSystem"); }

} // namespace EngineCore
} // namespace Orrery

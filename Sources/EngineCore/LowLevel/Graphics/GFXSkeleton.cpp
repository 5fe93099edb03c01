#include "GFXSkeleton.h"

namespace Orrery {
namespace EngineCore {

GFXSkeleton::GFXSkeleton() : Resource(kResourceTypeSkeleton) { SetFlag(kResourceFlagSavable); }

void GFXSkeleton::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXSkeleton::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool GFXSkeleton::Reload() { return Load() && OnReloaded(); }

bool GFXSkeleton::Save(const String&) { return RefuseSave("GFXSkeleton"); }

} // namespace EngineCore
} // namespace Orrery

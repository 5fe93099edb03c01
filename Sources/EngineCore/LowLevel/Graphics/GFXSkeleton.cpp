#include "GFXSkeleton.h"

#include "EngineCore/LowLevel/Core/CRC32.h"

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

bool GFXSkeleton::AddJoint(const char* name, const Joint& joint)
{
    m_joints.DoubleWhenFull();
    return name && m_joints.Add(ComputeCRC32OfString(name), joint);
}

} // namespace EngineCore
} // namespace Orrery

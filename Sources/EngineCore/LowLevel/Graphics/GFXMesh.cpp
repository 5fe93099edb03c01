#include "GFXMesh.h"

namespace Orrery {
namespace EngineCore {

GFXMesh::GFXMesh() : Resource(kResourceTypeMesh) { SetFlag(kResourceFlagSavable); }

void GFXMesh::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXMesh::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool GFXMesh::Reload() { return Load() && OnReloaded(); }

bool GFXMesh::Save(const String&) { return RefuseSave("GFXMesh"); }

} // namespace EngineCore
} // namespace Orrery

#include "GFXMesh.h"

#include "GFXMeshSubset.h"
#include "GFXSkeleton.h"

namespace Orrery {
namespace EngineCore {

GFXMesh::GFXMesh() : Resource(kResourceTypeMesh) { SetFlag(kResourceFlagSavable); }

GFXMesh::~GFXMesh()
{
    for (uint32_t i = 0; i < m_subsets.GetCount(); ++i)
        Memory::Delete(m_subsets[i]);
    m_subsets.RemoveAll(true);
    SetSkeleton(nullptr);
}

void GFXMesh::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXMesh::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool GFXMesh::Reload() { return Load() && OnReloaded(); }

bool GFXMesh::Save(const String&) { return RefuseSave("GFXMesh"); }

GFXMeshSubset* GFXMesh::AddSubset()
{
    GFXMeshSubset* subset = Memory::New<GFXMeshSubset>(kMemCategoryMeshes);
    if (subset && m_subsets.Add(subset) < 0)
        Memory::DeleteAndClear(subset);
    return subset;
}

void GFXMesh::SetSkeleton(GFXSkeleton* skeleton) { ReplaceReference(m_skeleton, skeleton); }

} // namespace EngineCore
} // namespace Orrery

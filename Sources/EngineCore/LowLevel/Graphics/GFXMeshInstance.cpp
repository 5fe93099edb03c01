#include "GFXMeshInstance.h"

#include "GFXMesh.h"
#include "GFXSkinningData.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

GFXMeshInstance::~GFXMeshInstance()
{
    DestroySkinningData();
    SetMesh(nullptr);
}

void GFXMeshInstance::SetMesh(GFXMesh* mesh) { ReplaceReference(m_mesh, mesh); }

bool GFXMeshInstance::CreateSkinningData(GFXSkeleton* skeleton)
{
    DestroySkinningData();
    GFXSkinningData* skinning = Memory::New<GFXSkinningData>(kMemCategoryAnimations);
    if (!skinning)
        return false;
    if (!skinning->SetSkeleton(skeleton))
    {
        Memory::Delete(skinning);
        return false;
    }
    m_skinningData = skinning;
    m_flags |= kFlagHasSkinningData;
    return true;
}

void GFXMeshInstance::DestroySkinningData()
{
    Memory::DeleteAndClear(m_skinningData);
    m_flags &= ~static_cast<uint32_t>(kFlagHasSkinningData);
}

} // namespace EngineCore
} // namespace Orrery

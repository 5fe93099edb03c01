#include "GFXMaterial.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

GFXMaterial::GFXMaterial() : Resource(kResourceTypeMaterial) { SetFlag(kResourceFlagSavable); }

GFXMaterial::~GFXMaterial()
{
    Memory::DeleteAndClear(m_effectMap0Params);
    Memory::DeleteAndClear(m_effectMap1Params);
}

void GFXMaterial::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXMaterial::CreateEffectMapParams(EffectMapParams*& params, uint32_t flag)
{
    if (!params)
        params = Memory::New<EffectMapParams>(kMemCategoryResources);
    if (!params)
        return false;
    m_flags |= flag;
    return true;
}

bool GFXMaterial::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool GFXMaterial::Reload() { return Load() && OnReloaded(); }

bool GFXMaterial::Save(const String&) { return RefuseSave("GFXMaterial"); }

} // namespace EngineCore
} // namespace Orrery

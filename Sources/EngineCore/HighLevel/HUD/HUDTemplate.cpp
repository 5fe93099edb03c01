#include "HUDTemplate.h"

namespace Orrery {
namespace EngineCore {

HUDTemplate::HUDTemplate() : Resource(kResourceTypeHUDTemplate) { SetFlag(kResourceFlagSavable); }

void HUDTemplate::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool HUDTemplate::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool HUDTemplate::Reload() { return Load() && OnReloaded(); }

bool HUDTemplate::Save(const String&) { return RefuseSave("HUDTemplate"); }

} // namespace EngineCore
} // namespace Orrery

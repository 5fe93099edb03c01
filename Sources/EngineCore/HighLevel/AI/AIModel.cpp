#include "AIModel.h"

namespace Orrery {
namespace EngineCore {

AIModel::AIModel() : Resource(kResourceTypeAIModel) { SetFlag(kResourceFlagSavable); }

void AIModel::Release()
{
    if (DropReference())
        Destroy(this);
}

bool AIModel::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool AIModel::Reload() { return Load() && OnReloaded(); }

bool AIModel::Save(const String&) { return RefuseSave("AIModel"); }

} // namespace EngineCore
} // namespace Orrery

#include "TerrainHeightMap.h"

namespace Orrery {
namespace EngineCore {

TerrainHeightMap::TerrainHeightMap() : Resource(kResourceTypeHeightMap) { SetFlag(kResourceFlagSavable); }

void TerrainHeightMap::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool TerrainHeightMap::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool TerrainHeightMap::Reload() { return Load() && OnReloaded(); }

bool TerrainHeightMap::Save(const String&) { return RefuseSave("TerrainHeightMap"); }

} // namespace EngineCore
} // namespace Orrery

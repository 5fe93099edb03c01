/*
 * Loads and saves a resource with no content of its own: Load only has the header checked, and
 * Save writes nothing between BeginSave and EndSave.
 */
#include "GFXTextureCube.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Orrery {
namespace EngineCore {

GFXTextureCube::GFXTextureCube() : Resource(kResourceTypeTextureCube) { SetFlag(kResourceFlagSavable); }

void GFXTextureCube::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXTextureCube::Load() { return CheckFileHeaderOnly(kFileVersion); }

// OnReloaded runs only after an accepted header.
bool GFXTextureCube::Reload() { return Load() && OnReloaded(); }

bool GFXTextureCube::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery

#include "Script.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Orrery {
namespace EngineCore {

Script::Script() : Resource(kResourceTypeScript) { SetFlag(kResourceFlagSavable); }

void Script::Release()
{
    if (DropReference())
        Destroy(this);
}

bool Script::Load()
{
    // At run time only the compiled file is read.
    String path = GetFileName("lub");
    File file;
    if (!file.OpenForLoad(path.GetBuffer(), true, "", false, 0, false))
        return false;
    file.Close();
    NotifyLoaded();
    return true;
}

bool Script::Reload() { return Load() && OnReloaded(); }

bool Script::Save(const String&) { return RefuseSave("script"); }

} // namespace EngineCore
} // namespace Orrery

#include "MOVMovie.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Orrery {
namespace EngineCore {

MOVMovie::MOVMovie() : Resource(kResourceTypeMovie) {}

void MOVMovie::Release()
{
    if (DropReference())
        Destroy(this);
}

bool MOVMovie::Load()
{
    File file;
    if (!OpenFile(file, true, nullptr))
        return false;
    file.Close();
    NotifyLoaded();
    return true;
}

bool MOVMovie::Reload() { return Load() && OnReloaded(); }

bool MOVMovie::Save(const String&) { return false; }

} // namespace EngineCore
} // namespace Orrery

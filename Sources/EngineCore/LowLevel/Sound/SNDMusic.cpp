#include "SNDMusic.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Orrery {
namespace EngineCore {

SNDMusic::SNDMusic() : Resource(kResourceTypeMusic) {}

void SNDMusic::Release()
{
    if (DropReference())
        Destroy(this);
}

bool SNDMusic::Load()
{
    File file;
    if (!OpenFile(file, true, nullptr))
        return false;
    file.Close();
    NotifyLoaded();
    return true;
}

bool SNDMusic::Reload() { return Load() && OnReloaded(); }

bool SNDMusic::Save(const String&) { return false; }

} // namespace EngineCore
} // namespace Orrery

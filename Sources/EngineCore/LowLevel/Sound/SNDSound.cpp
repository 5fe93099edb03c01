#include "SNDSound.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Orrery {
namespace EngineCore {

SNDSound::SNDSound() : Resource(kResourceTypeSound) {}

void SNDSound::Release()
{
    if (DropReference())
        Destroy(this);
}

bool SNDSound::Load()
{
    File file;
    if (!OpenFile(file, true, nullptr))
        return false;
    file.Close();
    NotifyLoaded();
    return true;
}

bool SNDSound::Reload() { return Load() && OnReloaded(); }

bool SNDSound::Save(const String&) { return false; }

} // namespace EngineCore
} // namespace Orrery

#include "SNDSound.h"

namespace Orrery {
namespace EngineCore {

SNDSound::SNDSound() : Resource(kResourceTypeSound) {}

void SNDSound::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool SNDSound::Load() { return CheckFileOpensOnly(); }

bool SNDSound::Reload() { return Load() && OnReloaded(); }

bool SNDSound::Save(const String&) { return false; }

} // namespace EngineCore
} // namespace Orrery

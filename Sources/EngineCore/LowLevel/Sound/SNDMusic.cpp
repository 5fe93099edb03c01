#include "SNDMusic.h"

namespace Orrery {
namespace EngineCore {

SNDMusic::SNDMusic() : Resource(kResourceTypeMusic) {}

void SNDMusic::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool SNDMusic::Load() { return CheckFileOpensOnly(); }

bool SNDMusic::Reload() { return Load() && OnReloaded(); }

bool SNDMusic::Save(const String&) { return false; }

} // namespace EngineCore
} // namespace Orrery

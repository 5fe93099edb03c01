#include "MOVMovie.h"

namespace Orrery {
namespace EngineCore {

MOVMovie::MOVMovie() : Resource(kResourceTypeMovie) {}

void MOVMovie::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool MOVMovie::Load() { return CheckFileOpensOnly(); }

bool MOVMovie::Reload() { return Load() && OnReloaded(); }

bool MOVMovie::Save(const String&) { return false; }

} // namespace EngineCore
} // namespace Orrery

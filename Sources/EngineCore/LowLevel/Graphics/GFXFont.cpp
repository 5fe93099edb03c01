#include "GFXFont.h"

namespace Orrery {
namespace EngineCore {

GFXFont::GFXFont() : Resource(kResourceTypeFont) { SetFlag(kResourceFlagSavable); }

void GFXFont::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

bool GFXFont::Load() { return CheckFileHeaderOnly(kFileVersion); }

bool GFXFont::Reload() { return Load() && OnReloaded(); }

bool GFXFont::Save(const String&) { return RefuseSave("GFXFont"); }

void GFXFont::InitFontSystem() {}

// No dynamic font opens the shared library yet, so there is none to free.
void GFXFont::ShutdownFontSystem() {}

} // namespace EngineCore
} // namespace Orrery

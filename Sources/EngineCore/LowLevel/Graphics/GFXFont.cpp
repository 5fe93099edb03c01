#include "GFXFont.h"

namespace Orrery {
namespace EngineCore {

void GFXFont::InitFontSystem() {}

// No dynamic font opens the shared library yet, so there is none to free.
void GFXFont::ShutdownFontSystem() {}

} // namespace EngineCore
} // namespace Orrery

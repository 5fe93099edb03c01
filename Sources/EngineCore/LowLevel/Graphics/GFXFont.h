// Font resources: bitmap fonts and dynamic fonts rasterised through one
// process-wide FreeType library. Graphics resource layer; the Kernel starts
// the font system at its initialisation and stops it at its shutdown.
#pragma once

namespace Orrery {
namespace EngineCore {

class GFXFont
{
public:
    // Nothing to do: the shared library handle is made on first use.
    static void InitFontSystem();
    // Frees the shared library handle when one was made.
    static void ShutdownFontSystem();
};

} // namespace EngineCore
} // namespace Orrery

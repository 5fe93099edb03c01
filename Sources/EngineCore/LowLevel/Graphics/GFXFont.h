// Font resources (type 4, "fnt" files in "Fonts/"): bitmap fonts and dynamic
// fonts rasterised through one process-wide FreeType library. Graphics
// resource layer; created by the ResourceFactory, destroyed by its last
// Release. The Kernel starts the font system at its initialisation and stops
// it at its shutdown. A font's content is not read yet: Load checks the
// file's header, and Save is refused so that no file loses its content.
#pragma once

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class GFXFont : public Resource
{
public:
    // The newest file version this class reads.
    enum : uint8_t { kFileVersion = 4 };

    GFXFont();
    void Release() override;
    // Opens the file and checks its header; false when it is missing, empty
    // or corrupted.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;

    // Nothing to do: the shared library handle is made on first use.
    static void InitFontSystem();
    // Frees the shared library handle when one was made.
    static void ShutdownFontSystem();
};

} // namespace EngineCore
} // namespace Orrery

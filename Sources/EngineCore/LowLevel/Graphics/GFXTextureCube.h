// Cube texture resources (type 21, "tcm" files in "TextureCubes/"). Their
// file is the resource header alone: nothing on this platform reads or
// writes a cube's faces. Graphics resource layer; created by the
// ResourceFactory, destroyed by its last Release.
#pragma once

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class GFXTextureCube : public Resource
{
public:
    enum : uint8_t { kFileVersion = 1 };

    GFXTextureCube();
    void Release() override;
    // True when the file's header was accepted.
    bool Load() override;
    bool Reload() override;
    // Writes the header; false when the file cannot be opened for saving.
    bool Save(const String& path) override;
};

} // namespace EngineCore
} // namespace Orrery

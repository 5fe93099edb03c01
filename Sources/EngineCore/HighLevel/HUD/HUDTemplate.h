// HUD template resources (type 19, "hud" files in "HUD/"): descriptions of
// components, actions and timers that a user's HUD instantiates.
// HUD layer; created by the ResourceFactory, destroyed by its last Release.
// Its content is not read yet: Load checks the file's header, and Save is
// refused so that no file is overwritten without its content.
#pragma once

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class HUDTemplate : public Resource
{
public:
    // The newest file version this class reads.
    enum : uint8_t { kFileVersion = 12 };

    HUDTemplate();
    void Release() override;
    // Opens the file and checks its header; false when it is missing, empty
    // or corrupted.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;
};

} // namespace EngineCore
} // namespace Orrery

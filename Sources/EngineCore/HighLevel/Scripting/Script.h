// Script resources (type 5, "Scripts/"): the Lua code of one function,
// handler or state function of an AI model, compiled ("lub") or as source
// ("lua"). Script layer; created by the ResourceFactory, destroyed by its
// last Release. The chunk is not read yet: Load only checks that the
// compiled file is there, and Save is refused so that no source is lost.
#pragma once

#include "EngineCore/Kernel/Resource.h"

namespace Orrery {
namespace EngineCore {

class Script : public Resource
{
public:
    Script();
    void Release() override;
    // False when the compiled file (the path with "lub") cannot be opened.
    bool Load() override;
    bool Reload() override;
    bool Save(const String& path) override;
};

} // namespace EngineCore
} // namespace Orrery

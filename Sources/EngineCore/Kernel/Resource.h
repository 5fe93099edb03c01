// Base of the loadable resources (textures, meshes, sounds, scripts, ...):
// reference counted, created and found through the Kernel's ResourceFactory.
// Kernel layer. Each concrete class implements Release with its own size.
#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Orrery {
namespace EngineCore {

class Resource : public RefCounter
{
public:
    ~Resource() override;

    // Completes a load whose data a decoder thread prepares: false while that
    // thread still runs, true once the load is complete (at once for a
    // resource that loads synchronously). Main thread.
    virtual bool UpdateAsynchronousLoading();

protected:
    Resource() = default;
};

} // namespace EngineCore
} // namespace Orrery

// The Kernel's registry of typed resources: finds, loads and creates them by
// type and name, and completes the loads that decoder threads finish, one per
// rendered frame. Kernel layer; owned by the Kernel, created at its
// initialisation, dumped and deleted at its shutdown. Main thread only.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

namespace Orrery {
namespace EngineCore {

class Resource;

class ResourceFactory
{
public:
    ResourceFactory() = default;
    // Frees its lists without releasing what they hold: a load still pending
    // here may be written by its decoder thread.
    ~ResourceFactory() = default;
    ResourceFactory(const ResourceFactory&) = delete;
    ResourceFactory& operator=(const ResourceFactory&) = delete;

    // Holds one reference on the resource until its load completes; a
    // resource already held is not added again. False when the list cannot
    // grow (nothing retained).
    bool AddAsyncLoadingResource(Resource* resource);
    // Completes the first finished load (removed and released) and returns
    // the number of loads left; the list's size when none finished.
    uint32_t UpdateAsyncLoadingResources();

    // Logs every live resource (category 1).
    void Dump() const;

private:
    Array<Resource*, kMemCategoryResources> m_asyncLoadingResources;
};

} // namespace EngineCore
} // namespace Orrery

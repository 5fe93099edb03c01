#include "ResourceFactory.h"

#include "Resource.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

namespace {
const char* const kSeparator = "========================================================";
} // namespace

bool ResourceFactory::AddAsyncLoadingResource(Resource* resource)
{
    if (!resource)
        return false;
    for (uint32_t i = 0; i < m_asyncLoadingResources.GetCount(); ++i)
    {
        if (m_asyncLoadingResources[i] == resource)
            return true;
    }
    if (m_asyncLoadingResources.Add(resource) < 0)
        return false;
    resource->AddRef();
    return true;
}

uint32_t ResourceFactory::UpdateAsyncLoadingResources()
{
    for (uint32_t i = 0; i < m_asyncLoadingResources.GetCount(); ++i)
    {
        Resource* resource = m_asyncLoadingResources[i];
        if (!resource->UpdateAsynchronousLoading())
            continue;
        m_asyncLoadingResources.RemoveAt(i);
        resource->Release();
        break;
    }
    return m_asyncLoadingResources.GetCount();
}

void ResourceFactory::Dump() const
{
    // Resources are listed by type from their name tables and temporary
    // lists, which come with the resource types; none is registered yet.
    Log::Message(kLogCategoryDebug, kSeparator);
    Log::Message(kLogCategoryDebug, "Dumping Resource Factory :");
    Log::Message(kLogCategoryDebug, kSeparator);
    Log::Message(kLogCategoryDebug, kSeparator);
    Log::Message(kLogCategoryDebug, kSeparator);
}

} // namespace EngineCore
} // namespace Orrery

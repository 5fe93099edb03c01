#include "ObjectFactory.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

void ObjectFactory::Dump() const
{
    // The object pool comes with the objects; until then no object is alive.
    Log::Message(kLogCategoryDebug, "========================");
    Log::Message(kLogCategoryDebug, "Dumping Object Factory :");
    Log::Message(kLogCategoryDebug, "========================");
}

} // namespace EngineCore
} // namespace Orrery

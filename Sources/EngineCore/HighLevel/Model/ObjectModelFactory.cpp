#include "ObjectModelFactory.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

namespace {
const char* const kSeparator = "============================================================";
} // namespace

ObjectModelFactory::ObjectModelFactory() : m_folder("Models/") {}

void ObjectModelFactory::Dump() const
{
    // The model cache comes with the models; until then nothing is cached.
    Log::Message(kLogCategoryNone, kSeparator);
    Log::Message(kLogCategoryNone, "Dumping Object Model Factory :");
    Log::Message(kLogCategoryNone, kSeparator);
    Log::Message(kLogCategoryNone, kSeparator);
}

} // namespace EngineCore
} // namespace Orrery

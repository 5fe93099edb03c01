#include "SceneFactory.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Orrery {
namespace EngineCore {

SceneFactory::SceneFactory() : m_folder("Scenes/") {}

void SceneFactory::Dump() const
{
    // The scene lists come with the scenes; until then no scene is alive.
    Log::Message(kLogCategoryNone, "========================");
    Log::Message(kLogCategoryNone, "Dumping Scene Factory :");
    Log::Message(kLogCategoryNone, "========================");
}

} // namespace EngineCore
} // namespace Orrery

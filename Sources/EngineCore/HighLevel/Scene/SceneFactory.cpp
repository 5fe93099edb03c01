#include "SceneFactory.h"

#include "Scene.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

SceneFactory::SceneFactory() : m_folder("Scenes/") {}

Scene* SceneFactory::GetScene(const String& name, const String&)
{
    if (name.GetLength() == 0)
        return nullptr;
    for (uint32_t i = 0; i < m_scenes.GetCount(); ++i)
    {
        if (m_scenes[i]->GetName() == name)
        {
            m_scenes[i]->AddRef();
            return m_scenes[i];
        }
    }
    Scene* scene = Memory::New<Scene>(kMemCategoryNone);
    if (!scene)
        return nullptr;
    scene->SetName(name);
    if (m_scenes.Add(scene) < 0)
    {
        scene->Release();
        return nullptr;
    }
    return scene;
}

bool SceneFactory::RemoveScene(Scene* scene)
{
    for (uint32_t i = 0; i < m_scenes.GetCount(); ++i)
    {
        if (m_scenes[i] == scene)
        {
            m_scenes.RemoveAt(i);
            return true;
        }
    }
    return false;
}

void SceneFactory::Dump() const
{
    Log::Message(kLogCategoryNone, "========================");
    Log::Message(kLogCategoryNone, "Dumping Scene Factory :");
    Log::Message(kLogCategoryNone, "========================");
    for (uint32_t i = 0; i < m_scenes.GetCount(); ++i)
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%u)", m_scenes[i]->GetName().GetBuffer(),
                      m_scenes[i]->GetReferenceCount());
}

} // namespace EngineCore
} // namespace Orrery

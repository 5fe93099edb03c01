/*
 * Finds scenes by name and hands out counted references, making a new empty scene when nothing
 * matches. GetScene tries the main list by name and pack path, then the temporary list by name
 * alone, and falls back on CreateScene, which adds to the main list and flags the scene as
 * registered. The lists hold bare pointers that carry no reference, so a scene has to be taken out
 * through RemoveScene before its memory goes.
 */
#include "SceneFactory.h"

#include "Scene.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace EngineCore {

namespace {
// No scene stores a pack path of its own: every scene reports the kernel's.
const String& SceneFactoryPackPathOf(const Scene*) { return Kernel::GetInstance()->GetDefaultResourcePath(); }

// Returns the index of the first match, or -1. A null packPath matches by name alone, as GetScene
// does for the temporary list.
int32_t SceneFactoryFind(const SceneFactory::SceneList& list, const String& name, const String* packPath)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i]->GetName() == name && (!packPath || SceneFactoryPackPathOf(list[i]) == *packPath))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// The title is itself the format string, so it must hold one %d for the count, as in "Scenes (%d)
// :".
void SceneFactoryDumpList(const char* title, const SceneFactory::SceneList& list)
{
    Log::MessageF(kLogCategoryNone, title, static_cast<int>(list.GetCount()));
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        const String& name = list[i]->GetName();
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%d)", name.IsEmpty() ? "Unknown" : name.GetBuffer(),
                      static_cast<int>(list[i]->GetReferenceCount()));
    }
}
} // namespace

SceneFactory::SceneFactory() : m_folder("Scenes/") {}

Scene* SceneFactory::GetScene(const String& name, const String& packPath)
{
    if (name.IsEmpty())
        return nullptr;
    const String path(packPath.IsEmpty() ? Kernel::GetInstance()->GetDefaultResourcePath() : packPath);
    int32_t index = SceneFactoryFind(m_scenes, name, &path);
    if (index >= 0)
    {
        // This reference belongs to the caller, who must release it; the pointer in the list
        // counts for nothing.
        m_scenes[index]->AddRef();
        return m_scenes[index];
    }
    index = SceneFactoryFind(m_temporaryScenes, name, nullptr);
    if (index >= 0)
    {
        m_temporaryScenes[index]->AddRef();
        return m_temporaryScenes[index];
    }
    return CreateScene(m_scenes, name, packPath);
}

Scene* SceneFactory::CreateScene(SceneList& list, const String& name, const String& packPath)
{
    Scene* scene = Memory::New<Scene>(kMemCategoryNone);
    if (!scene)
        return nullptr;
    if (SceneFactoryFind(list, name, &packPath) >= 0)
    {
        // The new scene is in no list yet, so a RemoveScene call for it finds nothing and returns
        // false.
        scene->Release();
        return nullptr;
    }
    scene->SetName(name);
    // An unlisted scene would be found by no one and could not be named again.
    if (list.Add(scene) < 0)
    {
        scene->Release();
        return nullptr;
    }
    scene->SetFlags(scene->GetFlags() | Scene::kFlagRegistered);
    return scene;
}

// Compares pointers, not names, and stops at the first hit. It releases nothing.
bool SceneFactory::RemoveScene(Scene* scene)
{
    for (SceneList* list : {&m_scenes, &m_temporaryScenes})
    {
        for (uint32_t i = 0; i < list->GetCount(); ++i)
        {
            if ((*list)[i] == scene)
            {
                list->RemoveAt(i);
                return true;
            }
        }
    }
    return false;
}

void SceneFactory::Dump() const
{
    Log::Message(kLogCategoryNone, "========================");
    Log::Message(kLogCategoryNone, "Dumping Scene Factory :");
    Log::Message(kLogCategoryNone, "========================");
    SceneFactoryDumpList("Scenes (%d) :", m_scenes);
    SceneFactoryDumpList("Temporary Scenes (%d) :", m_temporaryScenes);
    Log::Message(kLogCategoryNone, "========================");
}

} // namespace EngineCore
} // namespace Orrery

#include "AIScriptAPI_Music.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneMusicManager.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include <lua.h>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

namespace MusicAPI {

void Play(SceneMusicManager* manager, uint32_t index, float fadeTime, float progress)
{
    // The manager's index is signed: 0xFFFFFFFF is its -1, no music.
    if (manager)
        manager->Play(static_cast<int32_t>(index), fadeTime, progress);
}

void Stop(SceneMusicManager* manager, float fadeTime) { Play(manager, 0xFFFFFFFFu, fadeTime, 0.0f); }

float GetPlaybackProgress(const SceneMusicManager* manager) { return manager ? manager->GetPlaybackProgress() : 0.0f; }

bool PlayAdditional(SceneMusicManager* manager, const String& name, float fadeTime)
{
    if (!manager)
        return false;
    if (name.GetLength() == 0)
    {
        Stop(manager, fadeTime);
        return true;
    }
    Resource* music = GetResourceByName(name, kResourceTypeMusic);
    if (!music)
        return false;
    // The manager keeps a reference of its own.
    manager->PlayMusic(static_cast<SNDMusic*>(music), fadeTime);
    music->Release();
    return true;
}

} // namespace MusicAPI

// Named, not anonymous: unity builds put packages into one file.
namespace MusicPackage {

// The music manager of the scene in slot 1; null for a bad handle.
SceneMusicManager* ResolveManager(lua_State* state)
{
    Scene* scene = static_cast<Scene*>(ResolveHandle(state, 1, AIScriptHost::kHandleScene));
    return scene ? scene->GetMusicManager() : nullptr;
}

// music.play ( hScene, nMusicIndex, nFadeTime, nInitialProgress )
int Play(lua_State* state)
{
    LuaStackCheck check(state);
    // The progress counts only in a call of exactly four arguments.
    MusicAPI::Play(ResolveManager(state), ReadIndex(state, 2), ReadNumber(state, 3),
                   GetArgumentCount(state) == 4 ? ReadNumber(state, 4) : 0.0f);
    return check.Return(0);
}

// music.pause ( hScene, nFadeTime ): the fade time is not used.
int Pause(lua_State* state)
{
    LuaStackCheck check(state);
    if (SceneMusicManager* manager = ResolveManager(state))
        manager->Pause(true);
    IgnoreArguments(state, 2, "n");
    return check.Return(0);
}

// music.resume ( hScene, nFadeTime )
int Resume(lua_State* state)
{
    LuaStackCheck check(state);
    if (SceneMusicManager* manager = ResolveManager(state))
        manager->Pause(false);
    IgnoreArguments(state, 2, "n");
    return check.Return(0);
}

// music.stop ( hScene, nFadeTime )
int Stop(lua_State* state)
{
    LuaStackCheck check(state);
    MusicAPI::Stop(ResolveManager(state), ReadNumber(state, 2));
    return check.Return(0);
}

// music.setVolume ( hScene, nVolume, nFadeTime )
int SetVolume(lua_State* state)
{
    LuaStackCheck check(state);
    if (SceneMusicManager* manager = ResolveManager(state))
        manager->SetVolume(ReadNumber(state, 2), ReadNumber(state, 3));
    return check.Return(0);
}

// music.getPlaybackProgress ( hScene )
int GetPlaybackProgress(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, MusicAPI::GetPlaybackProgress(ResolveManager(state)));
    return check.Return(1);
}

// music.playAdditional ( hScene, sMusicName, nFadeTime ): any music resource
// by name. An empty name stops the music; an unknown one leaves it playing.
int PlayAdditional(lua_State* state)
{
    LuaStackCheck check(state);
    // An empty name stays empty: under the model's folders it would name one.
    size_t length = 0;
    ReadText(state, 2, &length);
    PushBoolean(state, MusicAPI::PlayAdditional(ResolveManager(state), length ? ReadResourceName(state, 2) : String(),
                                                ReadNumber(state, 3)));
    return check.Return(1);
}

// music.enableSpectrumAnalyzer ( hScene, bEnable )
int EnableSpectrumAnalyzer(lua_State* state)
{
    LuaStackCheck check(state);
    if (SceneMusicManager* manager = ResolveManager(state))
        manager->EnableSpectrumAnalyzer(ReadBoolean(state, 2));
    return check.Return(0);
}

// music.getSpectrumLevel ( hScene, nFrequency )
int GetSpectrumLevel(lua_State* state)
{
    LuaStackCheck check(state);
    const SceneMusicManager* manager = ResolveManager(state);
    PushNumber(state, manager ? manager->GetSpectrumLevel(static_cast<float>(ReadIndex(state, 2))) : 0.0f);
    return check.Return(1);
}

} // namespace MusicPackage

#include "Generated/AIScriptAPI_MusicTable.inc"

} // namespace EngineCore
} // namespace Orrery

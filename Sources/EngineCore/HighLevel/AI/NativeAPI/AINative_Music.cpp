// The natives of the script package "music": thin readers around the same
// engine routines as the Lua bindings. The spectrum functions have no
// natives.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Music.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneMusicManager.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace MusicNatives {

// The music manager of the scene in position 0; null for a bad handle.
SceneMusicManager* Manager(const AINativeArguments& in)
{
    Scene* scene = in.HandleAs<Scene>(0, AIScriptHost::kHandleScene);
    return scene ? scene->GetMusicManager() : nullptr;
}

int32_t Play(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The progress counts only in a call of exactly four arguments.
    MusicAPI::Play(Manager(in), in.Index(1), in.Number(2), count == 4 ? in.Number(3) : 0.0f);
    return 0;
}

int32_t Stop(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    MusicAPI::Stop(Manager(in), in.Number(1));
    return 0;
}

int32_t SetVolume(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (SceneMusicManager* manager = Manager(in))
        manager->SetVolume(in.Number(1), in.Number(2));
    return 0;
}

int32_t GetPlaybackProgress(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Number(MusicAPI::GetPlaybackProgress(Manager(AINativeArguments(count, arguments))));
    return out.Count();
}

// The name as the caller gives it (a number as its "%g" text, anything else
// as no name).
int32_t PlayAdditional(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(MusicAPI::PlayAdditional(Manager(in), in.ReadString(1), in.Number(2)));
    return out.Count();
}

// Pause and resume: the manager's pause takes no fade time.
template <bool Paused>
int32_t Pause(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    if (SceneMusicManager* manager = Manager(AINativeArguments(count, arguments)))
        manager->Pause(Paused);
    return 0;
}

const AINativeEntry kEntries[] = {
    {kSlot_music_play, &Play},
    {kSlot_music_stop, &Stop},
    {kSlot_music_setVolume, &SetVolume},
    {kSlot_music_getPlaybackProgress, &GetPlaybackProgress},
    {kSlot_music_playAdditional, &PlayAdditional},
    {kSlot_music_pause, &Pause<true>},
    {kSlot_music_resume, &Pause<false>},
};

} // namespace MusicNatives

AINativeEntryList GetNativesMusic() { return MakeNativeEntryList(MusicNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery

// The natives of the script package "sound": thin readers around the same
// engine routines as the Lua bindings. The Doppler functions and the
// deprecated playSound have no natives.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Sound.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace SoundNatives {

// The controller of the object in position 0; null for a bad handle or an
// object without the sound-controller bit.
SoundController* Controller(const AINativeArguments& in)
{
    Object* object = in.ObjectWithController(0, Object::kFlagHasSoundController);
    // A null result is normal and callers must allow for it. The natives that change something
    // test it and skip the call, while the getters pass it on to SoundAPI.
    return object ? object->GetSoundController() : nullptr;
}

int32_t Play(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // Without a controller nothing is played and the script is not told, because 0 results are
    // returned either way. The four values at positions 1 to 4 are forwarded in order.
    if (SoundController* controller = Controller(in))
        controller->Play(in.Index(1), in.Number(2), in.Boolean(3), in.Number(4));
    return 0;
}

// Pause, Resume and Stop: (hObject, nSoundIndex).
template <void (SoundController::*Operation)(uint32_t)>
int32_t OnIndex(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // Operation is a member-function pointer fixed at compile time, so one body serves three
    // slots. It needs a real controller, hence the test before the call.
    const AINativeArguments in(count, arguments);
    if (SoundController* controller = Controller(in))
        (controller->*Operation)(in.Index(1));
    return 0;
}

// SetVolume, SetPitch and SetPlaybackProgress: (hObject, nSoundIndex, nValue).
template <void (SoundController::*Operation)(uint32_t, float)>
int32_t SetOnIndex(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // As in OnIndex, but the operation also takes the number at position 2, which is passed on
    // without a range check here.
    const AINativeArguments in(count, arguments);
    if (SoundController* controller = Controller(in))
        (controller->*Operation)(in.Index(1), in.Number(2));
    return 0;
}

// Getter is a free SoundAPI function that takes the controller as a plain pointer, not a member of
// SoundController. That lets the native call it even when Controller returns null.
template <bool (*Getter)(const SoundController*, uint32_t)>
int32_t IsOnIndex(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // One Boolean is written whether or not there is a controller, so the script gets a result in
    // both cases.
    out.Boolean(Getter(Controller(in), in.Index(1)));
    return out.Count();
}

int32_t GetPlaybackProgress(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Controller may be null here, so the call goes through SoundAPI and not straight to a
    // SoundController member.
    out.Number(SoundAPI::GetPlaybackProgress(Controller(in), in.Index(1)));
    return out.Count();
}

int32_t GetName(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Text(SoundAPI::GetName(Controller(in), in.Index(1)));
    return out.Count();
}

// Applies to the controller as a whole: there is no sound index, so the flag is at position 1.
int32_t EnableSpatialization(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (SoundController* controller = Controller(in))
        controller->EnableSpatialization(in.Boolean(1));
    return 0;
}

int32_t IsSpatializationEnabled(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    // The temporary argument reader lives until the statement ends, long enough for Controller to
    // use it. No other argument is needed, so it gets no name.
    out.Boolean(SoundAPI::IsSpatializationEnabled(Controller(AINativeArguments(count, arguments))));
    return out.Count();
}

// The rolloff factor and reference distance setters: (hObject, nValue).
template <void (SoundController::*Setter)(float)>
int32_t SetValue(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    // These settings belong to the controller and not to one sound, so the number is at position
    // 1, where SetOnIndex reads an index.
    const AINativeArguments in(count, arguments);
    if (SoundController* controller = Controller(in))
        (controller->*Setter)(in.Number(1));
    return 0;
}

// The rolloff factor, reference distance and gain getters: (hObject).
template <float (*Getter)(const SoundController*)>
int32_t GetValue(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    // Getters always write one number. What a missing controller reads as is decided by the
    // SoundAPI function, which receives the null.
    AINativeResults out(results);
    out.Number(Getter(Controller(AINativeArguments(count, arguments))));
    return out.Count();
}

// Setter rows name SoundController members and getter rows name SoundAPI functions. The template
// parameter types keep the two apart, but two members of the same type, such as SetVolume and
// SetPitch, can be swapped without a compile error.
const AINativeEntry kEntries[] = {
    {kSlot_sound_play, &Play},
    {kSlot_sound_pause, &OnIndex<&SoundController::Pause>},
    {kSlot_sound_resume, &OnIndex<&SoundController::Resume>},
    {kSlot_sound_stop, &OnIndex<&SoundController::Stop>},
    {kSlot_sound_setVolume, &SetOnIndex<&SoundController::SetVolume>},
    {kSlot_sound_setPitch, &SetOnIndex<&SoundController::SetPitch>},
    {kSlot_sound_isPlaying, &IsOnIndex<&SoundAPI::IsPlaying>},
    {kSlot_sound_isPaused, &IsOnIndex<&SoundAPI::IsPaused>},
    {kSlot_sound_getPlaybackProgress, &GetPlaybackProgress},
    {kSlot_sound_setPlaybackProgress, &SetOnIndex<&SoundController::SetPlaybackProgress>},
    {kSlot_sound_getName, &GetName},
    {kSlot_sound_enableSpatialization, &EnableSpatialization},
    {kSlot_sound_isSpatializationEnabled, &IsSpatializationEnabled},
    {kSlot_sound_setSpatializationRolloffFactor, &SetValue<&SoundController::SetSpatializationRolloffFactor>},
    {kSlot_sound_getSpatializationRolloffFactor, &GetValue<&SoundAPI::GetSpatializationRolloffFactor>},
    {kSlot_sound_setSpatializationReferenceDistance, &SetValue<&SoundController::SetSpatializationReferenceDistance>},
    {kSlot_sound_getSpatializationReferenceDistance, &GetValue<&SoundAPI::GetSpatializationReferenceDistance>},
    {kSlot_sound_getSpatializationGain, &GetValue<&SoundAPI::GetSpatializationGain>},
};

} // namespace SoundNatives

// Passes out the static table, so a native without a row in it is not reachable through this list.
AINativeEntryList GetNativesSound() { return MakeNativeEntryList(SoundNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery

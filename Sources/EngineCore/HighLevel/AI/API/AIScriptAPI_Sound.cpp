/*
 * Lets Lua scripts drive the sound controller of an object and query its state. A binding resolves
 * the controller from the handle in slot 1, reads its remaining arguments by slot, then calls the
 * controller, or for most queries a SoundAPI function that takes the controller and knows nothing
 * of Lua. Failure is silent: with no controller, commands do nothing and queries push a default.
 * The gain query also looks up the current listener and measures its distance to the object. The
 * bindings precede the generated table included at the end, and SoundPackage is opened twice
 * because SoundAPI needs FindListener.
 */
#include "AIScriptAPI_Sound.h"

#include "AIScriptAPIBinding.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Sound/SNDComputeSpatializationGain.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <lua.h>

#include <cmath>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace SoundPackage {

// ---------------------------------------------------------------------------
// Shared helpers

// The sound controller of the object in slot 1: null for a bad handle or an
// object without the controller bit. The package never creates one.
SoundController* ResolveController(lua_State* state)
{
    // The flag is tested before the controller is fetched, so callers have one null check to make
    // for every kind of failure.
    Object* object = ResolveObjectWithController(state, 1, Object::kFlagHasSoundController);
    return object ? object->GetSoundController() : nullptr;
}

// The object the audio listener stands at: the game's listener object, else
// the local user's active camera, else its main camera; null when none.
const Object* FindListener()
{
    Kernel* kernel = Kernel::GetInstance();
    const Game* game = kernel ? kernel->GetCurrentGame() : nullptr;
    // No kernel and no current game end here alike, so the code below can use game freely.
    if (!game)
        return nullptr;
    // A listener object set on the game wins over any camera, even when the local user has an
    // active one.
    if (const Object* listener = game->GetAudioListenerObject())
        return listener;
    const GamePlayer* user = game->FindPlayer(game->GetLocalUserID());
    if (!user)
        return nullptr;
    // May still be null when the user has neither camera; callers must test for it.
    return user->GetActiveCamera() ? user->GetActiveCamera() : user->GetMainCamera();
}

} // namespace SoundPackage

namespace SoundAPI {

// A stopped sound and a missing controller both read as false.
bool IsPlaying(const SoundController* controller, uint32_t index)
{
    return controller && controller->IsPlaying(index);
}

bool IsPaused(const SoundController* controller, uint32_t index) { return controller && controller->IsPaused(index); }

// 0 is also the answer without a controller, so a script cannot tell that case from a sound at its
// start.
float GetPlaybackProgress(const SoundController* controller, uint32_t index)
{
    return controller ? controller->GetPlaybackProgress(index) : 0.0f;
}

String GetName(const SoundController* controller, uint32_t index)
{
    // Bank and sound are tested one after the other, since a controller may have no bank and a
    // bank no sound at the index. The name is returned by value, so the result does not depend on
    // the bank staying loaded.
    const SoundBank* bank = controller ? controller->GetSoundBank() : nullptr;
    const SNDSound* sound = bank ? bank->GetSound(index) : nullptr;
    return sound ? sound->GetName() : String();
}

bool IsSpatializationEnabled(const SoundController* controller)
{
    return controller && (controller->GetFlags() & SoundController::kFlagSpatialization);
}

float GetSpatializationRolloffFactor(const SoundController* controller)
{
    return controller ? controller->GetSpatializationRolloffFactor() : 0.0f;
}

float GetSpatializationReferenceDistance(const SoundController* controller)
{
    return controller ? controller->GetSpatializationReferenceDistance() : 0.0f;
}

// Computed on demand from the positions at the time of the call; nothing is stored, and the
// controller is not changed. Each early return gives 1, meaning no attenuation.
float GetSpatializationGain(const SoundController* controller)
{
    const Object* object = controller ? controller->GetOwnerObject() : nullptr;
    // The owner is tested first, which also covers a null controller.
    if (!object || !IsSpatializationEnabled(controller))
        return 1.0f;
    const Object* listener = SoundPackage::FindListener();
    if (!listener)
        return 1.0f;
    Vector3 at, heard;
    // Both positions are global, so objects parented to others are still measured in the same
    // space.
    object->GetTransform().GetGlobalTranslation(at);
    listener->GetTransform().GetGlobalTranslation(heard);
    const Vector3 d = at - heard;
    // Straight-line distance: an offset of (3, 0, 4) gives sqrt(9 + 0 + 16) = 5.
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negated greater-than so that a NaN distance is caught as well, as each
    // comparison with NaN is false. Past this point the distance is above 1e-6, so the gain
    // function never receives zero.
    if (!(distance > 1e-6f))
        return 1.0f;
    return SNDComputeSpatializationGain(distance, controller->GetSpatializationRolloffFactor(),
                                        controller->GetSpatializationReferenceDistance());
}

} // namespace SoundAPI

namespace SoundPackage {

// ---------------------------------------------------------------------------
// Playing

// sound.play ( hObject, nSoundIndex, nVolume, bLoop, nPriority )
int Play(lua_State* state)
{
    // Declared before anything touches the stack. The number given to Return is the count of
    // results Lua takes from the top of the stack: 0 for commands, 1 for queries.
    LuaStackCheck check(state);
    // Each argument is read from its own fixed slot, so the unspecified order in which C++
    // evaluates them does not matter. Nothing is read when the controller is missing.
    if (SoundController* controller = ResolveController(state))
        controller->Play(ReadIndex(state, 2), ReadNumber(state, 3), ReadBoolean(state, 4), ReadNumber(state, 5));
    return check.Return(0);
}

// sound.pause ( hObject, nSoundIndex )
int Pause(lua_State* state)
{
    LuaStackCheck check(state);
    if (SoundController* controller = ResolveController(state))
        controller->Pause(ReadIndex(state, 2));
    return check.Return(0);
}

// sound.resume ( hObject, nSoundIndex )
int Resume(lua_State* state)
{
    LuaStackCheck check(state);
    if (SoundController* controller = ResolveController(state))
        controller->Resume(ReadIndex(state, 2));
    return check.Return(0);
}

// sound.stop ( hObject, nSoundIndex )
int Stop(lua_State* state)
{
    LuaStackCheck check(state);
    if (SoundController* controller = ResolveController(state))
        controller->Stop(ReadIndex(state, 2));
    return check.Return(0);
}

// sound.setVolume ( hObject, nSoundIndex, nVolume )
int SetVolume(lua_State* state)
{
    LuaStackCheck check(state);
    // The volume is handed on exactly as the script gave it; no range is applied at this level.
    if (SoundController* controller = ResolveController(state))
        controller->SetVolume(ReadIndex(state, 2), ReadNumber(state, 3));
    return check.Return(0);
}

// sound.setPitch ( hObject, nSoundIndex, nPitch )
int SetPitch(lua_State* state)
{
    LuaStackCheck check(state);
    if (SoundController* controller = ResolveController(state))
        controller->SetPitch(ReadIndex(state, 2), ReadNumber(state, 3));
    return check.Return(0);
}

// sound.isPlaying ( hObject, nSoundIndex )
int IsPlaying(lua_State* state)
{
    LuaStackCheck check(state);
    // The SoundAPI prefix is required: a bare IsPlaying would find this binding, which takes a
    // lua_State. A value is pushed even for a bad handle, so the script receives a boolean either
    // way.
    PushBoolean(state, SoundAPI::IsPlaying(ResolveController(state), ReadIndex(state, 2)));
    return check.Return(1);
}

// sound.isPaused ( hObject, nSoundIndex )
int IsPaused(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, SoundAPI::IsPaused(ResolveController(state), ReadIndex(state, 2)));
    return check.Return(1);
}

// sound.getPlaybackProgress ( hObject, nSoundIndex )
int GetPlaybackProgress(lua_State* state)
{
    LuaStackCheck check(state);
    // Unlike in the commands, the index is read whether or not a controller was found; the null
    // test happens inside SoundAPI.
    PushNumber(state, SoundAPI::GetPlaybackProgress(ResolveController(state), ReadIndex(state, 2)));
    return check.Return(1);
}

// sound.setPlaybackProgress ( hObject, nSoundIndex, nValue )
int SetPlaybackProgress(lua_State* state)
{
    LuaStackCheck check(state);
    if (SoundController* controller = ResolveController(state))
        controller->SetPlaybackProgress(ReadIndex(state, 2), ReadNumber(state, 3));
    return check.Return(0);
}

// sound.getName ( hObject, nSoundIndex )
int GetName(lua_State* state)
{
    LuaStackCheck check(state);
    // An unknown sound yields an empty string rather than nil, so scripts should compare with "".
    PushText(state, SoundAPI::GetName(ResolveController(state), ReadIndex(state, 2)));
    return check.Return(1);
}

// sound.playSound ( hObject, nSoundIndex ): play at volume 1, once, priority 1.
int PlaySound(lua_State* state)
{
    LuaStackCheck check(state);
    // Shares the controller's Play with sound.play, with the last three arguments fixed, so slots
    // beyond 2 are ignored.
    if (SoundController* controller = ResolveController(state))
        controller->Play(ReadIndex(state, 2), 1.0f, false, 1.0f);
    return check.Return(0);
}

// ---------------------------------------------------------------------------
// Spatialization and Doppler effect

// sound.enableSpatialization ( hObject, bEnable )
int EnableSpatialization(lua_State* state)
{
    LuaStackCheck check(state);
    // Applies to the controller as a whole, not to one sound, hence no index; the boolean sits in
    // slot 2.
    if (SoundController* controller = ResolveController(state))
        controller->EnableSpatialization(ReadBoolean(state, 2));
    return check.Return(0);
}

// sound.isSpatializationEnabled ( hObject )
int IsSpatializationEnabled(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, SoundAPI::IsSpatializationEnabled(ResolveController(state)));
    return check.Return(1);
}

// sound.setSpatializationRolloffFactor ( hObject, nFactor )
int SetSpatializationRolloffFactor(lua_State* state)
{
    LuaStackCheck check(state);
    if (SoundController* controller = ResolveController(state))
        controller->SetSpatializationRolloffFactor(ReadNumber(state, 2));
    return check.Return(0);
}

// sound.getSpatializationRolloffFactor ( hObject )
int GetSpatializationRolloffFactor(lua_State* state)
{
    LuaStackCheck check(state);
    // A bad handle pushes 0.
    PushNumber(state, SoundAPI::GetSpatializationRolloffFactor(ResolveController(state)));
    return check.Return(1);
}

// sound.setSpatializationReferenceDistance ( hObject, nDistance )
int SetSpatializationReferenceDistance(lua_State* state)
{
    LuaStackCheck check(state);
    if (SoundController* controller = ResolveController(state))
        controller->SetSpatializationReferenceDistance(ReadNumber(state, 2));
    return check.Return(0);
}

// sound.getSpatializationReferenceDistance ( hObject )
int GetSpatializationReferenceDistance(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, SoundAPI::GetSpatializationReferenceDistance(ResolveController(state)));
    return check.Return(1);
}

// sound.getSpatializationGain ( hObject )
int GetSpatializationGain(lua_State* state)
{
    LuaStackCheck check(state);
    // Pushes 1 while spatialization is off, whatever the distance, so the result alone does not
    // show whether attenuation is active.
    PushNumber(state, SoundAPI::GetSpatializationGain(ResolveController(state)));
    return check.Return(1);
}

// sound.enableDopplerEffect ( hObject, bEnable )
int EnableDopplerEffect(lua_State* state)
{
    LuaStackCheck check(state);
    if (SoundController* controller = ResolveController(state))
        controller->EnableDopplerEffect(ReadBoolean(state, 2));
    return check.Return(0);
}

// sound.isDopplerEffectEnabled ( hObject )
int IsDopplerEffectEnabled(lua_State* state)
{
    LuaStackCheck check(state);
    const SoundController* controller = ResolveController(state);
    // The flag is tested right here, as SoundAPI has no Doppler query. The && turns the masked
    // bits into a plain true or false and stops before a null controller is used.
    PushBoolean(state, controller && (controller->GetFlags() & SoundController::kFlagDopplerEffect));
    return check.Return(1);
}

} // namespace SoundPackage

#include "Generated/AIScriptAPI_SoundTable.inc"

} // namespace EngineCore
} // namespace Orrery

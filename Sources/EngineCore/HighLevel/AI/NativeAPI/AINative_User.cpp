// The natives of the script package "user" for identity, view and scene:
// thin readers around the same engine routines as the Lua bindings. The AI
// and event natives of users are in AINative_UserAI.cpp.
#include "AINativeConventions.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIBinding.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIValues.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace UserNatives {

// setScene sets the terrain's streaming location only when given exactly this many.
const int32_t kSetSceneWithStreamingURL = 3;
// No scene is being preloaded (or the user cannot be reached).
const float kNoPreloading = -1.0f;

// The local sound source natives, getID and getSceneName accept a distant user.
GamePlayer* AnyUser(const AINativeArguments& in) { return in.User(0, true); }
// The twin of AnyUser without the flag for distant users. It gives null for a user that is not
// local, so callers test the result or hand it to a UserAPI routine that takes a pointer.
GamePlayer* LocalUser(const AINativeArguments& in) { return in.User(0); }

// Serves distant users too, unlike GetScene, which gives a scene handle for a local user. An
// unreachable user and a user without a scene both give the empty text.
int32_t GetSceneName(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    GamePlayer* user = AnyUser(AINativeArguments(count, arguments));
    // GetUserScene takes a reference, so the user has to be tested before the call.
    Scene* scene = user ? UserAPI::GetUserScene(*user) : nullptr;
    out.Text(scene ? scene->GetName() : String());
    return out.Count();
}

// The lookup is itself the test: what LocalUser refuses is not local. A handle that leads to no
// user also gives false, so false does not prove that a distant user exists.
int32_t IsLocal(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Boolean(LocalUser(AINativeArguments(count, arguments)) != nullptr);
    return out.Count();
}

// An unreachable user gives 0, which a script cannot tell from a user whose ID is 0.
int32_t GetID(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    GamePlayer* user = AnyUser(AINativeArguments(count, arguments));
    out.Unsigned(user ? user->GetID() : 0);
    return out.Count();
}

// The object argument is read after the user has been found, and what ReadObject gives is passed
// on without a test. The return value 0 is the number of results, not a failure code.
int32_t SetLocalSoundSourceObject(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (GamePlayer* user = AnyUser(in))
        user->SetLocalSoundSourceObject(in.ReadObject(1));
    return 0;
}

// Without a user a null object goes to the same Handle call, so both cases leave through one path
// with the same result count.
int32_t GetLocalSoundSourceObject(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    GamePlayer* user = AnyUser(AINativeArguments(count, arguments));
    out.Handle(AIScriptHost::kHandleObject, user ? user->GetLocalSoundSourceObject() : nullptr);
    return out.Count();
}

// The setter is a template argument, not a runtime value, so each instantiation is a plain
// function with the signature the table needs. The number goes to the player as read; a range has
// to be kept by the setter itself.
template <void (GamePlayer::*Set)(float)>
int32_t SetUserNumber(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (GamePlayer* user = AnyUser(in))
        (user->*Set)(in.Number(1));
    return 0;
}

// The reading half of SetUserNumber. An unreachable user gives 0.0, the same as a property that is
// really 0.
template <float (GamePlayer::*Get)() const>
int32_t GetUserNumber(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    GamePlayer* user = AnyUser(AINativeArguments(count, arguments));
    out.Number(user ? (user->*Get)() : 0.0f);
    return out.Count();
}

// The numbers are arguments 1 to 4, kept in script order. The user is not tested here, so
// UserAPI::SetViewport has to accept null, and its answer becomes the script's boolean.
int32_t SetViewport(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    const float rectangle[4] = {in.Number(1), in.Number(2), in.Number(3), in.Number(4)};
    out.Boolean(UserAPI::SetViewport(LocalUser(in), rectangle));
    return out.Count();
}

// Writes four results where the other getters here write one, in the order in which the user
// stores them.
int32_t GetViewport(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    GamePlayer* user = LocalUser(AINativeArguments(count, arguments));
    // The loop runs without a user too and then writes four zeros, so a script that assigns four
    // variables from the call gets a number in each.
    for (int i = 0; i < 4; ++i)
        out.Number(user ? user->GetViewport()[i] : 0.0f);
    return out.Count();
}

// The user keeps the low byte of the number toward zero (300 gives 44).
template <void (GamePlayer::*Set)(uint8_t)>
int32_t SetUserByte(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    // The cast wraps in both directions: 256 gives 0 and -1 gives 255. Nothing is clamped, so a
    // script has to stay within 0 to 255 to get the value it asked for.
    if (GamePlayer* user = LocalUser(in))
        (user->*Set)(static_cast<uint8_t>(in.Integer(1)));
    return 0;
}

// The byte is widened to an unsigned number, so results run from 0 to 255 and are never negative.
// An unreachable user gives 0.
template <uint8_t (GamePlayer::*Get)() const>
int32_t GetUserByte(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    GamePlayer* user = LocalUser(AINativeArguments(count, arguments));
    out.Unsigned(user ? (user->*Get)() : 0);
    return out.Count();
}

// A user that is not local is skipped silently, and the script gets no result that tells it so.
int32_t EnableRendering(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable*)
{
    const AINativeArguments in(count, arguments);
    if (GamePlayer* user = LocalUser(in))
        user->EnableRendering(in.Boolean(1));
    return 0;
}

// False means either that rendering is off or that the user is not local; isLocal tells the two
// apart.
int32_t IsRenderingEnabled(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    GamePlayer* user = LocalUser(AINativeArguments(count, arguments));
    out.Boolean(user && user->IsRenderingEnabled());
    return out.Count();
}

// The result of LocalUser goes on untested, so UserAPI::GetActiveCamera has to accept a null user.
int32_t GetActiveCamera(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    out.Handle(AIScriptHost::kHandleObject, UserAPI::GetActiveCamera(LocalUser(AINativeArguments(count, arguments))));
    return out.Count();
}

int32_t SetActiveCamera(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    GamePlayer* user = LocalUser(in);
    // The object is resolved only for a local user. The routine is called in either case, with two
    // nulls when there is no user, so the script's boolean is the routine's own answer.
    out.Boolean(UserAPI::SetActiveCamera(user, user ? in.ReadObject(1) : nullptr));
    return out.Count();
}

// A distant user gives a null scene here although getSceneName can still name its scene, because
// this native goes through LocalUser.
int32_t GetScene(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    GamePlayer* user = LocalUser(AINativeArguments(count, arguments));
    out.Handle(AIScriptHost::kHandleScene, user ? UserAPI::GetUserScene(*user) : nullptr);
    return out.Count();
}

int32_t SetScene(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Kept in a local because SetScene gets its address; the text has to live until that call
    // returns.
    const String url = in.ReadString(2);
    // The test is for equality, so two arguments or four leave the streaming location alone. A
    // null pointer means no location was given, while an empty third argument still passes a
    // pointer to an empty text.
    const bool withURL = in.GetCount() == kSetSceneWithStreamingURL;
    Scene* scene = UserAPI::SetScene(LocalUser(in), in.ReadString(1), withURL ? &url : nullptr);
    out.Handle(AIScriptHost::kHandleScene, scene);
    return out.Count();
}

// The arguments are the user, the scene name, a table of names and a number of files per frame.
// They are converted before the user is looked up, and the user may still be null when
// UserAPI::StartScenePreloading gets it.
int32_t StartScenePreloading(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    Scene::StringList names;
    // Repeated texts in the table are collected once, so a name listed twice is one entry in the
    // list.
    AIScriptAPIValues::CollectDistinctTexts(in.HandleAs<AIVariable::Table>(2, AIScriptHost::kHandleTable), names);
    // The script's number is turned into a whole count by the helper in AIScriptAPIBinding, so any
    // limits on it belong there and not in this native.
    const uint32_t filesPerFrame = AIScriptAPIBinding::FilesPerFrame(in.Number(3));
    out.Boolean(UserAPI::StartScenePreloading(LocalUser(in), in.ReadString(1), names, filesPerFrame));
    return out.Count();
}

// The fallback is -1 and not the 0 of the other number getters, so an unreachable user reads like
// one with nothing preloading.
int32_t GetScenePreloadingStatus(int32_t count, const LumoX::AIVariable* arguments, LumoX::AIVariable* results)
{
    AINativeResults out(results);
    GamePlayer* user = LocalUser(AINativeArguments(count, arguments));
    out.Number(user ? user->GetScenePreloadingStatus() : kNoPreloading);
    return out.Count();
}

// Each row ties a slot constant to the function that serves it. The functions share one type, so
// the compiler accepts a row with the wrong function or the wrong template argument; check the
// slot name against the pointer when editing. A native without a row does not get into the list
// that GetNativesUser returns.
const AINativeEntry kEntries[] = {
    {kSlot_user_getSceneName, &GetSceneName},
    {kSlot_user_isLocal, &IsLocal},
    {kSlot_user_getID, &GetID},
    {kSlot_user_setLocalSoundSourceObject, &SetLocalSoundSourceObject},
    {kSlot_user_getLocalSoundSourceObject, &GetLocalSoundSourceObject},
    {kSlot_user_setLocalSoundSourceRolloffFactor, &SetUserNumber<&GamePlayer::SetLocalSoundSourceRolloffFactor>},
    {kSlot_user_getLocalSoundSourceRolloffFactor, &GetUserNumber<&GamePlayer::GetLocalSoundSourceRolloffFactor>},
    {kSlot_user_setLocalSoundSourceReferenceDistance,
     &SetUserNumber<&GamePlayer::SetLocalSoundSourceReferenceDistance>},
    {kSlot_user_getLocalSoundSourceReferenceDistance,
     &GetUserNumber<&GamePlayer::GetLocalSoundSourceReferenceDistance>},
    {kSlot_user_setViewport, &SetViewport},
    {kSlot_user_getViewport, &GetViewport},
    {kSlot_user_setClearMode, &SetUserByte<&GamePlayer::SetClearMode>},
    {kSlot_user_getClearMode, &GetUserByte<&GamePlayer::GetClearMode>},
    {kSlot_user_enableRendering, &EnableRendering},
    {kSlot_user_isRenderingEnabled, &IsRenderingEnabled},
    {kSlot_user_setRenderPriority, &SetUserByte<&GamePlayer::SetRenderPriority>},
    {kSlot_user_getRenderPriority, &GetUserByte<&GamePlayer::GetRenderPriority>},
    {kSlot_user_getActiveCamera, &GetActiveCamera},
    {kSlot_user_setActiveCamera, &SetActiveCamera},
    {kSlot_user_getScene, &GetScene},
    {kSlot_user_setScene, &SetScene},
    {kSlot_user_startScenePreloading, &StartScenePreloading},
    {kSlot_user_getScenePreloadingStatus, &GetScenePreloadingStatus},
};

} // namespace UserNatives

// The table has static storage, so a list that points into it stays valid after this function
// returns.
AINativeEntryList GetNativesUser() { return MakeNativeEntryList(UserNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery

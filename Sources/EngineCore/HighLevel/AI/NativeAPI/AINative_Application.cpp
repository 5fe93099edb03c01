// The natives of the script package "application": thin readers around the
// same engine routines as the Lua bindings. Each finds the game and its
// current user anew and gives its defaults without them.
#include "AINativeConventions.h"
#include "AINativeValues.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIBinding.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIValues.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Application.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"

namespace Orrery {
namespace EngineCore {

// Named, not anonymous: unity builds put packages into one file.
namespace ApplicationNatives {

using ApplicationAPI::FindCurrentUser;
using ApplicationAPI::GetGame;

// setCurrentUserScene reads the streaming URL only when given exactly this many.
const int32_t kSceneChangeWithStreamingURL = 2;
// startCurrentUserScenePreloading reads the names and the budget from these counts on.
const int32_t kPreloadingWithNames = 2;
// These are argument counts, not positions: a count of 3 means that position 2, the budget, was
// given.
const int32_t kPreloadingWithBudget = 3;
// The budget for calls with one or two arguments. FilesPerFrame converts only a number that the
// caller gave.
const uint32_t kDefaultFilesPerFrame = 1;

// The natives' shapes: no arguments and one result, or one reader and no result.
#define LUMO_NATIVE(Name)                                                                                              \
    int32_t Name([[maybe_unused]] int32_t count, [[maybe_unused]] const LumoX::AIVariable* arguments,                 \
                 [[maybe_unused]] LumoX::AIVariable* results)

// ---------------------------------------------------------------------------
// Game identity and users.

LUMO_NATIVE(GetName)
{
    // The pattern of the getters here: write through out, then return out.Count() so that the
    // caller knows how many results were set. Without a game a default String is written, so the
    // script still gets one text.
    AINativeResults out(results);
    Game* game = GetGame();
    out.Text(game ? game->GetName() : String());
    return out.Count();
}

LUMO_NATIVE(GetPackDirectory)
{
    AINativeResults out(results);
    out.Text(ApplicationAPI::GetPackDirectory());
    return out.Count();
}

LUMO_NATIVE(GetUniqueIdentifier)
{
    AINativeResults out(results);
    out.Text(ApplicationAPI::GetUniqueIdentifier());
    return out.Count();
}

// No game counts as no users, so a script loop over the users simply does not run.
LUMO_NATIVE(GetUserCount)
{
    AINativeResults out(results);
    Game* game = GetGame();
    out.Unsigned(game ? game->GetUserCount() : 0);
    return out.Count();
}

// Takes a position in the list of users, as a partner to GetUserCount. GetUser takes the number
// that FindPlayer searches for, so the two arguments are not interchangeable.
LUMO_NATIVE(GetUserAt)
{
    AINativeResults out(results);
    out.Handle(AIScriptHost::kHandleUser, ApplicationAPI::GetUserAt(AINativeArguments(count, arguments).Index(0)));
    return out.Count();
}

LUMO_NATIVE(GetUser)
{
    AINativeResults out(results);
    Game* game = GetGame();
    // The game is used directly here, so it needs the test; without one the argument is not read
    // and the handle is written from a null pointer.
    out.Handle(AIScriptHost::kHandleUser,
               game ? game->FindPlayer(AINativeArguments(count, arguments).Index(0)) : nullptr);
    return out.Count();
}

// The user is looked up on each call, so a script that asks again after a change of user gets the
// new one.
LUMO_NATIVE(GetCurrentUser)
{
    AINativeResults out(results);
    out.Handle(AIScriptHost::kHandleUser, FindCurrentUser());
    return out.Count();
}

LUMO_NATIVE(CreateUser)
{
    AINativeResults out(results);
    out.Handle(AIScriptHost::kHandleUser, ApplicationAPI::CreateUser());
    return out.Count();
}

LUMO_NATIVE(DestroyUser)
{
    // Distant users are refused by the routine, so the reader accepts them.
    ApplicationAPI::DestroyUser(AINativeArguments(count, arguments).User(0, true));
    return 0;
}

// ---------------------------------------------------------------------------
// Scene of the current user.

LUMO_NATIVE(GetCurrentUserScene)
{
    AINativeResults out(results);
    out.Handle(AIScriptHost::kHandleScene, ApplicationAPI::GetCurrentUserScene());
    return out.Count();
}

LUMO_NATIVE(GetCurrentUserSceneName)
{
    AINativeResults out(results);
    const Scene* scene = ApplicationAPI::GetCurrentUserScene();
    // No current user or no scene gives a default String, not nil, so a script can't tell a
    // missing scene from a scene without a name.
    out.Text(scene ? scene->GetName() : String());
    return out.Count();
}

LUMO_NATIVE(SetCurrentUserScene)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Read into a local before the count is tested, because the routine takes a pointer and the
    // String must stay alive until that call returns.
    const String url = in.ReadString(1);
    // The test is for equality: with one argument, and also with three, the routine gets a null
    // pointer and the text read above is dropped.
    const bool withURL = in.GetCount() == kSceneChangeWithStreamingURL;
    // A null pointer tells the routine that no URL was given, which differs from a given URL that
    // is empty.
    out.Boolean(ApplicationAPI::SetCurrentUserScene(in.ReadString(0), withURL ? &url : nullptr));
    return out.Count();
}

LUMO_NATIVE(GetCurrentUserSceneTaggedObject)
{
    AINativeResults out(results);
    out.Handle(AIScriptHost::kHandleObject,
               ApplicationAPI::GetCurrentUserSceneTaggedObject(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

LUMO_NATIVE(StartCurrentUserScenePreloading)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    Scene::StringList names;
    // With one argument the list stays empty, and it is passed on all the same. The handle is read
    // as a table, so the names come from its contents and not from further arguments.
    if (in.GetCount() >= kPreloadingWithNames)
        AIScriptAPIValues::CollectDistinctTexts(in.HandleAs<AIVariable::Table>(1, AIScriptHost::kHandleTable), names);
    // A call with a scene and a table gets a budget of 1 file per frame. With three or more
    // arguments the number in position 2 goes through FilesPerFrame, the conversion kept with the
    // script bindings.
    const uint32_t filesPerFrame = in.GetCount() >= kPreloadingWithBudget
                                       ? AIScriptAPIBinding::FilesPerFrame(in.Number(2))
                                       : kDefaultFilesPerFrame;
    out.Boolean(ApplicationAPI::StartCurrentUserScenePreloading(in.ReadString(0), names, filesPerFrame));
    return out.Count();
}

LUMO_NATIVE(GetCurrentUserScenePreloadingStatus)
{
    AINativeResults out(results);
    out.Number(ApplicationAPI::GetCurrentUserScenePreloadingStatus());
    return out.Count();
}

// ---------------------------------------------------------------------------
// AI models of the current user.

LUMO_NATIVE(GetCurrentUserAIVariable)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Both texts, from positions 0 and 1, are needed to find the variable. The pointer refers to
    // the engine's variable, so it is used at once and not kept.
    if (const AIVariable* variable = ApplicationAPI::FindCurrentUserVariable(in.ReadString(0), in.ReadString(1)))
    {
        // Writes straight into the first result slot and bypasses out, which therefore knows
        // nothing of this value. That is why the count of 1 is returned by hand; out.Count() would
        // not include it.
        AINativeValues::WriteEngineValue(results[0], *variable);
        return 1;
    }
    // An unknown variable gives one nil result, not an empty result list, so the script sees one
    // value on both paths.
    out.Nil();
    return out.Count();
}

LUMO_NATIVE(SetCurrentUserAIVariable)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    AIVariable* variable = ApplicationAPI::FindCurrentUserVariable(in.ReadString(0), in.ReadString(1));
    // The test for the variable comes first: if it is null, the argument in position 2 is neither
    // converted nor stored and the script gets false. The extra true passed to ReadArgument is
    // absent where environment variables are set, so the two conversions are not interchangeable.
    out.Boolean(variable && AIScriptAPIValues::StoreVariable(*variable, AIScriptAPIValues::ReadArgument(in[2], true)));
    return out.Count();
}

// Position 0 is the only argument: the model is named by text, and the user is always the current
// one.
LUMO_NATIVE(GetCurrentUserAIState)
{
    AINativeResults out(results);
    out.Text(ApplicationAPI::GetCurrentUserAIState(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Cameras and viewport of the current user.

LUMO_NATIVE(GetCurrentUserMainCamera)
{
    AINativeResults out(results);
    GamePlayer* user = FindCurrentUser();
    // Asks the player directly and so needs the test for a user; the active camera below goes
    // through UserAPI, which receives the pointer untested.
    out.Handle(AIScriptHost::kHandleObject, user ? user->GetMainCamera() : nullptr);
    return out.Count();
}

LUMO_NATIVE(GetCurrentUserActiveCamera)
{
    AINativeResults out(results);
    out.Handle(AIScriptHost::kHandleObject, UserAPI::GetActiveCamera(FindCurrentUser()));
    return out.Count();
}

LUMO_NATIVE(SetCurrentUserActiveCamera)
{
    GamePlayer* user = FindCurrentUser();
    // The object is resolved only when there is a user; otherwise the routine is called with null
    // for both. An argument that names no object is not filtered out here, so it is the routine
    // that decides what this means.
    UserAPI::SetActiveCamera(user, user ? AINativeArguments(count, arguments).ReadObject(0) : nullptr);
    return 0;
}

LUMO_NATIVE(ResetCurrentUserActiveCamera)
{
    // Resetting is setting a null camera on the player itself, without the UserAPI routine that
    // SetCurrentUserActiveCamera uses.
    if (GamePlayer* user = FindCurrentUser())
        user->SetActiveCamera(nullptr);
    return 0;
}

// Wraps an argument-free float function for the table; the viewport's aspect ratio, width and
// height are its instances. The wrapped function must itself cope with a missing game or user, as
// nothing is tested here.
template <float (*Get)()>
LUMO_NATIVE(ReturnNumber)
{
    AINativeResults out(results);
    out.Number(Get());
    return out.Count();
}

// ---------------------------------------------------------------------------
// Environment of the current user.

LUMO_NATIVE(GetCurrentUserEnvironmentVariableCount)
{
    AINativeResults out(results);
    GamePlayer* user = FindCurrentUser();
    // The count belongs to the same environment that the name query walks by index. Setting or
    // removing variables between two calls can change it, so a script should not rely on an old
    // count.
    out.Unsigned(user ? user->GetEnvironment().variables.GetCount() : 0);
    return out.Count();
}

LUMO_NATIVE(GetCurrentUserEnvironmentVariableNameAt)
{
    AINativeResults out(results);
    out.Text(ApplicationAPI::GetCurrentUserEnvironmentVariableNameAt(AINativeArguments(count, arguments).Index(0)));
    return out.Count();
}

LUMO_NATIVE(SetCurrentUserEnvironmentVariable)
{
    const AINativeArguments in(count, arguments);
    AIVariable value;
    // The value is converted into a local before the user is looked up. ReadArgument runs without
    // the extra flag that the AI variable setter passes, and valid records whether the conversion
    // was accepted.
    const bool valid = AIScriptAPIValues::StoreEnvironmentValue(value, AIScriptAPIValues::ReadArgument(in[1]));
    // The routine is called even if the value was not accepted; it then gets null in place of the
    // value and the name as usual. The local value must outlive this call, because only its
    // address is passed.
    ApplicationAPI::SetCurrentUserEnvironmentVariable(in.ReadString(0), valid ? &value : nullptr);
    return 0;
}

LUMO_NATIVE(GetCurrentUserEnvironmentVariable)
{
    AINativeResults out(results);
    const String name = AINativeArguments(count, arguments).ReadString(0);
    // Same two paths as GetCurrentUserAIVariable: a found value goes straight into slot 0 with a
    // count of 1, a missing one becomes a single nil. A variable holding nil would look the same
    // to the script as none.
    if (const AIVariable* value = ApplicationAPI::GetCurrentUserEnvironmentValue(name))
    {
        AINativeValues::WriteEngineValue(results[0], *value);
        return 1;
    }
    out.Nil();
    return out.Count();
}

// The name is read only when there is a current user. The script gets no result, so it can't tell
// a removal from a call without effect.
LUMO_NATIVE(UnsetCurrentUserEnvironmentVariable)
{
    if (GamePlayer* user = FindCurrentUser())
        user->RemoveEnvironmentVariables(AINativeArguments(count, arguments).ReadString(0));
    return 0;
}

LUMO_NATIVE(ClearCurrentUserEnvironment)
{
    if (GamePlayer* user = FindCurrentUser())
        user->ClearEnvironment();
    return 0;
}

LUMO_NATIVE(SaveCurrentUserEnvironment)
{
    AINativeResults out(results);
    GamePlayer* user = FindCurrentUser();
    // The short circuit makes a missing user report false, the same answer as a save that failed.
    out.Boolean(user && user->SaveEnvironment());
    return out.Count();
}

LUMO_NATIVE(LoadCurrentUserEnvironment)
{
    AINativeResults out(results);
    GamePlayer* user = FindCurrentUser();
    // The text in position 0 is read only if there is a user. False therefore covers both a
    // missing user and a load that failed.
    out.Boolean(user && user->LoadEnvironment(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

// Field is a pointer to a data member, so the text is assigned straight to the environment without
// a setter in between. Name, title and description share it; of these the table has a getter for
// the name only.
template <String GamePlayer::Environment::*Field>
LUMO_NATIVE(SetEnvironmentText)
{
    if (GamePlayer* user = FindCurrentUser())
        user->GetEnvironment().*Field = AINativeArguments(count, arguments).ReadString(0);
    return 0;
}

LUMO_NATIVE(GetCurrentUserEnvironmentName)
{
    AINativeResults out(results);
    GamePlayer* user = FindCurrentUser();
    out.Text(user ? user->GetEnvironment().name : String());
    return out.Count();
}

LUMO_NATIVE(GetCurrentUserEnvironmentVariableStatus)
{
    AINativeResults out(results);
    // The status leaves as a number, so scripts compare it with numeric codes and not with a
    // boolean.
    out.Number(ApplicationAPI::GetCurrentUserEnvironmentVariableStatus(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

// Shared by saving and loading a single variable. Both player methods return an int, which is
// dropped here: the script gets no result and has to ask for the variable's status separately.
template <int (GamePlayer::*Call)(const String&)>
LUMO_NATIVE(CallWithVariableName)
{
    if (GamePlayer* user = FindCurrentUser())
        (user->*Call)(AINativeArguments(count, arguments).ReadString(0));
    return 0;
}

// The URL is kept by the game and not by the user, despite the script name, so this works without
// a current user and the value is shared by all users of the game.
LUMO_NATIVE(SetCurrentUserEnvironmentURL)
{
    if (Game* game = GetGame())
        game->SetEnvironmentURL(AINativeArguments(count, arguments).ReadString(0));
    return 0;
}

// Reads the same text of the game that the setter writes; it needs a game but no user.
LUMO_NATIVE(GetCurrentUserEnvironmentURL)
{
    AINativeResults out(results);
    Game* game = GetGame();
    out.Text(game ? game->GetEnvironmentURL() : String());
    return out.Count();
}

// Turns an argument-free bool function of FileUtils into a native. The five storage checks are its
// instances; they involve neither the game nor the current user.
template <bool (*Check)()>
LUMO_NATIVE(ReturnStorageCheck)
{
    AINativeResults out(results);
    out.Boolean(Check());
    return out.Count();
}

// Like the storage checks above, this goes to FileUtils directly and depends on no game or user.
// It reports nothing back.
LUMO_NATIVE(CloseCurrentUserEnvironmentLocalStorageDevice)
{
    FileUtils::CloseLocalStorageDevice();
    return 0;
}

// ---------------------------------------------------------------------------
// Options.

LUMO_NATIVE(SetOption)
{
    const AINativeArguments in(count, arguments);
    // Only numbers and booleans: a numeric text is not parsed here.
    const LumoX::AIVariable& argument = in[1];
    // This start value is also the fallback: a text or a handle leaves it at 0, and the option is
    // then set to 0, not left as it was.
    float value = 0.0f;
    if (argument.type == LumoX::AIVariable::kTypeNumber)
        value = argument.number;
    else if (argument.type == LumoX::AIVariable::kTypeBoolean)
        value = argument.ReadBoolean() ? 1.0f : 0.0f;
    // Options are stored as floats whatever the script passed: true arrives as 1 and false as 0.
    // The call is made for every argument type.
    ApplicationAPI::SetOption(in.Index(0), value);
    return 0;
}

// The option comes back as a number even if it was set with a boolean, so a script reads 1 or 0
// and must not expect true or false.
LUMO_NATIVE(GetOption)
{
    AINativeResults out(results);
    out.Number(ApplicationAPI::GetOption(AINativeArguments(count, arguments).Index(0)));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Messages, overlay movie and audio listener.

LUMO_NATIVE(FlushAIEvents)
{
    Game* game = GetGame();
    // Two things can be missing, the game and its message manager. The inner conditional keeps the
    // manager from being asked of a null game, and either gap makes the call do nothing.
    if (MessageManager* messages = game ? game->GetMessageManager() : nullptr)
        messages->FlushMessages();
    return 0;
}

// Play selects between the external and the packed movie. Both are non-const methods that take the
// text in position 0 and return whether they succeeded, which the script receives; without a game
// the answer is false.
template <bool (Game::*Play)(const String&)>
LUMO_NATIVE(PlayOverlay)
{
    AINativeResults out(results);
    Game* game = GetGame();
    out.Boolean(game && (game->*Play)(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

LUMO_NATIVE(StopOverlayMovie)
{
    if (Game* game = GetGame())
        game->StopOverlayMovie();
    return 0;
}

// Without a game the answer is false, so a script that waits for the movie to end is not held up.
LUMO_NATIVE(IsOverlayMoviePlaying)
{
    AINativeResults out(results);
    Game* game = GetGame();
    out.Boolean(game && game->IsOverlayMoviePlaying());
    return out.Count();
}

// A bad handle passes null and so detaches the listener; always true.
LUMO_NATIVE(SetAudioListenerObject)
{
    AINativeResults out(results);
    if (Game* game = GetGame())
        game->SetAudioListenerObject(AINativeArguments(count, arguments).ReadObject(0));
    out.Boolean(true);
    return out.Count();
}

LUMO_NATIVE(GetAudioListenerObject)
{
    AINativeResults out(results);
    Game* game = GetGame();
    // A null pointer, for no game or no listener, goes through the same Handle call as a real
    // object, so both cases look alike to the script.
    out.Handle(AIScriptHost::kHandleObject, game ? game->GetAudioListenerObject() : nullptr);
    return out.Count();
}

// ---------------------------------------------------------------------------
// Object models and resources.

LUMO_NATIVE(ForceModelToStayLoaded)
{
    const AINativeArguments in(count, arguments);
    // Positions 0 and 1 are the model's name and the switch; true and false go through the same
    // call, so a script also uses this native to lift the hold.
    if (Game* game = GetGame())
        game->ForceModelToStayLoaded(in.ReadString(0), in.Boolean(1));
    return 0;
}

LUMO_NATIVE(ForceResourceToStayLoaded)
{
    const AINativeArguments in(count, arguments);
    // The script order is name, kind, switch, but the game's method takes the kind first. Keep the
    // positions 1, 0, 2 when changing this call.
    if (Game* game = GetGame())
        game->ForceResourceToStayLoaded(in.Index(1), in.ReadString(0), in.Boolean(2));
    return 0;
}

LUMO_NATIVE(IsModelLoaded)
{
    AINativeResults out(results);
    // Asks the kernel and not the game, so the answer does not depend on a running game. The
    // kernel instance itself is used without a test and must exist; only the factory may be null.
    const ObjectModelFactory* models = Kernel::GetInstance()->GetObjectModelFactory();
    // The search result is used only as a yes or no: a found model becomes true, and nothing of it
    // is handed to the script.
    out.Boolean(models && models->FindObjectModel(AINativeArguments(count, arguments).ReadString(0), String()));
    return out.Count();
}

LUMO_NATIVE(IsResourceLoaded)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // Kept in a local because it is needed twice, for the factory and for the default resource
    // path that completes the lookup. As in IsModelLoaded, it must exist.
    Kernel* kernel = Kernel::GetInstance();
    const ResourceFactory* factory = kernel->GetResourceFactory();
    // As with forcing a resource to stay loaded, the kind in position 1 is passed ahead of the
    // name in position 0.
    out.Boolean(factory &&
                factory->IsResourceLoaded(in.Index(1), in.ReadString(0), kernel->GetDefaultResourcePath()));
    return out.Count();
}

LUMO_NATIVE(IsModelReferenced)
{
    AINativeResults out(results);
    out.Boolean(ApplicationAPI::IsModelReferenced(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

// Here the routine takes name and kind in script order, unlike the factory call in
// IsResourceLoaded, so the argument order can't be copied from one to the other.
LUMO_NATIVE(IsResourceReferenced)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    out.Boolean(ApplicationAPI::IsResourceReferenced(in.ReadString(0), in.Index(1)));
    return out.Count();
}

LUMO_NATIVE(GetResourceProperty)
{
    const AINativeArguments in(count, arguments);
    ApplicationAPI::GetResourceProperty(in.ReadString(0), in.Index(1));
    AINativeResults out(results);
    out.Nil();
    return out.Count();
}

LUMO_NATIVE(GetLoadedModelCount)
{
    AINativeResults out(results);
    const ObjectModelFactory* models = Kernel::GetInstance()->GetObjectModelFactory();
    // No factory counts as no loaded models. The number covers whatever the kernel's factory
    // holds, not the models of one user or scene.
    out.Unsigned(models ? models->GetObjectModelCount() : 0);
    return out.Count();
}

// Position 0 is the resource kind, read with Index; the count is for that kind and not for all
// resources together.
LUMO_NATIVE(GetLoadedResourceCount)
{
    AINativeResults out(results);
    out.Unsigned(ApplicationAPI::GetLoadedResourceCount(AINativeArguments(count, arguments).Index(0)));
    return out.Count();
}

// The texture target of the screenshot.
const int kScreenshotToTexture = 1;

LUMO_NATIVE(SaveCurrentUserViewportToTexture)
{
    const AINativeArguments in(count, arguments);
    AINativeResults out(results);
    // The texture target is fixed here, so the script gives only the name and the two numbers in
    // positions 1 and 2. They are read with Index, not as signed values.
    out.Boolean(ApplicationAPI::SaveScreenshot(in.ReadString(0), kScreenshotToTexture, in.Index(1), in.Index(2)));
    return out.Count();
}

// ---------------------------------------------------------------------------
// Frame time.

template <float (Game::*Get)() const, int ByDefault>
LUMO_NATIVE(GetGameNumber)
{
    AINativeResults out(results);
    Game* game = GetGame();
    // The default is an int template argument because floats are not allowed there before C++20;
    // the cast restores the type. The table passes 0 for the times and 1 for the time factor, so a
    // script that multiplies by the factor without a game leaves its value unchanged.
    out.Number(game ? (game->*Get)() : static_cast<float>(ByDefault));
    return out.Count();
}

// Fits each game method that takes one float, so resetting the total time is an instance as well:
// position 0 is passed to it as its argument. The number is handed over without a range check, so
// limits have to be kept by the game.
template <void (Game::*Set)(float)>
LUMO_NATIVE(SetGameNumber)
{
    if (Game* game = GetGame())
        (game->*Set)(AINativeArguments(count, arguments).Number(0));
    return 0;
}

// Not an instance of SetGameNumber, because the argument is read with Index as a whole number and
// not as a float.
LUMO_NATIVE(ResetAverageFrameTime)
{
    if (Game* game = GetGame())
        game->ResetAverageFrameTime(AINativeArguments(count, arguments).Index(0));
    return 0;
}

LUMO_NATIVE(SetUseAverageFrameTime)
{
    if (Game* game = GetGame())
        game->SetUseAverageFrameTime(AINativeArguments(count, arguments).Boolean(0));
    return 0;
}

LUMO_NATIVE(GetUseAverageFrameTime)
{
    AINativeResults out(results);
    Game* game = GetGame();
    // False stands both for averaging switched off and for no game.
    out.Boolean(game && game->GetUseAverageFrameTime());
    return out.Count();
}

// ---------------------------------------------------------------------------
// Game control and plug-ins.

// The data profile is replaced only when an argument is given.
LUMO_NATIVE(Restart)
{
    const AINativeArguments in(count, arguments);
    // Read before the count is known to cover it, for the same reason as the URL in
    // SetCurrentUserScene: the routine takes an address, and the String must live through the
    // call.
    const String profile = in.ReadString(0);
    // The test is for one argument or more, so extra ones do no harm. It looks at the count and
    // not at the type: an explicit nil counts as given, and the text read from it is passed as the
    // profile.
    ApplicationAPI::Restart(in.GetCount() >= 1 ? &profile : nullptr);
    return 0;
}

LUMO_NATIVE(Quit)
{
    // Only files a request with the game; the native then returns to the script as usual, so
    // statements after the call must still be valid.
    if (Game* game = GetGame())
        game->RequestQuit();
    return 0;
}

LUMO_NATIVE(IsPluginRegistered)
{
    AINativeResults out(results);
    Game* game = GetGame();
    // The name is looked up in the plug-in set of the game, so without a game each plug-in counts
    // as not registered and the argument is not read.
    out.Boolean(game && game->GetPluginSet().IsRegistered(AINativeArguments(count, arguments).ReadString(0)));
    return out.Count();
}

#undef LUMO_NATIVE

// Binds the script slots to the functions above and instantiates the templates. Check the method
// given to a template with care: setMinFrameTime and setMaxFrameTime, for example, have the same
// signature, so a swapped pair would still compile. The macro is already undefined here, so new
// natives belong above this table.
const AINativeEntry kEntries[] = {
    {kSlot_application_getName, &GetName},
    {kSlot_application_getPackDirectory, &GetPackDirectory},
    {kSlot_application_getUniqueIdentifier, &GetUniqueIdentifier},
    {kSlot_application_getUserCount, &GetUserCount},
    {kSlot_application_getUserAt, &GetUserAt},
    {kSlot_application_getUser, &GetUser},
    {kSlot_application_getCurrentUser, &GetCurrentUser},
    {kSlot_application_createUser, &CreateUser},
    {kSlot_application_destroyUser, &DestroyUser},
    {kSlot_application_getCurrentUserScene, &GetCurrentUserScene},
    {kSlot_application_getCurrentUserSceneName, &GetCurrentUserSceneName},
    {kSlot_application_setCurrentUserScene, &SetCurrentUserScene},
    {kSlot_application_getCurrentUserSceneTaggedObject, &GetCurrentUserSceneTaggedObject},
    {kSlot_application_startCurrentUserScenePreloading, &StartCurrentUserScenePreloading},
    {kSlot_application_getCurrentUserScenePreloadingStatus, &GetCurrentUserScenePreloadingStatus},
    {kSlot_application_getCurrentUserAIVariable, &GetCurrentUserAIVariable},
    {kSlot_application_setCurrentUserAIVariable, &SetCurrentUserAIVariable},
    {kSlot_application_getCurrentUserAIState, &GetCurrentUserAIState},
    {kSlot_application_getCurrentUserMainCamera, &GetCurrentUserMainCamera},
    {kSlot_application_getCurrentUserActiveCamera, &GetCurrentUserActiveCamera},
    {kSlot_application_setCurrentUserActiveCamera, &SetCurrentUserActiveCamera},
    {kSlot_application_resetCurrentUserActiveCamera, &ResetCurrentUserActiveCamera},
    {kSlot_application_getCurrentUserViewportAspectRatio, &ReturnNumber<&ApplicationAPI::GetViewportAspectRatio>},
    {kSlot_application_getCurrentUserViewportWidth, &ReturnNumber<&ApplicationAPI::GetViewportWidth>},
    {kSlot_application_getCurrentUserViewportHeight, &ReturnNumber<&ApplicationAPI::GetViewportHeight>},
    {kSlot_application_getCurrentUserEnvironmentVariableCount, &GetCurrentUserEnvironmentVariableCount},
    {kSlot_application_getCurrentUserEnvironmentVariableNameAt, &GetCurrentUserEnvironmentVariableNameAt},
    {kSlot_application_setCurrentUserEnvironmentVariable, &SetCurrentUserEnvironmentVariable},
    {kSlot_application_getCurrentUserEnvironmentVariable, &GetCurrentUserEnvironmentVariable},
    {kSlot_application_unsetCurrentUserEnvironmentVariable, &UnsetCurrentUserEnvironmentVariable},
    {kSlot_application_clearCurrentUserEnvironment, &ClearCurrentUserEnvironment},
    {kSlot_application_saveCurrentUserEnvironment, &SaveCurrentUserEnvironment},
    {kSlot_application_loadCurrentUserEnvironment, &LoadCurrentUserEnvironment},
    {kSlot_application_setCurrentUserEnvironmentName, &SetEnvironmentText<&GamePlayer::Environment::name>},
    {kSlot_application_getCurrentUserEnvironmentName, &GetCurrentUserEnvironmentName},
    {kSlot_application_setCurrentUserEnvironmentTitle, &SetEnvironmentText<&GamePlayer::Environment::title>},
    {kSlot_application_setCurrentUserEnvironmentDescription,
     &SetEnvironmentText<&GamePlayer::Environment::description>},
    {kSlot_application_getCurrentUserEnvironmentVariableStatus, &GetCurrentUserEnvironmentVariableStatus},
    {kSlot_application_saveCurrentUserEnvironmentVariable, &CallWithVariableName<&GamePlayer::SaveEnvironmentVariable>},
    {kSlot_application_loadCurrentUserEnvironmentVariable, &CallWithVariableName<&GamePlayer::LoadEnvironmentVariable>},
    {kSlot_application_setCurrentUserEnvironmentURL, &SetCurrentUserEnvironmentURL},
    {kSlot_application_getCurrentUserEnvironmentURL, &GetCurrentUserEnvironmentURL},
    {kSlot_application_checkCurrentUserEnvironmentLocalStorageDevice,
     &ReturnStorageCheck<&FileUtils::CheckLocalStorageDevice>},
    {kSlot_application_checkCurrentUserEnvironmentLocalStorageSpace,
     &ReturnStorageCheck<&FileUtils::CheckLocalStorageSpace>},
    {kSlot_application_checkCurrentUserEnvironmentLocalStorageWriteAccess,
     &ReturnStorageCheck<&FileUtils::CheckLocalStorageWriteAccess>},
    {kSlot_application_checkCurrentUserEnvironmentLocalStorageExistence,
     &ReturnStorageCheck<&FileUtils::CheckLocalStorageExistence>},
    {kSlot_application_checkCurrentUserEnvironmentLocalStorageValidity,
     &ReturnStorageCheck<&FileUtils::CheckLocalStorageValidity>},
    {kSlot_application_closeCurrentUserEnvironmentLocalStorageDevice, &CloseCurrentUserEnvironmentLocalStorageDevice},
    {kSlot_application_setOption, &SetOption},
    {kSlot_application_getOption, &GetOption},
    {kSlot_application_flushAIEvents, &FlushAIEvents},
    {kSlot_application_playOverlayExternalMovie, &PlayOverlay<&Game::PlayOverlayExternalMovie>},
    {kSlot_application_playOverlayMovie, &PlayOverlay<&Game::PlayOverlayMovie>},
    {kSlot_application_stopOverlayMovie, &StopOverlayMovie},
    {kSlot_application_isOverlayMoviePlaying, &IsOverlayMoviePlaying},
    {kSlot_application_setAudioListenerObject, &SetAudioListenerObject},
    {kSlot_application_getAudioListenerObject, &GetAudioListenerObject},
    {kSlot_application_forceModelToStayLoaded, &ForceModelToStayLoaded},
    {kSlot_application_forceResourceToStayLoaded, &ForceResourceToStayLoaded},
    {kSlot_application_isModelLoaded, &IsModelLoaded},
    {kSlot_application_isResourceLoaded, &IsResourceLoaded},
    {kSlot_application_isModelReferenced, &IsModelReferenced},
    {kSlot_application_isResourceReferenced, &IsResourceReferenced},
    {kSlot_application_getResourceProperty, &GetResourceProperty},
    {kSlot_application_getLoadedModelCount, &GetLoadedModelCount},
    {kSlot_application_getLoadedResourceCount, &GetLoadedResourceCount},
    {kSlot_application_saveCurrentUserViewportToTexture, &SaveCurrentUserViewportToTexture},
    {kSlot_application_getLastFrameTime, &GetGameNumber<&Game::GetFrameTime, 0>},
    {kSlot_application_getAverageFrameTime, &GetGameNumber<&Game::GetAverageFrameTime, 0>},
    {kSlot_application_getTotalFrameTime, &GetGameNumber<&Game::GetTotalFrameTime, 0>},
    {kSlot_application_getFrameTimeFactor, &GetGameNumber<&Game::GetFrameTimeFactor, 1>},
    {kSlot_application_setMinFrameTime, &SetGameNumber<&Game::SetMinFrameTime>},
    {kSlot_application_setMaxFrameTime, &SetGameNumber<&Game::SetMaxFrameTime>},
    {kSlot_application_resetTotalFrameTime, &SetGameNumber<&Game::ResetTotalFrameTime>},
    {kSlot_application_resetAverageFrameTime, &ResetAverageFrameTime},
    {kSlot_application_setFrameTimeFactor, &SetGameNumber<&Game::SetFrameTimeFactor>},
    {kSlot_application_setUseAverageFrameTime, &SetUseAverageFrameTime},
    {kSlot_application_getUseAverageFrameTime, &GetUseAverageFrameTime},
    {kSlot_application_restart, &Restart},
    {kSlot_application_quit, &Quit},
    {kSlot_application_isPluginRegistered, &IsPluginRegistered},
};

} // namespace ApplicationNatives

// Gives the table to the code that registers packages; the functions themselves stay inside
// ApplicationNatives, where names such as GetName or Quit can't clash with those of other
// packages.
AINativeEntryList GetNativesApplication() { return MakeNativeEntryList(ApplicationNatives::kEntries); }

} // namespace EngineCore
} // namespace Orrery

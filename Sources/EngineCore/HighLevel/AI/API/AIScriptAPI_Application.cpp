/*
 * Gives game scripts the "application" package: the running game, its local user, scenes,
 * viewport, environment variables, resources and options. Work flows in two layers: functions in
 * ApplicationAPI take engine types and do the engine work, while the bindings in
 * ApplicationPackage take a lua_State, read arguments by slot, call that work or the Game
 * directly, and push the result. Nothing is cached between calls; the game comes from the Kernel
 * and the current user from the game's local user ID each time, and without them a call gives a
 * default or does nothing. The Kernel itself is used untested, so it must exist before any of this
 * runs. The generated table is included last, once the bindings are defined.
 */
#include "AIScriptAPI_Application.h"

#include "AIScriptAPIBinding.h"
#include "AIScriptAPI_AIRoutines.h"
#include "AIScriptAPIValues.h"
#include "AIScriptAPI_User.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameOption.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Resource.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <lua.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace Orrery {
namespace EngineCore {

using namespace AIScriptAPIBinding;

// Named, not anonymous: unity builds put packages into one file.
namespace ApplicationPackage {

// setCurrentUserScene applies the streaming URL only when given exactly this many.
const int kSceneChangeWithStreamingURL = 2;
// Lies outside the 0 to 1 range of real progress, so a script can tell "nothing preloads" from "no
// progress yet".
const float kNoPreloading = -1.0f;
// Environment status of a variable that is missing.
const float kStatusNone = 1.0f;
// Resource types scripts may name.
const uint32_t kFirstResourceType = 1;
// Both bounds are inclusive: 1 and 24 pass IsResourceType, 0 and 25 do not.
const uint32_t kLastResourceType = 24;
// The one type for which GetResourceProperty makes a lookup.
const uint32_t kTextureResourceType = 1;
// Held without a dot, because IsInPacks puts the "." between file and extension itself.
const char* const kModelFileExtension = "mdo";
// Below this an aspect ratio has no inverse.
const float kSmallestAspectRatio = 0.000001f;

// Whether one of the user's AI instances runs a script now.
bool IsUserRunning(const GamePlayer& user)
{
    // A user may have no controller. The loop condition tests the pointer, so such a user counts
    // as not running without a branch of its own.
    const AIController* controller = user.GetAIController();
    for (uint32_t i = 0; controller && i < controller->GetAIInstanceCount(); ++i)
    {
        // One running instance is enough. DestroyUser relies on this answer to refuse a user whose
        // AI is in the middle of a script, for instance when that script asks for its own user's
        // removal.
        if (AIInstance::IsRunning(controller->GetAIInstanceAt(i)))
            return true;
    }
    return false;
}

// Guards the ResourceFactory queries that take a type; call it before passing them a type that
// came from a script.
bool IsResourceType(uint32_t type) { return type >= kFirstResourceType && type <= kLastResourceType; }

// Whether the opened packs hold the file a resource name stands for: the
// name's folder part, then the middle folders, then its file part and the
// extension, under the home folder.
bool IsInPacks(const String& name, const char* middle, const char* extension)
{
    // A name ending in '/' keeps its folder part and stands whole for the file.
    String folder, file;
    // No separators are added between the parts, so the folder part and the middle must bring
    // their own slashes. With folder "props/", middle "M/", file "chair" and extension "mdo", the
    // home folder is followed by "props/M/chair.mdo".
    name.SplitAtLastSlash(folder, file, false);
    if (file.IsEmpty())
        file = name;
    // A copy, since the appends below build the path in place.
    String path = Kernel::GetInstance()->GetHomeDirectory();
    path += folder;
    path += middle;
    path += file;
    path += ".";
    path += extension;
    // The checksum serves as the existence test: 0 is taken to mean that no opened pack has the
    // file.
    return File::GetFileCRCFromPakFiles(path) != 0;
}

// The view as the device draws it: its pixel sizes along the target's two
// sides, and whether the screen is turned a quarter.
struct ViewSize
{
    float across = 0.0f; // relative width times the target's width
    float up = 0.0f;     // relative height times the target's height
    // While this is false both sizes are 0, and the aspect ratio getter answers 1 instead of
    // dividing.
    bool known = false;  // a target (or window) of non-zero size
    bool quarterTurn = false;
    float pixelAspect = GFXDevice::kPixelAspectFactor;
};

// Measures the device's current render target, or the Kernel's main one if the device has none. A
// viewport of 0.5 by 1 on a 1280 by 720 target gives across 640 and up 720. The quarter turn is
// only reported, not applied: each caller exchanges the sides or inverts the ratio as it needs.
ViewSize GetViewSize()
{
    ViewSize size;
    Kernel* kernel = Kernel::GetInstance();
    const GFXDevice* device = kernel->GetGFXDevice();
    const GFXRenderTarget* target = device ? device->GetCurrentRenderTarget() : nullptr;
    // Also taken when there is no device at all, so a size can be known without one.
    if (!target)
        target = kernel->GetMainRenderTarget();
    // Read before the early return for a missing target, because SaveScreenshot uses quarterTurn
    // even when no size is known.
    if (device)
    {
        const int16_t rotation = device->GetRotationAngle();
        // Only 90 and -90 exchange the sides; at 0 or 180 width stays width.
        size.quarterTurn = rotation == 90 || rotation == -90;
        size.pixelAspect = device->GetPixelAspectFactor();
    }
    // Leaves with the initial values: sizes 0 and known false.
    if (!target)
        return size;
    // The viewport's width and height are fractions of the target, hence the products with the
    // target's pixel sizes.
    const GFXRenderTarget::Viewport& viewport = target->GetViewport();
    size.across = viewport.width * static_cast<float>(target->GetWidth());
    size.up = viewport.height * static_cast<float>(target->GetHeight());
    // This tests the target, not the viewport. A viewport of zero height on a real target still
    // counts as known, which is why GetViewportAspectRatio checks up again before dividing.
    size.known = target->GetWidth() != 0 && target->GetHeight() != 0;
    // If one side of the target is 0 the other product could still be non-zero, so both are
    // cleared to keep the rule that an unknown view has no size.
    if (!size.known)
        size.across = size.up = 0.0f;
    return size;
}

// How an option slot holds its value.
enum OptionEncoding
{
    // The number is converted to a whole one; negative values end as 0.
    kEncodingUnsigned,
    // The 32 bits hold a signed integer, so -1 is kept as 0xFFFFFFFF.
    kEncodingSigned,
    // The slot keeps the float's bit pattern, not its rounded value: 1.0 is kept as 0x3F800000.
    kEncodingFloat
};

// The single place that decides how a slot is read and written. SetOption and GetOption both ask
// it, so a value comes back in the form it was stored in. An option holding fractions or negative
// numbers must be listed here, or it is handled as unsigned and loses them.
OptionEncoding GetOptionEncoding(uint32_t option)
{
    switch (option)
    {
    case kOptionTexturesMipmapBias:
    case kOptionStereoscopic3DSeparation:
    case kOptionStereoscopic3DConvergence:
    case kOptionDynamicShadowsDepthBias: return kEncodingFloat;
    // Signed, so that a negative count survives; the unsigned path would turn it into 0.
    case kOptionNetworkStreams: return kEncodingSigned;
    default:
        // This is a range test over option values, so the options from the first distortion
        // coefficient to the vertical center offset must stay contiguous and all be floats. An
        // integer option inserted between them would have its bits read as a float. Every other
        // option, including a number that names none, is treated as unsigned.
        return option >= kOptionStereoscopic3DDistortionCoefficient0 &&
                       option <= kOptionStereoscopic3DDistortionCenterOffsetY
                   ? kEncodingFloat
                   : kEncodingUnsigned;
    }
}

} // namespace ApplicationPackage

namespace ApplicationAPI {

using namespace ApplicationPackage;

// Null while no game is current, so callers test the result before using it.
Game* GetGame() { return Kernel::GetInstance()->GetCurrentGame(); }

// The player whose ID is the game's local user ID. It is null without a game and also when no
// player has that ID, so a non-null user implies that there is a game.
GamePlayer* FindCurrentUser()
{
    Game* game = GetGame();
    return game ? game->FindPlayer(game->GetLocalUserID()) : nullptr;
}

// Returns a changed copy of the folder; the game's own text stays as it is. Empty without a game.
String GetPackDirectory()
{
    Game* game = GetGame();
    if (!game)
        return String();
    String folder = game->GetGameFolder();
    // Backslashes are turned first, so that a trailing one has become '/' by the time the end is
    // trimmed: "C:\Games\Demo\" gives "C:/Games/Demo".
    folder.ReplaceChar('\\', '/');
    folder.TrimRight("/");
    return folder;
}

// The game fills the text through its argument; without a game it stays empty.
String GetUniqueIdentifier()
{
    String identifier;
    if (Game* game = GetGame())
        game->GetUniqueIdentifier(identifier);
    return identifier;
}

// The index is checked against the count before the game is asked: with three users, 0 to 2 are
// valid and 3 gives null. An index is a position, not a user ID.
GamePlayer* GetUserAt(uint32_t index)
{
    Game* game = GetGame();
    return game && index < game->GetUserCount() ? game->GetUserAt(index) : nullptr;
}

// The user ID is left to the game, so a caller must take it from the returned user and not assume
// one. Null without a game.
GamePlayer* CreateUser()
{
    Game* game = GetGame();
    return game ? game->CreatePlayer(Game::kAnyUserID, Game::kRuntimeObjectIDFlag, Game::kRuntimeObjectIDFlag)
                : nullptr;
}

// Refuses without a word in several cases: no game, a null user, a user who is not local, the
// current user, and a user whose AI is running a script. The current user is kept because much of
// this package works on it.
void DestroyUser(GamePlayer* user)
{
    // The order of the tests below matters: user is checked for null before IsLocal and
    // IsUserRunning use it.
    Game* game = GetGame();
    if (!game || !user || !user->IsLocal() || user == FindCurrentUser() || IsUserRunning(*user))
        return;
    // Handles to the user and its objects stop resolving as they go.
    game->DestroyPlayer(user->GetID());
}

// True means that the user is in the named scene afterwards, whether it was loaded now or was
// current already. A null URL leaves the terrain's streaming URL alone.
bool SetCurrentUserScene(const String& name, const String* terrainStreamingURL)
{
    Game* game = GetGame();
    GamePlayer* user = FindCurrentUser();
    if (!game || !user)
        return false;
    // Null when the name yields no scene; the change is still attempted with it, and its result is
    // what the caller gets.
    Scene* target = AIScriptAPIBinding::FindSceneForChange(*game, name);
    // The target is tested first, so that an unknown scene does not match a user who is in no
    // scene: null equal to null would report success. When the user is already there nothing is
    // reloaded, and the streaming URL is not applied either.
    if (target && target == user->GetScene())
        return true;
    // Logged before the load, so a failed change shows up too. An empty name is logged through a
    // literal, so that "%s" does not depend on what GetBuffer returns for it.
    Log::MessageF(kLogCategoryScripting, "Changing current user scene to : '%s'",
                  name.GetLength() ? name.GetBuffer() : "");
    // The target is dereferenced only once loaded is true, so ChangeScene must not report success
    // for a null scene. The URL waits for the load for the same reason, and is dropped if the
    // scene has no terrain.
    const bool loaded = user->ChangeScene(target);
    if (loaded && target->GetTerrain() && terrainStreamingURL)
        target->GetTerrain()->SetStreamingURL(*terrainStreamingURL);
    return loaded;
}

// Null has two causes, no current user or a user in no scene; callers cannot tell them apart.
Scene* GetCurrentUserScene()
{
    GamePlayer* user = FindCurrentUser();
    return user ? user->GetScene() : nullptr;
}

Object* GetCurrentUserSceneTaggedObject(const String& tag)
{
    Scene* scene = GetCurrentUserScene();
    return scene ? scene->GetTaggedObject(tag) : nullptr;
}

// True if preloading was started or the user is already in that scene; false for an unknown scene,
// or without a game or user. Asking for the current scene starts nothing.
bool StartCurrentUserScenePreloading(const String& name, const Array<String, kMemCategoryMisc>& modelNames,
                                     uint32_t filesPerFrame)
{
    Game* game = GetGame();
    GamePlayer* user = FindCurrentUser();
    Scene* scene = game && user ? AIScriptAPIBinding::FindSceneForChange(*game, name) : nullptr;
    // Answers two cases at once: a null scene gives false, the user's present scene gives true.
    if (!scene || scene == user->GetScene())
        return scene != nullptr;
    // Only the names that KeepKnownModelNames lets through are handed on. The array is local and
    // passed by address, so the preloading must take what it needs from it before returning.
    Array<String, kMemCategoryMisc> known;
    AIScriptAPIBinding::KeepKnownModelNames(modelNames, known);
    // Unlike the scene change, this is logged only after a successful start.
    const bool started = user->StartScenePreloading(scene, &known, filesPerFrame);
    if (started)
        Log::MessageF(kLogCategoryScripting, "Preloading current user scene : '%s'",
                      name.GetLength() ? name.GetBuffer() : "");
    return started;
}

// Without a current user the answer is the same -1 that scripts get when nothing preloads.
float GetCurrentUserScenePreloadingStatus()
{
    GamePlayer* user = FindCurrentUser();
    return user ? user->GetScenePreloadingStatus() : kNoPreloading;
}

// Shared by the AI state getter and the variable lookup, so both find the instance of a model in
// the same way.
AIInstance* FindCurrentUserInstance(const String& model)
{
    GamePlayer* user = FindCurrentUser();
    return user ? FindAIInstance(user->GetAIController(), model, false) : nullptr;
}

// A missing user, instance or variable all end as null, so the caller learns only that there is
// nothing to read or write.
AIVariable* FindCurrentUserVariable(const String& model, const String& variable)
{
    AIInstance* instance = FindCurrentUserInstance(model);
    return instance ? instance->GetVariable(variable) : nullptr;
}

// The instance is passed on even when it is null, leaving the answer for that case to
// GetStateName; the result is wrapped in a String of its own.
String GetCurrentUserAIState(const String& model)
{
    return String(AIRoutinesAPI::GetStateName(FindCurrentUserInstance(model)));
}

// Width over height as the viewer sees it. A full 1280 by 720 view with a pixel aspect of 1 gives
// about 1.78; with the screen turned a quarter it gives 0.5625.
float GetViewportAspectRatio()
{
    const ViewSize size = GetViewSize();
    if (!size.known)
        return 1.0f;
    // A view of zero height has no ratio, so 1 stands in and the pixel aspect still applies to it.
    float ratio = size.up > 0.0f ? size.across / size.up : 1.0f;
    // Applied before the inversion, since the factor belongs to the device's own sides and has to
    // be turned along with them.
    ratio *= size.pixelAspect;
    // A view of zero width gives a ratio of 0, whose inverse would be infinite; anything below the
    // limit becomes 0 instead.
    if (size.quarterTurn)
        ratio = std::fabs(ratio) < kSmallestAspectRatio ? 0.0f : 1.0f / ratio;
    return ratio;
}

// The width as seen on the turned screen: a 1280 by 720 view reports 720 after a quarter turn. 0
// when no size is known.
float GetViewportWidth()
{
    const ViewSize size = GetViewSize();
    return size.quarterTurn ? size.up : size.across;
}

// The counterpart of GetViewportWidth. Both must exchange the sides under the same condition, or a
// turned screen would report one side twice.
float GetViewportHeight()
{
    const ViewSize size = GetViewSize();
    return size.quarterTurn ? size.across : size.up;
}

// The bindings pass 1 in toTexture to save into a texture and 0 to save a file. The game's integer
// answer is reduced to whether it is non-zero.
bool SaveScreenshot(const String& name, int toTexture, uint32_t width, uint32_t height)
{
    Game* game = GetGame();
    if (!game)
        return false;
    // Callers give the size as seen on the screen, while the game gets it along the device's
    // sides: 720 by 1280 on a screen turned a quarter is passed as 1280 by 720. The parameters are
    // copies, so the caller's values stay as they were.
    if (GetViewSize().quarterTurn)
        std::swap(width, height);
    return game->SaveScreenshot(name, toTexture, width, height) != 0;
}

// Stores a copy of the value by its type. A null value stands for one the script API could not
// convert.
void SetCurrentUserEnvironmentVariable(const String& name, const AIVariable* value)
{
    GamePlayer* user = FindCurrentUser();
    // The variable is made before the value is looked at, so even an unusable value leaves a
    // variable of that name behind.
    AIVariable* variable = user ? user->GetOrCreateEnvironmentVariable(name) : nullptr;
    if (!variable)
        return;
    // A null value is treated as nil and so reaches the default branch; the other cases can then
    // use the pointer without a test.
    switch (value ? value->GetType() : static_cast<uint8_t>(AIVariable::kTypeNil))
    {
    case AIVariable::kTypeNumber: variable->SetNumberValue(value->GetNumberValue()); break;
    case AIVariable::kTypeString: variable->SetStringValue(value->GetStringValue()); break;
    case AIVariable::kTypeBoolean: variable->SetBooleanValue(value->GetBooleanValue()); break;
    // Nil and other types end here: a warning is logged, and the variable keeps what it held.
    default:
        Log::Warning(kLogCategoryScripting, "application.setCurrentUserEnvironmentVariable : invalid variable type.");
        break;
    }
}

// Index and count belong to the variable table, so a loop from 0 to the count less one visits each
// name. An index past the end gives "", as does a missing user.
String GetCurrentUserEnvironmentVariableNameAt(uint32_t index)
{
    GamePlayer* user = FindCurrentUser();
    // Points at the user's own table instead of copying it; the pointer is null without a user,
    // which the next line tests before using the index.
    const GamePlayer::VariableTable* variables = user ? &user->GetEnvironment().variables : nullptr;
    return variables && index < variables->GetCount() ? variables->GetKeyAt(index) : String();
}

// A missing user and a missing variable both reach the filter as null, so the two give the same
// answer.
const AIVariable* GetCurrentUserEnvironmentValue(const String& name)
{
    GamePlayer* user = FindCurrentUser();
    return AIScriptAPIValues::ReadableEnvironmentValue(user ? user->FindEnvironmentVariable(name) : nullptr);
}

// Looks the variable up without making it, unlike the setter, so asking for a status adds nothing
// to the environment.
float GetCurrentUserEnvironmentVariableStatus(const String& name)
{
    GamePlayer* user = FindCurrentUser();
    const AIVariable* variable = user ? user->FindEnvironmentVariable(name) : nullptr;
    return variable ? static_cast<float>(variable->GetStatusWord()) : kStatusNone;
}

// The game keeps each option as 32 raw bits. The float from the script is encoded by the option's
// kind before it is stored, and GetOption must undo exactly that.
void SetOption(uint32_t option, float value)
{
    Game* game = GetGame();
    if (!game)
        return;
    uint32_t raw = 0;
    switch (GetOptionEncoding(option))
    {
    // Copies the bits with no conversion: 0.5 is stored as 0x3F000000. The memcpy avoids reading a
    // float through an integer pointer, which C++ does not define.
    case kEncodingFloat: std::memcpy(&raw, &value, sizeof(raw)); break;
    // Limited to the signed range first, because converting a float outside the integer's range is
    // undefined in C++. The cast to unsigned then keeps the bits, so -1 becomes 0xFFFFFFFF.
    case kEncodingSigned: raw = static_cast<uint32_t>(Math::SaturateToInteger<int32_t>(value)); break;
    // Negative numbers become 0 and numbers that are too large become the highest unsigned value.
    case kEncodingUnsigned: raw = Math::SaturateToInteger<uint32_t>(value); break;
    }
    game->SetOption(option, raw, 1);
}

// Without a game the raw value is 0, which reads as 0 in all three encodings.
float GetOption(uint32_t option)
{
    Game* game = GetGame();
    const uint32_t raw = game ? game->GetOption(option) : 0;
    switch (GetOptionEncoding(option))
    {
    case kEncodingFloat:
    {
        float value;
        // The reverse of the copy in SetOption: 0x3F000000 comes back as 0.5.
        std::memcpy(&value, &raw, sizeof(value));
        return value;
    }
    // The inner cast has to come first: 0xFFFFFFFF must turn into -1 before it becomes a float, or
    // it would read as about 4.29 billion.
    case kEncodingSigned: return static_cast<float>(static_cast<int32_t>(raw));
    case kEncodingUnsigned: break;
    }
    // A float holds whole numbers exactly only up to 16777216, so larger raw values come back
    // rounded.
    return static_cast<float>(raw);
}

// Asks the game's own list first and searches the packs only if that fails. Without a model
// factory the pack search is skipped, and the list alone decides.
bool IsModelReferenced(const String& name)
{
    Game* game = GetGame();
    const ObjectModelFactory* models = Kernel::GetInstance()->GetObjectModelFactory();
    return game && (game->IsModelReferenced(name) ||
                    (models && IsInPacks(name, models->GetFolder().GetBuffer(), kModelFileExtension)));
}

// Two sources in turn: the game's list, which is asked for any type number, then the opened packs,
// which need a known type because folder and extensions are derived from it.
bool IsResourceReferenced(const String& name, uint32_t type)
{
    Game* game = GetGame();
    if (!game)
        return false;
    // The game file's list compares the type as a byte, whatever the range.
    if (game->IsResourceReferenced(static_cast<uint8_t>(type), name))
        return true;
    // Keeps type numbers outside 1 to 24 away from the folder and extension queries below.
    if (!IsResourceType(type))
        return false;
    // The root folder and the type's folder are joined as they are, without a separator. The
    // result goes between the folder and file parts of the name in IsInPacks.
    String middle = ResourceFactory::GetRootFolder();
    middle += ResourceFactory::GetTypeFolder(type);
    // A type may have several extensions; the first one found in the packs settles it, and a type
    // without extensions gives false.
    for (uint32_t i = 0; i < ResourceFactory::GetExtensionCount(type); ++i)
    {
        if (IsInPacks(name, middle.GetBuffer(), ResourceFactory::GetExtension(type, i)))
            return true;
    }
    return false;
}

// The range is checked before the factory is asked, so an invalid type reads as 0 loaded, the same
// as a missing factory.
uint32_t GetLoadedResourceCount(uint32_t type)
{
    const ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    return factory && IsResourceType(type) ? factory->GetLoadedResourceCount(type) : 0;
}

// Gives nothing back. The lookup of a texture is its only effect, and other types return before
// it.
void GetResourceProperty(const String& name, uint32_t type)
{
    if (type != kTextureResourceType)
        return;
    // The lookup hands over a reference that this function has to release. Without the Release
    // each call would leave one more reference on the texture.
    if (Resource* texture = GetResourceByName(name, kTextureResourceType))
        texture->Release();
}

// Only asks for the restart; the caller goes on running. A null profile leaves the game's restart
// profile untouched.
void Restart(const String* dataProfile)
{
    Game* game = GetGame();
    if (!game)
        return;
    // Set ahead of the request, so that the profile is in place when the restart is carried out.
    if (dataProfile)
        game->SetRestartDataProfile(*dataProfile);
    game->RequestRestart();
}

} // namespace ApplicationAPI

namespace ApplicationPackage {

using ApplicationAPI::FindCurrentUser;
using ApplicationAPI::GetGame;

// The getters that hand out one object of the current user: nil without one.
template <typename Get>
int PushCurrentUserObject(lua_State* state, Get get)
{
    // The pattern of the bindings: the check is made before anything is pushed, and its Return
    // passes Lua the number of results. That number must equal the values pushed, on every path
    // through the function.
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    // A value is pushed even without a user, so the script gets one result in either case.
    PushHandle(state, AIScriptHost::kHandleObject, user ? get(*user) : nullptr);
    return check.Return(1);
}

// The getters of one game text; "" without a game.
template <typename Get>
int PushGameText(lua_State* state, Get get)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushText(state, game ? get(*game) : String());
    return check.Return(1);
}

// The getters of one game number; byDefault without a game.
template <typename Get>
int PushGameNumber(lua_State* state, Get get, float byDefault)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    // The default is chosen by each getter, since 0 suits a time but not a factor.
    PushNumber(state, game ? get(*game) : byDefault);
    return check.Return(1);
}

// The setters of one game number read from slot 1.
template <void (Game::*Set)(float)>
int SetGameNumber(lua_State* state)
{
    LuaStackCheck check(state);
    // The number goes to the game as read. Nothing is limited here, so the limits stated at the
    // single bindings rest on the Game's setters. The setter is a template argument, which gives
    // each binding a plain function with no data to carry.
    if (Game* game = GetGame())
        (game->*Set)(ReadNumber(state, 1));
    return check.Return(0);
}

// application.getName ( )
int GetName(lua_State* state)
{
    return PushGameText(state, [](Game& game) { return game.GetName(); });
}

// application.getUniqueIdentifier ( )
int GetUniqueIdentifier(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, ApplicationAPI::GetUniqueIdentifier());
    return check.Return(1);
}

// application.getPackDirectory ( ): with '/' separators and no trailing one.
int GetPackDirectory(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, ApplicationAPI::GetPackDirectory());
    return check.Return(1);
}

// application.flushAIEvents ( ): the queued messages are delivered now.
int FlushAIEvents(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    // Delivery happens inside this call, so whatever the messages set off is done before the
    // calling script reaches its next line.
    if (MessageManager* messages = game ? game->GetMessageManager() : nullptr)
        messages->FlushMessages();
    return check.Return(0);
}

// application.getUserCount ( )
int GetUserCount(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushUnsigned(state, game ? game->GetUserCount() : 0);
    return check.Return(1);
}

// application.getUserAt ( nIndex ): users in ascending ID order.
int GetUserAt(lua_State* state)
{
    LuaStackCheck check(state);
    // An index past the last user pushes a null handle instead of failing, so a script can walk
    // the users until it gets nothing.
    PushHandle(state, AIScriptHost::kHandleUser, ApplicationAPI::GetUserAt(ReadIndex(state, 1)));
    return check.Return(1);
}

// application.getUser ( nID )
int GetUser(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    // Takes a user ID, not a position; the two need not agree, so an index meant for getUserAt
    // should not be used here.
    PushHandle(state, AIScriptHost::kHandleUser, game ? game->FindPlayer(ReadIndex(state, 1)) : nullptr);
    return check.Return(1);
}

// application.createUser ( ): the next free ID, runtime main object and camera.
int CreateUser(lua_State* state)
{
    LuaStackCheck check(state);
    PushHandle(state, AIScriptHost::kHandleUser, ApplicationAPI::CreateUser());
    return check.Return(1);
}

// application.destroyUser ( hUser )
int DestroyUser(lua_State* state)
{
    LuaStackCheck check(state);
    // The handle is resolved only when there is a game. One that fails becomes null, which
    // DestroyUser ignores; a refusal is not reported to the script.
    ApplicationAPI::DestroyUser(GetGame() ? ResolveUser(state, 1) : nullptr);
    return check.Return(0);
}

// application.getCurrentUser ( )
int GetCurrentUser(lua_State* state)
{
    LuaStackCheck check(state);
    PushHandle(state, AIScriptHost::kHandleUser, FindCurrentUser());
    return check.Return(1);
}

// application.getCurrentUserScene ( )
int GetCurrentUserScene(lua_State* state)
{
    LuaStackCheck check(state);
    PushHandle(state, AIScriptHost::kHandleScene, ApplicationAPI::GetCurrentUserScene());
    return check.Return(1);
}

// application.getCurrentUserSceneName ( )
int GetCurrentUserSceneName(lua_State* state)
{
    LuaStackCheck check(state);
    const Scene* scene = ApplicationAPI::GetCurrentUserScene();
    // "" can mean no user, no scene, or a scene without a name.
    PushText(state, scene ? scene->GetName() : String());
    return check.Return(1);
}

// application.setCurrentUserScene ( sName, sStreamingURL ): the URL only when given exactly these two.
int SetCurrentUserScene(lua_State* state)
{
    LuaStackCheck check(state);
    // Both texts are copied into locals before the scene change. The pointer to this one must stay
    // valid through the load, during which other scripts use the same Lua stack.
    const String url = ReadString(state, 2);
    const bool withURL = GetArgumentCount(state) == kSceneChangeWithStreamingURL;
    const String name = ReadString(state, 1);
    // The load runs scripts on the shared stack, and a failed script call
    // leaves its error value there: the binding's stays as it was.
    const int top = lua_gettop(state);
    const bool moved = ApplicationAPI::SetCurrentUserScene(name, withURL ? &url : nullptr);
    // With two arguments top is 2. If the load leaves an error value in slot 3, this drops it, so
    // the boolean lands in slot 3 and exactly one value has been added.
    lua_settop(state, top);
    PushBoolean(state, moved);
    return check.Return(1);
}

// application.getCurrentUserSceneTaggedObject ( sObjectTag )
int GetCurrentUserSceneTaggedObject(lua_State* state)
{
    LuaStackCheck check(state);
    PushHandle(state, AIScriptHost::kHandleObject, ApplicationAPI::GetCurrentUserSceneTaggedObject(ReadString(state, 1)));
    return check.Return(1);
}

// The variable named in slot 2 of the current user's instance named in slot 1.
AIVariable* FindCurrentUserVariable(lua_State* state)
{
    return ApplicationAPI::FindCurrentUserVariable(ReadString(state, 1), ReadString(state, 2));
}

// application.getCurrentUserAIVariable ( sAIModel, sVariable )
int GetCurrentUserAIVariable(lua_State* state)
{
    // The helper pushes the value and its return value goes straight to Lua as the result count,
    // so nothing may be pushed here as well. A variable that was not found is passed as null.
    return AIScriptAPIValues::ReturnVariable(state, FindCurrentUserVariable(state));
}

// application.setCurrentUserAIVariable ( sAIModel, sVariable, vValue ): false when the value does not fit.
int SetCurrentUserAIVariable(lua_State* state)
{
    // The 3 is the slot of the new value; slots 1 and 2 name the model and the variable.
    return AIScriptAPIValues::ReturnVariableStored(state, 3, FindCurrentUserVariable(state));
}

// application.getCurrentUserAIState ( sAIModel ): "" without a current state.
int GetCurrentUserAIState(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, ApplicationAPI::GetCurrentUserAIState(ReadString(state, 1)));
    return check.Return(1);
}

// The game's boolean answer to the text in slot 1; false without a game.
template <typename Call>
int ReturnGameAnswer(lua_State* state, Call call)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    // Slot 1 is read only if there is a game, since the test on the left ends the expression
    // otherwise.
    PushBoolean(state, game && call(*game, ReadString(state, 1)));
    return check.Return(1);
}

// application.playOverlayExternalMovie ( sPath )
int PlayOverlayExternalMovie(lua_State* state)
{
    return ReturnGameAnswer(state, [](Game& game, const String& path) { return game.PlayOverlayExternalMovie(path); });
}

// application.playOverlayMovie ( sName )
int PlayOverlayMovie(lua_State* state)
{
    return ReturnGameAnswer(state, [](Game& game, const String& name) { return game.PlayOverlayMovie(name); });
}

// application.stopOverlayMovie ( )
int StopOverlayMovie(lua_State* state)
{
    LuaStackCheck check(state);
    if (Game* game = GetGame())
        game->StopOverlayMovie();
    return check.Return(0);
}

// application.isOverlayMoviePlaying ( )
int IsOverlayMoviePlaying(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushBoolean(state, game && game->IsOverlayMoviePlaying());
    return check.Return(1);
}

// application.setAudioListenerObject ( hObject ): a bad handle removes the listener object.
int SetAudioListenerObject(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    // The handle is not tested here: a failed one is passed on as null, and that is how a script
    // clears the listener.
    PushBoolean(state, game && game->SetAudioListenerObject(ResolveObject(state, 1)));
    return check.Return(1);
}

// application.getAudioListenerObject ( )
int GetAudioListenerObject(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushHandle(state, AIScriptHost::kHandleObject, game ? game->GetAudioListenerObject() : nullptr);
    return check.Return(1);
}

// application.startCurrentUserScenePreloading ( sName, tAdditionalModelsNames, nMaxFilesPerFrame )
int StartCurrentUserScenePreloading(lua_State* state)
{
    LuaStackCheck check(state);
    Scene::StringList names;
    // Repeated names are dropped here, unknown ones later in ApplicationAPI, so the preloading
    // receives a list filtered twice.
    AIScriptAPIValues::ReadDistinctTexts(state, 2, names);
    PushBoolean(state, ApplicationAPI::StartCurrentUserScenePreloading(ReadString(state, 1), names,
                                                                       ReadFilesPerFrame(state, 3)));
    return check.Return(1);
}

// application.getCurrentUserScenePreloadingStatus ( ): 0 to 1, -1 when nothing preloads.
int GetCurrentUserScenePreloadingStatus(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, ApplicationAPI::GetCurrentUserScenePreloadingStatus());
    return check.Return(1);
}

// application.forceModelToStayLoaded ( sModelName, bForce )
int ForceModelToStayLoaded(lua_State* state)
{
    LuaStackCheck check(state);
    if (Game* game = GetGame())
        game->ForceModelToStayLoaded(ReadString(state, 1), ReadBoolean(state, 2));
    return check.Return(0);
}

// application.forceResourceToStayLoaded ( sResourceName, kResourceType, bForce )
int ForceResourceToStayLoaded(lua_State* state)
{
    LuaStackCheck check(state);
    // The script gives the name before the type while the game's call takes the type first, hence
    // the slots in the order 2, 1, 3.
    if (Game* game = GetGame())
        game->ForceResourceToStayLoaded(ReadIndex(state, 2), ReadString(state, 1), ReadBoolean(state, 3));
    return check.Return(0);
}

// application.isModelLoaded ( sModelName )
int IsModelLoaded(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectModelFactory* models = Kernel::GetInstance()->GetObjectModelFactory();
    PushBoolean(state, models && models->FindObjectModel(ReadString(state, 1), String()));
    return check.Return(1);
}

// application.isResourceLoaded ( sResourceName, kResourceType ): under the data profile.
int IsResourceLoaded(lua_State* state)
{
    LuaStackCheck check(state);
    Kernel* kernel = Kernel::GetInstance();
    const ResourceFactory* factory = kernel->GetResourceFactory();
    // The path passed here is the text that getDataProfileName returns, so the answer concerns the
    // current data profile. As above, the type from slot 2 comes before the name from slot 1.
    PushBoolean(state, factory && factory->IsResourceLoaded(ReadIndex(state, 2), ReadString(state, 1),
                                                            kernel->GetDefaultResourcePath()));
    return check.Return(1);
}

// application.isModelReferenced ( sModelName )
int IsModelReferenced(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ApplicationAPI::IsModelReferenced(ReadString(state, 1)));
    return check.Return(1);
}

// application.isResourceReferenced ( sResourceName, kResourceType )
int IsResourceReferenced(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, ApplicationAPI::IsResourceReferenced(ReadString(state, 1), ReadIndex(state, 2)));
    return check.Return(1);
}

// application.getResourceProperty ( sResourceName, kResourceType, kProperty ):
// no property is answered yet; a texture is looked up (and let go) all the same.
int GetResourceProperty(lua_State* state)
{
    LuaStackCheck check(state);
    ApplicationAPI::GetResourceProperty(ReadString(state, 1), ReadIndex(state, 2));
    IgnoreArguments(state, 3, "n");
    // Pushed explicitly so that the call yields one value, nil, and not an empty result list.
    lua_pushnil(state);
    return check.Return(1);
}

// application.getLoadedResourceCount ( kResourceType ): 0 outside the types.
int GetLoadedResourceCount(lua_State* state)
{
    LuaStackCheck check(state);
    PushUnsigned(state, ApplicationAPI::GetLoadedResourceCount(ReadIndex(state, 1)));
    return check.Return(1);
}

// application.getLoadedModelCount ( )
int GetLoadedModelCount(lua_State* state)
{
    LuaStackCheck check(state);
    const ObjectModelFactory* models = Kernel::GetInstance()->GetObjectModelFactory();
    // No factory counts as no models.
    PushUnsigned(state, models ? models->GetObjectModelCount() : 0);
    return check.Return(1);
}

// application.getCurrentUserMainCamera ( )
int GetCurrentUserMainCamera(lua_State* state)
{
    return PushCurrentUserObject(state, [](GamePlayer& user) { return user.GetMainCamera(); });
}

// application.getCurrentUserActiveCamera ( ): the main camera when none is active.
int GetCurrentUserActiveCamera(lua_State* state)
{
    LuaStackCheck check(state);
    // The user is passed on untested, so UserAPI::GetActiveCamera also answers when there is none.
    PushHandle(state, AIScriptHost::kHandleObject, UserAPI::GetActiveCamera(FindCurrentUser()));
    return check.Return(1);
}

// application.setCurrentUserActiveCamera ( hCamera ): only a camera is taken.
int SetCurrentUserActiveCamera(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    // Without a user the handle is not even resolved and both arguments are null. The test that
    // the object is a camera is left to UserAPI.
    UserAPI::SetActiveCamera(user, user ? ResolveObject(state, 1) : nullptr);
    return check.Return(0);
}

// application.resetCurrentUserActiveCamera ( ): back to the main camera.
int ResetCurrentUserActiveCamera(lua_State* state)
{
    LuaStackCheck check(state);
    // Null stands for no active camera, after which getCurrentUserActiveCamera falls back to the
    // main one.
    if (GamePlayer* user = FindCurrentUser())
        user->SetActiveCamera(nullptr);
    return check.Return(0);
}

// application.getCurrentUserViewportAspectRatio ( ): 1 while no size is known.
int GetCurrentUserViewportAspectRatio(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, ApplicationAPI::GetViewportAspectRatio());
    return check.Return(1);
}

// application.getCurrentUserViewportWidth ( )
int GetCurrentUserViewportWidth(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, ApplicationAPI::GetViewportWidth());
    return check.Return(1);
}

// application.getCurrentUserViewportHeight ( )
int GetCurrentUserViewportHeight(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, ApplicationAPI::GetViewportHeight());
    return check.Return(1);
}

// The screenshot of the name in slot 1 with the size in slots 2 and 3.
bool SaveScreenshot(lua_State* state, int toTexture)
{
    // The shared reading of the arguments for both screenshot bindings, which differ in toTexture
    // and in whether they report the outcome.
    return ApplicationAPI::SaveScreenshot(ReadString(state, 1), toTexture, ReadIndex(state, 2), ReadIndex(state, 3));
}

// application.saveCurrentUserViewportToTexture ( sTextureName, nWidth, nHeight )
int SaveCurrentUserViewportToTexture(lua_State* state)
{
    LuaStackCheck check(state);
    PushBoolean(state, SaveScreenshot(state, 1));
    return check.Return(1);
}

// application.isPluginRegistered ( sPluginName )
int IsPluginRegistered(lua_State* state)
{
    return ReturnGameAnswer(state,
                            [](Game& game, const String& name) { return game.GetPluginSet().IsRegistered(name); });
}

// application.getCurrentUserMainObject ( )
int GetCurrentUserMainObject(lua_State* state)
{
    return PushCurrentUserObject(state, [](GamePlayer& user) { return user.GetMainObject(); });
}

// application.saveCurrentUserScreen ( sFileName, nWidth, nHeight ): the format by extension.
int SaveCurrentUserScreen(lua_State* state)
{
    LuaStackCheck check(state);
    // The outcome is dropped: unlike the texture variant, this binding returns nothing to the
    // script.
    SaveScreenshot(state, 0);
    return check.Return(0);
}

// application.registerNativePlugin ( sFilePath ): the plug-in of that name under the plug-ins folder.
int RegisterNativePlugin(lua_State* state)
{
    return ReturnGameAnswer(state, [](Game& game, const String& name) { return game.GetPluginSet().Register(name); });
}

// ---------------------------------------------------------------------------
// The current user's environment.

// application.getCurrentUserEnvironmentVariableCount ( )
int GetCurrentUserEnvironmentVariableCount(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    PushUnsigned(state, user ? user->GetEnvironment().variables.GetCount() : 0);
    return check.Return(1);
}

// application.getCurrentUserEnvironmentVariableNameAt ( nIndex )
int GetCurrentUserEnvironmentVariableNameAt(lua_State* state)
{
    LuaStackCheck check(state);
    PushText(state, ApplicationAPI::GetCurrentUserEnvironmentVariableNameAt(ReadIndex(state, 1)));
    return check.Return(1);
}

// application.setCurrentUserEnvironmentVariable ( sName, Value ): a number,
// text or boolean; any other value leaves the variable (made if missing) as it is.
int SetCurrentUserEnvironmentVariable(lua_State* state)
{
    LuaStackCheck check(state);
    // A temporary that carries the script's value across to ApplicationAPI, which knows nothing of
    // the Lua stack.
    AIVariable value;
    const bool valid = AIScriptAPIValues::StoreEnvironmentValue(state, 2, value);
    // A value that could not be stored is passed as null, which makes the setter log its warning
    // and leave the variable's content alone.
    ApplicationAPI::SetCurrentUserEnvironmentVariable(ReadString(state, 1), valid ? &value : nullptr);
    return check.Return(0);
}

// application.getCurrentUserEnvironmentVariable ( sName ): nil unless a number, text or boolean.
int GetCurrentUserEnvironmentVariable(lua_State* state)
{
    return AIScriptAPIValues::ReturnEnvironmentValue(
        state, ApplicationAPI::GetCurrentUserEnvironmentValue(ReadString(state, 1)));
}

// application.unsetCurrentUserEnvironmentVariable ( sName ): a name holding
// '*' is a pattern and removes every variable it matches.
int UnsetCurrentUserEnvironmentVariable(lua_State* state)
{
    LuaStackCheck check(state);
    // The text goes on unchanged; matching a pattern is the user object's work, and how many
    // variables were removed is not reported.
    if (GamePlayer* user = FindCurrentUser())
        user->RemoveEnvironmentVariables(ReadString(state, 1));
    return check.Return(0);
}

// The current user's boolean answer; false without one.
template <typename Call>
int ReturnCurrentUserAnswer(lua_State* state, Call call)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    // The user is tested first, so the call always receives a valid one.
    PushBoolean(state, user && call(*user));
    return check.Return(1);
}

// application.clearCurrentUserEnvironment ( )
int ClearCurrentUserEnvironment(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = FindCurrentUser())
        user->ClearEnvironment();
    return check.Return(0);
}

// application.saveCurrentUserEnvironment ( ): through the game's client callback.
int SaveCurrentUserEnvironment(lua_State* state)
{
    return ReturnCurrentUserAnswer(state, [](GamePlayer& user) { return user.SaveEnvironment(); });
}

// application.loadCurrentUserEnvironment ( sName ): through the game's client callback.
int LoadCurrentUserEnvironment(lua_State* state)
{
    // The lambda captures the Lua state so that the name is read only once a user is known to
    // exist.
    return ReturnCurrentUserAnswer(state,
                                   [state](GamePlayer& user) { return user.LoadEnvironment(ReadString(state, 1)); });
}

// The environment's texts: the setters store slot 1.
int SetEnvironmentText(lua_State* state, String GamePlayer::Environment::*field)
{
    LuaStackCheck check(state);
    // The pointer to member selects which text is written, so name, title and description share
    // this one body. The old text is replaced, not extended.
    if (GamePlayer* user = FindCurrentUser())
        user->GetEnvironment().*field = ReadString(state, 1);
    return check.Return(0);
}

// application.setCurrentUserEnvironmentName ( sName )
int SetCurrentUserEnvironmentName(lua_State* state)
{
    return SetEnvironmentText(state, &GamePlayer::Environment::name);
}

// application.getCurrentUserEnvironmentName ( )
int GetCurrentUserEnvironmentName(lua_State* state)
{
    LuaStackCheck check(state);
    GamePlayer* user = FindCurrentUser();
    PushText(state, user ? user->GetEnvironment().name : String());
    return check.Return(1);
}

// application.setCurrentUserEnvironmentTitle ( sTitle )
int SetCurrentUserEnvironmentTitle(lua_State* state)
{
    return SetEnvironmentText(state, &GamePlayer::Environment::title);
}

// application.setCurrentUserEnvironmentDescription ( sDescription )
int SetCurrentUserEnvironmentDescription(lua_State* state)
{
    return SetEnvironmentText(state, &GamePlayer::Environment::description);
}

// application.getCurrentUserEnvironmentVariableStatus ( sName ): kStatusNone when missing.
int GetCurrentUserEnvironmentVariableStatus(lua_State* state)
{
    LuaStackCheck check(state);
    PushNumber(state, ApplicationAPI::GetCurrentUserEnvironmentVariableStatus(ReadString(state, 1)));
    return check.Return(1);
}

// application.saveCurrentUserEnvironmentVariable ( sName )
int SaveCurrentUserEnvironmentVariable(lua_State* state)
{
    LuaStackCheck check(state);
    // Nothing is pushed for the outcome, in contrast to saveCurrentUserEnvironment, which returns
    // a boolean.
    if (GamePlayer* user = FindCurrentUser())
        user->SaveEnvironmentVariable(ReadString(state, 1));
    return check.Return(0);
}

// application.loadCurrentUserEnvironmentVariable ( sName )
int LoadCurrentUserEnvironmentVariable(lua_State* state)
{
    LuaStackCheck check(state);
    if (GamePlayer* user = FindCurrentUser())
        user->LoadEnvironmentVariable(ReadString(state, 1));
    return check.Return(0);
}

// application.setCurrentUserEnvironmentURL ( sURL ): kept in the Kernel's network record.
int SetCurrentUserEnvironmentURL(lua_State* state)
{
    LuaStackCheck check(state);
    // The URL is set on the game and not on the user, so this works even when there is no current
    // user.
    if (Game* game = GetGame())
        game->SetEnvironmentURL(ReadString(state, 1));
    return check.Return(0);
}

// application.getCurrentUserEnvironmentURL ( )
int GetCurrentUserEnvironmentURL(lua_State* state)
{
    return PushGameText(state, [](Game& game) { return game.GetEnvironmentURL(); });
}

// The local storage checks: the platform's answer.
template <bool (*Check)()>
int ReturnStorageCheck(lua_State* state)
{
    LuaStackCheck check(state);
    // Neither game nor user is involved, so these checks answer without either. The check is a
    // template argument, which keeps each binding down to one line.
    PushBoolean(state, Check());
    return check.Return(1);
}

// application.checkCurrentUserEnvironmentLocalStorageDevice ( )
int CheckCurrentUserEnvironmentLocalStorageDevice(lua_State* state)
{
    return ReturnStorageCheck<&FileUtils::CheckLocalStorageDevice>(state);
}

// application.closeCurrentUserEnvironmentLocalStorageDevice ( )
int CloseCurrentUserEnvironmentLocalStorageDevice(lua_State* state)
{
    LuaStackCheck check(state);
    FileUtils::CloseLocalStorageDevice();
    return check.Return(0);
}

// application.checkCurrentUserEnvironmentLocalStorageSpace ( )
int CheckCurrentUserEnvironmentLocalStorageSpace(lua_State* state)
{
    return ReturnStorageCheck<&FileUtils::CheckLocalStorageSpace>(state);
}

// application.checkCurrentUserEnvironmentLocalStorageWriteAccess ( )
int CheckCurrentUserEnvironmentLocalStorageWriteAccess(lua_State* state)
{
    return ReturnStorageCheck<&FileUtils::CheckLocalStorageWriteAccess>(state);
}

// application.checkCurrentUserEnvironmentLocalStorageExistence ( )
int CheckCurrentUserEnvironmentLocalStorageExistence(lua_State* state)
{
    return ReturnStorageCheck<&FileUtils::CheckLocalStorageExistence>(state);
}

// application.checkCurrentUserEnvironmentLocalStorageValidity ( )
int CheckCurrentUserEnvironmentLocalStorageValidity(lua_State* state)
{
    return ReturnStorageCheck<&FileUtils::CheckLocalStorageValidity>(state);
}

// ---------------------------------------------------------------------------
// Frame time, options, restart and quit.

// application.getLastFrameTime ( ): seconds.
int GetLastFrameTime(lua_State* state)
{
    // 0 without a game, so a script that divides by the frame time has to allow for 0.
    return PushGameNumber(state, [](Game& game) { return game.GetFrameTime(); }, 0.0f);
}

// application.getAverageFrameTime ( )
int GetAverageFrameTime(lua_State* state)
{
    return PushGameNumber(state, [](Game& game) { return game.GetAverageFrameTime(); }, 0.0f);
}

// application.setMinFrameTime ( nTime ): not below 0.0001 s.
int SetMinFrameTime(lua_State* state) { return SetGameNumber<&Game::SetMinFrameTime>(state); }

// application.setMaxFrameTime ( nTime ): not above 1 s.
int SetMaxFrameTime(lua_State* state) { return SetGameNumber<&Game::SetMaxFrameTime>(state); }

// application.getTotalFrameTime ( )
int GetTotalFrameTime(lua_State* state)
{
    return PushGameNumber(state, [](Game& game) { return game.GetTotalFrameTime(); }, 0.0f);
}

// application.resetTotalFrameTime ( nInitialTime ): not below 0.
int ResetTotalFrameTime(lua_State* state) { return SetGameNumber<&Game::ResetTotalFrameTime>(state); }

// application.resetAverageFrameTime ( nSampleCount ): 3 to 64 samples.
int ResetAverageFrameTime(lua_State* state)
{
    LuaStackCheck check(state);
    if (Game* game = GetGame())
        game->ResetAverageFrameTime(ReadIndex(state, 1));
    return check.Return(0);
}

// application.getFrameTimeFactor ( ): 1 without a game.
int GetFrameTimeFactor(lua_State* state)
{
    // A factor of 1 leaves any time multiplied by it unchanged, which makes it the neutral answer
    // here; 0 would stop it.
    return PushGameNumber(state, [](Game& game) { return game.GetFrameTimeFactor(); }, 1.0f);
}

// application.setFrameTimeFactor ( nFactor ): not below 0.
int SetFrameTimeFactor(lua_State* state) { return SetGameNumber<&Game::SetFrameTimeFactor>(state); }

// application.setUseAverageFrameTime ( bUse )
int SetUseAverageFrameTime(lua_State* state)
{
    LuaStackCheck check(state);
    if (Game* game = GetGame())
        game->SetUseAverageFrameTime(ReadBoolean(state, 1));
    return check.Return(0);
}

// application.getUseAverageFrameTime ( )
int GetUseAverageFrameTime(lua_State* state)
{
    LuaStackCheck check(state);
    Game* game = GetGame();
    PushBoolean(state, game && game->GetUseAverageFrameTime());
    return check.Return(1);
}

// application.getDataProfileName ( )
int GetDataProfileName(lua_State* state)
{
    LuaStackCheck check(state);
    // Comes from the Kernel, so it is available without a game, unlike the texts read through
    // PushGameText.
    PushText(state, Kernel::GetInstance()->GetDefaultResourcePath());
    return check.Return(1);
}

// application.setOption ( kOption, nValue ): a boolean counts as 1 or 0, any
// other non-number (a numeric text too) as 0.
int SetOption(lua_State* state)
{
    LuaStackCheck check(state);
    // This start value also covers a missing argument and nil, which match neither test below.
    float value = 0.0f;
    // Tests the exact type, because lua_isnumber would also accept a numeric text: the text "5"
    // gives 0 here, the number 5 gives 5.
    if (lua_type(state, 2) == LUA_TBOOLEAN)
        value = ReadBoolean(state, 2) ? 1.0f : 0.0f;
    else if (lua_type(state, 2) == LUA_TNUMBER)
        value = ReadNumber(state, 2);
    // The encoding follows the option, not the script's type: true on a float option stores the
    // bits of 1.0, on an unsigned one the integer 1.
    ApplicationAPI::SetOption(ReadIndex(state, 1), value);
    return check.Return(0);
}

// application.getOption ( kOption )
int GetOption(lua_State* state)
{
    LuaStackCheck check(state);
    // The result is a number even for an option that was set with a boolean. Since 0 counts as
    // true in Lua, a script has to compare it with 0.
    PushNumber(state, ApplicationAPI::GetOption(ReadIndex(state, 1)));
    return check.Return(1);
}

// application.restart ( [sDataProfileName] ): at the next game update; a
// given profile (nil: none) replaces the data profile.
int Restart(lua_State* state)
{
    LuaStackCheck check(state);
    // Kept in a local so that the pointer passed below stays valid during the call. Whether an
    // argument was given is decided by HasArgument and not by the text being empty.
    const String profile = ReadString(state, 1);
    ApplicationAPI::Restart(HasArgument(state, 1) ? &profile : nullptr);
    return check.Return(0);
}

// application.quit ( ): at the next game update.
int Quit(lua_State* state)
{
    LuaStackCheck check(state);
    // Only a request, so the script that called it runs on after this line.
    if (Game* game = GetGame())
        game->RequestQuit();
    return check.Return(0);
}

} // namespace ApplicationPackage

#include "Generated/AIScriptAPI_ApplicationTable.inc"

} // namespace EngineCore
} // namespace Orrery

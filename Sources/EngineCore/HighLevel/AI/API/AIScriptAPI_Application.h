// The script package "application". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/application.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIScriptAPI_Application : public ScriptAPIPackage
{
public:
    static AIScriptAPI_Application& GetInstance();

    const char* GetName() const override { return "application"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_Application() = default;
};

class AIInstance;
class AIVariable;
class Game;
class GamePlayer;
class Object;
class Scene;

// The routines that the Lua bindings and the natives share; the callers read
// the arguments. Each finds the game and its current user anew and gives its
// default without them.
namespace ApplicationAPI {

Game* GetGame();
// The user under the game's current user ID; null without one.
GamePlayer* FindCurrentUser();

// With '/' separators and no trailing one; "" without a game.
String GetPackDirectory();
String GetUniqueIdentifier();
// Null past the count.
GamePlayer* GetUserAt(uint32_t index);
// The next free ID, runtime main object and camera.
GamePlayer* CreateUser();
// Never the current user, a distant one or one whose script runs; the
// script handles to it and its main object and camera are cleared first.
void DestroyUser(GamePlayer* user);

// Moves the current user to the named scene; false, with the user out of
// any scene, when it cannot be had. True at once for the current scene.
// The terrain's streaming location is set only when one is given.
bool SetCurrentUserScene(const String& name, const String* terrainStreamingURL);
// Null without a current user or outside any scene.
Scene* GetCurrentUserScene();
Object* GetCurrentUserSceneTaggedObject(const String& tag);
// False without the scene; true at once for the current one.
bool StartCurrentUserScenePreloading(const String& name, const Array<String, kMemCategoryMisc>& modelNames,
                                     uint32_t filesPerFrame);
float GetCurrentUserScenePreloadingStatus();

// The first instance of the current user whose model has the short name.
AIInstance* FindCurrentUserInstance(const String& model);
AIVariable* FindCurrentUserVariable(const String& model, const String& variable);
// "" without the instance or a current state.
String GetCurrentUserAIState(const String& model);

// The output viewport as the player sees it.
float GetViewportAspectRatio();
float GetViewportWidth();
float GetViewportHeight();
// The sides are given as the player sees the screen; swapped for the device
// when it is turned a quarter. False without a game.
bool SaveScreenshot(const String& name, int toTexture, uint32_t width, uint32_t height);

// Sets (making it when missing) a number, text or boolean variable; null,
// or a value of another type, warns and leaves the variable as it is.
void SetCurrentUserEnvironmentVariable(const String& name, const AIVariable* value);
// "" past the count.
String GetCurrentUserEnvironmentVariableNameAt(uint32_t index);
// Null unless the variable holds a number, text or boolean.
const AIVariable* GetCurrentUserEnvironmentValue(const String& name);
float GetCurrentUserEnvironmentVariableStatus(const String& name);

// A boolean is 1 or 0; the slot takes the float, or the number toward zero
// (saturating), as it holds its values.
void SetOption(uint32_t option, float value);
// The slot read back as it holds its value.
float GetOption(uint32_t option);

// By the game file, else by the packs.
bool IsModelReferenced(const String& name);
bool IsResourceReferenced(const String& name, uint32_t type);
// Answers no property yet; a texture is looked up (and let go) all the same.
void GetResourceProperty(const String& name, uint32_t type);
// 0 outside the resource types.
uint32_t GetLoadedResourceCount(uint32_t type);

// At the next game update; a given profile replaces the data profile.
void Restart(const String* dataProfile);

} // namespace ApplicationAPI

} // namespace EngineCore
} // namespace Orrery

// The script package "user". Script API layer; one static instance, listed
// by the AIScriptAPI and registered into Lua by each game's script host. Its
// entry tables are generated from Manifests/user.api. Main thread.
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class AIScriptAPI_User : public ScriptAPIPackage
{
public:
    static AIScriptAPI_User& GetInstance();

    const char* GetName() const override { return "user"; }
    uint32_t GetFunctionCount() const override;
    uint32_t GetConstantCount() const override;
    // Null beyond the counts.
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override;
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override;

private:
    AIScriptAPI_User() = default;
};

class GamePlayer;
class Object;
class Scene;

// Identity, view and scene: the routines that the Lua bindings and the
// natives share; the callers read the arguments and resolve the user (a
// distant one only where the function accepts it).
namespace UserAPI {

// Environment status (and variable status) given for a user the caller
// cannot reach or a variable it does not have.
const uint32_t kEnvironmentStatusNone = 1;

// The scene of the user's scene ID among the game's references.
Scene* GetUserScene(const GamePlayer& user);
// A negative (or NaN) width or height is refused (false).
bool SetViewport(GamePlayer* user, const float rectangle[4]);
// The active camera, else the main camera.
Object* GetActiveCamera(GamePlayer* user);
// Only a camera object is taken.
bool SetActiveCamera(GamePlayer* user, Object* camera);
// Moves a local user to the named scene (out of any scene for a name that
// finds none or a scene that fails to load) and sets the terrain's streaming
// location when one is given; the user's scene afterwards.
Scene* SetScene(GamePlayer* user, const String& name, const String* terrainStreamingURL);
// False without the scene; true at once for the user's current scene.
bool StartScenePreloading(GamePlayer* user, const String& name, const Array<String, kMemCategoryMisc>& modelNames,
                          uint32_t filesPerFrame);

} // namespace UserAPI

} // namespace EngineCore
} // namespace Orrery

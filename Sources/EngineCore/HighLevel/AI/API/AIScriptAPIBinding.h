// What every script API binding shares: reading arguments from the Lua stack
// (numbers as 32-bit floats, integers through Math::SaturateToInteger, texts,
// booleans, handles, optional trailing arguments), resolving handles through
// the current game's handle table, pushing results and their defaults, and
// the resource name a script's name argument is looked up under. Script API
// layer; stateless functions, main thread only, inside script calls.
#pragma once

#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXColor.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;

namespace Orrery {
namespace EngineCore {

class AIController;
class AIInstance;
class AIModel;
class Game;
class GamePlayer;
class Object;
class ObjectModel;
class ObjectAttributes;
class Resource;
class Scene;

// The name under which a resource named by a script of the model is looked
// up: a name holding '/' is taken as it is; any other is put under the
// model's folders ("Hero" under Common/Player gives "Common/Player/Hero").
String AIScriptAPIBuildFullResourceName(const String& name, const AIModel* model);

namespace AIScriptAPIBinding {

// Angles cross the script boundary in degrees.
const float kDegreesToRadians = 0.017453292f;
const float kRadiansToDegrees = 57.29578f;
// Colour components (and other byte-sized fractions) cross it in 0..1: a
// value c becomes the byte trunc(c x 255) saturated to 0..255 (NaN gives 0);
// a byte b comes back as b x 1/255.
const float kByteToUnit = 0.003921569f;
uint8_t UnitToByte(float component);
inline float ByteToUnit(uint8_t byte) { return static_cast<float>(byte) * kByteToUnit; }

// Readers: a slot beyond the argument count reads as nil.
int GetArgumentCount(lua_State* state);
inline bool HasArgument(lua_State* state, int slot) { return GetArgumentCount(state) >= slot; }
// A number or a text holding one, as a 32-bit float; anything else 0.
float ReadNumber(lua_State* state, int slot);
// Three numbers from first on, as x, y and z.
Vector3 ReadVector3(lua_State* state, int first);
// A Lua number (a double) as the 32-bit float ReadNumber gives for it.
float NarrowToFloat(double value);
// A signed integer (enumerations, counts, seeds).
int32_t ReadInteger(lua_State* state, int slot);
// An unsigned index: negative numbers and NaN give 0, 2^32 and above 4294967295.
uint32_t ReadIndex(lua_State* state, int slot);
// A text, or a number as its text; "" for anything else. The bytes belong
// to Lua and live while the slot does; length (when asked) excludes the
// terminator, since a script text may hold zero bytes.
const char* ReadText(lua_State* state, int slot, size_t* length = nullptr);
String ReadString(lua_State* state, int slot);
// Nil and false are false; everything else, 0 and "" included, is true.
bool ReadBoolean(lua_State* state, int slot);
// The value of a light userdata; 0 for any other type, and for a value that
// does not fit in 32 bits (no handle is that large).
uint32_t ReadHandle(lua_State* state, int slot);

// Optional trailing arguments: read only when the count reaches the slot.
inline float ReadOptionalNumber(lua_State* state, int slot, float byDefault)
{
    return HasArgument(state, slot) ? ReadNumber(state, slot) : byDefault;
}
inline int32_t ReadOptionalInteger(lua_State* state, int slot, int32_t byDefault)
{
    return HasArgument(state, slot) ? ReadInteger(state, slot) : byDefault;
}
inline bool ReadOptionalBoolean(lua_State* state, int slot, bool byDefault)
{
    return HasArgument(state, slot) ? ReadBoolean(state, slot) : byDefault;
}
inline const char* ReadOptionalText(lua_State* state, int slot, const char* byDefault)
{
    return HasArgument(state, slot) ? ReadText(state, slot) : byDefault;
}

// Arguments a binding takes and the engine has no use for (a retired
// function, a fade time the engine does not apply): read one by one from
// first on by the kinds given ('h' handle, 'n' number, 's' text, 'b'
// boolean), as the readers above read them (a missing or wrong-kind argument
// is never an error), and let go. Read, they hold the function's manifest
// labels to its binding like any other's.
void IgnoreArguments(lua_State* state, int first, const char* kinds);

// Handle resolution: the thing behind the handle in the slot when the handle
// is 1 .. count of the current game's table, its entry is not null and of
// the kind asked; null otherwise (no game included).
void* ResolveHandle(lua_State* state, int slot, uint32_t kind);
Object* ResolveObject(lua_State* state, int slot);
GamePlayer* ResolveUser(lua_State* state, int slot);
// The same followed by the package's own test of the thing (an attribute, a
// controller): a thing that fails it counts as invalid.
template <typename T, typename Test>
T* ResolveHandleIf(lua_State* state, int slot, uint32_t kind, Test test)
{
    T* thing = static_cast<T*>(ResolveHandle(state, slot, kind));
    return thing && test(thing) ? thing : nullptr;
}

// Object attribute and controller packages. The attributes of the type (one
// Object::Type bit) of the object in the slot; null for a bad handle or an
// object without that bit.
ObjectAttributes* ResolveObjectAttributes(lua_State* state, int slot, uint32_t typeBit);
template <typename T>
T* ResolveAttributes(lua_State* state, int slot, uint32_t typeBit)
{
    return static_cast<T*>(ResolveObjectAttributes(state, slot, typeBit));
}
// The object in the slot when its flags have the controller bit (one
// Object::kFlagHas... bit); null otherwise.
Object* ResolveObjectWithController(lua_State* state, int slot, uint32_t controllerFlag);
// The index in the slot when it addresses one of count elements; false
// otherwise (index then untouched). Per-index engine getters do not check.
bool ReadIndexBelow(lua_State* state, int slot, uint32_t count, uint32_t& index);

// Spaces. kSpace arguments: 0 global, 1 parent, every other value local.
Space ReadSpace(lua_State* state, int slot);
// The object's own translation and rotation as seen in the space; local
// space gives the origin and the identity.
Vector3 CurrentTranslation(const Object& object, Space space);
Quaternion CurrentRotation(const Object& object, Space space);
// Script Euler angles in degrees; the engine keeps the inverse rotation, so
// w is negated.
Quaternion FromEulerDegrees(const Vector3& degrees);
// Things stored in the object's local space (attachments such as emitters,
// sensors and fields), given or read in a space.
// A point given in the space, in local space.
Vector3 PointToLocal(const Object& object, const Vector3& point, Space space);
// A stored local point, seen in the space.
Vector3 PointFromLocal(const Object& object, const Vector3& point, Space space);
// A direction given in the space, in local space: turned and scaled, never moved.
Vector3 DirectionToLocal(const Object& object, const Vector3& direction, Space space);
// A rotation given in the space, in local space: the parent space takes off
// only the object's own rotation.
Quaternion RotationToLocal(const Object& object, const Quaternion& rotation, Space space);

// The running AI instance (top of the running stack); null outside scripts.
AIInstance* GetRunningInstance();
// The name as a resource of the running model is looked up: under that
// model's folders when it has any, as it is otherwise (and when no script runs).
String ResolveResourceName(const String& name);
// The name in the slot as a resource of the running model is looked up:
// under that model's folders when it has any, as it is otherwise.
String ReadResourceName(lua_State* state, int slot);
// The resource of the type named in the slot, under the name ReadResourceName
// gives; one reference for the caller, null when it cannot be had.
Resource* GetNamedResource(lua_State* state, int slot, uint32_t type);
// The same for a name already completed. A name no file of the game
// answers to is the script's mistake (IsMisspeltResourceName), not damage.
Resource* GetResourceByName(const String& name, uint32_t type);
// True, once said as the script's mistake (SayScriptMistake), for a name no
// loaded resource and no file of the type answers to; false for an empty
// name, which lookups answer themselves.
bool IsMisspeltResourceName(const String& name, uint32_t type);
// True, once said as the script's mistake, for a name no model in memory
// and no model file answers to; false for an empty name.
bool IsMisspeltModelName(const String& name);
// Adds to known the names of models to preload with a scene less the
// misspelt ones, each said as the script's mistake: the scene would count
// them as damage once entered.
void KeepKnownModelNames(const Array<String, kMemCategoryMisc>& names, Array<String, kMemCategoryMisc>& known);
// The game's scene a script names for a change or a preloading (see
// Game::FindSceneForChange); null, said as the script's mistake, when the
// game has no scene of that name. An empty name asks for no scene and is no
// mistake.
Scene* FindSceneForChange(Game& game, const String& name);
// The object model of that name, retained; null, said as the script's
// mistake, when the game has none of that name, and counted as damage when
// its file is there and gave none.
ObjectModel* GetObjectModelByName(const String& name);
// A mistake of the running script that is no error of Lua's (a name the game
// has nothing for): said as its runtime errors are, once per text with the
// model, function and line of the call, and counted with them.
void SayScriptMistake(const std::string& message);
// Where the running script called the engine ("[Handler] Model.onInit (line
// 3)"), for a mistake said later than the call; false when no script line
// runs.
bool DescribeScriptCall(std::string& place);

// A scene preloading budget in files per frame: 1 at or below 1 (NaN
// included), 255 at or above 255, the number toward zero between. The
// native reads the number itself.
uint32_t ReadFilesPerFrame(lua_State* state, int slot);
uint32_t FilesPerFrame(float budget);

// Whole names, byte for byte.
bool SameName(const String& a, const String& b);
// What follows the last '/' of an AI model name; the name without one.
String GetShortModelName(const String& name);
// The first instance of the controller whose model has the name: its short
// name, or its whole resource name when fullName; its index goes to *at.
// Null without controller or match.
AIInstance* FindAIInstance(const AIController* controller, const String& name, bool fullName,
                           uint32_t* at = nullptr);

// The AI model bindings the object and user packages share, once the handle
// has given the controller or instance (null when it did not); each keeps
// its stack balance and returns its result count.
// getAIModelCount: the controller's instance count.
int ReturnAIModelCount(lua_State* state, const AIController* controller);
// getAIModelNameAt: the full resource name of the instance at the index in the slot.
int ReturnAIModelNameAt(lua_State* state, const AIController* controller, int indexSlot);
// addAIModel: the model named in the slot, as ReadResourceName gives it, gets an instance.
int ReturnAIModelAdded(lua_State* state, AIController* controller, int nameSlot);
// hasAIEventHandler: whether the instance's model has the handler named in the slot.
int ReturnHasAIEventHandler(lua_State* state, const AIInstance* instance, int handlerSlot);
// getAIState: the name of the instance's current state; "" without one.
int ReturnAIState(lua_State* state, const AIInstance* instance);

// Pushers.
void PushNumber(lua_State* state, float value);
// x, y and z; returns 3, the count pushed.
int PushVector3(lua_State* state, const Vector3& v);
// Red, green, blue (and alpha when asked) as units; returns the count pushed.
int PushUnitColor(lua_State* state, GFXColor color, bool withAlpha);
void PushInteger(lua_State* state, int32_t value);
void PushUnsigned(lua_State* state, uint32_t value);
// The characters without the terminator; null is pushed as "".
void PushText(lua_State* state, const String& text);
void PushText(lua_State* state, const char* text);
void PushBoolean(lua_State* state, bool value);
// A new handle for the thing, even when it has one already; nil for no
// thing or no current game. When the table cannot grow the handle -1 is
// pushed as 0xFFFFFFFF, which never resolves. Returns the handle, 0 when nil
// was pushed: on -1 the caller still owns an owned thing.
int32_t PushHandle(lua_State* state, uint32_t kind, void* thing, bool owned = false);
// One default per result: 'n' 0, 's' "", 'b' false, 'h' or 'v' nil, in the
// order of a getter's results. Returns the number pushed.
int PushDefaults(lua_State* state, const char* kinds);

} // namespace AIScriptAPIBinding
} // namespace EngineCore
} // namespace Orrery

/*
 * Shared helpers for the script API's calls: they turn Lua stack slots into engine values, look up
 * what those values name, and push results back. Readers never raise a script error for a wrong or
 * missing argument but fall back to 0, false, the empty string or null. Objects cross into Lua as
 * light userdata holding a 32-bit number, which PushHandle makes and ResolveHandle looks up again
 * in the current script host. Names go through the running model's folder before a lookup, and a
 * name that leads nowhere is recorded as a script mistake. Push functions that return a count give
 * the number of values left on the stack.
 */
#include "AIScriptAPIBinding.h"

#include "AIScriptAPI_AIRoutines.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHostLua.h"
#include "EngineCore/HighLevel/Scripting/LuaStackCheck.h"
#include "EngineCore/HighLevel/Scripting/ScriptErrors.h"
#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace Orrery {
namespace EngineCore {

// Puts the model's folder before a bare name: folder parts "a" and "b" with the name "c" give
// "a/b/c". A name that already holds a slash counts as complete and comes back unchanged, as does
// any name without a model or with a model that has no folder.
String AIScriptAPIBuildFullResourceName(const String& name, const AIModel* model)
{
    const char* buffer = name.GetBuffer();
    if (!model || std::memchr(buffer, '/', name.GetCharCount()))
        return name;
    const Array<String, kMemCategoryAI>& folder = model->GetFolder();
    if (folder.GetCount() == 0)
        return name;
    String full;
    for (uint32_t i = 0; i < folder.GetCount(); ++i)
    {
        full += folder[i];
        full += '/';
    }
    full += name;
    return full;
}

namespace AIScriptAPIBinding {

namespace {
// Lua numbers are doubles: one beyond the float range narrows as IEEE
// rounding gives (the largest float up to half a step above it, an infinity
// from there on), without relying on an out-of-range conversion.
const double kFirstRoundingToInfinity = 0x1.ffffffp+127;

// The largest handle the table can hand out; -1 as a 32-bit word.
const uint32_t kInvalidHandle = 0xFFFFFFFFu;
} // namespace

// Counts what was passed, explicit nils included, so f(1, nil) gives 2.
int GetArgumentCount(lua_State* state) { return lua_gettop(state); }

float NarrowToFloat(double value)
{
    // The tie itself belongs to infinity: halfway between the largest float and the next step,
    // IEEE rounding picks the even neighbour, which is infinity. Hence >= here and <= below.
    if (value >= kFirstRoundingToInfinity)
        return HUGE_VALF;
    if (value <= -kFirstRoundingToInfinity)
        return -HUGE_VALF;
    // The clamp catches doubles that lie past the largest float but under the half step. The
    // argument order matters for NaN: std::max and std::min return their first argument when the
    // comparison is false, so a NaN passes through as NaN.
    return static_cast<float>(std::min(std::max(value, -static_cast<double>(FLT_MAX)), static_cast<double>(FLT_MAX)));
}

float ReadNumber(lua_State* state, int slot)
{
    // lua_tonumber reads texts holding numbers and gives 0 for other types.
    return HasArgument(state, slot) ? NarrowToFloat(lua_tonumber(state, slot)) : 0.0f;
}

// Goes through float, so whole numbers are exact only up to 16777216 (2 to the 24th); 16777217
// reads as 16777216. ReadIndex shares this limit.
int32_t ReadInteger(lua_State* state, int slot) { return Math::SaturateToInteger<int32_t>(ReadNumber(state, slot)); }

uint32_t ReadIndex(lua_State* state, int slot) { return Math::SaturateToInteger<uint32_t>(ReadNumber(state, slot)); }

uint32_t ReadFilesPerFrame(lua_State* state, int slot) { return FilesPerFrame(ReadNumber(state, slot)); }

uint32_t FilesPerFrame(float budget)
{
    const uint32_t kMinFilesPerFrame = 1;
    const uint32_t kMaxFilesPerFrame = 255;
    // Written as a negated comparison so that NaN falls in here too and gives 1, along with zero
    // and negative budgets. Past this line and the next test the budget lies strictly between 1
    // and 255.
    if (!(budget > static_cast<float>(kMinFilesPerFrame)))
        return kMinFilesPerFrame;
    if (budget >= static_cast<float>(kMaxFilesPerFrame))
        return kMaxFilesPerFrame;
    return Math::SaturateToInteger<uint32_t>(budget);
}

// Gives text that is never null, with its length when asked for. The bytes belong to Lua and may
// hold zeros, so callers should use the length and copy the text before its slot is popped or
// replaced. A number slot becomes a string in place, which a later lua_type on that slot will
// show.
const char* ReadText(lua_State* state, int slot, size_t* length)
{
    const int type = HasArgument(state, slot) ? lua_type(state, slot) : LUA_TNONE;
    size_t size = 0;
    const char* text = nullptr;
    // Only these two convert; lua_tolstring turns a number slot into its text.
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        text = lua_tolstring(state, slot, &size);
    if (length)
        *length = text ? size : 0;
    return text ? text : "";
}

String ReadString(lua_State* state, int slot)
{
    size_t length = 0;
    const char* text = ReadText(state, slot, &length);
    // Every byte counts, a leading zero too.
    String result;
    result.Assign(text, static_cast<uint32_t>(length));
    return result;
}

// Follows Lua's truth rule: only nil and false are false, so the number 0 and the empty string
// read as true. A missing argument is false.
bool ReadBoolean(lua_State* state, int slot) { return HasArgument(state, slot) && lua_toboolean(state, slot) != 0; }

// Reads arguments a call accepts but does not use, one letter to a slot: "hn" from slot 2 reads a
// handle at 2 and a number at 3. An unknown letter still uses up its slot. The values are dropped,
// but a number read under 's' stays behind as its text, because ReadText converts the slot.
void IgnoreArguments(lua_State* state, int first, const char* kinds)
{
    for (int slot = first; kinds && *kinds; ++kinds, ++slot)
    {
        switch (*kinds)
        {
        case 'h':
            ReadHandle(state, slot);
            break;
        case 'n':
            ReadNumber(state, slot);
            break;
        case 's':
            ReadText(state, slot);
            break;
        case 'b':
            ReadBoolean(state, slot);
            break;
        default:
            break;
        }
    }
}

uint32_t ReadHandle(lua_State* state, int slot)
{
    // A full userdata's address is no handle; only light userdata carry one.
    if (!HasArgument(state, slot) || lua_type(state, slot) != LUA_TLIGHTUSERDATA)
        return 0;
    const uintptr_t value = reinterpret_cast<uintptr_t>(lua_touserdata(state, slot));
    // On 64-bit platforms a pointer value can exceed 32 bits. Cutting it down could hit some other
    // valid handle, so it becomes 0, which ResolveHandle refuses.
    return value <= 0xFFFFFFFFu ? static_cast<uint32_t>(value) : 0;
}

// Null unless the slot carries a number the current host knows, with a live pointer and exactly
// the kind asked for. The kind test is what makes the static casts in ResolveObject and
// ResolveUser valid, so it must stay ahead of the return. Bits outside the kind mask are ignored
// in the comparison.
void* ResolveHandle(lua_State* state, int slot, uint32_t kind)
{
    const uint32_t number = ReadHandle(state, slot);
    AIScriptHost* host = number != 0 && number != kInvalidHandle ? AIScriptHost::GetCurrent() : nullptr;
    const AIScriptHost::Handle* handle = host ? host->GetHandle(number) : nullptr;
    if (!handle || !handle->pointer || (handle->kind & AIScriptHost::kHandleKindMask) != kind)
        return nullptr;
    return handle->pointer;
}

Object* ResolveObject(lua_State* state, int slot)
{
    return static_cast<Object*>(ResolveHandle(state, slot, AIScriptHost::kHandleObject));
}

GamePlayer* ResolveUser(lua_State* state, int slot)
{
    return static_cast<GamePlayer*>(ResolveHandle(state, slot, AIScriptHost::kHandleUser));
}

ObjectAttributes* ResolveObjectAttributes(lua_State* state, int slot, uint32_t typeBit)
{
    Object* object = ResolveObject(state, slot);
    return object && (object->GetTypeMask() & typeBit) ? object->GetAttributes(typeBit) : nullptr;
}

// Returns the object, not the controller. If several flags are passed together, one of them being
// set is enough.
Object* ResolveObjectWithController(lua_State* state, int slot, uint32_t controllerFlag)
{
    Object* object = ResolveObject(state, slot);
    return object && (object->GetFlags() & controllerFlag) ? object : nullptr;
}

// Leaves index untouched on failure, so callers must test the result before using it. A count of 0
// refuses every index.
bool ReadIndexBelow(lua_State* state, int slot, uint32_t count, uint32_t& index)
{
    const uint32_t read = ReadIndex(state, slot);
    if (read >= count)
        return false;
    index = read;
    return true;
}

// Any number that is neither the global nor the parent space means local, so a mistyped space is
// not reported.
Space ReadSpace(lua_State* state, int slot)
{
    const uint32_t space = ReadIndex(state, slot);
    return space == kSpaceGlobal ? kSpaceGlobal : space == kSpaceParent ? kSpaceParent : kSpaceLocal;
}

// The object's position as seen from the space: its own translation in the parent's, the computed
// position in the global one, and zero in its local space, where it is its own origin.
Vector3 CurrentTranslation(const Object& object, Space space)
{
    const Transform& transform = object.GetTransform();
    if (space == kSpaceParent)
        return transform.GetTranslation();
    return space == kSpaceGlobal ? transform.ComputeGlobalPosition() : Vector3(0.0f, 0.0f, 0.0f);
}

Quaternion CurrentRotation(const Object& object, Space space)
{
    const Transform& transform = object.GetTransform();
    const uint32_t flags = transform.GetFlags();
    // Without a parent the object's own rotation already is the global one, so both cases share
    // this return.
    if (space == kSpaceParent || (space == kSpaceGlobal && !(flags & Transform::kFlagHasParent)))
        return transform.GetRotation();
    Quaternion value;
    if (space != kSpaceGlobal)
        return value;
    // While the dirty flag is set the cached rotation may be out of date, so the global one is
    // asked for anew; the cache is read only when the flag is clear.
    if (flags & Transform::kFlagDirty)
        transform.GetGlobalRotation(value);
    else
        value = transform.GetCachedGlobalRotation();
    return value;
}

Quaternion FromEulerDegrees(const Vector3& degrees)
{
    Quaternion q;
    Quaternion::SetEulerAngles(q, degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians,
                               degrees.z * kDegreesToRadians);
    // Negating w alone gives the conjugate up to sign, which for a unit quaternion is the opposite
    // turn: 90 degrees about an axis becomes -90 about the same axis. Dropping the line would
    // reverse every rotation built from script angles.
    q.w = -q.w;
    return q;
}

// Takes a point given in the space into the object's own; PointFromLocal goes the other way. A
// local point comes back unchanged, as neither branch applies.
Vector3 PointToLocal(const Object& object, const Vector3& point, Space space)
{
    Vector3 v = point;
    if (space == kSpaceGlobal)
        object.GetTransform().GlobalToLocal(v, true, true, true, true);
    else if (space == kSpaceParent)
        object.GetTransform().ApplyInverseLocal(v, true, true, true);
    return v;
}

Vector3 PointFromLocal(const Object& object, const Vector3& point, Space space)
{
    Vector3 v = point;
    if (space == kSpaceGlobal)
        object.GetTransform().LocalToGlobal(v, true, true, true, true);
    else if (space == kSpaceParent)
        object.GetTransform().ApplyLocal(v, true, true, true, true);
    return v;
}

// Differs from PointToLocal only in the first flag, false here for both spaces.
Vector3 DirectionToLocal(const Object& object, const Vector3& direction, Space space)
{
    Vector3 v = direction;
    if (space == kSpaceGlobal)
        object.GetTransform().GlobalToLocal(v, false, true, true, true);
    else if (space == kSpaceParent)
        object.GetTransform().ApplyInverseLocal(v, false, true, true);
    return v;
}

Quaternion RotationToLocal(const Object& object, const Quaternion& rotation, Space space)
{
    const Transform& transform = object.GetTransform();
    Quaternion q = rotation;
    // The parent case multiplies on the right by the conjugate of the object's rotation, the
    // inverse for a unit quaternion. Without the rotation flag, or in local space, the rotation
    // comes back unchanged.
    if (space == kSpaceGlobal)
        transform.GlobalToLocal(q);
    else if (space == kSpaceParent && (transform.GetFlags() & Transform::kFlagHasRotation))
        q = q * transform.GetRotation().Conjugate();
    return q;
}

AIInstance* GetRunningInstance() { return AIInstance::GetRunningInstance(); }

// Resolves against the model of the AI instance now running. Outside a running instance there is
// no folder to apply, and the name is used as given.
String ResolveResourceName(const String& name)
{
    AIInstance* running = GetRunningInstance();
    const AIModel* caller = running ? running->GetModel() : nullptr;
    return caller && caller->GetFolder().GetCount() ? AIScriptAPIBuildFullResourceName(name, caller) : name;
}

String ReadResourceName(lua_State* state, int slot) { return ResolveResourceName(ReadString(state, slot)); }

Resource* GetNamedResource(lua_State* state, int slot, uint32_t type)
{
    return GetResourceByName(ReadResourceName(state, slot), type);
}

// Null without a factory or for a name judged misspelt, which is then already reported; the
// factory is asked to load only after that check.
Resource* GetResourceByName(const String& name, uint32_t type)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (!factory || IsMisspeltResourceName(name, type))
        return nullptr;
    return factory->GetResource(type, name, String(), false);
}

// True means the mistake has also been recorded, so callers need not report it again. False only
// means that nothing is known to be wrong: it also covers an empty name, an unknown type and a
// missing factory. The type is checked before it is used for any lookup.
bool IsMisspeltResourceName(const String& name, uint32_t type)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    // Asked before loading: a texture without a file loads empty and counts
    // itself as damage.
    if (!factory || name.IsEmpty() || type >= kResourceTypeCount || factory->IsResourceLoaded(type, name, String()) ||
        ResourceFactory::HasResourceFile(type, name))
        return false;
    SayScriptMistake(std::string("Cannot load resource '") + name.GetBuffer() + "': the game has no file of that name in " +
                     ResourceFactory::GetRootFolder() + ResourceFactory::GetTypeFolder(type));
    return true;
}

// Tries the cheap answers first: a model already known, then a file on disk, then a trial open.
// Once the kernel has been asked to stop, nothing is reported. As with resources, true means the
// mistake is recorded.
bool IsMisspeltModelName(const String& name)
{
    Kernel* kernel = Kernel::GetInstance();
    ObjectModelFactory* models = kernel->GetObjectModelFactory();
    if (!models || name.IsEmpty() || kernel->IsStopRequested() || models->FindObjectModel(name, String()))
        return false;
    const String path(ObjectModel::GetFilePathFor(name));
    if (ResourceFactory::IsFileThere(path))
        return false;
    // Asked only when no file is seen: the home folder's fallbacks and the
    // cache serve files no look-up finds.
    File probe;
    if (probe.OpenForLoad(path.GetBuffer(), true, "", false, 0, false))
    {
        probe.Close();
        return false;
    }
    SayScriptMistake(std::string("Cannot load object model '") + name.GetBuffer() +
                     "': the game has no model of that name");
    return true;
}

// Appends to known without clearing it, keeping order and duplicates. Each name left out is
// reported separately by IsMisspeltModelName.
void KeepKnownModelNames(const Array<String, kMemCategoryMisc>& names, Array<String, kMemCategoryMisc>& known)
{
    for (uint32_t i = 0; i < names.GetCount(); ++i)
    {
        if (!IsMisspeltModelName(names[i]))
            known.Add(names[i]);
    }
}

// An empty name that finds no scene gives null without a message; any other failed name is
// recorded as a mistake.
Scene* FindSceneForChange(Game& game, const String& name)
{
    Scene* scene = game.FindSceneForChange(name);
    if (!scene && !name.IsEmpty())
        SayScriptMistake(std::string("Cannot load scene '") + name.GetBuffer() +
                         "': the game has no scene of that name");
    return scene;
}

// The name is used as given, without the running model's folder. The misspelling check runs only
// after the request fails, and it reports a wrong name itself, so one failure is not recorded both
// as a script mistake and as damage.
ObjectModel* GetObjectModelByName(const String& name)
{
    ObjectModelFactory* models = Kernel::GetInstance()->GetObjectModelFactory();
    ObjectModel* model = models ? models->RequestObjectModel(name, String()) : nullptr;
    // A file that is there and gave no model is damaged content.
    if (!model && models && !name.IsEmpty() && !IsMisspeltModelName(name))
        ContentDamage::RecordMissing(name.GetBuffer());
    return model;
}

bool DescribeScriptCall(std::string& place)
{
    const AIScriptHost* host = AIScriptHost::GetCurrent();
    return host && LuaHost::DescribeCaller(host->GetLuaState(), place);
}

// Puts the calling script's place before the message when one can be found; otherwise the message
// is recorded alone.
void SayScriptMistake(const std::string& message)
{
    std::string place;
    if (DescribeScriptCall(place))
        place += ": ";
    const std::string text = place + message;
    ScriptErrors::Record(text.data(), text.size());
}

bool SameName(const String& a, const String& b)
{
    // Lengths are compared first, so memcmp never reads past the shorter name, and two empty names
    // match without touching their buffers. The comparison is by bytes and thus case-sensitive.
    return a.GetLength() == b.GetLength() &&
           (a.GetLength() == 0 || std::memcmp(a.GetBuffer(), b.GetBuffer(), a.GetLength()) == 0);
}

String GetShortModelName(const String& name)
{
    String folder, shortName;
    return name.SplitAtLastSlash(folder, shortName, true) ? shortName : name;
}

// Returns the first instance whose model carries the name, in the controller's order. Instances
// without a model are passed over, and a null controller finds nothing. The index goes to at only
// on a match, so callers must not read it after a null result.
AIInstance* FindAIInstance(const AIController* controller, const String& name, bool fullName, uint32_t* at)
{
    for (uint32_t i = 0; controller && i < controller->GetAIInstanceCount(); ++i)
    {
        AIInstance* instance = controller->GetAIInstanceAt(i);
        const AIModel* model = instance ? instance->GetModel() : nullptr;
        if (model && SameName(fullName ? model->GetName() : model->GetShortName(), name))
        {
            if (at)
                *at = i;
            return instance;
        }
    }
    return nullptr;
}

// This and the Return helpers below are whole script calls in one: each pushes a single value and
// returns the result count that a Lua C function must give.
int ReturnAIModelCount(lua_State* state, const AIController* controller)
{
    LuaStackCheck check(state);
    PushUnsigned(state, AIRoutinesAPI::GetModelCount(controller));
    return check.Return(1);
}

int ReturnAIModelNameAt(lua_State* state, const AIController* controller, int indexSlot)
{
    LuaStackCheck check(state);
    PushText(state, AIRoutinesAPI::GetModelNameAt(controller, ReadIndex(state, indexSlot)));
    return check.Return(1);
}

int ReturnAIModelAdded(lua_State* state, AIController* controller, int nameSlot)
{
    LuaStackCheck check(state);
    PushBoolean(state, AIRoutinesAPI::AddModel(controller, ReadString(state, nameSlot)));
    return check.Return(1);
}

int ReturnHasAIEventHandler(lua_State* state, const AIInstance* instance, int handlerSlot)
{
    LuaStackCheck check(state);
    PushBoolean(state, AIRoutinesAPI::HasEventHandler(instance, ReadString(state, handlerSlot)));
    return check.Return(1);
}

int ReturnAIState(lua_State* state, const AIInstance* instance)
{
    LuaStackCheck check(state);
    PushText(state, AIRoutinesAPI::GetStateName(instance));
    return check.Return(1);
}

// Maps 0 to 1 onto 0 to 255. A component of 2.0 gives 510, which the saturating conversion holds
// at 255.
uint8_t UnitToByte(float component) { return Math::SaturateToInteger<uint8_t>(component * 255.0f); }

void PushNumber(lua_State* state, float value) { lua_pushnumber(state, value); }

int PushVector3(lua_State* state, const Vector3& v)
{
    PushNumber(state, v.x);
    PushNumber(state, v.y);
    PushNumber(state, v.z);
    return 3;
}

// Pushes red, green, blue and, if asked, alpha, and returns 3 or 4 to match. A caller that passes
// the count on to Lua needs no case of its own for alpha.
int PushUnitColor(lua_State* state, GFXColor color, bool withAlpha)
{
    PushNumber(state, ByteToUnit(GFXColorRed(color)));
    PushNumber(state, ByteToUnit(GFXColorGreen(color)));
    PushNumber(state, ByteToUnit(GFXColorBlue(color)));
    if (!withAlpha)
        return 3;
    PushNumber(state, ByteToUnit(GFXColorAlpha(color)));
    return 4;
}

// Uses three slots in a row from first; each missing component is 0 by ReadNumber's rule.
Vector3 ReadVector3(lua_State* state, int first)
{
    return Vector3(ReadNumber(state, first), ReadNumber(state, first + 1), ReadNumber(state, first + 2));
}

void PushInteger(lua_State* state, int32_t value) { lua_pushnumber(state, static_cast<float>(value)); }

// The value passes through float, so large counts or identifiers lose low bits: 16777217 reaches
// the script as 16777216.
void PushUnsigned(lua_State* state, uint32_t value) { lua_pushnumber(state, static_cast<float>(value)); }

void PushText(lua_State* state, const String& text)
{
    // Lua copies the bytes, so a temporary String may be passed. The explicit length keeps zeros
    // inside the text.
    lua_pushlstring(state, text.GetBuffer(), text.GetCharCount());
}

void PushText(lua_State* state, const char* text) { lua_pushstring(state, text ? text : ""); }

void PushBoolean(lua_State* state, bool value) { lua_pushboolean(state, value ? 1 : 0); }

// Pushes exactly one value either way: the handle, or nil when there is no thing or no current
// host. The 0 returned with nil is a number ResolveHandle never accepts.
int32_t PushHandle(lua_State* state, uint32_t kind, void* thing, bool owned)
{
    AIScriptHost* host = thing ? AIScriptHost::GetCurrent() : nullptr;
    if (!host)
    {
        lua_pushnil(state);
        return 0;
    }
    const int32_t handle = host->CreateHandle(kind, thing, owned);
    // The step through uint32_t prevents sign extension. A handle with its high bit set, such as
    // 0x80000001, would otherwise widen to 0xFFFFFFFF80000001 on a 64-bit platform, and ReadHandle
    // would turn it into 0.
    lua_pushlightuserdata(state, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle))));
    return handle;
}

// Pushes one neutral result for each letter and returns how many: "nsh" leaves 0, the empty string
// and nil, and gives 3. Any letter other than n, s or b becomes nil, handles included; null kinds
// push nothing.
int PushDefaults(lua_State* state, const char* kinds)
{
    int count = 0;
    for (const char* kind = kinds; kind && *kind; ++kind, ++count)
    {
        switch (*kind)
        {
        case 'n':
            lua_pushnumber(state, 0.0);
            break;
        case 's':
            lua_pushstring(state, "");
            break;
        case 'b':
            lua_pushboolean(state, 0);
            break;
        default:
            lua_pushnil(state);
            break;
        }
    }
    return count;
}

} // namespace AIScriptAPIBinding
} // namespace EngineCore
} // namespace Orrery

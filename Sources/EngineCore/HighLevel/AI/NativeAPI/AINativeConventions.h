// How every native function reads its arguments and writes its results.
// A native is a LumoX::AIFunctionCall: (argument count, arguments, results)
// returning the count of results written. It reads the arguments its script
// twin declares through AINativeArguments (positions from 0; one at or past
// the count reads as nil), resolves handles in the current game's table
// (an entry of another kind than expected is a bad handle), calls the same
// engine routine as its Lua twin and writes its results, or its defaults on
// failure, through AINativeResults. Native API layer; main thread, inside a
// script call of the current game. Numbers, booleans and handles need no
// allocation; texts go to the native string pool (and String readers copy).
#pragma once

#include "AINativeSlots.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPIBinding.h"
#include "EngineCore/HighLevel/Scripting/AIScriptHost.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LumoX/LumoX.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class GamePlayer;
class Object;
class ObjectAttributes;

// A text handed on without a copy: the length counts the terminator; an
// argument that gives no text is length 0 and no pointer.
struct AINativeTextPair
{
    uint32_t length;
    const char* text;
};

class AINativeArguments
{
public:
    AINativeArguments(int32_t count, const LumoX::AIVariable* values) : m_count(count), m_values(values) {}

    int32_t GetCount() const { return m_count; }
    const LumoX::AIVariable& operator[](int32_t index) const { return LumoX::ArgumentAt(m_count, m_values, index); }

    float Number(int32_t index) const { return (*this)[index].ReadNumber(); }
    // Indexes, counts, bits and ids: toward zero, negative and NaN 0,
    // 2^32 and above 4294967295.
    uint32_t Index(int32_t index) const;
    // A clip mask bit number: an index of which only the low 8 bits count
    // (259 is bit 3).
    uint32_t ClipMaskBit(int32_t index) const { return Index(index) & 0xFFu; }
    // Kinds and types: toward zero, saturated.
    int32_t Integer(int32_t index) const;
    bool Boolean(int32_t index) const { return (*this)[index].ReadBoolean(); }
    // Null for no text (nil, boolean, handle); a number as its "%g" text.
    const char* TextOrNull(int32_t index) const { return (*this)[index].ReadString(); }
    // Never null: no text reads as "".
    const char* Text(int32_t index) const;
    String ReadString(int32_t index) const { return String(Text(index)); }
    AINativeTextPair TextPair(int32_t index) const;
    // Three numbers from first on.
    Vector3 ReadVector3(int32_t first) const;
    // A colour component 0..1 as a byte (x 255 toward zero, limited, NaN 0).
    uint8_t ColorByte(int32_t index) const { return AIScriptAPIBinding::UnitToByte(Number(index)); }
    // kSpace: 0 global, 1 parent, anything else local.
    Space ReadSpace(int32_t index) const;
    // A resource name as the running AI model names it: under the model's
    // folders when it has any and the name holds no '/'.
    String ResourceName(int32_t index) const;

    // Memory native code hands over: a type-0x80 value holding its address
    // (all 64 bits), never a handle number; null for any other type.
    void* Address(int32_t index) const;

    // Handles, kind-checked: null for anything but a live entry of the kind.
    void* Handle(int32_t index, uint32_t kind) const;
    template <typename T>
    T* HandleAs(int32_t index, uint32_t kind) const
    {
        return static_cast<T*>(Handle(index, kind));
    }
    Object* ReadObject(int32_t index) const;
    // A local user; a distant one only where the native accepts it.
    GamePlayer* User(int32_t index, bool acceptDistant = false) const;
    // The object's attributes of the type bit; null without that bit.
    ObjectAttributes* Attributes(int32_t index, uint32_t typeBit) const;
    template <typename T>
    T* AttributesAs(int32_t index, uint32_t typeBit) const
    {
        return static_cast<T*>(Attributes(index, typeBit));
    }
    // The object when its flags have the controller bit.
    Object* ObjectWithController(int32_t index, uint32_t controllerFlag) const;

private:
    int32_t m_count;
    const LumoX::AIVariable* m_values;
};

// Writes results in order; Count() is what the native returns.
class AINativeResults
{
public:
    explicit AINativeResults(LumoX::AIVariable* values) : m_values(values) {}

    int32_t Count() const { return m_count; }

    void Nil() { Next().WriteNil(); }
    void Number(float value) { Next().WriteNumber(value); }
    // Integers cross as floats, as in scripts.
    void Unsigned(uint32_t value) { Number(static_cast<float>(value)); }
    void Integer(int32_t value) { Number(static_cast<float>(value)); }
    void Boolean(bool value) { Next().WriteBoolean(value); }
    // A pool copy; a string with no text when the pool is full.
    void Text(const char* text) { Next().WriteString(text ? text : ""); }
    void Text(const String& text);
    void Vector(const Vector3& value);
    // Red, green, blue and, when asked, alpha as 0..1.
    void UnitColor(GFXColor color, bool withAlpha);
    // A new handle of the kind (not owned); nil for no thing or no game.
    void Handle(uint32_t kind, void* thing);
    // The defaults of a failed getter: 'n' 0, 's' "", 'b' false, 'h' or 'v'
    // nil, one per result in order.
    void Defaults(const char* kinds);

private:
    LumoX::AIVariable& Next() { return m_values[m_count++]; }

    LumoX::AIVariable* m_values;
    int32_t m_count = 0;
};

// One native of a package: its slot and its code.
struct AINativeEntry
{
    uint32_t slot;
    LumoX::AIFunctionCall function;
};

struct AINativeEntryList
{
    const AINativeEntry* entries;
    uint32_t count;
};

template <uint32_t Count>
AINativeEntryList MakeNativeEntryList(const AINativeEntry (&entries)[Count])
{
    return {entries, Count};
}

// The packages with natives, each defined in its own AINative_<Name>.cpp
// (the AI natives of objects and users, the native-only cache natives for
// memory buffers, and the larger hud and shape families, in files of their
// own).
#define LUMO_NATIVE_PACKAGES(X)                                                                                          \
    X(Animation)                                                                                                       \
    X(Application)                                                                                                     \
    X(Cache)                                                                                                           \
    X(CacheBuffers)                                                                                                    \
    X(Camera)                                                                                                          \
    X(Collider)                                                                                                        \
    X(Debug)                                                                                                           \
    X(Dynamics)                                                                                                        \
    X(Group)                                                                                                           \
    X(HashTable)                                                                                                       \
    X(HUD)                                                                                                             \
    X(HUDActions)                                                                                                      \
    X(HUDLists)                                                                                                        \
    X(HUDText)                                                                                                         \
    X(Input)                                                                                                           \
    X(Light)                                                                                                           \
    X(Log)                                                                                                             \
    X(Math)                                                                                                            \
    X(Mesh)                                                                                                            \
    X(Microphone)                                                                                                      \
    X(Music)                                                                                                           \
    X(Navigation)                                                                                                      \
    X(Network)                                                                                                         \
    X(Object)                                                                                                          \
    X(ObjectAI)                                                                                                        \
    X(PixelMap)                                                                                                        \
    X(Projector)                                                                                                       \
    X(Scene)                                                                                                           \
    X(SceneSettings)                                                                                                   \
    X(Sensor)                                                                                                          \
    X(Server)                                                                                                          \
    X(Session)                                                                                                         \
    X(Sfx)                                                                                                             \
    X(Shape)                                                                                                           \
    X(ShapeColors)                                                                                                     \
    X(ShapeMaterials)                                                                                                  \
    X(Sound)                                                                                                           \
    X(String)                                                                                                          \
    X(System)                                                                                                          \
    X(Table)                                                                                                           \
    X(User)                                                                                                            \
    X(UserAI)                                                                                                          \
    X(Video)                                                                                                           \
    X(XML)

#define LUMO_DECLARE_NATIVE_PACKAGE(Name) AINativeEntryList GetNatives##Name();
LUMO_NATIVE_PACKAGES(LUMO_DECLARE_NATIVE_PACKAGE)
#undef LUMO_DECLARE_NATIVE_PACKAGE

// Every package's natives, in package order.
uint32_t GetNativePackageCount();
AINativeEntryList GetNativePackageAt(uint32_t index);

} // namespace EngineCore
} // namespace Orrery

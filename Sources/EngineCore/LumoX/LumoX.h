// The native interface's types: the 16-byte value that native functions and
// plug-ins exchange with the engine, the string pool that holds the texts such
// values point to, and the plug-in interfaces the script host exposes to Lua.
// Native API layer; the pool is process-wide and reset by every outermost
// script call, so a text it holds is valid only until that call returns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace LumoX {

struct AIVariable
{
    enum Type : uint8_t
    {
        kTypeNil = 0,
        kTypeNumber = 1,
        kTypeString = 2,
        kTypeBoolean = 3,
        kTypeHandle = 0x80
    };

    uint8_t type;
    uint8_t reserved[7];
    union
    {
        float number;
        const char* string; // zero-terminated, in the string pool or static
        uint8_t boolean;
        uint64_t handle; // a handle number in the low 32 bits
    };

    // Argument readers: the value as the native convention converts it.
    // A number from a text needs the whole text but for trailing whitespace.
    float ReadNumber() const;
    // True for every type but nil; a boolean gives its bit 0.
    bool ReadBoolean() const;
    // A number becomes its "%g" text in 32 pool bytes ("" when the pool is
    // full); a null text reads as "". Null for every other type: the
    // argument is absent, not empty.
    const char* ReadString() const;

    // Result writers: each writes the value whole, the payload cleared first.
    // Those without a text are in line: every getter native ends in one.
    void WriteNil()
    {
        type = kTypeNil;
        handle = 0;
    }
    void WriteNumber(float value)
    {
        type = kTypeNumber;
        handle = 0;
        number = value;
    }
    void WriteBoolean(bool value)
    {
        type = kTypeBoolean;
        handle = 0;
        boolean = value ? 1 : 0;
    }
    // A pool copy; type string with a null text when the pool cannot hold it.
    void WriteString(const char* text);
    // count bytes, the terminator's place included (the text's length plus
    // one): all of them are read, and the last becomes the terminator.
    void WriteCountedString(uint32_t count, const char* bytes);
    void WriteHandle(uint32_t value)
    {
        type = kTypeHandle;
        handle = value;
    }

    // The pool from which texts handed to native code are taken.
    struct StringPool
    {
        // Grows the pool to at least size bytes (it never shrinks) and marks
        // it empty; false when the buffer cannot be had.
        // A failed reservation leaves no buffer at all. Inline, since every
        // outermost script call resets the pool.
        static bool Reserve(uint32_t size)
        {
            if (size > s_size)
                return Grow(size);
            s_used = 0;
            return true;
        }
        // count fresh bytes, or null (logged) when the pool cannot give them.
        static char* Allocate(uint32_t count);
        // A copy with its terminator; null for a null text or a full pool.
        static const char* CopyString(const char* text);
        // A copy of count bytes whose last byte becomes the terminator; null
        // for null bytes, a count of 0 or a full pool.
        static const char* CopyCountedString(uint32_t count, const char* bytes);
        static uint32_t GetSize();
        static uint32_t GetUsed();
        // Frees the buffer (at Kernel shutdown).
        static void Free();

    private:
        static bool Grow(uint32_t size);

        static char* s_buffer;
        static uint32_t s_size;
        static uint32_t s_used;
    };
};
static_assert(sizeof(AIVariable) == 16, "native values are 16 bytes on 64-bit platforms");
static_assert(offsetof(AIVariable, number) == 8, "the value follows the type byte and 7 reserved bytes");

// The argument at index; positions at or past the count read as nil, so a
// native never reads past a short argument array.
const AIVariable& ArgumentAt(int32_t count, const AIVariable* arguments, int32_t index);

// Returns the number of results written.
typedef int32_t (*AIFunctionCall)(int32_t argumentCount, const AIVariable* arguments, AIVariable* results);

// A plug-in function: its name, then its native code.
struct AIFunction
{
    const char* name;
    AIFunctionCall function;
};

struct AIConstant
{
    enum Type : uint8_t
    {
        kTypeNumber = 1,
        kTypeText = 2
    };
    const char* name;
    uint8_t type;
    union
    {
        float number;
        const char* text;
    };
};

// The table a plug-in hands over so that the engine fills it with its native
// callbacks, one per 32-bit function identifier.
class AIEngineAPI
{
public:
    virtual ~AIEngineAPI() = default;
    // False when the identifier has no slot.
    virtual bool SetFunction(uint32_t identifier, AIFunctionCall function) = 0;
};

class AIPackage
{
public:
    virtual ~AIPackage() = default;
    virtual const char* GetName() const = 0;
    virtual uint32_t GetFunctionCount() const = 0;
    virtual uint32_t GetConstantCount() const = 0;
    virtual const AIFunction* GetFunctionAt(uint32_t index) const = 0;
    virtual const AIConstant* GetConstantAt(uint32_t index) const = 0;
};

// An audio back-end a plug-in offers to the sound device.
class AudioBackend
{
public:
    virtual ~AudioBackend() = default;
    virtual const char* GetName() const = 0;
    // The sound device initialises the back-end it selects (false: not
    // selected) and shuts it down when it selects another or none.
    virtual bool Initialize() = 0;
    virtual void Shutdown() = 0;
};

// The interface a native plug-in implements; the engine never deletes it.
// The engine calls an operation only when the version the plug-in reports
// is at least the one given above it, so a plug-in built for an older
// interface may leave the later operations as they are here.
class Plugin
{
public:
    // Interface versions have the form 0x0109xxyy.
    enum Version : uint32_t
    {
        kVersionSystemHandle = 0x01090006,
        kVersionEngineEvents = 0x01090009,
        kVersionSystemHandle2 = 0x01090100,
        kVersionAudioBackends = 0x01090200,
        // The newest interface this engine knows; later ones load after a warning.
        kVersionCurrent = 0x01090200
    };

    virtual ~Plugin() = default;
    virtual uint32_t GetVersion() const = 0;
    virtual void SetContentsDirectory(const char* path) = 0;
    // Null: the plug-in takes no native callbacks.
    virtual AIEngineAPI* GetEngineAPI() = 0;
    virtual uint32_t GetPackageCount() const = 0;
    virtual AIPackage* GetPackageAt(uint32_t index) const = 0;
    // kVersionSystemHandle. The platform handles are null on this platform.
    virtual void SetSystemHandle(void*) {}
    // kVersionEngineEvents.
    virtual void SetGraphicsHandle(void*) {}
    virtual void SetSoundHandle(void*) {}
    // Both arguments are always null.
    virtual void OnEngineEvent(uint32_t, void*, void*) {}
    // kVersionSystemHandle2.
    virtual void SetSystemHandle2(void*) {}
    // kVersionAudioBackends.
    virtual uint32_t GetAudioBackendCount() const { return 0; }
    // Null: no back-end at that index.
    virtual AudioBackend* GetAudioBackendAt(uint32_t) const { return nullptr; }
};

} // namespace LumoX

// The flat byte form of one AI message, as the message queues hold it and as
// peers exchange it: a 16-bit size, the kind, the target, the AI model name
// and typed arguments, little-endian without padding. AI layer; a read-only
// view over bytes owned by a queue or a network buffer, checked against the
// bytes it was given before anything is read. Main thread.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class MessageRecord
{
public:
    // The kinds the engine sends. An object kind is its action alone; a user
    // kind adds kKindUserTarget to it; the scene event is a kind of its own.
    enum Kind : uint8_t
    {
        kKindObjectEvent = 1,
        kKindObjectStateChange = 2,
        kKindObjectVariableSet = 4,
        kKindUserEvent = 17,
        kKindUserStateChange = 18,
        kKindUserVariableSet = 20,
        kKindSceneEvent = 34
    };
    // Bits of a kind: the low four hold an object or user kind's action; a
    // kind with none of the high four set is for an object.
    enum KindBits : uint8_t
    {
        kKindActionMask = 0x0F,
        kKindUserTarget = 0x10,
        kKindTargetMask = 0xF0
    };
    enum ArgumentType : uint8_t
    {
        kArgumentNil = 0,
        kArgumentBoolean = 1,
        kArgumentInt8 = 2,
        kArgumentUInt8 = 3,
        kArgumentInt16 = 4,
        kArgumentUInt16 = 5,
        kArgumentInt32 = 6,
        kArgumentUInt32 = 7,
        kArgumentFloat = 8,
        kArgumentString = 9,
        kArgumentObject = 10, // a 32-bit object serial number, 0 for none
        kArgumentTypeCount = 11
    };
    enum : uint32_t
    {
        kSizeFieldBytes = 2,
        kMaxPayloadSize = 65535,
        // Handler, state and variable names with their terminator.
        kMaxNameSize = 255,
        kMaxArguments = 255
    };

    struct Argument
    {
        uint8_t type;
        // Offset of the payload from the record's first byte.
        uint32_t payloadOffset;
        float number;     // types 1 to 8: booleans as 0 or 1
        const char* text; // type 9: null for a null text
        uint32_t textSize; // type 9: with the terminator, 0 for null
        uint32_t serial;  // type 10
    };

    // 8 (scene and object identifiers) for an object kind, else 4.
    static uint32_t GetTargetSize(uint8_t kind) { return IsObjectKind(kind) ? 8u : 4u; }
    static bool IsObjectKind(uint8_t kind) { return (kind & kKindTargetMask) == 0; }
    // Whether the kind is one the engine sends, whose first argument is the
    // handler, state or variable name.
    static bool IsNamedKind(uint8_t kind);

    // Reads the record that starts at bytes, of which available bytes exist,
    // and checks all of it: the size field against the bytes, the model name
    // (terminated, within the record), every argument's type and payload,
    // the arguments ending exactly with the record, and for the engine's
    // kinds a first argument that is a name of at most kMaxNameSize bytes.
    // False, with the view unusable, for anything else.
    bool Parse(const uint8_t* bytes, uint32_t available);

    // The whole record, size field included.
    uint32_t GetTotalSize() const { return kSizeFieldBytes + m_size; }
    uint8_t GetKind() const { return m_kind; }
    // Scene identifier of an object target; the identifier of any other.
    uint32_t GetTargetWord0() const { return m_target[0]; }
    // Object identifier of an object target; 0 for another.
    uint32_t GetTargetWord1() const { return m_target[1]; }
    uint32_t GetTargetOffset() const { return kSizeFieldBytes + 1; }
    const char* GetModelName() const { return m_modelName; }
    // Without the terminator.
    uint32_t GetModelNameLength() const { return m_modelNameSize - 1; }
    uint8_t GetArgumentCount() const { return m_argumentCount; }
    uint32_t GetFirstArgumentOffset() const { return m_argumentsOffset; }

    // Decodes the argument at offset (from the record's first byte) and moves
    // offset behind it. Only for a record that Parse accepted.
    void ReadArgument(uint32_t& offset, Argument& out) const;

    // The payload size of an argument whose type byte is at offset p of
    // bytes[0, end); false for an unknown type or a payload past end.
    static bool MeasureArgument(const uint8_t* bytes, uint32_t p, uint32_t end, uint32_t& payloadSize);

    static uint16_t ReadUInt16(const uint8_t* bytes);
    static uint32_t ReadUInt32(const uint8_t* bytes);
    static void WriteUInt16(uint8_t* bytes, uint16_t value);
    static void WriteUInt32(uint8_t* bytes, uint32_t value);

private:
    const uint8_t* m_bytes = nullptr;
    uint32_t m_size = 0;
    uint8_t m_kind = 0;
    uint32_t m_target[2] = {0, 0};
    const char* m_modelName = nullptr;
    uint32_t m_modelNameSize = 0;
    uint8_t m_argumentCount = 0;
    uint32_t m_argumentsOffset = 0;
};

} // namespace EngineCore
} // namespace Orrery

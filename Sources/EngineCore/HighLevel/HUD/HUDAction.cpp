/*
 * Builds a HUD program as a byte stream, decodes its arguments again and keeps typed values in the
 * action's slots. BeginCommand writes a type byte and opens the action, the push methods append a
 * tag and its payload, and EndCommand writes the end byte and closes it. The readers share one
 * read position, so arguments have to be read in the order in which they were pushed. A runtime
 * argument stores an identifier instead of a value, and its reader looks that up in a slot or in
 * the tree at that moment. WriteSlot fills the slots that those lookups and the typed getters use.
 */
#include "HUDAction.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Applied to the press point but not to the cursor positions: a press x of 0.25 is read by a
// command as 250.
const float kHUDPressPointScale = 1000.0f;

// Payload bytes of the fixed-size tags; strings and unknown tags have none.
uint32_t HUDActionPayloadSize(uint8_t tag)
{
    switch (tag)
    {
    case HUDAction::kArgumentBoolean:
    case HUDAction::kArgumentInt8:
    case HUDAction::kArgumentUInt8:
    // The payload of a runtime argument is its identifier byte, whatever type the value turns out
    // to have.
    case HUDAction::kArgumentRuntime:
        return 1;
    case HUDAction::kArgumentInt16:
    case HUDAction::kArgumentUInt16:
        return 2;
    case HUDAction::kArgumentInt32:
    case HUDAction::kArgumentUInt32:
    case HUDAction::kArgumentFloat:
        return 4;
    case HUDAction::kArgumentPointer:
        return sizeof(const void*);
    default:
        return 0;
    }
}
} // namespace

// The start is taken before the type byte is appended, so it indexes that byte: with 12 bytes in
// the buffer the command starts at 12 and its first argument at 13. If the append fails, the lock
// and the earlier start stay as they were.
bool HUDAction::BeginCommand(uint8_t commandType)
{
    const uint32_t start = m_commands.data.GetSize();
    if (!m_commands.data.AddData(1, &commandType))
        return false;
    m_unlocked = 1;
    m_openCommandStart = start;
    return true;
}

// True means the push must be dropped, so callers return false on it. Pushing outside the bracket
// would put argument bytes after an end byte, where the next command type is expected.
bool HUDAction::RefuseLocked() const
{
    if (IsUnlocked())
        return false;
    Log::Message(kLogCategoryScripting, "HUD : Trying to push an argument into a locked action...");
    return true;
}

bool HUDAction::PushCommandArgument(const Argument& argument)
{
    if (RefuseLocked())
        return false;
    Buffer& data = m_commands.data;
    uint8_t tag;
    switch (argument.type)
    {
    case kValueTypeBoolean:
    {
        // Normalised to 0 or 1 and appended together with its tag in one call.
        const uint8_t bytes[2] = {kArgumentBoolean, static_cast<uint8_t>(argument.boolean ? 1 : 0)};
        return data.AddData(2, bytes);
    }
    case kValueTypeNumber:
        tag = kArgumentFloat;
        return data.AddData(1, &tag) && data.AddData(4, &argument.number);
    case kValueTypeString:
    {
        // "OK" becomes 8 bytes: the tag, a length of 3 in four bytes, then O, K and the
        // terminator. A null string is 5 bytes, the tag and a length of 0, which keeps it distinct
        // from an empty string of length 1.
        tag = kArgumentString;
        // The length counts the terminator; a null string has neither.
        const uint32_t length = argument.string ? static_cast<uint32_t>(std::strlen(argument.string)) + 1 : 0;
        return data.AddData(1, &tag) && data.AddData(4, &length) && (length == 0 || data.AddData(length, argument.string));
    }
    case kValueTypePointer:
        tag = kArgumentPointer;
        return data.AddData(1, &tag) && data.AddData(sizeof(argument.pointer), &argument.pointer);
    default:
        return true;
    }
}

bool HUDAction::PushCommandRuntimeArgument(uint8_t identifier)
{
    if (RefuseLocked())
        return false;
    const uint8_t bytes[2] = {kArgumentRuntime, identifier};
    return m_commands.data.AddData(2, bytes);
}

void HUDAction::EndCommand()
{
    const uint8_t end = kCommandEnd;
    m_commands.data.AddData(1, &end);
    m_unlocked = 0;
}

// Slots and the lock are left alone, so register values written during one pass are still there in
// the next.
bool HUDAction::Restart()
{
    if (!HasCommands())
        return false;
    m_commands.readPosition = 0;
    m_elapsedTime = 0.0f;
    m_waiting = 0;
    m_paused = 0;
    return true;
}

// Looks for this very object in the tree's list by address, so the cost grows with the number of
// running actions.
bool HUDAction::IsRunning() const
{
    if (!m_tree)
        return false;
    for (uint32_t i = 0; i < m_tree->GetRunningActionCount(); ++i)
    {
        if (m_tree->GetRunningActionAt(i) == this)
            return true;
    }
    return false;
}

// Past the end a read yields the buffer's first byte and still advances; a
// well-formed stream never gets there, as every command ends before it.
uint8_t HUDAction::ReadByte()
{
    const Buffer& data = m_commands.data;
    const uint32_t position = m_commands.readPosition++;
    if (position < data.GetSize())
        return data.GetData()[position];
    return data.GetSize() ? data.GetData()[0] : 0;
}

// Copying byte by byte lets a payload start at any offset; values follow one-byte tags and are
// usually not aligned for their type.
void HUDAction::ReadBytes(void* out, uint32_t count)
{
    uint8_t* bytes = static_cast<uint8_t*>(out);
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = ReadByte();
}

// Expects the tag to be consumed already. The result points straight into the stream, without a
// copy, so the terminator has to be checked here before anyone treats it as text.
const char* HUDAction::ReadStringPayload()
{
    uint32_t length;
    ReadBytes(&length, 4);
    const Buffer& data = m_commands.data;
    const uint32_t start = m_commands.readPosition;
    // Compared as bytes left rather than as start + length, because that sum could wrap in 32
    // bits: start 20 plus length 0xFFFFFFFF would give 19 and pass as in range.
    const uint32_t left = start < data.GetSize() ? data.GetSize() - start : 0;
    if (length > left)
    {
        // A length past the stream cannot wrap the read position around.
        m_commands.readPosition = start > data.GetSize() ? start : data.GetSize();
        return nullptr;
    }
    // Moves on before the terminator check, so an unterminated string is still stepped over and
    // the next read begins at the following argument.
    m_commands.readPosition += length;
    // A null string has no characters: what follows is the next argument.
    if (length == 0 || data.GetData()[start + length - 1] != 0)
        return nullptr;
    return reinterpret_cast<const char*>(data.GetData() + start);
}

// Each tag consumes its whole payload even when it has no numeric value, which keeps the read
// position on an argument boundary. A call at the end of a command would take the end byte for a
// tag, so lists of variable length need PeekArgumentKind first.
float HUDAction::CommandRead_Number()
{
    const uint8_t tag = ReadByte();
    switch (tag)
    {
    case kArgumentBoolean:
    case kArgumentUInt8:
        return static_cast<float>(ReadByte());
    case kArgumentInt8:
        // The cast through int8_t restores the sign: byte 0xFE reads as -2, not 254.
        return static_cast<float>(static_cast<int8_t>(ReadByte()));
    case kArgumentInt16:
    {
        int16_t value;
        ReadBytes(&value, 2);
        return static_cast<float>(value);
    }
    case kArgumentUInt16:
    {
        uint16_t value;
        ReadBytes(&value, 2);
        return static_cast<float>(value);
    }
    case kArgumentInt32:
    {
        int32_t value;
        ReadBytes(&value, 4);
        return static_cast<float>(value);
    }
    case kArgumentUInt32:
    {
        uint32_t value;
        ReadBytes(&value, 4);
        // A float holds whole numbers exactly up to 16777216; larger values may be rounded.
        return static_cast<float>(value);
    }
    case kArgumentFloat:
    {
        float value;
        ReadBytes(&value, 4);
        return value;
    }
    case kArgumentString:
        ReadStringPayload();
        return 0.0f;
    case kArgumentRuntime:
        return ReadRuntimeNumber();
    default:
        Skip(HUDActionPayloadSize(tag));
        return 0.0f;
    }
}

bool HUDAction::CommandRead_Boolean()
{
    const uint8_t tag = ReadByte();
    uint8_t bytes[4] = {};
    switch (tag)
    {
    case kArgumentBoolean:
    case kArgumentUInt8:
        return ReadByte() != 0;
    case kArgumentUInt16:
        ReadBytes(bytes, 2);
        // Tests the raw bytes for any that is set, so byte order doesn't matter: 256 has one zero
        // byte and still reads true.
        return bytes[0] != 0 || bytes[1] != 0;
    case kArgumentUInt32:
        ReadBytes(bytes, 4);
        return bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0;
    case kArgumentFloat:
    {
        float value;
        ReadBytes(&value, 4);
        return value > 0.0f;
    }
    case kArgumentString:
        ReadStringPayload();
        return false;
    case kArgumentRuntime:
        return ReadRuntimeBoolean();
    default:
        Skip(HUDActionPayloadSize(tag));
        return false;
    }
}

const char* HUDAction::CommandRead_String()
{
    const uint8_t tag = ReadByte();
    switch (tag)
    {
    case kArgumentString:
        return ReadStringPayload();
    case kArgumentRuntime:
        return ReadRuntimeString();
    default:
        // A pointer argument is an object, never text.
        Skip(HUDActionPayloadSize(tag));
        return nullptr;
    }
}

// A string argument is accepted too and gives the address of its characters inside the command
// buffer, valid only while that buffer is unchanged.
const void* HUDAction::CommandRead_Pointer()
{
    const uint8_t tag = ReadByte();
    switch (tag)
    {
    case kArgumentString:
        return ReadStringPayload();
    case kArgumentPointer:
    {
        const void* value;
        ReadBytes(&value, sizeof(value));
        return value;
    }
    case kArgumentRuntime:
        return ReadRuntimePointer();
    default:
        Skip(HUDActionPayloadSize(tag));
        return nullptr;
    }
}

void HUDAction::CommandRead_Unknown()
{
    const uint8_t tag = ReadByte();
    // Strings need their own path because their size is in the stream; HUDActionPayloadSize
    // answers 0 for them, which would leave the length and characters to be read as arguments.
    if (tag == kArgumentString)
        ReadStringPayload();
    else
        Skip(HUDActionPayloadSize(tag));
}

// Meaningful only with the read position on a tag, since a payload byte may also be 255 and would
// look like the end. Running out of stream counts as the end as well, so a loop over the arguments
// stops there.
uint8_t HUDAction::PeekArgumentKind() const
{
    const Buffer& data = m_commands.data;
    const uint32_t position = m_commands.readPosition;
    if (position >= data.GetSize() || data.GetData()[position] == kCommandEnd)
        return kArgumentKindEnd;
    const uint8_t tag = data.GetData()[position];
    if (tag == kArgumentBoolean)
        return kValueTypeBoolean;
    // Relies on the numeric tags being contiguous, from 2 to 8; a new tag placed inside that range
    // would be reported as a number.
    if (tag >= kArgumentInt8 && tag <= kArgumentFloat)
        return kValueTypeNumber;
    if (tag == kArgumentString)
        return kValueTypeString;
    if (tag == kArgumentPointer)
        return kValueTypePointer;
    if (tag != kArgumentRuntime)
        return kArgumentKindUnknown;
    // Offset 0 is the tag itself, so the identifier is one byte further; nothing is consumed.
    const uint8_t identifier = PeekByte(1);
    if (identifier == kRuntimeValueCurrentUserMainObject || identifier == kRuntimeValueCurrentUserMainCamera ||
        identifier == kRuntimeValueCurrentUser)
        return kValueTypePointer;
    const int32_t slot = RuntimeSlot(identifier);
    // A slot answers with the type it holds now, so the same argument can change kind between
    // runs. An empty slot gives 0, which is also kArgumentKindUnknown. Identifiers without a slot
    // count as numbers.
    return slot >= 0 ? m_slots[slot].type : static_cast<uint8_t>(kValueTypeNumber);
}

// Maps two separate identifier ranges onto one slot array: call argument identifier 9 gives slot
// 2, register identifier 16 gives 4 + (16 - 14) = 6. Both ranges must stay contiguous and four
// long to fit the eight slots.
int32_t HUDAction::RuntimeSlot(uint8_t identifier)
{
    if (identifier >= kRuntimeValueCallArgument0 && identifier <= kRuntimeValueCallArgument3)
        return identifier - kRuntimeValueCallArgument0;
    if (identifier >= kRuntimeValueRegister0 && identifier <= kRuntimeValueRegister3)
        return kFirstRegisterSlot + (identifier - kRuntimeValueRegister0);
    return -1;
}

float HUDAction::ReadRuntimeNumber()
{
    // Consumed before any test, so the stream advances even when the tree is absent or the
    // identifier is unknown. Slots come first because they need no tree.
    const uint8_t identifier = ReadByte();
    const int32_t slot = RuntimeSlot(identifier);
    if (slot >= 0)
        return GetSlotNumber(static_cast<uint32_t>(slot));
    if (!m_tree)
        return 0.0f;
    switch (identifier)
    {
    case kRuntimeValueLastClickedScreenPointX:
        return m_tree->GetMousePressPoint(0).x * kHUDPressPointScale;
    case kRuntimeValueLastClickedScreenPointY:
        return m_tree->GetMousePressPoint(0).y * kHUDPressPointScale;
    case kRuntimeValueCurrentCursorScreenPointX:
        return m_tree->GetCursorPosition().x;
    case kRuntimeValueCurrentCursorScreenPointY:
        return m_tree->GetCursorPosition().y;
    case kRuntimeValuePreviousCursorScreenPointX:
        return m_tree->GetPreviousCursorPosition().x;
    case kRuntimeValuePreviousCursorScreenPointY:
        return m_tree->GetPreviousCursorPosition().y;
    default:
        return 0.0f;
    }
}

bool HUDAction::ReadRuntimeBoolean()
{
    // Only slots can supply a boolean; an identifier that names none reads false, with its byte
    // consumed all the same.
    const int32_t slot = RuntimeSlot(ReadByte());
    return slot >= 0 && GetSlotBoolean(static_cast<uint32_t>(slot));
}

const char* HUDAction::ReadRuntimeString()
{
    const int32_t slot = RuntimeSlot(ReadByte());
    return slot >= 0 ? GetSlotString(static_cast<uint32_t>(slot)) : nullptr;
}

const void* HUDAction::ReadRuntimePointer()
{
    const uint8_t identifier = ReadByte();
    // The objects belong to the tree's owner, so without a tree or an owner each identifier reads
    // as null.
    GamePlayer* user = m_tree ? m_tree->GetOwnerUser() : nullptr;
    if (!user)
        return nullptr;
    switch (identifier)
    {
    case kRuntimeValueCurrentUser:
        return user;
    case kRuntimeValueCurrentUserMainObject:
        return user->GetMainObject();
    case kRuntimeValueCurrentUserMainCamera:
        return user->GetMainCamera();
    default:
        return nullptr;
    }
}

// The type is set last, once the bytes are complete. The getters depend on this: they check the
// type and then read the bytes without looking at the buffer's size.
bool HUDAction::WriteSlot(uint32_t slot, const Argument& value)
{
    if (slot >= kSlotCount)
        return false;
    ValueSlot& target = m_slots[slot];
    target.type = kValueTypeEmpty;
    // AddData appends, so old bytes left here would stay in front and be read in place of the new
    // value.
    target.bytes.SetSize(0);
    bool written = true;
    switch (value.type)
    {
    case kValueTypeBoolean:
    {
        const uint8_t byte = value.boolean ? 1 : 0;
        written = target.bytes.AddData(1, &byte);
        break;
    }
    case kValueTypeNumber:
        written = target.bytes.AddData(4, &value.number);
        break;
    case kValueTypeString:
    {
        // Null is stored as an empty string, so a string slot always holds at least its terminator
        // and GetSlotString returns null only when the slot is not a string.
        const char* text = value.string ? value.string : "";
        written = target.bytes.AddData(static_cast<uint32_t>(std::strlen(text)) + 1, text);
        break;
    }
    case kValueTypePointer:
        written = target.bytes.AddData(sizeof(value.pointer), &value.pointer);
        break;
    // An empty or unknown type simply clears the slot, and that counts as success.
    default:
        return true;
    }
    if (!written)
    {
        target.bytes.SetSize(0);
        return false;
    }
    target.type = value.type;
    return true;
}

float HUDAction::GetSlotNumber(uint32_t slot) const
{
    // GetSlotType answers empty for a slot past the end, so this test also guards the array index
    // below. No conversion takes place: a boolean slot read as a number gives 0.
    if (GetSlotType(slot) != kValueTypeNumber)
        return 0.0f;
    float value;
    // Copied out rather than read through a float pointer, as the buffer holds plain bytes.
    std::memcpy(&value, m_slots[slot].bytes.GetData(), 4);
    return value;
}

bool HUDAction::GetSlotBoolean(uint32_t slot) const
{
    return GetSlotType(slot) == kValueTypeBoolean && m_slots[slot].bytes.GetData()[0] != 0;
}

const char* HUDAction::GetSlotString(uint32_t slot) const
{
    if (GetSlotType(slot) != kValueTypeString)
        return nullptr;
    return reinterpret_cast<const char*>(m_slots[slot].bytes.GetData());
}

namespace {
static_assert(sizeof(uintptr_t) == 8, "stored references keep their mark above a 32-bit number");
// Selects the lower half, which holds the number; the inverse selects the mark.
const uintptr_t kStoredReferenceNumber = 0xFFFFFFFFu;

// The top bit, which no user-space address has, and the kind below it.
uintptr_t StoredReferenceMark(HUDAction::StoredReferenceKind kind)
{
    // Widened to 64 bits before the shift, which would otherwise push the mark out. Objects get
    // 0x8000000100000000 and users 0x8000000200000000; the added 1 keeps the first kind from being
    // the bare top bit.
    return uintptr_t(0x80000000u | (kind + 1u)) << 32;
}
} // namespace

// The result is a tagged number and must never be dereferenced. User 0 becomes 0x8000000200000000,
// which is not null; ReadStoredReference turns it back into 0.
const void* HUDAction::MakeStoredReference(StoredReferenceKind kind, uint32_t number)
{
    return reinterpret_cast<const void*>(StoredReferenceMark(kind) | number);
}

bool HUDAction::ReadStoredReference(const void* value, StoredReferenceKind kind, uint32_t& number)
{
    const uintptr_t raw = reinterpret_cast<uintptr_t>(value);
    // The whole upper half must match, so null, an ordinary address and a reference of the other
    // kind all fail. A number of 0 can be valid, so callers have to go by the returned flag.
    const bool marked = (raw & ~kStoredReferenceNumber) == StoredReferenceMark(kind);
    number = marked ? static_cast<uint32_t>(raw & kStoredReferenceNumber) : 0;
    return marked;
}

// Returns the stored bits as they are; a marked reference has to go through ReadStoredReference
// before it means anything.
const void* HUDAction::GetSlotPointer(uint32_t slot) const
{
    if (GetSlotType(slot) != kValueTypePointer)
        return nullptr;
    const void* value;
    std::memcpy(&value, m_slots[slot].bytes.GetData(), sizeof(value));
    return value;
}

} // namespace EngineCore
} // namespace Orrery

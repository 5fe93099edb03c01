// A HUD command program of a user's tree: its encoded command stream, the
// bracket that builds it, the readers that decode its tagged arguments and
// its eight value slots (call arguments and registers). HUD layer; created,
// registered and destroyed only through its HUDTree, which owns it. Command
// streams never leave memory, so pointer arguments keep their full width.
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class HUDActionInterpreter;
class HUDTree;

class HUDAction
{
public:
    // Value types of PushCommandArgument and of the value slots.
    enum ValueType : uint8_t
    {
        kValueTypeEmpty = 0,
        kValueTypeBoolean = 1,
        kValueTypeNumber = 2,
        kValueTypeString = 3,
        kValueTypePointer = 4
    };
    // Argument tags of the command stream; the builders write only 1, 8, 9,
    // 10 and 11, the readers accept them all.
    enum ArgumentTag : uint8_t
    {
        kArgumentBoolean = 1,
        kArgumentInt8 = 2,
        kArgumentUInt8 = 3,
        kArgumentInt16 = 4,
        kArgumentUInt16 = 5,
        kArgumentInt32 = 6,
        kArgumentUInt32 = 7,
        kArgumentFloat = 8,
        kArgumentString = 9,
        kArgumentPointer = 10,
        kArgumentRuntime = 11,
        kCommandEnd = 255
    };
    // Values a runtime argument names, resolved when it is read.
    enum RuntimeValue : uint8_t
    {
        kRuntimeValueLastClickedZoneObject = 1,
        kRuntimeValueLastClickedZoneID = 2,
        kRuntimeValueLastClickedScreenPointX = 3,
        kRuntimeValueLastClickedScreenPointY = 4,
        kRuntimeValueCurrentUserMainObject = 5,
        kRuntimeValueCurrentUserMainCamera = 6,
        kRuntimeValueCallArgument0 = 7,
        kRuntimeValueCallArgument3 = 10,
        kRuntimeValueCurrentCursorScreenPointX = 11,
        kRuntimeValueCurrentCursorScreenPointY = 12,
        kRuntimeValueCurrentUser = 13,
        kRuntimeValueRegister0 = 14,
        kRuntimeValueRegister3 = 17,
        kRuntimeValuePreviousCursorScreenPointX = 18,
        kRuntimeValuePreviousCursorScreenPointY = 19
    };
    // What the next argument of a variable list holds (the value types), or
    // the end of the list.
    enum ArgumentKind : uint8_t
    {
        kArgumentKindUnknown = 0,
        kArgumentKindEnd = 255
    };
    // The commands of the stream; bytes outside 2..68 are passed over.
    enum CommandType : uint8_t
    {
        kCommandTypeSetViewMode = 1,
        kCommandTypeCallAction = 2,
        kCommandTypeSendEventToObject = 3,
        kCommandTypeSendMetaEvent = 3,
        kCommandTypeSendMetaEventToObject = 3,
        kCommandTypeSetVisible = 4,
        kCommandTypeSetActive = 5,
        kCommandTypeSetFocus = 6,
        kCommandTypeSetPosition = 7,
        kCommandTypeSetSize = 8,
        kCommandTypeSetOpacity = 9,
        kCommandTypeInterpolatePosition = 10,
        kCommandTypeInterpolateSize = 11,
        kCommandTypeInterpolateOpacity = 12,
        kCommandTypeSleep = 13,
        kCommandTypeSetCursorVisible = 14,
        kCommandTypeStartTimer = 15,
        kCommandTypePauseTimer = 16,
        kCommandTypeStopTimer = 17,
        kCommandTypeSetCursorPosition = 18,
        kCommandTypePlayMovie = 19,
        kCommandTypePauseMovie = 20,
        kCommandTypeStopMovie = 21,
        kCommandTypeInterpolateProgressValue = 22,
        kCommandTypeSendEventToUser = 23,
        kCommandTypeSendMetaEventToUser = 23,
        kCommandTypeStopAction = 24,
        kCommandTypePlaySound = 25,
        kCommandTypeSetBackgroundColor = 26,
        kCommandTypeSetForegroundColor = 27,
        kCommandTypeSetBorderColor = 28,
        kCommandTypeSetLabelText = 29,
        kCommandTypeSetBackgroundImage = 30,
        kCommandTypeInterpolateBackgroundColor = 31,
        kCommandTypeInterpolateForegroundColor = 32,
        kCommandTypeInterpolateBorderColor = 33,
        kCommandTypeSetButtonText = 34,
        kCommandTypeSetEditText = 35,
        kCommandTypeEnterModalMode = 36,
        kCommandTypeLeaveModalMode = 37,
        kCommandTypeSetCheckText = 38,
        kCommandTypeSetCheckState = 39,
        kCommandTypeMatchScreenSpaceCenter = 40,
        kCommandTypeMatchScreenSpaceBottomLeftCorner = 41,
        kCommandTypeMatchScreenSpaceTopLeftCorner = 42,
        kCommandTypeMatchScreenSpaceBottomRightCorner = 43,
        kCommandTypeMatchScreenSpaceTopRightCorner = 44,
        kCommandTypeInterpolateWidth = 45,
        kCommandTypeInterpolateHeight = 46,
        kCommandTypeSetWidth = 47,
        kCommandTypeSetHeight = 48,
        kCommandTypeMatchScreenSpaceWidth = 49,
        kCommandTypeMatchScreenSpaceHeight = 50,
        kCommandTypeCopyEditTextToRegister = 51,
        kCommandTypeCopyTagToRegister = 52,
        kCommandTypeCopyCheckStateToRegister = 53,
        kCommandTypeCopyListItemTextToRegister = 54,
        kCommandTypeCopyListLastSelectedItemToRegister = 55,
        kCommandTypeCopyProgressValueToRegister = 56,
        kCommandTypeCopySliderValueToRegister = 57,
        kCommandTypeSetRotation = 58,
        kCommandTypeInterpolateRotation = 59,
        kCommandTypeSetBackgroundImageUVOffset = 60,
        kCommandTypeSetBackgroundImageUVScale = 61,
        kCommandTypeStopSound = 62,
        kCommandTypePauseSound = 63,
        kCommandTypeResumeSound = 64,
        kCommandTypePlaySoundLoop = 65,
        kCommandTypeRotate = 66,
        kCommandTypeRestart = 67,
        kCommandTypeFinishAction = 68
    };
    enum InterpolatorType : uint8_t
    {
        kInterpolatorTypeLinear = 1,
        kInterpolatorTypePower2 = 2,
        kInterpolatorTypePower3 = 3,
        kInterpolatorTypePower4 = 4,
        kInterpolatorTypeRoot2 = 5,
        kInterpolatorTypeRoot3 = 6,
        kInterpolatorTypeRoot4 = 7,
        kInterpolatorTypeSpring1 = 8,
        kInterpolatorTypeSpring6 = 13
    };
    enum : uint32_t
    {
        kSlotCount = 8,
        kCallArgumentCount = 4,
        // Slots 4 to 7 are the registers 0 to 3.
        kFirstRegisterSlot = 4
    };
    // One pushed value: the field of its type is read.
    struct Argument
    {
        uint8_t type = kValueTypeEmpty;
        bool boolean = false;
        float number = 0.0f;
        const char* string = nullptr; // zero-terminated; null pushes length 0
        const void* pointer = nullptr;
    };
    // The encoded commands and where the interpreter reads them.
    struct CommandBuffer
    {
        Buffer data;
        uint32_t readPosition = 0;
    };
    // A call argument or register: its type and its bytes.
    struct ValueSlot
    {
        uint8_t type = kValueTypeEmpty;
        Buffer bytes;
    };

    HUDAction() = default;
    HUDAction(const HUDAction&) = delete;
    HUDAction& operator=(const HUDAction&) = delete;

    HUDTree* GetTree() const { return m_tree; }
    void SetTree(HUDTree* tree) { m_tree = tree; }
    bool IsPaused() const { return (m_paused & 1) != 0; }
    void SetPaused(bool paused) { m_paused = paused ? 1 : 0; }
    bool IsWaiting() const { return (m_waiting & 1) != 0; }
    void SetWaiting(bool waiting) { m_waiting = waiting ? 1 : 0; }
    float GetElapsedTime() const { return m_elapsedTime; }
    void SetElapsedTime(float seconds) { m_elapsedTime = seconds; }
    uint8_t GetCallArgumentCount() const { return m_callArgumentCount; }
    void SetCallArgumentCount(uint8_t count) { m_callArgumentCount = count; }

    // Appends the type byte and unlocks the action for pushes; false only
    // when the buffer cannot grow.
    bool BeginCommand(uint8_t commandType);
    // Refused (message, false) while locked. Other value types append
    // nothing and still answer true.
    bool PushCommandArgument(const Argument& argument);
    // The identifier is stored unchecked; an unknown one reads as empty.
    bool PushCommandRuntimeArgument(uint8_t identifier);
    // Appends the end byte and locks the action again.
    void EndCommand();
    // The script's closing step; nothing to do yet.
    bool PostEndCommand() { return true; }
    bool IsUnlocked() const { return (m_unlocked & 1) != 0; }

    const Buffer& GetCommandBuffer() const { return m_commands.data; }
    bool HasCommands() const { return m_commands.data.GetSize() != 0; }
    uint32_t GetReadPosition() const { return m_commands.readPosition; }
    void SetReadPosition(uint32_t position) { m_commands.readPosition = position; }
    // Rewinds the program and clears waiting and paused; false when it holds
    // no commands.
    bool Restart();
    // In its tree's running actions; false without a tree.
    bool IsRunning() const;

    // Each reader decodes one argument at the read position and moves past
    // it; a tag the reader cannot use yields its empty value.
    float CommandRead_Number();
    bool CommandRead_Boolean();
    // Points into the command buffer (valid while it is unchanged); null for
    // a null or malformed string and for a pointer argument.
    const char* CommandRead_String();
    const void* CommandRead_Pointer();
    // Skips one argument of any tag.
    void CommandRead_Unknown();
    // The kind of the next argument without consuming it, or the end.
    uint8_t PeekArgumentKind() const;
    // The byte that far past the read position, or 0 past the stream.
    uint8_t PeekByte(uint32_t offset) const
    {
        const uint32_t position = m_commands.readPosition;
        const uint32_t size = m_commands.data.GetSize();
        return position < size && offset < size - position ? m_commands.data.GetData()[position + offset] : 0;
    }

    // The runtime forms consume the identifier byte.
    float ReadRuntimeNumber();
    bool ReadRuntimeBoolean();
    const char* ReadRuntimeString();
    const void* ReadRuntimePointer();

    // Runs from the read position as far as this frame allows (seconds);
    // finished is true once the end is reached (the program is then rewound)
    // or when there are no commands. True.
    bool Run(float dt, bool& finished);
    // Runs to the end at once: a waited-for call is finished first, a
    // restart counts as the end, and a program that still does not end is
    // left with a warning. Asked while the action's own run is under way
    // (it finishes itself, or others finish it back), that run goes on to
    // the end instead.
    void Finish();
    // The share of the remaining distance to move from elapsed e0 to e1 of
    // duration T (seconds); 0 for an unknown interpolator.
    static float ComputeInterpolationFactor(uint8_t type, float e0, float e1, float duration);

    // Slots 0 to 3 are the call arguments, 4 to 7 the registers. Writing
    // sets the type and replaces the bytes; false for a slot past the end or
    // when memory runs out (the slot is then empty).
    bool WriteSlot(uint32_t slot, const Argument& value);
    uint8_t GetSlotType(uint32_t slot) const { return slot < kSlotCount ? m_slots[slot].type : static_cast<uint8_t>(kValueTypeEmpty); }
    // The slot's value when it holds that type, else the empty value.
    float GetSlotNumber(uint32_t slot) const;
    bool GetSlotBoolean(uint32_t slot) const;
    const char* GetSlotString(uint32_t slot) const;
    const void* GetSlotPointer(uint32_t slot) const;

    // Scene objects and users stand in pointer arguments and slots as their
    // 32-bit serial number or id, marked in the upper half of the pointer-wide
    // field. The mark makes number 0 (the local user) differ from null, which
    // stays "no reference"; no address carries it (it is not a canonical
    // user-space address), so an address or stray bytes read as none. Each
    // kind has its own mark: a user never reads as the object of its number.
    enum StoredReferenceKind : uint8_t
    {
        kStoredObject,
        kStoredUser
    };
    static const void* MakeStoredReference(StoredReferenceKind kind, uint32_t number);
    // The number of a reference marked as that kind; false (number 0) for
    // anything else.
    static bool ReadStoredReference(const void* value, StoredReferenceKind kind, uint32_t& number);

private:
    friend class HUDActionInterpreter;

    bool RefuseLocked() const;
    uint8_t ReadByte();
    void ReadBytes(void* out, uint32_t count);
    void Skip(uint32_t count) { m_commands.readPosition += count; }
    // The slot that a runtime identifier names, or -1.
    static int32_t RuntimeSlot(uint8_t identifier);
    // Tag 9's characters: null for a null string or one that runs past the
    // buffer or is not terminated.
    const char* ReadStringPayload();

    CommandBuffer m_commands;
    ValueSlot m_slots[kSlotCount];
    float m_elapsedTime = 0.0f;
    uint8_t m_waiting = 0;
    uint8_t m_unlocked = 0;
    uint8_t m_paused = 0;
    uint8_t m_callArgumentCount = 0;
    // Where the command still open for pushes begins: a run stops there.
    uint32_t m_openCommandStart = 0;
    // Set while a run of this action is under way; a finish asked for then
    // is taken over by that run rather than reading the stream twice.
    uint8_t m_interpreting = 0;
    uint8_t m_finishRequested = 0;
    HUDTree* m_tree = nullptr;
};

} // namespace EngineCore
} // namespace Orrery

// A HUD command program of a user's tree: its encoded command stream and
// the bracket that builds it. HUD layer; created, registered and destroyed
// only through its HUDTree, which owns it. So far it holds what the tree and
// template instancing need: its owner, whether it is paused, the command
// buffer and its builders; the readers, value slots and the interpreter
// come with the action subsystem.
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class HUDTree;

class HUDAction
{
public:
    // Value types of PushCommandArgument.
    enum ValueType : uint8_t
    {
        kValueTypeEmpty = 0,
        kValueTypeBoolean = 1,
        kValueTypeNumber = 2,
        kValueTypeString = 3,
        kValueTypePointer = 4
    };
    // Argument tags of the command stream; the builders write only these.
    enum ArgumentTag : uint8_t
    {
        kArgumentBoolean = 1,
        kArgumentFloat = 8,
        kArgumentString = 9,
        kArgumentPointer = 10,
        kArgumentRuntime = 11,
        kCommandEnd = 255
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

    HUDAction() = default;
    HUDAction(const HUDAction&) = delete;
    HUDAction& operator=(const HUDAction&) = delete;

    HUDTree* GetTree() const { return m_tree; }
    void SetTree(HUDTree* tree) { m_tree = tree; }
    bool IsPaused() const { return m_paused; }
    void SetPaused(bool paused) { m_paused = paused; }

    // Appends the type byte and unlocks the action for pushes; false only
    // when the buffer cannot grow.
    bool BeginCommand(uint8_t commandType);
    // Refused (message, false) while locked. Pointers are stored in their
    // full width on this build; other value types append nothing.
    bool PushCommandArgument(const Argument& argument);
    bool PushCommandRuntimeArgument(uint8_t identifier);
    // Appends the end byte and locks the action again.
    void EndCommand();
    bool IsUnlocked() const { return m_unlocked; }

    const Buffer& GetCommandBuffer() const { return m_commands; }
    bool HasCommands() const { return m_commands.GetSize() != 0; }
    uint32_t GetReadPosition() const { return m_readPosition; }
    // Rewinds the program; false when it holds no commands.
    bool Restart();

private:
    bool RefuseLocked() const;

    Buffer m_commands;
    uint32_t m_readPosition = 0;
    HUDTree* m_tree = nullptr;
    bool m_unlocked = false;
    bool m_paused = false;
};

} // namespace EngineCore
} // namespace Orrery

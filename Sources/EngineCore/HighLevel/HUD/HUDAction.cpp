#include "HUDAction.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

bool HUDAction::BeginCommand(uint8_t commandType)
{
    if (!m_commands.AddData(1, &commandType))
        return false;
    m_unlocked = true;
    return true;
}

bool HUDAction::RefuseLocked() const
{
    if (m_unlocked)
        return false;
    Log::Message(kLogCategoryScripting, "HUD : Trying to push an argument into a locked action...");
    return true;
}

bool HUDAction::PushCommandArgument(const Argument& argument)
{
    if (RefuseLocked())
        return false;
    uint8_t tag;
    switch (argument.type)
    {
    case kValueTypeBoolean:
    {
        const uint8_t bytes[2] = {kArgumentBoolean, static_cast<uint8_t>(argument.boolean ? 1 : 0)};
        return m_commands.AddData(2, bytes);
    }
    case kValueTypeNumber:
        tag = kArgumentFloat;
        return m_commands.AddData(1, &tag) && m_commands.AddData(4, &argument.number);
    case kValueTypeString:
    {
        tag = kArgumentString;
        // The length counts the terminator; a null string has neither.
        const uint32_t length = argument.string ? static_cast<uint32_t>(std::strlen(argument.string)) + 1 : 0;
        return m_commands.AddData(1, &tag) && m_commands.AddData(4, &length) &&
               (length == 0 || m_commands.AddData(length, argument.string));
    }
    case kValueTypePointer:
        tag = kArgumentPointer;
        return m_commands.AddData(1, &tag) && m_commands.AddData(sizeof(argument.pointer), &argument.pointer);
    default:
        return true;
    }
}

bool HUDAction::PushCommandRuntimeArgument(uint8_t identifier)
{
    if (RefuseLocked())
        return false;
    const uint8_t bytes[2] = {kArgumentRuntime, identifier};
    return m_commands.AddData(2, bytes);
}

void HUDAction::EndCommand()
{
    const uint8_t end = kCommandEnd;
    m_commands.AddData(1, &end);
    m_unlocked = false;
}

bool HUDAction::Restart()
{
    if (!HasCommands())
        return false;
    m_readPosition = 0;
    m_paused = false;
    return true;
}

} // namespace EngineCore
} // namespace Orrery

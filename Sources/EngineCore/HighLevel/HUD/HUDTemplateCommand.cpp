// Command strings of template actions: "<N>" then argument groups
// "<T,L>" each followed by exactly L payload bytes. The text comes from
// files, so every length is held to what is left, and a group that does not
// parse ends the command there.
#include "HUDTemplate.h"

#include "HUDAction.h"
#include "HUDTree.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {

// The work buffer instance tags and payload texts are joined in.
const uint32_t kHUDTemplateTagCapacity = 1024;
const uint32_t kHUDTemplateNumberDigits = 16;

enum HUDTemplateArgumentType : uint32_t
{
    kHUDArgNumber = 1,
    kHUDArgString = 2,
    kHUDArgBoolean = 3,
    kHUDArgElement = 4,
    kHUDArgTimer = 5,
    kHUDArgAction = 6,
    kHUDArgNumber2 = 7,
    kHUDArgRuntime = 8
};

bool HUDTemplateIsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at pos, saturating; false when there is none.
bool HUDTemplateReadDigits(const char* text, uint32_t length, uint32_t& pos, uint32_t& value)
{
    const uint32_t start = pos;
    uint64_t v = 0;
    while (pos < length && HUDTemplateIsDigit(text[pos]))
    {
        v = v * 10 + static_cast<uint32_t>(text[pos] - '0');
        if (v > UINT32_MAX)
            v = UINT32_MAX;
        ++pos;
    }
    value = static_cast<uint32_t>(v);
    return pos != start;
}

// Passes over anything up to the stop character and past it; false when the
// text ends first or another group's '<' or '>' comes first.
bool HUDTemplateSkipTo(const char* text, uint32_t length, uint32_t& pos, char stop)
{
    while (pos < length && text[pos] != stop)
    {
        if (text[pos] == '<' || (stop == ',' && text[pos] == '>'))
            return false;
        ++pos;
    }
    if (pos >= length)
        return false;
    ++pos;
    return true;
}

// The payload's leading digits; 0 when it has none.
uint32_t HUDTemplatePayloadInteger(const char* payload, uint32_t length)
{
    uint32_t pos = 0, value = 0;
    HUDTemplateReadDigits(payload, length, pos, value);
    return value;
}

const void* HUDTemplateResolve(const HUDTree& tree, const char* prefix, uint32_t kind, const char* name,
                               uint32_t nameLength)
{
    String tag;
    if (!HUDTemplate::JoinInstanceTag(prefix, name, nameLength, tag))
        return nullptr;
    if (kind == kHUDArgElement)
        return tree.GetElement(tag.GetBuffer());
    if (kind == kHUDArgTimer)
        return tree.GetTimer(tag.GetBuffer());
    return tree.GetAction(tag.GetBuffer());
}

void HUDTemplatePushArgument(HUDAction& action, const HUDTree& tree, const char* prefix, uint32_t type,
                             const char* payload, uint32_t length)
{
    HUDAction::Argument argument;
    switch (type)
    {
    case kHUDArgNumber:
    case kHUDArgNumber2:
        // Strictly: a text that is not wholly a number is dropped, not
        // pushed as the number it begins with (or 0).
        if (!String::ParseFloat(payload, length < kHUDTemplateNumberDigits ? length : kHUDTemplateNumberDigits,
                                true, &argument.number))
            return;
        argument.type = HUDAction::kValueTypeNumber;
        break;
    case kHUDArgString:
    {
        char text[kHUDTemplateTagCapacity];
        const uint32_t kept = length < kHUDTemplateTagCapacity - 1 ? length : kHUDTemplateTagCapacity - 1;
        std::memcpy(text, payload, kept);
        text[kept] = 0;
        argument.type = HUDAction::kValueTypeString;
        argument.string = text;
        action.PushCommandArgument(argument);
        return;
    }
    case kHUDArgBoolean:
        argument.type = HUDAction::kValueTypeBoolean;
        argument.boolean = HUDTemplatePayloadInteger(payload, length) != 0;
        break;
    case kHUDArgElement:
    case kHUDArgTimer:
    case kHUDArgAction:
        argument.type = HUDAction::kValueTypePointer;
        argument.pointer = HUDTemplateResolve(tree, prefix, type, payload, length);
        break;
    case kHUDArgRuntime:
    {
        // Identifiers are one byte; a larger number names none.
        const uint32_t identifier = HUDTemplatePayloadInteger(payload, length);
        if (identifier <= 0xFF)
            action.PushCommandRuntimeArgument(static_cast<uint8_t>(identifier));
        return;
    }
    default:
        return;
    }
    action.PushCommandArgument(argument);
}

} // namespace

bool HUDTemplate::JoinInstanceTag(const char* prefix, const char* name, uint32_t nameLength, String& out)
{
    out.Empty();
    if (!prefix || !name)
        return false;
    // The name may hold a zero byte: the tag ends there, as a text would.
    const void* zero = std::memchr(name, 0, nameLength);
    if (zero)
        nameLength = static_cast<uint32_t>(static_cast<const char*>(zero) - name);
    const size_t prefixLength = std::strlen(prefix);
    if (prefixLength + 1 + nameLength + 1 > kHUDTemplateTagCapacity)
    {
        Log::WarningF(kLogCategoryNone, "HUD : instance tag of %u bytes is too long : '%.64s...'",
                      static_cast<uint32_t>(prefixLength + 1 + nameLength), prefix);
        return false;
    }
    char joined[kHUDTemplateTagCapacity];
    std::memcpy(joined, prefix, prefixLength);
    joined[prefixLength] = '.';
    std::memcpy(joined + prefixLength + 1, name, nameLength);
    joined[prefixLength + 1 + nameLength] = 0;
    out = joined;
    return true;
}

bool HUDTemplate::BuildCommand(const char* command, uint32_t length, HUDAction& action, const HUDTree& tree,
                               const char* prefix)
{
    if (!command)
        return false;
    uint32_t pos = 0, commandType = 0;
    if (length > 0 && command[0] == '<')
    {
        pos = 1;
        if (!HUDTemplateReadDigits(command, length, pos, commandType) || commandType > 0xFF ||
            !HUDTemplateSkipTo(command, length, pos, '>'))
            return false;
    }
    if (!action.BeginCommand(static_cast<uint8_t>(commandType)))
        return false;
    // Every pass consumes at least its "<T,L>", so the walk always ends.
    while (pos < length && command[pos] == '<')
    {
        ++pos;
        uint32_t type = 0, size = 0;
        if (!HUDTemplateReadDigits(command, length, pos, type) || !HUDTemplateSkipTo(command, length, pos, ',') ||
            !HUDTemplateReadDigits(command, length, pos, size) || !HUDTemplateSkipTo(command, length, pos, '>'))
            break;
        if (size > length - pos)
            size = length - pos;
        HUDTemplatePushArgument(action, tree, prefix, type, command + pos, size);
        pos += size;
    }
    action.EndCommand();
    return true;
}

} // namespace EngineCore
} // namespace Orrery

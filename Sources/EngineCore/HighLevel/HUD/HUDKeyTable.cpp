#include "HUDKeyTable.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Runs of consecutive key codes and the characters they type. The main row's
// digits come before the keypad's, so that a typed digit takes their codes.
const struct
{
    uint8_t first;
    const char16_t* characters;
} kRuns[] = {
    {0, u"abcdefghijklmnopqrstuvwxyz"},
    {36, u" "},
    {56, u"0123456789"},
    {66, u"0123456789"},
    {77, u",!:;<=>?@[]{}()_.#/\\$"},
    {98, u"\u20AC"},
    {99, u"&-+*'`\"|"},
    {107, u"\u00E8\u00E9\u00E0\u00E7\u00F9"},
    {114, u"%"},
};

// An ASCII box holds the euro sign as the byte of the Windows Latin page.
const char16_t kEuroSign = 0x20AC;
const uint8_t kEuroByte = 0x80;
// Capitals lie this far below their small letters, in ASCII and Latin-1.
const uint32_t kCaseOffset = 0x20;
const uint32_t kLatinCapitalFirst = 0xC0, kLatinCapitalLast = 0xDE, kMultiplicationSign = 0xD7;

char16_t CharacterOfKey(uint32_t keyCode)
{
    for (const auto& run : kRuns)
    {
        for (uint32_t i = 0; run.characters[i]; ++i)
        {
            if (run.first + i == keyCode)
                return run.characters[i];
        }
    }
    return 0;
}

bool KeyOfCharacter(uint32_t character, uint8_t& keyCode)
{
    for (const auto& run : kRuns)
    {
        for (uint32_t i = 0; run.characters[i]; ++i)
        {
            if (run.characters[i] == character)
            {
                keyCode = static_cast<uint8_t>(run.first + i);
                return true;
            }
        }
    }
    return false;
}

bool IsCapital(uint32_t character)
{
    return (character >= 'A' && character <= 'Z') ||
           (character >= kLatinCapitalFirst && character <= kLatinCapitalLast && character != kMultiplicationSign);
}
} // namespace

uint8_t HUDKeyTable::GetASCIIByte(uint32_t keyCode, bool shift)
{
    const char16_t character = CharacterOfKey(keyCode);
    if (character == kEuroSign)
        return kEuroByte;
    if (shift && character >= 'a' && character <= 'z')
        return static_cast<uint8_t>(character - kCaseOffset);
    return static_cast<uint8_t>(character);
}

bool HUDKeyTable::GetKeyCode(uint32_t character, uint8_t& keyCode)
{
    if (character == 0)
        return false;
    return KeyOfCharacter(IsCapital(character) ? character + kCaseOffset : character, keyCode);
}

} // namespace EngineCore
} // namespace Orrery

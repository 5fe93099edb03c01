// The characters the input device's key codes stand for, read both ways:
// the byte an ASCII edit box types for a key, and the code that goes with a
// character a keyboard typed. The HUD types by code; the platform layer
// gives each typed character its code from the same rows. HUD layer;
// constant data, any thread.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class HUDKeyTable
{
public:
    // The code of a typed character that has none of its own (ñ, ê, ^): the
    // character still reaches a UTF-8 edit box; an ASCII one types nothing.
    static const uint8_t kKeyCodeOtherCharacter = 255;

    // The byte an ASCII edit box inserts for a key code: a letter small, or
    // capital with shift; 0 for a code that types nothing there.
    static uint8_t GetASCIIByte(uint32_t keyCode, bool shift);
    // The code of a typed character: letters whatever their case (the five
    // accented ones too), digits by the main row's codes; false for a
    // character without a code of its own.
    static bool GetKeyCode(uint32_t character, uint8_t& keyCode);
};

} // namespace EngineCore
} // namespace Orrery

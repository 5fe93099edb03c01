#include "HostKeyboard.h"

#include "EngineCore/HighLevel/HUD/HUDKeyTable.h"
#include "EngineCore/LowLevel/Core/UTF8.h"

namespace Orrery {
namespace Platform {

namespace {
using EngineCore::HUDKeyTable;

// The input device's key codes: letters, digits and function keys in runs.
const uint8_t kKeyCodeA = 0, kKeyCode0 = 56, kKeyCodeKeypad0 = 66, kKeyCodeF1 = 44;
const int kFunctionKeys = 12;
const int kDigits = 10;

// Keys with a code whatever they type (most type nothing), by what SDL
// calls them.
const struct
{
    SDL_Keycode sym;
    uint8_t code;
} kNamedKeys[] = {
    {SDLK_UP, 30},       {SDLK_DOWN, 31},     {SDLK_RIGHT, 32},    {SDLK_LEFT, 33},       {SDLK_ESCAPE, 34},
    {SDLK_RETURN, 35},   {SDLK_KP_ENTER, 35}, {SDLK_SPACE, 36},    {SDLK_PAGEUP, 37},     {SDLK_PAGEDOWN, 38},
    {SDLK_HOME, 39},     {SDLK_END, 40},      {SDLK_INSERT, 41},   {SDLK_DELETE, 42},     {SDLK_TAB, 43},
    {SDLK_LCTRL, 26},    {SDLK_RCTRL, 27},    {SDLK_LSHIFT, 28},   {SDLK_RSHIFT, 29},     {SDLK_LALT, 112},
    {SDLK_RALT, 113},    {SDLK_BACKSPACE, 76}, {SDLK_MENU, 115},   {SDLK_APPLICATION, 115},
};

// What each keypad digit does while it types no digit (Num Lock off);
// SDLK_UNKNOWN for the 5, which does nothing then.
const SDL_Keycode kKeypadNavigation[kDigits] = {SDLK_INSERT, SDLK_END,   SDLK_DOWN, SDLK_PAGEDOWN, SDLK_LEFT,
                                                SDLK_UNKNOWN, SDLK_RIGHT, SDLK_HOME, SDLK_UP,       SDLK_PAGEUP};

bool CodeOfNamedKey(SDL_Keycode sym, uint8_t& code)
{
    for (const auto& named : kNamedKeys)
    {
        if (named.sym == sym)
        {
            code = named.code;
            return true;
        }
    }
    return false;
}

// The code of a key by what it is, whatever it types: letters and digits by
// their unshifted symbol (Ctrl+C is C), function keys, the named keys.
bool CodeOfKey(SDL_Keycode sym, uint8_t& code)
{
    if (sym >= SDLK_a && sym <= SDLK_z)
        code = static_cast<uint8_t>(kKeyCodeA + (sym - SDLK_a));
    else if (sym >= SDLK_0 && sym <= SDLK_9)
        code = static_cast<uint8_t>(kKeyCode0 + (sym - SDLK_0));
    else if (sym >= SDLK_F1 && sym < SDLK_F1 + kFunctionKeys)
        code = static_cast<uint8_t>(kKeyCodeF1 + (sym - SDLK_F1));
    else
        return CodeOfNamedKey(sym, code);
    return true;
}

// The keypad digit of a scancode (SDL numbers 1 to 9 in a run, then 0);
// -1 for another key.
int KeypadDigit(SDL_Scancode scancode)
{
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return static_cast<int>(scancode - SDL_SCANCODE_KP_1) + 1;
    return scancode == SDL_SCANCODE_KP_0 ? 0 : -1;
}

// The code a press goes with: the keypad's digits keep codes of their own;
// a press that typed a character goes with that character's code (Shift+2
// typing '@' is the '@' key, as an ASCII edit box takes it), or with the
// code of a character without one when it has none ('^', a dead key's
// 'ê'): never with its key's, which would type another character. A press
// that typed nothing is its key (Ctrl+C is C, the arrows, F-keys, Return).
// False: a key without a code that typed nothing (a dead key's own press,
// Caps Lock).
bool CodeOfPress(const SDL_Keysym& key, uint32_t character, uint8_t& code)
{
    const int digit = KeypadDigit(key.scancode);
    if (digit >= 0 && character == static_cast<uint32_t>('0' + digit))
    {
        code = static_cast<uint8_t>(kKeyCodeKeypad0 + digit);
        return true;
    }
    if (character != 0)
    {
        if (!HUDKeyTable::GetKeyCode(character, code))
            code = HUDKeyTable::kKeyCodeOtherCharacter;
        return true;
    }
    if (digit >= 0)
        return CodeOfNamedKey(kKeypadNavigation[digit], code);
    if (key.scancode == SDL_SCANCODE_KP_PERIOD)
        return CodeOfNamedKey(SDLK_DELETE, code);
    return CodeOfKey(key.sym, code);
}

// The first character of text; 0 for none.
uint32_t FirstCharacter(const char* text, int& length)
{
    uint32_t character = 0;
    length = EngineCore::DecodeUTF8(reinterpret_cast<const unsigned char*>(text), &character);
    return character;
}

HostWindowEvent KeyEvent(HostWindowEvent::Kind kind, uint8_t code, uint32_t character)
{
    HostWindowEvent event;
    event.kind = kind;
    event.key = code;
    event.character = character;
    return event;
}
} // namespace

bool HostKeyboard::Feed(const SDL_Event& event, std::vector<HostWindowEvent>& out)
{
    if (event.type == SDL_TEXTINPUT)
    {
        if (m_pending)
            Resolve(event.text.text, out);
        else
            TypeAlone(event.text.text, out);
        HostWindowEvent text;
        text.kind = HostWindowEvent::kText;
        text.text = event.text.text;
        out.push_back(text);
        return true;
    }
    // Whatever comes next, the waiting press typed nothing.
    Flush(out);
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)
        return false;
    const SDL_Keysym& key = event.key.keysym;
    if (static_cast<unsigned>(key.scancode) >= static_cast<unsigned>(SDL_NUM_SCANCODES))
        return true;
    HeldKey& held = m_held[key.scancode];
    if (event.type == SDL_KEYUP)
    {
        // The code goes up with the last key that holds it.
        if (held.held && --m_holders[held.code] == 0)
            out.push_back(KeyEvent(HostWindowEvent::kKeyUp, held.code, held.character));
        held = HeldKey();
        return true;
    }
    if (m_fieldInput && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER))
        out.push_back(KeyEvent(HostWindowEvent::kKeyReturn, 0, 0));
    else if (m_fieldInput && key.sym == SDLK_BACKSPACE)
        out.push_back(KeyEvent(HostWindowEvent::kKeyBackspace, 0, 0));
    m_pending = true;
    // The server's repeats of a held key, and a press of a key already down
    // (its release lost to another window), are no new press: they type.
    m_pendingRepeat = event.key.repeat != 0 || held.held;
    m_pendingKey = key;
    return true;
}

void HostKeyboard::Flush(std::vector<HostWindowEvent>& out)
{
    if (m_pending)
        Resolve(nullptr, out);
}

void HostKeyboard::Reset()
{
    for (HeldKey& held : m_held)
        held = HeldKey();
    for (uint16_t& holders : m_holders)
        holders = 0;
    m_pending = false;
}

void HostKeyboard::Resolve(const char* text, std::vector<HostWindowEvent>& out)
{
    m_pending = false;
    int length = 0;
    const uint32_t character = text ? FirstCharacter(text, length) : 0;
    HeldKey& held = m_held[m_pendingKey.scancode];
    if (m_pendingRepeat)
    {
        // Typing again what the key types now, under its press's code, so
        // that the input device takes it for the key held, not a new press.
        if (held.held)
            out.push_back(KeyEvent(HostWindowEvent::kKeyRepeat, held.code, character));
        return;
    }
    uint8_t code = 0;
    if (!CodeOfPress(m_pendingKey, character, code))
        return;
    held.held = true;
    held.code = code;
    held.character = character;
    // Another key already holds the code: it types, as that key's repeat
    // would, and its release waits for the other's.
    const bool first = m_holders[code]++ == 0;
    out.push_back(KeyEvent(first ? HostWindowEvent::kKeyDown : HostWindowEvent::kKeyRepeat, code, character));
}

// Text that no press typed (an input method's, or a key the X server has no
// scancode for): each character is a press and release of its own, or
// typing under its code while a key holds it.
void HostKeyboard::TypeAlone(const char* text, std::vector<HostWindowEvent>& out)
{
    int length = 0;
    for (const char* at = text; *at; at += length)
    {
        const uint32_t character = FirstCharacter(at, length);
        if (length == 0)
            return;
        uint8_t code = 0;
        if (!HUDKeyTable::GetKeyCode(character, code))
            code = HUDKeyTable::kKeyCodeOtherCharacter;
        // Under a code a key holds it only types: that key's release ends it.
        if (m_holders[code] > 0)
        {
            out.push_back(KeyEvent(HostWindowEvent::kKeyRepeat, code, character));
            continue;
        }
        out.push_back(KeyEvent(HostWindowEvent::kKeyDown, code, character));
        out.push_back(KeyEvent(HostWindowEvent::kKeyUp, code, character));
    }
}

} // namespace Platform
} // namespace Orrery

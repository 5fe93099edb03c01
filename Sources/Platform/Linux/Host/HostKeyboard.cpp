#include "HostKeyboard.h"

#include "EngineCore/LowLevel/Core/UTF8.h"

namespace Orrery {
namespace Platform {

namespace {
// The input device's key codes: letters, digits and function keys in runs.
const uint8_t kKeyCodeA = 0, kKeyCode0 = 56, kKeyCodeKeypad0 = 66, kKeyCodeF1 = 44, kKeyCodeSpace = 36;
const int kFunctionKeys = 12;
const int kLetters = 26, kDigits = 10;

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

// The characters with a code of their own beyond letters, digits and space:
// two runs of punctuation, the euro sign, five accented letters and '%'.
const char kPunctuation[] = ",!:;<=>?@[]{}()_.#/\\$";
const uint8_t kKeyCodePunctuation = 77;
const char kSymbols[] = "&-+*'`\"|";
const uint8_t kKeyCodeSymbols = 99;
const uint32_t kEuroSign = 0x20AC;
const uint8_t kKeyCodeEuroSign = 98;
const uint16_t kAccented[] = {0xE8, 0xE9, 0xE0, 0xE7, 0xF9};
const uint8_t kKeyCodeAccented = 107;
// Latin-1's capitals lie this far below their small letters.
const uint16_t kLatinCaseOffset = 0x20;
const uint8_t kKeyCodePercent = 114;

// What each keypad digit does while it types no digit (Num Lock off);
// SDLK_UNKNOWN for the 5, which does nothing then.
const SDL_Keycode kKeypadNavigation[kDigits] = {SDLK_INSERT, SDLK_END,   SDLK_DOWN, SDLK_PAGEDOWN, SDLK_LEFT,
                                                SDLK_UNKNOWN, SDLK_RIGHT, SDLK_HOME, SDLK_UP,       SDLK_PAGEUP};

// The code of an ASCII character in a run of codes that starts at first.
bool CodeInRun(const char* run, uint8_t first, uint32_t character, uint8_t& code)
{
    for (uint32_t i = 0; character < 0x80 && run[i]; ++i)
    {
        if (static_cast<uint32_t>(run[i]) == character)
        {
            code = static_cast<uint8_t>(first + i);
            return true;
        }
    }
    return false;
}

// The five accented letters, small or capital.
bool CodeOfAccented(uint32_t character, uint8_t& code)
{
    for (uint32_t i = 0; i < sizeof(kAccented) / sizeof(kAccented[0]); ++i)
    {
        if (character == kAccented[i] || character + kLatinCaseOffset == kAccented[i])
        {
            code = static_cast<uint8_t>(kKeyCodeAccented + i);
            return true;
        }
    }
    return false;
}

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
// otherwise what it typed decides (Shift+2 typing '@' is the '@' key, as an
// ASCII edit box takes it), then the key itself (a dead key's 'e' typing
// 'ê' is E; Ctrl+C types nothing and is C). False: a key without a code
// that typed nothing (a dead key's own press, Caps Lock).
bool CodeOfPress(const SDL_Keysym& key, uint32_t character, uint8_t& code)
{
    const int digit = KeypadDigit(key.scancode);
    if (digit >= 0 && character == static_cast<uint32_t>('0' + digit))
    {
        code = static_cast<uint8_t>(kKeyCodeKeypad0 + digit);
        return true;
    }
    if (digit >= 0 && character == 0)
        return CodeOfNamedKey(kKeypadNavigation[digit], code);
    if (key.scancode == SDL_SCANCODE_KP_PERIOD && character == 0)
        return CodeOfNamedKey(SDLK_DELETE, code);
    if (character != 0 && HostKeyboard::CodeOfCharacter(character, code))
        return true;
    if (CodeOfKey(key.sym, code))
        return true;
    code = HostKeyboard::kKeyCodeOtherCharacter;
    return character != 0;
}

// The first character of text; 0 for none, or for one beyond the input
// device's 16 bits.
uint32_t FirstCharacter(const char* text, int& length)
{
    uint32_t character = 0;
    length = EngineCore::DecodeUTF8(reinterpret_cast<const unsigned char*>(text), &character);
    return character <= 0xFFFF ? character : 0;
}

HostWindowEvent KeyEvent(HostWindowEvent::Kind kind, uint8_t code, uint16_t character)
{
    HostWindowEvent event;
    event.kind = kind;
    event.key = code;
    event.character = character;
    return event;
}
} // namespace

bool HostKeyboard::CodeOfCharacter(uint32_t character, uint8_t& code)
{
    if (character >= 'a' && character < 'a' + kLetters)
        code = static_cast<uint8_t>(kKeyCodeA + (character - 'a'));
    else if (character >= 'A' && character < 'A' + kLetters)
        code = static_cast<uint8_t>(kKeyCodeA + (character - 'A'));
    else if (character >= '0' && character < '0' + kDigits)
        code = static_cast<uint8_t>(kKeyCode0 + (character - '0'));
    else if (character == ' ')
        code = kKeyCodeSpace;
    else if (character == '%')
        code = kKeyCodePercent;
    else if (character == kEuroSign)
        code = kKeyCodeEuroSign;
    else
        return CodeInRun(kPunctuation, kKeyCodePunctuation, character, code) ||
               CodeInRun(kSymbols, kKeyCodeSymbols, character, code) || CodeOfAccented(character, code);
    return true;
}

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
        if (held.held)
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
    // (its release lost to another window), are no new press.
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
    m_pending = false;
}

void HostKeyboard::Resolve(const char* text, std::vector<HostWindowEvent>& out)
{
    m_pending = false;
    if (m_pendingRepeat)
        return;
    int length = 0;
    const uint32_t character = text ? FirstCharacter(text, length) : 0;
    uint8_t code = 0;
    if (!CodeOfPress(m_pendingKey, character, code))
        return;
    HeldKey& held = m_held[m_pendingKey.scancode];
    held.held = true;
    held.code = code;
    held.character = static_cast<uint16_t>(character);
    out.push_back(KeyEvent(HostWindowEvent::kKeyDown, code, held.character));
}

// Text that no press typed (an input method's, or a key the X server has no
// scancode for): each character is a press and release of its own.
void HostKeyboard::TypeAlone(const char* text, std::vector<HostWindowEvent>& out)
{
    int length = 0;
    for (const char* at = text; *at; at += length)
    {
        const uint32_t character = FirstCharacter(at, length);
        if (length == 0)
            return;
        if (character == 0)
            continue;
        uint8_t code = 0;
        if (!CodeOfCharacter(character, code))
            code = kKeyCodeOtherCharacter;
        out.push_back(KeyEvent(HostWindowEvent::kKeyDown, code, static_cast<uint16_t>(character)));
        out.push_back(KeyEvent(HostWindowEvent::kKeyUp, code, static_cast<uint16_t>(character)));
    }
}

} // namespace Platform
} // namespace Orrery

#include "Platform/Linux/Host/Input/HostKeyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Orrery::Platform::HostKeyboard;
using Orrery::Platform::HostWindowEvent;

// SDL's events as its X11 driver queues them: a press, the text it typed
// right behind it, a release.
SDL_Event Key(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint8 repeat = 0)
{
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = type;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = sym;
    event.key.repeat = repeat;
    return event;
}

SDL_Event Text(const char* text)
{
    SDL_Event event;
    std::memset(&event, 0, sizeof(event));
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    return event;
}

// What the window hands on, one word each: "down CODE CHARACTER", "repeat
// CODE CHARACTER", "up CODE CHARACTER", "text TEXT", "return", "backspace".
std::vector<std::string> Feed(HostKeyboard& keyboard, const std::vector<SDL_Event>& events)
{
    std::vector<std::string> said;
    std::vector<HostWindowEvent> out;
    auto tell = [&] {
        for (const HostWindowEvent& e : out)
        {
            if (e.kind == HostWindowEvent::kKeyDown || e.kind == HostWindowEvent::kKeyRepeat ||
                e.kind == HostWindowEvent::kKeyUp)
                said.push_back(std::string(e.kind == HostWindowEvent::kKeyDown     ? "down "
                                           : e.kind == HostWindowEvent::kKeyRepeat ? "repeat "
                                                                                   : "up ") +
                               std::to_string(e.key) + " " + std::to_string(e.character));
            else if (e.kind == HostWindowEvent::kText)
                said.push_back(std::string("text ") + e.text);
            else
                said.push_back(e.kind == HostWindowEvent::kKeyReturn ? "return" : "backspace");
        }
        out.clear();
    };
    for (const SDL_Event& event : events)
    {
        EXPECT_TRUE(keyboard.Feed(event, out));
        tell();
    }
    keyboard.Flush(out);
    tell();
    return said;
}

// Each key with the code the input device gives what it typed, and the
// character as the layout typed it (SDL's text), whatever key typed it. A
// character without a code of its own took its key's (Shift+6's '^' went as
// 6, a dead key's 'ê' as E), and an ASCII edit box typed the key's.
TEST(HostKeyboardTest, APressGoesWithTheCodeAndCharacterOfWhatItTyped)
{
    const struct
    {
        const char* what;
        std::vector<SDL_Event> events;
        std::vector<std::string> said;
    } cases[] = {
        {"a", {Key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a), Text("a"), Key(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a)},
         {"down 0 97", "text a", "up 0 97"}},
        {"Shift+b",
         {Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), Key(SDL_KEYDOWN, SDL_SCANCODE_B, SDLK_b), Text("B"),
          Key(SDL_KEYUP, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), Key(SDL_KEYUP, SDL_SCANCODE_B, SDLK_b)},
         {"down 28 0", "down 1 66", "text B", "up 28 0", "up 1 66"}},
        // A US Shift+2 and a German AltGr+Q both type the at sign: its code.
        {"Shift+2", {Key(SDL_KEYDOWN, SDL_SCANCODE_2, SDLK_2), Text("@")}, {"down 85 64", "text @"}},
        {"AltGr+q",
         {Key(SDL_KEYDOWN, SDL_SCANCODE_RALT, SDLK_RALT), Key(SDL_KEYDOWN, SDL_SCANCODE_Q, SDLK_q), Text("@")},
         {"down 113 0", "down 85 64", "text @"}},
        {"AltGr+e", {Key(SDL_KEYDOWN, SDL_SCANCODE_E, SDLK_e), Text("\xE2\x82\xAC")}, {"down 98 8364", "text €"}},
        {"punctuation",
         {Key(SDL_KEYDOWN, SDL_SCANCODE_PERIOD, SDLK_PERIOD), Text("."), Key(SDL_KEYDOWN, SDL_SCANCODE_COMMA, SDLK_COMMA),
          Text(","), Key(SDL_KEYDOWN, SDL_SCANCODE_MINUS, SDLK_MINUS), Text("-"), Key(SDL_KEYDOWN, SDL_SCANCODE_5, SDLK_5),
          Text("%"), Key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE), Text(" ")},
         {"down 93 46", "text .", "down 77 44", "text ,", "down 100 45", "text -", "down 114 37", "text %",
          "down 36 32", "text  "}},
        // The French keyboard's é and its capital share the key's code.
        {"é", {Key(SDL_KEYDOWN, SDL_SCANCODE_2, 0xE9), Text("é")}, {"down 108 233", "text é"}},
        {"É", {Key(SDL_KEYDOWN, SDL_SCANCODE_2, 0xE9), Text("É")}, {"down 108 201", "text É"}},
        // A dead key types nothing; the letter after it types an accented
        // letter without a code of its own, as does the US Shift+6.
        {"dead ^ then e",
         {Key(SDL_KEYDOWN, SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET), Key(SDL_KEYUP, SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET),
          Key(SDL_KEYDOWN, SDL_SCANCODE_E, SDLK_e), Text("ê"), Key(SDL_KEYUP, SDL_SCANCODE_E, SDLK_e)},
         {"down 255 234", "text ê", "up 255 234"}},
        {"Shift+6",
         {Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), Key(SDL_KEYDOWN, SDL_SCANCODE_6, SDLK_6), Text("^")},
         {"down 28 0", "down 255 94", "text ^"}},
        {"ß", {Key(SDL_KEYDOWN, SDL_SCANCODE_MINUS, 0xDF), Text("ß")}, {"down 255 223", "text ß"}},
        // A character past 16 bits is a character without a code, and goes
        // whole.
        {"emoji", {Key(SDL_KEYDOWN, SDL_SCANCODE_Q, SDLK_q), Text("\xF0\x9F\x98\x80")},
         {"down 255 128512", "text \xF0\x9F\x98\x80"}},
        // A letter without a code of its own or of its key.
        {"ñ", {Key(SDL_KEYDOWN, SDL_SCANCODE_SEMICOLON, 0xF1), Text("ñ")}, {"down 255 241", "text ñ"}},
        {"Ctrl+c", {Key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL), Key(SDL_KEYDOWN, SDL_SCANCODE_C, SDLK_c)},
         {"down 26 0", "down 2 0"}},
        // The keypad's digits, with Num Lock and without.
        {"keypad 1", {Key(SDL_KEYDOWN, SDL_SCANCODE_KP_1, SDLK_KP_1), Text("1")}, {"down 67 49", "text 1"}},
        {"keypad 0", {Key(SDL_KEYDOWN, SDL_SCANCODE_KP_0, SDLK_KP_0), Text("0")}, {"down 66 48", "text 0"}},
        {"keypad 8 as up", {Key(SDL_KEYDOWN, SDL_SCANCODE_KP_8, SDLK_KP_8)}, {"down 30 0"}},
        {"keypad . as delete", {Key(SDL_KEYDOWN, SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD)}, {"down 42 0"}},
        {"keypad enter", {Key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, {"down 35 0"}},
        {"F12 and Menu",
         {Key(SDL_KEYDOWN, SDL_SCANCODE_F12, SDLK_F12), Key(SDL_KEYDOWN, SDL_SCANCODE_APPLICATION, SDLK_APPLICATION)},
         {"down 55 0", "down 115 0"}},
        // Keys with no code that type nothing.
        {"Caps Lock", {Key(SDL_KEYDOWN, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK)}, {}},
        // Text that no press typed (an input method's, a key without a
        // scancode): each character a press and release, one past 16 bits
        // too.
        {"text alone", {Text("é!\xF0\x9F\x98\x80")},
         {"down 108 233", "up 108 233", "down 78 33", "up 78 33", "down 255 128512", "up 255 128512",
          "text é!\xF0\x9F\x98\x80"}},
    };
    for (const auto& c : cases)
    {
        HostKeyboard keyboard;
        EXPECT_EQ(Feed(keyboard, c.events), c.said) << c.what;
    }
}

// The server's repeats are no press but typing: each goes with its press's
// code and what it typed itself; a release carries its press's code and
// character, whatever changed since, and a release without a press goes
// nowhere. A held key typed once: its repeats went only as text.
TEST(HostKeyboardTest, RepeatsTypeUnderTheirPressAndAReleaseMatchesItsPress)
{
    HostKeyboard keyboard;
    std::vector<SDL_Event> held = {Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)};
    std::vector<std::string> said = {"down 76 0"};
    for (int i = 0; i < 50; ++i)
    {
        held.push_back(Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 1));
        said.push_back("repeat 76 0");
    }
    held.push_back(Key(SDL_KEYUP, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
    said.push_back("up 76 0");
    EXPECT_EQ(Feed(keyboard, held), said);

    EXPECT_EQ(Feed(keyboard, {Key(SDL_KEYDOWN, SDL_SCANCODE_1, SDLK_1), Text("!"),
                              Key(SDL_KEYDOWN, SDL_SCANCODE_1, SDLK_1, 1), Text("!"),
                              // A second press of a key still down, as after a
                              // release another window took.
                              Key(SDL_KEYDOWN, SDL_SCANCODE_1, SDLK_1), Text("1"), Key(SDL_KEYUP, SDL_SCANCODE_1, SDLK_1),
                              Key(SDL_KEYUP, SDL_SCANCODE_1, SDLK_1), Key(SDL_KEYUP, SDL_SCANCODE_Z, SDLK_z)}),
              (std::vector<std::string>{"down 78 33", "text !", "repeat 78 33", "text !", "repeat 78 49", "text 1",
                                        "up 78 33"}));

    // A key without a code that typed nothing repeats nothing either.
    EXPECT_TRUE(Feed(keyboard, {Key(SDL_KEYDOWN, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK),
                                Key(SDL_KEYDOWN, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, 1)})
                    .empty());

    // Gone with the video system: a release after it belongs to no press.
    Feed(keyboard, {Key(SDL_KEYDOWN, SDL_SCANCODE_X, SDLK_x), Text("x")});
    keyboard.Reset();
    EXPECT_TRUE(Feed(keyboard, {Key(SDL_KEYUP, SDL_SCANCODE_X, SDLK_x)}).empty());
}

// Two keys of one code (the main and keypad minus) held across each other
// were two presses: the main key's release let the code go up, and the
// keypad key's next repeat came as a press. The code is one press from the
// first key down to the last up; the other key and its repeats type.
TEST(HostKeyboardTest, KeysOfOneCodeAreOnePressAndOneRelease)
{
    HostKeyboard keyboard;
    EXPECT_EQ(Feed(keyboard, {Key(SDL_KEYDOWN, SDL_SCANCODE_MINUS, SDLK_MINUS), Text("-"),
                              Key(SDL_KEYDOWN, SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS), Text("-"),
                              Key(SDL_KEYUP, SDL_SCANCODE_MINUS, SDLK_MINUS),
                              Key(SDL_KEYDOWN, SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 1), Text("-"),
                              // Text alone under the held code only types.
                              Text("-"), Key(SDL_KEYUP, SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS),
                              Key(SDL_KEYDOWN, SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS), Text("-")}),
              (std::vector<std::string>{"down 100 45", "text -", "repeat 100 45", "text -", "repeat 100 45", "text -",
                                        "repeat 100 45", "text -", "up 100 45", "down 100 45", "text -"}));
}

// While the keyboard's field takes the text, return and backspace also come
// as its own keys, repeats included; the events of other kinds are not the
// keyboard's, and a press waiting for its text goes before them.
TEST(HostKeyboardTest, TheFieldGetsReturnAndBackspaceAndOtherEventsKeepTheirPlace)
{
    HostKeyboard keyboard;
    keyboard.SetFieldInput(true);
    EXPECT_EQ(Feed(keyboard, {Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE),
                              Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 1),
                              Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN)}),
              (std::vector<std::string>{"backspace", "down 76 0", "backspace", "repeat 76 0", "return", "down 35 0"}));
    keyboard.SetFieldInput(false);
    // Return let go first: the keypad's Enter, a key of its code, would
    // only type under it.
    EXPECT_EQ(Feed(keyboard, {Key(SDL_KEYUP, SDL_SCANCODE_RETURN, SDLK_RETURN),
                              Key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}),
              (std::vector<std::string>{"up 35 0", "down 35 0"}));

    std::vector<HostWindowEvent> out;
    ASSERT_TRUE(keyboard.Feed(Key(SDL_KEYDOWN, SDL_SCANCODE_TAB, SDLK_TAB), out));
    EXPECT_TRUE(out.empty()) << "it waits for its text";
    SDL_Event motion;
    std::memset(&motion, 0, sizeof(motion));
    motion.type = SDL_MOUSEMOTION;
    EXPECT_FALSE(keyboard.Feed(motion, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, HostWindowEvent::kKeyDown);
    EXPECT_EQ(out[0].key, 43);
}

} // namespace

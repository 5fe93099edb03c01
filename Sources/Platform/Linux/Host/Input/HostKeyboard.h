// The window's keyboard as the engine's input device takes it: SDL2's key
// events (what went down and up) and text events (what the layout typed)
// become presses and releases with the engine's key code and the character
// typed. A press waits for the text SDL queues right behind it, so that
// Shift, AltGr, dead keys and other layouts give their own character; an
// auto-repeat is no new press but typing (kKeyRepeat), and a release carries
// what its press carried. Keys that share a code (the main and keypad minus)
// are one press, from the first down to the last up.
// Platform layer; one per process, owned by the window's event pump, main
// thread only.
#pragma once

#include "../Display/HostWindow.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

namespace Orrery {
namespace Platform {

class HostKeyboard
{
public:
    // Appends to out what event means for the window; false for an event
    // that is not the keyboard's. A press is appended only once the event
    // after it is fed (or Flush), as that may be the text it typed.
    bool Feed(const SDL_Event& event, std::vector<HostWindowEvent>& out);
    // The pump is over: a press still waiting for its text goes without.
    void Flush(std::vector<HostWindowEvent>& out);
    // While the keyboard field takes the text, return and backspace also
    // come as kKeyReturn and kKeyBackspace, repeats included.
    void SetFieldInput(bool on) { m_fieldInput = on; }
    // Every key up and nothing waiting (the video system went).
    void Reset();

private:
    struct HeldKey
    {
        bool held = false;
        uint8_t code = 0;
        uint32_t character = 0;
    };
    enum : uint32_t
    {
        kCodeCount = 256
    };

    void Resolve(const char* text, std::vector<HostWindowEvent>& out);
    void TypeAlone(const char* text, std::vector<HostWindowEvent>& out);

    HeldKey m_held[SDL_NUM_SCANCODES];
    // How many held keys hold each code.
    uint16_t m_holders[kCodeCount] = {};
    // The press fed last, until the event after it says what it typed.
    bool m_pending = false;
    bool m_pendingRepeat = false;
    SDL_Keysym m_pendingKey = {};
    bool m_fieldInput = false;
};

} // namespace Platform
} // namespace Orrery

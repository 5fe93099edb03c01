// The hidden text field behind the virtual keyboard on Linux: it holds the
// text the user types and posts a text-did-change notification (object: the
// field) after each change. In a windowed run the first responder takes the
// SDL2 window's text input (typed text, backspace, return); tests type into
// it through the same calls. Made by the OpenGL ES view, which owns it; main
// thread only.
#pragma once

#include <string>

namespace Orrery {
namespace Platform {

class HostView;

class HostTextField
{
public:
    static const char* const kTextDidChange;
    // The delegate's answer to the return key.
    typedef bool (*ShouldReturn)(HostTextField* field, void* userData);

    // Null when out of memory.
    static HostTextField* Create(float x, float y, float width, float height);
    // Resigns first responder and leaves its superview first.
    static void Destroy(HostTextField* field);

    HostView* GetView() const { return m_view; }
    void SetHidden(bool hidden) { m_hidden = hidden; }
    bool IsHidden() const { return m_hidden; }
    void SetReturnKeyDone();
    void SetAutocapitalization(bool on) { m_autocapitalization = on; }
    void SetAutocorrection(bool on) { m_autocorrection = on; }
    bool IsAutocapitalization() const { return m_autocapitalization; }
    bool IsAutocorrection() const { return m_autocorrection; }
    void SetDelegate(ShouldReturn shouldReturn, void* userData);

    // Set by its owner: no notification.
    void SetText(const char* text) { m_text = text ? text : ""; }
    const std::string& GetText() const { return m_text; }

    // True when it became the one first responder (windowed: text input on).
    bool BecomeFirstResponder();
    void ResignFirstResponder();
    static HostTextField* GetFirstResponder();

    // What the user does: each change posts the notification.
    void ReplaceText(const char* text);
    void InsertText(const char* text);
    // Removes the last character (a whole UTF-8 sequence).
    void DeleteBackward();
    void PressReturn();

    // Made through Create only.
    HostTextField() = default;

private:
    HostView* m_view = nullptr;
    std::string m_text;
    bool m_hidden = false;
    bool m_autocapitalization = true;
    bool m_autocorrection = true;
    ShouldReturn m_shouldReturn = nullptr;
    void* m_delegateUserData = nullptr;
};

} // namespace Platform
} // namespace Orrery

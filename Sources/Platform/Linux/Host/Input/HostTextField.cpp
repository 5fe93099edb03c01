/*
 * Edits a UTF-8 string and announces each user edit, while one static pointer tracks which field
 * has the window's text input. The edit calls change the text before they post, so a listener
 * reads the new text. Create pairs a field with its view, and Destroy takes both down.
 */
#include "HostTextField.h"

#include "../Process/HostCallRecord.h"
#include "../Process/HostNotificationCenter.h"
#include "../Display/HostView.h"
#include "../Display/HostWindow.h"

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Orrery {
namespace Platform {

using EngineCore::Memory;

const char* const HostTextField::kTextDidChange = "HostTextFieldTextDidChange";

namespace {
HostTextField* s_firstResponder = nullptr;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
} // namespace

HostTextField* HostTextField::Create(float x, float y, float width, float height)
{
    HostTextField* field = Memory::New<HostTextField>(EngineCore::kMemCategoryNone);
    HostRect frame;
    frame.x = x;
    frame.y = y;
    frame.width = width;
    frame.height = height;
    HostView* view = field ? HostView::Create(frame, "TextField") : nullptr;
    if (!view)
    {
        Memory::Delete(field);
        return nullptr;
    }
    field->m_view = view;
    return field;
}

void HostTextField::Destroy(HostTextField* field)
{
    if (!field)
        return;
    // Clears s_firstResponder if it names this field; it would dangle after the delete otherwise.
    field->ResignFirstResponder();
    HostView::Destroy(field->m_view);
    Memory::Delete(field);
}

void HostTextField::SetReturnKeyDone() { HostCallRecord::Add("TextField.SetReturnKeyDone()"); }

void HostTextField::SetDelegate(ShouldReturn shouldReturn, void* userData)
{
    m_shouldReturn = shouldReturn;
    m_delegateUserData = userData;
}

bool HostTextField::BecomeFirstResponder()
{
    // The old field resigns first, since its SetTextInput(false) would undo the true below if it
    // came later.
    if (s_firstResponder && s_firstResponder != this)
        s_firstResponder->ResignFirstResponder();
    s_firstResponder = this;
    HostWindow::SetTextInput(true);
    HostCallRecord::Add("TextField.BecomeFirstResponder()");
    return true;
}

void HostTextField::ResignFirstResponder()
{
    // A field that is not the responder must not turn off the input another one is using.
    if (s_firstResponder != this)
        return;
    s_firstResponder = nullptr;
    HostWindow::SetTextInput(false);
    HostCallRecord::Add("TextField.ResignFirstResponder()");
}

HostTextField* HostTextField::GetFirstResponder() { return s_firstResponder; }

void HostTextField::ReplaceText(const char* text)
{
    m_text = text ? text : "";
    HostNotificationCenter::GetDefault()->Post(kTextDidChange, this);
}

void HostTextField::InsertText(const char* text)
{
    if (!text || !text[0])
        return;
    m_text += text;
    HostNotificationCenter::GetDefault()->Post(kTextDidChange, this);
}

void HostTextField::DeleteBackward()
{
    if (m_text.empty())
        return;
    // Steps back to the sequence's lead byte: for "ab" plus the bytes C3 A9, end goes from 3 to 2
    // and the erase leaves "ab".
    size_t end = m_text.size() - 1;
    while (end > 0 && IsContinuationByte(m_text[end]))
        --end;
    m_text.erase(end);
    HostNotificationCenter::GetDefault()->Post(kTextDidChange, this);
}

void HostTextField::PressReturn()
{
    // The delegate's answer is not used, and the text stays as it is.
    if (m_shouldReturn)
        m_shouldReturn(this, m_delegateUserData);
}

} // namespace Platform
} // namespace Orrery

#include "HUDElement.h"

namespace Orrery {
namespace EngineCore {

void HUDElement::SetEditText(const String& text)
{
    if (text == m_text)
        return;
    uint32_t count = text.GetCharCount();
    if (count >= m_editMaxLength)
    {
        m_text.Empty();
        m_text.AppendBuffer(m_editMaxLength, text.GetBuffer());
    }
    else
    {
        m_text = text;
    }
    m_editCursor = static_cast<uint16_t>(m_text.GetCharCount());
}

} // namespace EngineCore
} // namespace Orrery

// HUDElement: the edit box's text and cursor, in single bytes or UTF-8.
#include "HUDElement.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <cmath>

namespace Orrery {
namespace EngineCore {

namespace {
// Bytes of the UTF-8 sequence a lead byte starts; 0 for a byte that starts
// none.
uint32_t HUDEditSequenceLength(uint8_t lead)
{
    // Masks keep only the length-marking bits: 0xC3 & 0xE0 is 0xC0, so 0xC3 starts a two-byte
    // sequence. Continuation bytes, 0x80 to 0xBF, fail every test.
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    // The older five- and six-byte forms are accepted too. EditMoveCursorLeft stops on the same
    // lead bytes, up to 0xFD, so both must change together.
    if ((lead & 0xFC) == 0xF8)
        return 5;
    if ((lead & 0xFE) == 0xFC)
        return 6;
    // Callers handle zero differently: SetEditText counts the byte as one, while deleting or
    // moving right leaves things as they are.
    return 0;
}

// The text with count bytes at position replaced by the inserted bytes.
String HUDEditSplice(const String& text, uint32_t position, uint32_t removed, const char* inserted, uint32_t count)
{
    // The result is built apart from the source, so callers can pass m_text and assign the result
    // back to it. The position must not exceed the text's length.
    const char* bytes = text.GetBuffer();
    const uint32_t length = text.GetCharCount();
    String result;
    result.AppendBuffer(position, bytes);
    if (count > 0)
        result.AppendBuffer(count, inserted);
    // Skipped when the removal reaches the end, which also keeps the unsigned subtraction from
    // wrapping. Removing 1 byte at 2 from "abcdef" appends the last 3 bytes, giving "abdef".
    if (position + removed < length)
        result.AppendBuffer(length - position - removed, bytes + position + removed);
    return result;
}
} // namespace

void HUDElement::SetEditText(const String& text)
{
    // Setting the same text again leaves the cursor where it is and keeps the layout.
    if (SameText(text, m_text))
        return;
    const uint32_t length = text.GetCharCount();
    if (length >= m_editMaxLength)
    {
        // Whole characters only: a cut sequence would be drawn as garbage.
        uint32_t kept = m_editMaxLength;
        if (m_textEncoding == kEncodingUTF8)
        {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.GetBuffer());
            // Adds up whole sequences until the next would pass the limit. With a limit of 5,
            // "abc" followed by a three-byte character keeps 3 bytes, since 3 + 3 is over 5.
            kept = 0;
            for (uint32_t n; kept < length; kept += n)
            {
                n = HUDEditSequenceLength(bytes[kept]);
                // A byte that starts no sequence counts as one; a step of zero would loop forever.
                n = n ? n : 1;
                if (kept + n > m_editMaxLength)
                    break;
            }
        }
        m_text.Empty();
        m_text.AppendBuffer(kept, text.GetBuffer());
    }
    else
    {
        m_text = text;
    }
    m_editCursor = static_cast<uint16_t>(EditCursorEnd());
    m_layoutValid = false;
    PrepareTextGlyphs();
}

void HUDElement::EditInsertCharacter(uint8_t byte)
{
    const uint32_t length = m_text.GetCharCount();
    // A zero byte would end the text.
    if (byte == 0 || length >= m_editMaxLength)
        return;
    const char c = static_cast<char>(byte);
    // A cursor past the end inserts at the end.
    const uint32_t at = m_editCursor < length ? m_editCursor : length;
    m_text = HUDEditSplice(m_text, at, 0, &c, 1);
    // The cursor is put on the new byte first, because the move right reads the byte under it to
    // find its step.
    m_editCursor = static_cast<uint16_t>(at);
    m_layoutValid = false;
    EditMoveCursorRight();
}

void HUDElement::EditInsertText(const char* bytes, uint32_t count)
{
    const uint32_t length = m_text.GetCharCount();
    // Insertion is all or nothing. With a limit of 10 and 7 bytes present, 3 more fit (9 is below
    // 10) but 4 are refused. Testing count for zero first keeps the subtraction from wrapping on
    // empty text.
    if (!bytes || count == 0 || count + length - 1 >= m_editMaxLength)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        // One zero byte refuses the whole insertion, before the text has been touched.
        if (bytes[i] == 0)
            return;
    }
    const uint32_t at = m_editCursor < length ? m_editCursor : length;
    m_text = HUDEditSplice(m_text, at, 0, bytes, count);
    m_editCursor = static_cast<uint16_t>(at);
    m_layoutValid = false;
    PrepareTextGlyphs();
    EditMoveCursorRight();
}

void HUDElement::EditDeleteAtCursor()
{
    const uint32_t length = m_text.GetCharCount();
    if (length == 0 || m_editCursor >= length)
        return;
    uint32_t count = 1;
    if (m_textEncoding == kEncodingUTF8)
        count = HUDEditSequenceLength(static_cast<uint8_t>(m_text.GetBuffer()[m_editCursor]));
    // A sequence cut short by the end removes only what is there.
    if (count > length - m_editCursor)
        count = length - m_editCursor;
    if (count == 0)
        return;
    // The cursor keeps its offset, which is now where the following character starts.
    m_text = HUDEditSplice(m_text, m_editCursor, count, nullptr, 0);
    m_layoutValid = false;
}

void HUDElement::EditBackspace()
{
    // At zero the move left would do nothing and the delete would then take the character after
    // the cursor, so that case must stop here.
    if (m_text.IsEmpty() || m_editCursor == 0 || m_editCursor == kNoEditCursor)
        return;
    EditMoveCursorLeft();
    EditDeleteAtCursor();
}

void HUDElement::EditMoveCursorRight()
{
    const uint32_t length = m_text.GetCharCount();
    if (length == 0 || m_editCursor == kNoEditCursor || m_editCursor >= length)
        return;
    uint32_t step = 1;
    if (m_textEncoding == kEncodingUTF8)
        step = HUDEditSequenceLength(static_cast<uint8_t>(m_text.GetBuffer()[m_editCursor]));
    // The step is in bytes, hence false. Passing true would make SetEditCursorPosition call back
    // here in UTF-8 mode without end. It also clamps a step that runs past the end.
    SetEditCursorPosition(m_editCursor + step, false);
}

void HUDElement::EditMoveCursorLeft()
{
    const uint32_t length = m_text.GetCharCount();
    if (length == 0 || m_editCursor == 0)
        return;
    uint32_t cursor = m_editCursor > length ? length : m_editCursor;
    if (m_textEncoding != kEncodingUTF8)
    {
        m_editCursor = static_cast<uint16_t>(cursor - 1);
        return;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(m_text.GetBuffer());
    while (cursor > 0)
    {
        --cursor;
        // Skips continuation bytes back to the byte that starts the character. From offset 3 in
        // the bytes 61 C3 A9, A9 is passed over and the cursor stops at 1. If no start is found it
        // ends at 0.
        if (bytes[cursor] < 0x80 || (bytes[cursor] >= 0xC0 && bytes[cursor] <= 0xFD))
            break;
    }
    m_editCursor = static_cast<uint16_t>(cursor);
}

void HUDElement::SetEditCursorPosition(uint32_t position, bool inCharacters)
{
    // A text longer than the cursor can count (set through the other kinds'
    // setters) keeps the cursor below its mark rather than wrapping.
    const uint32_t length = EditCursorEnd();
    if (inCharacters && m_textEncoding == kEncodingUTF8)
    {
        m_editCursor = 0;
        // Characters vary in length, so the position is found by stepping from the start:
        // character 2 of the bytes 61 C3 A9 62 goes 0, 1, 3.
        for (uint32_t i = 0; i < position && m_editCursor < length; ++i)
        {
            const uint16_t before = m_editCursor;
            EditMoveCursorRight();
            if (m_editCursor == before)
                break; // a byte that starts no character
        }
        return;
    }
    m_editCursor = static_cast<uint16_t>(position < length ? position : length);
}

uint32_t HUDElement::GetEditCursorPosition(bool inCharacters) const
{
    if (!inCharacters || m_textEncoding != kEncodingUTF8)
        return m_editCursor;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(m_text.GetBuffer());
    const uint32_t length = m_text.GetCharCount();
    uint32_t characters = 0;
    // Counts the characters starting before the cursor, so one that the cursor stands inside is
    // included. A byte that starts no character ends the count.
    for (uint32_t offset = 0; offset < m_editCursor && offset < length; ++characters)
    {
        const uint32_t n = HUDEditSequenceLength(bytes[offset]);
        if (n == 0)
            break;
        offset += n;
    }
    return characters;
}

String HUDElement::GetEditTextBeforeCursor() const
{
    const uint32_t length = m_text.GetCharCount();
    if (length == 0 || m_editCursor == kNoEditCursor)
        return String();
    String before;
    before.AppendBuffer(m_editCursor < length ? m_editCursor : length, m_text.GetBuffer());
    return before;
}

String HUDElement::GetEditTextAfterCursor() const
{
    const uint32_t length = m_text.GetCharCount();
    // The comparison with the length also covers empty text and keeps the subtraction below from
    // wrapping.
    if (m_editCursor == kNoEditCursor || m_editCursor >= length)
        return String();
    String after;
    after.AppendBuffer(length - m_editCursor, m_text.GetBuffer() + m_editCursor);
    return after;
}

uint32_t HUDElement::GetEditCursorPositionAtPoint(const Vector2& point) const
{
    if (!m_font || m_text.IsEmpty())
        return m_editCursor;
    const bool utf8 = m_textEncoding == kEncodingUTF8;
    const uint32_t bytes = m_text.GetCharCount();
    if (m_font->GetKind() == GFXFont::kKindDynamic)
        m_font->CacheGlyphs(m_text.GetBuffer(), bytes, utf8);
    // Laid out as GetTextTotalLineCount does, keeping positions and widths.
    Array<uint16_t, kMemCategoryHUD> glyphs;
    Array<float, kMemCategoryHUD> positions, advances;
    // Positions hold an x and a y for each glyph slot, so they need twice as many entries as
    // glyphs and advances: 10 bytes give 20 glyph slots and 40 floats.
    if (glyphs.AddEmpty(2 * bytes, true) < 0 || positions.AddEmpty(4 * bytes, true) < 0 ||
        advances.AddEmpty(2 * bytes, true) < 0)
        return m_editCursor;
    uint32_t count = 0, cursor = GFXFont::kNoCursor;
    m_font->BuildGlyphString(&glyphs[0], count, m_text.GetBuffer(), bytes, cursor, utf8);
    if (count == 0)
        return m_editCursor;
    const float r = GetInverseAspect();
    const Vector2 low = ComputeScreenSpacePoint(Vector2(-1.0f, -1.0f), r);
    const Vector2 high = ComputeScreenSpacePoint(Vector2(1.0f, 1.0f), r);
    const float aspect = m_tree ? m_tree->GetAspectRatio() : 1.0f;
    const float span = high.y - low.y;
    // Width over height of the box on screen. At an aspect of 1.5, a box 0.8 wide and 0.2 high
    // gives 6. A box without height gives 0 instead of dividing by zero.
    const float boxRatio = span == 0.0f ? 0.0f : aspect * (high.x - low.x) / span;
    bool truncated = false;
    const uint32_t breaks =
        m_font->BreakLines(&glyphs[0], count, glyphs.GetCount(), false, m_letterSpacing, m_lineSpacing, m_textHeight,
                           boxRatio, false, truncated, cursor, &positions[0], &advances[0]);
    const uint32_t lines = breaks + 1;
    // A vertically centred block sits lower by the room left above it.
    const float block = lines * m_textHeight + (lines - 1) * m_lineSpacing;
    // Local coordinates run from -1 to 1, so a block of 0.7 covers 1.4 of 2 and half the rest is
    // 0.3, which is 1 - 0.7. A block that fills the box is not shifted.
    const float shift = (m_vAlignment == 0 && block < 0.999999f) ? 1.0f - block : 0.0f;
    float k = 1.0f;
    const Vector2 local = ComputeLocalPoint(point, r, k);

    float bestV = 9999.0f, bestH = 9999.0f;
    uint32_t result = m_editCursor, character = 0, characters = 0;
    // Line breaks are left out here and in the running index below, so the two can be compared to
    // recognise the last character.
    for (uint32_t i = 0; i < count; ++i)
        characters += glyphs[i] == GFXFont::kLineBreak ? 0 : 1;
    for (uint32_t i = 0, lineStart = 0; i < count; ++i)
    {
        if (glyphs[i] == GFXFont::kLineBreak)
        {
            lineStart = i + 1;
            continue;
        }
        // The line's right edge sets the alignment offset.
        float right = -1.0f;
        for (uint32_t j = lineStart; j < count && glyphs[j] != GFXFont::kLineBreak; ++j)
            right = std::fmax(right, positions[2 * j] + advances[j]);
        // Alignment 2 is flush right, 0 is centred and other values stay left. A line ending at
        // 0.4 moves by 0.6 or 0.3.
        const float offset = m_hAlignment == 2 ? 1.0f - right : (m_hAlignment == 0 ? (1.0f - right) * 0.5f : 0.0f);
        // In local units a line is twice m_textHeight tall, so adding it once reaches the middle.
        const float centreY = positions[2 * i + 1] + m_textHeight - shift;
        const float vertical = std::fabs(local.y - centreY);
        if (vertical < bestV)
        {
            // A clearly nearer line discards the best horizontal match of the line before. The
            // small margin added to bestV lets later glyphs on the same line still pass the
            // vertical test.
            if (std::fabs(vertical - bestV) > m_textHeight * 0.5f)
            {
                bestH = 9999.0f;
                bestV = vertical + 1e-6f;
            }
            const float centreX = positions[2 * i] + advances[i] * 0.5f + offset;
            const float horizontal = std::fabs(local.x - centreX);
            if (horizontal < bestH)
            {
                bestH = horizontal + 1e-6f;
                const bool last = character + 1 == characters;
                // A point right of the last character's centre gives the position after it: 3 for
                // "abc". Otherwise the result is the index of the nearest character.
                result = last && local.x > centreX ? characters : character;
            }
        }
        ++character;
    }
    return result;
}

} // namespace EngineCore
} // namespace Orrery

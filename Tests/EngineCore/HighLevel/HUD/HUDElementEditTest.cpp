// Edit boxes: inserting, deleting and moving over single bytes and UTF-8,
// the maximum length, and the character under a point.
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "HUDFixture.h"

#include <string>

using namespace Orrery::EngineCore;

namespace {

class HUDElementEditTest : public HUDFixture::Test
{
protected:
    HUDElement* Edit(const char* text, bool utf8)
    {
        HUDElement* edit = New(HUDElement::kComponentTypeEdit);
        edit->SetEditTextEncoding(utf8 ? HUDElement::kEncodingUTF8 : HUDElement::kEncodingASCII);
        edit->SetEditText(text);
        return edit;
    }
};

TEST_F(HUDElementEditTest, Utf8EditingMovesOverWholeCharacters)
{
    HUDElement* edit = Edit("a\xC3\xA9", true); // aé
    EXPECT_EQ(edit->GetEditCursor(), 3u);
    EXPECT_EQ(edit->GetEditCursorPosition(true), 2u);
    edit->EditBackspace();
    EXPECT_EQ(edit->GetText(), String("a"));
    EXPECT_EQ(edit->GetEditCursor(), 1u);
    EXPECT_EQ(edit->GetEditCursorPosition(true), 1u);

    edit->SetEditText("\xC3\xA9" "b"); // éb
    edit->SetEditCursorPosition(2, true);
    EXPECT_EQ(edit->GetEditCursor(), 3u);
    edit->SetEditCursorPosition(1, true);
    EXPECT_EQ(edit->GetEditCursor(), 2u);
    EXPECT_EQ(edit->GetEditTextBeforeCursor(), String("\xC3\xA9"));
    EXPECT_EQ(edit->GetEditTextAfterCursor(), String("b"));
    edit->EditMoveCursorLeft();
    EXPECT_EQ(edit->GetEditCursor(), 0u);
    edit->EditDeleteAtCursor();
    EXPECT_EQ(edit->GetText(), String("b"));

    HUDElement* ascii = Edit("\xC3\xA9" "b", false);
    ascii->EditBackspace();
    EXPECT_EQ(ascii->GetText(), String("\xC3\xA9"));
    EXPECT_EQ(ascii->GetEditTextAfterCursor(), String(""));
}

TEST_F(HUDElementEditTest, MaximumLengthRefusesWhatDoesNotFit)
{
    HUDElement* edit = Edit("ab", true);
    edit->SetEditMaxLength(3);
    edit->EditInsertText("\xC3\xA9", 2);
    EXPECT_EQ(edit->GetText(), String("ab"));
    edit->EditInsertText("c", 1);
    EXPECT_EQ(edit->GetText(), String("abc"));
    edit->EditInsertCharacter('d');
    EXPECT_EQ(edit->GetText(), String("abc"));
    edit->SetEditCursorPosition(1, false);
    edit->EditDeleteAtCursor();
    edit->EditInsertCharacter('x');
    EXPECT_EQ(edit->GetText(), String("axc"));
    EXPECT_EQ(edit->GetEditCursor(), 2u);
}

TEST_F(HUDElementEditTest, OverLongUtf8TextKeepsWholeCharacters)
{
    // Cutting at the byte limit left half a sequence at the end.
    HUDElement* edit = New(HUDElement::kComponentTypeEdit);
    edit->SetEditTextEncoding(HUDElement::kEncodingUTF8);
    edit->SetEditMaxLength(4);
    edit->SetEditText("ab\xC3\xA9\xC3\xA9");
    EXPECT_EQ(edit->GetText(), String("ab\xC3\xA9"));
    edit->SetEditMaxLength(3);
    edit->SetEditText("ab\xC3\xA9" "c");
    EXPECT_EQ(edit->GetText(), String("ab"));
    EXPECT_EQ(edit->GetEditCursor(), 2u);
    // Single bytes are cut at the limit.
    HUDElement* ascii = New(HUDElement::kComponentTypeEdit);
    ascii->SetEditMaxLength(3);
    ascii->SetEditText("ab\xC3\xA9");
    EXPECT_EQ(ascii->GetText().GetCharCount(), 3u);
}

TEST_F(HUDElementEditTest, DeletingATruncatedSequenceStaysInsideTheText)
{
    // A lead byte promising three bytes with one left removed past the end.
    HUDElement* edit = Edit("a\xE2", false);
    edit->SetEditTextEncoding(HUDElement::kEncodingUTF8);
    edit->SetEditCursorPosition(1, false);
    edit->EditDeleteAtCursor();
    EXPECT_EQ(edit->GetText(), String("a"));
    EXPECT_EQ(edit->GetEditCursor(), 1u);
}

TEST_F(HUDElementEditTest, PointRightOfTheLastGlyphsCentrePutsTheCursorAtTheEnd)
{
    GFXFont* font = Memory::New<GFXFont>(kMemCategoryTextures);
    font->SetBitmap(GFXFont::kKindBitmap, nullptr, nullptr, 1.0f);
    HUDElement* edit = Edit("abc", false);
    edit->SetSize(Vector2(2.0f, 2.0f));
    edit->SetTextAlignment(1, 0); // left, centred vertically
    edit->SetTextLetterSpacing(0.0f);
    edit->SetTextHeight(0.25f);
    edit->SetEditFont(font);
    EXPECT_EQ(edit->GetEditCursorPositionAtPoint(Vector2(0.9f, 0.0f)), 3u);
    EXPECT_EQ(edit->GetEditCursorPositionAtPoint(Vector2(-0.99f, 0.0f)), 0u);
    HUDElement* empty = Edit("", false);
    empty->SetEditFont(font);
    EXPECT_EQ(empty->GetEditCursorPositionAtPoint(Vector2(0.5f, 0.0f)), empty->GetEditCursor());
    m_tree->DestroyElement(edit);
    m_tree->DestroyElement(empty);
    font->Release();
}

TEST_F(HUDElementEditTest, ACursorInATextPastSixteenBitsStaysBelowItsMark)
{
    // Counting characters wrapped the 16-bit cursor to 0 and went on for as
    // many steps as asked; in bytes the cursor wrapped to a small offset.
    HUDElement* edit = New(HUDElement::kComponentTypeEdit);
    edit->SetEditTextEncoding(HUDElement::kEncodingUTF8);
    std::string letters;
    for (int i = 0; i < 40000; ++i)
        letters += "\xC3\xA9";
    edit->SetText(String(letters.c_str()));
    edit->SetEditCursorPosition(4000000000u, true);
    EXPECT_EQ(edit->GetEditCursor(), HUDElement::kNoEditCursor - 1u);
    EXPECT_EQ(edit->GetEditCursorPosition(true), 32767u);
    edit->SetEditCursorPosition(70000, false);
    EXPECT_EQ(edit->GetEditCursor(), HUDElement::kNoEditCursor - 1u);
    EXPECT_EQ(edit->GetEditTextAfterCursor().GetCharCount(), 80000u - 65534u);

    // The edit's own setter at the largest maximum: a text cut to 65535
    // bytes put the cursor at its end, on the mark that means none, and
    // the text before the cursor read empty.
    HUDElement* ascii = New(HUDElement::kComponentTypeEdit);
    ascii->SetEditMaxLength(0xFFFF);
    ascii->SetEditText(String(std::string(70000, 'a').c_str()));
    ASSERT_EQ(ascii->GetText().GetCharCount(), 65535u);
    EXPECT_EQ(ascii->GetEditCursor(), HUDElement::kNoEditCursor - 1u);
    EXPECT_EQ(ascii->GetEditTextBeforeCursor().GetCharCount(), 65534u);
}

} // namespace

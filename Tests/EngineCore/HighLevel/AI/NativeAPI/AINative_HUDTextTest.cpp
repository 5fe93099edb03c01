// The hud natives of texts, edit boxes, check boxes, buttons and component
// appearance through the native table.
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace HUDTextNativesTest {

// User 1's HUD holds one component of each text kind and an action; the
// font "Main" and the textures "On" and "Off" can be found by name.
class AINative_HUDTextTest : public NativeFixture::Test
{
protected:
    // Each step here depends on the one before: the base fixture, then the opened host with its
    // user, then the user's tree, then the elements made in that tree. The tests use the pointers
    // without testing them again, so a failed step has to end the set-up as a fatal failure.
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // A fatal assertion inside the base SetUp returns only from that function, so this one has
        // to ask whether it failed before going on.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(OpenWithUser());
        m_tree = m_user->GetHUDTree();
        ASSERT_NE(m_tree, nullptr);
        m_label = m_tree->CreateElement(HUDElement::kComponentTypeLabel);
        m_edit = m_tree->CreateElement(HUDElement::kComponentTypeEdit);
        m_check = m_tree->CreateElement(HUDElement::kComponentTypeCheck);
        m_button = m_tree->CreateElement(HUDElement::kComponentTypeButton);
        m_action = m_tree->CreateAction("go");
        // Checked together before a test can wrap one of them in a handle or call through it; a
        // null here would otherwise show up much later as a puzzling native result.
        ASSERT_TRUE(m_label && m_edit && m_check && m_button && m_action);
        m_font = Named<GFXFont>(kResourceTypeFont, "Main");
        m_on = Named<GFXTexture>(kResourceTypeTexture, "On");
        m_off = Named<GFXTexture>(kResourceTypeTexture, "Off");
        ASSERT_TRUE(m_font && m_on && m_off);
    }

    // The overload picks the handle kind from the pointer's type. That lets a test write
    // Of(m_label) where a native wants an action and so pass a live object of the wrong kind.
    Value Of(HUDElement* element) { return Handle(AIScriptHost::kHandleHUDComponent, element); }
    Value Of(HUDAction* action) { return Handle(AIScriptHost::kHandleHUDAction, action); }

    // Call and ExpectBadHandlesGive over arguments built at run time.
    std::string CallWith(const std::string& name, std::vector<Value> in)
    {
        // The slot is found by name for each call. The function returns a string, so a gtest
        // ASSERT, which needs a void function, cannot be used; it records the failure and returns
        // a text that matches no expected result.
        LumoX::AIFunctionCall native = m_natives.GetSlot(SlotOf(name.c_str()));
        EXPECT_NE(native, nullptr) << name;
        if (!native)
            return "<none>";
        // The arguments are this function's own copy, so whatever the native does to them cannot
        // reach the caller's vector. The result count and values stay in the fixture's members
        // after the return.
        m_returned = native(static_cast<int32_t>(in.size()), in.data(), m_results);
        std::string joined;
        // Results are joined by commas: two numbers read as "2,4", one as "2", and a native
        // without results gives the empty string, which is why the tables expect "" from most
        // setters.
        for (int32_t i = 0; i < m_returned; ++i)
            joined += (i ? "," : "") + Describe(m_results[i]);
        return joined;
    }
    // The component must be the first argument and the vector must not be empty, since element 0
    // is overwritten for each bad handle. The vector is a copy, so the caller's good handle
    // survives and the same list can be used again.
    void ExpectBadComponentsGive(const std::string& name, std::vector<Value> in, const std::string& defaults)
    {
        for (const Value& bad : BadHandles())
        {
            in[0] = bad;
            EXPECT_EQ(CallWith(name, in), defaults) << name << " with the bad handle " << Describe(bad);
        }
    }

    HUDTree* m_tree = nullptr;
    HUDElement* m_label = nullptr;
    HUDElement* m_edit = nullptr;
    HUDElement* m_check = nullptr;
    HUDElement* m_button = nullptr;
    HUDAction* m_action = nullptr;
    GFXFont* m_font = nullptr;
    GFXTexture* m_on = nullptr;
    GFXTexture* m_off = nullptr;
};

// One row per member of the text family.
struct FamilyRow
{
    // Joined to the kind at run time: "TextHeight" with the kind "Edit" gives
    // hud.setEditTextHeight and hud.getEditTextHeight.
    const char* property; // hud.set<Kind><property>, hud.get<Kind><property>
    const char* getter;   // when the getter's name differs
    // The arguments after the component. They must differ from what a new component holds, or the
    // first set would change nothing and the check for a stale layout would fail.
    std::vector<Value> values;
    // What the setter returns on success. It also decides the expectation for bad handles: an
    // empty string stays empty, anything else becomes "false".
    std::string setResults;
    std::string read;
    // What the getter gives for a bad handle, which need not be a new component's value: the
    // height is 0 here while a new label reads 50.
    std::string byDefault;
    // False for the font alone: setting it is expected to leave a valid layout valid.
    bool marksLayout;
    bool labelAndEditOnly; // the display range has no check or button natives
};

// Built anew on each call, so a test that loops over it gets its own rows and argument values.
std::vector<FamilyRow> Family()
{
    return {
        {"Text", nullptr, {Text("OK")}, "", "'OK'", "''", true, false},
        {"TextHeight", nullptr, {Number(30.0f)}, "", "30", "0", true, false},
        {"TextLetterSpacing", nullptr, {Number(7.0f)}, "", "7", "0", true, false},
        {"TextLineSpacing", nullptr, {Number(12.0f)}, "", "12", "0", true, false},
        {"TextAlignment", nullptr, {Number(2.0f), Number(4.0f)}, "", "2,4", "0,0", true, false},
        {"TextCase", nullptr, {Number(1.0f)}, "", "1", "0", true, false},
        {"TextEncoding", nullptr, {Number(1.0f)}, "", "1", "0", true, false},
        {"TextDirection", nullptr, {Number(1.0f)}, "", "1", "0", true, false},
        // Signed, low 16 bits each: 70000 keeps 4464.
        {"TextDisplayRange", nullptr, {Number(3.0f), Number(70000.0f)}, "", "3,4464", "0,65535", true, true},
        {"Font", "FontName", {Text("Main")}, "true", "'Main'", "''", false, false},
    };
}

// Every member of the family through the natives of each kind, on a
// component of another kind (none tests it): read back, the defaults for bad
// handles (which change nothing), a change makes the layout stale and the
// same value again does not.
TEST_F(AINative_HUDTextTest, TheTextFamilyReadsBackThroughEveryKindsNatives)
{
    // Each component appears once. If two kinds shared one, the second kind would write values
    // already stored there, the layout would stay valid and the check for a change would fail.
    const struct
    {
        const char* kind;
        HUDElement* element;
    } kinds[] = {{"Label", m_edit}, {"Edit", m_label}, {"Check", m_button}, {"Button", m_check}};
    for (const auto& k : kinds)
    {
        const std::string kind = k.kind;
        for (const FamilyRow& row : Family())
        {
            // Without this skip CallWith would look up names such as hud.setCheckTextDisplayRange,
            // which the table does not hold, and report a failure.
            if (row.labelAndEditOnly && kind != "Label" && kind != "Edit")
                continue;
            const std::string set = "hud.set" + kind + row.property;
            // Only the font row has a getter name of its own, giving hud.getLabelFontName beside
            // hud.setLabelFont.
            const std::string get = "hud.get" + kind + (row.getter ? row.getter : row.property);
            std::vector<Value> in = {Of(k.element)};
            in.insert(in.end(), row.values.begin(), row.values.end());
            // The layout is marked valid right before the set, so a stale layout afterwards comes
            // from this row and not from an earlier one.
            k.element->SetLayoutValid();
            EXPECT_EQ(CallWith(set, in), row.setResults) << set;
            EXPECT_EQ(CallWith(get, {Of(k.element)}), row.read) << get;
            EXPECT_EQ(k.element->IsLayoutValid(), !row.marksLayout) << set;
            // Marked valid once more because the first set usually made it stale; the repeat with
            // equal values must then leave it alone.
            k.element->SetLayoutValid();
            CallWith(set, in);
            EXPECT_TRUE(k.element->IsLayoutValid()) << "the same again: " << set;
            ExpectBadComponentsGive(get, {Of(k.element)}, row.byDefault);
            // Setters without results return nothing for a bad handle either; the one that reports
            // success must answer "false".
            ExpectBadComponentsGive(set, in, row.setResults.empty() ? "" : "false");
            // Read again through the good handle, to see that none of the calls with bad handles
            // reached this component.
            EXPECT_EQ(CallWith(get, {Of(k.element)}), row.read) << "after the bad handles: " << get;
        }
        EXPECT_EQ(k.element->GetText(), String("OK")) << kind;
        // The script's height is a hundred times the stored one: 30 was set and 0.3 is held. The
        // display range, set later in the same loop, has not disturbed it.
        EXPECT_FLOAT_EQ(k.element->GetTextHeight(), 0.3f) << kind;
    }
    // A number is its "%g" text, nil the empty text.
    Call("hud.setButtonText", {Of(m_check), Number(2.5f)});
    // Written through the button's native and read through the check box's, then the other way
    // round, so both names must reach the same stored text.
    EXPECT_EQ(Call("hud.getCheckText", {Of(m_check)}), "'2.5'");
    Call("hud.setCheckText", {Of(m_check), Nil()});
    EXPECT_EQ(Call("hud.getButtonText", {Of(m_check)}), "''");
}

TEST_F(AINative_HUDTextTest, LabelsStartAtTheFamilysValuesAndShareItsMembersWithEdits)
{
    // These reads come before any setter, as they are about a new label's own values. They differ
    // from the zeros a bad handle reads, so the two kinds of default must not be merged.
    EXPECT_EQ(Call("hud.getLabelTextHeight", {Of(m_label)}), "50");
    EXPECT_EQ(Call("hud.getLabelTextLetterSpacing", {Of(m_label)}), "5");
    EXPECT_EQ(Call("hud.getLabelTextLineSpacing", {Of(m_label)}), "5");
    EXPECT_EQ(Call("hud.getLabelTextDisplayRange", {Of(m_label)}), "0,65535");
    // The edit box's native answers for a label too, with the same limit an edit box starts with.
    EXPECT_EQ(Call("hud.getEditTextMaxLength", {Of(m_label)}), "1024");

    // Texts: nil clears, a number is its "%g" text.
    Call("hud.setLabelText", {Of(m_label), Text("Hello")});
    // The label holds "Hello" at this point, so an empty text afterwards shows that nil really
    // cleared it and was not just ignored.
    Call("hud.setLabelText", {Of(m_label), Nil()});
    EXPECT_EQ(Call("hud.getLabelText", {Of(m_label)}), "''");
    Call("hud.setLabelText", {Of(m_label), Number(0.125f)});
    EXPECT_EQ(Call("hud.getLabelText", {Of(m_label)}), "'0.125'");

    // Bytes are unsigned: -1 reads as 0, 258 keeps its low byte.
    const struct
    {
        // Fractions are cut, not rounded: 3.9 gives 3. For 258 the low byte is 258 - 256 = 2. Set
        // through the label's native and read through the edit box's.
        float horizontal, vertical;
        const char* read;
    } alignments[] = {{2.0f, 4.0f, "2,4"}, {-1.0f, 258.0f, "0,2"}, {3.9f, 1.0f, "3,1"}};
    for (const auto& a : alignments)
    {
        Call("hud.setLabelTextAlignment", {Of(m_label), Number(a.horizontal), Number(a.vertical)});
        EXPECT_EQ(Call("hud.getEditTextAlignment", {Of(m_label)}), a.read) << a.horizontal;
    }
    // The range is signed: -1 keeps 65535.
    Call("hud.setEditTextDisplayRange", {Of(m_label), Number(-1.0f), Number(2.0f)});
    // As a signed number cut to 16 bits, -1 is 0xFFFF, or 65535. The alignment above turns the
    // same -1 into 0, so the two conversions cannot be swapped.
    EXPECT_EQ(Call("hud.getLabelTextDisplayRange", {Of(m_label)}), "65535,2");

    // Fonts: an unknown one keeps the old, the empty name clears.
    EXPECT_EQ(Call("hud.setLabelFont", {Of(m_label), Text("Main")}), "true");
    // Asked for after "Main" was set, so that there is an old font to keep; the next line reads it
    // back through the edit box's getter.
    EXPECT_EQ(Call("hud.setLabelFont", {Of(m_label), Text("Missing")}), "false");
    EXPECT_EQ(Call("hud.getEditFontName", {Of(m_label)}), "'Main'");
    // Nil acts as the empty name here, and clearing counts as success even though no font was
    // found.
    EXPECT_EQ(Call("hud.setEditFont", {Of(m_label), Nil()}), "true");
    EXPECT_EQ(m_label->GetFont(), nullptr);
}

TEST_F(AINative_HUDTextTest, EditTextsKeepTheMaximumLengthAndTheCursorFollows)
{
    // Longer than the 1024 a new edit box allows, so the set has to cut the text and put the
    // cursor at the end of what was kept, not at 2000.
    const std::string long_(2000, 'x');
    Call("hud.setEditText", {Of(m_edit), Text(long_.c_str())});
    EXPECT_EQ(m_edit->GetText().GetCharCount(), 1024u);
    EXPECT_EQ(m_edit->GetEditCursor(), 1024u);
    EXPECT_EQ(Call("hud.getEditCursorPosition", {Of(m_edit)}), "1024");
    // A shorter maximum does not cut the text; its low 16 bits are kept.
    Call("hud.setEditTextMaxLength", {Of(m_edit), Number(10.0f)});
    // The maximum is applied when a text is set, not when the maximum itself changes, so the 1024
    // characters stay although only 10 are now allowed.
    EXPECT_EQ(m_edit->GetText().GetCharCount(), 1024u);
    // 70000 - 65536 leaves 4464, -1 becomes 0xFFFF, and 12.9 loses its fraction. The last row
    // leaves 12 stored, which the check after the bad handles relies on.
    const struct
    {
        float length;
        const char* read;
    } lengths[] = {{70000.0f, "4464"}, {-1.0f, "65535"}, {12.9f, "12"}};
    for (const auto& l : lengths)
    {
        Call("hud.setEditTextMaxLength", {Of(m_edit), Number(l.length)});
        EXPECT_EQ(Call("hud.getEditTextMaxLength", {Of(m_edit)}), l.read) << l.length;
    }
    ExpectBadHandlesGive("hud.getEditTextMaxLength", {Of(m_edit)}, 0, "0");
    ExpectBadHandlesGive("hud.setEditTextMaxLength", {Of(m_edit), Number(5.0f)}, 0, "");
    EXPECT_EQ(m_edit->GetEditMaxLength(), 12u);

    // With UTF-8 the maximum cuts before a character that would not fit.
    Call("hud.setEditTextMaxLength", {Of(m_edit), Number(2.0f)});
    Call("hud.setEditTextEncoding", {Of(m_edit), Number(1.0f)});
    // The text is three bytes and the maximum two. A plain cut at two bytes would keep the first
    // half of the second character, so only "a" remains. The encoding has to be set before the
    // text, because the cut happens in this call.
    Call("hud.setEditText", {Of(m_edit), Text("a\xC3\xA9")});
    EXPECT_EQ(Call("hud.getEditText", {Of(m_edit)}), "'a'");
}

TEST_F(AINative_HUDTextTest, TheEditCursorCountsCharactersWithUTF8AndBytesOtherwise)
{
    // "a" and one two-byte character: three bytes, two characters.
    Call("hud.setEditText", {Of(m_edit), Text("a\xC3\xA9")});
    // No position has been given yet: setting the text alone puts the cursor at its end, so
    // everything lies before it.
    EXPECT_EQ(Call("hud.getEditTextBeforeCursor", {Of(m_edit)}), "'a\xC3\xA9'");
    EXPECT_EQ(Call("hud.getEditTextAfterCursor", {Of(m_edit)}), "''");
    const struct
    {
        // The position is what the script gives, the byte is what the component stores. With
        // encoding 1, position 2 is byte 3, since the second character takes two bytes; with
        // encoding 0, position 2 is byte 2 and splits that character between the two texts.
        float encoding, position;
        uint16_t byte;
        const char *read, *before, *after;
    } cases[] = {
        {1.0f, 2.0f, 3, "2", "'a\xC3\xA9'", "''"},
        {1.0f, 1.0f, 1, "1", "'a'", "'\xC3\xA9'"},
        {1.0f, 0.0f, 0, "0", "''", "'a\xC3\xA9'"},
        // Past the end, and -1, stop at the end at once.
        {1.0f, 9.0f, 3, "2", "'a\xC3\xA9'", "''"},
        {1.0f, -1.0f, 3, "2", "'a\xC3\xA9'", "''"},
        {0.0f, 2.0f, 2, "2", "'a\xC3'", "'\xA9'"},
        {0.0f, -1.0f, 3, "3", "'a\xC3\xA9'", "''"},
    };
    for (const auto& c : cases)
    {
        // The encoding goes first because the position is counted in the units of the encoding in
        // force when it is set.
        Call("hud.setEditTextEncoding", {Of(m_edit), Number(c.encoding)});
        Call("hud.setEditCursorPosition", {Of(m_edit), Number(c.position)});
        EXPECT_EQ(m_edit->GetEditCursor(), c.byte) << c.encoding << " " << c.position;
        EXPECT_EQ(Call("hud.getEditCursorPosition", {Of(m_edit)}), c.read) << c.position;
        EXPECT_EQ(Call("hud.getEditTextBeforeCursor", {Of(m_edit)}), c.before) << c.position;
        EXPECT_EQ(Call("hud.getEditTextAfterCursor", {Of(m_edit)}), c.after) << c.position;
    }

    // Another kind: nothing happens and the getters read their defaults.
    Call("hud.setLabelText", {Of(m_label), Text("abc")});
    // The cursor is noted rather than assumed: what matters is that the next call leaves it where
    // setting the label's text put it.
    const uint16_t cursor = m_label->GetEditCursor();
    Call("hud.setEditCursorPosition", {Of(m_label), Number(1.0f)});
    EXPECT_EQ(m_label->GetEditCursor(), cursor);
    const struct
    {
        // Unlike the text family, these natives test the component's kind: a label holding "abc"
        // reads the same defaults as a bad handle.
        const char* name;
        const char* byDefault;
    } getters[] = {{"hud.getEditCursorPosition", "0"},
                   {"hud.getEditTextBeforeCursor", "''"},
                   {"hud.getEditTextAfterCursor", "''"}};
    for (const auto& g : getters)
    {
        EXPECT_EQ(Call(g.name, {Of(m_label)}), g.byDefault) << g.name;
        ExpectBadHandlesGive(g.name, {Of(m_edit)}, 0, g.byDefault);
    }
    ExpectBadHandlesGive("hud.setEditCursorPosition", {Of(m_edit), Number(0.0f)}, 0, "");
    // The last row above left the cursor at byte 3, and the bad handles came with position 0, so a
    // call that got through would have moved it.
    EXPECT_EQ(m_edit->GetEditCursor(), 3u);
}

TEST_F(AINative_HUDTextTest, EditSecureFlagAndChangedAction)
{
    // Starts from a valid layout so that the secure flag alone can make it stale.
    m_edit->SetLayoutValid();
    Call("hud.setEditSecure", {Of(m_edit), Boolean(true)});
    EXPECT_EQ(Call("hud.isEditSecure", {Of(m_edit)}), "true");
    EXPECT_FALSE(m_edit->IsLayoutValid());
    ExpectBadHandlesGive("hud.isEditSecure", {Of(m_edit)}, 0, "false");
    ExpectBadHandlesGive("hud.setEditSecure", {Of(m_edit), Boolean(false)}, 0, "");
    // The bad handles asked for false while the flag was true, so a change would be visible here.
    EXPECT_TRUE(m_edit->IsEditSecure());
    Call("hud.setEditSecure", {Of(m_edit), Boolean(false)});
    EXPECT_EQ(Call("hud.isEditSecure", {Of(m_edit)}), "false");

    // An action that does not resolve (nil, another kind) keeps the old one.
    Call("hud.setEditOnChangedAction", {Of(m_edit), Of(m_action)});
    // The changed action sits in slot 2 of the two action slots that the kinds share; a button
    // keeps its clicked action in the same slot.
    EXPECT_EQ(m_edit->GetKindAction(2), m_action);
    Call("hud.setEditOnChangedAction", {Of(m_edit), Nil()});
    // Only its address is used, as a non-null pointer under a handle kind that is not an action.
    // The native must refuse it by kind and leave the pointer alone.
    int other = 0;
    Call("hud.setEditOnChangedAction", {Of(m_edit), Handle(AIScriptHost::kHandleHUDTimer, &other)});
    Call("hud.setEditOnChangedAction", {Of(m_edit), Of(m_label)});
    EXPECT_EQ(m_edit->GetKindAction(2), m_action);
    ExpectBadHandlesGive("hud.setEditOnChangedAction", {Of(m_edit), Of(m_action)}, 0, "");
}

// True only when a name found a texture; an empty or missing name clears
// its icon and does not count.
TEST_F(AINative_HUDTextTest, CheckIconsSucceedOnlyWhenAnIconWasLoaded)
{
    // The order of the rows matters, as all of them use one check box. The second row clears the
    // icons the first one set, and the fourth clears the "Off" that the third left. The last
    // leaves both empty, which the bad handle check below needs.
    const struct
    {
        const char *checked, *unchecked; // null: nil
        const char* result;
        GFXTexture *on, *off;
    } cases[] = {
        {"On", "Off", "true", m_on, m_off},
        {"", "", "false", nullptr, nullptr},
        {"", "Off", "true", nullptr, m_off},
        {"On", nullptr, "true", m_on, nullptr},
        {nullptr, "Off", "true", nullptr, m_off},
        {nullptr, "", "false", nullptr, nullptr},
    };
    for (const auto& c : cases)
    {
        // A null in the table becomes nil while "" stays a text, so both ways of giving no name
        // are tried, and both clear the icon.
        const Value checked = c.checked ? Text(c.checked) : Nil();
        const Value unchecked = c.unchecked ? Text(c.unchecked) : Nil();
        EXPECT_EQ(Call("hud.setCheckIcons", {Of(m_check), checked, unchecked}), c.result) << c.checked;
        EXPECT_EQ(m_check->GetIcon(), c.on) << c.checked;
        EXPECT_EQ(m_check->GetSecondIcon(), c.off) << c.unchecked;
    }
    ExpectBadHandlesGive("hud.setCheckIcons", {Of(m_check), Text("On"), Text("Off")}, 0, "false");
    EXPECT_EQ(m_check->GetIcon(), nullptr);
    EXPECT_EQ(m_check->GetSecondIcon(), nullptr);
}

TEST_F(AINative_HUDTextTest, CheckStateStartsNoActionAndActionSettersKeepTheirActionOnNil)
{
    // The action is attached before the state changes, so that there is something that could
    // start; only then does the check that it is not running mean anything.
    Call("hud.setCheckOnCheckedAction", {Of(m_check), Of(m_action)});
    Call("hud.setCheckState", {Of(m_check), Boolean(true)});
    EXPECT_EQ(Call("hud.getCheckState", {Of(m_check)}), "true");
    // The checked state is bit 0x02 of the kind flags, masked out so that the other bits do not
    // matter.
    EXPECT_EQ(m_check->GetKindFlags() & 0x02, 0x02);
    EXPECT_FALSE(m_action->IsRunning());
    ExpectBadHandlesGive("hud.setCheckState", {Of(m_check), Boolean(false)}, 0, "");
    ExpectBadHandlesGive("hud.getCheckState", {Of(m_check)}, 0, "false");
    Call("hud.setCheckState", {Of(m_check), Boolean(false)});
    EXPECT_EQ(Call("hud.getCheckState", {Of(m_check)}), "false");

    int other = 0;
    const struct
    {
        const char* name;
        // The slot the setter writes. Checked and click share slot 1, unchecked and clicked slot
        // 2, so the check box's setters can be tried on a button as well.
        uint32_t which;
    } setters[] = {{"hud.setCheckOnCheckedAction", 1},
                   {"hud.setCheckOnUncheckedAction", 2},
                   {"hud.setButtonOnClickAction", 1},
                   {"hud.setButtonOnClickedAction", 2}};
    for (const auto& s : setters)
    {
        // Both slots are emptied for each row; otherwise the action left by the row before could
        // pass for this one's work.
        m_button->SetKindAction(1, nullptr);
        m_button->SetKindAction(2, nullptr);
        Call(s.name, {Of(m_button), Of(m_action)});
        EXPECT_EQ(m_button->GetKindAction(s.which), m_action) << s.name;
        // With slots 1 and 2, 3 - which is the other one: 3 - 1 = 2 and 3 - 2 = 1. It must stay
        // empty.
        EXPECT_EQ(m_button->GetKindAction(3 - s.which), nullptr) << s.name;
        // Nil, a handle of another kind and a component: none resolves to an action, so the slot
        // has to keep the one it holds.
        for (const Value& kept : {Nil(), Handle(AIScriptHost::kHandleHUDTimer, &other), Of(m_label)})
            Call(s.name, {Of(m_button), kept});
        EXPECT_EQ(m_button->GetKindAction(s.which), m_action) << s.name;
        ExpectBadHandlesGive(s.name, {Of(m_button), Of(m_action)}, 0, "");
    }

    // A new handle on each call, both to the action; nil without one.
    m_button->SetKindAction(1, m_action);
    m_button->SetKindAction(2, nullptr);
    const std::string first = Call("hud.getButtonOnClickAction", {Of(m_button)});
    const std::string second = Call("hud.getButtonOnClickAction", {Of(m_button)});
    EXPECT_NE(first, second);
    for (const std::string& handle : {first, second})
    {
        ASSERT_EQ(handle[0], 'h');
        // The described handle is an 'h' followed by its number. The number finds the host's
        // entry, which shows that two different handles lead to the same action.
        const AIScriptHost::Handle* entry = m_host->GetHandle(std::stoul(handle.substr(1)));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->pointer, m_action);
    }
    EXPECT_EQ(Call("hud.getButtonOnClickedAction", {Of(m_button)}), "nil");
    ExpectBadHandlesGive("hud.getButtonOnClickAction", {Of(m_button)}, 0, "nil");
}

// One native under every kind's name: the switch on state bit 0x10 and the
// line count, which needs the component's own font.
TEST_F(AINative_HUDTextTest, AntialiasingAndLineCountAreOneNativeForEveryKind)
{
    const std::vector<std::vector<const char*>> groups = {
        {"hud.enableLabelTextAntialiasing", "hud.enableEditTextAntialiasing", "hud.enableCheckTextAntialiasing",
         "hud.enableButtonTextAntialiasing", "hud.enableListTextAntialiasing"},
        {"hud.isLabelTextAntialiasingEnabled", "hud.isEditTextAntialiasingEnabled",
         "hud.isCheckTextAntialiasingEnabled", "hud.isButtonTextAntialiasingEnabled",
         "hud.isListTextAntialiasingEnabled"},
        {"hud.getLabelTextTotalLineCount", "hud.getEditTextTotalLineCount", "hud.getCheckTextTotalLineCount",
         "hud.getButtonTextTotalLineCount"},
    };
    for (const auto& group : groups)
    {
        // Asserted first because the loop below only compares slots for equality: a group of names
        // that all had null slots would pass it.
        ASSERT_NE(m_natives.GetSlot(SlotOf(group[0])), nullptr) << group[0];
        for (const char* name : group)
            EXPECT_EQ(m_natives.GetSlot(SlotOf(name)), m_natives.GetSlot(SlotOf(group[0]))) << name;
    }

    // The flags are kept whole, so the comparisons below also show that switching this bit leaves
    // the others as they were.
    const uint32_t flags = m_label->GetFlags();
    // Switched through the list's name and read through the label's, on a label: the native does
    // not ask which kind its name stands for.
    Call("hud.enableListTextAntialiasing", {Of(m_label), Boolean(true)});
    EXPECT_EQ(m_label->GetFlags(), flags | HUDElement::kFlagTextAntialiasing);
    EXPECT_EQ(Call("hud.isLabelTextAntialiasingEnabled", {Of(m_label)}), "true");
    Call("hud.enableLabelTextAntialiasing", {Of(m_label), Boolean(false)});
    EXPECT_EQ(m_label->GetFlags(), flags & ~uint32_t(HUDElement::kFlagTextAntialiasing));
    EXPECT_EQ(Call("hud.isListTextAntialiasingEnabled", {Of(m_label)}), "false");
    ExpectBadHandlesGive("hud.enableButtonTextAntialiasing", {Of(m_label), Boolean(true)}, 0, "");
    ExpectBadHandlesGive("hud.isCheckTextAntialiasingEnabled", {Of(m_label)}, 0, "false");
    // The bit was off and the bad handles asked for it to be on, so unchanged flags show that
    // nothing was written.
    EXPECT_EQ(m_label->GetFlags(), flags & ~uint32_t(HUDElement::kFlagTextAntialiasing));

    // The tree's default font does not count.
    m_tree->SetDefaultFont(m_font);
    Call("hud.setButtonText", {Of(m_button), Text("Two words")});
    // The button has a text but was never given a font of its own, so the count is 0 although the
    // tree could supply one.
    EXPECT_EQ(Call("hud.getButtonTextTotalLineCount", {Of(m_button)}), "0");
    ExpectBadHandlesGive("hud.getLabelTextTotalLineCount", {Of(m_button)}, 0, "0");
}

// ---------------------------------------------------------------------------
// Appearance

TEST_F(AINative_HUDTextTest, ColoursPackWithoutMaskingAndReadBackAsBytes)
{
    const struct
    {
        const char *setter, *getter;
        // A member pointer to the component's getter, so that the packed value can be checked
        // directly as well as through the script's four numbers.
        GFXColor (HUDElement::*stored)() const;
    } colours[] = {
        {"hud.setComponentBackgroundColor", "hud.getComponentBackgroundColor", &HUDElement::GetBackgroundColor},
        {"hud.setComponentForegroundColor", "hud.getComponentForegroundColor", &HUDElement::GetForegroundColor},
        {"hud.setComponentBorderColor", "hud.getComponentBorderColor", &HUDElement::GetBorderColor},
    };
    // Red is the top byte, then green, blue and alpha: 18, 52, 86, 120 are 0x12, 0x34, 0x56, 0x78,
    // with 18.9 cut to 18. That row has to stay last, because the check after the bad handles
    // expects its value.
    const struct
    {
        float red, green, blue, alpha;
        GFXColor packed;
        const char* read;
    } cases[] = {
        {255.0f, 0.0f, 0.0f, 255.0f, 0xFF0000FFu, "255,0,0,255"},
        // Not masked: alpha 256 spills into blue.
        {0.0f, 0.0f, 0.0f, 256.0f, 0x00000100u, "0,0,1,0"},
        {18.9f, 52.0f, 86.0f, 120.0f, 0x12345678u, "18,52,86,120"},
    };
    for (const auto& colour : colours)
    {
        for (const auto& c : cases)
        {
            Call(colour.setter, {Of(m_label), Number(c.red), Number(c.green), Number(c.blue), Number(c.alpha)});
            EXPECT_EQ((m_label->*colour.stored)(), c.packed) << colour.setter;
            EXPECT_EQ(Call(colour.getter, {Of(m_label)}), c.read) << colour.getter;
        }
        ExpectBadHandlesGive(colour.getter, {Of(m_label)}, 0, "0,0,0,0");
        ExpectBadHandlesGive(colour.setter, {Of(m_label), Number(1), Number(2), Number(3), Number(4)}, 0, "");
        EXPECT_EQ((m_label->*colour.stored)(), 0x12345678u) << colour.setter;
    }
}

TEST_F(AINative_HUDTextTest, OpacityKeepsTheLowByteAndOnlyAGivenZeroDropsTheFocus)
{
    EXPECT_EQ(Call("hud.getComponentOpacity", {Of(m_button)}), "255");
    // The focus must really be on the button, or the later checks that it stays or goes would
    // prove nothing.
    ASSERT_TRUE(m_tree->SetFocus(m_button));
    // The low byte of 256 is 0, so the button ends up as transparent as with a given 0. The focus
    // stays because the number is tested as given, before it is cut to a byte.
    Call("hud.setComponentOpacity", {Of(m_button), Number(256.0f)});
    EXPECT_EQ(Call("hud.getComponentOpacity", {Of(m_button)}), "0");
    EXPECT_EQ(m_tree->GetFocusedElement(), m_button);
    Call("hud.setComponentOpacity", {Of(m_button), Number(-1.0f)});
    EXPECT_EQ(Call("hud.getComponentOpacity", {Of(m_button)}), "255");
    // The same stored opacity as after 256, but this time the script gave 0 itself, and the focus
    // is dropped.
    Call("hud.setComponentOpacity", {Of(m_button), Number(0.0f)});
    EXPECT_EQ(m_tree->GetFocusedElement(), nullptr);
    ExpectBadHandlesGive("hud.getComponentOpacity", {Of(m_button)}, 0, "0");
    ExpectBadHandlesGive("hud.setComponentOpacity", {Of(m_button), Number(9.0f)}, 0, "");
    EXPECT_EQ(m_button->GetOpacity(), 0);

    // The wave record is made on first use; its kind keeps the low byte.
    EXPECT_EQ(m_button->GetOpacityWaveModifier(), nullptr);
    ExpectBadHandlesGive("hud.setComponentOpacityWaveModifier",
                         {Of(m_button), Number(1), Number(1), Number(1), Number(1), Number(1)}, 0, "");
    // A call with a bad handle must not create the record either, so it is looked at before the
    // first good call.
    EXPECT_EQ(m_button->GetOpacityWaveModifier(), nullptr);
    // The numbers after the component are type, base, amplitude, phase and frequency. The type 259
    // is 256 + 3 and is stored as 3; the amplitude keeps its sign.
    Call("hud.setComponentOpacityWaveModifier",
         {Of(m_button), Number(259.0f), Number(0.5f), Number(-0.25f), Number(3.0f), Number(2.0f)});
    const HUDElement::WaveModifier* wave = m_button->GetOpacityWaveModifier();
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->type, 3u);
    EXPECT_EQ(wave->base, 0.5f);
    EXPECT_EQ(wave->amplitude, -0.25f);
    EXPECT_EQ(wave->phase, 3.0f);
    EXPECT_EQ(wave->frequency, 2.0f);
}

// Modes, shape and the background image's settings: a new component's value,
// what a bad handle reads, and values set and read back.
TEST_F(AINative_HUDTextTest, ModesShapeAndImageSettingsReadBackWithTheirDefaults)
{
    const struct
    {
        const char *setter, *getter;
        std::vector<Value> values;
        // Three separate values: what a new component reads, what a bad handle reads and what
        // comes back after the set. The corner radius shows why: 5 when new, 0 for a bad handle,
        // 12 after 12.7.
        const char *fresh, *byDefault, *read;
    } rows[] = {
        {"hud.setComponentFillMode", "hud.getComponentFillMode", {Number(2)}, "0", "0", "2"},
        // Signed low byte: -1 stores 255.
        {"hud.setComponentBlendMode", "hud.getComponentBlendMode", {Number(-1)}, "0", "0", "255"},
        {"hud.setComponentShapeType", "hud.getComponentShapeType", {Number(258)}, "0", "0", "2"},
        {"hud.setComponentBackgroundImageFilteringMode", "hud.getComponentBackgroundImageFilteringMode",
         {Number(3)}, "4", "4", "3"},
        {"hud.setComponentBackgroundImageAddressingMode", "hud.getComponentBackgroundImageAddressingMode",
         {Number(0), Number(257)}, "1,1", "1,1", "0,1"},
        // The offset reads 1, 1 for a bad handle, though a new one is 0, 0.
        {"hud.setComponentBackgroundImageUVOffset", "hud.getComponentBackgroundImageUVOffset",
         {Number(0.25f), Number(-2)}, "0,0", "1,1", "0.25,-2"},
        {"hud.setComponentBackgroundImageUVScale", "hud.getComponentBackgroundImageUVScale", {Number(3), Number(4)},
         "1,1", "1,1", "3,4"},
        // Corner radius: a whole percent, 0..50.
        {"hud.setComponentShapeRoundRectangleCornerRadius", "hud.getComponentShapeRoundRectangleCornerRadius",
         {Number(12.7f)}, "5", "0", "12"},
        // Ellipse angles are not reduced.
        {"hud.setComponentShapeEllipseMinAngle", "hud.getComponentShapeEllipseMinAngle", {Number(-30)}, "0", "0",
         "-30"},
        {"hud.setComponentShapeEllipseMaxAngle", "hud.getComponentShapeEllipseMaxAngle", {Number(720)}, "360", "360",
         "720"},
    };
    for (const auto& row : rows)
    {
        // Read before this row's setter runs. The rows all work on one check box, so a property
        // listed twice would no longer be new the second time.
        EXPECT_EQ(Call(row.getter, {Of(m_check)}), row.fresh) << row.getter;
        ExpectBadComponentsGive(row.getter, {Of(m_check)}, row.byDefault);
        std::vector<Value> in = {Of(m_check)};
        in.insert(in.end(), row.values.begin(), row.values.end());
        EXPECT_EQ(CallWith(row.setter, in), "") << row.setter;
        EXPECT_EQ(Call(row.getter, {Of(m_check)}), row.read) << row.setter;
        ExpectBadComponentsGive(row.setter, in, "");
    }

    // The percent is held between 0 and 50, loses its fraction and is stored as a hundredth: 12.7
    // becomes 12 and then 0.12, while 80 and 50.9 both end as 0.5.
    const struct
    {
        float radius;
        float stored;
    } radii[] = {{-5.0f, 0.0f}, {80.0f, 0.5f}, {12.7f, 0.12f}, {50.9f, 0.5f}};
    for (const auto& r : radii)
    {
        Call("hud.setComponentShapeRoundRectangleCornerRadius", {Of(m_check), Number(r.radius)});
        EXPECT_FLOAT_EQ(m_check->GetCornerRadius(), r.stored) << r.radius;
    }
}

// A corner radius set as a whole percent read back a hair off it (30 as
// 29.999998). Every whole percent the setter keeps reads back exactly; a
// radius between two wholes (a template's) reads as stored.
TEST_F(AINative_HUDTextTest, CornerRadiusReadsBackTheWholePercentSet)
{
    // Runs past the limit on purpose: 51 to 60 must all read back as 50.
    for (int percent = 0; percent <= 60; ++percent)
    {
        Call("hud.setComponentShapeRoundRectangleCornerRadius", {Of(m_check), Number(static_cast<float>(percent))});
        Call("hud.getComponentShapeRoundRectangleCornerRadius", {Of(m_check)});
        // Compared exactly on the raw number. EXPECT_FLOAT_EQ allows a few units in the last place
        // and would take 29.999998 for 30.
        EXPECT_EQ(m_results[0].number, static_cast<float>(std::min(percent, 50))) << percent;
    }
    // Stored directly, because the setter would cut 12.5 to 12. The getter must not round it to a
    // whole percent either.
    m_check->SetCornerRadius(0.125f);
    Call("hud.getComponentShapeRoundRectangleCornerRadius", {Of(m_check)});
    EXPECT_EQ(m_results[0].number, 12.5f);
}

TEST_F(AINative_HUDTextTest, BackgroundImageByNameAndEventHandlersByType)
{
    EXPECT_EQ(Call("hud.setComponentBackgroundImage", {Of(m_label), Text("On")}), "true");
    EXPECT_EQ(m_label->GetBackgroundImage(), m_on);
    EXPECT_EQ(Call("hud.getComponentBackgroundImageName", {Of(m_label)}), "'On'");
    ExpectBadHandlesGive("hud.setComponentBackgroundImage", {Of(m_label), Text("Off")}, 0, "false");
    ExpectBadHandlesGive("hud.getComponentBackgroundImageName", {Of(m_label)}, 0, "''");
    EXPECT_EQ(m_label->GetBackgroundImage(), m_on);
    // An empty name takes the image away and still answers true, where the check box's icons
    // answer false for the same.
    EXPECT_EQ(Call("hud.setComponentBackgroundImage", {Of(m_label), Text("")}), "true");
    EXPECT_EQ(m_label->GetBackgroundImage(), nullptr);
    EXPECT_EQ(Call("hud.getComponentBackgroundImageName", {Of(m_label)}), "''");

    // Types 1 to 8 each select their own handler; others, 257 included, none.
    for (uint32_t type = 1; type <= 8; ++type)
    {
        // Handlers are added one type at a time and not taken away, so after type 3 exactly 1 to 3
        // must hold the action. A type that reached a second slot would show at once.
        Call("hud.addComponentEventHandler", {Of(m_label), Number(static_cast<float>(type)), Of(m_action)});
        for (uint32_t other = 1; other <= 8; ++other)
            EXPECT_EQ(m_label->GetEventAction(static_cast<uint8_t>(other)), other <= type ? m_action : nullptr)
                << type << " " << other;
    }
    // The type is not cut to a byte as many other numbers are: 257 would then become 1 and lose
    // that handler. Both ways of removing are tried, and the loop below expects all eight handlers
    // still there.
    for (float type : {0.0f, 9.0f, 257.0f, -1.0f})
    {
        Call("hud.removeComponentEventHandler", {Of(m_label), Number(type)});
        Call("hud.addComponentEventHandler", {Of(m_label), Number(type), Nil()});
    }
    ExpectBadHandlesGive("hud.removeComponentEventHandler", {Of(m_label), Number(1)}, 0, "");
    for (uint32_t type = 1; type <= 8; ++type)
        EXPECT_EQ(m_label->GetEventAction(static_cast<uint8_t>(type)), m_action) << type;

    // A nil action, or one of another kind, removes the handler.
    Call("hud.addComponentEventHandler", {Of(m_label), Number(HUDElement::kEventTypeGainFocus), Nil()});
    EXPECT_EQ(m_label->GetEventAction(HUDElement::kEventTypeGainFocus), nullptr);
    Call("hud.addComponentEventHandler", {Of(m_label), Number(HUDElement::kEventTypeKeyUp), Of(m_label)});
    EXPECT_EQ(m_label->GetEventAction(HUDElement::kEventTypeKeyUp), nullptr);
    Call("hud.removeComponentEventHandler", {Of(m_label), Number(HUDElement::kEventTypeMouseLeave)});
    EXPECT_EQ(m_label->GetEventAction(HUDElement::kEventTypeMouseLeave), nullptr);
    // The neighbouring handler is still set, so the removal took only the type it was given.
    EXPECT_EQ(m_label->GetEventAction(HUDElement::kEventTypeMouseEnter), m_action);
}

} // namespace HUDTextNativesTest


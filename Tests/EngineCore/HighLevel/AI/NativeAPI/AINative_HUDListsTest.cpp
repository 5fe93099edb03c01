// The hud natives of lists, sliders, progress bars and media components
// through the native table.
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "NativeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace HUDListNativesTest {

// User 1's tree holds a list of 16 rows ("r0".."r15", row height 0.125),
// a label, a slider, a progress bar, a movie component and an action.
// "Icon" and "Other" are textures, "Main" a font, "Intro" a movie, "Map" a
// render map and "Pixels" a pixel map of the factory; no other name loads.
class AINative_HUDListsTest : public NativeFixture::Test
{
protected:
    // Order matters here: the user needs the model made by the base set-up, the elements need the
    // user's tree, and the named resources must exist before the engine is told to stop. The
    // ASSERT checks stop at the first null pointer, because the later steps and the tests
    // dereference these members without testing them.
    void SetUp() override
    {
        // A fatal failure inside the base set-up returns from that function only, so it has to be
        // asked for here before m_model is used.
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_user = NewUser(1, {m_model});
        ASSERT_NE(m_user, nullptr);
        HUDTree* tree = m_user->GetHUDTree();
        ASSERT_NE(tree, nullptr);
        m_list = tree->CreateElement(HUDElement::kComponentTypeList);
        m_label = tree->CreateElement(HUDElement::kComponentTypeLabel);
        m_slider = tree->CreateElement(HUDElement::kComponentTypeSlider);
        m_progress = tree->CreateElement(HUDElement::kComponentTypeProgress);
        m_movie = tree->CreateElement(HUDElement::kComponentTypeMovie);
        m_action = tree->CreateAction();
        ASSERT_TRUE(m_list && m_label && m_slider && m_progress && m_movie && m_action);
        // AddListItem answers the index of the new row, so the rows are known to be numbered 0 to
        // 15 in order. The tests rely on "rN" standing in row N.
        for (int row = 0; row < 16; ++row)
            ASSERT_EQ(m_list->AddListItem(String(("r" + std::to_string(row)).c_str()), nullptr), row);
        m_icon = Named<GFXTexture>(kResourceTypeTexture, "Icon");
        m_other = Named<GFXTexture>(kResourceTypeTexture, "Other");
        m_font = Named<GFXFont>(kResourceTypeFont, "Main");
        m_intro = Named<MOVMovie>(kResourceTypeMovie, "Intro");
        m_map = Named<GFXRenderMap>(kResourceTypeRenderMap, "Map");
        m_pixels = Named<GFXPixelMap>(kResourceTypePixelMap, "Pixels");
        // A stopping engine loads nothing: only the names above are found.
        m_kernel->RequestStop();
        Begin();
    }

    // Wraps an element of any type in a component handle. The tests use this to hand a label or a
    // progress bar to a native named after another type.
    Value Of(HUDElement* element) { return Handle(AIScriptHost::kHandleHUDComponent, element); }
    Value List() { return Of(m_list); }

    // The selected rows as "2,5".
    std::string Selected() const
    {
        // Reads the flags straight from the element and not through the natives, so a selecting
        // native is not checked by another native. The comma goes in front of each row but the
        // first, which gives an empty string when nothing is selected.
        std::string rows;
        for (uint32_t row = 0; row < m_list->GetListItemCount(); ++row)
        {
            if (m_list->IsListItemSelectedAt(row))
                rows += (rows.empty() ? "" : ",") + std::to_string(row);
        }
        return rows;
    }

    // Plain pointers, looked up or created in SetUp. An element may be destroyed by a test, as
    // CellIconsAndChildren does with m_label, and its pointer must not be used afterwards.
    GamePlayer* m_user = nullptr;
    HUDElement* m_list = nullptr;
    HUDElement* m_label = nullptr;
    HUDElement* m_slider = nullptr;
    HUDElement* m_progress = nullptr;
    HUDElement* m_movie = nullptr;
    HUDAction* m_action = nullptr;
    // The test holds one reference to each of the two textures, so a count of 1 on an icon means
    // that no element uses it.
    GFXTexture* m_icon = nullptr;
    GFXTexture* m_other = nullptr;
    GFXFont* m_font = nullptr;
    MOVMovie* m_intro = nullptr;
    GFXRenderMap* m_map = nullptr;
    GFXPixelMap* m_pixels = nullptr;
};

// ---------------------------------------------------------------------------
// Rows, cells, columns and selection

TEST_F(AINative_HUDListsTest, RowsGrowTheirCellsUpToTheColumnWritten)
{
    EXPECT_EQ(Call("hud.getListItemCount", {List()}), "16");
    // The answer is the index of the new row: 16 rows are numbered 0 to 15, so the seventeenth is
    // 16. The number given as text is stored in its printed form.
    EXPECT_EQ(Call("hud.addListItem", {List(), Number(2.5f)}), "16");
    EXPECT_EQ(Call("hud.getListItemTextAt", {List(), Number(16), Number(0)}), "'2.5'");
    // The label starts with no rows of its own, so its first row gets index 0. The list's count is
    // not touched.
    EXPECT_EQ(Call("hud.addListItem", {Of(m_label), Text("any kind")}), "0") << "the type is not tested";

    // Row 0 has text in column 0 only. Writing column 3 makes columns 1 and 2 as empty cells on
    // the way, and the old "r0" stays.
    EXPECT_EQ(Call("hud.setListItemTextAt", {List(), Number(0), Number(3), Text("d")}), "");
    // Columns 4 and 5 were never made, yet they read as the same empty text as the created cells 1
    // and 2. A reader cannot tell the two apart by the text.
    const char* const texts[] = {"'r0'", "''", "''", "'d'", "''", "''"};
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(Call("hud.getListItemTextAt", {List(), Number(0), Number(column)}), texts[column]) << column;

    // Rows past the end, and columns no row may have, change nothing.
    const float hostile[] = {4294967295.0f, 1e9f, 1e30f, static_cast<float>(HUDElement::kListMaxCells)};
    // Each value serves first as a column of row 1 and then as a row with column 0. As a float,
    // 4294967295 is rounded to 4294967296, and 1e30 is far outside any 32-bit integer, so the
    // conversion of the number is tested along with the bounds.
    for (float column : hostile)
    {
        Call("hud.setListItemTextAt", {List(), Number(1), Number(column), Text("x")});
        Call("hud.setListItemTextAt", {List(), Number(column), Number(0), Text("x")});
        EXPECT_EQ(Call("hud.getListItemTextAt", {List(), Number(1), Number(column)}), "''") << column;
        // "Icon" does load, so the false answer comes from the column and not from the name.
        EXPECT_EQ(Call("hud.setListItemIconAt", {List(), Number(1), Number(column), Text("Icon")}), "false") << column;
        EXPECT_EQ(Call("hud.setListItemChildAt", {List(), Number(1), Number(column), Nil()}), "false") << column;
    }
    // If one of the large numbers had wrapped to 0, the "x" would have landed in this cell. The
    // count of 17 is the 16 rows of SetUp and the one added above, so no write created a row
    // either.
    EXPECT_EQ(m_list->GetListItemTextAt(1, 0), String("r1"));
    EXPECT_EQ(m_list->GetListItemCount(), 17u);
    // A negative or NaN column reads as column 0.
    Call("hud.setListItemTextAt", {List(), Number(1), Number(NAN), Text("nan")});
    Call("hud.setListItemTextAt", {List(), Number(2), Number(-7), Text("neg")});
    // The reader converts its column the same way as the writer: -1 finds the text that was
    // written with NaN, since both mean column 0.
    EXPECT_EQ(Call("hud.getListItemTextAt", {List(), Number(1), Number(-1)}), "'nan'");
    EXPECT_EQ(Call("hud.getListItemTextAt", {List(), Number(2), Number(0)}), "'neg'");

    // -1 removes row 0; a row past the end removes nothing.
    Call("hud.removeListItemAt", {List(), Number(-1)});
    Call("hud.removeListItemAt", {List(), Number(1e9f)});
    // With the old row 0 gone, each later row moved up by one. The former row 1, whose first cell
    // was overwritten with "nan", is now row 0, and 17 - 1 leaves 16 rows.
    EXPECT_EQ(Call("hud.getListItemTextAt", {List(), Number(0), Number(0)}), "'nan'");
    EXPECT_EQ(Call("hud.getListItemCount", {List()}), "16");

    // Emptying resets the scroll state.
    m_list->SetListVerticalScrollPos(0.25f);
    // The position was set to 0.25 first, while there were still enough rows to scroll, so the
    // zeros below show a reset and not just the starting values.
    Call("hud.removeListAllItems", {List()});
    EXPECT_EQ(m_list->GetListItemCount(), 0u);
    EXPECT_EQ(m_list->GetListVerticalScrollPos(), 0.0f);
    EXPECT_EQ(m_list->GetListVerticalScrollTarget(), 0.0f);
}

TEST_F(AINative_HUDListsTest, CellIconsAndChildren)
{
    // A found texture is set (true); an empty name clears it yet answers
    // false; a name that finds nothing keeps the old one.
    EXPECT_EQ(Call("hud.setListItemIconAt", {List(), Number(3), Number(2), Text("Icon")}), "true");
    // Writing column 2 of a row that had one cell grows it, as the text writer does.
    EXPECT_EQ(m_list->GetListItemIconAt(3, 2), m_icon);
    EXPECT_EQ(m_icon->GetReferenceCount(), 2u) << "the test's and the cell's";
    EXPECT_EQ(Call("hud.setListItemIconAt", {List(), Number(3), Number(2), Text("missing")}), "false");
    EXPECT_EQ(m_list->GetListItemIconAt(3, 2), m_icon);
    EXPECT_EQ(Call("hud.setListItemIconAt", {List(), Number(3), Number(2), Text("")}), "false");
    // The false answer of an empty name does not mean that nothing happened: the icon is gone and
    // its reference was given back, so the count falls from 2 to 1. A caller has to read the cell
    // to tell this from a missing name.
    EXPECT_EQ(m_list->GetListItemIconAt(3, 2), nullptr);
    EXPECT_EQ(m_icon->GetReferenceCount(), 1u);
    EXPECT_EQ(Call("hud.setListItemIconAt", {List(), Number(16), Number(0), Text("Icon")}), "false");

    // A child moves into the cell and becomes the list's; no child empties
    // the cell and gives it back to the roots.
    EXPECT_EQ(Call("hud.setListItemChildAt", {List(), Number(1), Number(1), Of(m_label)}), "true");
    // A child in a cell has the list as its parent, not the row or the cell. Passing nil later
    // detaches the label without destroying it, so it can be used again below.
    EXPECT_EQ(m_label->GetParent(), m_list);
    EXPECT_EQ(Call("hud.setListItemChildAt", {List(), Number(1), Number(1), Nil()}), "true");
    EXPECT_EQ(m_label->GetParent(), nullptr);
    EXPECT_EQ(Call("hud.setListItemChildAt", {List(), Number(1), Number(1), Of(m_list)}), "false")
        << "the list refuses itself";
    // The list has rows 0 to 15 here, so 16 is the first index past the end. The refused label
    // must stay a root element, which the null parent shows.
    EXPECT_EQ(Call("hud.setListItemChildAt", {List(), Number(16), Number(0), Of(m_label)}), "false");
    EXPECT_EQ(m_label->GetParent(), nullptr);

    // Removing a row destroys the child of its cells.
    Call("hud.setListItemChildAt", {List(), Number(4), Number(0), Of(m_label)});
    // The count has to be taken after the label has moved into the cell and before the row goes.
    // The difference of one is then the label itself, and m_label is not to be used from here on.
    const uint32_t components = m_user->GetHUDTree()->GetElementCount();
    Call("hud.removeListItemAt", {List(), Number(4)});
    EXPECT_EQ(m_user->GetHUDTree()->GetElementCount(), components - 1);
}

TEST_F(AINative_HUDListsTest, SelectionFollowsTheListsRules)
{
    // One call on the list and the selection expected after it. The steps share one list and build
    // on each other, so moving or removing one changes what the later ones should give.
    struct Step
    {
        const char* name;
        // Fractions are cut off, so 0.9 selects row 0. For hud.selectListItemAt, -1 and NaN are
        // real arguments and select nothing, unlike the column numbers, where they read as 0.
        float row;
        bool on;
        // The whole selection as Selected() prints it, not just the state of the row named in the
        // step.
        const char* selected;
    };
    // "row" < 0 marks a call without a row (hud.enable... and hud.selectListAllItems).
    const Step steps[] = {
        {"hud.selectListItemAt", -1.0f, true, ""},
        {"hud.selectListItemAt", NAN, true, ""},
        {"hud.selectListItemAt", 2.0f, true, "2"},
        {"hud.selectListItemAt", 5.0f, true, "2,5"},
        {"hud.selectListItemAt", 1e9f, true, "2,5"},
        {"hud.selectListItemAt", 5.0f, false, "2"},
        {"hud.enableListItemSelectionAt", 2.0f, false, ""},
        {"hud.selectListItemAt", 2.0f, true, ""},
        {"hud.selectListItemAt", 0.9f, true, "0"},
        {"hud.enableListSingleSelection", -1.0f, true, "0"},
        {"hud.selectListItemAt", 2.0f, true, ""},
        {"hud.selectListAllItems", -1.0f, true, "15"},
        {"hud.selectListItemAt", 15.0f, false, ""},
        {"hud.selectListItemAt", 3.0f, true, "3"},
        {"hud.enableListSingleSelectionToggling", -1.0f, false, "3"},
        {"hud.selectListItemAt", 3.0f, false, "3"},
        {"hud.selectListAllItems", -1.0f, false, "3"},
        {"hud.enableListItemSelectionAt", 2.0f, true, "3"},
        {"hud.selectListItemAt", 2.0f, true, "2"},
        {"hud.enableListSingleSelection", -1.0f, false, "2"},
        {"hud.selectListAllItems", -1.0f, true, "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
    };
    // Three results are easy to misread. Disabling row 2 also deselects it. In single selection,
    // selecting the disabled row 2 still clears row 0 and so leaves nothing selected, while
    // selecting all rows leaves just the last, 15. With toggling off, deselecting row 3 or all
    // rows has no effect, and "3" goes away only when another row replaces it.
    for (const Step& s : steps)
    {
        // The name is compared as well as the sign, because hud.selectListItemAt must get its row
        // of -1 passed on, while the switches without a row must get the boolean as their second
        // argument.
        if (s.row < 0.0f && std::string(s.name) != "hud.selectListItemAt")
            Call(s.name, {List(), Boolean(s.on)});
        else
            Call(s.name, {List(), Number(s.row), Boolean(s.on)});
        EXPECT_EQ(Selected(), s.selected) << s.name << " " << s.row << " " << s.on;
    }
    EXPECT_EQ(Call("hud.getListSelectedItemCount", {List()}), "16");
    // The index counts selected rows. With all 16 selected it happens to equal the row number, and
    // 16 is one past the last, which answers -1.
    EXPECT_EQ(Call("hud.getListSelectedItemAt", {List(), Number(15)}), "15");
    EXPECT_EQ(Call("hud.getListSelectedItemAt", {List(), Number(16)}), "-1");

    // Toggling is still off from the steps above, yet the whole selection can be cleared now that
    // single selection is off again. The -1 for index 1 below shows that row 2 alone is left.
    m_list->SelectAllListItems(false);
    m_list->SelectListItemAt(2, true);
    EXPECT_EQ(Call("hud.getListSelectedItemAt", {List(), Number(0)}), "2");
    EXPECT_EQ(Call("hud.getListSelectedItemAt", {List(), Number(1)}), "-1");
    // A negative index reads as 0, so it gives the first selected row and not the -1 of an index
    // past the end.
    EXPECT_EQ(Call("hud.getListSelectedItemAt", {List(), Number(-3)}), "2");

    // Turning selection off deselects every row; the action is stored, not
    // started, and no action clears it.
    Call("hud.enableListSelection", {List(), Boolean(false)});
    EXPECT_EQ(Selected(), "");
    Call("hud.setListOnSelectionChangedAction", {List(), Handle(AIScriptHost::kHandleHUDAction, m_action)});
    // Slot 1 of the element's kind actions holds the list's selection action. Slot 2 holds the
    // slider's, as SlidersClampTheirValueToTheRange shows.
    EXPECT_EQ(m_list->GetKindAction(1), m_action);
    Call("hud.setListOnSelectionChangedAction", {List(), Of(m_label)});
    EXPECT_EQ(m_list->GetKindAction(1), nullptr) << "a component handle is no action";
}

TEST_F(AINative_HUDListsTest, ColumnsWidthsAndAlignments)
{
    // A new list already has one column over its full width, so the first added column gets index
    // 1.
    EXPECT_EQ(Call("hud.getListColumnCount", {List()}), "1");
    EXPECT_EQ(Call("hud.getListColumnWidthAt", {List(), Number(0)}), "100");
    EXPECT_EQ(Call("hud.addListColumn", {List()}), "1");
    // Scripts give widths in percent and the element stores a fraction: 30 becomes 0.3, and the
    // reader multiplies by 100 again.
    Call("hud.setListColumnWidthAt", {List(), Number(1), Number(30)});
    EXPECT_FLOAT_EQ(m_list->GetListColumnWidthAt(1), 0.3f);
    // An alignment keeps its low byte: 260 - 256 = 4, while 2 fits and stays as it is.
    Call("hud.setListColumnTextAlignmentAt", {List(), Number(1), Number(2), Number(260)});
    EXPECT_EQ(m_list->GetListColumnAt(1).hAlignment, 2);
    EXPECT_EQ(m_list->GetListColumnAt(1).vAlignment, 4);
    // Columns past the count are ignored and read 0.
    for (float column : {2.0f, 1e9f, 4294967295.0f})
    {
        // Index 2 is the first past the two columns. Unlike writing a cell, writing a column does
        // not create it, which the count of 2 after the loop confirms.
        Call("hud.setListColumnWidthAt", {List(), Number(column), Number(50)});
        Call("hud.setListColumnTextAlignmentAt", {List(), Number(column), Number(1), Number(1)});
        EXPECT_EQ(Call("hud.getListColumnWidthAt", {List(), Number(column)}), "0") << column;
    }
    EXPECT_EQ(Call("hud.getListColumnCount", {List()}), "2");
    EXPECT_EQ(Call("hud.getListColumnWidthAt", {List(), Number(-1)}), "100") << "-1 reads as column 0";
}

TEST_F(AINative_HUDListsTest, RowAndColumnNativesRefuseBadHandles)
{
    struct Row
    {
        const char* name;
        // The printed answer for a handle that is not valid, with an empty string where the native
        // returns nothing. For hud.getListSelectedItemAt this is 0, which is also a valid row,
        // whereas a good list with too few selected rows answers -1.
        const char* defaults;
    };
    const Row rows[] = {
        {"hud.getListItemCount", "0"},          {"hud.addListItem", "nil"},
        {"hud.getListItemTextAt", "''"},        {"hud.setListItemIconAt", "false"},
        {"hud.setListItemChildAt", "false"},    {"hud.getListSelectedItemCount", "0"},
        {"hud.getListSelectedItemAt", "0"},     {"hud.getListColumnCount", "0"},
        {"hud.addListColumn", "4.29497e+09"},   {"hud.getListColumnWidthAt", "0"},
        {"hud.removeListItemAt", ""},           {"hud.removeListAllItems", ""},
        {"hud.setListItemTextAt", ""},          {"hud.selectListItemAt", ""},
        {"hud.selectListAllItems", ""},         {"hud.enableListItemSelectionAt", ""},
        {"hud.setListColumnWidthAt", ""},       {"hud.setListOnSelectionChangedAction", ""},
    };
    for (const Row& r : rows)
        ExpectBadHandlesGive(r.name, {List(), Number(0), Number(0), Text("Icon")}, 0, r.defaults);
    // The calls above carried usable arguments next to the bad handles. The list must still have
    // its 16 rows, one column and no selection.
    EXPECT_EQ(m_list->GetListItemCount(), 16u);
    EXPECT_EQ(m_list->GetListColumnCount(), 1u);
    EXPECT_EQ(Selected(), "");
    // 4294967296 exactly: not -1.
    std::vector<std::string> failed = CallNative("hud.addListColumn", {Nil()});
    // Has to be fatal, since the next line reads the first result.
    ASSERT_EQ(m_returned, 1);
    // The printed form 4.29497e+09 has six digits and would fit many numbers, so the raw value is
    // compared. A float cannot hold 4294967295, the largest 32-bit value, and rounds it to
    // 4294967296.
    EXPECT_EQ(m_results[0].number, 4294967296.0f);
}

// ---------------------------------------------------------------------------
// List appearance, text and scrolling

TEST_F(AINative_HUDListsTest, ScrollPositionIsAPercentOfTheScrollRange)
{
    // 16 rows of 0.125: two list heights, maximum 0.5.
    EXPECT_EQ(Call("hud.getListItemsHeight", {List()}), "12.5");
    // The script's percent refers to the largest position and not to the list: 50 percent of 0.5
    // is 0.25. The reader divides by the same maximum, so it gives 50 again.
    Call("hud.setListVerticalScrollPos", {List(), Number(50)});
    EXPECT_FLOAT_EQ(m_list->GetListVerticalScrollPos(), 0.25f);
    EXPECT_EQ(Call("hud.getListVerticalScrollPos", {List()}), "50");
    Call("hud.setListVerticalScrollPos", {List(), Number(300)});
    EXPECT_EQ(Call("hud.getListVerticalScrollPos", {List()}), "100") << "clamped to the maximum";
    Call("hud.setListVerticalScrollPos", {List(), Number(-20)});
    EXPECT_EQ(Call("hud.getListVerticalScrollPos", {List()}), "0");

    // Smooth scrolling moves the target only; the position read is the old.
    Call("hud.setListVerticalScrollPos", {List(), Number(20)});
    // Switched on only after the position was set directly to 20 percent, which is 0.1. Otherwise
    // there would be no old position to tell from the new target.
    Call("hud.enableListSmoothScrolling", {List(), Boolean(true)});
    Call("hud.setListVerticalScrollPos", {List(), Number(80)});
    // 80 percent of the maximum 0.5. The position is still 0.1, so the native reader keeps
    // answering 20.
    EXPECT_FLOAT_EQ(m_list->GetListVerticalScrollTarget(), 0.4f);
    EXPECT_EQ(Call("hud.getListVerticalScrollPos", {List()}), "20");

    // 4 rows fill half the list: nothing scrolls, whatever is asked.
    Call("hud.enableListSmoothScrolling", {List(), Boolean(false)});
    // Goes from the last row down, so that a removal does not shift the rows still to be removed.
    // Rows 0 to 3 remain, and 4 * 0.125 = 0.5 of the list's height.
    for (int row = 15; row >= 4; --row)
        m_list->RemoveListItemAt(row);
    Call("hud.setListVerticalScrollPos", {List(), Number(50)});
    // Smooth scrolling was turned off before this, so the set call acts on the position itself and
    // the 0 is the clamped result, not a position waiting for its target.
    EXPECT_EQ(m_list->GetListVerticalScrollPos(), 0.0f);
    EXPECT_EQ(Call("hud.getListVerticalScrollPos", {List()}), "0");
    // A zero row height leaves the maximum 0 as well (no division by 0).
    Call("hud.setListItemsHeight", {List(), Number(0)});
    EXPECT_EQ(Call("hud.getListVerticalScrollPos", {List()}), "0");
}

TEST_F(AINative_HUDListsTest, ScrollSwitchesInertiaAndScrollBar)
{
    // A native and the bit of the list's kind flags that it should change.
    struct Switch
    {
        const char* name;
        uint8_t flag;
    };
    const Switch switches[] = {{"hud.enableListSmoothScrolling", HUDElement::kListSmoothScrolling},
                               {"hud.enableListFingerScrolling", HUDElement::kListFingerScrolling},
                               {"hud.enableListMouseWheelHandling", HUDElement::kListMouseWheel}};
    for (const Switch& s : switches)
    {
        Call(s.name, {List(), Boolean(true)});
        EXPECT_EQ(m_list->GetKindFlags() & s.flag, s.flag) << s.name;
        // Nil in place of the boolean reads as false. The bit was set just before, so finding it
        // cleared shows that the call did something.
        Call(s.name, {List(), Nil()});
        EXPECT_EQ(m_list->GetKindFlags() & s.flag, 0) << s.name;
    }

    // The list's own clamp holds (its upper end is 9999).
    const float inertia[][2] = {{-3.0f, 0.0f}, {250.5f, 250.5f}, {20000.0f, 9999.0f}};
    // Pairs of the number given and the number read back. The inertia is not a percent: 250.5
    // comes back unchanged, -3 is raised to 0 and 20000 is lowered to 9999.
    for (const auto& c : inertia)
    {
        Call("hud.setListFingerScrollingInertia", {List(), Number(c[0])});
        EXPECT_EQ(CallNative("hud.getListFingerScrollingInertia", {List()}).size(), 1u);
        EXPECT_FLOAT_EQ(m_results[0].number, c[1]) << c[0];
    }

    Call("hud.setListVerticalScrollBarWidth", {List(), Number(8)});
    Call("hud.setListVerticalScrollBarArrowHeight", {List(), Number(4)});
    EXPECT_FLOAT_EQ(m_list->GetListVerticalScrollBarWidth(), 0.08f);
    // The arrow height is read from the geometry: the top right corner of the bottom arrow must
    // lie at y = 0.04, which is the 4 percent set above.
    EXPECT_FLOAT_EQ(m_list->GetListPartCorner(HUDElement::kListPartArrowBottom, HUDElement::kListCornerTopRight).y,
                    0.04f);
}

TEST_F(AINative_HUDListsTest, RowColoursAndListText)
{
    // One call writes both the odd and the even row colour, while the natives in the table below
    // set them apart.
    Call("hud.setListItemsBackgroundColor", {List(), Number(1), Number(2), Number(3), Number(4)});
    EXPECT_EQ(Call("hud.getListItemsBackgroundColorOdd", {List()}), "1,2,3,4");
    EXPECT_EQ(Call("hud.getListItemsBackgroundColorEven", {List()}), "1,2,3,4");
    struct Colour
    {
        const char* set;
        const char* get;
    };
    const Colour colours[] = {
        {"hud.setListItemsBackgroundColorOdd", "hud.getListItemsBackgroundColorOdd"},
        {"hud.setListItemsBackgroundColorEven", "hud.getListItemsBackgroundColorEven"},
        {"hud.setListItemsBackgroundColorSelected", "hud.getListItemsBackgroundColorSelected"},
        {"hud.setListItemsForegroundColorSelected", "hud.getListItemsForegroundColorSelected"},
    };
    for (const Colour& c : colours)
    {
        Call(c.set, {List(), Number(10), Number(20), Number(30), Number(255)});
        EXPECT_EQ(Call(c.get, {List()}), "10,20,30,255") << c.set;
        // Out of 0..255 a component spills into its neighbour.
        Call(c.set, {List(), Number(0), Number(0), Number(256), Number(5)});
        // The components are added into one number with red in the top byte. Blue sits at bit 8,
        // so 256 << 8 = 0x10000, which is a green of 1 and a blue of 0. With alpha 5 the colour is
        // 0x00010005 and reads back as 0,1,0,5.
        EXPECT_EQ(Call(c.get, {List()}), "0,1,0,5") << c.set;
    }
    Call("hud.setListScrollBarBackgroundColor", {List(), Number(1), Number(2), Number(3), Number(4)});
    Call("hud.setListScrollBarForegroundColor", {List(), Number(5), Number(6), Number(7), Number(8)});
    Call("hud.setListScrollBarArrowColor", {List(), Number(9), Number(10), Number(11), Number(12)});

    struct Percent
    {
        const char* set;
        const char* get;
        // The element's own getter, called through a member pointer to see the stored fraction.
        float (HUDElement::*field)() const;
    };
    const Percent percents[] = {
        {"hud.setListTextLeftMargin", "hud.getListTextLeftMargin", &HUDElement::GetTextLeftMargin},
        {"hud.setListTextRightMargin", "hud.getListTextRightMargin", &HUDElement::GetTextRightMargin},
        {"hud.setListTextHeight", "hud.getListTextHeight", &HUDElement::GetTextHeight},
        {"hud.setListTextLetterSpacing", "hud.getListTextLetterSpacing", &HUDElement::GetTextLetterSpacing},
        {"hud.setListTextLineSpacing", "hud.getListTextLineSpacing", &HUDElement::GetTextLineSpacing},
        {"hud.setListItemsHeight", "hud.getListItemsHeight", &HUDElement::GetListItemsHeight},
    };
    for (const Percent& p : percents)
    {
        Call(p.set, {List(), Number(25)});
        // Both sides are checked, because a setter and a getter that both forgot the factor of 100
        // would still agree with each other: 25 must be stored as 0.25 and read as 25.
        EXPECT_FLOAT_EQ((m_list->*p.field)(), 0.25f) << p.set;
        EXPECT_EQ(Call(p.get, {List()}), "25") << p.get;
    }
    struct Byte
    {
        const char* set;
        const char* get;
    };
    const Byte bytes[] = {{"hud.setListTextCase", "hud.getListTextCase"},
                          {"hud.setListTextEncoding", "hud.getListTextEncoding"},
                          {"hud.setListTextDirection", "hud.getListTextDirection"}};
    for (const Byte& b : bytes)
    {
        // 257 keeps its low byte, 1. A negative number becomes 0 and not 255, which differs from
        // hud.setProgressValue, where -1 gives 255.
        Call(b.set, {List(), Number(257)});
        EXPECT_EQ(Call(b.get, {List()}), "1") << b.set;
        Call(b.set, {List(), Number(-1)});
        EXPECT_EQ(Call(b.get, {List()}), "0") << b.set;
    }

    EXPECT_EQ(Call("hud.getListTextFontName", {List()}), "''");
    EXPECT_EQ(Call("hud.setListTextFont", {List(), Text("Main")}), "true");
    EXPECT_EQ(Call("hud.setListTextFont", {List(), Text("missing")}), "false");
    EXPECT_EQ(Call("hud.getListTextFontName", {List()}), "'Main'") << "the font stays";
    // Nil takes the font away and counts as success, so false from this native means that a name
    // was given and not found. Cell icons differ: clearing one answers false.
    EXPECT_EQ(Call("hud.setListTextFont", {List(), Nil()}), "true");
    EXPECT_EQ(m_list->GetFont(), nullptr);
}

TEST_F(AINative_HUDListsTest, RowAndScrollBarImages)
{
    // Row images answer nothing, found or not.
    EXPECT_EQ(Call("hud.setListItemsBackgroundImage", {List(), Text("Icon")}), "");
    // Call gives an empty string when there is no result, and m_returned confirms that the native
    // pushed none at all.
    EXPECT_EQ(m_returned, 0);
    EXPECT_EQ(Call("hud.setListItemsBackgroundImageSelected", {List(), Text("Other")}), "");
    EXPECT_EQ(m_returned, 0);
    Call("hud.setListItemsBackgroundImage", {List(), Text("missing")});
    EXPECT_EQ(Call("hud.getListItemsBackgroundImageName", {List()}), "'Icon'");
    EXPECT_EQ(Call("hud.getListItemsBackgroundImageSelectedName", {List()}), "'Other'");
    Call("hud.setListItemsBackgroundImageSelected", {List(), Text("")});
    EXPECT_EQ(Call("hud.getListItemsBackgroundImageSelectedName", {List()}), "''");

    // True when one name was empty or found.
    struct Case
    {
        const char* name;
        // The arrow native has two images and the bars have three. In the arrow cases the third
        // pointer is left null by the initialiser.
        const char* names[3];
        const char* result;
    };
    const Case cases[] = {
        {"hud.setListScrollBarArrowImages", {"", "missing"}, "true"},
        {"hud.setListScrollBarArrowImages", {"missing", "missing"}, "false"},
        {"hud.setListScrollBarArrowImages", {"missing", "Icon"}, "true"},
        {"hud.setListScrollBarBackgroundImages", {"missing", "missing", "missing"}, "false"},
        {"hud.setListScrollBarBackgroundImages", {"missing", "missing", "Icon"}, "true"},
        {"hud.setListScrollBarForegroundImages", {"Icon", "Other", "Icon"}, "true"},
    };
    for (const Case& c : cases)
    {
        // A null third name is replaced, since Text needs a string. The arrow native gets this
        // extra empty text too, but it does not count as an empty name: two missing names still
        // answer false.
        EXPECT_EQ(Call(c.name, {List(), Text(c.names[0]), Text(c.names[1]), Text(c.names[2] ? c.names[2] : "")}),
                  c.result)
            << c.name << " " << c.names[0] << " " << c.names[1];
    }
    // The icon is held by the rows, the arrow, the background bottom and two
    // thumb parts, besides the test.
    EXPECT_EQ(m_icon->GetReferenceCount(), 6u);
    // Three nil names empty the three thumb parts. Two of them held the icon, so its count drops
    // from 6 to 4, and "Other" leaves the middle part.
    Call("hud.setListScrollBarForegroundImages", {List(), Nil(), Nil(), Nil()});
    EXPECT_EQ(m_icon->GetReferenceCount(), 4u);
}

TEST_F(AINative_HUDListsTest, AppearanceNativesRefuseBadHandles)
{
    // Name and printed answer for a bad handle. The arguments sent along suit a good handle: with
    // the empty text, the scroll bar image natives would answer true, so their false can come from
    // the handle alone.
    const char* const getters[][2] = {
        {"hud.getListItemsHeight", "0"},
        {"hud.getListItemsBackgroundImageName", "''"},
        {"hud.getListItemsBackgroundColorOdd", "0,0,0,0"},
        {"hud.getListItemsBackgroundColorEven", "0,0,0,0"},
        {"hud.getListItemsBackgroundImageSelectedName", "''"},
        {"hud.getListItemsBackgroundColorSelected", "0,0,0,0"},
        {"hud.getListItemsForegroundColorSelected", "0,0,0,0"},
        {"hud.getListTextLeftMargin", "0"},
        {"hud.getListTextHeight", "0"},
        {"hud.getListTextFontName", "''"},
        {"hud.setListTextFont", "false"},
        {"hud.getListTextEncoding", "0"},
        {"hud.getListFingerScrollingInertia", "0"},
        {"hud.getListVerticalScrollPos", "0"},
        {"hud.setListScrollBarBackgroundImages", "false"},
        {"hud.setListScrollBarForegroundImages", "false"},
        {"hud.setListScrollBarArrowImages", "false"},
        // Setters change nothing and answer nothing.
        {"hud.setListItemsHeight", ""},
        {"hud.setListItemsBackgroundImage", ""},
        {"hud.setListItemsBackgroundColor", ""},
        {"hud.setListTextCase", ""},
        {"hud.enableListSmoothScrolling", ""},
        {"hud.setListVerticalScrollPos", ""},
        {"hud.setListScrollBarArrowColor", ""},
    };
    for (const auto& g : getters)
        ExpectBadHandlesGive(g[0], {List(), Text(""), Number(1), Number(1), Number(1)}, 0, g[1]);
    EXPECT_FLOAT_EQ(m_list->GetListItemsHeight(), 0.125f);
    // The starting colour is 68,68,68,204, not the 0,0,0,0 that a bad handle reads, so the two
    // cases can be told apart.
    EXPECT_EQ(m_list->GetListItemsBackgroundColorOdd(), 0x444444CCu);
    EXPECT_EQ(m_list->GetKindFlags(), 0);
}

// ---------------------------------------------------------------------------
// Sliders, progress bars, movies, render maps and pixel maps

TEST_F(AINative_HUDListsTest, SlidersClampTheirValueToTheRange)
{
    const Value slider = Of(m_slider);
    EXPECT_EQ(Call("hud.getSliderRange", {slider}), "0,255");
    EXPECT_EQ(Call("hud.getSliderValue", {slider}), "0");
    struct Case
    {
        // Range and value as a script would send them, before any conversion.
        float low, high, value;
        const char* stored;
    };
    const Case cases[] = {
        {0, 255, 300, "255"},    {0, 255, -5, "0"},          {0, 255, 12.9f, "12"},
        {10, 5, 0, "10"},        {10, 5, 7, "10"},           {10, 5, 1000, "10"},
        {-10, 70000, 1e9f, "4464"}, {-10, 100, -40000, "-10"}, {-10, 100, NAN, "0"},
    };
    // The case 10..5 shows which bound wins: the result is as if the upper one came first and the
    // lower one last, so 1000 becomes 5 and then 10. The bounds are kept in 16 bits, which turns
    // 70000 into 70000 - 65536 = 4464, and 1e9 is clamped to that. NaN reads as 0, which lies
    // within -10..100.
    for (const Case& c : cases)
    {
        // The range has to be set first, because the value is clamped against the range in force
        // when it is written.
        Call("hud.setSliderRange", {slider, Number(c.low), Number(c.high)});
        Call("hud.setSliderValue", {slider, Number(c.value)});
        EXPECT_EQ(Call("hud.getSliderValue", {slider}), c.stored) << c.low << ".." << c.high << " " << c.value;
    }
    EXPECT_EQ(Call("hud.getSliderRange", {slider}), "-10,100");
    // A new range leaves the value as it was.
    Call("hud.setSliderRange", {slider, Number(50), Number(60)});
    // 0 lies outside 50..60 and is still returned. Code that reads a slider after changing its
    // range cannot rely on the value being inside it until a value is written again.
    EXPECT_EQ(Call("hud.getSliderValue", {slider}), "0");

    // The type keeps its low byte: 258 - 256 = 2.
    Call("hud.setSliderType", {slider, Number(258)});
    EXPECT_EQ(Call("hud.getSliderType", {slider}), "2");
    EXPECT_EQ(Call("hud.getProgressType", {slider}), "2") << "one member serves both";

    EXPECT_EQ(Call("hud.setSliderThumbImage", {slider, Text("Icon")}), "true");
    EXPECT_EQ(Call("hud.setSliderThumbImage", {slider, Text("missing")}), "false");
    EXPECT_EQ(m_slider->GetIcon(), m_icon);
    // An empty name removes the thumb image and answers true, unlike the cell icons of a list. The
    // missing name before it left the icon in place.
    EXPECT_EQ(Call("hud.setSliderThumbImage", {slider, Text("")}), "true");
    EXPECT_EQ(m_slider->GetIcon(), nullptr);

    Call("hud.setSliderOnChangedAction", {Of(m_label), Handle(AIScriptHost::kHandleHUDAction, m_action)});
    EXPECT_EQ(m_label->GetKindAction(2), m_action) << "the type is not tested";
    Call("hud.setSliderOnChangedAction", {Of(m_label), Nil()});
    EXPECT_EQ(m_label->GetKindAction(2), nullptr);
}

TEST_F(AINative_HUDListsTest, ProgressBarsKeepTheLowByte)
{
    const Value progress = Of(m_progress);
    // The number given and the byte stored. The fraction is cut off and the rest wraps and is not
    // clamped: 300 - 256 = 44 and -1 becomes 255, while NaN gives 0.
    const float values[][2] = {{300, 44}, {-1, 255}, {12.9f, 12}, {NAN, 0}};
    for (const auto& v : values)
    {
        Call("hud.setProgressValue", {progress, Number(v[0])});
        EXPECT_EQ(m_progress->GetProgressValue(), v[1]) << v[0];
    }
    // The loop ended with NaN and left 0 behind, so 300 is written once more to give the native
    // reader a value other than the default.
    Call("hud.setProgressValue", {progress, Number(300)});
    EXPECT_EQ(Call("hud.getProgressValue", {progress}), "44");
    Call("hud.setProgressType", {progress, Number(3)});
    EXPECT_EQ(Call("hud.getProgressType", {progress}), "3");
}

// Natives that test the type behave on another type as on a bad handle.
TEST_F(AINative_HUDListsTest, TypedNativesTreatOtherTypesAsBadHandles)
{
    // These setters of the element do not test the type, so they can plant values a label or
    // slider would not normally have. A native that forgot its type test would then return or
    // overwrite them, and the checks below would notice.
    m_label->SetSliderRange(1, 2);
    m_label->SetSliderType(3);
    m_slider->SetProgressValue(7);
    m_label->SetMovie(m_intro);
    struct Row
    {
        const char* name;
        // One expected answer for both loops' cases: a component of another type and a bad handle
        // must be indistinguishable to the script. The range reader still gives two results, both
        // nil.
        const char* result;
    };
    const Row rows[] = {
        {"hud.getSliderRange", "nil,nil"}, {"hud.getSliderType", "0"},
        {"hud.getSliderValue", "0"},       {"hud.setSliderThumbImage", "false"},
        {"hud.setSliderValue", ""},        {"hud.setSliderRange", ""},
        {"hud.setProgressValue", ""},      {"hud.setProgressType", ""},
        {"hud.getMoviePlaybackCursor", "0"}, {"hud.playMovie", ""},
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(Call(r.name, {Of(m_label), Number(9), Number(9)}), r.result) << r.name;
        ExpectBadHandlesGive(r.name, {Of(m_slider), Number(9), Number(9)}, 0, r.result);
    }
    Call("hud.setSliderValue", {Of(m_progress), Number(9)});
    Call("hud.setProgressValue", {Of(m_slider), Number(9)});
    EXPECT_EQ(m_label->GetSliderMinimum(), 1);
    EXPECT_EQ(m_label->GetSliderType(), 3);
    EXPECT_EQ(m_slider->GetProgressValue(), 7);
    // The slider's own value was never written through a good handle, so it has to be the 0 it
    // started with, while its planted progress value is still 7 and not 9.
    EXPECT_EQ(m_slider->GetSliderValue(), 0);
    // These are the flags of a movie that has not been played. The label does hold this movie, so
    // a hud.playMovie without a type test would have cleared them to 0, as MovieClipsAndControls
    // shows for a real movie component.
    EXPECT_EQ(m_intro->GetPlayFlags(), uint32_t(MOVMovie::kFlagPaused | MOVMovie::kFlagStartAtFirstUse));
    // The readers of progress test no type.
    EXPECT_EQ(Call("hud.getProgressValue", {Of(m_slider)}), "7");
    // The 3 was written with SetSliderType above; sliders and progress bars share the member that
    // holds the type.
    EXPECT_EQ(Call("hud.getProgressType", {Of(m_label)}), "3");
}

TEST_F(AINative_HUDListsTest, MovieClipsAndControls)
{
    const Value movie = Of(m_movie);
    EXPECT_EQ(Call("hud.setMovieClip", {movie, Text("Intro")}), "true");
    EXPECT_EQ(m_movie->GetMovie(), m_intro);
    EXPECT_EQ(m_intro->GetReferenceCount(), 2u) << "the test's and the component's";
    // A name that finds nothing leaves no movie, not the old one.
    EXPECT_EQ(Call("hud.setMovieClip", {movie, Text("missing")}), "false");
    EXPECT_EQ(m_movie->GetMovie(), nullptr);
    // The old movie is released even though the new name was not found. Textures, fonts and maps
    // behave the other way round and keep the old one.
    EXPECT_EQ(m_intro->GetReferenceCount(), 1u);
    Call("hud.setMovieClip", {movie, Text("Intro")});
    EXPECT_EQ(Call("hud.setMovieClip", {movie, Text("")}), "true");
    EXPECT_EQ(m_movie->GetMovie(), nullptr);
    EXPECT_EQ(Call("hud.setMovieClip", {Of(m_label), Text("Intro")}), "true") << "the type is not tested";
    // Takes the movie off the label again, so that from here on the movie component is the one
    // element that uses it.
    Call("hud.setMovieClip", {Of(m_label), Nil()});
    Call("hud.setMovieClip", {movie, Text("Intro")});
    EXPECT_EQ(Call("hud.setMovieExternalClip", {movie, Text("")}), "false");
    EXPECT_EQ(m_movie->GetMovie(), nullptr) << "an external clip that does not open removes the movie too";

    // The failed external clip removed the movie, so it has to be set again before the controls
    // have anything to act on.
    Call("hud.setMovieClip", {movie, Text("Intro")});
    Call("hud.playMovie", {movie});
    // Playing clears the paused flag and the start-at-first-use flag together. Pausing then sets
    // just the first, and stopping adds the request to rewind.
    EXPECT_EQ(m_intro->GetPlayFlags(), 0u);
    Call("hud.pauseMovie", {movie});
    EXPECT_EQ(m_intro->GetPlayFlags(), uint32_t(MOVMovie::kFlagPaused));
    Call("hud.stopMovie", {movie});
    EXPECT_EQ(m_intro->GetPlayFlags(), uint32_t(MOVMovie::kFlagPaused | MOVMovie::kFlagRewindRequested));

    Call("hud.setMovieTransparentColor", {movie, Number(0), Number(255), Number(0), Number(300)});
    EXPECT_TRUE(m_intro->GetPlayFlags() & MOVMovie::kFlagColorKey);
    // The components are packed with red in the top byte: green 255 gives 0x00FF0000 and the
    // fourth number, 300, keeps its low byte 44, which is 0x2C.
    EXPECT_EQ(m_intro->GetTransparentColor(), 0x00FF002Cu);
    // A fourth number of -1 turns the colour key off and is not taken as the byte 255.
    Call("hud.setMovieTransparentColor", {movie, Number(0), Number(255), Number(0), Number(-1)});
    EXPECT_FALSE(m_intro->GetPlayFlags() & MOVMovie::kFlagColorKey);

    // A movie that never opened reads 0 everywhere.
    for (const char* reader : {"hud.getMovieBufferingProgress", "hud.getMoviePlaybackProgress",
                               "hud.getMoviePlaybackCursor"})
    {
        EXPECT_EQ(Call(reader, {movie}), "0") << reader;
        ExpectBadHandlesGive(reader, {movie}, 0, "0");
    }
    for (const char* control : {"hud.playMovie", "hud.pauseMovie", "hud.stopMovie", "hud.setMovieTransparentColor"})
        ExpectBadHandlesGive(control, {movie, Number(1), Number(1), Number(1), Number(1)}, 0, "");
    ExpectBadHandlesGive("hud.setMovieClip", {movie, Text("")}, 0, "false");
    ExpectBadHandlesGive("hud.setMovieExternalClip", {movie, Text("")}, 0, "false");
    // The empty names sent with the bad handles would have removed the movie, had one of those
    // calls reached the component.
    EXPECT_EQ(m_movie->GetMovie(), m_intro);
}

TEST_F(AINative_HUDListsTest, RenderMapsAndPixelMapsAnswerNothingWhenSet)
{
    const Value label = Of(m_label);
    EXPECT_EQ(Call("hud.setRenderMap", {label, Text("Map")}), "");
    EXPECT_EQ(m_returned, 0);
    EXPECT_EQ(Call("hud.setPixelMap", {label, Text("Pixels")}), "");
    EXPECT_EQ(m_returned, 0);
    // A name that finds nothing keeps the old map, and as the setters answer nothing, a script
    // learns of it only by reading the name back.
    Call("hud.setRenderMap", {label, Text("missing")});
    Call("hud.setPixelMap", {label, Text("missing")});
    EXPECT_EQ(Call("hud.getRenderMapName", {label}), "'Map'");
    EXPECT_EQ(Call("hud.getPixelMapName", {label}), "'Pixels'");

    // A new handle per call, to the component's pixel map.
    const std::string first = Call("hud.getPixelMap", {label});
    const std::string second = Call("hud.getPixelMap", {label});
    EXPECT_NE(first, second);
    // m_results holds the results of the latest call, so this is the second of the two handles.
    const uint32_t handle = static_cast<uint32_t>(m_results[0].handle);
    const AIScriptHost::Handle* entry = m_host->GetHandle(handle);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, uint32_t(AIScriptHost::kHandlePixelMap));
    EXPECT_EQ(entry->pointer, m_pixels);
    // One reference is the test's and one the component's. Two handles exist by now and neither
    // added to the count, so a handle does not keep the pixel map alive.
    EXPECT_EQ(m_pixels->GetReferenceCount(), 2u) << "the component keeps it";

    Call("hud.setRenderMap", {label, Nil()});
    Call("hud.setPixelMap", {label, Text("")});
    EXPECT_EQ(m_label->GetRenderMap(), nullptr);
    // The component is valid but has no pixel map any more, which gives the same nil as a bad
    // handle.
    EXPECT_EQ(Call("hud.getPixelMap", {label}), "nil");
    struct Row
    {
        const char* name;
        const char* defaults;
    };
    const Row rows[] = {{"hud.getRenderMapName", "''"}, {"hud.getPixelMapName", "''"}, {"hud.getPixelMap", "nil"},
                        {"hud.setRenderMap", ""},       {"hud.setPixelMap", ""},       {"hud.getProgressValue", "0"},
                        {"hud.getProgressType", "0"},   {"hud.setSliderOnChangedAction", ""}};
    // Puts the pixel map back so that the nil expected from hud.getPixelMap below is caused by the
    // handle and not by an empty component.
    m_label->SetPixelMap(m_pixels);
    for (const Row& r : rows)
        ExpectBadHandlesGive(r.name, {label, Text("Map")}, 0, r.defaults);
    // "Map" does load and was passed along with the bad handles, so a call that still reached the
    // label would have set it here.
    EXPECT_EQ(m_label->GetRenderMap(), nullptr);
}

} // namespace HUDListNativesTest

// Labels, edits, lists, focus and HUD sounds as a user script meets them in
// a game played by lumo headless: the script sets texts, rows and the focus
// and prints what the hud package reads back; a list's selected row is drawn
// in its own colour; a HUD sound the script plays is heard in the wave file
// OpenAL Soft's wave driver writes.
#include "EndToEndGame.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using namespace EndToEnd;

class HUDTextListTest : public ListeningGame
{
protected:
    // Percent of the view, from the bottom left, to the pixel there.
    uint32_t At(float x, float y) const
    {
        return PixelAt(int(x * 0.01f * kWidth), int((1.0f - y * 0.01f) * kHeight));
    }
};

// The user model builds a label, a button, an edit and a list when it starts
// and prints what the package reads back. The list fills the left half of the
// view: four rows of a quarter of its height, row 1 selected (red), the
// others blue.
const char *const kTextPlayer =
    "function Player.onInit ( )\n"
    "    local hUser = this.getUser ( )\n"
    "    user.setScene ( hUser, \"Frame\" )\n"
    "    local hLabel = hud.newComponent ( hUser, hud.kComponentTypeLabel, \"Title\" )\n"
    "    local hButton = hud.newComponent ( hUser, hud.kComponentTypeButton, \"Ok\" )\n"
    "    hud.setComponentActive ( hButton, true )\n"
    "    hud.setLabelText ( hButton, \"Go\" )\n"
    "    hud.setLabelText ( hLabel, \"Score\" )\n"
    "    hud.setLabelTextHeight ( hLabel, 5 )\n"
    "    hud.setLabelTextAlignment ( hLabel, hud.kAlignRight, hud.kAlignTop )\n"
    "    local h, v = hud.getLabelTextAlignment ( hLabel )\n"
    "    print ( \"label: \" .. hud.getLabelText ( hLabel ) .. \" \" .. "
    "math.floor ( hud.getLabelTextHeight ( hLabel ) + 0.5 ) .. \" \" .. h .. \",\" .. v .. \"; button: \" .. "
    "hud.getButtonText ( hButton ) )\n"
    "    local hEdit = hud.newComponent ( hUser, hud.kComponentTypeEdit )\n"
    "    hud.setEditTextEncoding ( hEdit, hud.kEncodingUTF8 )\n"
    "    hud.setEditText ( hEdit, \"\\195\\1691\" )\n"
    "    hud.setEditCursorPosition ( hEdit, 1 )\n"
    "    print ( \"edit: cursor \" .. hud.getEditCursorPosition ( hEdit ) .. \" after '\" .. "
    "hud.getEditTextAfterCursor ( hEdit ) .. \"'\" )\n"
    "    local hList = hud.newComponent ( hUser, hud.kComponentTypeList, \"Scores\" )\n"
    "    hud.setComponentPosition ( hList, 25, 50 )\n"
    "    hud.setComponentSize ( hList, 50, 100 )\n"
    "    hud.setComponentBackgroundColor ( hList, 0, 0, 0, 0 )\n"
    "    hud.setListItemsHeight ( hList, 25 )\n"
    "    hud.setListVerticalScrollBarWidth ( hList, 0 )\n"
    "    hud.setListItemsBackgroundColor ( hList, 0, 0, 255, 255 )\n"
    "    hud.setListItemsBackgroundColorSelected ( hList, 255, 0, 0, 255 )\n"
    "    for i = 1, 4 do hud.addListItem ( hList, \"row\" .. i ) end\n"
    "    hud.setListItemTextAt ( hList, 0, 3, \"far\" )\n"
    "    hud.selectListItemAt ( hList, -1, true )\n"
    "    hud.selectListItemAt ( hList, 1, true )\n"
    "    print ( \"list: \" .. hud.getListItemCount ( hList ) .. \" rows, cell '\" .. "
    "hud.getListItemTextAt ( hList, 0, 2 ) .. \"' '\" .. hud.getListItemTextAt ( hList, 0, 3 ) .. \"', selected \" "
    ".. hud.getListSelectedItemCount ( hList ) .. \" at \" .. hud.getListSelectedItemAt ( hList, 0 ) )\n"
    "    print ( \"focus: \" .. tostring ( hud.setFocus ( hLabel ) ) .. \" \" .. tostring ( hud.setFocus ( hButton ) ) "
    ".. \" \" .. hud.getComponentTag ( hud.getFocusedComponent ( hUser ) ) .. \" \" .. tostring ( hud.killFocus ( "
    "hUser ) ) .. \" \" .. tostring ( hud.getFocusedComponent ( hUser ) ) )\n"
    "    print ( \"modal: \" .. tostring ( hud.enterModalMode ( hButton ) ) .. \" \" .. tostring ( hud.enterModalMode "
    "( "
    "hButton ) ) )\n"
    "    hud.leaveModalMode ( hButton )\n"
    "end\n";

TEST_F(HUDTextListTest, AScriptsTextsRowsAndFocusReadBackAndTheSelectedRowIsDrawn)
{
    AddModel("Player", kTextPlayer);
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + kSceneHead, 4));
    for (const char* line : {"label: Score 5 2,4; button: Go", "edit: cursor 1 after '1'",
                             "list: 4 rows, cell '' 'far', selected 1 at 1", "focus: false true Ok true nil",
                             "modal: true false"})
        EXPECT_NE(m_output.find(line), std::string::npos) << line << "\n" << m_output;
    // Rows from the top: row 1 is the second quarter of the list.
    EXPECT_TRUE(Near(At(25.0f, 62.0f), kRed)) << Hex(At(25.0f, 62.0f));
    EXPECT_TRUE(Near(At(25.0f, 88.0f), kBlue)) << Hex(At(25.0f, 88.0f));
    EXPECT_TRUE(Near(At(25.0f, 12.0f), kBlue)) << Hex(At(25.0f, 12.0f));
    EXPECT_TRUE(Near(At(75.0f, 50.0f), kBackground)) << Hex(At(75.0f, 50.0f));
}

// The user's HUD takes the bank and plays its sound 0 at 510 (clamped to
// full volume), looping, on the second frame; on the third it waits
// (bounded) until the sound has played 0.6 s and asks again.
TEST_F(HUDTextListTest, AHUDSoundPlayedFromTheScriptIsHeard)
{
    AddModel(
        "Player",
        "--@ variable frames number 0\n"
        "--@ state Playing initial\n"
        "function Player.onInit ( )\n"
        "    user.setScene ( this.getUser ( ), \"Frame\" )\n"
        "end\n"
        "function Player.Playing_onLoop ( )\n"
        "    this.frames ( this.frames ( ) + 1 )\n"
        "    local hUser = this.getUser ( )\n"
        "    if this.frames ( ) == 2 then\n"
        "        local set = hud.setSoundBank ( hUser, \"Bells\" )\n"
        "        hud.playSound ( hUser, 0, 510, true )\n"
        "        print ( \"bank: \" .. tostring ( set ) .. \" \" .. hud.getSoundBankName ( hUser ) .. \" sound \" .. "
        "hud.getSoundName ( hUser, -1 ) .. \" playing \" .. tostring ( hud.isSoundPlaying ( hUser, 0 ) ) )\n"
        "    elseif this.frames ( ) == 3 then\n"
        "        local n = 0\n"
        "        while hud.getSoundPlaybackProgress ( hUser, 0 ) < 2.55 and n < 200000000 do n = n + 1 end\n"
        "        print ( \"0.6 s on: \" .. tostring ( hud.isSoundPlaying ( hUser, 0 ) ) .. \" \" .. "
        "tostring ( hud.getSoundPlaybackProgress ( hUser, 0 ) >= 2.55 ) )\n"
        "    end\n"
        "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "sound name=Beep tone=441 seconds=60\n"
                                 "soundbank name=Bells sounds=Beep\n" + kSceneHead, 6));
    EXPECT_NE(m_output.find("bank: true Bells sound Beep playing true"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("0.6 s on: true true"), std::string::npos) << m_output;

    // Heard: a 441 Hz tone.
    ExpectHeardTone(441.0, 1000.0);
}

} // namespace

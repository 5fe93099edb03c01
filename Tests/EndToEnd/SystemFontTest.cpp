// A label drawn with a system font, on a machine with and without the font
// library (loaded on the first font): with it the text shows; without it
// the label is bare, lumo says why once, and the game plays on.
#include "AbsentLibrary.h"
#include "EndToEndGame.h"

namespace {

using namespace EndToEnd;

class SystemFontTest : public EndToEndGame
{
protected:
    // The white text's pixels: the scene and the label's edge are dark.
    size_t TextPixels() const
    {
        size_t text = 0;
        for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column)
                text += Near(PixelAt(column, row), 0xFFFFFFFFu) ? 1 : 0;
        return text;
    }
};

TEST_F(SystemFontTest, ALabelShowsItsTextOnlyWithTheFontLibraryAndLumoSaysWhyWithout)
{
    AddModel("Player", "function Player.onInit ( )\n"
                       "    local hUser = this.getUser ( )\n"
                       "    user.setScene ( hUser, \"Frame\" )\n"
                       "    hud.setDefaultFont ( hUser, \"Sans\" )\n"
                       "    local hLabel = hud.newComponent ( hUser, hud.kComponentTypeLabel, \"Title\" )\n"
                       "    hud.setComponentPosition ( hLabel, 50, 50 )\n"
                       "    hud.setComponentSize ( hLabel, 100, 100 )\n"
                       "    hud.setComponentBackgroundColor ( hLabel, 0, 0, 0, 0 )\n"
                       "    hud.setComponentForegroundColor ( hLabel, 255, 255, 255, 255 )\n"
                       "    hud.setLabelTextHeight ( hLabel, 40 )\n"
                       "    hud.setLabelText ( hLabel, \"WMW\" )\n"
                       "    log.message ( \"label: \", hud.getLabelText ( hLabel ) )\n"
                       "end\n");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + "font name=Sans system=Arial\n" + kSceneHead));
    const std::string reason = "Fonts cannot be drawn: the font library cannot be loaded (";

    ASSERT_NO_FATAL_FAILURE(RunLumo(m_folder + "/Game", 3));
    EXPECT_GT(TextPixels(), 50u) << "the text is drawn";
    EXPECT_EQ(CountOf(LogText(), reason), 0u) << LogText();

    {
        AbsentLibrary absent(m_folder + "/libraries", "libfreetype.so.6");
        ASSERT_NO_FATAL_FAILURE(RunLumo(m_folder + "/Game", 3));
    }
    EXPECT_EQ(TextPixels(), 0u) << "a bare label";
    const std::string log = LogText();
    EXPECT_TRUE(LogHas(log, "label: WMW")) << log;
    EXPECT_EQ(CountOf(log, reason), 1u) << log;
}

// A UTF-8 label drew "ÄÖÜ ÉÈÇ Åå" as "AOU EEÇ Ăă": the font's line was
// taller than the glyph cell, so each glyph was drawn moved up and the marks
// above capitals were cut at the cell's top. At a few text heights, the ink
// of Ä, É and Å reaches well above the top of A.
TEST_F(SystemFontTest, MarksAboveCapitalsWereCutOff)
{
    const char* const letters[] = {"A", "\xC3\x84", "\xC3\x89", "\xC3\x85"};
    const int kColumns = kWidth / 4;
    for (int textHeight : {20, 40, 60})
    {
        SCOPED_TRACE(textHeight);
        std::string lua = "function Player.onInit ( )\n"
                          "    local hUser = this.getUser ( )\n"
                          "    user.setScene ( hUser, \"Frame\" )\n"
                          "    hud.setDefaultFont ( hUser, \"Sans\" )\n";
        for (int i = 0; i < 4; ++i)
        {
            const std::string label = "hLabel" + std::to_string(i);
            lua += "    local " + label + " = hud.newComponent ( hUser, hud.kComponentTypeLabel, \"L" +
                   std::to_string(i) + "\" )\n"
                   "    hud.setComponentPosition ( " + label + ", " + Number(12.5f + 25.0f * i) + ", 50 )\n"
                   "    hud.setComponentSize ( " + label + ", 25, 100 )\n"
                   "    hud.setComponentBackgroundColor ( " + label + ", 0, 0, 0, 0 )\n"
                   "    hud.setComponentForegroundColor ( " + label + ", 255, 255, 255, 255 )\n"
                   "    hud.setLabelTextEncoding ( " + label + ", hud.kEncodingUTF8 )\n"
                   "    hud.setLabelTextHeight ( " + label + ", " + std::to_string(textHeight) + " )\n"
                   "    hud.setLabelText ( " + label + ", \"" + letters[i] + "\" )\n";
        }
        AddModel("Player", lua + "end\n");
        ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + "font name=Sans system=Arial\n" + kSceneHead));
        ASSERT_NO_FATAL_FAILURE(RunLumo(m_folder + "/Game", 3));
        // The top row of each letter's ink, and how tall A stands.
        int tops[4], bottom = -1;
        for (int i = 0; i < 4; ++i)
        {
            tops[i] = -1;
            for (int row = 0; row < kHeight; ++row)
                for (int column = i * kColumns; column < (i + 1) * kColumns; ++column)
                {
                    // White ink, half covered at least, over the dark scene.
                    if (Channel(PixelAt(column, row), 0) > 0x98 && Channel(PixelAt(column, row), 1) > 0x98)
                    {
                        tops[i] = tops[i] < 0 ? row : tops[i];
                        bottom = i == 0 ? row : bottom;
                    }
                }
        }
        ASSERT_GE(tops[0], 0) << "A is drawn";
        const int capital = bottom - tops[0] + 1;
        for (int i = 1; i < 4; ++i)
            EXPECT_LE(tops[i], tops[0] - std::max(2, capital / 8)) << letters[i] << ": A stands " << capital << " rows";
    }
}

} // namespace

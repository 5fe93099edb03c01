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

} // namespace

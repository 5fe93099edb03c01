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

    // The user's model that puts labels of the system font in the view.
    static std::string LabelsModel(const std::string& labels)
    {
        return "function Player.onInit ( )\n"
               "    local hUser = this.getUser ( )\n"
               "    user.setScene ( hUser, \"Frame\" )\n"
               "    hud.setDefaultFont ( hUser, \"Sans\" )\n" +
               labels + "end\n";
    }
    // A label of white UTF-8 text over nothing, centred on the text's
    // middle; places, sizes and the text's height in percent.
    static std::string Label(const std::string& name, float x, float width, float height, float textHeight,
                             const std::string& text)
    {
        const std::string h = "h" + name;
        return "    local " + h + " = hud.newComponent ( hUser, hud.kComponentTypeLabel, \"" + name + "\" )\n" +
               "    hud.setComponentPosition ( " + h + ", " + Number(x) + ", 50 )\n" +
               "    hud.setComponentSize ( " + h + ", " + Number(width) + ", " + Number(height) + " )\n" +
               "    hud.setComponentBackgroundColor ( " + h + ", 0, 0, 0, 0 )\n" +
               "    hud.setComponentForegroundColor ( " + h + ", 255, 255, 255, 255 )\n" +
               "    hud.setLabelTextEncoding ( " + h + ", hud.kEncodingUTF8 )\n" +
               "    hud.setLabelTextHeight ( " + h + ", " + Number(textHeight) + " )\n" +
               "    hud.setLabelText ( " + h + ", \"" + text + "\" )\n";
    }

    // Builds the game and plays it in a view of width x height.
    void PlayInView(int width, int height)
    {
        ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + "font name=Sans system=Arial\n" + kSceneHead));
        const std::string shot = m_folder + "/view.tga";
        int status = -1;
        const std::string output = RunBuiltGame("--size " + std::to_string(width) + "x" + std::to_string(height) +
                                                    " --frames 3 --screenshot '" + shot + "'",
                                                status);
        ASSERT_EQ(status, 0) << output;
        m_view = ReadPixels(shot);
        m_viewWidth = width;
        m_viewHeight = height;
        ASSERT_EQ(m_view.size(), size_t(width) * height * 3) << output;
    }

    // The ink of columns [from, to) of the view: white, half covered at
    // least, over the dark scene. Its top and bottom rows (-1 without ink)
    // and the first column of each run of inked columns.
    struct Ink
    {
        int top = -1, bottom = -1;
        std::vector<int> runs;
    };
    Ink InkOf(int from, int to) const
    {
        Ink ink;
        bool inRun = false;
        for (int column = from; column < to; ++column)
        {
            bool inked = false;
            for (int row = 0; row < m_viewHeight; ++row)
            {
                const size_t at = (size_t(row) * m_viewWidth + size_t(column)) * 3;
                if (m_view[at] > 0x98 && m_view[at + 1] > 0x98)
                {
                    inked = true;
                    ink.top = ink.top < 0 ? row : std::min(ink.top, row);
                    ink.bottom = std::max(ink.bottom, row);
                }
            }
            if (inked && !inRun)
                ink.runs.push_back(column);
            inRun = inked;
        }
        return ink;
    }

    // Text heights in pixels, side by side in a view this tall.
    static constexpr int kTextHeights[] = {16, 24, 40, 72, 120, 200};
    static constexpr int kTextViewHeight = 300;

    std::vector<uint8_t> m_view;
    int m_viewWidth = 0, m_viewHeight = 0;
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
// of Ä, É and Å reaches well above the top of A (in columns wide enough for
// A at the tallest).
TEST_F(SystemFontTest, MarksAboveCapitalsWereCutOff)
{
    const char* const letters[] = {"A", "\xC3\x84", "\xC3\x89", "\xC3\x85"};
    const int kViewWidth = 2 * kWidth, kColumns = kViewWidth / 4;
    for (int textHeight : {20, 40, 60})
    {
        SCOPED_TRACE(textHeight);
        std::string labels;
        for (int i = 0; i < 4; ++i)
            labels += Label("L" + std::to_string(i), 12.5f + 25.0f * i, 25.0f, 100.0f, float(textHeight), letters[i]);
        AddModel("Player", LabelsModel(labels));
        ASSERT_NO_FATAL_FAILURE(PlayInView(kViewWidth, kHeight));
        // The top row of each letter's ink, and how tall A stands.
        int tops[4];
        for (int i = 0; i < 4; ++i)
            tops[i] = InkOf(i * kColumns, (i + 1) * kColumns).top;
        ASSERT_GE(tops[0], 0) << "A is drawn";
        const int capital = InkOf(0, kColumns).bottom - tops[0] + 1;
        for (int i = 1; i < 4; ++i)
            EXPECT_LE(tops[i], tops[0] - std::max(2, capital / 8)) << letters[i] << ": A stands " << capital << " rows";
    }
}

// Text was drawn at about 0.6 of its height (capitals 18 rows of a 32-row
// cell, not 23): the page opened the font at the size whose whole line fits
// a glyph cell, and its cells were drawn one text height tall. At text
// heights from 16 to 200 pixels, side by side in one view, "H H" and "Ég":
// capitals stand about 0.72 of the height, the pen moves by the font's own
// advances and half its size for the space, the baseline stands where it
// stood, and the mark above É and the tail of g are whole.
TEST_F(SystemFontTest, TextWasDrawnSmallerThanItsHeight)
{
    // Each height's labels are 1.5 heights tall, their text two thirds of
    // that; "H H" is 2 heights wide and "Ég" 1.5.
    int viewWidth = 0;
    for (int h : kTextHeights)
        viewWidth += h * 7 / 2;
    std::string labels;
    int left = 0;
    for (int h : kTextHeights)
    {
        const float height = 150.0f * h / kTextViewHeight;
        const std::string name = "L" + std::to_string(h);
        labels += Label(name + "H", 100.0f * (left + h) / viewWidth, 200.0f * h / viewWidth, height, 200.0f / 3.0f,
                        "H H");
        labels += Label(name + "E", 100.0f * (left + h * 11 / 4.0f) / viewWidth, 150.0f * h / viewWidth, height,
                        200.0f / 3.0f, "\xC3\x89g");
        left += h * 7 / 2;
    }
    AddModel("Player", LabelsModel(labels));
    ASSERT_NO_FATAL_FAILURE(PlayInView(viewWidth, kTextViewHeight));
    left = 0;
    for (int h : kTextHeights)
    {
        SCOPED_TRACE("text height " + std::to_string(h));
        const Ink capitals = InkOf(left, left + 2 * h);
        const Ink marked = InkOf(left + 2 * h, left + h * 7 / 2);
        left += h * 7 / 2;
        ASSERT_EQ(capitals.runs.size(), 2u) << "two H";
        ASSERT_GE(marked.top, 0) << "Ég is drawn";
        const float cap = float(capitals.bottom - capitals.top + 1);
        const float baseline = float(capitals.bottom + 1);
        EXPECT_GE(cap, 0.68f * h - 0.5f);
        EXPECT_LE(cap, 0.76f * h + 1.0f);
        const float step = float(capitals.runs[1] - capitals.runs[0]);
        EXPECT_GE(step, 1.2f * h - 1.5f);
        EXPECT_LE(step, 1.35f * h + 1.5f);
        // The line's bottom is half a height under the view's middle.
        const float lineBottom = kTextViewHeight * 0.5f + h * 0.5f;
        EXPECT_GE(lineBottom - baseline, 0.1f * h - 1.0f);
        EXPECT_LE(lineBottom - baseline, 0.2f * h + 1.0f);
        EXPECT_GE(capitals.top - marked.top, 0.16f * h - 1.0f) << "the mark above E";
        EXPECT_GE(marked.bottom + 1 - baseline, 0.17f * h - 1.0f) << "the tail of g";
    }
}

// A label whose box is its text's height lost the tails of g and y: the
// glyph cell, larger than the line, was cut at the box's bottom though no
// clip line was set. At text heights from 16 to 200 pixels, "Ég" in such a
// box has the ink of "Ég" in a box with room around it, both lines centred
// on the view's middle.
TEST_F(SystemFontTest, TailsWereCutAtTheBottomOfABoxAsTallAsTheText)
{
    int viewWidth = 0;
    for (int h : kTextHeights)
        viewWidth += h * 3;
    std::string labels;
    int left = 0;
    for (int h : kTextHeights)
    {
        const std::string name = "L" + std::to_string(h);
        const float width = 150.0f * h / viewWidth, height = 100.0f * h / kTextViewHeight;
        labels += Label(name + "R", 100.0f * (left + h * 0.75f) / viewWidth, width, 1.5f * height, 200.0f / 3.0f,
                        "\xC3\x89g");
        labels += Label(name + "F", 100.0f * (left + h * 2.25f) / viewWidth, width, height, 100.0f, "\xC3\x89g");
        left += h * 3;
    }
    AddModel("Player", LabelsModel(labels));
    ASSERT_NO_FATAL_FAILURE(PlayInView(viewWidth, kTextViewHeight));
    left = 0;
    for (int h : kTextHeights)
    {
        SCOPED_TRACE("text height " + std::to_string(h));
        const Ink roomy = InkOf(left, left + h * 3 / 2);
        const Ink flush = InkOf(left + h * 3 / 2, left + h * 3);
        left += h * 3;
        ASSERT_GE(roomy.top, 0) << "Ég is drawn";
        // The tail of g reaches below the line's bottom.
        EXPECT_GT(roomy.bottom + 1, kTextViewHeight / 2 + h / 2);
        EXPECT_NEAR(flush.top, roomy.top, 1);
        EXPECT_NEAR(flush.bottom, roomy.bottom, 1) << "the tail of g";
    }
}

} // namespace

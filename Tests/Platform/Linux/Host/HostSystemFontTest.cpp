// System-font text drawn into grey bitmaps.
#include "EngineCore/LowLevel/Core/SystemFont.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const uint32_t kCell = 32;
const uint32_t kTall = 128;

// A kCell-wide, kTall-high picture of the text drawn at the top-left corner
// in a box of the width and height.
std::vector<uint8_t> Draw(void* font, const char* text, uint32_t length, float boxHeight)
{
    std::vector<uint8_t> pixels(kCell * kTall, 0);
    void* context = SystemFont::CreateGreyBitmapContext(pixels.data(), kCell, kTall);
    EXPECT_NE(context, nullptr);
    EXPECT_TRUE(SystemFont::DrawText(context, font, text, length, 0.0f, 0.0f, float(kCell), boxHeight));
    SystemFont::ReleaseContext(context);
    return pixels;
}

uint64_t Ink(const std::vector<uint8_t>& pixels)
{
    uint64_t sum = 0;
    for (uint8_t p : pixels)
        sum += p;
    return sum;
}

// How many rows higher than the reference the picture lies: -1 when it is not
// the reference moved up and cut at the box's bottom.
int Raise(const std::vector<uint8_t>& reference, const std::vector<uint8_t>& picture, uint32_t boxHeight)
{
    for (uint32_t up = 0; up < kTall; ++up)
    {
        bool same = true;
        for (uint32_t y = 0; y < kTall && same; ++y)
        {
            for (uint32_t x = 0; x < kCell && same; ++x)
            {
                const uint32_t from = y + up;
                const uint8_t expected = y < boxHeight && from < kTall ? reference[from * kCell + x] : 0;
                same = picture[y * kCell + x] == expected;
            }
        }
        if (same)
            return int(up);
    }
    return -1;
}

// Text taller than its box by more than 2 pixels was drawn from the box's
// top, so that most of the descender of a glyph in its 32-pixel cell was cut.
TEST(HostSystemFontTest, TextTallerThanItsBoxMovesUpByTheExcessLessTwo)
{
    void* font = SystemFont::Open("Arial", float(kCell));
    ASSERT_NE(font, nullptr);
    const std::vector<uint8_t> reference = Draw(font, "g", 1, float(kTall));
    ASSERT_GT(Ink(reference), 0u);

    // From the tallest box down: no move while the box is at least the line
    // height less 2, then one row more for each row less.
    int threshold = -1; // the line height less 2
    for (uint32_t box = kTall; box >= 8; --box)
    {
        const int raise = Raise(reference, Draw(font, "g", 1, float(box)), box);
        ASSERT_GE(raise, 0) << box;
        if (threshold < 0 && raise > 0)
            threshold = int(box) + raise;
        EXPECT_EQ(raise, threshold < 0 ? 0 : threshold - int(box)) << box;
    }
    ASSERT_GT(threshold, 0);
    const int line = threshold + 2;
    EXPECT_EQ(Raise(reference, Draw(font, "g", 1, float(line - 5)), uint32_t(line - 5)), 3);
    // The font's line is taller than its cell: there the glyph moves up.
    EXPECT_GT(line, int(kCell) + 2);
    EXPECT_EQ(Raise(reference, Draw(font, "g", 1, float(kCell)), kCell), line - int(kCell) - 2);

    // Text that is not valid UTF-8 measures 0 high: what comes before the bad
    // byte is drawn where it stands.
    EXPECT_EQ(Raise(reference, Draw(font, "g\xff", 2, float(kCell)), kCell), 0);
    SystemFont::Close(font);
}

TEST(HostSystemFontTest, NothingIsDrawnWithoutFontContextOrText)
{
    void* font = SystemFont::Open("Arial", float(kCell));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(SystemFont::Open("No Such Font", float(kCell)), nullptr);
    std::vector<uint8_t> pixels(kCell * kCell, 0);
    void* context = SystemFont::CreateGreyBitmapContext(pixels.data(), kCell, kCell);
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(SystemFont::DrawText(context, nullptr, "g", 1, 0.0f, 0.0f, float(kCell), float(kCell)));
    EXPECT_FALSE(SystemFont::DrawText(nullptr, font, "g", 1, 0.0f, 0.0f, float(kCell), float(kCell)));
    EXPECT_FALSE(SystemFont::DrawText(context, font, nullptr, 1, 0.0f, 0.0f, float(kCell), float(kCell)));
    EXPECT_EQ(Ink(pixels), 0u);
    SystemFont::ReleaseContext(context);
    SystemFont::Close(font);
}

} // namespace

/*
 * Unpacks DXT1, DXT3 and DXT5 textures into plain pixels in one of ten byte layouts. The public
 * entry points differ in the kind they pass to DecodeDXT, which walks the 4x4 blocks left to right
 * and top to bottom, builds four colours and sixteen alphas per block, and writes the pixels that
 * fall inside the image. No source size is passed, so the caller must supply a whole block for
 * each started 4x4 area, 8 bytes for DXT1 and 16 for the others.
 */
#include "ImageUtils.h"

namespace Orrery {
namespace EngineCore {

namespace {
// Where R, G, B and A go in each destination layout (-1: no alpha byte),
// formats 1 to 10.
struct DXTLayout
{
    int r, g, b, a;
    uint32_t bytes;
};

bool GetDXTLayout(uint32_t format, DXTLayout& layout)
{
    static const DXTLayout kLayouts[] = {
        {0, 1, 2, -1, 3}, {2, 1, 0, -1, 3}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {2, 1, 0, 3, 4},
        {2, 1, 0, 3, 4},  {1, 2, 3, 0, 4},  {1, 2, 3, 0, 4}, {3, 2, 1, 0, 4}, {3, 2, 1, 0, 4},
    };
    // Formats count from 1; a number outside the table fails and leaves layout untouched.
    if (format < 1 || format > 10)
        return false;
    layout = kLayouts[format - 1];
    return true;
}

// The four colours of a colour block, R, G, B each.
void DecodeDXTColors(const uint8_t* block, bool allowThreeColors, uint8_t colors[4][3])
{
    uint16_t c0 = ImageUtils::ReadLE16(block), c1 = ImageUtils::ReadLE16(block + 2);
    const uint16_t words[2] = {c0, c1};
    for (int i = 0; i < 2; ++i)
    {
        // The 5-6-5 fields move to the top of each byte and the low bits stay zero, so 0xFFFF
        // becomes 248, 252, 248.
        colors[i][0] = static_cast<uint8_t>((words[i] >> 8) & 0xF8);
        colors[i][1] = static_cast<uint8_t>((words[i] >> 3) & 0xFC);
        colors[i][2] = static_cast<uint8_t>((words[i] << 3) & 0xF8);
    }
    for (int k = 0; k < 3; ++k)
    {
        // The raw 16-bit words are compared, not the expanded colours: their order selects the
        // mode. For channel values 248 and 0 the thirds come to 165 and 83, the midpoint to 124.
        if (!allowThreeColors || c0 > c1)
        {
            colors[2][k] = static_cast<uint8_t>((2 * colors[0][k] + colors[1][k] + 1) / 3);
            colors[3][k] = static_cast<uint8_t>((colors[0][k] + 2 * colors[1][k] + 1) / 3);
        }
        else
        {
            colors[2][k] = static_cast<uint8_t>((colors[0][k] + colors[1][k]) >> 1);
            colors[3][k] = 0;
        }
    }
}

// 1: DXT1, 3: DXT3, 5: DXT5.
bool DecodeDXT(uint32_t kind, uint32_t width, uint32_t height, const uint8_t* source, uint8_t* destination,
               uint32_t destinationFormat)
{
    DXTLayout layout;
    // The format is checked first, so an unknown one fails even for an empty image, while an empty
    // image succeeds even with null pointers.
    if (!GetDXTLayout(destinationFormat, layout))
        return false;
    if (height == 0 || width == 0)
        return true;
    if (!source || !destination)
        return false;
    const uint32_t blockBytes = kind == 1 ? 8 : 16;
    for (uint32_t by = 0; by < height; by += 4)
    {
        for (uint32_t bx = 0; bx < width; bx += 4, source += blockBytes)
        {
            // DXT3 and DXT5 blocks carry 8 bytes of alpha ahead of the colour half.
            const uint8_t* colorBlock = kind == 1 ? source : source + 8;
            uint8_t colors[4][3];
            DecodeDXTColors(colorBlock, kind == 1, colors);
            uint8_t alphas[16];
            for (int i = 0; i < 16; ++i)
                alphas[i] = 255;
            if (kind == 3)
            {
                for (int i = 0; i < 16; ++i)
                {
                    // Two pixels share a byte, the low nibble first; repeating the nibble spreads
                    // 0 to 15 over 0 to 255, so 0xA becomes 0xAA.
                    uint8_t v = (source[i / 2] >> (4 * (i & 1))) & 0xF;
                    alphas[i] = static_cast<uint8_t>(v | v << 4);
                }
            }
            else if (kind == 5)
            {
                uint32_t a0 = source[0], a1 = source[1];
                uint8_t table[8] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
                // Fills entries 2 to 7. With a0 = 255 and a1 = 0 entry 2 is (6 * 255 + 3) / 7 =
                // 219; with a0 = 0 and a1 = 255 it is (255 + 2) / 5 = 51, and entries 6 and 7 are
                // fixed at 0 and 255.
                for (uint32_t i = 1; i <= 6; ++i)
                    table[i + 1] = a0 > a1 ? static_cast<uint8_t>(((7 - i) * a0 + i * a1 + 3) / 7)
                                           : i <= 4 ? static_cast<uint8_t>(((5 - i) * a0 + i * a1 + 2) / 5)
                                                    : static_cast<uint8_t>(i == 5 ? 0 : 255);
                // Sixteen 3-bit indices span byte borders, so the 48 bits are joined first, low
                // byte first.
                uint64_t bits = 0;
                for (int i = 0; i < 6; ++i)
                    bits |= static_cast<uint64_t>(source[2 + i]) << (8 * i);
                for (int i = 0; i < 16; ++i)
                    alphas[i] = table[(bits >> (3 * i)) & 7];
            }
            uint32_t indices = static_cast<uint32_t>(colorBlock[4]) | static_cast<uint32_t>(colorBlock[5]) << 8 |
                               static_cast<uint32_t>(colorBlock[6]) << 16 | static_cast<uint32_t>(colorBlock[7]) << 24;
            // Edge blocks are stored whole but clipped here: a 5x5 image reads four blocks and
            // takes one pixel from the last.
            for (uint32_t py = 0; py < 4 && by + py < height; ++py)
            {
                for (uint32_t px = 0; px < 4 && bx + px < width; ++px)
                {
                    uint32_t i = py * 4 + px;
                    const uint8_t* c = colors[(indices >> (2 * i)) & 3];
                    uint8_t* out = destination + (static_cast<size_t>(by + py) * width + bx + px) * layout.bytes;
                    out[layout.r] = c[0];
                    out[layout.g] = c[1];
                    out[layout.b] = c[2];
                    if (layout.a >= 0)
                        out[layout.a] = alphas[i];
                }
            }
        }
    }
    return true;
}
} // namespace

bool ImageUtils::DecodeDXT1(uint32_t width, uint32_t height, const uint8_t* source, uint8_t* destination,
                            uint32_t destinationFormat)
{
    return DecodeDXT(1, width, height, source, destination, destinationFormat);
}

bool ImageUtils::DecodeDXT3(uint32_t width, uint32_t height, const uint8_t* source, uint8_t* destination,
                            uint32_t destinationFormat)
{
    return DecodeDXT(3, width, height, source, destination, destinationFormat);
}

bool ImageUtils::DecodeDXT5(uint32_t width, uint32_t height, const uint8_t* source, uint8_t* destination,
                            uint32_t destinationFormat)
{
    return DecodeDXT(5, width, height, source, destination, destinationFormat);
}

} // namespace EngineCore
} // namespace Orrery

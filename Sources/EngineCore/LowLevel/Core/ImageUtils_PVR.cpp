/*
 * Reads PVR files, both version 3 and the older header, and decodes their PVRTC data to RGBA or
 * RGB. ReadPVRContainer brings both headers into one PVRContainer, which ParsePVRHeader turns into
 * image facts and DecodePVR checks before touching pixels. DecompressPVRTC then works in passes
 * over a scratch grid: unpack each block's two colours and weights, fill in the weights that 2-bpp
 * blocks leave out, and blend per pixel. The passes cannot be merged, because a pixel depends on
 * neighbouring blocks, across the image edges too.
 */
#include "ImageUtils.h"

#include "Memory.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kPVRHeaderSize = 52;
const uint32_t kPVRVersion3 = 0x03525650;
const uint32_t kPVRVersion3Swapped = 0x50565203;
// Legacy pixel types of PVRTC data.
const uint8_t kPVRLegacy2 = 0x0C, kPVRLegacy2b = 0x18, kPVRLegacy4 = 0x0D, kPVRLegacy4b = 0x19;
// Version-3 PVRTC pixel formats 0 to 3: 2 bpp RGB, 2 bpp RGBA, 4 bpp RGB, 4 bpp RGBA.
const uint32_t kPVRFormatCount = 4;
// Modulation weights in eighths.
const uint8_t kPVRTCWeights[4] = {0, 3, 5, 8};
// Indices 1 and 2 both mean an even mix; index 2 also gets the punch flag, which sits above the
// low four bits that hold the weight.
const uint8_t kPVRTCPunchWeights[4] = {0, 4, 4, 8};
// Marks a punch-through pixel (alpha 0) in the weight grid.
const uint8_t kPVRTCPunchFlag = 0x80;

// Gives 1 for 0 and 1, and 8 for 5. The value must not exceed 2^31, or the shift would drop the
// bit and the loop would not end; the callers divide by at least 4 first, so they stay within
// 2^30.
uint32_t RoundUpPowerOfTwo(uint32_t value)
{
    uint32_t result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

// Blocks per direction: at least 2, rounded to a power of two so that the
// twiddled addresses stay inside the data.
void GetPVRTCGrid(uint32_t width, uint32_t height, bool twoBitsPerPixel, uint32_t& blocksX, uint32_t& blocksY)
{
    uint32_t blockWidth = twoBitsPerPixel ? 8 : 4;
    // The sum is 64-bit so that a width near the 32-bit limit does not wrap to a tiny grid. A
    // 20x12 image at 4 bpp needs 5x3 blocks and gets 8x4.
    blocksX = RoundUpPowerOfTwo(static_cast<uint32_t>((static_cast<uint64_t>(width) + blockWidth - 1) / blockWidth));
    blocksY = RoundUpPowerOfTwo(static_cast<uint32_t>((static_cast<uint64_t>(height) + 3) / 4));
    if (blocksX < 2)
        blocksX = 2;
    if (blocksY < 2)
        blocksY = 2;
}

// Block (x, y) in bit-interleaved order: y bits below x bits, the larger
// side's extra bits on top.
uint32_t TwiddleBlock(uint32_t blocksX, uint32_t blocksY, uint32_t x, uint32_t y)
{
    // Both sides must be powers of two. In a grid 4 wide and 2 high, block (3, 1) interleaves its
    // lowest bits to 3, then adds the remaining x bit as 4, giving 7. For a square grid nothing
    // remains to add.
    uint32_t minimum = blocksX < blocksY ? blocksX : blocksY;
    uint32_t rest = blocksY < blocksX ? x : y;
    uint32_t twiddled = 0, shift = 0;
    for (uint32_t bit = 1; bit < minimum; bit <<= 1, ++shift)
    {
        if (y & bit)
            twiddled |= 1u << (2 * shift);
        if (x & bit)
            twiddled |= 1u << (2 * shift + 1);
    }
    return twiddled | (rest >> shift) << (2 * shift);
}

// A block colour as 5-bit red, green, blue and 4-bit alpha.
struct PVRTCColor
{
    int r, g, b, a;
};

// Colour B is the upper half of the colour word. With the top bit set it is opaque 5-5-5;
// otherwise it has 3 bits of alpha and 4 per channel. The top bit is repeated at the bottom to
// widen a channel, so 15 becomes 31 and 8 becomes 17. Translucent alpha is doubled and thus ends
// at 14, leaving 15 to opaque colours.
PVRTCColor UnpackColorB(uint32_t word)
{
    uint32_t c = word >> 16;
    if (c & 0x8000)
        return {static_cast<int>((c >> 10) & 0x1F), static_cast<int>((c >> 5) & 0x1F), static_cast<int>(c & 0x1F), 15};
    int r = (c >> 8) & 0xF, g = (c >> 4) & 0xF, b = c & 0xF;
    return {r << 1 | r >> 3, g << 1 | g >> 3, b << 1 | b >> 3, static_cast<int>((c >> 12) & 0x7) << 1};
}

// Colour A is the lower half, whose bit 0 is the block's modulation mode and not colour. Blue
// therefore has one bit less than in colour B: 4 bits when opaque, 3 when translucent, where 5
// widens to 22 and 7 to 31.
PVRTCColor UnpackColorA(uint32_t word)
{
    uint32_t c = word & 0xFFFF;
    if (c & 0x8000)
    {
        int b = (c >> 1) & 0xF;
        return {static_cast<int>((c >> 10) & 0x1F), static_cast<int>((c >> 5) & 0x1F), b << 1 | b >> 3, 15};
    }
    int r = (c >> 8) & 0xF, g = (c >> 4) & 0xF, b = (c >> 1) & 0x7;
    return {r << 1 | r >> 3, g << 1 | g >> 3, b << 2 | b >> 1, static_cast<int>((c >> 12) & 0x7) << 1};
}

// The stored modulation of one block into the weight grid; 2-bpp pixels
// that hold no bits are marked 0xFF for the second pass, with their kind
// (1 both axes, 2 horizontal, 3 vertical) in modes.
void UnpackModulation(uint32_t modulation, bool modeBit, bool twoBitsPerPixel, uint8_t* weights, uint8_t* modes,
                      uint32_t stride)
{
    if (!twoBitsPerPixel)
    {
        // Two bits per pixel, row by row from the lowest bits.
        for (uint32_t i = 0; i < 16; ++i, modulation >>= 2)
        {
            uint8_t index = modulation & 3;
            uint8_t& out = weights[(i / 4) * stride + i % 4];
            out = modeBit ? kPVRTCPunchWeights[index] : kPVRTCWeights[index];
            if (modeBit && index == 2)
                out |= kPVRTCPunchFlag;
        }
        return;
    }
    if (!modeBit)
    {
        // Without the mode bit each pixel has a single bit, so it takes colour A or colour B
        // outright.
        for (uint32_t i = 0; i < 32; ++i, modulation >>= 1)
            weights[(i / 8) * stride + i % 8] = (modulation & 1) ? 8 : 0;
        return;
    }
    // Bit 0 chooses how the missing pixels are filled and then takes the
    // value of bit 1. Only the single-direction modes spend bit 20 on the
    // direction (it then takes bit 21's value); with both directions it is
    // pixel data.
    uint8_t kind = (modulation & 1) ? ((modulation & (1u << 20)) ? 3 : 2) : 1;
    // Bit 0 is read as the mode before it is overwritten. The first pixel's two bits are then
    // equal, so its weight is 0 or 8.
    modulation = (modulation & ~1u) | ((modulation >> 1) & 1);
    if (kind != 1)
        modulation = (modulation & ~(1u << 20)) | (((modulation >> 21) & 1) << 20);
    for (uint32_t y = 0; y < 4; ++y)
    {
        for (uint32_t x = 0; x < 8; ++x)
        {
            // Bits exist just for the pixels whose x + y is even, 16 of the 32. Block sides are
            // even, so this chequerboard runs on unbroken into the neighbouring blocks.
            if (((x ^ y) & 1) == 0)
            {
                weights[y * stride + x] = kPVRTCWeights[modulation & 3];
                modulation >>= 2;
            }
            else
            {
                weights[y * stride + x] = 0xFF;
                modes[y * stride + x] = kind;
            }
        }
    }
}

// Bilinear mix of the four block colours around a pixel, weights in
// (blockWidth * 4)ths, expanded to 8 bits per channel.
void MixBlockColors(const PVRTCColor* corners, uint32_t u, uint32_t v, uint32_t blockWidth, int out[4])
{
    // The corners must come in the order top left, top right, bottom left, bottom right to match
    // these weights, which sum to d.
    const int d = static_cast<int>(blockWidth * 4);
    const int w[4] = {static_cast<int>((blockWidth - u) * (4 - v)), static_cast<int>(u * (4 - v)),
                      static_cast<int>((blockWidth - u) * v), static_cast<int>(u * v)};
    int r = 0, g = 0, b = 0, a = 0;
    for (int i = 0; i < 4; ++i)
    {
        r += corners[i].r * w[i];
        g += corners[i].g * w[i];
        b += corners[i].b * w[i];
        a += corners[i].a * w[i];
    }
    // Dividing after the sum keeps the fractions. The second term repeats the top bits so that
    // full scale is reached: at 4 bpp a red of 31 sums to 496 and gives 248 + 7 = 255. An alpha of
    // 15 likewise gives 240 + 15.
    out[0] = r * 8 / d + r * 8 / (32 * d);
    out[1] = g * 8 / d + g * 8 / (32 * d);
    out[2] = b * 8 / d + b * 8 / (32 * d);
    out[3] = a * 16 / d + a * 16 / (16 * d);
}
} // namespace

// Each block takes 8 bytes, and the grid minimum of 2x2 makes 32 bytes the smallest level. A 20x12
// image at 4 bpp takes 8 * 4 * 8 = 256.
uint64_t ImageUtils::GetPVRTCLevelSize(uint32_t width, uint32_t height, bool twoBitsPerPixel)
{
    uint32_t blocksX, blocksY;
    GetPVRTCGrid(width, height, twoBitsPerPixel, blocksX, blocksY);
    return static_cast<uint64_t>(blocksX) * blocksY * 8;
}

// Writes width * height tightly packed RGBA pixels. Neither buffer's size is passed in, so data
// must hold GetPVRTCLevelSize bytes and destination four bytes per pixel; DecodePVR checks this
// before it calls.
bool ImageUtils::DecompressPVRTC(const uint8_t* data, bool twoBitsPerPixel, uint32_t width, uint32_t height,
                                 uint8_t* destination)
{
    if (height < 1 || width < 1)
        return true;
    if (!data || !destination)
        return false;
    const uint32_t blockWidth = twoBitsPerPixel ? 8 : 4;
    uint32_t blocksX, blocksY;
    GetPVRTCGrid(width, height, twoBitsPerPixel, blocksX, blocksY);
    const uint32_t gridWidth = blocksX * blockWidth, gridHeight = blocksY * 4;
    const uint64_t gridPixels = static_cast<uint64_t>(gridWidth) * gridHeight;
    const uint64_t colorBytes = static_cast<uint64_t>(blocksX) * blocksY * 2 * sizeof(PVRTCColor);
    // One allocation holds two colours per block, then a weight and a mode byte per grid pixel.
    // The total is limited to 32 bits because the size is handed to the allocator and to
    // Memory::Free as such.
    const uint64_t scratchBytes = gridPixels * 2 + colorBytes;
    if (scratchBytes > UINT32_MAX)
        return false;
    uint8_t* scratch = static_cast<uint8_t*>(LUMO_ALLOC(static_cast<uint32_t>(scratchBytes), kMemCategoryTextures));
    if (!scratch)
        return false;
    // The colours come first so that these int fields start at the allocation's own alignment; the
    // byte grids after them need none.
    PVRTCColor* colors = reinterpret_cast<PVRTCColor*>(scratch);
    uint8_t* weights = scratch + colorBytes;
    uint8_t* modes = weights + gridPixels;
    // UnpackModulation writes a mode just for pixels without bits, so zero has to mean a finished
    // weight beforehand.
    std::memset(modes, 0, static_cast<size_t>(gridPixels));
    for (uint32_t by = 0; by < blocksY; ++by)
    {
        for (uint32_t bx = 0; bx < blocksX; ++bx)
        {
            // Blocks are stored in twiddled order but unpacked into row order, so the later passes
            // can index them directly. The modulation word comes first, the colour word second.
            const uint8_t* block = data + static_cast<size_t>(TwiddleBlock(blocksX, blocksY, bx, by)) * 8;
            uint32_t modulation = ReadLE32(block), colorWord = ReadLE32(block + 4);
            colors[(by * blocksX + bx) * 2] = UnpackColorA(colorWord);
            colors[(by * blocksX + bx) * 2 + 1] = UnpackColorB(colorWord);
            size_t origin = static_cast<size_t>(by) * 4 * gridWidth + static_cast<size_t>(bx) * blockWidth;
            UnpackModulation(modulation, (colorWord & 1) != 0, twoBitsPerPixel, weights + origin, modes + origin,
                             gridWidth);
        }
    }
    // 2-bpp pixels without bits take the mean of their neighbours, which are
    // all stored ones; the image wraps at its edges.
    for (uint32_t y = 0; y < gridHeight; ++y)
    {
        for (uint32_t x = 0; x < gridWidth; ++x)
        {
            size_t at = static_cast<size_t>(y) * gridWidth + x;
            if (!modes[at])
                continue;
            // The four neighbours have the other parity, so none is itself a placeholder and the
            // grid can be filled in place. The punch flag is set just at 4 bpp, so these are plain
            // weights of 0 to 8; 3 and 5 average to 4.
            uint32_t left = weights[y * gridWidth + (x + gridWidth - 1) % gridWidth];
            uint32_t right = weights[y * gridWidth + (x + 1) % gridWidth];
            uint32_t up = weights[((y + gridHeight - 1) % gridHeight) * gridWidth + x];
            uint32_t down = weights[((y + 1) % gridHeight) * gridWidth + x];
            weights[at] = static_cast<uint8_t>(modes[at] == 1   ? (left + right + up + down + 2) / 4
                                               : modes[at] == 2 ? (left + right + 1) / 2
                                                                : (up + down + 1) / 2);
        }
    }
    const uint32_t halfX = blockWidth / 2;
    for (uint32_t y = 0; y < height; ++y)
    {
        // Block centres sit half a block in; pixels before the first wrap.
        uint32_t py = y + gridHeight - 2;
        // Adding the grid height before subtracting keeps the value from going below zero. For y =
        // 0 this picks the last block row, the first one as its neighbour, and v = 2, an even mix;
        // at y = 2 the first row has full weight.
        uint32_t by0 = (py / 4) % blocksY, by1 = (by0 + 1) % blocksY, v = py % 4;
        for (uint32_t x = 0; x < width; ++x)
        {
            uint32_t px = x + gridWidth - halfX;
            uint32_t bx0 = (px / blockWidth) % blocksX, bx1 = (bx0 + 1) % blocksX, u = px % blockWidth;
            // Same corner order as the weights in MixBlockColors.
            const uint32_t blocks[4] = {by0 * blocksX + bx0, by0 * blocksX + bx1, by1 * blocksX + bx0,
                                        by1 * blocksX + bx1};
            PVRTCColor cornersA[4], cornersB[4];
            for (int i = 0; i < 4; ++i)
            {
                cornersA[i] = colors[blocks[i] * 2];
                cornersB[i] = colors[blocks[i] * 2 + 1];
            }
            int a[4], b[4];
            MixBlockColors(cornersA, u, v, blockWidth, a);
            MixBlockColors(cornersB, u, v, blockWidth, b);
            uint8_t weight = weights[static_cast<size_t>(y) * gridWidth + x];
            // The mask drops the punch flag. Weight 0 gives colour A and 8 gives colour B; with a
            // = 255, b = 0 and w = 3 the result is 255 * 5 / 8 = 159.
            int w = weight & 0x0F;
            uint8_t* out = destination + (static_cast<size_t>(y) * width + x) * 4;
            for (int c = 0; c < 4; ++c)
                out[c] = static_cast<uint8_t>((a[c] * (8 - w) + b[c] * w) / 8);
            // A punched pixel keeps its blended colour and loses just its alpha.
            if (weight & kPVRTCPunchFlag)
                out[3] = 0;
        }
    }
    Memory::Free(scratch, static_cast<uint32_t>(scratchBytes));
    return true;
}

// Fills container from either header kind. The size must exceed the header, so at least one byte
// follows it. An older header without the tag still succeeds with hasTag false, which leaves the
// decision to the caller: DecodePVR refuses it, ParsePVRHeader does not look.
bool ImageUtils::ReadPVRContainer(const uint8_t* data, uint32_t size, PVRContainer& container, bool& hasTag)
{
    if (!data || size <= kPVRHeaderSize)
        return false;
    uint32_t version = ReadLE32(data);
    container.version3 = version == kPVRVersion3 || version == kPVRVersion3Swapped;
    hasTag = container.version3 || std::memcmp(data + 44, "PVR!", 4) == 0;
    if (container.version3)
    {
        container.pixelFormat = ReadLE32(data + 8);
        container.alpha = container.pixelFormat == 1 || container.pixelFormat == 3;
        // Height is stored before width, and just the low 16 bits of each are kept.
        container.height = ReadLE32(data + 24) & 0xFFFF;
        container.width = ReadLE32(data + 28) & 0xFFFF;
        uint32_t levels = ReadLE32(data + 44) & 0xFF;
        container.levels = levels ? levels : 1;
        uint32_t metadata = ReadLE32(data + 48);
        // Comparing with the remaining size avoids an overflow in the addition. Metadata that
        // claims all the remaining bytes or more puts the offset at the end and leaves dataSize 0,
        // so decoding fails its size check.
        container.dataOffset = metadata < size - kPVRHeaderSize ? kPVRHeaderSize + metadata : size;
        container.dataSize = size - container.dataOffset;
        return true;
    }
    container.pixelFormat = data[16];
    container.alpha = ReadLE32(data + 40) != 0;
    container.height = ReadLE32(data + 4);
    container.width = ReadLE32(data + 8);
    uint32_t mips = ReadLE32(data + 12);
    // The stored count omits the base level, hence the added one; the result stops at 255, which
    // also prevents a wrap to 0.
    container.levels = mips < 0xFF ? mips + 1 : 0xFF;
    container.dataOffset = kPVRHeaderSize;
    uint32_t declared = ReadLE32(data + 20);
    // The declared size can shorten the data but not extend it past the file's end.
    container.dataSize = declared < size - kPVRHeaderSize ? declared : size - kPVRHeaderSize;
    return true;
}

bool ImageUtils::ParsePVRHeader(const uint8_t* data, uint32_t size, uint32_t& width, uint32_t& height,
                                uint32_t& bytesPerPixel, uint32_t& format, uint32_t& mipLevelCount)
{
    PVRContainer container;
    bool hasTag;
    if (!data || size < kPVRHeaderSize)
        return false;
    // The header alone is enough here; the container reader wants a byte more.
    uint8_t header[kPVRHeaderSize + 1] = {};
    std::memcpy(header, data, kPVRHeaderSize);
    // The result needs no check: the copy is not null and is one byte longer than the header. The
    // container's data offset and size describe this copy, not the file, and are not used here.
    ReadPVRContainer(header, kPVRHeaderSize + 1, container, hasTag);
    width = container.width;
    height = container.height;
    if (container.version3)
    {
        // Indexed by the version-3 pixel format; the numbers agree with those chosen for the older
        // types below. An unknown format reports 0 and 4 bytes per pixel, yet the call still
        // succeeds.
        static const uint32_t kFormats[kPVRFormatCount] = {18, 20, 19, 21};
        bool known = container.pixelFormat < kPVRFormatCount;
        format = known ? kFormats[container.pixelFormat] : 0;
        bytesPerPixel = known && !container.alpha ? 3 : 4;
        mipLevelCount = container.levels;
        return true;
    }
    uint32_t p = container.pixelFormat;
    bool two = p == kPVRLegacy2 || p == kPVRLegacy2b, four = p == kPVRLegacy4 || p == kPVRLegacy4b;
    format = two ? (container.alpha ? 20 : 18) : four ? (container.alpha ? 21 : 19) : 0;
    bytesPerPixel = container.alpha ? 4 : 3;
    // The stored count leaves out the base level; the loader counts it too.
    mipLevelCount = container.levels;
    return true;
}

// Decodes the first level stored after the header. The size passed in must equal the one in the
// header, and the output has 4 bytes per pixel with alpha, 3 without.
bool ImageUtils::DecodePVR(const uint8_t* data, uint32_t size, uint32_t width, uint32_t height, uint8_t* destination,
                           uint32_t destinationSize)
{
    PVRContainer container;
    bool hasTag;
    if (!destination || !ReadPVRContainer(data, size, container, hasTag) || container.width != width ||
        container.height != height || width == 0 || height == 0)
        return false;
    bool twoBits, alpha;
    if (container.version3)
    {
        if (container.pixelFormat >= kPVRFormatCount)
            return false;
        twoBits = container.pixelFormat < 2;
        alpha = container.alpha;
    }
    else
    {
        uint32_t p = container.pixelFormat;
        if (!hasTag || (p != kPVRLegacy2 && p != kPVRLegacy2b && p != kPVRLegacy4 && p != kPVRLegacy4b))
            return false;
        twoBits = p == kPVRLegacy2 || p == kPVRLegacy2b;
        alpha = container.alpha;
    }
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    // Both ends are checked before any pixel is touched. An 8x8 RGB image at 4 bpp needs 32 source
    // bytes and 192 destination bytes.
    if (GetPVRTCLevelSize(width, height, twoBits) > container.dataSize || pixels * (alpha ? 4 : 3) > destinationSize)
        return false;
    const uint8_t* level = data + container.dataOffset;
    if (alpha)
        return DecompressPVRTC(level, twoBits, width, height, destination);
    // DecompressPVRTC writes RGBA, so an image without alpha goes through a temporary buffer whose
    // size must fit 32 bits.
    if (pixels * 4 > UINT32_MAX)
        return false;
    uint32_t bytes = static_cast<uint32_t>(pixels * 4);
    uint8_t* rgba = static_cast<uint8_t*>(LUMO_ALLOC(bytes, kMemCategoryTextures));
    if (!rgba)
        return false;
    // The conversion is skipped if decompression fails, and the temporary buffer is freed either
    // way.
    bool decoded = DecompressPVRTC(level, twoBits, width, height, rgba) &&
                   ConvertPixels(width, height, rgba, kImageFormatRGBA, destination, kImageFormatRGB);
    Memory::Free(rgba, bytes);
    return decoded;
}

} // namespace EngineCore
} // namespace Orrery

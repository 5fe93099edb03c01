/*
 * Encodes, decodes and inspects TGA images with 3 or 4 bytes per pixel. EncodeTGA writes the
 * header and then each row, either plain or through EncodeTGARow as packets. DecodeTGA checks the
 * header against the size the caller expects and hands the pixel data to DecodeTGAPixels, which
 * copies whole rows when it can and otherwise places pixels one by one through TGAPixelCursor.
 * Decoded rows come out bottom-up with red first. The caller supplies the pixel buffers and their
 * sizes.
 */
#include "ImageUtils.h"

#include "File.h"
#include "Log.h"
#include "String.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
// Up to and including the bits-per-pixel byte of the 18-byte header.
const uint32_t kTGAInfoSize = 17;
const uint32_t kTGAHeaderSize = 18;
// Values of header byte 2, which tells plain pixels from packets.
const uint8_t kTGATypeTrueColor = 2;
const uint8_t kTGATypeRunLength = 10;
// Both packet kinds hold at most this many pixels.
const uint32_t kTGAMaxPacket = 128;
// Bit 5 of header byte 17, set when the rows are stored from the top down.
const uint8_t kTGADescriptorTopOrigin = 0x20;
// The high bit of a packet byte marks one pixel to be repeated; the low seven bits hold the pixel
// count less one.
const uint8_t kTGAPacketRepeat = 0x80;
// The TGA 2.0 footer: extension and developer-area offsets, then the tag.
const char kTGAFooterTag[] = "TRUEVISION-XFILE.";
// Two 4-byte offsets and the 18 bytes of the tag, counting its closing zero.
const uint32_t kTGAFooterSize = 26;
const char kTGAVolumeTag[] = "LumoX";

// Writes B, G, R (A) as R, G, B (A).
inline void PutDecodedPixel(uint8_t* out, const uint8_t* pixel, uint32_t bytesPerPixel)
{
    out[0] = pixel[2];
    out[1] = pixel[1];
    out[2] = pixel[0];
    if (bytesPerPixel == 4)
        out[3] = pixel[3];
}

// One row of uncompressed stored pixels, blue and red exchanged.
template <uint32_t BytesPerPixel>
void DecodeTGARow(uint8_t* out, const uint8_t* pixel, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x, out += BytesPerPixel, pixel += BytesPerPixel)
        PutDecodedPixel(out, pixel, BytesPerPixel);
}

// Hands out destination pixels in stored order, turning the rows so that
// the output is bottom-up.
class TGAPixelCursor
{
public:
    // Width and height must not be 0: with no columns, Next would never reach the end of a row.
    // DecodeTGAPixels returns early for an empty image before it builds a cursor.
    TGAPixelCursor(uint8_t* destination, uint32_t width, uint32_t height, uint32_t bytesPerPixel, bool topOrigin)
        : m_destination(destination), m_width(width), m_height(height), m_bytesPerPixel(bytesPerPixel),
          m_topOrigin(topOrigin)
    {
    }
    bool Done() const { return m_row >= m_height; }
    // Valid only while Done is false. The address is worked out before the position advances, so
    // the last pixel is still returned correctly.
    uint8_t* Next()
    {
        // With height 4 and a top origin, stored row 0 goes to output row 3 and stored row 3 to
        // output row 0.
        uint32_t row = m_topOrigin ? m_height - 1 - m_row : m_row;
        uint8_t* pixel = m_destination + (static_cast<size_t>(row) * m_width + m_x) * m_bytesPerPixel;
        if (++m_x == m_width)
        {
            m_x = 0;
            ++m_row;
        }
        return pixel;
    }

private:
    uint8_t* m_destination;
    uint32_t m_width, m_height, m_bytesPerPixel;
    bool m_topOrigin;
    uint32_t m_row = 0, m_x = 0;
};

// TGA stores blue, green, red (alpha).
inline uint8_t* PutPixel(uint8_t* out, const uint8_t* pixel, uint32_t bytesPerPixel, bool sourceIsBGR)
{
    // A source that is already blue first goes through unchanged; otherwise the first and third
    // bytes trade places.
    out[0] = pixel[sourceIsBGR ? 0 : 2];
    out[1] = pixel[1];
    out[2] = pixel[sourceIsBGR ? 2 : 0];
    if (bytesPerPixel == 4)
        out[3] = pixel[3];
    return out + bytesPerPixel;
}

// Equal pixels from start, at most one packet's worth and within the row.
inline uint32_t RunLength(const uint8_t* row, uint32_t start, uint32_t width, uint32_t bytesPerPixel)
{
    const uint8_t* first = row + static_cast<size_t>(start) * bytesPerPixel;
    uint32_t count = 1;
    // The bounds are tested before the comparison, so no pixel beyond the row is read. The result
    // is at least 1, even for the last pixel.
    while (start + count < width && count < kTGAMaxPacket &&
           std::memcmp(first, first + static_cast<size_t>(count) * bytesPerPixel, bytesPerPixel) == 0)
        ++count;
    return count;
}

// Runs of 2 or more become run packets; stretches of single pixels between
// them are merged into literal packets.
uint8_t* EncodeTGARow(const uint8_t* row, uint32_t width, uint32_t bytesPerPixel, bool sourceIsBGR, uint8_t* out)
{
    // Each row starts afresh, so no packet crosses a row end. Pixels A A A B C become 0x82 A, then
    // 0x01 B C: 11 bytes instead of 15 at 3 bytes per pixel.
    uint32_t x = 0;
    while (x < width)
    {
        uint32_t run = RunLength(row, x, width, bytesPerPixel);
        if (run >= 2)
        {
            *out++ = static_cast<uint8_t>(0x80 + run - 1);
            out = PutPixel(out, row + static_cast<size_t>(x) * bytesPerPixel, bytesPerPixel, sourceIsBGR);
            x += run;
            continue;
        }
        uint32_t literal = 1;
        // The literal stops in front of a pixel that begins a run, leaving it to open the next
        // packet. A last single pixel has run length 1 and still joins.
        while (x + literal < width && literal < kTGAMaxPacket && RunLength(row, x + literal, width, bytesPerPixel) == 1)
            ++literal;
        *out++ = static_cast<uint8_t>(literal - 1);
        for (uint32_t i = 0; i < literal; ++i)
            out = PutPixel(out, row + static_cast<size_t>(x + i) * bytesPerPixel, bytesPerPixel, sourceIsBGR);
        x += literal;
    }
    return out;
}
} // namespace

// Reached when every pixel opens its own packet: 2 by 2 pixels of 4 bytes give 18 + 4 * 5 = 38.
uint64_t ImageUtils::GetTGAEncodedBound(uint32_t width, uint32_t height, uint32_t bytesPerPixel)
{
    // A pixel costs at most its bytes plus one packet byte.
    return kTGAHeaderSize + static_cast<uint64_t>(width) * height * (bytesPerPixel + 1);
}

// size carries the capacity in and the number of bytes written out, and it is 0 after a failure.
// The dimension limit comes from the 16-bit header fields.
bool ImageUtils::EncodeTGA(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* pixels,
                           uint8_t* destination, uint32_t& size, bool runLength, bool sourceIsBGR)
{
    uint32_t capacity = size;
    size = 0;
    if (!pixels || !destination || (bytesPerPixel != 3 && bytesPerPixel != 4) || width > 0xFFFF || height > 0xFFFF)
        return false;
    // EncodeTGARow does not check for room, so the worst case is demanded beforehand. A buffer
    // below that bound is refused even if the packed image would have fitted.
    uint64_t needed = runLength ? GetTGAEncodedBound(width, height, bytesPerPixel)
                                : kTGAHeaderSize + static_cast<uint64_t>(width) * height * bytesPerPixel;
    if (needed > capacity)
        return false;
    uint8_t* out = destination;
    // Clearing leaves the identifier length at 0, so the pixels follow the header directly, and
    // the descriptor at 0, which declares the first row to be the bottom one.
    std::memset(out, 0, kTGAHeaderSize);
    out[2] = runLength ? kTGATypeRunLength : kTGATypeTrueColor;
    // Dimensions are stored low byte first: 300 becomes 0x2C, 0x01.
    out[12] = static_cast<uint8_t>(width);
    out[13] = static_cast<uint8_t>(width >> 8);
    out[14] = static_cast<uint8_t>(height);
    out[15] = static_cast<uint8_t>(height >> 8);
    out[16] = static_cast<uint8_t>(bytesPerPixel * 8);
    out += kTGAHeaderSize;
    const size_t stride = static_cast<size_t>(width) * bytesPerPixel;
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* row = pixels + y * stride;
        if (runLength)
        {
            out = EncodeTGARow(row, width, bytesPerPixel, sourceIsBGR, out);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x)
            out = PutPixel(out, row + static_cast<size_t>(x) * bytesPerPixel, bytesPerPixel, sourceIsBGR);
    }
    size = static_cast<uint32_t>(out - destination);
    return true;
}

bool ImageUtils::ParseTGAHeader(const uint8_t* data, uint32_t size, uint32_t& width, uint32_t& height,
                                uint32_t& bytesPerPixel)
{
    // The outputs are set only on success. Just the length is tested here, so the caller has to
    // judge the pixel size itself.
    if (!data || size < kTGAHeaderSize)
        return false;
    width = ReadLE16(data + 12);
    height = ReadLE16(data + 14);
    bytesPerPixel = data[16] / 8u;
    return true;
}

// The fewest bytes that could describe the whole image. For packets of 300 pixels at 3 bytes,
// rounding up gives 3 packets of 4 bytes, so 12. Rows are ignored, which keeps the bound valid
// when packets cross row ends.
uint64_t ImageUtils::GetTGAMinimumPixelBytes(uint32_t width, uint32_t height, uint32_t bytesPerPixel, bool runLength)
{
    uint64_t pixels = static_cast<uint64_t>(width) * height;
    if (!runLength)
        return pixels * bytesPerPixel;
    // Each packet covers at most 128 pixels and costs a byte and a pixel.
    return (pixels + kTGAMaxPacket - 1) / kTGAMaxPacket * (1 + bytesPerPixel);
}

// destination must hold width * height * bytesPerPixel bytes; no size is passed to check this, and
// DecodeTGA does so before calling. When the data ends early the result is false, but the pixels
// decoded so far stay in place.
bool ImageUtils::DecodeTGAPixels(const uint8_t* data, uint64_t size, uint32_t width, uint32_t height,
                                 uint32_t bytesPerPixel, bool runLength, bool topOrigin, uint8_t* destination)
{
    if (!destination || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return false;
    const size_t total = static_cast<size_t>(width) * height * bytesPerPixel;
    // A plain image with too little data fails this test and goes to the checked loop below, which
    // keeps the pixels that are present.
    if (!runLength && data && total != 0 && size >= total)
    {
        // Every stored pixel is there: whole rows, with no check per pixel.
        const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
        for (uint32_t stored = 0; stored < height; ++stored, data += rowBytes)
        {
            uint8_t* out = destination + (topOrigin ? height - 1 - stored : stored) * rowBytes;
            if (bytesPerPixel == 4)
                DecodeTGARow<4>(out, data, width);
            else
                DecodeTGARow<3>(out, data, width);
        }
        return true;
    }
    // Cleared first, so pixels missing from a short stream read as 0 instead of old memory
    // contents.
    std::memset(destination, 0, total);
    if (total == 0)
        return true;
    if (!data)
        return false;
    TGAPixelCursor cursor(destination, width, height, bytesPerPixel, topOrigin);
    const uint8_t* end = data + size;
    while (!cursor.Done())
    {
        // Plain data is handled as literal packets of one pixel without a packet byte, so one loop
        // serves both kinds.
        uint32_t count = 1;
        bool repeat = false;
        if (runLength)
        {
            if (data >= end)
                return false;
            uint8_t packet = *data++;
            // 0x82 means one pixel repeated 3 times, 0x02 means 3 separate pixels.
            count = (packet & 0x7F) + 1u;
            repeat = (packet & kTGAPacketRepeat) != 0;
        }
        // The whole packet must be present before any of it is read. Three literal pixels of 4
        // bytes need 12 bytes, a repeat of any length needs 4.
        if (static_cast<uint64_t>(end - data) < (repeat ? 1u : count) * static_cast<uint64_t>(bytesPerPixel))
            return false;
        // The cursor is asked again for each pixel, so a packet may run across a row end but not
        // past the last pixel.
        for (uint32_t i = 0; i < count && !cursor.Done(); ++i)
        {
            PutDecodedPixel(cursor.Next(), data, bytesPerPixel);
            if (!repeat)
                data += bytesPerPixel;
        }
        // A repeated pixel is read again on each turn and stepped over once, after the last copy.
        if (repeat)
            data += bytesPerPixel;
    }
    return true;
}

bool ImageUtils::DecodeTGA(const uint8_t* data, uint32_t size, uint32_t width, uint32_t height, uint8_t* destination,
                           uint32_t destinationSize)
{
    uint32_t fileWidth, fileHeight, bytesPerPixel;
    // The order matters: the local dimensions are set only once ParseTGAHeader has succeeded, and
    // the later tests read them.
    if (!ParseTGAHeader(data, size, fileWidth, fileHeight, bytesPerPixel) || fileWidth != width ||
        fileHeight != height || (bytesPerPixel != 3 && bytesPerPixel != 4) || !destination ||
        static_cast<uint64_t>(width) * height * bytesPerPixel > destinationSize)
        return false;
    // Byte 0 is the length of an identifier field between header and pixels; a length of 10 puts
    // the first pixel at byte 28.
    uint32_t first = kTGAHeaderSize + data[0];
    if (first > size)
        return false;
    return DecodeTGAPixels(data + first, size - first, width, height, bytesPerPixel, data[2] != kTGATypeTrueColor,
                           (data[17] & kTGADescriptorTopOrigin) != 0, destination);
}

// Yields 1, a plain flat image, whenever the footer, the offset or the tag does not match.
uint32_t ImageUtils::ReadTGAVolumeDepth(const uint8_t* data, uint32_t size, uint32_t firstPixelOffset)
{
    if (!data || size < kTGAFooterSize || std::memcmp(data + size - 18, kTGAFooterTag, 18) != 0)
        return 1;
    // The second footer field, stored low byte first. The casts come before the shifts so that a
    // high byte of 128 or more does not move into the sign bit of an int.
    uint32_t area = static_cast<uint32_t>(data[size - 22]) | static_cast<uint32_t>(data[size - 21]) << 8 |
                    static_cast<uint32_t>(data[size - 20]) << 16 | static_cast<uint32_t>(data[size - 19]) << 24;
    const uint32_t tagBytes = sizeof(kTGAVolumeTag);
    // area is known to be below size before the subtraction, so it cannot wrap, and there must be
    // room for the tag with its closing zero and the 2 depth bytes.
    if (area < firstPixelOffset || area >= size || size - area < tagBytes + 2 ||
        std::memcmp(data + area, kTGAVolumeTag, tagBytes) != 0)
        return 1;
    uint32_t depth = ReadLE16(data + area + tagBytes);
    // A depth of 0 would divide the height by zero.
    return depth ? depth : 1;
}

bool ImageUtils::GetTGAFileInfo(const String& fileName, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel)
{
    File file;
    if (!OpenImageFile(fileName, file))
        return false;
    bool read = false;
    const uint8_t* data = file.GetData();
    // 17 bytes are enough here, because the highest byte read is data[16]. On failure the outputs
    // keep their old values.
    if (file.GetSize() < kTGAInfoSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Invalid size image file : '%s'", fileName.GetBuffer());
    }
    else
    {
        width = static_cast<uint32_t>(data[12]) | static_cast<uint32_t>(data[13]) << 8;
        height = static_cast<uint32_t>(data[14]) | static_cast<uint32_t>(data[15]) << 8;
        bytesPerPixel = data[16] / 8u;
        read = true;
    }
    // Both branches come through here, so the file is closed whether or not its header was usable.
    file.Close();
    return read;
}

} // namespace EngineCore
} // namespace Orrery

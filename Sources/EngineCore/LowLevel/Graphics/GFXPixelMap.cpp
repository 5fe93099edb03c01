/*
 * Keeps an image in main memory, draws into it with pens, fills and brushes, and copies it to a
 * texture when a lock ends with apply. SetSize must come first, because it sizes both the pixel
 * array and the texture, and Lock refuses a map where the two disagree. Drawing calls then clamp
 * or clip their coordinates, write pixels directly or through the blend mode, and grow one dirty
 * rectangle. Upload reads that rectangle only to learn whether anything changed. Brushes are
 * separate pixel blocks owned by the map and looked up by name at each draw. Load and Save carry
 * the size and one word, while SaveToTexture writes the image itself.
 */
#include "GFXPixelMap.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
const uint32_t kPixelMapMinSize = 8;
const uint32_t kPixelMapSmallSizeLimit = 9;
const uint32_t kPixelMapFallbackMaxSize = 2048;
const uint32_t kPixelMapJPGQuality = 90;

// A missing kernel, a missing device and a reported limit of 0 all end in the 2048 fallback, so
// callers get a usable limit even before graphics exist.
uint32_t PixelMapMaxSize()
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = kernel ? kernel->GetGFXDevice() : nullptr;
    uint32_t size = device ? device->GetCapabilities().maxTextureSize : 0;
    return size ? size : kPixelMapFallbackMaxSize;
}

// With the fallback limit, 0, 5 and 8 all give 8, 9 stays 9 and 5000 gives 2048.
uint32_t PixelMapClampSize(uint32_t size)
{
    if (size < kPixelMapSmallSizeLimit)
        return kPixelMapMinSize;
    return size > PixelMapMaxSize() ? PixelMapMaxSize() : size;
}

// Index 0 is red and index 3 alpha in the stored packing: for 0x44332211, index 1 gives 0x22.
uint8_t PixelMapByte(uint32_t pixel, uint32_t index) { return static_cast<uint8_t>(pixel >> (index * 8)); }

uint32_t PixelMapClampByte(int32_t value) { return value < 0 ? 0u : (value > 255 ? 255u : static_cast<uint32_t>(value)); }

// trunc((a / 255) x (b / 255) x 255), saturated, per channel.
uint32_t PixelMapModulate(uint32_t a, uint32_t b)
{
    uint32_t result = 0;
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Two channels of 128 give about 64.25, which is stored as 64.
        float product = (PixelMapByte(a, i) / 255.0f) * (PixelMapByte(b, i) / 255.0f) * 255.0f;
        result |= PixelMapClampByte(Math::SaturateToInteger<int32_t>(product)) << (i * 8);
    }
    return result;
}

// Each channel is summed and capped on its own, so nothing carries into the next one: 200 + 100
// gives 255, not 44 plus a carry.
uint32_t PixelMapAdd(uint32_t a, uint32_t b)
{
    uint32_t result = 0;
    for (uint32_t i = 0; i < 4; ++i)
        result |= PixelMapClampByte(PixelMapByte(a, i) + PixelMapByte(b, i)) << (i * 8);
    return result;
}

// Decal-like blends: the colour's alpha weighs R, G and B; the stored alpha
// is kept, accumulated or removed by the mode.
uint32_t PixelMapAlphaBlend(uint32_t stored, uint32_t color, uint8_t mode)
{
    const int32_t a = PixelMapByte(color, 3);
    if (a == 0)
        return stored;
    uint32_t result = 0;
    for (uint32_t i = 0; i < 3; ++i)
    {
        int32_t d = PixelMapByte(stored, i);
        int32_t c = PixelMapByte(color, i);
        // The integer division truncates toward zero, so the result never passes the colour. A
        // stored 200 under a colour of 100 with alpha 128 becomes 200 - 12800 / 255 = 200 - 50 =
        // 150.
        int32_t value = a == 255 ? c : d - a * (d - c) / 255;
        result |= PixelMapClampByte(value) << (i * 8);
    }
    // In decal mode neither branch runs and the stored alpha survives. With 200 stored and a
    // colour alpha of 100, accumulating makes 300, capped to 255 below, and removing makes 100.
    int32_t alpha = PixelMapByte(stored, 3);
    if (mode == GFXPixelMap::kBlendModeAccumulateAlpha)
        alpha = a == 255 ? 255 : alpha + a;
    else if (mode == GFXPixelMap::kBlendModeRemoveAlpha)
        alpha = a == 255 ? 0 : alpha - a;
    return result | PixelMapClampByte(alpha) << 24;
}

// Blends count source colours into a row, the mode switched on once.
template <typename Source>
void PixelMapBlendRow(uint32_t* row, uint32_t count, uint8_t mode, const Source& source)
{
    // The source is a template parameter, called with the index within the row, so a solid colour
    // and a tiled brush share these loops. Keep the results equal to those of WritePixel, which
    // has the same cases for single pixels.
    switch (mode)
    {
    case GFXPixelMap::kBlendModeReplace:
        for (uint32_t i = 0; i < count; ++i)
            row[i] = source(i);
        break;
    case GFXPixelMap::kBlendModeModulate:
        for (uint32_t i = 0; i < count; ++i)
            row[i] = PixelMapModulate(row[i], source(i));
        break;
    case GFXPixelMap::kBlendModeAdd:
        for (uint32_t i = 0; i < count; ++i)
            row[i] = PixelMapAdd(row[i], source(i));
        break;
    // Decal, accumulate and remove share this loop because they differ only in the alpha byte,
    // which PixelMapAlphaBlend settles from the mode.
    default:
        for (uint32_t i = 0; i < count; ++i)
            row[i] = PixelMapAlphaBlend(row[i], source(i), mode);
        break;
    }
}

bool PixelMapIsBlueFirst(uint8_t format) { return format == 2 || format == 5 || format == 6 || format == 9 || format == 10; }
// Formats 9 and 10 also pass the blue-first test, so SetSize can set both state flags for one
// texture.
bool PixelMapIsAlphaFirst(uint8_t format) { return format >= 7 && format <= 10; }
} // namespace

// The texture is requested here but gets its dimensions in SetSize. Without a factory it stays
// null; the map can then still hold pixels, but Lock fails and nothing can be drawn.
GFXPixelMap::GFXPixelMap() : Resource(kResourceTypePixelMap)
{
    SetFlag(kResourceFlagSavable);
    ResourceFactory* factory = GetResourceFactory();
    m_texture = factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(kResourceTypeTexture)) : nullptr;
}

// The map gives back its one texture reference, and frees the brushes by hand because the table
// holds plain pointers.
GFXPixelMap::~GFXPixelMap()
{
    if (m_texture)
        m_texture->Release();
    DestroyAllBrushes();
}

void GFXPixelMap::Release()
{
    if (DropReference())
        Memory::Delete(this);
}

// This reverses the four bytes: 0x11223344 (red 0x11, alpha 0x44) becomes 0x44332211, which a
// little-endian machine lays out in memory as R, G, B, A.
uint32_t GFXPixelMap::ToStored(GFXColor color)
{
    return static_cast<uint32_t>(GFXColorAlpha(color)) << 24 | static_cast<uint32_t>(GFXColorBlue(color)) << 16 |
           static_cast<uint32_t>(GFXColorGreen(color)) << 8 | GFXColorRed(color);
}

// The same byte reversal as ToStored, so converting there and back returns the original value.
GFXColor GFXPixelMap::FromStored(uint32_t pixel)
{
    return (pixel & 0xFF) << 24 | (pixel >> 8 & 0xFF) << 16 | (pixel >> 16 & 0xFF) << 8 | pixel >> 24;
}

// Pixels kept across a resize stay at their linear index, not at their row and column: going from
// 16 to 32 wide, the old pixel (0, 1) at index 16 turns up at (16, 0). Callers that need a proper
// image must redraw it.
bool GFXPixelMap::SetSize(uint32_t width, uint32_t height)
{
    width = PixelMapClampSize(width);
    height = PixelMapClampSize(height);
    // Nothing to do when the map and a created texture both have this size already. The pixels and
    // the dirty rectangle are left alone, so reloading a map of unchanged size keeps its drawing.
    if (m_texture && m_texture->GetFormat() != GFXTexture::kFormatNone && m_texture->GetWidth() == width &&
        m_texture->GetHeight() == height && m_width == width && m_height == height)
        return true;
    const uint32_t count = width * height;
    // One block for the whole map: grown by the array's rule, a large map
    // would be copied over again for every 1024 pixels.
    const uint32_t capacity = m_pixels.GetCapacity();
    if (count > capacity && !m_pixels.Grow(count - capacity))
        return false;
    if (m_pixels.GetCount() < count && m_pixels.AddEmpty(count - m_pixels.GetCount(), true) < 0)
        return false;
    if (m_pixels.GetCount() > count)
        m_pixels.RemoveAt(count, m_pixels.GetCount() - count);
    // The size changes only once the array holds enough pixels, so running out of memory above
    // leaves the old width and height in force.
    m_width = static_cast<uint16_t>(width);
    m_height = static_cast<uint16_t>(height);
    // The texture made below has none of the image yet, so the next applied unlock has to upload
    // even if nothing is drawn in between.
    MarkAllDirty();
    if (!m_texture || !m_texture->CreateRGBA(width, height, 1, GFXTexture::kKindRenderTarget, 0, 0, nullptr, 0, 1))
        return false;
    const uint8_t format = m_texture->GetFormat();
    // Both order bits are cleared first because the new texture may have another format than the
    // last one. The mask leaves the lock bit as it is.
    m_stateFlags &= static_cast<uint8_t>(~(kStateBlueFirst | kStateAlphaFirst));
    m_stateFlags |= (PixelMapIsBlueFirst(format) ? kStateBlueFirst : 0) | (PixelMapIsAlphaFirst(format) ? kStateAlphaFirst : 0);
    return true;
}

// The lock is a single bit, not a count: locking twice is ended by one Unlock. The size comparison
// catches a map whose SetSize kept the new dimensions but could not make the texture.
bool GFXPixelMap::Lock()
{
    if (!m_texture || m_texture->GetFormat() == GFXTexture::kFormatNone || m_texture->GetWidth() != m_width ||
        m_texture->GetHeight() != m_height || m_pixels.GetCount() == 0)
        return false;
    m_stateFlags |= kStateLocked;
    return true;
}

// Without apply the dirty rectangle is kept, so changes made under this lock still reach the
// texture at a later unlock with apply.
void GFXPixelMap::Unlock(bool apply)
{
    if (apply)
        Upload();
    m_stateFlags &= static_cast<uint8_t>(~kStateLocked);
}

// The whole image goes up whatever the size of the dirty part.
void GFXPixelMap::Upload()
{
    if (!m_texture || m_texture->GetWidth() != m_width || m_texture->GetHeight() != m_height || !IsDirty())
        return;
    if (m_stateFlags & (kStateBlueFirst | kStateAlphaFirst))
    {
        // The swap goes into a scratch copy because the map's own pixels must stay red first for
        // drawing, GetPixel and saving.
        Array<uint32_t, kMemCategoryTextures> reordered;
        // Returning here leaves the rectangle dirty, so the next applied unlock tries the upload
        // again.
        if (reordered.AddEmpty(m_pixels.GetCount(), false) < 0)
            return;
        for (uint32_t i = 0; i < m_pixels.GetCount(); ++i)
        {
            const uint32_t p = m_pixels[i];
            // Alpha and green stay in place while red and blue change sides: 0x44332211 becomes
            // 0x44112233.
            reordered[i] = (p & 0xFF00FF00) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
        }
        m_texture->UpdateData(reinterpret_cast<const uint8_t*>(reordered.GetItems()), 0, 0, m_width, m_height, 1);
    }
    else
    {
        m_texture->UpdateData(reinterpret_cast<const uint8_t*>(m_pixels.GetItems()), 0, 0, m_width, m_height, 1);
    }
    ClearDirty();
}

// The rectangle is half open: X1 and Y1 lie one past the last changed column and row.
void GFXPixelMap::MarkAllDirty()
{
    m_dirtyX0 = 0;
    m_dirtyY0 = 0;
    m_dirtyX1 = m_width;
    m_dirtyY1 = m_height;
}

// Empty is stored inside out, so that MarkDirty needs no special first case. On a 64 x 64 map this
// gives 64, 64, 0, 0, and marking pixel (5, 7) then yields 5, 7, 6, 8.
void GFXPixelMap::ClearDirty()
{
    m_dirtyX0 = m_width;
    m_dirtyY0 = m_height;
    m_dirtyX1 = 0;
    m_dirtyY1 = 0;
}

// Only grows the rectangle. The coordinates must already lie in the map, as they are narrowed to
// 16 bits without a check.
void GFXPixelMap::MarkDirty(uint32_t x, uint32_t y)
{
    if (x < m_dirtyX0)
        m_dirtyX0 = static_cast<uint16_t>(x);
    if (y < m_dirtyY0)
        m_dirtyY0 = static_cast<uint16_t>(y);
    if (x + 1 > m_dirtyX1)
        m_dirtyX1 = static_cast<uint16_t>(x + 1);
    if (y + 1 > m_dirtyY1)
        m_dirtyY1 = static_cast<uint16_t>(y + 1);
}

// Scripts may pass coordinates on either side of the map: both ends clamp.
uint32_t GFXPixelMap::ClampX(int32_t x) const
{
    // The sign is tested before the cast, which would otherwise turn -3 into a huge number and
    // send it to the right edge. On a map 64 wide, -3 gives 0 and 64 gives 63.
    return x < 0 ? 0u : (static_cast<uint32_t>(x) >= m_width ? m_width - 1u : static_cast<uint32_t>(x));
}

uint32_t GFXPixelMap::ClampY(int32_t y) const
{
    return y < 0 ? 0u : (static_cast<uint32_t>(y) >= m_height ? m_height - 1u : static_cast<uint32_t>(y));
}

// Writes past the blend mode and without a range check, so callers pass coordinates from ClampX
// and ClampY.
void GFXPixelMap::StorePixel(uint32_t x, uint32_t y, uint32_t pixel)
{
    m_pixels[y * m_width + x] = pixel;
    MarkDirty(x, y);
}

void GFXPixelMap::SetPixel(int32_t x, int32_t y, GFXColor color)
{
    if (IsLocked())
        StorePixel(ClampX(x), ClampY(y), ToStored(color));
}

// The source must hold as many pixels as the map, four bytes each, since its length cannot be
// checked here.
void GFXPixelMap::SetPixels(const uint8_t* rgba)
{
    if (!IsLocked() || !rgba)
        return;
    std::memcpy(m_pixels.GetItems(), rgba, static_cast<size_t>(m_pixels.GetCount()) * 4);
    MarkAllDirty();
}

void GFXPixelMap::CopyPixels(const uint8_t* rgba, uint32_t sourceWidth, uint32_t sourceHeight)
{
    if (!IsLocked() || !rgba)
        return;
    const uint32_t width = sourceWidth < m_width ? sourceWidth : m_width;
    const uint32_t height = sourceHeight < m_height ? sourceHeight : m_height;
    // Rows are copied one at a time because source and map may differ in width. A 100 x 50 source
    // on a 64 x 64 map gives 50 rows of 64 pixels, read 400 bytes apart.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&m_pixels[y * m_width], rgba + static_cast<size_t>(y) * sourceWidth * 4, static_cast<size_t>(width) * 4);
    m_dirtyX0 = 0;
    m_dirtyY0 = 0;
    m_dirtyX1 = static_cast<uint16_t>(width);
    m_dirtyY1 = static_cast<uint16_t>(height);
}

// The index is checked against the whole array only. A column past the right edge would land in
// the next row, so callers must keep x inside the map themselves.
void GFXPixelMap::WritePixel(uint32_t index, uint32_t color)
{
    if (!IsLocked() || index >= m_pixels.GetCount())
        return;
    uint32_t& pixel = m_pixels[index];
    switch (m_blendMode)
    {
    case kBlendModeReplace:
        pixel = color;
        break;
    case kBlendModeModulate:
        pixel = PixelMapModulate(pixel, color);
        break;
    case kBlendModeAdd:
        pixel = PixelMapAdd(pixel, color);
        break;
    default:
        pixel = PixelMapAlphaBlend(pixel, color, m_blendMode);
        break;
    }
    // The index is split back into column and row: on a map 64 wide, 130 is column 2 of row 2.
    MarkDirty(index % m_width, index / m_width);
}

// Only the part of the brush over the map is written.
void GFXPixelMap::StampBrush(const Brush* brush, int32_t x, int32_t y, GFXColor color)
{
    if (!brush)
        return;
    // A white pen takes the brush pixels as they are and saves the multiplication for each of
    // them.
    const bool white = color == 0xFFFFFFFF;
    const uint32_t tint = ToStored(color);
    // The brush pixel at the origin lands on x, y. The sum is done in 64 bits so that coordinates
    // near the ends of the 32-bit range cannot wrap back into the map. With x = 3 and an origin of
    // 5, left is -2 and the first two brush columns are skipped.
    const int64_t left = static_cast<int64_t>(x) - brush->originX;
    const int64_t bottom = static_cast<int64_t>(y) - brush->originY;
    for (uint32_t by = 0; by < brush->height; ++by)
    {
        const int64_t py = bottom + by;
        if (py < 0 || py >= m_height)
            continue;
        for (uint32_t bx = 0; bx < brush->width; ++bx)
        {
            const int64_t px = left + bx;
            if (px < 0 || px >= m_width)
                continue;
            const uint32_t b = brush->pixels[by * brush->width + bx];
            WritePixel(static_cast<uint32_t>(py * m_width + px), white ? b : PixelMapModulate(b, tint));
        }
    }
}

void GFXPixelMap::DrawPoint(int32_t x, int32_t y)
{
    if (!IsLocked())
        return;
    // A solid point replaces the pixel whatever the blend mode, while a brush point goes through
    // WritePixel and blends. The brush gets the raw coordinates and is clipped by StampBrush, so
    // it can hang over an edge.
    if (m_penMode == kPenModeSolid)
        StorePixel(ClampX(x), ClampY(y), ToStored(m_penColor));
    else if (m_penMode == kPenModeBrush)
        StampBrush(FindBrush(m_penBrush), x, y, m_penColor);
}

// Each end is clamped on its own, which can change the slope: on a 64 x 64 map, a line from (0, 0)
// to (127, 63) is drawn to (63, 63).
void GFXPixelMap::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (IsLocked() && m_penMode != kPenModeNone)
        DrawPenLine(ClampX(x1), ClampY(y1), ClampX(x2), ClampY(y2));
}

// Bresenham: the longer axis steps by one, the error term moves the other.
void GFXPixelMap::DrawPenLine(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2)
{
    // Looked up once for the whole line. An unknown name gives null, and StampBrush then draws
    // nothing.
    const Brush* brush = m_penMode == kPenModeBrush ? FindBrush(m_penBrush) : nullptr;
    const uint32_t pen = ToStored(m_penColor);
    int32_t x = static_cast<int32_t>(x1), y = static_cast<int32_t>(y1);
    const int32_t dx = static_cast<int32_t>(x2) - x, dy = static_cast<int32_t>(y2) - y;
    const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const int32_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    // The error counts in half steps of the minor axis, which avoids fractions. From (0, 0) to (4,
    // 2) it reaches 4, 8, 4, 8; only 8 exceeds the major length of 4, so y moves at steps 2 and 4,
    // through (1, 0), (2, 1), (3, 1) and (4, 2).
    int32_t error = 0;
    // Step 0 draws the start before anything moves and the last step draws the end, so a line of
    // length zero still gives one point.
    for (int32_t step = 0; step <= major; ++step)
    {
        if (step > 0)
        {
            (xMajor ? x : y) += xMajor ? sx : sy;
            error += 2 * minor;
            if (error > major)
            {
                (xMajor ? y : x) += xMajor ? sy : sx;
                error -= 2 * major;
            }
        }
        // Solid pixels are each written once. Brush stamps at neighbouring steps can overlap, so a
        // blend may apply several times to the same pixel.
        if (m_penMode == kPenModeSolid)
            WritePixel(static_cast<uint32_t>(y) * m_width + static_cast<uint32_t>(x), pen);
        else
            StampBrush(brush, x, y, m_penColor);
    }
}

void GFXPixelMap::DrawRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!IsLocked())
        return;
    // The corners may come in any order; clamping first and sorting afterwards gives FillRectangle
    // the ordered, in-map corners it relies on.
    uint32_t ax = ClampX(x1), bx = ClampX(x2), ay = ClampY(y1), by = ClampY(y2);
    const uint32_t left = ax < bx ? ax : bx, right = ax < bx ? bx : ax;
    const uint32_t bottom = ay < by ? ay : by, top = ay < by ? by : ay;
    // The fill goes first so that the outline lies on top, and blends with the filled colour where
    // the two overlap.
    FillRectangle(left, bottom, right, top);
    OutlineRectangle(left, bottom, right, top);
}

// The corners are inside the map and ordered, and the map is locked (see
// DrawRectangle): the blend is chosen once per row and the dirty area grown
// once, with the same pixels as writing each through WritePixel.
void GFXPixelMap::FillRectangle(uint32_t left, uint32_t bottom, uint32_t right, uint32_t top)
{
    const Brush* brush = m_fillMode == kFillModeBrush ? FindBrush(m_fillBrush) : nullptr;
    // A brush without width or height is turned away because both are divisors in the tiling
    // below. Past this line, a null brush means a solid fill.
    if (m_fillMode == kFillModeNone || (m_fillMode == kFillModeBrush && (!brush || !brush->width || !brush->height)))
        return;
    // The top right pixel has the highest index of the rectangle. Checking it once covers the raw
    // row writes below, which do not pass WritePixel's own check.
    if (top * m_width + right >= m_pixels.GetCount())
        return;
    const uint32_t fill = ToStored(m_fillColor);
    const uint32_t count = right - left + 1;
    uint32_t* const pixels = m_pixels.GetItems();
    if (!brush && m_blendMode == kBlendModeReplace)
    {
        // A colour of four equal bytes (white, transparent black) is a
        // memset; otherwise one row by hand and the rest copied (the copies
        // are the vectorised ones), rows spanning the map in doubling blocks.
        uint32_t* const first = pixels + bottom * m_width + left;
        // Multiplying the low byte by 0x01010101 repeats it four times: 0xFFFFFFFF matches, opaque
        // black 0xFF000000 does not.
        if ((fill & 0xFFu) * 0x01010101u == fill)
        {
            // Rows as wide as the map follow each other without gaps, so one memset covers them
            // all and the loop ends after its first pass.
            const bool run = count == m_width;
            for (uint32_t y = bottom; y <= top; y = run ? top + 1 : y + 1)
                std::memset(pixels + y * m_width + left, static_cast<int>(fill & 0xFFu),
                            static_cast<size_t>(count) * 4 * (run ? top - bottom + 1 : 1));
        }
        else if (count == m_width)
        {
            std::fill(first, first + count, fill);
            const size_t total = static_cast<size_t>(count) * (top - bottom + 1);
            // Each pass copies what is already filled, so source and target never overlap. For 8
            // rows of 64 pixels, the filled count goes 64, 128, 256, 512.
            for (size_t done = count; done < total;)
            {
                const size_t n = done < total - done ? done : total - done;
                std::memcpy(first + done, first, n * 4);
                done += n;
            }
        }
        else
        {
            std::fill(first, first + count, fill);
            for (uint32_t y = bottom + 1; y <= top; ++y)
                std::memcpy(pixels + y * m_width + left, first, static_cast<size_t>(count) * 4);
        }
    }
    else
    {
        for (uint32_t y = bottom; y <= top; ++y)
        {
            uint32_t* const row = pixels + y * m_width + left;
            if (brush)
            {
                // The brush tiles from the map's corner, not the rectangle's, so neighbouring
                // rectangles join without a seam. With a brush 8 wide and an origin of 3, map
                // column 6 takes brush column (6 + 3) % 8 = 1.
                const uint32_t* const brushRow = &brush->pixels[((y + brush->originY) % brush->height) * brush->width];
                PixelMapBlendRow(row, count, m_blendMode, [&](uint32_t i) {
                    return PixelMapModulate(brushRow[(left + i + brush->originX) % brush->width], fill);
                });
            }
            else
            {
                PixelMapBlendRow(row, count, m_blendMode, [fill](uint32_t) { return fill; });
            }
        }
    }
    // Two opposite corners are enough to stretch the dirty rectangle over the whole fill.
    MarkDirty(left, bottom);
    MarkDirty(right, top);
}

void GFXPixelMap::OutlineRectangle(uint32_t left, uint32_t bottom, uint32_t right, uint32_t top)
{
    if (m_penMode == kPenModeBrush)
    {
        // The four lines share their end points, so the brush is stamped by both lines that meet
        // at a corner.
        DrawPenLine(left, top, left, bottom);
        DrawPenLine(left, bottom, right, bottom);
        DrawPenLine(right, bottom, right, top);
        DrawPenLine(right, top, left, top);
        return;
    }
    if (m_penMode != kPenModeSolid)
        return;
    // Each outline pixel once, so that a blend is not applied twice at corners.
    const uint32_t pen = ToStored(m_penColor);
    // The horizontal edges take the corners and the vertical loop leaves them out. The inner tests
    // stop a rectangle one pixel high or wide from writing its edge twice. A 3 x 3 rectangle gives
    // 6 + 2 = 8 pixels.
    for (uint32_t x = left; x <= right; ++x)
    {
        WritePixel(bottom * m_width + x, pen);
        if (top != bottom)
            WritePixel(top * m_width + x, pen);
    }
    for (uint32_t y = bottom + 1; y < top; ++y)
    {
        WritePixel(y * m_width + left, pen);
        if (right != left)
            WritePixel(y * m_width + right, pen);
    }
}

// The pointer stays the map's own and is good only until the brush is destroyed or another is
// stored under its name, so drawing looks it up anew each time.
GFXPixelMap::Brush* GFXPixelMap::FindBrush(const String& name) const
{
    uint32_t index = 0;
    if (name.IsEmpty() || !m_brushes.SearchIndex(name, index))
        return nullptr;
    return m_brushes.GetValueAt(index);
}

const GFXPixelMap::Brush* GFXPixelMap::GetBrush(const String& name) const { return FindBrush(name); }

// Reads the pixels without needing the lock, so a brush can be taken from the map at any time
// after it has a size.
bool GFXPixelMap::CreateBrushFromRectangle(const String& name, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (name.IsEmpty() || m_pixels.GetCount() == 0)
        return false;
    uint32_t ax = ClampX(x1), bx = ClampX(x2), ay = ClampY(y1), by = ClampY(y2);
    const uint32_t left = ax < bx ? ax : bx, bottom = ay < by ? ay : by;
    // Both corners count, so columns 10 to 12 make a brush 3 wide, and the smallest brush is one
    // pixel.
    const uint32_t width = (ax < bx ? bx - ax : ax - bx) + 1, height = (ay < by ? by - ay : ay - by) + 1;
    Brush* brush = Memory::New<Brush>(kMemCategoryTextures);
    if (!brush || brush->pixels.AddEmpty(width * height, false) < 0)
    {
        Memory::Delete(brush);
        return false;
    }
    brush->width = static_cast<uint16_t>(width);
    brush->height = static_cast<uint16_t>(height);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&brush->pixels[y * width], &m_pixels[(bottom + y) * m_width + left], width * 4);
    return StoreBrush(name, brush);
}

// Takes over the brush in either case: it is stored, or freed when the table cannot grow. The old
// brush of that name is gone by then, so a failure leaves the name without one.
bool GFXPixelMap::StoreBrush(const String& name, Brush* brush)
{
    DestroyBrush(name);
    if (!m_brushes.Add(name, brush))
    {
        Memory::Delete(brush);
        return false;
    }
    return true;
}

bool GFXPixelMap::CreateBrushFromTexture(const String& name, const String& textureName)
{
    if (name.IsEmpty() || textureName.IsEmpty())
        return false;
    String folder = String::ExtractDirectory(textureName, false, true);
    String prefix(Kernel::GetInstance()->GetHomeDirectory());
    prefix += folder;
    prefix += ResourceFactory::GetRootFolder();
    prefix += ResourceFactory::GetTypeFolder(kResourceTypeTexture);
    // Skips the folder part by its length, which relies on the folder being an exact prefix of the
    // texture name. The root and type folders are placed between the two.
    prefix += String(textureName.GetBuffer() + folder.GetCharCount());
    prefix += '.';
    File file;
    String ddz(prefix);
    ddz += "ddz";
    // This is tried before the other extensions, so a ddz file blocks the brush even when a
    // readable image lies beside it.
    if (file.OpenForLoad(ddz.GetBuffer(), true, "", false, 0, false))
    {
        file.Close();
        Log::WarningF(kLogCategoryNone, "Could not open file '%s' : unhandled compression type", ddz.GetBuffer());
        return false;
    }
    static const char* const kExtensions[] = {"dds", "pvr", "jpg", "tga"};
    for (const char* extension : kExtensions)
    {
        String path(prefix);
        path += extension;
        if (!file.OpenForLoad(path.GetBuffer(), true, "", false, 0, false))
            continue;
        // The first file that opens decides: if it fails to decode, the remaining extensions are
        // not tried. The brush gets its own copy of the pixels, so nothing refers to the file's
        // data after Close.
        Brush* brush = DecodeBrush(file.GetData(), file.GetSize(), extension[0]);
        file.Close();
        return brush && StoreBrush(name, brush);
    }
    return false;
}

// An image file in memory into a brush; kind is the extension's first letter.
GFXPixelMap::Brush* GFXPixelMap::DecodeBrush(const uint8_t* data, uint32_t size, char kind)
{
    // Three bytes per pixel is the starting value because the JPG header call does not report one;
    // the other parsers receive the variable to fill in.
    uint32_t width = 0, height = 0, bytesPerPixel = 3, format = 0, levels = 0;
    bool parsed = kind == 'd'   ? ImageUtils::ParseDDSHeader(data, size, width, height, bytesPerPixel, format, levels)
                  : kind == 'p' ? ImageUtils::ParsePVRHeader(data, size, width, height, bytesPerPixel, format, levels)
                  : kind == 'j' ? ImageUtils::ReadJPGHeader(data, size, width, height)
                                : ImageUtils::ParseTGAHeader(data, size, width, height, bytesPerPixel);
    // A brush measures itself in 16 bits.
    if (!parsed || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF ||
        (bytesPerPixel != 3 && bytesPerPixel != 4) || static_cast<uint64_t>(width) * height * 4 > UINT32_MAX)
        return nullptr;
    // Cannot overflow, as the check above bounds the size at four bytes per pixel.
    const uint32_t byteCount = width * height * bytesPerPixel;
    Buffer pixels;
    if (!pixels.Reserve(byteCount) || !pixels.SetSize(byteCount))
        return nullptr;
    bool decoded = kind == 'd'   ? ImageUtils::DecodeDDS(data, size, pixels.GetData(), byteCount)
                   : kind == 'p' ? ImageUtils::DecodePVR(data, size, width, height, pixels.GetData(), byteCount)
                   : kind == 'j' ? ImageUtils::DecodeJPG(data, size, width, height, pixels.GetData(), byteCount)
                                 : ImageUtils::DecodeTGA(data, size, width, height, pixels.GetData(), byteCount);
    Brush* brush = decoded ? Memory::New<Brush>(kMemCategoryTextures) : nullptr;
    if (!brush || brush->pixels.AddEmpty(width * height, false) < 0)
    {
        Memory::Delete(brush);
        return nullptr;
    }
    brush->width = static_cast<uint16_t>(width);
    brush->height = static_cast<uint16_t>(height);
    const uint8_t* p = pixels.GetData();
    for (uint32_t i = 0; i < width * height; ++i, p += bytesPerPixel)
    {
        // Images without an alpha channel become fully opaque brushes.
        const uint32_t alpha = bytesPerPixel == 4 ? p[3] : 255u;
        brush->pixels[i] = alpha << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    return brush;
}

bool GFXPixelMap::DestroyBrush(const String& name)
{
    uint32_t index = 0;
    if (name.IsEmpty() || !m_brushes.SearchIndex(name, index))
        return false;
    // The brush must be freed before its entry is removed, since the table holds the only pointer
    // to it. Pens and fills that name this brush simply draw nothing afterwards.
    Memory::Delete(m_brushes.GetValueAt(index));
    m_brushes.RemoveAt(index);
    return true;
}

void GFXPixelMap::DestroyAllBrushes()
{
    for (uint32_t i = 0; i < m_brushes.GetCount(); ++i)
        Memory::Delete(m_brushes.GetValueAt(i));
    m_brushes.RemoveAll();
}

bool GFXPixelMap::SetBrushOrigin(const String& name, uint32_t x, uint32_t y)
{
    Brush* brush = FindBrush(name);
    if (!brush)
        return false;
    // On a brush 16 wide, an x of 20 is stored as 15. Both ways of making a brush give it at least
    // one column and row, so the subtraction does not wrap.
    brush->originX = static_cast<uint16_t>(x >= brush->width ? brush->width - 1u : x);
    brush->originY = static_cast<uint16_t>(y >= brush->height ? brush->height - 1u : y);
    return true;
}

bool GFXPixelMap::SaveToTexture(const String& fileName)
{
    if (m_pixels.GetCount() == 0 || fileName.IsEmpty())
        return false;
    String target(fileName);
    String extension("tga");
    const uint32_t length = fileName.GetCharCount();
    // Only a dot exactly four characters from the end counts as an extension: "map.jpeg" has none
    // and is written as "map.jpeg.tga", while "map.dds" is refused below.
    if (length >= 4 && fileName.GetBuffer()[length - 4] == '.')
    {
        char lower[4] = {0, 0, 0, 0};
        // The lower-case copy serves only the comparison; the file keeps the spelling it was
        // given.
        for (uint32_t i = 0; i < 3; ++i)
            lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(fileName.GetBuffer()[length - 3 + i])));
        extension = String(lower);
    }
    else
    {
        target += ".tga";
    }
    const bool tga = extension == String("tga");
    // A format no encoder writes leaves the caller's lock as it was.
    if (!tga && extension != String("jpg"))
        return false;
    // The save uploads as it unlocks, and so also ends a lock the caller took.
    // A map whose texture is gone or of another size cannot be locked.
    if (!Lock())
        return false;
    Buffer encoded;
    bool ok = false;
    if (tga)
    {
        const uint64_t bound = ImageUtils::GetTGAEncodedBound(m_width, m_height, 4);
        // A bound past 32 bits becomes 0, which makes the encoding fail below instead of working
        // with a cut-off size.
        uint32_t size = bound <= UINT32_MAX ? static_cast<uint32_t>(bound) : 0;
        ok = size && encoded.Reserve(size) &&
             ImageUtils::EncodeTGA(m_width, m_height, 4, reinterpret_cast<const uint8_t*>(m_pixels.GetItems()),
                                   encoded.GetData(), size, true, false) &&
             encoded.SetSize(size);
    }
    else
    {
        Buffer rgb;
        const uint32_t count = m_pixels.GetCount();
        ok = rgb.Reserve(count * 3) && rgb.SetSize(count * 3);
        // The first three stored bytes are red, green and blue, so copying them drops the alpha,
        // which a JPEG cannot hold.
        for (uint32_t i = 0; ok && i < count; ++i)
            std::memcpy(rgb.GetData() + i * 3, &m_pixels[i], 3);
        ok = ok && ImageUtils::EncodeJPG(m_width, m_height, 3, rgb.GetData(), encoded, kPixelMapJPGQuality);
    }
    // Unlocks before the result is looked at, so a failed encoding or write does not leave the map
    // locked.
    Unlock(true);
    if (!ok || !Kernel::GetInstance()->CacheWriteFile(target, encoded))
        return false;
    String textureName(target);
    // Both accepted extensions take four characters with their dot, and the loaded texture is
    // looked up without them.
    textureName.Remove(target.GetCharCount() - 4, 4);
    ResourceFactory* factory = GetResourceFactory();
    if (factory && factory->IsResourceLoaded(kResourceTypeTexture, textureName, String()))
    {
        if (Resource* texture = factory->FindResource(kResourceTypeTexture, textureName, String()))
            texture->Reload();
    }
    return true;
}

// The file holds no pixels, only a word and the size, so loading prepares a surface to draw on and
// does not restore an image.
bool GFXPixelMap::Load()
{
    SetLocked(true);
    File file;
    uint8_t version = 0;
    if (!OpenFileForLockedLoad(file, version, kFileVersion))
        return false;
    uint32_t word = 0;
    uint16_t width = 0, height = 0;
    file.ReadUInt32(word).ReadUInt16(width).ReadUInt16(height);
    // One check after the three reads is enough, and the members are still untouched here, so a
    // file that ends early leaves the map's word and size as they were.
    const bool read = !file.HasOverrun();
    if (!read)
        WarnCorruptedFile();
    file.Close();
    SetLocked(false);
    if (!read)
        return false;
    m_fileWord = word;
    // Saves write the size SetSize kept: a side below the smallest it keeps
    // or past the largest texture is damage, which SetSize then clamps like
    // any other.
    if (width < kPixelMapMinSize || height < kPixelMapMinSize || width > PixelMapMaxSize() ||
        height > PixelMapMaxSize())
        ReportDamage("a size no pixel map has");
    // The result is not passed on: loading succeeds even when the texture cannot be made, and Lock
    // is what refuses such a map later.
    SetSize(width, height);
    NotifyLoaded();
    return true;
}

bool GFXPixelMap::Reload() { return Load() && OnReloaded(); }

bool GFXPixelMap::Save(const String& path)
{
    File file;
    if (!BeginSave(file, kFileVersion, path))
        return false;
    // Eight bytes in the same order as Load reads them; a change here needs the same change there
    // and a new file version.
    file.WriteUInt32(m_fileWord).WriteUInt16(m_width).WriteUInt16(m_height);
    return EndSave(file);
}

} // namespace EngineCore
} // namespace Orrery

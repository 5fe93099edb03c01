// The system fonts of this platform: FreeType over the DejaVu fonts that
// fonts-dejavu-core installs ("Arial" is drawn with DejaVu Sans). No font file
// is handed out, as on the device; text is drawn into grey bitmaps.
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Core/SystemFont.h"
#include "EngineCore/LowLevel/Core/UTF8.h"
#include "EngineCore/LowLevel/Graphics/GFXFontLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace Orrery {
namespace EngineCore {

namespace {
const char* const kHostFontFolder = "/usr/share/fonts/truetype/dejavu/";

struct HostFontName
{
    const char* name;
    const char* file;
};
const HostFontName kHostFontNames[] = {{"Arial", "DejaVuSans.ttf"}, {"DejaVu Sans", "DejaVuSans.ttf"}};

struct HostFont
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

struct HostGreyContext
{
    uint8_t* pixels;
    uint32_t width, height;
};

// Max-blends one rendered glyph at (left, top) of the context, inside the clip.
void BlitHostGlyph(HostGreyContext& c, const FT_Bitmap& bitmap, int left, int top, int clipLeft, int clipTop,
                   int clipRight, int clipBottom)
{
    for (unsigned int row = 0; row < bitmap.rows; ++row)
    {
        const int y = top + static_cast<int>(row);
        if (y < clipTop || y >= clipBottom)
            continue;
        const unsigned char* src = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
        for (unsigned int col = 0; col < bitmap.width; ++col)
        {
            const int x = left + static_cast<int>(col);
            if (x < clipLeft || x >= clipRight)
                continue;
            uint8_t& dst = c.pixels[static_cast<size_t>(y) * c.width + static_cast<size_t>(x)];
            if (src[col] > dst)
                dst = src[col];
        }
    }
}

// The next sequence's length at bytes[0], 0 when it is cut by the end or invalid.
int HostSequenceLength(const unsigned char* bytes, uint32_t left, uint32_t* codePoint)
{
    *codePoint = bytes[0];
    if (bytes[0] < 0x80)
        return 1;
    const uint32_t need = bytes[0] >= 0xFC   ? 6
                          : bytes[0] >= 0xF8 ? 5
                          : bytes[0] >= 0xF0 ? 4
                          : bytes[0] >= 0xE0 ? 3
                                             : 2;
    if (need > left)
        return 0;
    const int length = DecodeUTF8(bytes, codePoint);
    return length > 0 ? length : 0;
}

// The font's line from the top of its ascenders to the bottom of its
// descenders, in whole pixels.
int HostLineHeight(const HostFont& font)
{
    const FT_Size_Metrics& metrics = font.face->size->metrics;
    return static_cast<int>((metrics.ascender - metrics.descender) >> 6);
}

// The height of a line of the text as the font measures it; 0 for a text
// that is not valid UTF-8.
int MeasureHostLineHeight(const HostFont& font, const unsigned char* bytes, uint32_t byteLength)
{
    for (uint32_t at = 0; at < byteLength;)
    {
        uint32_t codePoint = 0;
        const int length = HostSequenceLength(bytes + at, byteLength - at, &codePoint);
        if (length == 0)
            return 0;
        at += static_cast<uint32_t>(length);
    }
    return HostLineHeight(font);
}
} // namespace

const char* System::GetDefaultFontName() { return "Arial"; }

bool System::FindSystemFontFile(const char*, String& path)
{
    path.Empty();
    return false;
}

void* SystemFont::Open(const char* name, float sizeInPixels)
{
    if (!name || !(sizeInPixels >= 1.0f))
        return nullptr;
    const char* file = nullptr;
    for (const HostFontName& n : kHostFontNames)
    {
        if (std::strcmp(n.name, name) == 0)
            file = n.file;
    }
    if (!file)
        return nullptr;
    HostFont* font = new (std::nothrow) HostFont;
    if (!font)
        return nullptr;
    char path[256];
    std::snprintf(path, sizeof(path), "%s%s", kHostFontFolder, file);
    const GFXFontLibrary* ft = GetFontLibrary();
    if (!ft || ft->Init_FreeType(&font->library) != 0 || ft->New_Face(font->library, path, 0, &font->face) != 0 ||
        ft->Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(std::lround(sizeInPixels))) != 0)
    {
        Close(font);
        return nullptr;
    }
    return font;
}

void SystemFont::Close(void* handle)
{
    HostFont* font = static_cast<HostFont*>(handle);
    if (!font)
        return;
    // A library handle is only made once the functions are loaded.
    if (font->face)
        GetFontLibrary()->Done_Face(font->face);
    if (font->library)
        GetFontLibrary()->Done_FreeType(font->library);
    delete font;
}

uint32_t SystemFont::GetLineHeight(void* handle)
{
    const HostFont* font = static_cast<const HostFont*>(handle);
    return font && font->face ? static_cast<uint32_t>(std::max(0, HostLineHeight(*font))) : 0;
}

void* SystemFont::CreateGreyBitmapContext(uint8_t* pixels, uint32_t width, uint32_t height)
{
    if (!pixels || width == 0 || height == 0)
        return nullptr;
    return new (std::nothrow) HostGreyContext{pixels, width, height};
}

void SystemFont::ReleaseContext(void* context) { delete static_cast<HostGreyContext*>(context); }

bool SystemFont::DrawText(void* context, void* handle, const char* utf8, uint32_t byteLength, float x, float y,
                          float width, float height)
{
    HostGreyContext* c = static_cast<HostGreyContext*>(context);
    HostFont* font = static_cast<HostFont*>(handle);
    if (!c || !font || !utf8)
        return false;
    const int clipLeft = std::max(0, static_cast<int>(std::floor(x)));
    const int clipTop = std::max(0, static_cast<int>(std::floor(y)));
    const int clipRight = std::min(static_cast<int>(c->width), static_cast<int>(std::floor(x + width)));
    const int clipBottom = std::min(static_cast<int>(c->height), static_cast<int>(std::floor(y + height)));
    // A line taller than the box by more than 2 pixels moves up by the excess
    // less 2, so that its lower part stays in the box.
    const int lineHeight = MeasureHostLineHeight(*font, reinterpret_cast<const unsigned char*>(utf8), byteLength);
    const float raise = std::max(0.0f, static_cast<float>(lineHeight) - height - 2.0f);
    const int baseline =
        static_cast<int>(std::floor(y - raise)) + static_cast<int>(font->face->size->metrics.ascender >> 6);
    int pen = static_cast<int>(std::floor(x));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(utf8);
    for (uint32_t at = 0; at < byteLength;)
    {
        // An invalid sequence, or one cut by the end of the text, ends it.
        uint32_t codePoint = 0;
        const int length = HostSequenceLength(bytes + at, byteLength - at, &codePoint);
        if (length == 0)
            break;
        at += static_cast<uint32_t>(length);
        if (GetFontLibrary()->Load_Char(font->face, codePoint, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = font->face->glyph;
        BlitHostGlyph(*c, slot->bitmap, pen + slot->bitmap_left, baseline - slot->bitmap_top, clipLeft, clipTop,
                      clipRight, clipBottom);
        pen += static_cast<int>(slot->advance.x >> 6);
    }
    return true;
}

} // namespace EngineCore
} // namespace Orrery

// The FreeType functions the fonts call (the game's dynamic fonts and the
// host's system fonts), loaded with their library on the first font rather
// than linked: most games draw no text, and the library and its
// decompressors would otherwise load on every run. LowLevel layer; the table
// lives to the process's end.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

namespace Orrery {
namespace EngineCore {

struct GFXFontLibrary
{
    decltype(&::FT_Init_FreeType) Init_FreeType = nullptr;
    decltype(&::FT_Done_FreeType) Done_FreeType = nullptr;
    decltype(&::FT_New_Face) New_Face = nullptr;
    decltype(&::FT_New_Memory_Face) New_Memory_Face = nullptr;
    decltype(&::FT_Done_Face) Done_Face = nullptr;
    decltype(&::FT_Set_Char_Size) Set_Char_Size = nullptr;
    decltype(&::FT_Set_Pixel_Sizes) Set_Pixel_Sizes = nullptr;
    decltype(&::FT_Load_Char) Load_Char = nullptr;
    decltype(&::FT_Get_Glyph) Get_Glyph = nullptr;
    decltype(&::FT_Glyph_Get_CBox) Glyph_Get_CBox = nullptr;
    decltype(&::FT_Glyph_To_Bitmap) Glyph_To_Bitmap = nullptr;
    decltype(&::FT_Done_Glyph) Done_Glyph = nullptr;
};

// Loads the library on the first call; null when it cannot serve, the
// reason logged once.
const GFXFontLibrary* GetFontLibrary();

} // namespace EngineCore
} // namespace Orrery

/*
 * Fills one table of FreeType function pointers from the shared library at run time and hands out
 * a pointer to it. GetFontLibrary passes its fill step to OptionalLibrary, which keeps the result
 * in a file-level pointer that later calls return. Callers must check for null before they use an
 * entry.
 */
#include "GFXFontLibrary.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/OptionalLibrary.h"

namespace Orrery {
namespace EngineCore {

namespace {
// The name carries the library's major binary version, 6, so it needs no unversioned development
// link on the system.
const char* const kFontLibrary = "libfreetype.so.6";

const GFXFontLibrary* g_fontLibrary = nullptr;
} // namespace

const GFXFontLibrary* GetFontLibrary()
{
    OptionalLibrary::LoadOnce(kFontLibrary, "the font library", g_fontLibrary,
                              [](OptionalLibrary& library, GFXFontLibrary& table) {
                                  // The name is a plain string the compiler cannot check against
                                  // the field. A new entry needs the same function in both places,
                                  // or calls through it would use the wrong signature.
                                  library.Find("FT_Init_FreeType", table.Init_FreeType);
                                  library.Find("FT_Done_FreeType", table.Done_FreeType);
                                  library.Find("FT_New_Face", table.New_Face);
                                  library.Find("FT_New_Memory_Face", table.New_Memory_Face);
                                  library.Find("FT_Done_Face", table.Done_Face);
                                  library.Find("FT_Set_Char_Size", table.Set_Char_Size);
                                  library.Find("FT_Set_Pixel_Sizes", table.Set_Pixel_Sizes);
                                  library.Find("FT_Load_Char", table.Load_Char);
                                  library.Find("FT_Get_Glyph", table.Get_Glyph);
                                  library.Find("FT_Glyph_Get_CBox", table.Glyph_Get_CBox);
                                  library.Find("FT_Glyph_To_Bitmap", table.Glyph_To_Bitmap);
                                  library.Find("FT_Done_Glyph", table.Done_Glyph);
                                  // Runs once: the reason is said once.
                                  if (!library.GetFailure().empty())
                                      Log::WarningF(kLogCategoryLoadSave, "Fonts cannot be drawn: %s",
                                                    library.GetFailure().c_str());
                              });
    return g_fontLibrary;
}

} // namespace EngineCore
} // namespace Orrery

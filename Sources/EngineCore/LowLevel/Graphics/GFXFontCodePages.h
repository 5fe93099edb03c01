// The byte-to-code-point tables of bitmap fonts by script code, and the
// contextual letter forms of the Arabic page. Graphics resource layer; plain
// read-only data, safe on any thread.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// The 256 code points of a script code's bytes (0 where a byte has none);
// null for a script code without a table.
const uint16_t* GetFontCodePage(uint8_t scriptCode);

enum FontArabicForm : uint8_t
{
    kFontArabicIsolated = 0,
    kFontArabicInitial = 1,
    kFontArabicMedial = 2,
    kFontArabicFinal = 3
};
// The byte of a glyph of the Arabic page in one of its forms; glyphs outside
// 192..255 and letters without that form keep their value.
uint16_t GetFontArabicForm(uint16_t glyph, uint8_t form);

} // namespace EngineCore
} // namespace Orrery

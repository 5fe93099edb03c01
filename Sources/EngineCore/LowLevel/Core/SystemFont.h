// System fonts of the platform layer, for dynamic fonts that have no font
// file: a font opened by name and size, an 8-bit grey drawing context over a
// caller's pixels, and UTF-8 text drawn into it. Declared by the engine,
// defined by the platform layer. Main thread; the handles are opaque.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class SystemFont
{
public:
    // The named font at a size in pixels; null when the platform has no
    // such font.
    static void* Open(const char* name, float sizeInPixels);
    static void Close(void* font);
    // The font's whole line in pixels, from its ascent (the marks above
    // capitals included) to its descent; 0 without a font.
    static uint32_t GetLineHeight(void* font);
    // A context over width x height grey bytes (rows width long), row 0 the
    // top of the picture; text is drawn in white (255) over what the caller
    // put there. Null on failure.
    static void* CreateGreyBitmapContext(uint8_t* pixels, uint32_t width, uint32_t height);
    static void ReleaseContext(void* context);
    // Draws the text with its top-left corner at (x, y), clipped to the
    // width and height from there; false without font, context or text.
    static bool DrawText(void* context, void* font, const char* utf8, uint32_t byteLength, float x, float y,
                         float width, float height);
};

} // namespace EngineCore
} // namespace Orrery

// The device's colour word: red in the high byte, then green, blue and alpha
// (0xRRGGBBAA). Graphics device layer; a plain value shared by the render
// state, the lights and the draw routines.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

typedef uint32_t GFXColor;

constexpr GFXColor kOpaqueBlack = 0x000000FF;
constexpr GFXColor kOpaqueWhite = 0xFFFFFFFF;

inline uint8_t GFXColorRed(GFXColor c) { return static_cast<uint8_t>(c >> 24); }
inline uint8_t GFXColorGreen(GFXColor c) { return static_cast<uint8_t>(c >> 16); }
inline uint8_t GFXColorBlue(GFXColor c) { return static_cast<uint8_t>(c >> 8); }
inline uint8_t GFXColorAlpha(GFXColor c) { return static_cast<uint8_t>(c); }
inline GFXColor MakeGFXColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return (static_cast<uint32_t>(r) << 24) | (static_cast<uint32_t>(g) << 16) | (static_cast<uint32_t>(b) << 8) | a;
}
// Channels that scripts give as truncated integers, or-ed in unclamped: a
// channel past 255 spills into the one above (alpha 256 sets blue's bit 0).
inline GFXColor PackGFXColorUnclamped(int32_t r, int32_t g, int32_t b, int32_t a)
{
    return (static_cast<uint32_t>(r) << 24) | (static_cast<uint32_t>(g) << 16) | (static_cast<uint32_t>(b) << 8) |
           static_cast<uint32_t>(a);
}

} // namespace EngineCore
} // namespace Orrery

// Encoding and decoding of single UTF-8 sequences, for the string code's
// HTML and code-point conversions, text input and fonts. Plain functions over
// caller-owned bytes: no state, safe on any thread.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// Writes the UTF-8 form of codePoint to out (room for 4 bytes) and returns its
// length. No range check: surrogates encode like any value, and values from
// 0x200000 up give a lead byte that is not valid UTF-8.
int EncodeUTF8(uint32_t codePoint, unsigned char* out);

// Decodes the sequence at bytes (lead bytes of up to 6-byte forms accepted;
// overlong forms and values above 0x10FFFF are kept as decoded) and returns
// its length, or 0 with *codePoint = 0 when it is invalid. Stops at the first
// byte that is not a continuation, so a terminating zero ends it safely.
int DecodeUTF8(const unsigned char* bytes, uint32_t* codePoint);

} // namespace EngineCore
} // namespace Orrery

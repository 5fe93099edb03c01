// Base64 encoding (RFC 4648 standard alphabet, "=" padding, no line breaks)
// for the script function encodeBase64. Core library; a plain function over
// caller-owned bytes, any thread.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

class String;

// out = the Base64 text of count bytes (empty for none).
void EncodeBase64(String& out, uint32_t count, const void* bytes);

} // namespace EngineCore
} // namespace Orrery

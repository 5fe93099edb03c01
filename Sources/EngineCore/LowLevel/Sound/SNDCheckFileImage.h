// The check a WAV (RIFF) or AU image passes before the file-image loader
// sees it: that loader trusts the header's lengths, reading past the image
// and allocating whatever a chunk claims. Sound layer; a free function over
// caller-owned bytes, any thread.
#pragma once

#include <cstdint>

namespace Orrery {
namespace EngineCore {

// False when the image is 2^31 bytes or more, or is a WAV or AU image whose
// headers reach past its end, claim 2^31 bytes or more of samples, or
// describe samples other than 8- or 16-bit linear, mu-law or A-law PCM in
// one or two channels. Images of other kinds pass: the loader refuses them
// itself after reading at most their first four bytes.
bool SNDCheckFileImage(const void* data, uint32_t size);

} // namespace EngineCore
} // namespace Orrery

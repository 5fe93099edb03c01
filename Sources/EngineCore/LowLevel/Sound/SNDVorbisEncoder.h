// Ogg Vorbis encoding of the microphone's recordings. Sound layer; the body
// (VorbisEncoder/) is linked with the reference Vorbis library into one object
// of its own, since that library shares function names, not structures, with
// the integer decoder of sounds and music. Any thread; no state.
#pragma once

#include <cstdint>

extern "C" {
// Receives each finished Ogg page, header then body, in order.
typedef void (*SNDVorbisPageSink)(void* context, const uint8_t* bytes, uint32_t size);

// Encodes `count` samples of 16-bit mono PCM at `rate` Hz with variable bit
// rate at `quality` (0..1), the comment ENCODER = `encoder` and the Ogg
// stream number `serial`, in pieces of at most 8192 samples. 0 when the
// encoder refuses the settings (nothing is sent), 1 otherwise.
int SNDEncodeVorbisPCM(const int16_t* samples, uint32_t count, uint32_t rate, float quality, const char* encoder,
                       uint32_t serial, SNDVorbisPageSink sink, void* context);
}

// WAV (RIFF) and AU images written by hand from their layouts, so that a
// test can make one lie about a length: a WAV is "RIFF", a size, "WAVE" and
// chunks (4-byte id, little-endian length, bytes, a pad byte after an odd
// length), an AU a
// 24-byte big-endian header (".snd", data offset, data size, encoding, rate,
// channels) and its samples. Tests only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SoundFileBytes {

inline void LE16(std::string& out, uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

inline void LE32(std::string& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

inline void BE32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

// A chunk whose length field says `length`, whatever the bytes are; no pad
// byte is added.
inline std::string Chunk(const char* id, uint32_t length, const std::string& bytes)
{
    std::string chunk(id, 4);
    LE32(chunk, length);
    return chunk + bytes;
}

// A well-formed chunk, padded to an even length.
inline std::string Chunk(const char* id, const std::string& bytes)
{
    const std::string chunk = Chunk(id, static_cast<uint32_t>(bytes.size()), bytes);
    return bytes.size() % 2 != 0 ? chunk + '\0' : chunk;
}

// The 16 bytes of a format chunk: tag 1 is linear PCM, 7 mu-law.
inline std::string Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::string body;
    const uint16_t frame = static_cast<uint16_t>(channels * bits / 8);
    LE16(body, tag);
    LE16(body, channels);
    LE32(body, rate);
    LE32(body, rate * frame);
    LE16(body, frame);
    LE16(body, bits);
    return body;
}

inline std::string Wave(const std::string& chunks)
{
    std::string image = "RIFF";
    LE32(image, static_cast<uint32_t>(4 + chunks.size()));
    return image + "WAVE" + chunks;
}

// A mono 16-bit WAV at 22050 Hz holding `samples`.
inline std::string MonoWave(const std::string& samples)
{
    return Wave(Chunk("fmt ", Format(1, 1, 22050, 16)) + Chunk("data", samples));
}

// Encodings: 1 mu-law, 2 linear 8-bit, 3 linear 16-bit, 27 A-law. An offset
// past the header up to 64 gets a zeroed annotation; a larger one is left a lie.
inline std::string AU(uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate, uint32_t channels,
                      const std::string& samples)
{
    std::string image = ".snd";
    BE32(image, offset);
    BE32(image, size);
    BE32(image, encoding);
    BE32(image, rate);
    BE32(image, channels);
    if (offset > image.size() && offset <= 64)
        image.append(offset - image.size(), '\0');
    return image + samples;
}

struct Named
{
    const char* what;
    std::string bytes;
};

// Images the file-image loader takes: 8- and 16-bit linear, mu-law and A-law
// samples in one or two channels, with chunks it skips.
inline std::vector<Named> LoadableImages()
{
    const std::string pcm(400, '\x20');
    const std::string format = Chunk("fmt ", Format(1, 1, 22050, 16));
    return {
        {"mono 16-bit", MonoWave(pcm)},
        {"stereo 8-bit", Wave(Chunk("fmt ", Format(1, 2, 8000, 8)) + Chunk("data", pcm))},
        {"mu-law", Wave(Chunk("fmt ", Format(7, 1, 8000, 8)) + Chunk("data", pcm))},
        {"a longer format chunk", Wave(Chunk("fmt ", Format(1, 1, 22050, 16) + "xy") + Chunk("data", pcm))},
        {"an odd format chunk and its pad byte",
         Wave(Chunk("fmt ", Format(1, 1, 22050, 16) + "x") + Chunk("data", pcm))},
        {"chunks around the format, odd ones padded",
         Wave(Chunk("LIST", "abc") + format + Chunk("fact", "abcd") + Chunk("data", pcm) + Chunk("LIST", "z"))},
        {"an odd data chunk ending the image",
         Wave(Chunk("fmt ", Format(1, 1, 22050, 8)) + Chunk("data", 401, pcm + "y"))},
        {"AU 16-bit", AU(24, 400, 3, 8000, 1, pcm)},
        {"AU 8-bit with an annotation", AU(32, 400, 2, 8000, 2, pcm)},
        {"AU mu-law of unknown size", AU(24, 0xFFFFFFFFu, 1, 8000, 1, pcm)},
        {"AU A-law", AU(24, 400, 27, 8000, 1, pcm)},
        {"AU samples short of the end", AU(24, 100, 3, 8000, 1, pcm)},
    };
}

// The loader skips the pad byte after an odd chunk. A walk that does not
// reads its next header at the pad byte: "ZJUN", whose length is the 'K' and
// the low bytes of JUNK's length 2, 587. Past it lies a well-formed format
// and data pair, while the loader meets a data chunk one byte longer than
// the image.
inline std::string PadByteMisread(const std::string& format, const std::string& samples)
{
    const std::string head = Chunk("LIST", 1, "a") + "Z" + Chunk("JUNK", "xx") + format;
    const size_t misreadHeader = 9;
    const size_t misreadEnd = misreadHeader + 8 + ('K' | 2 << 8);
    const std::string filler(misreadEnd - head.size() - 8, '\0');
    const std::string tail = format + Chunk("data", samples);
    return Wave(head + Chunk("data", static_cast<uint32_t>(filler.size() + tail.size() + 1), filler + tail));
}

// Images the file-image loader must never see: each lies about a length,
// is cut short or holds samples OpenAL cannot take. The loader read past
// the first kinds and allocated what they claimed; for the last kinds it
// left a buffer name behind.
inline std::vector<Named> HostileImages()
{
    const std::string pcm(400, '\x10');
    const std::string format = Chunk("fmt ", Format(1, 1, 22050, 16));
    return {
        {"a chunk length past the end", Wave(Chunk("LIST", 5000, pcm) + format + Chunk("data", pcm))},
        {"an odd chunk without its pad byte", Wave(Chunk("LIST", 3, "abc") + format + Chunk("data", pcm))},
        {"a pad byte misread as a header", PadByteMisread(format, pcm)},
        {"a data length one past the end", Wave(format + Chunk("data", 401, pcm))},
        {"a data chunk of 0xFFFFFFF0 bytes", Wave(format + Chunk("data", 0xFFFFFFF0u, pcm))},
        {"a format chunk cut short", Wave(Chunk("fmt ", Format(1, 1, 22050, 16).substr(0, 14)) + Chunk("data", pcm))},
        {"a format chunk cut by the end", Wave(format).substr(0, 12 + 8 + 10)},
        {"no data chunk", Wave(format)},
        {"a header cut short", Wave(format + Chunk("data", pcm)).substr(0, 10)},
        {"a chunk header cut short", Wave(format) + "da"},
        {"no WAVE form", "RIFF" + std::string(4, '\0') + "AVI " + format + Chunk("data", pcm)},
        {"data before the format", Wave(Chunk("data", pcm) + format)},
        {"24-bit samples", Wave(Chunk("fmt ", Format(1, 1, 22050, 24)) + Chunk("data", pcm.substr(0, 399)))},
        {"float samples", Wave(Chunk("fmt ", Format(3, 1, 22050, 32)) + Chunk("data", pcm))},
        {"six channels", Wave(Chunk("fmt ", Format(1, 6, 22050, 16)) + Chunk("data", pcm.substr(0, 396)))},
        {"a rate of 0", Wave(Chunk("fmt ", Format(1, 1, 0, 16)) + Chunk("data", pcm))},
        {"a rate of 2^31", Wave(Chunk("fmt ", Format(1, 1, 0x80000000u, 16)) + Chunk("data", pcm))},
        {"an AU header offset past the end", AU(5000, 400, 3, 8000, 1, pcm)},
        {"an AU offset inside the header", AU(16, 400, 3, 8000, 1, pcm)},
        {"an AU data size past the end", AU(24, 401, 3, 8000, 1, pcm)},
        {"an AU data size of 0xFFFFFFF0", AU(24, 0xFFFFFFF0u, 3, 8000, 1, pcm)},
        {"an AU of unknown size shorter than a header", AU(24, 0xFFFFFFFFu, 3, 8000, 1, pcm.substr(0, 23))},
        {"an AU header cut short", AU(24, 400, 3, 8000, 1, pcm).substr(0, 20)},
        {"an AU of float samples", AU(24, 400, 6, 8000, 1, pcm)},
        {"an AU of six channels", AU(24, 396, 3, 8000, 6, pcm.substr(0, 396))},
        {"an AU rate of 0", AU(24, 400, 3, 0, 1, pcm)},
    };
}

} // namespace SoundFileBytes

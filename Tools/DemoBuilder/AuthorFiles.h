// The author's own files that the builder packs: pictures for textures,
// sounds and music (XML documents: AuthorXML.h). Each is read and checked as
// the format its name's extension says, and turned into what the runtime's readers take, so that
// a file that is not what it claims is refused at build time, not packed
// and refused by the player's run. Build tool only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DemoBuilder {

struct AuthorFile
{
    // What the pack stores, and the extension the runtime finds it by
    // ("tga", "jpg", "snd", "mus", "xml").
    std::string bytes;
    std::string extension;
    // What the author should know of a file that is taken all the same (a
    // picture the runtime draws larger than it is); empty when nothing.
    std::string note;
};

// A PNG (decoded into a 32-bit TGA image), TGA or JPEG picture, taken when
// the engine's own readers can decode it and it is drawn at most 2048
// pixels a side (the runtime draws a side at the next power of two).
bool ReadAuthorPicture(const std::string& path, AuthorFile& file, std::string& error);
// A picture's grey levels, for a terrain's heights: width x height levels
// from 0 (black) to 255 (white), rows from the top.
struct GreyPicture
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> levels;
};
// A PNG, TGA or JPEG picture read as grey (a colour counts by its
// brightness alike in every format, alpha not at all; a 16-bit PNG's
// levels are cut to 8 bits), refused when a side is above mostSide pixels.
bool ReadAuthorGreyPicture(const std::string& path, uint32_t mostSide, GreyPicture& picture, std::string& error);
// A WAV or Ogg Vorbis sound, stored as it is, taken when the runtime's
// sound reader would play it (mono or stereo; WAV samples 8- or 16-bit PCM
// or mu-law).
bool ReadAuthorSound(const std::string& path, AuthorFile& file, std::string& error);
// An Ogg Vorbis piece for the music package, mono or stereo, stored as it is.
bool ReadAuthorMusic(const std::string& path, AuthorFile& file, std::string& error);

} // namespace DemoBuilder

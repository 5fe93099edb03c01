// MD5 digests (RFC 1321) for the script function md5 and the game's device
// and user identifiers. Core library; a context lives on the caller's stack,
// so digests can be taken on any thread. A long message that begins a
// context is hashed by the crypto library, a little faster there.
#pragma once

#include <cstdint>

struct evp_md_ctx_st;

namespace Orrery {
namespace EngineCore {

class String;

class MD5Context
{
public:
    MD5Context() { Reset(); }
    ~MD5Context();
    MD5Context(const MD5Context&) = delete;
    MD5Context& operator=(const MD5Context&) = delete;
    void Reset();
    void Input(const void* bytes, uint32_t count);
    // Pads and writes the digest; the context must be Reset before reuse.
    void Result(uint8_t digest[16]);

private:
    void Transform(const uint8_t* block);
    bool StartLibrary(const uint8_t* bytes, uint32_t count);
    void FinishLibrary(uint8_t digest[16]);

    uint32_t m_state[4];
    uint32_t m_count[2]; // bits, low word first
    uint8_t m_buffer[64];
    // The crypto library's context once it has taken the message over.
    evp_md_ctx_st* m_library = nullptr;
};

// out = the MD5 of text's characters (no terminator) as 32 lower-case hex digits.
void ComputeMD5Hex(String& out, const String& text);

} // namespace EngineCore
} // namespace Orrery

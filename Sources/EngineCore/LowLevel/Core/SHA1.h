// SHA-1 digests (FIPS 180-1, with the context rules of RFC 3174) and
// HMAC-SHA1 (RFC 2104), returned as lower-case hex text: the script functions
// sha1 and hmacsha1 and the pack reader's digests of byte ranges. Core
// library; contexts live on the caller's stack, any thread. A long message
// that begins a context is hashed by the crypto library, which is faster
// there; short ones stay here, where no library call costs more than them.
#pragma once

#include <cstdint>

struct evp_md_ctx_st;

namespace Orrery {
namespace EngineCore {

class String;

class SHA1Context
{
public:
    SHA1Context() { Reset(); }
    ~SHA1Context();
    SHA1Context(const SHA1Context&) = delete;
    SHA1Context& operator=(const SHA1Context&) = delete;
    void Reset();
    // Ignored, marking the context corrupted, after Result or when the
    // message would pass 2^64 - 1 bits.
    void Input(const void* bytes, uint32_t count);
    // Pads once and writes the digest (big-endian state words); false, with
    // nothing written, when the context is corrupted.
    bool Result(uint8_t digest[20]);
    bool IsCorrupted() const { return m_corrupted; }

private:
    void ProcessBlock(const uint8_t* block);
    void Pad();
    bool StartLibrary(const uint8_t* bytes, uint32_t count);
    bool FinishLibrary();

    uint32_t m_state[5];
    uint32_t m_lengthLow; // bits
    uint32_t m_lengthHigh;
    uint8_t m_block[64];
    uint32_t m_blockIndex;
    bool m_computed;
    bool m_corrupted;
    // The crypto library's context once it has taken the message over.
    evp_md_ctx_st* m_library = nullptr;
};

// out = the SHA-1 of text's characters (no terminator), 40 lower-case hex digits.
void ComputeSHA1Hex(String& out, const String& text);
// The same over count bytes; the empty text when the context is corrupted.
void ComputeSHA1HexOfBytes(String& out, uint32_t count, const void* bytes);
// HMAC-SHA1 of the message under the key, hashed as it goes: any length.
// A key longer than 64 bytes is replaced by its digest.
void ComputeHMACSHA1Hex(String& out, const String& message, const String& key);

} // namespace EngineCore
} // namespace Orrery

/*
 * Computes SHA-1 digests and HMAC-SHA1 values as lowercase hex, with its own block code for short
 * input and OpenSSL for long input. A context takes its message through Input calls, then Result
 * pads and closes it; more bytes after that spoil the context until Reset. One engine holds the
 * message at a time: m_library when it is set, otherwise m_state together with the bytes waiting
 * in m_block. Once m_corrupted is set, Result fails until Reset.
 */
#include "SHA1.h"

#include "String.h"

#include <cstring>
#include <openssl/evp.h>

namespace Orrery {
namespace EngineCore {

namespace {
enum : uint32_t
{
    kBlockSize = 64,
    kDigestSize = 20,
    // From here on the library's fixed cost per message is repaid: measured
    // by the digest benchmark (the library is about twice as fast per byte).
    kSHA1LibraryThreshold = 1024,
};

// Fetched once: an implicit fetch at every start costs more than a short
// message. Null when no provider offers the digest; ours is used then.
const EVP_MD* SHA1LibraryDigest()
{
    // The static is initialised once even when several threads arrive together, and it keeps a
    // null result too, so a failed fetch is not tried again.
    static const EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return digest;
}

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the rounds use 1,
// 5 and 30.
inline uint32_t Sha1Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// SHA-1 is defined on big-endian words. Working byte by byte gives them on any host and needs no
// aligned pointer.
inline uint32_t LoadBig(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBig(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void ToHex(String& out, const uint8_t* digest)
{
    static const char kDigits[] = "0123456789abcdef";
    char hex[2 * kDigestSize + 1];
    for (uint32_t i = 0; i < kDigestSize; ++i)
    {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    hex[2 * kDigestSize] = 0;
    out = hex;
}
} // namespace

SHA1Context::~SHA1Context()
{
    EVP_MD_CTX_free(m_library);
}

void SHA1Context::Reset()
{
    // Freeing a null context does nothing in OpenSSL, so this holds whether or not the library had
    // taken the message over.
    EVP_MD_CTX_free(m_library);
    m_library = nullptr;
    m_state[0] = 0x67452301;
    m_state[1] = 0xEFCDAB89;
    m_state[2] = 0x98BADCFE;
    m_state[3] = 0x10325476;
    m_state[4] = 0xC3D2E1F0;
    m_lengthLow = m_lengthHigh = 0;
    m_blockIndex = 0;
    m_computed = m_corrupted = false;
}

// One round, working on w and a to e of the function that uses it. From round 16 on, a new
// schedule word replaces the one 16 rounds older: round 16 reads slots 13, 8, 2 and 0 and writes
// slot 0. The rounds must therefore run in order, each exactly once.
#define LUMO_SHA1_ROUND(f, k, t)                                                                                        \
    do                                                                                                                 \
    {                                                                                                                  \
        uint32_t word = (t) < 16 ? w[(t) & 15]                                                                        \
                                 : (w[(t) & 15] = Sha1Rotate(w[((t) - 3) & 15] ^ w[((t) - 8) & 15] ^                      \
                                                             w[((t) - 14) & 15] ^ w[(t) & 15],                         \
                                                         1));                                                          \
        uint32_t temp = Sha1Rotate(a, 5) + (f) + e + word + (k);                                                           \
        e = d;                                                                                                         \
        d = c;                                                                                                         \
        c = Sha1Rotate(b, 30);                                                                                             \
        b = a;                                                                                                         \
        a = temp;                                                                                                      \
    } while (0)

// The 80 rounds over a 16-word ring of the message schedule, one loop per
// round function so that no round branches.
void SHA1Context::ProcessBlock(const uint8_t* block)
{
    uint32_t w[16];
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBig(block + 4 * t);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
#pragma GCC unroll 20
    // The function takes the bit of c where b has a 1 and the bit of d elsewhere.
    for (int t = 0; t < 20; ++t)
        LUMO_SHA1_ROUND(d ^ (b & (c ^ d)), 0x5A827999u, t);
#pragma GCC unroll 20
    for (int t = 20; t < 40; ++t)
        LUMO_SHA1_ROUND(b ^ c ^ d, 0x6ED9EBA1u, t);
#pragma GCC unroll 20
    // The majority of b, c and d, bit by bit.
    for (int t = 40; t < 60; ++t)
        LUMO_SHA1_ROUND((b & c) | (d & (b | c)), 0x8F1BBCDCu, t);
#pragma GCC unroll 20
    for (int t = 60; t < 80; ++t)
        LUMO_SHA1_ROUND(b ^ c ^ d, 0xCA62C1D6u, t);
    // Adding to the old state, not replacing it, chains each block to those before it.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
}

#undef LUMO_SHA1_ROUND

void SHA1Context::Input(const void* bytes, uint32_t count)
{
    if (count == 0 || !bytes)
        return;
    // After Result the state holds a finished digest, which more bytes cannot extend. Empty input
    // has already returned above and does no harm.
    if (m_computed || m_corrupted)
    {
        m_corrupted = true;
        return;
    }
    // The length is kept in bits, as the padding needs it, and a message that would pass 64 bits
    // of length is refused.
    uint64_t bits = (uint64_t(m_lengthHigh) << 32 | m_lengthLow);
    uint64_t added = uint64_t(count) << 3;
    if (bits + added < bits)
    {
        m_corrupted = true;
        return;
    }
    // With at most 64 bytes before this call, ProcessBlock has not run yet and m_block still holds
    // the whole message so far.
    const uint64_t before = bits >> 3;
    bits += added;
    m_lengthLow = static_cast<uint32_t>(bits);
    m_lengthHigh = static_cast<uint32_t>(bits >> 32);

    const uint8_t* input = static_cast<const uint8_t*>(bytes);
    // Up to one block is only buffered yet, so the library can still take
    // the message over (an HMAC's key block, then its message).
    if (!m_library && count >= kSHA1LibraryThreshold && before <= kBlockSize && StartLibrary(input, count))
        return;
    if (m_library)
    {
        // The library's state cannot be handed back: a failed update loses the digest.
        if (EVP_DigestUpdate(m_library, input, count) != 1)
            m_corrupted = true;
        return;
    }
    if (m_blockIndex)
    {
        // With 60 bytes waiting and 100 new ones, 4 complete the block; of the other 96, 64 are
        // hashed straight from the input and 32 are kept.
        uint32_t take = kBlockSize - m_blockIndex < count ? kBlockSize - m_blockIndex : count;
        std::memcpy(m_block + m_blockIndex, input, take);
        m_blockIndex += take;
        input += take;
        count -= take;
        // A full block waits for more bytes, so that the library can still
        // take over after exactly one block.
        if (count == 0)
            return;
        ProcessBlock(m_block);
        m_blockIndex = 0;
    }
    // The strict comparison holds back the last 1 to 64 bytes, so a message ending on a block
    // boundary leaves a full block for Pad.
    for (; count > kBlockSize; input += kBlockSize, count -= kBlockSize)
        ProcessBlock(input);
    std::memcpy(m_block, input, count);
    m_blockIndex = count;
}

// On any failure the library is left out and nothing is lost: the buffered
// bytes and the new ones are still ours to hash.
bool SHA1Context::StartLibrary(const uint8_t* bytes, uint32_t count)
{
    const EVP_MD* digest = SHA1LibraryDigest();
    EVP_MD_CTX* library = digest ? EVP_MD_CTX_new() : nullptr;
    if (!library)
        return false;
    // The buffered bytes go in first, since they precede the new ones. The members change only
    // after all three calls succeed.
    if (EVP_DigestInit_ex(library, digest, nullptr) != 1 || EVP_DigestUpdate(library, m_block, m_blockIndex) != 1 ||
        EVP_DigestUpdate(library, bytes, count) != 1)
    {
        EVP_MD_CTX_free(library);
        return false;
    }
    m_library = library;
    m_blockIndex = 0;
    return true;
}

// The library's digest becomes the state, so that Result can answer again.
bool SHA1Context::FinishLibrary()
{
    uint8_t digest[kDigestSize];
    unsigned int size = 0;
    bool finished = EVP_DigestFinal_ex(m_library, digest, &size) == 1 && size == kDigestSize;
    EVP_MD_CTX_free(m_library);
    m_library = nullptr;
    if (!finished)
        return false;
    // Result writes m_state out in big-endian order, so loading it the same way returns the
    // library's bytes unchanged.
    for (int i = 0; i < 5; ++i)
        m_state[i] = LoadBig(digest + 4 * i);
    return true;
}

void SHA1Context::Pad()
{
    // Input can leave a full block waiting, which has no room for the marker byte.
    if (m_blockIndex == kBlockSize)
    {
        ProcessBlock(m_block);
        m_blockIndex = 0;
    }
    m_block[m_blockIndex++] = 0x80;
    // The last 8 bytes of the final block hold the length. After 55 message bytes the marker
    // brings the index to 56 and everything fits; after 56 it is 57, so this block is filled with
    // zeros and another one carries the length.
    if (m_blockIndex > 56)
    {
        std::memset(m_block + m_blockIndex, 0, kBlockSize - m_blockIndex);
        ProcessBlock(m_block);
        m_blockIndex = 0;
    }
    std::memset(m_block + m_blockIndex, 0, 56 - m_blockIndex);
    StoreBig(m_block + 56, m_lengthHigh);
    StoreBig(m_block + 60, m_lengthLow);
    ProcessBlock(m_block);
    m_blockIndex = 0;
}

bool SHA1Context::Result(uint8_t digest[20])
{
    if (m_corrupted)
        return false;
    // Padding changes the state, so it is done once; later calls only write the stored digest
    // again.
    if (!m_computed)
    {
        if (!m_library)
            Pad();
        else if (!FinishLibrary())
        {
            m_corrupted = true;
            return false;
        }
        m_computed = true;
    }
    for (int i = 0; i < 5; ++i)
        StoreBig(digest + 4 * i, m_state[i]);
    return true;
}

// out becomes the empty string when no digest could be had.
void ComputeSHA1HexOfBytes(String& out, uint32_t count, const void* bytes)
{
    SHA1Context context;
    context.Input(bytes, count);
    uint8_t digest[kDigestSize];
    if (context.Result(digest))
        ToHex(out, digest);
    else
        out.Empty();
}

void ComputeSHA1Hex(String& out, const String& text)
{
    ComputeSHA1HexOfBytes(out, text.GetCharCount(), text.GetBuffer());
}

void ComputeHMACSHA1Hex(String& out, const String& message, const String& key)
{
    uint8_t block[kBlockSize] = {};
    SHA1Context context;
    uint32_t keyLength = key.GetCharCount();
    // A key longer than a block is replaced by its 20-byte digest. In both cases the rest of the
    // block stays zero from the initialiser, as HMAC requires.
    if (keyLength > kBlockSize)
    {
        context.Input(key.GetBuffer(), keyLength);
        context.Result(block);
    }
    else
    {
        std::memcpy(block, key.GetBuffer(), keyLength);
    }
    uint8_t pad[kBlockSize];
    for (uint32_t i = 0; i < kBlockSize; ++i)
        pad[i] = block[i] ^ 0x36;
    context.Reset();
    // These 64 bytes are only buffered, so a message of 1024 bytes or more can still go to the
    // library as a whole.
    context.Input(pad, kBlockSize);
    context.Input(message.GetBuffer(), message.GetCharCount());
    uint8_t inner[kDigestSize];
    if (!context.Result(inner))
    {
        out.Empty();
        return;
    }
    // The outer pass hashes the key block under a second mask followed by the raw inner digest,
    // not its hex form. It starts from the same unmasked block, which is why pad is a separate
    // array.
    for (uint32_t i = 0; i < kBlockSize; ++i)
        pad[i] = block[i] ^ 0x5C;
    context.Reset();
    context.Input(pad, kBlockSize);
    context.Input(inner, kDigestSize);
    uint8_t digest[kDigestSize];
    if (context.Result(digest))
        ToHex(out, digest);
    else
        out.Empty();
}

} // namespace EngineCore
} // namespace Orrery

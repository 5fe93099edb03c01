/*
 * Computes MD5 digests incrementally, either with its own block transform or through OpenSSL.
 * Input gathers bytes into 64-byte blocks and counts the message length in bits; Result pads
 * through Input and writes the state out. A large Input arriving before the first whole block
 * moves the message to the library instead, and from then on m_library being non-null routes later
 * calls there. ComputeMD5Hex wraps one whole pass for a String.
 */
#include "MD5.h"

#include "String.h"

#include <cstring>
#include <openssl/evp.h>

namespace Orrery {
namespace EngineCore {

namespace {
// n must be 1 to 31, since shifting by 32 is undefined; kShift holds 4 to 23.
inline uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// A bitwise choice: where x has a 1 the bit comes from y, elsewhere from z. G does the same with z
// choosing between x and y.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Assembles the word byte by byte, so neither the host's byte order nor the block's alignment
// matters: 01 02 03 04 gives 0x04030201.
inline uint32_t LoadLittle(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLittle(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The library's assembly is only slightly faster per byte than this code, so
// it pays off on longer messages than for SHA-1 (measured by the digest
// benchmark).
const uint32_t kMD5LibraryThreshold = 8192;

// Fetched once: an implicit fetch at every start costs more than a short
// message. Null when no provider offers the digest; ours is used then.
const EVP_MD* MD5LibraryDigest()
{
    // The static's initialisation is thread-safe and runs once, so a failed fetch is remembered as
    // null and not tried again.
    static const EVP_MD* const digest = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return digest;
}
} // namespace

MD5Context::~MD5Context()
{
    EVP_MD_CTX_free(m_library);
}

void MD5Context::Reset()
{
    // Drops a message the library had not finished. The constructor comes here too, with m_library
    // already null from its member initializer, and freeing null does nothing.
    EVP_MD_CTX_free(m_library);
    m_library = nullptr;
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    // The buffer needs no clearing: the bit count tells how many of its bytes are valid.
    m_count[0] = m_count[1] = 0;
}

// The 64 steps of RFC 1321: per step a constant, a rotation and a message word.
void MD5Context::Transform(const uint8_t* block)
{
    static const uint32_t kSine[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
    };
    // Row i >> 4 is the round and column i & 3 the step within a group of four: step 17 takes row
    // 1, column 1, a rotation of 9.
    static const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLittle(block + 4 * i);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    // One loop per round function, so that no step branches.
#define LUMO_MD5_STEP(f, word)                                                                                         \
    do                                                                                                                 \
    {                                                                                                                  \
        uint32_t next = b + Rotate(a + f(b, c, d) + x[word] + kSine[i], kShift[i >> 4][i & 3]);                        \
        a = d;                                                                                                         \
        d = c;                                                                                                         \
        c = b;                                                                                                         \
        b = next;                                                                                                      \
    } while (0)
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        LUMO_MD5_STEP(F, i);
#pragma GCC unroll 16
    // Each later round visits the 16 words in another order. Here steps 16, 17 and 18 read words
    // 1, 6 and 11; the next round starts 5, 8, 11 and the last 0, 7, 14.
    for (int i = 16; i < 32; ++i)
        LUMO_MD5_STEP(G, (5 * i + 1) & 15);
#pragma GCC unroll 16
    for (int i = 32; i < 48; ++i)
        LUMO_MD5_STEP(H, (3 * i + 5) & 15);
#pragma GCC unroll 16
    for (int i = 48; i < 64; ++i)
        LUMO_MD5_STEP(I, (7 * i) & 15);
#undef LUMO_MD5_STEP
    // The block's result is added to the previous state, not stored over it, which chains the
    // blocks together.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void MD5Context::Input(const void* bytes, uint32_t count)
{
    if (!bytes || count == 0)
        return;
    const uint8_t* input = static_cast<const uint8_t*>(bytes);
    // Before the first whole block every byte is still in the buffer.
    const bool buffered = m_count[1] == 0 && m_count[0] < 64 * 8;
    // The library can take over only while the whole message so far is in m_buffer, because the
    // state of blocks already transformed is not handed to it. If the start fails, the code below
    // hashes the same bytes.
    if (!m_library && count >= kMD5LibraryThreshold && buffered && StartLibrary(input, count))
        return;
    if (m_library)
    {
        EVP_DigestUpdate(m_library, input, count);
        return;
    }
    uint32_t index = (m_count[0] >> 3) & 0x3F;
    uint32_t bits = count << 3;
    m_count[0] += bits;
    // An unsigned sum smaller than what was added has wrapped, so a carry goes to the high word.
    if (m_count[0] < bits)
        ++m_count[1];
    // These are the three bits that count << 3 loses: a count of 0x20000000 adds 0 to the low word
    // and 1 here.
    m_count[1] += count >> 29;

    uint32_t room = 64 - index;
    uint32_t i = 0;
    if (count >= room)
    {
        std::memcpy(m_buffer + index, input, room);
        Transform(m_buffer);
        // Whole blocks are hashed straight from the input. With 60 bytes buffered and 70 new ones,
        // 4 fill the buffer, 64 are transformed here and the last 2 are buffered below.
        for (i = room; i + 63 < count; i += 64)
            Transform(input + i);
        index = 0;
    }
    std::memcpy(m_buffer + index, input + i, count - i);
}

// On any failure the library is left out and nothing is lost: the buffered
// bytes and the new ones are still ours to hash.
bool MD5Context::StartLibrary(const uint8_t* bytes, uint32_t count)
{
    const EVP_MD* digest = MD5LibraryDigest();
    EVP_MD_CTX* library = digest ? EVP_MD_CTX_new() : nullptr;
    if (!library)
        return false;
    // The buffered bytes must go in before the new ones to keep the message order.
    if (EVP_DigestInit_ex(library, digest, nullptr) != 1 ||
        EVP_DigestUpdate(library, m_buffer, m_count[0] >> 3) != 1 || EVP_DigestUpdate(library, bytes, count) != 1)
    {
        EVP_MD_CTX_free(library);
        return false;
    }
    // Set only once both updates have succeeded, since a non-null m_library sends every later
    // Input to the library.
    m_library = library;
    m_count[0] = m_count[1] = 0;
    return true;
}

void MD5Context::FinishLibrary(uint8_t digest[16])
{
    unsigned int size = 0;
    // A failed finish gives 16 zero bytes rather than an unset digest.
    if (EVP_DigestFinal_ex(m_library, digest, &size) != 1 || size != 16)
        std::memset(digest, 0, 16);
    EVP_MD_CTX_free(m_library);
    m_library = nullptr;
}

void MD5Context::Result(uint8_t digest[16])
{
    if (m_library)
    {
        FinishLibrary(digest);
        return;
    }
    uint8_t bits[8];
    // The length is saved before padding, because the padding passes through Input and raises
    // m_count.
    StoreLittle(bits, m_count[0]);
    StoreLittle(bits + 4, m_count[1]);
    static const uint8_t kPadding[64] = {0x80};
    uint32_t index = (m_count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes that complete the last
    // block. A 3-byte message gets 53 bytes of padding; with 60 bytes in the buffer it takes 60,
    // spilling into a second block.
    Input(kPadding, index < 56 ? 56 - index : 120 - index);
    Input(bits, 8);
    for (int i = 0; i < 4; ++i)
        StoreLittle(digest + 4 * i, m_state[i]);
}

void ComputeMD5Hex(String& out, const String& text)
{
    static const char kDigits[] = "0123456789abcdef";
    MD5Context context;
    context.Input(text.GetBuffer(), text.GetCharCount());
    uint8_t digest[16];
    context.Result(digest);
    char hex[33];
    for (int i = 0; i < 16; ++i)
    {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    hex[32] = 0;
    // Assigned only after text has been read in full, so out and text may be the same String.
    out = hex;
}

} // namespace EngineCore
} // namespace Orrery

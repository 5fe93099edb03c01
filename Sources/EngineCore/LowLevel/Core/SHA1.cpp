#include "SHA1.h"

#include "String.h"

#include <cstring>

namespace Orrery {
namespace EngineCore {

namespace {
enum : uint32_t
{
    kBlockSize = 64,
    kDigestSize = 20,
};

inline uint32_t Sha1Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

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

void SHA1Context::Reset()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xEFCDAB89;
    m_state[2] = 0x98BADCFE;
    m_state[3] = 0x10325476;
    m_state[4] = 0xC3D2E1F0;
    m_lengthLow = m_lengthHigh = 0;
    m_blockIndex = 0;
    m_computed = m_corrupted = false;
}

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
    for (int t = 0; t < 20; ++t)
        LUMO_SHA1_ROUND(d ^ (b & (c ^ d)), 0x5A827999u, t);
#pragma GCC unroll 20
    for (int t = 20; t < 40; ++t)
        LUMO_SHA1_ROUND(b ^ c ^ d, 0x6ED9EBA1u, t);
#pragma GCC unroll 20
    for (int t = 40; t < 60; ++t)
        LUMO_SHA1_ROUND((b & c) | (d & (b | c)), 0x8F1BBCDCu, t);
#pragma GCC unroll 20
    for (int t = 60; t < 80; ++t)
        LUMO_SHA1_ROUND(b ^ c ^ d, 0xCA62C1D6u, t);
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
    if (m_computed || m_corrupted)
    {
        m_corrupted = true;
        return;
    }
    uint64_t bits = (uint64_t(m_lengthHigh) << 32 | m_lengthLow);
    uint64_t added = uint64_t(count) << 3;
    if (bits + added < bits)
    {
        m_corrupted = true;
        return;
    }
    bits += added;
    m_lengthLow = static_cast<uint32_t>(bits);
    m_lengthHigh = static_cast<uint32_t>(bits >> 32);

    const uint8_t* input = static_cast<const uint8_t*>(bytes);
    if (m_blockIndex)
    {
        uint32_t take = kBlockSize - m_blockIndex < count ? kBlockSize - m_blockIndex : count;
        std::memcpy(m_block + m_blockIndex, input, take);
        m_blockIndex += take;
        input += take;
        count -= take;
        if (m_blockIndex < kBlockSize)
            return;
        ProcessBlock(m_block);
        m_blockIndex = 0;
    }
    for (; count >= kBlockSize; input += kBlockSize, count -= kBlockSize)
        ProcessBlock(input);
    std::memcpy(m_block, input, count);
    m_blockIndex = count;
}

void SHA1Context::Pad()
{
    m_block[m_blockIndex++] = 0x80;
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
    if (!m_computed)
    {
        Pad();
        m_computed = true;
    }
    for (int i = 0; i < 5; ++i)
        StoreBig(digest + 4 * i, m_state[i]);
    return true;
}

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
    context.Input(pad, kBlockSize);
    context.Input(message.GetBuffer(), message.GetCharCount());
    uint8_t inner[kDigestSize];
    if (!context.Result(inner))
    {
        out.Empty();
        return;
    }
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

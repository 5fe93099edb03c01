#include "Compression.h"

#include <cstdlib>
#include <cstring>
#include <lzma.h>
#include <zlib.h>

namespace Orrery {
namespace EngineCore {

namespace {
// The NRV2B limits: the largest offset prefix, the end-marker offset, and
// the offset above which matches are one byte longer.
const uint64_t kMaxOffsetPrefix = 0x1000002;
const uint64_t kEndMarker = 0xFFFFFFFF;
const uint64_t kLongOffset = 0xD00;

class Nrv2bDecoder
{
public:
    Nrv2bDecoder(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity)
        : m_source(source), m_sourceLength(sourceLength), m_destination(destination), m_capacity(capacity)
    {
    }

    bool Run();
    uint32_t GetOutputLength() const { return m_out; }

private:
    // Bits come from each byte most significant first; the set bit shifted in
    // below them tells when the byte is used up. The source is checked before
    // every refill, so a truncated stream is never read past its end.
    bool NextBit(uint32_t& bit)
    {
        if ((m_bits & 0x7F) != 0)
        {
            m_bits *= 2;
        }
        else
        {
            if (m_in >= m_sourceLength)
                return false;
            m_bits = m_source[m_in++] * 2u + 1u;
        }
        bit = (m_bits >> 8) & 1;
        return true;
    }

    bool CopyLiterals();
    // Sets end when the end marker was read instead of an offset.
    bool ReadOffset(uint64_t& offset, bool& end);
    bool ReadLength(uint64_t& length);
    void CopyMatch(uint64_t offset, uint64_t count);

    const uint8_t* m_source;
    uint32_t m_sourceLength;
    uint8_t* m_destination;
    uint32_t m_capacity;
    uint32_t m_in = 0;
    uint32_t m_out = 0;
    uint32_t m_bits = 0;
    uint64_t m_lastOffset = 1;
};

bool Nrv2bDecoder::CopyLiterals()
{
    for (;;)
    {
        uint32_t bit;
        if (!NextBit(bit))
            return false;
        if (!bit)
            return true;
        if (m_in >= m_sourceLength || m_out >= m_capacity)
            return false;
        m_destination[m_out++] = m_source[m_in++];
    }
}

bool Nrv2bDecoder::ReadOffset(uint64_t& offset, bool& end)
{
    end = false;
    uint64_t f = 1;
    uint32_t bit;
    do
    {
        if (!NextBit(bit))
            return false;
        f = f * 2 + bit;
        if (m_in >= m_sourceLength || f > kMaxOffsetPrefix)
            return false;
        if (!NextBit(bit))
            return false;
    } while (!bit);

    if (f == 2)
    {
        offset = m_lastOffset;
        return true;
    }
    if (m_in >= m_sourceLength)
        return false;
    f = (f - 3) * 256 + m_source[m_in++];
    if (f == kEndMarker)
    {
        end = true;
        return true;
    }
    offset = m_lastOffset = f + 1;
    return true;
}

bool Nrv2bDecoder::ReadLength(uint64_t& length)
{
    uint32_t high, low;
    if (!NextBit(high) || !NextBit(low))
        return false;
    uint64_t k = high * 2 + low;
    if (k == 0)
    {
        k = 1;
        uint32_t bit;
        do
        {
            if (!NextBit(bit))
                return false;
            k = k * 2 + bit;
            if (m_in >= m_sourceLength || k >= m_capacity)
                return false;
            if (!NextBit(bit))
                return false;
        } while (!bit);
        k += 2;
    }
    length = k;
    return true;
}

void Nrv2bDecoder::CopyMatch(uint64_t offset, uint64_t count)
{
    uint8_t* to = m_destination + m_out;
    const uint8_t* from = to - offset;
    if (offset >= count)
    {
        std::memcpy(to, from, static_cast<size_t>(count));
    }
    else
    {
        // Overlapping: each byte may repeat one just written.
        for (uint64_t j = 0; j < count; ++j)
            to[j] = from[j];
    }
    m_out += static_cast<uint32_t>(count);
}

bool Nrv2bDecoder::Run()
{
    for (;;)
    {
        uint64_t offset, length;
        bool end;
        if (!CopyLiterals() || !ReadOffset(offset, end))
            return false;
        if (end)
            return m_in == m_sourceLength;
        if (!ReadLength(length))
            return false;
        if (offset > kLongOffset)
            ++length;
        // A match copies length + 1 bytes, all of which must fit.
        if (m_out + length + 1 > m_capacity || offset > m_out)
            return false;
        CopyMatch(offset, length + 1);
    }
}

// One LZMA1 pass over the whole input into the destination. knownSize is
// the exact output size (an end marker after it is allowed), or UINT64_MAX
// when the stream must end with its end marker.
bool DecodeLZMAPass(const uint8_t* properties, const uint8_t* data, size_t dataLength, uint8_t* destination,
                    size_t capacity, uint64_t knownSize, size_t& produced)
{
    produced = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, properties, 5) != LZMA_OK)
        return false;
    lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // The output never reaches further back than its own start, so a larger
    // dictionary than the output is never needed (and a forged one could ask
    // for gigabytes).
    uint64_t dictionaryCap = capacity < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : capacity;
    if (options->dict_size > dictionaryCap)
        options->dict_size = static_cast<uint32_t>(dictionaryCap);
    if (knownSize != UINT64_MAX)
    {
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_set_ext_size(*options, knownSize);
    }
    size_t inPosition = 0;
    size_t outPosition = 0;
    lzma_ret result = lzma_raw_buffer_decode(filters, nullptr, data, &inPosition, dataLength, destination,
                                             &outPosition, capacity);
    free(options); // allocated by lzma_properties_decode with the default allocator
    produced = outPosition;
    return result == LZMA_OK;
}
} // namespace

bool Compression::DecompressLZ(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                               uint32_t& destinationLength)
{
    uint32_t capacity = destinationLength;
    destinationLength = 0;
    if ((!source && sourceLength) || (!destination && capacity))
        return false;
    Nrv2bDecoder decoder(source, sourceLength, destination, capacity);
    bool decoded = decoder.Run();
    destinationLength = decoder.GetOutputLength();
    return decoded;
}

bool Compression::UncompressZlib(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                                 uint32_t& destinationLength)
{
    uLongf produced = destinationLength;
    destinationLength = 0;
    if (!source || sourceLength == 0 || (!destination && produced))
        return false;
    // With no room zlib decodes into a 1-byte buffer of its own and reports
    // a 1-byte stream as a success with nothing written: give it that byte
    // here, so that only an empty stream fits an empty destination.
    uint8_t spare = 0;
    bool noRoom = produced == 0;
    if (noRoom)
        produced = 1;
    int result = uncompress(noRoom ? &spare : destination, &produced, source, sourceLength);
    if (noRoom)
        return result == Z_OK && produced == 0;
    destinationLength = static_cast<uint32_t>(produced);
    return result == Z_OK;
}

bool Compression::CompressZlib(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                               uint32_t& destinationLength)
{
    static const uint8_t kNothing = 0;
    uLongf produced = destinationLength;
    destinationLength = 0;
    if ((!source && sourceLength) || !destination)
        return false;
    int result = compress2(destination, &produced, source ? source : &kNothing, sourceLength, 9);
    if (result != Z_OK)
        return false;
    destinationLength = static_cast<uint32_t>(produced);
    return true;
}

bool Compression::DecompressLZMA(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                                 uint32_t& destinationLength)
{
    uint32_t capacity = destinationLength;
    destinationLength = 0;
    if (!source || sourceLength <= 5 || !destination || capacity == 0)
        return false;
    const uint8_t* data = source + 5;
    size_t dataLength = sourceLength - 5;
    size_t produced = 0;
    // Pack entries fill their destination exactly, with or without an end
    // marker: one pass. An end marker before the capacity fails that pass;
    // the second pass accepts the stream only when its marker ends it.
    bool decoded = DecodeLZMAPass(source, data, dataLength, destination, capacity, capacity, produced);
    if (!decoded)
        decoded = DecodeLZMAPass(source, data, dataLength, destination, capacity, UINT64_MAX, produced);
    if (!decoded || produced == 0)
        return false;
    destinationLength = static_cast<uint32_t>(produced);
    return true;
}

bool Compression::IsEmptyLZMAStream(const uint8_t* source, uint32_t sourceLength)
{
    if (!source || sourceLength <= 5)
        return false;
    // One byte of room: a stream that holds any data fails by producing it.
    uint8_t scratch[1];
    size_t produced = 0;
    return DecodeLZMAPass(source, source + 5, sourceLength - 5, scratch, sizeof(scratch), UINT64_MAX, produced) &&
           produced == 0;
}

} // namespace EngineCore
} // namespace Orrery

// libFuzzer target of the raw LZMA decoder. The first byte picks the mode.
// Even: the rest after a 16-bit capacity is the 5 property bytes and a raw
// stream. When the engine accepts it, liblzma's streaming raw decoder must
// give the same bytes (the engine's own limit on the dictionary applied, so
// that a forged size allocates nothing huge); when liblzma reads a whole
// stream with its end marker inside the capacity, the engine must accept it.
// Odd: the rest is content, encoded by liblzma with or without an end
// marker; it must decode back to itself in exactly its size.
#include "EngineCore/LowLevel/Core/Compression.h"

#include "FuzzSupport.h"

#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

using FuzzSupport::Bytes;

bool DecodeOurs(const Bytes& stream, uint32_t capacity, Bytes& out)
{
    bool decoded = FuzzSupport::DecodeGuarded(Compression::DecompressLZMA, stream, capacity, out);
    // A failed decode reports nothing produced.
    if (!decoded && !out.empty())
        abort();
    return decoded;
}

// liblzma's raw LZMA1 decoder over the whole input in small steps, writing
// at most capacity bytes. ended: the end marker was read.
bool DecodeReference(const Bytes& stream, size_t capacity, Bytes& out, bool& ended)
{
    ended = false;
    out.clear();
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (stream.size() < 5 || lzma_properties_decode(&filters[0], nullptr, stream.data(), 5) != LZMA_OK)
        return false;
    lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
    uint64_t cap = capacity < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : capacity;
    if (options->dict_size > cap)
        options->dict_size = static_cast<uint32_t>(cap);
    lzma_stream z = LZMA_STREAM_INIT;
    bool ok = lzma_raw_decoder(&z, filters) == LZMA_OK;
    free(options);
    if (!ok)
        return false;
    z.next_in = stream.data() + 5;
    z.avail_in = stream.size() - 5;
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK && out.size() < capacity)
    {
        uint8_t chunk[311];
        size_t room = capacity - out.size() < sizeof(chunk) ? capacity - out.size() : sizeof(chunk);
        z.next_out = chunk;
        z.avail_out = room;
        result = lzma_code(&z, LZMA_RUN);
        out.insert(out.end(), chunk, chunk + (room - z.avail_out));
        if (result == LZMA_OK && z.avail_in == 0 && z.avail_out == room)
            break; // input exhausted, no progress
    }
    // At the capacity, one more call tells whether the end marker follows.
    if (result == LZMA_OK && out.size() == capacity)
    {
        uint8_t spare;
        z.next_out = &spare;
        z.avail_out = 1;
        result = lzma_code(&z, LZMA_RUN);
    }
    ended = result == LZMA_STREAM_END;
    lzma_end(&z);
    return result == LZMA_OK || result == LZMA_STREAM_END;
}

void CompareWithReference(FuzzSupport::Input& in)
{
    uint32_t capacity = in.U16() * 4;
    Bytes stream = in.Rest();
    Bytes ours, reference;
    bool decoded = DecodeOurs(stream, capacity, ours);
    bool ended = false;
    bool readable = DecodeReference(stream, capacity, reference, ended);
    if (decoded)
    {
        // The reference may stop at the same place with data left; it must
        // not disagree on any byte the engine produced.
        if (reference.size() < ours.size() || !std::equal(ours.begin(), ours.end(), reference.begin()))
        {
            fprintf(stderr, "LZMA fuzzer: ours %zu bytes, reference %zu (readable %d)\n", ours.size(),
                    reference.size(), readable);
            abort();
        }
    }
    else if (readable && ended && !reference.empty() && reference.size() <= capacity)
    {
        fprintf(stderr, "LZMA fuzzer: a whole stream of %zu bytes was refused\n", reference.size());
        abort();
    }
}

void RoundTrip(FuzzSupport::Input& in)
{
    uint8_t mode = in.Byte();
    Bytes content = in.Rest();
    if (content.empty())
        return;
    lzma_options_lzma options;
    lzma_lzma_preset(&options, mode % 4);
    options.ext_flags = 0;
    bool endMarker = mode & 0x10;
    lzma_filter filters[2] = {{endMarker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes stream(content.size() + content.size() / 2 + 1024);
    lzma_filter propertyFilter = {LZMA_FILTER_LZMA1, &options};
    if (lzma_properties_encode(&propertyFilter, stream.data()) != LZMA_OK)
        abort();
    size_t position = 5;
    if (lzma_raw_buffer_encode(filters, nullptr, content.data(), content.size(), stream.data(), &position,
                               stream.size()) != LZMA_OK)
        abort();
    stream.resize(position);
    Bytes ours;
    if (!DecodeOurs(stream, static_cast<uint32_t>(content.size()), ours) || ours != content)
    {
        fprintf(stderr, "LZMA fuzzer: %zu bytes (end marker %d) did not decode back\n", content.size(), endMarker);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Input in(data, size);
    if (in.Byte() & 1)
        RoundTrip(in);
    else
        CompareWithReference(in);
    return 0;
}

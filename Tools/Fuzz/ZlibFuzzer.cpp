// libFuzzer target of the zlib codec calls, against zlib's own streaming
// inflate. The first byte picks the mode. Even: the rest after a 16-bit
// capacity is a stream; the engine succeeds exactly when a whole stream fits
// the capacity, with the same bytes. Odd: the rest is content that must
// compress and decode back to itself, and fail in one byte less.
#include "EngineCore/LowLevel/Core/Compression.h"

#include "FuzzSupport.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

using FuzzSupport::Bytes;

bool DecodeOurs(const Bytes& stream, uint32_t capacity, Bytes& out)
{
    return FuzzSupport::DecodeGuarded(Compression::UncompressZlib, stream, capacity, out);
}

// The whole stream through inflate in small steps; false when it is not one
// complete stream. Stops once more than limit bytes came out.
bool Inflate(const Bytes& stream, size_t limit, Bytes& out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        abort();
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    out.clear();
    int result = Z_OK;
    while (result == Z_OK && out.size() <= limit)
    {
        uint8_t chunk[257];
        z.next_out = chunk;
        z.avail_out = sizeof(chunk);
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof(chunk) - z.avail_out));
        if (result == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

void CompareWithReference(FuzzSupport::Input& in)
{
    uint32_t capacity = in.U16() * 4;
    Bytes stream = in.Rest();
    if (stream.empty())
        return;
    Bytes ours, reference;
    bool decoded = DecodeOurs(stream, capacity, ours);
    bool whole = Inflate(stream, capacity, reference) && reference.size() <= capacity;
    if (decoded != whole)
    {
        fprintf(stderr, "zlib fuzzer: ours %d, inflate %d (%zu bytes, capacity %u)\n", decoded, whole,
                reference.size(), capacity);
        abort();
    }
    if (decoded && ours != reference)
        abort();
}

void RoundTrip(FuzzSupport::Input& in)
{
    Bytes content = in.Rest();
    uint32_t size = static_cast<uint32_t>(content.size());
    Bytes stream(compressBound(size));
    uint32_t length = static_cast<uint32_t>(stream.size());
    if (!Compression::CompressZlib(content.data(), size, stream.data(), length))
        abort();
    stream.resize(length);
    Bytes ours, reference;
    if (!Inflate(stream, size, reference) || reference != content)
        abort();
    if (!DecodeOurs(stream, size, ours) || ours != content)
        abort();
    if (size > 0 && DecodeOurs(stream, size - 1, ours))
        abort();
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

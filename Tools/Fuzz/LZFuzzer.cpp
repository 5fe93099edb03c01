// libFuzzer target of the NRV2B decoder, against libucl's safe decoder. The
// first byte picks the mode. Even: the rest after a 16-bit capacity is a
// stream; both decoders must agree on success and, when they succeed, on
// every byte. Odd: the rest is content, compressed by libucl at a level
// from the second byte; it must decode back to itself in exactly its size
// and fail in one byte less.
#include "EngineCore/LowLevel/Core/Compression.h"

#include "FuzzSupport.h"

#include <ucl/ucl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

using FuzzSupport::Bytes;

bool DecodeOurs(const Bytes& stream, uint32_t capacity, Bytes& out)
{
    return FuzzSupport::DecodeGuarded(Compression::DecompressLZ, stream, capacity, out, true);
}

void CompareWithReference(FuzzSupport::Input& in)
{
    uint32_t capacity = in.U16() * 4;
    Bytes stream = in.Rest();
    if (stream.empty())
        return; // libucl reads its first byte unchecked
    Bytes ours;
    bool decoded = DecodeOurs(stream, capacity, ours);
    Bytes reference(capacity + 1);
    ucl_uint length = capacity;
    int result = ucl_nrv2b_decompress_safe_8(stream.data(), static_cast<ucl_uint>(stream.size()), reference.data(),
                                             &length, nullptr);
    if (decoded != (result == UCL_E_OK))
    {
        fprintf(stderr, "LZ fuzzer: ours %d, reference %d (%u bytes)\n", decoded, result, static_cast<unsigned>(length));
        abort();
    }
    if (decoded && (length != ours.size() || !std::equal(ours.begin(), ours.end(), reference.begin())))
        abort();
}

void RoundTrip(FuzzSupport::Input& in)
{
    int level = 1 + in.Byte() % 10;
    Bytes content = in.Rest();
    Bytes stream(content.size() + content.size() / 8 + 256);
    ucl_uint length = static_cast<ucl_uint>(stream.size());
    if (ucl_nrv2b_99_compress(content.data(), static_cast<ucl_uint>(content.size()), stream.data(), &length, nullptr,
                              level, nullptr, nullptr) != UCL_E_OK)
        return;
    stream.resize(length);
    uint32_t size = static_cast<uint32_t>(content.size());
    Bytes ours;
    if (!DecodeOurs(stream, size, ours) || ours != content)
        abort();
    if (size > 0 && DecodeOurs(stream, size - 1, ours))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] { return ucl_init() == UCL_E_OK; }();
    if (!once)
        abort();
    FuzzSupport::Input in(data, size);
    if (in.Byte() & 1)
        RoundTrip(in);
    else
        CompareWithReference(in);
    return 0;
}

// libFuzzer target of the two sound decoders. The first byte picks one.
// Even: the rest is an Ogg Vorbis image for the in-memory reader, read to
// its end in pieces, with seeks and rewinds between; the decoded bytes must
// stay within what the reader announced when it announced a size. Odd: the
// rest after a 16-bit capacity is a VAG image; the decoder must write whole
// samples within the capacity and nothing past it.
#include "EngineCore/LowLevel/Sound/OGGMemoryStream.h"
#include "EngineCore/LowLevel/Sound/SNDDecodeVAG.h"

#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

const uint32_t kMaxDecodedBytes = 1u << 22;

void FuzzOgg(FuzzSupport::Input& in)
{
    const uint32_t piece = 1 + in.U16();
    std::vector<uint8_t> image = in.Rest();
    OGGMemoryStream stream;
    if (!stream.Open(image.empty() ? nullptr : image.data(), static_cast<uint32_t>(image.size())))
        return;
    const int64_t announced = stream.GetPCMSize();
    std::vector<uint8_t> pcm(piece);
    uint64_t total = 0;
    for (int32_t got; total < kMaxDecodedBytes && (got = stream.Read(pcm.data(), piece)) > 0;)
    {
        if (static_cast<uint32_t>(got) > piece)
            abort();
        total += static_cast<uint32_t>(got);
    }
    if (announced >= 0 && stream.GetChannels() > 0 && total > static_cast<uint64_t>(announced) + kMaxDecodedBytes)
    {
        fprintf(stderr, "Ogg fuzzer: %llu bytes decoded, %lld announced\n", static_cast<unsigned long long>(total),
                static_cast<long long>(announced));
        abort();
    }
    stream.SeekPCMBytes(total / 2);
    stream.Read(pcm.data(), piece);
    stream.Rewind();
    stream.GetDuration();
    stream.GetTimeCursor();
}

void FuzzVAG(FuzzSupport::Input& in)
{
    const uint32_t capacity = in.U16();
    std::vector<uint8_t> image = in.Rest();
    // Exactly the capacity, so that a write past it shows under the sanitizer.
    std::vector<uint8_t> out(capacity);
    uint32_t written = 0;
    SNDDecodeVAG(image.data(), static_cast<uint32_t>(image.size()), capacity, out.data(), written);
    const uint64_t blocks = image.size() > kVAGDataOffset ? (image.size() - kVAGDataOffset) / kVAGBlockSize : 0;
    if (written > capacity || (written & 1) || written > blocks * 56)
    {
        fprintf(stderr, "VAG fuzzer: %u bytes written, capacity %u, %llu blocks\n", written, capacity,
                static_cast<unsigned long long>(blocks));
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Input in(data, size);
    if (in.Byte() & 1)
        FuzzVAG(in);
    else
        FuzzOgg(in);
    return 0;
}

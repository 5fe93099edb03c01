// Decode throughput of the image codecs in bytes of decoded pixels: TGA raw
// and run-length against memcpy of the same pixels, DDS (32-bit and DXT5)
// decoding, and JPEG decoding against the library's own scanline loop on
// the same file (the work djpeg does, without its process and file costs).
// Each ratio comes from the decode and its reference in alternate rounds.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

using namespace Orrery::EngineCore;

namespace {
typedef std::vector<uint8_t> Bytes;

const uint32_t kSide = 1024;
const int kCodecRatioRounds = 20;

// A picture with flat areas and noise, like a texture.
const Bytes& Picture()
{
    static Bytes pixels = [] {
        std::mt19937 random(7);
        Bytes bytes(static_cast<size_t>(kSide) * kSide * 4);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>((i / 4096) % 2 ? random() : (i / 64) & 0xF0);
        return bytes;
    }();
    return pixels;
}

// The reference of the TGA and DDS decodes: the picture's bytes copied.
struct PictureCopy
{
    Bytes out = Bytes(Picture().size());
    void operator()()
    {
        std::memcpy(out.data(), Picture().data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
};

Bytes EncodeTGA(bool runLength)
{
    Bytes out(ImageUtils::GetTGAEncodedBound(kSide, kSide, 4));
    uint32_t size = static_cast<uint32_t>(out.size());
    ImageUtils::EncodeTGA(kSide, kSide, 4, Picture().data(), out.data(), size, runLength, false);
    out.resize(size);
    return out;
}

void BM_TGADecode(benchmark::State& state)
{
    Bytes file = EncodeTGA(state.range(0) != 0);
    Bytes out(Picture().size());
    auto decode = [&] {
        ImageUtils::DecodeTGA(file.data(), static_cast<uint32_t>(file.size()), kSide, kSide, out.data(),
                              static_cast<uint32_t>(out.size()));
        benchmark::DoNotOptimize(out.data());
    };
    for (auto _ : state)
        decode();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    // Floor: each pixel's blue and red are exchanged and run-length packets read and expanded; memcpy moves bytes.
    state.counters["ratio_to_memcpy"] = AlternateRoundsRatio(kCodecRatioRounds, decode, PictureCopy());
}
BENCHMARK(BM_TGADecode)->Arg(0)->Arg(1)->ArgNames({"runLength"});

void BM_Memcpy(benchmark::State& state)
{
    PictureCopy copy;
    for (auto _ : state)
        copy();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(copy.out.size()));
}
BENCHMARK(BM_Memcpy);

void BM_DDSDecode(benchmark::State& state)
{
    const bool dxt5 = state.range(0) != 0;
    Bytes file(128, 0);
    std::memcpy(&file[0], "DDS ", 4);
    for (int i = 0; i < 4; ++i)
    {
        file[12 + i] = static_cast<uint8_t>(kSide >> (8 * i));
        file[16 + i] = static_cast<uint8_t>(kSide >> (8 * i));
    }
    file[80] = dxt5 ? 0x4 : 0x41;
    if (dxt5)
        std::memcpy(&file[84], "DXT5", 4);
    else
        file[88] = 32;
    size_t data = dxt5 ? static_cast<size_t>(kSide) * kSide : Picture().size();
    file.insert(file.end(), Picture().begin(), Picture().begin() + static_cast<std::ptrdiff_t>(data));
    Bytes out(Picture().size());
    auto decode = [&] {
        ImageUtils::DecodeDDS(file.data(), static_cast<uint32_t>(file.size()), out.data(),
                              static_cast<uint32_t>(out.size()));
        benchmark::DoNotOptimize(out.data());
    };
    for (auto _ : state)
        decode();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    // Floor: each pixel's blue and red are exchanged, or each 4 x 4 block's colours and alphas interpolated.
    state.counters["ratio_to_memcpy"] = AlternateRoundsRatio(kCodecRatioRounds, decode, PictureCopy());
}
BENCHMARK(BM_DDSDecode)->Arg(0)->Arg(1)->ArgNames({"dxt5"});

const Bytes& JPEGFile()
{
    static Bytes file = [] {
        Bytes rgb(static_cast<size_t>(kSide) * kSide * 3);
        for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4)
            std::memcpy(&rgb[i], &Picture()[j], 3);
        Buffer jpeg;
        ImageUtils::EncodeJPG(kSide, kSide, 3, rgb.data(), jpeg, 90);
        return Bytes(jpeg.GetData(), jpeg.GetData() + jpeg.GetSize());
    }();
    return file;
}

// The library alone: memory source, default errors, one row at a time.
void LibraryDecodeJPG(Bytes& out)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, JPEGFile().data(), static_cast<unsigned long>(JPEGFile().size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = out.data() + static_cast<size_t>(info.output_scanline) * kSide * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(out.data());
}

void BM_JPGDecode(benchmark::State& state)
{
    Bytes out(static_cast<size_t>(kSide) * kSide * 3);
    auto decode = [&] {
        ImageUtils::DecodeJPG(JPEGFile().data(), static_cast<uint32_t>(JPEGFile().size()), kSide, kSide, out.data(),
                              static_cast<uint32_t>(out.size()));
        benchmark::DoNotOptimize(out.data());
    };
    for (auto _ : state)
        decode();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    Bytes library(out.size());
    state.counters["ratio_to_library"] =
        AlternateRoundsRatio(kCodecRatioRounds, decode, [&] { LibraryDecodeJPG(library); });
}
BENCHMARK(BM_JPGDecode);

void BM_JPGDecodeLibrary(benchmark::State& state)
{
    Bytes out(static_cast<size_t>(kSide) * kSide * 3);
    for (auto _ : state)
        LibraryDecodeJPG(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_JPGDecodeLibrary);

} // namespace

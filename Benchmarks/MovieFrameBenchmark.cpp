// The movie frame conversion per frame: 4:2:0 YCbCr into the texture's RGBA
// rows, bottom-up, at 320 x 240 and 640 x 480, with and without the colour
// key. At 30 frames per second a frame has 33 ms; the player thread also
// decodes in that time.
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
void MovieFrame_Convert(benchmark::State& state)
{
    const uint32_t width = static_cast<uint32_t>(state.range(0)), height = width * 3 / 4;
    const bool keyed = state.range(1) != 0;
    std::mt19937 random(11);
    std::vector<uint8_t> y(width * height), cb(width * height / 4), cr(width * height / 4);
    for (std::vector<uint8_t>* plane : {&y, &cb, &cr})
        for (uint8_t& b : *plane)
            b = static_cast<uint8_t>(random());
    const MOVMovie::Plane planes[3] = {{y.data(), static_cast<int32_t>(width)},
                                       {cb.data(), static_cast<int32_t>(width / 2)},
                                       {cr.data(), static_cast<int32_t>(width / 2)}};
    uint32_t textureWidth = 1;
    while (textureWidth < width)
        textureWidth <<= 1;
    std::vector<uint8_t> frame(textureWidth * 512 * 4);
    for (auto _ : state)
    {
        MOVMovie::ConvertFrame(planes, 1, 1, 0, 0, width, height, frame.data(), textureWidth, 4, false, keyed,
                               0x00FF0010u);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(MovieFrame_Convert)->Args({320, 0})->Args({320, 1})->Args({640, 0})->Args({640, 1});

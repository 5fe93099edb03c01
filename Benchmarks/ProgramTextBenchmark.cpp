// Cost of a program stage's source on a stage-cache miss: assembling the
// generic text and translating it to GLSL ES, against the driver's compile
// of the same GLSL text (the step the source feeds), for a plain key and a
// lit, normal-mapped key. The source should be a small fraction of it; that
// fraction comes from the two in alternate rounds.
#include "BenchmarkRatio.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

using namespace Orrery::EngineCore;

namespace {

struct BenchKey
{
    uint32_t low, high;
};
const int kProgramTextRatioRounds = 30;
const BenchKey kProgramBenchKeys[] = {
    {0x101, 0},
    {0x101 | (1u << 8) | (1u << 9) | (1u << 14) | (1u << 15) | (1u << 17), 2 | (2 << 3)},
};

GFXDevice* MakeProgramDevice()
{
    GFXDevice* device = Memory::New<GFXDevice>(kMemCategoryNone);
    device->SetCapabilities(false, true, true);
    device->SetTextureUnits(8);
    device->SetMaxVertexUniformVectors(128);
    return device;
}

void ProgramText_AssembleAndTranslate(benchmark::State& state)
{
    GFXDevice* device = MakeProgramDevice();
    const BenchKey& key = kProgramBenchKeys[state.range(0)];
    for (auto _ : state)
    {
        const char* text =
            device->BuildGenericFragmentProgramText(key.low, key.high, GFXDevice::kFragmentProgramFeaturesGLES2);
        benchmark::DoNotOptimize(device->TranslateProgramTextToGLSL(key.low, key.high, text));
    }
    Memory::Delete(device);
}
BENCHMARK(ProgramText_AssembleAndTranslate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void ProgramText_DriverCompile(benchmark::State& state)
{
    Orrery::Platform::HostGLContext::Install();
    GLESWindow* window = GLESWindow::IsAvailable() ? GLESWindow::Create(2, 8, 8) : nullptr;
    if (!window)
    {
        state.SkipWithError("no OpenGL ES 2.0 context");
        Orrery::Platform::HostGLContext::Uninstall();
        return;
    }
    GFXDevice* device = MakeProgramDevice();
    const BenchKey& key = kProgramBenchKeys[state.range(0)];
    const char* text =
        device->BuildGenericFragmentProgramText(key.low, key.high, GFXDevice::kFragmentProgramFeaturesGLES2);
    std::string glsl = device->TranslateProgramTextToGLSL(key.low, key.high, text);
    // A different comment each time: the driver keeps compiled texts by
    // their source, also on disk across runs, and would otherwise skip the
    // work; the clock at start keeps one run's texts apart from another's.
    const std::string run = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    uint32_t serial = 0;
    auto compile = [&] {
        std::string unique = "// " + run + " " + std::to_string(++serial) + "\n" + glsl;
        const char* source = unique.c_str();
        GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint status = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        benchmark::DoNotOptimize(status);
        glDeleteShader(shader);
    };
    for (auto _ : state)
        compile();
    // The source's cost over the compile's.
    state.counters["source_ratio_to_compile"] = AlternateRoundsRatio(
        kProgramTextRatioRounds,
        [&] {
            const char* assembled =
                device->BuildGenericFragmentProgramText(key.low, key.high, GFXDevice::kFragmentProgramFeaturesGLES2);
            benchmark::DoNotOptimize(device->TranslateProgramTextToGLSL(key.low, key.high, assembled));
        },
        compile);
    Memory::Delete(device);
    GLESWindow::Destroy(window);
    Orrery::Platform::HostGLContext::Uninstall();
}
BENCHMARK(ProgramText_DriverCompile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

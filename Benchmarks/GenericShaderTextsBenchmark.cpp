// Mesa compile and link time of the hand-written generic stage texts against
// the translated assembled texts of the same keys, summed over every key
// with a hand-written text: the saving the tables exist for on each program
// cache miss. Both sides link each stage with the same partner stage,
// compiled once; translation itself is outside the timing. The batches run
// interleaved so that machine load falls on both alike; the counter
// ratio_to_translated is hand-written time over translated time. Mesa's
// shader cache is off for the run, or every repeat would be a cache hit.
#include "../Tests/Support/GenericShaderKeys.h"
#include "BenchmarkDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Partners that declare every generic varying a stage may meet.
const char kPartnerFragmentText[] = "precision mediump float;\n"
                                    "varying lowp vec4 vColor;\n"
                                    "void main() { gl_FragColor = vColor; }\n";

std::string PartnerVertexText(bool projective)
{
    const std::string coordinate = projective ? "vec4" : "vec2";
    std::string text = "attribute highp vec4 aPosition;\n"
                       "varying lowp vec4 vColor;\n"
                       "varying mediump float vFogCoord;\n"
                       "varying mediump vec4 vNormal;\n"
                       "varying mediump vec4 vTangent;\n"
                       "varying highp vec4 vEyePos;\n";
    for (int set = 0; set < 4; ++set)
        text += "varying highp " + coordinate + " vTexCoord" + std::to_string(set) + ";\n";
    text += "void main()\n{\n    gl_Position = aPosition;\n    vColor = aPosition;\n    vFogCoord = aPosition.x;\n"
            "    vNormal = aPosition;\n    vTangent = aPosition;\n    vEyePos = aPosition;\n";
    for (int set = 0; set < 4; ++set)
        text += "    vTexCoord" + std::to_string(set) + " = aPosition." + (projective ? "xyzw" : "xy") + ";\n";
    return text + "}\n";
}

GLuint CompileStage(GLenum kind, const char* text)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

struct StageText
{
    GLenum kind;
    std::string text;
    GLuint partner;
};

struct GenericTextsBench
{
    Kernel* kernel = Kernel::GetInstance();
    std::vector<StageText> handWritten, translated;
    GLuint partners[3] = {};
    bool ready = false;
    bool hadCacheSetting = false;
    std::string cacheSetting;

    GenericTextsBench()
    {
        const char* cache = std::getenv("MESA_SHADER_CACHE_DISABLE");
        hadCacheSetting = cache != nullptr;
        if (cache)
            cacheSetting = cache;
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        GFXDevice* device = StartBenchmarkDevice(kernel);
        if (!device)
            return;
        partners[0] = CompileStage(GL_FRAGMENT_SHADER, kPartnerFragmentText);
        partners[1] = CompileStage(GL_VERTEX_SHADER, PartnerVertexText(false).c_str());
        partners[2] = CompileStage(GL_VERTEX_SHADER, PartnerVertexText(true).c_str());
        for (uint32_t key : kListedVertexKeys)
        {
            handWritten.push_back({GL_VERTEX_SHADER, GFXDevice::GetGenericVertexShaderText(key, 0), partners[0]});
            const std::string program =
                device->BuildGenericVertexProgramText(key, 0, nullptr, GFXDevice::kVertexProgramFeaturesGLES2);
            translated.push_back(
                {GL_VERTEX_SHADER, device->TranslateProgramTextToGLSL(key, 0, program.c_str()), partners[0]});
        }
        for (const ListedFragmentKey& k : kListedFragmentKeys)
        {
            const GLuint partner = (k.low >> 20) & 1 ? partners[2] : partners[1];
            handWritten.push_back(
                {GL_FRAGMENT_SHADER, GFXDevice::GetGenericFragmentShaderText(k.low, k.high), partner});
            const std::string program =
                device->BuildGenericFragmentProgramText(k.low, k.high, GFXDevice::kFragmentProgramFeaturesGLES2);
            translated.push_back(
                {GL_FRAGMENT_SHADER, device->TranslateProgramTextToGLSL(k.low, k.high, program.c_str()), partner});
        }
        ready = true;
    }
    ~GenericTextsBench()
    {
        for (GLuint partner : partners)
            glDeleteShader(partner);
        kernel->Shutdown();
        if (hadCacheSetting)
            setenv("MESA_SHADER_CACHE_DISABLE", cacheSetting.c_str(), 1);
        else
            unsetenv("MESA_SHADER_CACHE_DISABLE");
    }

    // Compiles and links every stage once; false when any fails.
    static bool Batch(const std::vector<StageText>& stages)
    {
        bool built = true;
        for (const StageText& stage : stages)
        {
            GLuint shader = CompileStage(stage.kind, stage.text.c_str());
            GLuint program = glCreateProgram();
            glAttachShader(program, shader);
            glAttachShader(program, stage.partner);
            glBindAttribLocation(program, 0, "aPosition");
            glLinkProgram(program);
            GLint status = GL_FALSE;
            glGetProgramiv(program, GL_LINK_STATUS, &status);
            built = built && status == GL_TRUE;
            glDeleteProgram(program);
            glDeleteShader(shader);
        }
        glFinish();
        return built;
    }
};

void GenericShaderTexts_CompileAndLink(benchmark::State& state)
{
    GenericTextsBench bench;
    if (!bench.ready)
    {
        state.SkipWithError("no OpenGL ES 2.0 device on this machine");
        return;
    }
    bool built = true;
    AlternateRounds timing(2);
    for (auto _ : state)
    {
        state.SetIterationTime(timing.Time(0, [&] { built = GenericTextsBench::Batch(bench.handWritten) && built; }));
        timing.Time(1, [&] { built = GenericTextsBench::Batch(bench.translated) && built; });
    }
    if (!built)
        state.SkipWithError("a stage did not compile or link");
    state.counters["stages"] = static_cast<double>(bench.handWritten.size());
    state.counters["translated_ms"] = timing.Median(1) * 1000.0;
    state.counters["ratio_to_translated"] = timing.Ratio(0, 1);
}
BENCHMARK(GenericShaderTexts_CompileAndLink)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

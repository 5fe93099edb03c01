// Dynamic fonts on one ES 2.0 window of the host's surfaceless EGL: a glyph
// rasterised into a page against FreeType's own load-and-render of the same
// glyph, run interleaved so that machine load falls on both alike; the bytes
// uploaded per frame while new text streams into a filling 512 x 512 page
// against the bytes of the cells that frame filled; and the line breaking of
// 1,000 glyphs against one width pass over the same glyphs.
#include "BenchmarkDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/UTF8.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {
const char kFontBenchDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

double FontBenchSeconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Code points DejaVu Sans draws: ASCII and Latin from U+00A1 on.
std::vector<uint32_t> FontBenchCodePoints(uint32_t count)
{
    std::vector<uint32_t> codePoints;
    for (uint32_t c = 0x21; codePoints.size() < count; ++c)
    {
        if (c < 0x7F || c >= 0xA1)
            codePoints.push_back(c);
    }
    return codePoints;
}

// A dynamic font over DejaVu Sans with pages of 512 x 512, loaded from a file
// in a scratch home folder.
struct FontBench
{
    Kernel* kernel = Kernel::GetInstance();
    GFXFont* font = nullptr;
    std::string data;
    std::string home = (std::filesystem::temp_directory_path() / "lumo-font-bench/").string();

    FontBench()
    {
        if (!StartBenchmarkDevice(kernel))
            return;
        std::ifstream in(kFontBenchDejaVu, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (data.empty())
            return;
        std::filesystem::create_directories(home + "Resources/Fonts");
        std::string file("\x03\x00\x00\x00RkX\x04", 8);
        const uint32_t kind = GFXFont::kKindDynamic | 0xFF00u, flags = 0, size = uint32_t(data.size());
        const uint16_t pageSize = 512;
        const float scale = 1.0f;
        file.append(reinterpret_cast<const char*>(&kind), 4).append(reinterpret_cast<const char*>(&flags), 4);
        file.append(reinterpret_cast<const char*>(&pageSize), 2).append(reinterpret_cast<const char*>(&size), 4);
        file += data;
        file.append(reinterpret_cast<const char*>(&scale), 4);
        std::ofstream(home + "Resources/Fonts/Bench.fnt", std::ios::binary) << file;
        kernel->SetHomeDirectory(String(home.c_str()));
        Resource* r = kernel->GetResourceFactory()->GetResource(kResourceTypeFont, String("Bench"), String(), false);
        font = static_cast<GFXFont*>(r);
        if (font && font->GetPageSize() != 512)
            font->Release(), font = nullptr;
    }
    ~FontBench()
    {
        if (font)
            font->Release();
        kernel->Shutdown();
    }
    FontBench(const FontBench&) = delete;
    FontBench& operator=(const FontBench&) = delete;

    // Empties the pages and the glyph table, then puts the space in slot 1.
    void Restart()
    {
        font->DestroyPages();
        font->SetupDynamicFont();
        font->CacheGlyphs(" ", 1, false);
    }
};

void BM_FontRasteriseGlyph(benchmark::State& state)
{
    FontBench b;
    if (!b.font)
        return state.SkipWithError("no OpenGL ES 2 window or no DejaVu Sans");
    const uint32_t cell = b.font->GetPageSize() / 16;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 ||
        FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(b.data.data()), FT_Long(b.data.size()), 0,
                           &face) != 0 ||
        FT_Set_Char_Size(face, cell * 64, cell * 64, 72, 72) != 0)
        return state.SkipWithError("FreeType cannot open DejaVu Sans");
    // Slots 2 to 254 of the page made by the restart: no page is made or
    // uploaded while timed.
    const std::vector<uint32_t> codePoints = FontBenchCodePoints(253);
    AlternateRounds timing(2);
    for (auto _ : state)
    {
        b.Restart();
        state.SetIterationTime(timing.Time(0, [&] {
            for (uint32_t c : codePoints)
                b.font->AddDynamicGlyph(c);
        }));
        timing.Time(1, [&] {
            for (uint32_t c : codePoints)
                FT_Load_Char(face, c, FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER);
        });
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    const double glyphs = double(codePoints.size());
    state.counters["us_per_glyph"] = timing.Median(0) / glyphs * 1e6;
    state.counters["freetype_us_per_glyph"] = timing.Median(1) / glyphs * 1e6;
    state.counters["ratio_to_freetype"] = timing.Ratio(0, 1);
}
BENCHMARK(BM_FontRasteriseGlyph)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Each frame caches a text of new characters and asks for the filling page's
// texture, as the text draw does; a changed page is uploaded whole.
void BM_FontStreamingPageUpload(benchmark::State& state)
{
    FontBench b;
    if (!b.font)
        return state.SkipWithError("no OpenGL ES 2 window or no DejaVu Sans");
    const uint32_t perFrame = static_cast<uint32_t>(state.range(0));
    const uint32_t cell = b.font->GetPageSize() / 16, bytesPerPixel = b.font->GetPageFormat();
    const uint64_t pageBytes = uint64_t(b.font->GetPageSize()) * b.font->GetPageSize() * bytesPerPixel;
    const std::vector<uint32_t> codePoints = FontBenchCodePoints(254);
    std::vector<std::string> frames;
    for (uint32_t i = 0; i + perFrame <= codePoints.size(); i += perFrame)
    {
        std::string text;
        for (uint32_t k = 0; k < perFrame; ++k)
        {
            unsigned char bytes[8];
            text.append(reinterpret_cast<char*>(bytes), EncodeUTF8(codePoints[i + k], bytes));
        }
        frames.push_back(text);
    }
    uint64_t uploaded = 0, filled = 0, frameCount = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        b.Restart();
        b.font->GetPageTexture(0);
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& text : frames)
        {
            const uint32_t before = b.font->GetNextGlyphSlot();
            b.font->CacheGlyphs(text.data(), uint32_t(text.size()), true);
            const uint32_t added = b.font->GetNextGlyphSlot() - before;
            b.font->GetPageTexture(b.font->GetPageCount() - 1);
            // The page changed, so the whole of it went up.
            uploaded += added ? pageBytes : 0;
            filled += uint64_t(added) * cell * cell * bytesPerPixel;
            ++frameCount;
        }
        const double batch = FontBenchSeconds(start);
        seconds += batch;
        state.SetIterationTime(batch);
    }
    state.counters["bytes_uploaded_per_frame"] = double(uploaded) / double(frameCount);
    state.counters["cell_bytes_per_frame"] = double(filled) / double(frameCount);
    // Floor: a filling page that changed is uploaded whole (all of level 0); the reference counts only its new cells.
    state.counters["ratio_to_cell_bytes"] = filled ? double(uploaded) / double(filled) : 0.0;
    state.counters["us_per_frame"] = seconds / double(frameCount) * 1e6;
}
BENCHMARK(BM_FontStreamingPageUpload)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Words of five letters on lines of 40 glyphs, in a bitmap font of full-cell
// glyphs; the reference is one width pass over the same glyphs.
void BM_FontBreakLines1000Glyphs(benchmark::State& state)
{
    GFXFont* font = Memory::New<GFXFont>(kMemCategoryTextures);
    font->SetBitmap(GFXFont::kKindBitmap, nullptr, nullptr, 1.0f);
    std::string text;
    while (text.size() < 1000)
        text += "abcde ";
    text.resize(1000);
    std::vector<uint16_t> source(2 * text.size() + 1), glyphs(source.size());
    uint32_t count = 0, cursor = GFXFont::kNoCursor;
    font->BuildGlyphString(source.data(), count, text.data(), uint32_t(text.size()), cursor, false);
    uint32_t breaks = 0;
    float width = 0.0f;
    AlternateRounds timing(2);
    for (auto _ : state)
    {
        state.SetIterationTime(timing.Time(0, [&] {
            std::memcpy(glyphs.data(), source.data(), source.size() * sizeof(uint16_t));
            uint32_t n = count, c = GFXFont::kNoCursor;
            bool truncated = false;
            breaks = font->BreakLines(glyphs.data(), n, uint32_t(glyphs.size()), false, 0.0f, 0.0f, 0.025f, 1.0f,
                                      false, truncated, c);
        }));
        timing.Time(1, [&] {
            std::memcpy(glyphs.data(), source.data(), source.size() * sizeof(uint16_t));
            width = font->GetTextWidth(glyphs.data(), false, 0.0f, 0, count);
        });
        benchmark::DoNotOptimize(width);
    }
    font->Release();
    state.counters["line_breaks"] = breaks;
    state.counters["us_per_1000_glyphs"] = timing.Median(0) * 1e6;
    state.counters["width_pass_us"] = timing.Median(1) * 1e6;
    // Floor: breaking measures every word against the line and then writes break codes into the glyph string.
    state.counters["ratio_to_width_pass"] = timing.Ratio(0, 1);
}
BENCHMARK(BM_FontBreakLines1000Glyphs)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
} // namespace

#include "EngineCore/HighLevel/AI/API/AIScriptAPI_PixelMap.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "CacheWriteRecorder.h"
#include "ImageDecodeOracle.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"
#include "ScriptAPIEntryTexts.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"

#include <GLES2/gl2.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Every pixel of the fixture's map at the start, as 0xRRGGBBAA.
const GFXColor kGround = 0x102030FF;

// The script package over a real device, since a pixel map locks only while
// its texture exists: pm is the 16 x 16 map "Canvas", all kGround, uploaded.
class AIScriptAPI_PixelMapTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        Orrery::Platform::HostGLContext::Install();
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        if (!GLESWindow::IsAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine";
        ASSERT_NO_FATAL_FAILURE(OpenGLES2Window());
        m_device = m_kernel->GetGFXDevice();
        m_kernel->SetCacheWriteFileCallback(&CacheWriteRecorder::Write, &m_cache);
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_PixelMap::GetInstance()));
        m_map = Named<GFXPixelMap>(kResourceTypePixelMap, "Canvas");
        ASSERT_TRUE(m_map->SetSize(16, 16));
        ASSERT_TRUE(m_map->Lock());
        const std::vector<uint32_t> pixels(16 * 16, GFXPixelMap::ToStored(kGround));
        m_map->SetPixels(reinterpret_cast<const uint8_t*>(pixels.data()));
        m_map->Unlock(true);
        OpenWithUser();
        SetHandle("pm", AIScriptHost::kHandlePixelMap, m_map);
    }
    void TearDown() override
    {
        if (m_kernel)
            m_kernel->SetCacheWriteFileCallback(nullptr, nullptr);
        ScriptAPIFixture::Test::TearDown();
        Orrery::Platform::HostGLContext::Uninstall();
    }
    GFXColor At(uint32_t x, uint32_t y) const { return GFXPixelMap::FromStored(m_map->GetPixels()[y * 16 + x]); }

    // The map's texture as 0xRRGGBBAA, read through a framebuffer over it.
    std::vector<GFXColor> TexturePixels()
    {
        GFXTexture* depth = Memory::New<GFXTexture>(kMemCategoryTextures);
        uint32_t fbo = 0;
        std::vector<uint8_t> read(16 * 16 * 4, 0);
        if (depth->CreateDepth16(16, 16, 1, GFXTexture::kKindRenderbuffer, 0, 0, nullptr, 0, 1) &&
            m_device->CreateTextureFBO(m_map->GetTexture(), depth, 0, fbo) && m_device->BindTextureFBO(fbo))
        {
            glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
            m_device->UnbindTextureFBO();
            m_device->DestroyTextureFBO(fbo);
        }
        depth->Release();
        std::vector<GFXColor> colors;
        for (size_t i = 0; i < read.size(); i += 4)
            colors.push_back(GFXColor(read[i]) << 24 | GFXColor(read[i + 1]) << 16 | GFXColor(read[i + 2]) << 8 |
                             read[i + 3]);
        return colors;
    }

    GFXDevice* m_device = nullptr;
    GFXPixelMap* m_map = nullptr;
    CacheWriteRecorder m_cache;
};

TEST(AIScriptAPI_PixelMapEntriesTest, EntriesAndConstants)
{
    const AIScriptAPI_PixelMap& package = AIScriptAPI_PixelMap::GetInstance();
    EXPECT_EQ(ScriptAPIEntryTexts::FunctionNames(package),
              "getWidth getHeight lock unlock setPixel getPixel createBrushFromTexture createBrushFromRectangle "
              "destroyBrush getBrushCount getBrushOrigin setBrushOrigin getBrushWidth getBrushHeight setPenColor "
              "setPenBrush setPenMode setFillColor setFillBrush setFillMode setBlendMode drawPoint drawLine "
              "drawRectangle saveToTexture getResourceHandle");
    EXPECT_EQ(ScriptAPIEntryTexts::FunctionNames(package, true), "");
    EXPECT_EQ(ScriptAPIEntryTexts::Constants(package),
              "kPenModeNone=0 kPenModeSolid=1 kPenModeBrush=2 kFillModeNone=0 kFillModeSolid=1 kFillModeBrush=2 "
              "kBlendModeDecal=0 kBlendModeReplace=1");
    EXPECT_STREQ(ScriptAPIEntryTexts::Find(package, "setPixel")->arguments,
                 "hPixelMap, nX, nY, nRed, nGreen, nBlue, nAlpha");
    EXPECT_STREQ(ScriptAPIEntryTexts::Find(package, "getPixel")->returns, "nRed, nGreen, nBlue, nAlpha");
}

TEST_F(AIScriptAPI_PixelMapTest, ScriptFileChecks)
{
    // 2 x 1, 24 bits, stored B, G, R: (1, 2, 3) then (4, 5, 6).
    std::string tga(18, '\0');
    tga[2] = 2, tga[12] = 2, tga[14] = 1, tga[16] = 24;
    tga += std::string("\x03\x02\x01\x06\x05\x04", 6);
    WriteHomeFile("Resources/Textures/Stamp.tga", tga);
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPIPixelMap.lua");
    EXPECT_GT(outcome.checks, 40);
    EXPECT_EQ(outcome.failures, std::vector<std::string>());
}

// Colour words: each number truncated to a signed integer and or-ed into
// its byte, so values outside 0..255 run into the neighbouring channels.
TEST_F(AIScriptAPI_PixelMapTest, ColourNumbersAreOredIntoOneWord)
{
    const struct
    {
        const char* numbers;
        GFXColor word;
    } cases[] = {
        {"1, 2, 3, 4", 0x01020304},
        {"0, 256, 0, 255", 0x010000FF},   // green's ninth bit lands in red
        {"255.9, 0.99, 16.5, 128", 0xFF001080},
        {"0, 0, 0, -1", 0xFFFFFFFF},      // -1 sets every bit
        {"0/0, 0, 0, 255", 0x000000FF},   // NaN reads 0
        {"'18', 0, nil, 1", 0x12000001},  // texts holding numbers read as numbers
    };
    for (const auto& c : cases)
    {
        Run(std::string("pixelmap.setPenColor(pm, ") + c.numbers + ") pixelmap.setFillColor(pm, " + c.numbers + ")");
        EXPECT_EQ(m_map->GetPenColor(), c.word) << c.numbers;
        EXPECT_EQ(m_map->GetFillColor(), c.word) << c.numbers;
    }
    // Modes keep the low byte of the integer: 258 is the brush pen, 256 none.
    Run("pixelmap.setPenMode(pm, 258) pixelmap.setFillMode(pm, 257.5) pixelmap.setBlendMode(pm, 261)");
    EXPECT_EQ(m_map->GetPenMode(), GFXPixelMap::kPenModeBrush);
    EXPECT_EQ(m_map->GetFillMode(), GFXPixelMap::kFillModeSolid);
    EXPECT_EQ(m_map->GetBlendMode(), GFXPixelMap::kBlendModeRemoveAlpha);
    Run("pixelmap.setPenMode(pm, 256)");
    EXPECT_EQ(m_map->GetPenMode(), GFXPixelMap::kPenModeNone);
}

// A one-pixel line writes the pen through the blend mode; each mode against
// its integer formula, on pairs of destination and source.
TEST_F(AIScriptAPI_PixelMapTest, LinesBlendThroughEachModeByItsFormula)
{
    auto channel = [](GFXColor c, int i) { return int(c >> (24 - 8 * i) & 0xFF); };
    auto make = [](int r, int g, int b, int a) { return GFXColor(r) << 24 | GFXColor(g) << 16 | GFXColor(b) << 8 | GFXColor(a); };
    auto expected = [&](int mode, GFXColor d, GFXColor s) -> GFXColor {
        int o[4];
        const int sa = channel(s, 3), da = channel(d, 3);
        for (int i = 0; i < 4; ++i)
        {
            const int dc = channel(d, i), sc = channel(s, i);
            switch (mode)
            {
            case 1: o[i] = sc; break;
            case 2: o[i] = int(float(dc) / 255.0f * (float(sc) / 255.0f) * 255.0f); break;
            case 3: o[i] = std::min(dc + sc, 255); break;
            default:
                if (sa == 0)
                    return d;
                o[i] = i == 3 ? da : (sa == 255 ? sc : dc - sa * (dc - sc) / 255);
                if (i == 3 && mode == 4)
                    o[i] = sa == 255 ? 255 : std::min(da + sa, 255);
                if (i == 3 && mode == 5)
                    o[i] = sa == 255 ? 0 : std::max(da - sa, 0);
            }
        }
        return make(o[0], o[1], o[2], o[3]);
    };
    const std::pair<GFXColor, GFXColor> pairs[] = {
        {0x0AC82864, 0x6E00F080}, // mixed channels, half-transparent source
        {0xFFFFFFFF, 0x00000001}, // nearly transparent black over white
        {0x80808080, 0x40C0FFFF}, // opaque source
        {0x10203000, 0xF0E0D000}, // transparent source over transparent destination
        {0xC8C8C8C8, 0x64646464}, // sums past 255
    };
    Run("pixelmap.lock(pm)");
    for (int mode = 0; mode <= 5; ++mode)
    {
        for (const auto& pair : pairs)
        {
            const GFXColor d = pair.first, s = pair.second;
            const std::string rgba = std::to_string(channel(s, 0)) + ", " + std::to_string(channel(s, 1)) + ", " +
                                     std::to_string(channel(s, 2)) + ", " + std::to_string(channel(s, 3));
            const std::string drgba = std::to_string(channel(d, 0)) + ", " + std::to_string(channel(d, 1)) + ", " +
                                      std::to_string(channel(d, 2)) + ", " + std::to_string(channel(d, 3));
            Run("pixelmap.setPixel(pm, 5, 6, " + drgba + ") pixelmap.setBlendMode(pm, " + std::to_string(mode) +
                ") pixelmap.setPenColor(pm, " + rgba + ") pixelmap.drawLine(pm, 5, 6, 5, 6)");
            EXPECT_EQ(At(5, 6), expected(mode, d, s)) << "mode " << mode << " d " << std::hex << d << " s " << s;
        }
    }
    EXPECT_EQ(At(5, 5), kGround);
    EXPECT_EQ(At(6, 6), kGround);
}

// The file name decides the format: a name without a three-letter extension
// (short ones included) becomes a TGA; other extensions than tga and jpg fail.
TEST_F(AIScriptAPI_PixelMapTest, SaveToTextureNamesTheCacheFile)
{
    Run("pixelmap.lock(pm) pixelmap.setPixel(pm, 1, 0, 255, 0, 0, 255) pixelmap.unlock(pm)");
    const struct
    {
        const char* name;
        bool ok;
        const char* stored;
        const char* format;
    } cases[] = {
        {"x", true, "x.tga", "TGA"},         {"ab", true, "ab.tga", "TGA"},
        {"Shot", true, "Shot.tga", "TGA"},   {"Photo.JPG", true, "Photo.JPG", "JPEG"},
        {"Copy.tga", true, "Copy.tga", "TGA"}, {".PNG", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
    };
    for (const auto& c : cases)
    {
        m_cache.files.clear();
        EXPECT_EQ(Result(std::string("pixelmap.saveToTexture(pm, '") + c.name + "')"), c.ok ? "true" : "false")
            << c.name;
        if (!c.ok)
        {
            EXPECT_TRUE(m_cache.files.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(m_cache.files.size(), 1u) << c.name;
        EXPECT_EQ(m_cache.files[0].first, std::string("Resources/Textures/") + c.stored);
        ImageDecodeOracle::Image image;
        ASSERT_TRUE(ImageDecodeOracle::Decode(m_cache.files[0].second.data(), m_cache.files[0].second.size(), image))
            << c.name;
        EXPECT_EQ(image.format, c.format);
        ASSERT_EQ(image.width, 16);
        if (image.format == "TGA")
        {
            // Row 0 of the map is the image's bottom row.
            EXPECT_EQ((std::vector<uint8_t>(image.Pixel(1, 15), image.Pixel(1, 15) + 4)),
                      (std::vector<uint8_t>{255, 0, 0, 255}));
            EXPECT_EQ((std::vector<uint8_t>(image.Pixel(8, 8), image.Pixel(8, 8) + 4)),
                      (std::vector<uint8_t>{0x10, 0x20, 0x30, 255}));
        }
        else
        {
            EXPECT_NEAR(image.Pixel(8, 8)[2], 0x30, 8);
        }
    }
    EXPECT_FALSE(m_map->IsLocked());
}

// The save relocked a map the script had locked, so later writes still
// landed: it ends the script's lock with an upload.
TEST_F(AIScriptAPI_PixelMapTest, SaveToTextureEndsTheScriptsLock)
{
    Run("pixelmap.lock(pm) pixelmap.setPixel(pm, 1, 1, 255, 0, 0, 255)");
    EXPECT_EQ(Result("pixelmap.saveToTexture(pm, 'Saved')"), "true");
    EXPECT_FALSE(m_map->IsLocked());
    EXPECT_EQ(TexturePixels()[1 * 16 + 1], 0xFF0000FFu) << "uploaded as it unlocked";
    Run("pixelmap.setPixel(pm, 2, 2, 0, 255, 0, 255)");
    EXPECT_EQ(At(2, 2), kGround);
}

// Only a loaded map of exactly that name gives a handle, and asking loads
// nothing nor keeps a reference.
TEST_F(AIScriptAPI_PixelMapTest, ResourceHandlesOnlyForLoadedMaps)
{
    WriteHomeFile("Resources/PixelMaps/OnDisk.pmp", "");
    const uint32_t references = m_map->GetReferenceCount();
    Run("canvas = pixelmap.getResourceHandle('Canvas')");
    EXPECT_EQ(m_map->GetReferenceCount(), references);
    EXPECT_EQ(Result("pixelmap.getWidth(canvas)"), "16");
    Run("pixelmap.setPenColor(canvas, 1, 2, 3, 4)");
    EXPECT_EQ(m_map->GetPenColor(), 0x01020304u);

    EXPECT_EQ(Result("pixelmap.getResourceHandle('OnDisk')"), "nil");
    EXPECT_FALSE(m_factory->IsResourceLoaded(kResourceTypePixelMap, String("OnDisk"), String()));
    // Not completed with the model's folders, nor matched in part.
    for (const char* name : {"canvas", "Canva", "Canvas ", ""})
        EXPECT_EQ(Result(std::string("pixelmap.getResourceHandle('") + name + "')"), "nil") << name;
}

// Unlock sends the image to the texture; nothing goes up while nothing changed.
TEST_F(AIScriptAPI_PixelMapTest, UnlockUploadsChangesToTheTexture)
{
    ASSERT_EQ(TexturePixels(), std::vector<GFXColor>(256, kGround));
    // Behind the map's back: not marked as changed, so not sent.
    const_cast<uint32_t*>(m_map->GetPixels())[0] = GFXPixelMap::ToStored(0x01010101);
    EXPECT_EQ(Result("pixelmap.lock(pm)"), "true");
    Run("pixelmap.unlock(pm)");
    EXPECT_EQ(TexturePixels()[0], kGround);

    Run("pixelmap.lock(pm) pixelmap.setPixel(pm, 3, 2, 200, 150, 100, 255)");
    EXPECT_EQ(TexturePixels()[2 * 16 + 3], kGround) << "the texture changes only at unlock";
    Run("pixelmap.unlock(pm)");
    const std::vector<GFXColor> pixels = TexturePixels();
    EXPECT_EQ(pixels[2 * 16 + 3], 0xC89664FFu);
    EXPECT_FALSE(m_map->IsLocked());
    EXPECT_EQ(Result("pixelmap.getPixel(pm, 3, 2)"), "200");
}

} // namespace

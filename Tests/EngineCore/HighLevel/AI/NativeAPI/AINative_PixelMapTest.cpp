// The pixel map natives through the native table, over a real device: a map
// locks only while its texture exists.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GLES/GLESWindow.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "CacheWriteRecorder.h"
#include "NativeFixture.h"
#include "Platform/Linux/Host/Display/HostGLContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// Runs the pixel map natives by name against a real 16 x 16 map and checks both what they return
// and what lands in the map's memory. The fixture brings up a GL context, a kernel and a window,
// then fills and uploads the map, so each test starts from an unlocked map of one known colour.
// Scripted calls go through Call, which gives results as text, or CallNative where the raw result
// values matter. Writes take effect only between lock and unlock, and several tests try the same
// write on both sides of that line.
const GFXColor kGround = 0x102030FF;

// "Canvas": 16 x 16, all kGround, uploaded.
class AINative_PixelMapTest : public NativeFixture::Test
{
protected:
    void SetUp() override
    {
        Orrery::Platform::HostGLContext::Install();
        NativeFixture::Test::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the code below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        if (!GLESWindow::IsAvailable())
            GTEST_SKIP() << "no EGL display can be created on this machine";
        ASSERT_NO_FATAL_FAILURE(OpenGLES2Window());
        // The kernel gets the address of m_cache, a member of this fixture, and so must let go of
        // it before the fixture dies; TearDown clears the callback for that reason.
        m_kernel->SetCacheWriteFileCallback(&CacheWriteRecorder::Write, &m_cache);
        m_map = Named<GFXPixelMap>(kResourceTypePixelMap, "Canvas");
        ASSERT_TRUE(m_map->SetSize(16, 16));
        ASSERT_TRUE(m_map->Lock());
        // Pixel memory does not hold GFXColor values as they are, so the fill is converted with
        // ToStored, and At converts back when reading.
        const std::vector<uint32_t> pixels(16 * 16, GFXPixelMap::ToStored(kGround));
        m_map->SetPixels(reinterpret_cast<const uint8_t*>(pixels.data()));
        m_map->Unlock(true);
        Begin();
    }
    // Runs even when SetUp skipped or failed early, hence the null check on the kernel. The order
    // mirrors SetUp: the GL context was installed before the base fixture was set up and is
    // uninstalled after it is torn down.
    void TearDown() override
    {
        if (m_kernel)
            m_kernel->SetCacheWriteFileCallback(nullptr, nullptr);
        NativeFixture::Test::TearDown();
        Orrery::Platform::HostGLContext::Uninstall();
    }
    Value Map() { return Handle(AIScriptHost::kHandlePixelMap, m_map); }
    // Reads the map's memory directly, without a native or a lock, so it can also show that a
    // refused write changed nothing. The row width is fixed at 16 and there is no bounds check:
    // At(2, 3) reads element 50.
    GFXColor At(uint32_t x, uint32_t y) const { return GFXPixelMap::FromStored(m_map->GetPixels()[y * 16 + x]); }

    GFXPixelMap* m_map = nullptr;
    CacheWriteRecorder m_cache;
};

TEST_F(AINative_PixelMapTest, PixelsAreWrittenOnlyWhileLockedAndReadBackInBounds)
{
    Call("pixelmap.setPixel", {Map(), Number(1), Number(1), Number(1), Number(2), Number(3), Number(4)});
    EXPECT_EQ(At(1, 1), kGround);
    EXPECT_EQ(Call("pixelmap.lock", {Map()}), "true");
    // Each case gives the arguments as a script passes them, the pixel expected to change and its
    // packed value, red in the top byte and alpha in the lowest. Channels are shifted into place
    // without being clamped: blue 256 shifted by 8 is 0x10000, which is green 1, while red 256
    // shifted by 24 falls off the 32 bits.
    struct Case
    {
        float x, y, r, g, b, a;
        uint32_t atX, atY;
        GFXColor stored;
    } cases[] = {
        {2, 3, 10, 20, 30, 40, 2, 3, 0x0A141E28},
        {-3, 4, 1, 2, 3, 4, 0, 4, 0x01020304},       // not above 0: column 0
        {5.9f, 5, 0, 0, 256, 255, 5, 5, 0x000100FF}, // blue's ninth bit lands in green
        {6, 6, 256, 0, 0, 255, 6, 6, 0x000000FF},    // red's ninth bit is lost
    };
    for (const Case& c : cases)
    {
        Call("pixelmap.setPixel", {Map(), Number(c.x), Number(c.y), Number(c.r), Number(c.g), Number(c.b), Number(c.a)});
        EXPECT_EQ(At(c.atX, c.atY), c.stored) << c.x << "," << c.y;
    }
    EXPECT_EQ(Call("pixelmap.getPixel", {Map(), Number(2), Number(3)}), "10,20,30,40");
    // Column 16 is one past the last. A read out of bounds gives four nils, where the write at x =
    // -3 was moved to column 0.
    EXPECT_EQ(Call("pixelmap.getPixel", {Map(), Number(16), Number(0)}), "nil,nil,nil,nil");
    Call("pixelmap.unlock", {Map()});
    EXPECT_FALSE(m_map->IsLocked());
    EXPECT_EQ(Call("pixelmap.getWidth", {Map()}), "16");
    EXPECT_EQ(Call("pixelmap.getHeight", {Map()}), "16");
}

// The save relocked a map the script had locked.
TEST_F(AINative_PixelMapTest, SaveToTextureEndsTheScriptsLock)
{
    Call("pixelmap.lock", {Map()});
    EXPECT_EQ(Call("pixelmap.saveToTexture", {Map(), Text("Saved")}), "true");
    EXPECT_FALSE(m_map->IsLocked());
    // The save has already ended the lock, so this write is dropped and the pixel keeps the ground
    // colour. A script has to lock again after saving.
    Call("pixelmap.setPixel", {Map(), Number(2), Number(2), Number(0), Number(255), Number(0), Number(255)});
    EXPECT_EQ(At(2, 2), kGround);
}

TEST_F(AINative_PixelMapTest, PixelMemoryRoundTripsThroughTheCallersAddress)
{
    std::vector<uint8_t> bytes(16 * 16 * 4);
    // The values wrap at 256, so byte 37 is 259 - 256 = 3. Neighbouring bytes differ, which makes
    // a swapped channel or shifted row show up in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    // The native takes a raw memory address in a handle value, so the number is built first and
    // its handle field is then overwritten with the buffer's address. The buffer must hold all 16
    // * 16 * 4 bytes.
    Value address = HandleNumber(0);
    address.handle = reinterpret_cast<uintptr_t>(bytes.data());
    Call("pixelmap.setPixels", {Map(), address});
    EXPECT_EQ(At(0, 0), kGround); // not locked
    Call("pixelmap.lock", {Map()});
    Call("pixelmap.setPixels", {Map(), address});
    CallNative("pixelmap.getPixels", {Map()});
    ASSERT_EQ(m_returned, 1);
    ASSERT_EQ(m_results[0].type, Value::kTypeHandle);
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(m_results[0].handle));
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + bytes.size()), bytes);
    int notAMap = 0;
    // A live pointer under the wrong handle type is refused, and the native then returns no values
    // at all rather than a nil.
    CallNative("pixelmap.getPixels", {Handle(AIScriptHost::kHandleTable, &notAMap)});
    EXPECT_EQ(m_returned, 0);
}

TEST_F(AINative_PixelMapTest, BrushesModesAndDrawing)
{
    // The corners come in reverse order and both count as part of the brush: from 5 to 2 is 4
    // columns, from 4 to 1 is 4 rows.
    EXPECT_EQ(Call("pixelmap.createBrushFromRectangle", {Map(), Text("b"), Number(5), Number(4), Number(2), Number(1)}),
              "true");
    EXPECT_EQ(Call("pixelmap.getBrushWidth", {Map(), Text("b")}), "4");
    EXPECT_EQ(Call("pixelmap.getBrushHeight", {Map(), Text("b")}), "4");
    Call("pixelmap.setBrushOrigin", {Map(), Text("b"), Number(9), Number(2)});
    // The origin is held inside the 4 x 4 brush: 9 becomes 3, the last column, and 2 stays.
    EXPECT_EQ(Call("pixelmap.getBrushOrigin", {Map(), Text("b")}), "3,2");
    EXPECT_EQ(Call("pixelmap.getBrushCount", {Map()}), "1");
    EXPECT_EQ(Call("pixelmap.createBrushFromTexture", {Map(), Text("t"), Text("")}), "false");
    EXPECT_EQ(Call("pixelmap.getBrushOrigin", {Map(), Text("none")}), "nil,nil");
    EXPECT_EQ(Call("pixelmap.getBrushWidth", {Map(), Text("none")}), "nil");
    Call("pixelmap.destroyBrush", {Map(), Text("b")});
    EXPECT_EQ(Call("pixelmap.getBrushCount", {Map()}), "0");

    Call("pixelmap.setPenMode", {Map(), Number(258)});
    // Only the low byte of the mode is kept: 258 - 256 = 2.
    EXPECT_EQ(m_map->GetPenMode(), 2);
    Call("pixelmap.setPenMode", {Map(), Number(1)});
    Call("pixelmap.setBlendMode", {Map(), Number(1)});
    Call("pixelmap.setPenColor", {Map(), Number(255), Number(0), Number(0), Number(255)});
    Call("pixelmap.drawLine", {Map(), Number(0), Number(0), Number(3), Number(0)});
    EXPECT_EQ(At(2, 0), kGround); // not locked
    Call("pixelmap.lock", {Map()});
    Call("pixelmap.drawLine", {Map(), Number(0), Number(0), Number(3), Number(0)});
    EXPECT_EQ(At(2, 0), 0xFF0000FFu);
    Call("pixelmap.setFillMode", {Map(), Number(1)});
    Call("pixelmap.setFillColor", {Map(), Number(0), Number(255), Number(0), Number(255)});
    Call("pixelmap.drawRectangle", {Map(), Number(8), Number(8), Number(12), Number(12)});
    EXPECT_EQ(At(10, 10), 0x00FF00FFu);
    // The outline takes the pen colour and the inside the fill colour: (8, 10) lies on the left
    // edge, (10, 10) within.
    EXPECT_EQ(At(8, 10), 0xFF0000FFu);
    Call("pixelmap.drawPoint", {Map(), Number(15), Number(15)});
    EXPECT_EQ(At(15, 15), 0xFF0000FFu);
}

TEST_F(AINative_PixelMapTest, SavingNamesTheCacheFileAndHandlesFindOnlyLoadedMaps)
{
    EXPECT_EQ(Call("pixelmap.saveToTexture", {Map(), Text("x")}), "true");
    EXPECT_EQ(Call("pixelmap.saveToTexture", {Map(), Text("x.jpg")}), "true");
    EXPECT_EQ(Call("pixelmap.saveToTexture", {Map(), Text("x.png")}), "false");
    // The refused .png wrote nothing, so just two files were recorded. A name without an extension
    // gets .tga, while .jpg is kept.
    ASSERT_EQ(m_cache.files.size(), 2u);
    EXPECT_EQ(m_cache.files[0].first, "Resources/Textures/x.tga");
    EXPECT_EQ(m_cache.files[1].first, "Resources/Textures/x.jpg");

    const std::vector<std::string> found = CallNative("pixelmap.getResourceHandle", {Text("Canvas")});
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(m_results[0].type, Value::kTypeHandle);
    // The text form of a handle cannot show which map it names, so the raw result is read back as
    // an argument and compared by pointer.
    EXPECT_EQ(AINativeArguments(1, m_results).HandleAs<GFXPixelMap>(0, AIScriptHost::kHandlePixelMap), m_map);
    EXPECT_EQ(Call("pixelmap.getResourceHandle", {Text("NotLoaded")}), "nil");
}

TEST_F(AINative_PixelMapTest, BadHandlesGiveTheDefaults)
{
    const struct
    {
        const char* name;
        std::string defaults;
    } natives[] = {
        {"pixelmap.getWidth", "nil"},           {"pixelmap.getHeight", "nil"},
        {"pixelmap.lock", "false"},             {"pixelmap.getPixel", "nil,nil,nil,nil"},
        {"pixelmap.getPixels", ""},             {"pixelmap.saveToTexture", "false"},
        {"pixelmap.getBrushCount", "0"},        {"pixelmap.getBrushOrigin", "nil,nil"},
        {"pixelmap.getBrushWidth", "nil"},      {"pixelmap.createBrushFromRectangle", "false"},
        {"pixelmap.createBrushFromTexture", "false"},
    };
    for (const auto& native : natives)
        ExpectBadHandlesGive(native.name, {Map(), Text("b"), Number(0), Number(0), Number(3), Number(3)}, 0,
                             native.defaults);
    // Without the lock a write would be dropped anyway, and the unchanged pixel would prove
    // nothing about the handle check.
    m_map->Lock();
    ExpectBadHandlesGive("pixelmap.setPixel", {Map(), Number(0), Number(0), Number(1), Number(2), Number(3), Number(4)},
                         0, "");
    ExpectBadHandlesGive("pixelmap.drawRectangle", {Map(), Number(0), Number(0), Number(5), Number(5)}, 0, "");
    EXPECT_EQ(At(0, 0), kGround);
    EXPECT_TRUE(m_map->IsLocked());
}

} // namespace

/*
 * Draws into pixel maps on a GLES2 device and compares the stored 32-bit pixels, the dirty
 * rectangle, the uploaded texture and the saved files with expected values. Drawing needs a locked
 * map: writes go to the map's pixels and widen the dirty rectangle, and Unlock(true) uploads them
 * and empties that rectangle. Colours passed to the drawing calls are 0xRRGGBBAA, while SetPixels,
 * CopyPixels and WritePixel take the stored order, which ToStored produces. Row 0 is the bottom
 * row of the image. NewMap hands out maps already locked and filled, so tests that need a clean
 * dirty rectangle unlock with upload and lock again first.
 */
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "GLESFixture.h"
#include "CacheWriteRecorder.h"
#include "ImageDecodeOracle.h"

#include <GLES2/gl2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Holds (x, y) pairs, so comparisons ignore the order in which pixels were drawn and show only
// which ones were touched.
typedef std::set<std::pair<uint32_t, uint32_t>> PixelSet;

class GFXPixelMapTest : public GLESFixture::Test
{
protected:
    void SetUp() override
    {
        GLESFixture::Test::SetUp();
        // A skip in the base SetUp returns here rather than ending the test, and the lines below
        // need what the base would have set up.
        if (IsSkipped())
            return;
        ASSERT_NE(MakeMainWindow(GFXDevice::kDriverTypeGLES2, 16, 16), nullptr);
        m_device = m_kernel->GetGFXDevice();
        ASSERT_TRUE(m_device->LogDriverInfos());
        // Files written by SaveToTexture reach m_cache, where tests read their names and bytes
        // from memory.
        m_kernel->SetCacheWriteFileCallback(&CacheWriteRecorder::Write, &m_cache);
    }
    void TearDown() override
    {
        // m_maps holds one reference for each map, from NewMap or pushed by a test, and gives them
        // back before the base fixture is torn down.
        for (GFXPixelMap* map : m_maps)
            map->Release();
        GLESFixture::Test::TearDown();
    }
    // A locked map of the size whose pixels are all the given stored value.
    GFXPixelMap* NewMap(uint32_t width, uint32_t height, uint32_t fill = 0)
    {
        // The count of maps so far goes into the name, so successive calls give Map0, Map1 and so
        // on without clashing.
        auto* map = static_cast<GFXPixelMap*>(
            m_factory->CreateResource(kResourceTypePixelMap, String(("Map" + std::to_string(m_maps.size())).c_str()), true));
        m_maps.push_back(map);
        EXPECT_TRUE(map->SetSize(width, height));
        EXPECT_TRUE(map->Lock());
        // Sized from the map and not from the arguments, because SetSize may have adjusted them: a
        // request for 5 x 3000 can yield 8 x 2048, and SetPixels reads a full image of the real
        // size.
        std::vector<uint32_t> pixels(static_cast<size_t>(map->GetWidth()) * map->GetHeight(), fill);
        map->SetPixels(reinterpret_cast<const uint8_t*>(pixels.data()));
        return map;
    }
    // Reads the stored value without bounds checks, so x and y must lie inside the map. It works
    // on an unlocked map too.
    static uint32_t At(const GFXPixelMap* map, uint32_t x, uint32_t y) { return map->GetPixels()[y * map->GetWidth() + x]; }
    // The pixels that are no longer the fill value.
    static PixelSet Changed(const GFXPixelMap* map, uint32_t fill)
    {
        PixelSet changed;
        for (uint32_t y = 0; y < map->GetHeight(); ++y)
            for (uint32_t x = 0; x < map->GetWidth(); ++x)
                if (At(map, x, y) != fill)
                    changed.insert({x, y});
        return changed;
    }

    GFXDevice* m_device = nullptr;
    CacheWriteRecorder m_cache;
    std::vector<GFXPixelMap*> m_maps;
};

TEST_F(GFXPixelMapTest, SizesAreKeptBetweenEightAndTheDeviceLimit)
{
    GFXDevice::TextureCaps caps = m_device->GetTextureCaps();
    // Overriding the limit makes the result independent of the machine's driver: width 5 is raised
    // to 8 and height 3000 is cut to 2048.
    caps.maxTextureSize = 2048;
    caps.nonPowerOfTwo = true;
    m_device->SetTextureCaps(caps);
    GFXPixelMap* map = NewMap(5, 3000);
    EXPECT_EQ(map->GetWidth(), 8u);
    EXPECT_EQ(map->GetHeight(), 2048u);
    EXPECT_EQ(map->GetTexture()->GetWidth(), 8u);
    EXPECT_EQ(map->GetTexture()->GetHeight(), 2048u);
    uint16_t x0, y0, x1, y1;
    map->GetDirtyRectangle(x0, y0, x1, y1);
    // NewMap's SetPixels marked the whole image. The second corner is exclusive, so it equals the
    // size and not the last pixel's position.
    EXPECT_EQ((std::vector<uint16_t>{x0, y0, x1, y1}), (std::vector<uint16_t>{0, 0, 8, 2048}));
}

TEST_F(GFXPixelMapTest, DrawingWhileUnlockedChangesNothing)
{
    GFXPixelMap* map = NewMap(8, 8, 0x11223344);
    // Ends the lock without uploading. The pixels stay readable, which the final comparison relies
    // on.
    map->Unlock(false);
    // A solid fill gives DrawRectangle an interior to write as well as an outline, so both paths
    // are shown to respect the missing lock.
    map->SetFillMode(GFXPixelMap::kFillModeSolid);
    map->SetPixel(1, 1, 0xFF0000FF);
    map->WritePixel(0, 0xFFFFFFFF);
    map->DrawPoint(2, 2);
    map->DrawLine(0, 0, 7, 7);
    map->DrawRectangle(0, 0, 7, 7);
    std::vector<uint32_t> block(64, 0);
    map->SetPixels(reinterpret_cast<const uint8_t*>(block.data()));
    map->CopyPixels(reinterpret_cast<const uint8_t*>(block.data()), 8, 8);
    EXPECT_TRUE(Changed(map, 0x11223344).empty());
}

TEST_F(GFXPixelMapTest, WritePixelCombinesThroughEachBlendMode)
{
    // Stored A=100 B=40 G=200 R=10; colour A=128 B=240 G=0 R=110.
    const uint32_t stored = 0x6428C80A, color = 0x80F0006E;
    const struct
    {
        uint8_t mode;
        uint32_t expected;
    } cases[] = {
        {GFXPixelMap::kBlendModeDecal, 0x648C643C}, // d - a x (d - c) / 255, alpha kept
        {GFXPixelMap::kBlendModeAccumulateAlpha, 0xE48C643C},
        {GFXPixelMap::kBlendModeRemoveAlpha, 0x008C643C},
        {GFXPixelMap::kBlendModeReplace, color},
        {GFXPixelMap::kBlendModeModulate, 0x32250004},
        {GFXPixelMap::kBlendModeAdd, 0xE4FFC878},
    };
    for (const auto& c : cases)
    {
        GFXPixelMap* map = NewMap(8, 8, stored);
        map->SetBlendMode(c.mode);
        // WritePixel takes a linear index: 9 in a map 8 wide is column 1 of row 1.
        map->WritePixel(9, color);
        EXPECT_EQ(At(map, 1, 1), c.expected) << "mode " << int(c.mode);
        EXPECT_EQ(At(map, 0, 0), stored);
    }
    // Opaque and transparent colours in the decal family.
    GFXPixelMap* map = NewMap(8, 8, stored);
    map->SetBlendMode(GFXPixelMap::kBlendModeAccumulateAlpha);
    // At alpha 255 the source colour comes through exactly, and the summed alpha 100 + 255 is
    // capped at 255. At alpha 0 the next write must leave colour and alpha untouched.
    map->WritePixel(0, 0xFF010203);
    map->WritePixel(1, 0x00010203);
    EXPECT_EQ(At(map, 0, 0), 0xFF010203u);
    EXPECT_EQ(At(map, 1, 0), stored);
}

TEST_F(GFXPixelMapTest, LinesFollowBresenhamAndIncludeBothEnds)
{
    GFXPixelMap* map = NewMap(8, 8);
    map->SetBlendMode(GFXPixelMap::kBlendModeReplace);
    // The line rises 1 over 3 columns, so the exact heights are 0, 1/3, 2/3 and 1. Rounded to the
    // nearest row they step up between columns 1 and 2.
    map->DrawLine(0, 0, 3, 1);
    EXPECT_EQ(Changed(map, 0), (PixelSet{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    GFXPixelMap* steep = NewMap(8, 8);
    steep->SetBlendMode(GFXPixelMap::kBlendModeReplace);
    // Steeper than 45 degrees and drawn backwards, so y advances by one each step and x follows:
    // 1, 2/3, 1/3, 0 round to 1, 1, 0, 0.
    steep->DrawLine(1, 3, 0, 0);
    EXPECT_EQ(Changed(steep, 0), (PixelSet{{1, 3}, {1, 2}, {0, 1}, {0, 0}}));
}

TEST_F(GFXPixelMapTest, NegativeCoordinatesClampAtTheFirstColumnAndRow)
{
    GFXPixelMap* map = NewMap(8, 8);
    // Points outside are moved to the nearest edge and not dropped: (-5, -3) lands on (0, 0), and
    // (3, 100) below lands on (3, 7).
    map->SetPixel(-5, -3, 0xFFFFFFFF);
    map->SetPixel(3, 100, 0xFFFFFFFF);
    EXPECT_EQ(Changed(map, 0), (PixelSet{{0, 0}, {3, 7}}));

    GFXPixelMap* filled = NewMap(8, 8);
    filled->SetPenMode(GFXPixelMap::kPenModeNone);
    filled->SetFillMode(GFXPixelMap::kFillModeSolid);
    filled->SetBlendMode(GFXPixelMap::kBlendModeReplace);
    // The corners clamp to (0, 1) and (1, 0), which span the 2 x 2 block in the corner of the map.
    // The pen is off, so those pixels come from the fill alone.
    filled->DrawRectangle(-100, 1, 1, -7);
    filled->SetPenMode(GFXPixelMap::kPenModeSolid);
    // Both ends clamp to column 0, which leaves the single pixel (0, 5).
    filled->DrawLine(-3, 5, -1, 5);
    EXPECT_EQ(Changed(filled, 0), (PixelSet{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 5}}));
}

TEST_F(GFXPixelMapTest, BrushStampsOnlyWhereTheyOverlapTheMap)
{
    GFXPixelMap* map = NewMap(8, 8);
    // Numbers a 3 x 3 block 1 to 9 in the red byte, with full alpha. The brush taken from it then
    // shows which of its pixels landed where: its centre is 5 and its far corner is 9.
    for (uint32_t i = 0; i < 9; ++i)
        map->SetPixel(static_cast<int32_t>(i % 3), static_cast<int32_t>(i / 3), 0x000000FF | (i + 1) << 24);
    // The corners are inclusive and given in reverse, yet still yield a brush of 3 x 3 pixels.
    ASSERT_TRUE(map->CreateBrushFromRectangle(String("b"), 2, 2, 0, 0));
    // An origin outside the brush is clamped to its last row, so 9 becomes 2.
    ASSERT_TRUE(map->SetBrushOrigin(String("b"), 1, 9));
    EXPECT_EQ(map->GetBrush(String("b"))->originY, 2u);
    ASSERT_TRUE(map->SetBrushOrigin(String("b"), 1, 1));

    // Pen mode and pen brush are set with the map unlocked and still apply once it is locked
    // again; the lock guards the pixels, not the drawing state.
    map->Unlock(false);
    map->SetPenMode(GFXPixelMap::kPenModeBrush);
    map->SetPenBrush(String("b"));
    map->SetBlendMode(GFXPixelMap::kBlendModeReplace);
    ASSERT_TRUE(map->Lock());
    std::vector<uint32_t> clear(64, 0);
    map->SetPixels(reinterpret_cast<const uint8_t*>(clear.data()));
    // With the origin at (1, 1), the stamp would cover columns and rows -1 to 1. The part on the
    // map starts at the brush's centre, so (0, 0) receives pixel 5 and (1, 1) receives pixel 9.
    map->DrawPoint(0, 0);
    EXPECT_EQ(Changed(map, 0), (PixelSet{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(At(map, 0, 0), GFXPixelMap::ToStored(0x050000FF));
    EXPECT_EQ(At(map, 1, 1), GFXPixelMap::ToStored(0x090000FF));
    // Unlike SetPixel, a stamp's position is not clamped to the map, or these two points would
    // leave marks along the edges.
    map->DrawPoint(-20, 40);
    map->DrawPoint(30, 3);
    EXPECT_EQ(Changed(map, 0).size(), 4u) << "a stamp entirely outside writes nothing";
    ASSERT_TRUE(map->DestroyBrush(String("b")));
    // The pen was not given another brush, so it still refers to the name that was just destroyed.
    map->DrawPoint(5, 5);
    EXPECT_EQ(Changed(map, 0).size(), 4u) << "a destroyed brush stamps nothing";
}

TEST_F(GFXPixelMapTest, BrushFillTilesTheRectangleAndThePenOutlinesIt)
{
    GFXPixelMap* map = NewMap(8, 8);
    const uint32_t tile[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    // CopyPixels takes values already in stored order, so the tile can be compared with At
    // directly, without ToStored.
    map->CopyPixels(reinterpret_cast<const uint8_t*>(tile), 2, 2);
    ASSERT_TRUE(map->CreateBrushFromRectangle(String("tile"), 0, 0, 1, 1));
    std::vector<uint32_t> clear(64, 0);
    map->SetPixels(reinterpret_cast<const uint8_t*>(clear.data()));
    map->SetBlendMode(GFXPixelMap::kBlendModeReplace);
    map->SetPenMode(GFXPixelMap::kPenModeNone);
    map->SetFillMode(GFXPixelMap::kFillModeBrush);
    map->SetFillBrush(String("tile"));
    // The corners are given in reverse and both are inclusive, so columns 1 to 5 and rows 1 to 4
    // are filled.
    map->DrawRectangle(5, 4, 1, 1);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            const bool inside = x >= 1 && x <= 5 && y >= 1 && y <= 4;
            // Tiling is anchored to the map and not to the rectangle: the rectangle's first pixel
            // (1, 1) takes tile[3], not tile[0].
            EXPECT_EQ(At(map, x, y), inside ? tile[(y % 2) * 2 + x % 2] : 0u) << x << "," << y;
        }

    GFXPixelMap* outlined = NewMap(8, 8);
    // Adding makes a repeated write visible: a corner drawn by two edges would read 0x02020202.
    outlined->SetBlendMode(GFXPixelMap::kBlendModeAdd);
    outlined->SetPenColor(0x01010101);
    outlined->DrawRectangle(1, 1, 3, 3);
    EXPECT_EQ(Changed(outlined, 0), (PixelSet{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(At(outlined, 1, 1), 0x01010101u) << "corners are written once";
}

// The rectangle fill writes whole rows at once; it must leave the same pixels
// and dirty area as blending each clamped pixel through WritePixel.
TEST_F(GFXPixelMapTest, RectangleFillMatchesBlendingEachPixel)
{
    const int32_t width = 12, height = 9;
    std::vector<uint32_t> seed(width * height);
    // Gives neighbouring pixels different alphas and greys, so that each blend mode meets varied
    // destinations. For i = 7 the alpha is 259 % 256 = 3 and the grey is 77, giving 0x034D4D4D.
    for (uint32_t i = 0; i < seed.size(); ++i)
        seed[i] = (i * 37 % 256) << 24 | 0x010101u * (i * 11 % 256);
    GFXPixelMap* drawn = NewMap(width, height);
    GFXPixelMap* expected = NewMap(width, height);
    // Serves as a calculator for brush colours, so that working them out leaves both the pixels
    // and the dirty area of the expected map alone.
    GFXPixelMap* scratch = NewMap(8, 8);
    // A 3 x 2 brush with its origin moved, so that tiling and the origin count.
    const uint32_t tile[6] = {0xFF102030, 0x80405060, 0x00708090, 0xC0A0B0C0, 0x40D0E0F0, 0xFFFFFFFF};
    drawn->CopyPixels(reinterpret_cast<const uint8_t*>(tile), 3, 2);
    ASSERT_TRUE(drawn->CreateBrushFromRectangle(String("tile"), 0, 0, 2, 1));
    ASSERT_TRUE(drawn->SetBrushOrigin(String("tile"), 1, 1));
    // Held across all the loops below, which neither create nor destroy a brush on this map.
    const GFXPixelMap::Brush* brush = drawn->GetBrush(String("tile"));
    ASSERT_NE(brush, nullptr);
    drawn->SetFillBrush(String("tile"));
    drawn->SetPenMode(GFXPixelMap::kPenModeNone);

    const struct
    {
        int32_t x1, y1, x2, y2;
    } rectangles[] = {
        {0, 0, 11, 8},    // the whole map
        {3, 2, 7, 5},     // inside
        {7, 5, 3, 2},     // reversed corners
        {4, 4, 4, 4},     // one pixel
        {2, 6, 10, 6},    // one row
        {-5, -3, 2, 20},  // over the left, bottom and top edges
        {9, 1, 40, 3},    // over the right edge
        {-4, 2, 30, 6},   // whole rows, not all of them
        {-9, -9, -1, -2}, // wholly outside: clamps to the corner pixel
        {20, 30, 50, 60}, // wholly outside the other way
    };
    // The last two have four equal bytes.
    const GFXColor fills[] = {0x336699FF, 0xC0402080, 0xFFFFFF00, 0xFFFFFFFF, 0x00000000};
    // Restates the edge rule for the reference: with width 12, -5 becomes 0 and 40 becomes 11.
    auto clamp = [](int32_t v, int32_t size) { return v < 0 ? 0 : (v >= size ? size - 1 : v); };
    for (uint8_t fillMode : {GFXPixelMap::kFillModeSolid, GFXPixelMap::kFillModeBrush})
        for (uint8_t blend = 0; blend < GFXPixelMap::kBlendModeCount; ++blend)
            for (GFXColor fill : fills)
                for (const auto& r : rectangles)
                {
                    // Both maps start from the seed with a clean dirty area.
                    for (GFXPixelMap* map : {drawn, expected})
                    {
                        map->SetPixels(reinterpret_cast<const uint8_t*>(seed.data()));
                        // SetPixels has just marked the whole map dirty. The upload empties that
                        // area; without it both dirty rectangles would cover everything and their
                        // comparison would prove nothing.
                        map->Unlock(true);
                        ASSERT_TRUE(map->Lock());
                    }
                    drawn->SetFillMode(fillMode);
                    drawn->SetBlendMode(blend);
                    drawn->SetFillColor(fill);
                    drawn->DrawRectangle(r.x1, r.y1, r.x2, r.y2);

                    const int32_t ax = clamp(r.x1, width), bx = clamp(r.x2, width);
                    const int32_t ay = clamp(r.y1, height), by = clamp(r.y2, height);
                    const uint32_t stored = GFXPixelMap::ToStored(fill);
                    // Clamping comes before ordering, and min and max then handle reversed
                    // corners. The rectangle (20, 30) to (50, 60) collapses to the one pixel (11,
                    // 8), which is blended once.
                    for (int32_t y = std::min(ay, by); y <= std::max(ay, by); ++y)
                        for (int32_t x = std::min(ax, bx); x <= std::max(ax, bx); ++x)
                        {
                            uint32_t color = stored;
                            if (fillMode == GFXPixelMap::kFillModeBrush)
                            {
                                // The brush pixel modulated by the fill colour, as a modulate write gives it.
                                const uint32_t u = (x + brush->originX) % brush->width;
                                // For pixel (4, 3) u is (4 + 1) % 3 = 2 and v is (3 + 1) % 2 = 0,
                                // which picks tile[2]. The clamped x and y are never negative, so
                                // the remainders hold in unsigned arithmetic.
                                const uint32_t v = (y + brush->originY) % brush->height;
                                scratch->SetBlendMode(GFXPixelMap::kBlendModeReplace);
                                // The order matters: the brush pixel must be stored by a replace
                                // first, so that the modulate write has it as its destination.
                                scratch->WritePixel(0, brush->pixels[v * brush->width + u]);
                                scratch->SetBlendMode(GFXPixelMap::kBlendModeModulate);
                                scratch->WritePixel(0, stored);
                                color = At(scratch, 0, 0);
                            }
                            expected->SetBlendMode(blend);
                            // Goes through the single-pixel path, which also widens the dirty area
                            // one pixel at a time until it should equal the one DrawRectangle
                            // sets.
                            expected->WritePixel(static_cast<uint32_t>(y * width + x), color);
                        }

                    // The checks sit inside four nested loops, so a failure has to name its own
                    // combination.
                    const std::string what = "fill mode " + std::to_string(fillMode) + ", blend " + std::to_string(blend) +
                                             ", colour " + std::to_string(fill) + ", rectangle " + std::to_string(r.x1) +
                                             "," + std::to_string(r.y1) + " " + std::to_string(r.x2) + "," +
                                             std::to_string(r.y2);
                    EXPECT_EQ(std::vector<uint32_t>(drawn->GetPixels(), drawn->GetPixels() + width * height),
                              std::vector<uint32_t>(expected->GetPixels(), expected->GetPixels() + width * height))
                        << what;
                    uint16_t d[4], e[4];
                    drawn->GetDirtyRectangle(d[0], d[1], d[2], d[3]);
                    expected->GetDirtyRectangle(e[0], e[1], e[2], e[3]);
                    EXPECT_EQ(std::vector<uint16_t>(d, d + 4), std::vector<uint16_t>(e, e + 4)) << what;
                }
}

TEST_F(GFXPixelMapTest, CopyPixelsTakesTheTopLeftOfALargerFrame)
{
    std::vector<uint32_t> frame(640 * 480);
    // Each frame pixel holds its own index, so a copied pixel reveals its source position.
    // Stepping through the source by the map's width of 256 instead of 640 would show from row 1
    // on.
    for (uint32_t i = 0; i < frame.size(); ++i)
        frame[i] = i;
    GFXPixelMap* map = NewMap(256, 256, 0xFFFFFFFF);
    // Empties the dirty area left by NewMap, so that the rectangle checked below comes from
    // CopyPixels alone.
    map->Unlock(true);
    ASSERT_TRUE(map->Lock());
    map->CopyPixels(reinterpret_cast<const uint8_t*>(frame.data()), 640, 480);
    for (uint32_t y : {0u, 1u, 255u})
        for (uint32_t x : {0u, 17u, 255u})
            EXPECT_EQ(At(map, x, y), y * 640 + x);
    uint16_t x0, y0, x1, y1;
    map->GetDirtyRectangle(x0, y0, x1, y1);
    EXPECT_EQ((std::vector<uint16_t>{x0, y0, x1, y1}), (std::vector<uint16_t>{0, 0, 256, 256}));

    GFXPixelMap* wide = NewMap(16, 16, 7);
    // A smaller frame covers only columns 0 to 3 and rows 0 to 1. Inside it, (1, 1) takes 1 x 4 +
    // 1 = 5 and (3, 1) takes 7; (4, 0) and (0, 2) lie just outside and keep the fill of 7.
    wide->CopyPixels(reinterpret_cast<const uint8_t*>(frame.data()), 4, 2);
    EXPECT_EQ(At(wide, 3, 1), 7u);
    EXPECT_EQ(At(wide, 4, 0), 7u);
    EXPECT_EQ(At(wide, 0, 2), 7u);
    EXPECT_EQ(At(wide, 1, 1), 5u);
}

TEST_F(GFXPixelMapTest, UnlockWithApplyUploadsTheImage)
{
    GFXPixelMap* map = NewMap(8, 8, GFXPixelMap::ToStored(0x102030FF));
    map->SetPixel(2, 3, 0xA0B0C0D0);
    map->Unlock(true);
    uint16_t x0, y0, x1, y1;
    map->GetDirtyRectangle(x0, y0, x1, y1);
    // An empty dirty area is recognised by its corners failing to span at least one axis; the
    // exact values are not fixed here.
    EXPECT_FALSE(x0 < x1 && y0 < y1);

    GFXTexture* texture = map->GetTexture();
    GFXTexture* depth = Memory::New<GFXTexture>(kMemCategoryTextures);
    uint32_t fbo = 0;
    ASSERT_TRUE(depth->CreateDepth16(8, 8, 1, GFXTexture::kKindRenderbuffer, 0, 0, nullptr, 0, 1));
    // OpenGL ES 2 has no call to read a texture back, so the texture is attached to a framebuffer
    // and read through glReadPixels.
    ASSERT_TRUE(m_device->CreateTextureFBO(texture, depth, 0, fbo));
    ASSERT_TRUE(m_device->BindTextureFBO(fbo));
    std::vector<uint8_t> read(8 * 8 * 4, 0);
    // Returns bytes in R, G, B, A order, starting at the first row, so the stored pixels can be
    // compared without flipping.
    glReadPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    m_device->UnbindTextureFBO();
    m_device->DestroyTextureFBO(fbo);
    // The test owns this texture and gives it up only after the framebuffer using it is gone.
    depth->Release();
    EXPECT_EQ((std::vector<uint8_t>(read.begin(), read.begin() + 4)), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xFF}));
    // Pixel (2, 3) starts at byte (3 x 8 + 2) x 4 = 104.
    const size_t at = (3 * 8 + 2) * 4;
    EXPECT_EQ((std::vector<uint8_t>(read.begin() + at, read.begin() + at + 4)),
              (std::vector<uint8_t>{0xA0, 0xB0, 0xC0, 0xD0}));
}

TEST_F(GFXPixelMapTest, SaveToTextureWritesTGAOrJPEGByTheExtension)
{
    GFXPixelMap* map = NewMap(8, 8, GFXPixelMap::ToStored(0x204060FF));
    map->SetPixel(1, 0, 0xFF0000FF); // bottom row: the TGA keeps rows bottom-up
    // A name without an extension is saved as TGA, and the extension is added to the file's name.
    ASSERT_TRUE(map->SaveToTexture(String("Shot")));
    ASSERT_EQ(m_cache.files.size(), 1u);
    EXPECT_NE(m_cache.files[0].first.find("Shot.tga"), std::string::npos) << m_cache.files[0].first;
    ImageDecodeOracle::Image image;
    ASSERT_TRUE(ImageDecodeOracle::Decode(m_cache.files[0].second.data(), m_cache.files[0].second.size(), image));
    EXPECT_EQ(image.format, "TGA");
    // The decoded image counts rows from the top, so the map's row 0 is found at row 7 of 8.
    EXPECT_EQ((std::vector<uint8_t>(image.Pixel(1, 7), image.Pixel(1, 7) + 4)), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ((std::vector<uint8_t>(image.Pixel(0, 0), image.Pixel(0, 0) + 4)), (std::vector<uint8_t>{0x20, 0x40, 0x60, 255}));
    EXPECT_FALSE(map->IsLocked()) << "the save uploads as it unlocks, and so ends the lock";

    // The map is unlocked at this point, so the save has to take the lock itself. The capital
    // letters show that the extension is matched without regard to case.
    ASSERT_TRUE(map->SaveToTexture(String("Photo.JPG")));
    ASSERT_EQ(m_cache.files.size(), 2u);
    ASSERT_TRUE(ImageDecodeOracle::Decode(m_cache.files[1].second.data(), m_cache.files[1].second.size(), image));
    EXPECT_EQ(image.format, "JPEG");
    EXPECT_EQ(image.width, 8);
    // JPEG is lossy, so the green value is allowed to be off by 8.
    EXPECT_NEAR(image.Pixel(6, 3)[1], 0x40, 8);

    // A format no encoder writes leaves a lock as it was, taken or not.
    EXPECT_FALSE(map->SaveToTexture(String("Photo.png")));
    EXPECT_FALSE(map->IsLocked());
    ASSERT_TRUE(map->Lock());
    EXPECT_FALSE(map->SaveToTexture(String("Photo.PNG")));
    EXPECT_TRUE(map->IsLocked());
    EXPECT_EQ(m_cache.files.size(), 2u);
}

// A map whose texture was gone could not be locked, yet its save went on
// and answered true.
TEST_F(GFXPixelMapTest, SaveToTextureOfAMapThatCannotBeLockedAnswersFalse)
{
    GFXPixelMap* map = NewMap(8, 8, GFXPixelMap::ToStored(0x204060FF));
    map->Unlock(false);
    // The map keeps its texture object, but after Destroy the object can no longer back a lock.
    map->GetTexture()->Destroy();
    ASSERT_FALSE(map->Lock());
    EXPECT_FALSE(map->SaveToTexture(String("Lost")));
    // Repeated with a JPEG name because the extension selects a different encoder; neither may
    // write a file.
    EXPECT_FALSE(map->SaveToTexture(String("Lost.jpg")));
    EXPECT_TRUE(m_cache.files.empty());
}

TEST_F(GFXPixelMapTest, FilesKeepTheWordAndSizeAndCutFilesFail)
{
    GFXPixelMap* map = NewMap(24, 16);
    map->SetFileWord(0xCAFE);
    // The folder has to exist before Save writes into it; an existing one is no error.
    std::filesystem::create_directories(m_home + "Resources/PixelMaps");
    ASSERT_TRUE(map->Save(String()));
    auto* loaded = static_cast<GFXPixelMap*>(m_factory->GetResource(kResourceTypePixelMap, map->GetName(), String(), false));
    ASSERT_NE(loaded, nullptr);
    // Hands the reference obtained from GetResource to the fixture, which releases it in TearDown.
    m_maps.push_back(loaded);
    EXPECT_EQ(loaded->GetFileWord(), 0xCAFEu);
    EXPECT_EQ(loaded->GetWidth(), 24u);
    EXPECT_EQ(loaded->GetHeight(), 16u);

    // The length is given because the bytes contain zeros; without it the string would end after
    // the first byte.
    std::string bytes = ResourceFixture::Header("RkX", 1) + std::string("\x01\x00\x00\x00\x10\x00\x10", 7);
    WriteHomeFile("Resources/PixelMaps/Cut.pmp", bytes);
    EXPECT_EQ(m_factory->GetResource(kResourceTypePixelMap, String("Cut"), String(), false), nullptr);
}

TEST_F(GFXPixelMapTest, BrushesComeFromImageFilesButNotFromDDZ)
{
    // A raw 2 x 1 TGA of 24 bits: pixels stored B, G, R.
    std::string tga(18, '\0');
    // The offsets are fields of the 18-byte TGA header: image type 2 for uncompressed colour, then
    // width 2, height 1 and 24 bits a pixel.
    tga[2] = 2, tga[12] = 2, tga[14] = 1, tga[16] = 24;
    tga += std::string("\x03\x02\x01\x30\x20\x10", 6);
    WriteHomeFile("Resources/Textures/Stamp.tga", tga);
    GFXPixelMap* map = NewMap(8, 8);
    ASSERT_TRUE(map->CreateBrushFromTexture(String("s"), String("Stamp")));
    const GFXPixelMap::Brush* brush = map->GetBrush(String("s"));
    ASSERT_NE(brush, nullptr);
    ASSERT_EQ(brush->width, 2u);
    ASSERT_EQ(brush->height, 1u);
    // The file's bytes 03 02 01 are blue, green and red. A 24-bit image has no alpha, so the brush
    // pixel gets 0xFF.
    EXPECT_EQ(brush->pixels[0], GFXPixelMap::ToStored(0x010203FF));
    EXPECT_EQ(brush->pixels[1], GFXPixelMap::ToStored(0x102030FF));

    // A dds file is found before a tga of the same name: one 32-bit pixel
    // stored B, G, R, A.
    std::string dds(128, '\0');
    // Writes the value lowest byte first, as DDS requires, whatever the byte order of the host.
    const auto put = [&dds](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            dds[at + i] = static_cast<char>(value >> (8 * i));
    };
    dds.replace(0, 4, "DDS ");
    // After the 4-byte magic come the header size 124, height 1, width 1, the pixel format flags
    // for RGB with alpha, and 32 bits a pixel. Magic and header together make the 128 bytes.
    put(4, 124), put(12, 1), put(16, 1), put(80, 0x41), put(88, 32);
    dds += std::string("\x0A\x14\x1E\x28", 4);
    WriteHomeFile("Resources/Textures/Both.dds", dds);
    WriteHomeFile("Resources/Textures/Both.tga", tga);
    ASSERT_TRUE(map->CreateBrushFromTexture(String("d"), String("Both")));
    brush = map->GetBrush(String("d"));
    // The TGA of the same name is 2 wide, so a width of 1 shows that the DDS was read.
    ASSERT_EQ(brush->width, 1u);
    EXPECT_EQ(brush->pixels[0], GFXPixelMap::ToStored(0x1E140A28));

    WriteHomeFile("Resources/Textures/Packed.ddz", "anything");
    WriteHomeFile("Resources/Textures/Packed.tga", tga);
    // A valid TGA lies beside the ddz file, yet the call fails: the ddz is found first and the
    // search does not go on to the next extension.
    EXPECT_FALSE(map->CreateBrushFromTexture(String("p"), String("Packed")));
    EXPECT_TRUE(LogCapture::Logged(
        'W', "Could not open file '" + m_home + "Resources/Textures/Packed.ddz' : unhandled compression type"));
    EXPECT_EQ(map->GetBrush(String("p")), nullptr);
    EXPECT_FALSE(map->CreateBrushFromTexture(String("n"), String("Nowhere")));
    // Keeps the 18-byte header and only 2 of the 6 pixel bytes.
    WriteHomeFile("Resources/Textures/Broken.tga", tga.substr(0, 20));
    EXPECT_FALSE(map->CreateBrushFromTexture(String("b"), String("Broken")));
}

} // namespace

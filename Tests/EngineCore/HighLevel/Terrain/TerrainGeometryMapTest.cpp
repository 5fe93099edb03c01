/*
 * Checks how a terrain geometry map stores, reloads and answers queries on its grid of heights and
 * packed normals. FillMap builds a map from a height function, Saved turns it into bytes, and
 * LoadBytes feeds such bytes, or ones assembled by hand from MapHeader, into another map. Saving
 * also changes the map in memory, so some tests read the saved map itself afterwards. Interpolated
 * heights and generated normals are compared with values that Python computes separately, and
 * those tests skip when the Python modules are absent.
 */
#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"

#include "NumpyOracle.h"
#include "TerrainTestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace TerrainTestFiles;

namespace {

// The exit status of a one-line import answers the question. The numpy check comes first, so the
// shell is not started when numpy is already missing.
bool ScipyAvailable()
{
    return NumpyOracle::Available() && std::system("/usr/bin/python3 -c 'import scipy' >/dev/null 2>&1") == 0;
}

// A size x size map whose heights come from height(column, row).
template <typename Height>
void FillMap(TerrainGeometryMap& map, uint8_t size, Height height)
{
    // A failed ASSERT leaves only this helper. The calling test goes on with a map that was not
    // filled.
    ASSERT_TRUE(map.Resize(size));
    for (uint32_t r = 0; r < size; ++r)
        for (uint32_t c = 0; c < size; ++c)
            map.SetHeight(c, r, height(c, r));
}

// The map is not const because Save rounds its heights and sets its encoding flags. Tests may call
// this for that effect alone and drop the bytes.
std::string Saved(TerrainGeometryMap& map)
{
    File file;
    OpenEmpty(file);
    EXPECT_TRUE(map.Save(file));
    return Bytes(file);
}

// Pass expected as false for bytes that Load must refuse. The map can still be inspected
// afterwards.
void LoadBytes(TerrainGeometryMap& map, const std::string& bytes, bool expected = true)
{
    File file;
    OpenWith(file, bytes);
    EXPECT_EQ(expected, map.Load(file));
}

// The stored header of a map: encoding, size, spacing, flags, reserved.
std::string MapHeader(uint8_t encoding, uint8_t size, uint8_t flags)
{
    // The brace list keeps zero bytes inside the string, where a C string would end at the first
    // one. Spacing is fixed at 1.
    return std::string{static_cast<char>(encoding), static_cast<char>(size), 1, static_cast<char>(flags), 0};
}

TEST(TerrainGeometryMapTest, TheHeightRangePicksTheEncoding)
{
    // Ranges count in hundredths: 2.54 is 254 steps and still fits the 8-bit form, while 2.55 is
    // 255 and already moves to 16 bits. The last case spans 650.39 + 4.96 = 655.35, one step more
    // than 16 bits take, so neither encoding flag is set.
    const struct
    {
        float low, high;
        uint8_t encoding;
    } cases[] = {
        {0.0f, 2.54f, TerrainGeometryMap::kFlagHeights8},     // range 254
        {0.0f, 2.55f, TerrainGeometryMap::kFlagHeights16},    // 255
        {0.0f, 655.34f, TerrainGeometryMap::kFlagHeights16},  // 65534
        {-4.96f, 650.39f, 0},                                 // 65535: floats
    };
    for (const auto& c : cases)
    {
        TerrainGeometryMap map;
        // Column 0 is low and column 1 is high, so u = 0 and u = 1 read the two ends of the range
        // back exactly.
        FillMap(map, 2, [&](uint32_t column, uint32_t) { return column ? c.high : c.low; });
        const std::string bytes = Saved(map);
        // The flags are read after Saved, since saving is what picks the encoding.
        EXPECT_EQ(c.encoding, map.GetFlags() & TerrainGeometryMap::kHeightEncodingFlags) << c.high;
        TerrainGeometryMap back;
        LoadBytes(back, bytes);
        EXPECT_NEAR(c.high, back.GetHeight(1.0f, 0.0f), 1e-3f) << c.high;
        EXPECT_NEAR(c.low, back.GetHeight(0.0f, 0.0f), 1e-3f) << c.high;
    }
}

TEST(TerrainGeometryMapTest, SavingRoundsHeightsToHundredthsHalfDown)
{
    TerrainGeometryMap map;
    // 2.125 is exact in binary, so 212.5 hundredths is a true tie and goes down to 212. The other
    // samples, at 212.6, go up to 213. Only sample 0 has column + row equal to 0.
    FillMap(map, 2, [](uint32_t column, uint32_t row) { return column + row == 0 ? 2.125f : 2.126f; });
    Saved(map);
    EXPECT_FLOAT_EQ(2.12f, map.GetSample(0).height);
    EXPECT_FLOAT_EQ(2.13f, map.GetSample(3).height);
}

// Truncating (h - min) x 100 stored 12.54 above a base of 10 one step low.
TEST(TerrainGeometryMapTest, StoredStepsKeepHeightsThatFloatsHoldJustBelowTheirStep)
{
    TerrainGeometryMap map;
    // As floats the difference is a hair under 2.54, so truncation would give 253 steps and 12.53.
    // The tolerance of 1e-4 is far below one step of 0.01 and would catch that.
    FillMap(map, 2, [](uint32_t column, uint32_t) { return column ? 12.54f : 10.0f; });
    TerrainGeometryMap back;
    LoadBytes(back, Saved(map));
    EXPECT_NEAR(12.54f, back.GetSample(1).height, 1e-4f);
}

TEST(TerrainGeometryMapTest, TwoByteNormalsRebuildTheirHeight)
{
    // The file holds x and z, and y follows from a length of 127. For 60 and -40 that is the root
    // of 16129 - 3600 - 1600 = 10929, about 104.5, cut to 104. For 90 and 90 the squares sum to
    // 16200, more than 16129, so y must come out as 0 and not as the root of a negative number.
    const struct
    {
        int8_t x, z, y;
    } cases[] = {{0, 0, 127}, {127, 0, 0}, {90, 90, 0}, {60, -40, 104}};
    for (const auto& c : cases)
    {
        // One sample on a 1 x 1 map: the count, a float height, then the two normal bytes in the
        // order x, z.
        std::string bytes = MapHeader(1, 1, 0);
        AppendU16(bytes, 1);
        const float height = 3.5f;
        bytes.append(reinterpret_cast<const char*>(&height), 4);
        bytes += static_cast<char>(c.x);
        bytes += static_cast<char>(c.z);
        TerrainGeometryMap map;
        LoadBytes(map, bytes);
        ASSERT_EQ(1u, map.GetSampleCount());
        const int8_t* n = map.GetSample(0).normal;
        EXPECT_EQ(c.x, n[0]);
        EXPECT_EQ(c.y, n[1]) << int(c.x) << "," << int(c.z);
        EXPECT_EQ(c.z, n[2]);
    }
}

TEST(TerrainGeometryMapTest, CornerQueriesAndAnEmptyMap)
{
    TerrainGeometryMap map;
    // Each height spells its row and column, so the far corner of a 4 x 4 map is 3 + 10 * 3 = 33,
    // and a swapped axis would show elsewhere.
    FillMap(map, 4, [](uint32_t column, uint32_t row) { return float(column + 10 * row); });
    EXPECT_EQ(0.0f, map.GetHeight(0.0f, 0.0f));
    EXPECT_EQ(33.0f, map.GetHeight(1.0f, 1.0f));
    // Without samples the queries fall back to height 0 and an upward normal, and the setters must
    // do nothing instead of writing to an absent array.
    TerrainGeometryMap empty;
    EXPECT_EQ(0.0f, empty.GetHeight(0.5f, 0.5f));
    EXPECT_EQ(Vector3(0.0f, 1.0f, 0.0f), empty.GetNormal(0.5f, 0.5f));
    empty.SetHeight(0, 0, 1.0f);
    empty.SetNormal(0, 0, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(0u, empty.GetSampleCount());
}

TEST(TerrainGeometryMapTest, AFlatMapHasUpwardNormals)
{
    TerrainGeometryMap map;
    FillMap(map, 5, [](uint32_t, uint32_t) { return 7.25f; });
    // A sideways normal is planted first, so the loop below proves that ComputeNormals overwrites
    // old values.
    map.SetNormal(2, 2, Vector3(1.0f, 0.0f, 0.0f));
    map.ComputeNormals(false);
    for (uint32_t i = 0; i < map.GetSampleCount(); ++i)
    {
        const int8_t* n = map.GetSample(i).normal;
        EXPECT_EQ(0, n[0]) << i;
        EXPECT_EQ(127, n[1]) << i;
        EXPECT_EQ(0, n[2]) << i;
    }
}

TEST(TerrainGeometryMapTest, OmittedInteriorNormalsAreLeftOutAndRebuilt)
{
    TerrainGeometryMap map;
    FillMap(map, 3, [](uint32_t column, uint32_t row) { return float(column * row) * 0.5f; });
    map.ComputeNormals(false);
    // In a 3 x 3 map sample 4 is the only interior one, so its normal alone is left out and eight
    // border normals remain. The heights are multiples of 0.5 and survive rounding to hundredths,
    // which lets the rebuilt normal match exactly.
    const int8_t centre[3] = {map.GetSample(4).normal[0], map.GetSample(4).normal[1], map.GetSample(4).normal[2]};
    map.SetFlags(TerrainGeometryMap::kFlagInteriorNormalsOmitted);
    const std::string bytes = Saved(map);
    // Header, base, count, nine 8-bit heights, eight two-byte normals.
    EXPECT_EQ(5u + 4u + 2u + 9u + 8u * 2u, bytes.size());
    TerrainGeometryMap back;
    LoadBytes(back, bytes);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(centre[i], back.GetSample(4).normal[i]);
}

// The queries index up to N² - 1: a shorter sample array was read past.
TEST(TerrainGeometryMapTest, ASampleCountOtherThanNByNLeavesTheMapEmptyAndTheFileInStep)
{
    // Size 3 needs nine samples but the count says four. Each record is seven bytes: a float
    // height and three normal bytes.
    std::string bytes = MapHeader(0, 3, 0);
    AppendU16(bytes, 4);
    for (int i = 0; i < 4; ++i)
        bytes += std::string("\0\0\0\0\0\x7f\0", 7);
    // Stands for whatever follows the map in a larger file. The cursor must stop right before it,
    // with all four records consumed, although the map stays empty and Load still answers true.
    bytes += "tail";
    File file;
    OpenWith(file, bytes);
    TerrainGeometryMap map;
    EXPECT_TRUE(map.Load(file));
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(0u, map.GetSampleCount());
    EXPECT_EQ(0.0f, map.GetHeight(1.0f, 1.0f));
    EXPECT_EQ(bytes.size() - 4, file.GetCursor());
}

TEST(TerrainGeometryMapTest, ASampleCountBeyondTheBytesLeftIsRefused)
{
    // 65025 is 255 x 255, so the count agrees with the size and only the lack of bytes behind it
    // can cause the refusal.
    std::string bytes = MapHeader(0, 255, 0);
    AppendU16(bytes, 65025);
    TerrainGeometryMap map;
    LoadBytes(map, bytes, false);
    EXPECT_TRUE(map.IsEmpty());
}

// Columns run along Z (u), rows along X (v).
TEST(TerrainGeometryMapTest, BilinearHeightsMatchARegularGridInterpolator)
{
    if (!ScipyAvailable())
        GTEST_SKIP() << "scipy not available";
    const uint8_t n = 5;
    TerrainGeometryMap map;
    FillMap(map, n, [](uint32_t c, uint32_t r) { return float((c * 7 + r * 13) % 11) - 0.25f * r; });
    // The script reads one flat array: n, the n x n heights row by row, the number of queries,
    // then the u, v pairs.
    std::vector<double> input = {double(n)};
    for (uint32_t i = 0; i < map.GetSampleCount(); ++i)
        input.push_back(map.GetSample(i).height);
    std::vector<std::pair<float, float>> queries;
    for (float u : {0.0f, 0.1f, 0.37f, 0.5f, 0.81f, 0.999f})
        for (float v : {0.0f, 0.25f, 0.62f, 0.9f})
            queries.push_back({u, v});
    input.push_back(double(queries.size()));
    for (const auto& q : queries)
    {
        input.push_back(q.first);
        input.push_back(q.second);
    }
    // The interpolator takes the row first, so the script swaps each pair: u = 0.37, v = 0.25
    // becomes row 1.0, column 1.48.
    const std::vector<double> expected = NumpyOracle::Run(
        "from scipy.interpolate import RegularGridInterpolator as R; n = int(a[0]); "
        "h = a[1:1 + n * n].reshape(n, n); m = int(a[1 + n * n]); q = a[2 + n * n:].reshape(m, 2); "
        "f = R((np.arange(n), np.arange(n)), h); print(*f(np.column_stack((q[:, 1] * (n - 1), q[:, 0] * (n - 1)))))",
        input);
    ASSERT_EQ(queries.size(), expected.size());
    for (size_t i = 0; i < queries.size(); ++i)
        EXPECT_NEAR(expected[i], map.GetHeight(queries[i].first, queries[i].second), 1e-4)
            << queries[i].first << ", " << queries[i].second;
}

TEST(TerrainGeometryMapTest, GeneratedNormalsMatchANumpyRecomputation)
{
    if (!NumpyOracle::Available())
        GTEST_SKIP() << "numpy not available";
    const uint8_t n = 4;
    TerrainGeometryMap map;
    // A spacing other than 1 makes the horizontal edge lengths count in the result. The script
    // gets the same 2.0 as its second input.
    map.SetSpacing(2);
    FillMap(map, n, [](uint32_t c, uint32_t r) { return float(c * c) * 0.5f - float(r) * 1.5f + float(c * r % 3); });
    map.ComputeNormals(false);
    std::vector<double> input = {double(n), 2.0};
    for (uint32_t i = 0; i < map.GetSampleCount(); ++i)
        input.push_back(map.GetSample(i).height);
    // Each sample sums the cross products of two triangles per neighbouring quadrant, flipped to
    // point up: two triangles at a corner, eight inside. Edges are normalised before the products,
    // and the sum is normalised, scaled by 127 and truncated.
    const std::vector<double> expected = NumpyOracle::Run(R"(n = int(a[0]); s = a[1]; h = a[2:].reshape(n, n)
def e(c, r, dc, dr):
    v = np.array([dr * s, h[r + dr, c + dc] - h[r, c], dc * s]); l = v @ v
    return v / np.sqrt(l) if l > 1e-10 else v * 0
out = []
for r in range(n):
    for c in range(n):
        t = np.zeros(3)
        for dc, dr in ((-1, 1), (-1, -1), (1, 1), (1, -1)):
            if 0 <= c + dc < n and 0 <= r + dr < n:
                A = e(c, r, dc, 0); D = e(c, r, dc, dr); B = e(c, r, 0, dr)
                for x in (np.cross(A, D), np.cross(D, B)):
                    t += -x if x[1] < 0 else x
        l = t @ t; t = t / np.sqrt(l) if l > 1e-10 else t * 0
        out += list(np.trunc(t * 127))
print(*out))",
                                                          input);
    ASSERT_EQ(3u * n * n, expected.size());
    // Truncation can land one step apart when the two calculations differ in the last bits, hence
    // the tolerance of 1.
    for (uint32_t i = 0; i < map.GetSampleCount(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(expected[i * 3 + k], map.GetSample(i).normal[k], 1.0) << "sample " << i << " axis " << k;
}

} // namespace

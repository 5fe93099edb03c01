/*
 * Checks that height map resources load from files under the test's home folder, save back
 * unchanged, and keep their state when a load or save fails. File assembles the expected bytes by
 * hand, the fixture writes them to disk, and Create obtains the resource that reads them. Each
 * test releases the map it created.
 */
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"

#include "BinaryWriter.h"
#include "FileSizeLimit.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Orrery::EngineCore;

namespace {

class TerrainHeightMapTest : public ResourceFixture::Test
{
protected:
    // The cast relies on the factory returning the class that belongs to the requested type. The
    // caller must release the result.
    TerrainHeightMap* Create(const char* name)
    {
        return static_cast<TerrainHeightMap*>(m_factory->CreateResource(kResourceTypeHeightMap, String(name), false));
    }
    std::string ReadHome(const std::string& relative) const
    {
        std::ifstream in(m_home + relative, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static std::string File(uint8_t version, const std::vector<float>& samples)
    {
        BinaryWriter w;
        w.bytes = ResourceFixture::Header("RkX", version);
        // Three little-endian 16-bit values, 7, 8 and 9, then the bytes 0x0A and 0x0B. The first
        // test finds 9 in header16[2] and 0x0B in header8[1].
        w.bytes += std::string("\x07\x00\x08\x00\x09\x00\x0a\x0b", 8);
        w.U32(static_cast<uint32_t>(samples.size()));
        for (float f : samples)
            w.F32(f);
        return w.bytes;
    }
};

TEST_F(TerrainHeightMapTest, FilesLoadAndSaveBackByteForByte)
{
    // Negative zero and a tiny value would pass a loose float comparison after being altered, but
    // the byte comparison below notices.
    const std::vector<float> samples = {0.0f, -1.5f, 1e-30f, 3.25e7f, -0.0f};
    for (const auto& content : {std::vector<float>{}, samples})
    {
        const std::string bytes = File(0, content);
        WriteHomeFile("Resources/HeightMaps/Hills.hmp", bytes);
        TerrainHeightMap* map = Create("Hills");
        ASSERT_TRUE(map->Load());
        EXPECT_EQ(content.size(), map->GetSamples().GetCount());
        EXPECT_EQ(9, map->header16[2]);
        EXPECT_EQ(0x0B, map->header8[1]);
        ASSERT_TRUE(map->Save(String()));
        EXPECT_EQ(bytes, ReadHome("Resources/HeightMaps/Hills.hmp"));
        map->Release();
    }
}

// A save that did not reach the disk (a full disk; here the file-size limit)
// kept the old file but answered true: the result of closing the file was
// dropped by every saver that ends with EndSave.
TEST_F(TerrainHeightMapTest, ASaveThatDidNotReachTheDiskAnsweredTrue)
{
    const std::string bytes = File(0, std::vector<float>(1024, 2.0f));
    WriteHomeFile("Resources/HeightMaps/Hills.hmp", bytes);
    TerrainHeightMap* map = Create("Hills");
    ASSERT_TRUE(map->Load());
    // Makes the new content differ from the file, so a partly replaced file could not pass as the
    // old one.
    map->header16[0] = 1;
    {
        // The samples alone take 4096 bytes, four times the limit. The scope ends the limit before
        // the file is read back.
        FileSizeLimit limit(1024);
        EXPECT_FALSE(map->Save(String()));
    }
    EXPECT_EQ(bytes, ReadHome("Resources/HeightMaps/Hills.hmp"));
    map->Release();
}

TEST_F(TerrainHeightMapTest, ANewerVersionLoadsAfterTheWarning)
{
    WriteHomeFile("Resources/HeightMaps/Newer.hmp", File(1, {2.0f}));
    TerrainHeightMap* map = Create("Newer");
    EXPECT_TRUE(map->Load());
    EXPECT_EQ(1u, map->GetSamples().GetCount());
    EXPECT_TRUE(Logged('W', "Trying to load resource file 'Newer' which has been saved in a more recent format"));
    map->Release();
}

TEST_F(TerrainHeightMapTest, ACountBeyondTheFileLeavesTheMapAsItWas)
{
    WriteHomeFile("Resources/HeightMaps/Cut.hmp", File(0, {1.0f, 2.0f}));
    TerrainHeightMap* map = Create("Cut");
    ASSERT_TRUE(map->Load());
    std::string cut = File(0, {1.0f, 2.0f, 3.0f});
    // Drops the last float: the count still says 3, but the bytes hold only two. The failed load
    // must keep the two samples from before.
    cut.resize(cut.size() - 4);
    WriteHomeFile("Resources/HeightMaps/Cut.hmp", cut);
    EXPECT_FALSE(map->Load());
    EXPECT_EQ(2u, map->GetSamples().GetCount());
    EXPECT_EQ(2.0f, map->GetSamples()[1]);
    map->Release();
}

} // namespace

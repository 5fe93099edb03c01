/*
 * Loads terrain chunk records built byte by byte and checks that an old version's instance scale
 * ends up in the colour's low byte, and that counts larger than the data stop at its end.
 * RecordHead writes the part before the vegetation sets, and the tests append the sets themselves.
 */
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

#include "BinaryWriter.h"
#include "TerrainFixture.h"
#include "TerrainTestFiles.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;
using namespace TerrainTestFiles;

namespace {

class TerrainChunkTest : public TerrainFixture::Test
{
protected:
    // A chunk record: flags, position, box, an empty map, names, then sets.
    static std::string RecordHead(uint8_t version, uint32_t flags)
    {
        BinaryWriter w;
        w.U32(flags);
        for (float f : {1.0f, 2.0f, 3.0f, -8.0f, -1.0f, -8.0f, 8.0f, 1.0f, 8.0f})
            w.F32(f);
        w.bytes += std::string("\x01\x00\x01\x00\x00\x00\x00", 7);
        // Records have three texture names from version 18 on and two before; the first one alone
        // is filled here.
        for (int i = 0; i < (version >= 18 ? 3 : 2); ++i)
            w.Str(i ? "" : "Ground");
        return w.bytes;
    }
};

TEST_F(TerrainChunkTest, OldInstancesCarryTheirScaleInTheColourLowByte)
{
    BinaryWriter w;
    // 0x1E are bits that Load clears, while 0x41 has to survive.
    w.bytes = RecordHead(29, 0x1E | 0x41);
    w.U32(1);  // one set
    w.U32(4);  // layer key
    w.U32(1);  // one instance
    for (float f : {1.0f, 0.0f, -1.0f})
        w.F32(f);
    w.bytes += std::string("\x7f\0\0\0\x7f\0\0\0\x7f", 9);
    // The scale byte 200 is 0xC8 and takes the place of the low byte 0x44, so 0x11223344 becomes
    // 0x112233C8.
    w.U8(200);
    w.U32(0x11223344);
    TerrainChunk chunk;
    ASSERT_TRUE(chunk.CreateObject());
    File file;
    OpenWith(file, w.bytes);
    ASSERT_TRUE(chunk.Load(file, 29));
    EXPECT_EQ(file.GetSize(), file.GetCursor());
    EXPECT_EQ(0x41u, chunk.GetFlags()) << "run-time bits cleared";
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.0f), chunk.GetPosition());
    EXPECT_STREQ("Ground", chunk.GetTextureName(0).GetBuffer());
    const TerrainChunk::VegetationInfos* set = chunk.FindVegetation(4);
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(1u, set->instances.GetCount());
    EXPECT_EQ(0x112233C8u, set->instances[0].color);
}

TEST_F(TerrainChunkTest, CountsBeyondTheBytesLeftStopAtTheData)
{
    BinaryWriter w;
    w.bytes = RecordHead(39, 0);
    w.U32(0x7FFFFFFF);
    w.U32(0);
    w.U32(0x7FFFFFFF);
    TerrainChunk chunk;
    ASSERT_TRUE(chunk.CreateObject());
    File file;
    OpenWith(file, w.bytes);
    // The result is left open: what counts is that reading ends with the data and invents no
    // instances.
    chunk.Load(file, 39);
    EXPECT_EQ(file.GetSize(), file.GetCursor());
    ASSERT_LE(chunk.GetVegetation().GetCount(), 1u);
    if (const TerrainChunk::VegetationInfos* set = chunk.FindVegetation(0))
    {
        EXPECT_EQ(0u, set->instances.GetCount());
    }
}

} // namespace

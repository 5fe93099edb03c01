/*
 * Loads polygon trail files built byte by byte and compares the getters, the referenced resources
 * and the saved bytes with what was written. TraFile supplies the bytes, Load writes them under
 * the fixture's home directory and asks the factory for the resource of that name, and saved
 * copies are read back raw. A trail that loads is released by its test.
 */
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"

#include "BinaryWriter.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace Orrery::EngineCore;

namespace {

// A trail file of version 1, its items in file order.
std::string TraFile(const std::string& texture = std::string())
{
    BinaryWriter w;
    w.bytes = ResourceFixture::Header("RkX", 1);
    w.U32(0x4 | 0x100);
    // The explicit length is needed: as a plain C string the literal would end at its zero byte.
    // Low byte first, 0x10 0x00 reads as 16.
    w.bytes += std::string("\x10\x00", 2); // maxPoints 16
    w.F32(2.5f);
    w.U8(200);
    w.F32(0.05f);
    for (uint32_t c : {0x11223344u, 0x55667788u, 0x99AABBCCu})
        w.U32(c);
    w.F32(0.75f);
    w.Str(texture);
    return w.bytes;
}

class GFXPolygonTrailTest : public ResourceFixture::Test
{
protected:
    GFXPolygonTrail* Load(const std::string& name, const std::string& bytes)
    {
        WriteHomeFile("Resources/Trails/" + name + ".tra", bytes);
        // The cast keeps a null pointer null, so a refused load can be compared with nullptr.
        return static_cast<GFXPolygonTrail*>(
            m_factory->GetResource(kResourceTypePolygonTrail, String(name.c_str()), String(), false));
    }
    std::string ReadHomeFile(const std::string& relative)
    {
        std::ifstream in(m_home + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(GFXPolygonTrailTest, LoadReadsEveryItemAndSaveWritesTheSameBytes)
{
    GFXPolygonTrail* trail = Load("smoke", TraFile());
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(trail->GetFlags(), 0x104u);
    EXPECT_EQ(trail->GetMaxPoints(), 16u);
    EXPECT_FLOAT_EQ(trail->GetPointLife(), 2.5f);
    EXPECT_EQ(trail->GetMiddlePosition(), 200u);
    EXPECT_FLOAT_EQ(trail->GetEmissionInterval(), 0.05f);
    EXPECT_EQ(trail->GetColorKey(0), 0x11223344u);
    EXPECT_EQ(trail->GetColorKey(2), 0x99AABBCCu);
    EXPECT_FLOAT_EQ(trail->GetEndWidth(), 0.75f);
    EXPECT_EQ(trail->GetTexture(), nullptr);
    EXPECT_TRUE(trail->HasFlag(kResourceFlagSavable));

    ASSERT_TRUE(trail->Save(String((m_home + "Resources/Trails/copy.tra").c_str())));
    EXPECT_EQ(ReadHomeFile("Resources/Trails/copy.tra"), TraFile());
    trail->Release();
}

TEST_F(GFXPolygonTrailTest, TheTextureIsFetchedByNameReportedAndSavedBack)
{
    GFXPolygonTrail* trail = Load("smoke", TraFile("puff"));
    ASSERT_NE(trail, nullptr);
    ASSERT_NE(trail->GetTexture(), nullptr);
    ResourceRefList refs;
    // The filter asks for trails, so the texture is no match and the call reports false.
    EXPECT_FALSE(trail->GetReferencedResources(kResourceTypePolygonTrail, refs, false));
    EXPECT_TRUE(trail->GetReferencedResources(kResourceTypeAll, refs, false));
    ASSERT_EQ(refs.GetCount(), 1u);
    EXPECT_EQ(refs[0].type, kResourceTypeTexture);
    EXPECT_STREQ(refs[0].name.GetBuffer(), "puff");
    ASSERT_TRUE(trail->Save(String((m_home + "Resources/Trails/copy.tra").c_str())));
    EXPECT_EQ(ReadHomeFile("Resources/Trails/copy.tra"), TraFile("puff"));
    trail->Release();
}

TEST_F(GFXPolygonTrailTest, ACutFileIsRefusedAndChangesNothing)
{
    const std::string full = TraFile();
    // The second length is 18: header 8, flags 4, point count 2, point life 4. That file ends
    // cleanly between two items, just before the middle position, while the first one lacks a
    // single byte.
    for (size_t cut : {full.size() - 1, size_t(8 + 4 + 2 + 4)})
    {
        EXPECT_EQ(Load("cut" + std::to_string(cut), full.substr(0, cut)), nullptr) << cut;
    }
    GFXPolygonTrail* trail = Load("smoke", full);
    ASSERT_NE(trail, nullptr);
    // The file of a live trail is shortened by 5 bytes, so Reload must fail without having touched
    // the values already loaded.
    WriteHomeFile("Resources/Trails/smoke.tra", full.substr(0, full.size() - 5));
    EXPECT_FALSE(trail->Reload());
    EXPECT_EQ(trail->GetMaxPoints(), 16u);
    EXPECT_EQ(trail->GetColorKey(2), 0x99AABBCCu);
    trail->Release();
}

} // namespace

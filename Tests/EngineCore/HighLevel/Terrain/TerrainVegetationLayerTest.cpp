/*
 * Checks how a terrain stores vegetation masks and layer records, and how an update turns chunk
 * instances into the anchors a renderer draws. The mask test saves to an in-memory file and loads
 * it back, and the version 26 test feeds a hand-built record to the layer's loader. The other
 * tests plant instances through the fixture, and two of them then place the camera and call
 * Terrain::Update. That order matters, since the update reads the observer's position to choose,
 * fade and sort the anchors. The last test calls the chunk's sort directly.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "BinaryWriter.h"
#include "TerrainFixture.h"
#include "TerrainTestFiles.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;
using namespace TerrainTestFiles;

namespace {

TEST(TerrainMaskMapTest, AFullMaskIsSavedAsNone)
{
    // Size 4 means 4 x 4 = 16 mask bytes. With all of them 0xFF the save is a single byte and
    // loads back as size 0; one byte of 0xFE is enough to store all 16 after that first byte.
    const struct
    {
        uint8_t odd;
        size_t savedBytes;
    } cases[] = {{0xFF, 1}, {0xFE, 1 + 16}};
    for (const auto& c : cases)
    {
        TerrainMaskMap mask;
        ASSERT_TRUE(mask.Resize(4));
        for (uint32_t i = 0; i < 16; ++i)
            mask.GetBytes()[i] = i == 5 ? c.odd : 0xFF;
        File file;
        OpenEmpty(file);
        mask.Save(file);
        EXPECT_EQ(c.savedBytes, file.GetSize()) << int(c.odd);
        TerrainMaskMap back;
        // The save left the cursor behind the written bytes, so the load has to start from a
        // rewound file.
        file.SetCursor(0);
        back.Load(file);
        EXPECT_EQ(c.savedBytes == 1 ? 0 : 4, back.GetSize());
    }
}

// The camera is the only observer in the list. A test plants a layer, places the camera with
// Observe and then passes m_observers to Terrain::Update.
class TerrainVegetationLayerTest : public TerrainFixture::Test
{
protected:
    void SetUp() override
    {
        TerrainFixture::Test::SetUp();
        m_camera = New(Object::kTypeCamera);
        m_observers.Add(m_camera);
    }
    void TearDown() override
    {
        // The camera is released before the base fixture is torn down, the reverse of the order in
        // SetUp.
        m_camera->Release();
        TerrainFixture::Test::TearDown();
    }
    // A sprite layer over chunk 0 of a one-chunk terrain with the instances
    // at these offsets, scale 255.
    TerrainVegetationLayer& PlantLayer(Terrain& terrain, float viewDistance, const std::vector<Vector3>& offsets)
    {
        // A grid is laid only when the terrain has none, so a test that needs more chunks lays its
        // own first and keeps it.
        if (terrain.GetChunkCount() == 0)
            LayGrid(terrain, 1, 1, 32.0f, 0, [](uint32_t) { return 0.0f; });
        uint32_t index = 0;
        EXPECT_TRUE(terrain.AddVegetationLayer(index));
        TerrainVegetationLayer& layer = terrain.GetVegetationLayerAt(index);
        layer.viewDistance = viewDistance;
        TerrainChunk::VegetationInfos* set = terrain.GetChunkAt(0).AddVegetation(index);
        for (const Vector3& offset : offsets)
            set->instances.Add(TerrainChunk::EntityAnchor{offset, {127, 0, 0, 0, 127, 0, 0, 0, 127}, 0x102030FF, 0});
        return layer;
    }
    void Observe(const Vector3& at)
    {
        m_camera->GetTransform().SetTranslation(at, kSpaceGlobal);
    }

    Object* m_camera = nullptr;
    Terrain::ObserverList m_observers;
};

TEST_F(TerrainVegetationLayerTest, Version26LayersStoreNoMasksYetCoverTheirChunks)
{
    // Layer record of version 26: fixed fields, parameters 3 to 6, sway,
    // parameters 8 and 9, a texture name, two covered chunks without masks.
    BinaryWriter layer;
    layer.U8(0);
    layer.U8(0);
    layer.U32(0x808080FF);
    for (float f : {1.0f, 1.0f, 50.0f, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 0.2f, 1.0f, 0.0f, 0.0f})
        layer.F32(f);
    layer.Str("");
    // Three little-endian 16-bit fields: count 2, then chunks 0 and 2. The length 6 is given
    // because the zero bytes would otherwise end the string.
    layer.bytes += std::string("\x02\x00\x00\x00\x02\x00", 6);
    Terrain terrain;
    // Three chunks, so that the record's chunk index 2 exists.
    LayGrid(terrain, 3, 1, 10.0f, 0, [](uint32_t) { return 0.0f; });
    File file;
    OpenWith(file, layer.bytes);
    uint32_t index = 0;
    ASSERT_TRUE(terrain.AddVegetationLayer(index));
    terrain.GetVegetationLayerAt(index).Load(file, 26);
    EXPECT_FALSE(file.HasOverrun());
    // Together with the overrun check this shows that the loader consumed the record to its last
    // byte and no further.
    EXPECT_EQ(file.GetSize(), file.GetCursor() + 0u);
    const TerrainVegetationLayer& loaded = terrain.GetVegetationLayerAt(index);
    EXPECT_EQ(50.0f, loaded.viewDistance);
    ASSERT_EQ(2u, loaded.GetChunkList().GetCount());
    TerrainVegetationLayer& mutableLayer = terrain.GetVegetationLayerAt(index);
    for (uint32_t chunk : {0u, 2u})
    {
        ASSERT_NE(nullptr, mutableLayer.GetMasks().Find(chunk)) << chunk;
        // Size 0 is also what a saved full mask loads back as, so an entry of that size stands for
        // full cover; a chunk the layer doesn't cover would have no entry.
        EXPECT_EQ(0, mutableLayer.GetMasks().Find(chunk)->GetSize());
    }
}

TEST_F(TerrainVegetationLayerTest, ViewDistanceZeroLeavesEverythingOut)
{
    Terrain terrain;
    TerrainVegetationLayer& layer = PlantLayer(terrain, 0.0f, {Vector3(1, 0, 0), Vector3(0.5f, 0, 0)});
    Observe(Vector3(16.0f, 0.0f, 16.0f));
    terrain.Update(m_observers);
    EXPECT_EQ(0u, layer.GetAnchors().GetCount());
}

TEST_F(TerrainVegetationLayerTest, AlphaFadesFromHalfTheSquaredDistanceToTheFull)
{
    Terrain terrain;
    // Chunk position (16, 0, 16); observer there; distances² 50, 75, 100.
    TerrainVegetationLayer& layer = PlantLayer(terrain, 10.0f, {Vector3(5, 0, 5), Vector3(5, 0, 7.0710678f),
                                                                Vector3(6, 0, 8)});
    Observe(Vector3(16.0f, 0.0f, 16.0f));
    // The limit is 10² = 100 and the fade starts at 50. So 50 keeps alpha 255, 75 gives (100 - 75)
    // / 50 = 0.5, about 127, and 100 gives 0 but is still listed.
    terrain.Update(m_observers);
    ASSERT_EQ(3u, layer.GetAnchors().GetCount());
    // Farthest first.
    EXPECT_EQ(0x10203000u, layer.GetAnchors()[0].color);
    EXPECT_NEAR(127, int(layer.GetAnchors()[1].color & 0xFF), 1);
    EXPECT_EQ(0x102030FFu, layer.GetAnchors()[2].color);
    const Matrix44& m = layer.GetAnchors()[2].matrix;
    EXPECT_FLOAT_EQ(1.0f, m.m[0]);
    // Chunk position 16 plus offset 5; the anchor's matrix holds the global position.
    EXPECT_FLOAT_EQ(21.0f, m.m[12]);
    EXPECT_FLOAT_EQ(21.0f, m.m[14]);
    EXPECT_FLOAT_EQ(1.0f, m.m[15]);
}

TEST_F(TerrainVegetationLayerTest, TheRendererDrawsTheNearestOfTheFarthestFirstAnchors)
{
    Terrain terrain;
    LayGrid(terrain, 2, 1, 32.0f, 0, [](uint32_t) { return 0.0f; });
    std::vector<Vector3> offsets;
    // 7 and 25 share no factor, so the offsets 0.5 to 12.5 each occur once, in mixed order, and
    // the sort has work to do.
    for (int i = 25; i >= 1; --i)
        offsets.push_back(Vector3(float((i * 7) % 25 + 1) * 0.5f, 0.0f, 0.0f));
    TerrainVegetationLayer& layer = PlantLayer(terrain, 100.0f, offsets);
    // The same instances on the far chunk, one layer set each.
    TerrainChunk::VegetationInfos* far = terrain.GetChunkAt(1).AddVegetation(0);
    far->instances.Add(TerrainChunk::EntityAnchor{Vector3(), {127, 0, 0, 0, 127, 0, 0, 0, 127}, 0x000000FF, 0});
    layer.SetMaxVisibleInstances(10);
    Observe(Vector3(16.0f, 0.0f, 16.0f));
    terrain.Update(m_observers);
    ASSERT_EQ(26u, layer.GetAnchors().GetCount());
    EXPECT_FLOAT_EQ(48.0f, layer.GetAnchors()[0].matrix.m[12]) << "the far chunk's instance first";
    for (uint32_t i = 2; i < 26; ++i)
        EXPECT_GT(layer.GetAnchors()[i - 1].matrix.m[12], layer.GetAnchors()[i].matrix.m[12]) << i;
    // The maximum of 10 removes no anchors. It moves the start of drawing to 26 - 10 = 16, which
    // leaves the nearest ten at the end of the list.
    EXPECT_EQ(16u, layer.GetFirstDrawnAnchor());
    // Anchor 1 has offset 12.5 and each one after it 0.5 less, so anchor 16 has 12.5 - 15 * 0.5 =
    // 5 and anchor 25 has 0.5.
    EXPECT_FLOAT_EQ(16.0f + 5.0f, layer.GetAnchors()[16].matrix.m[12]);
    EXPECT_FLOAT_EQ(16.5f, layer.GetAnchors()[25].matrix.m[12]);
}

TEST_F(TerrainVegetationLayerTest, AStillObserverSortsOnceAndOneAtTheOriginEveryTime)
{
    Terrain terrain;
    PlantLayer(terrain, 100.0f, {Vector3(1, 0, 0), Vector3(3, 0, 0), Vector3(2, 0, 0)});
    TerrainChunk& chunk = terrain.GetChunkAt(0);
    TerrainChunk::VegetationInfos& set = *chunk.FindVegetation(0);
    auto firstOffset = [&]() { return set.instances[0].offset.x; };
    auto swapEnds = [&]() {
        TerrainChunk::EntityAnchor first = set.instances[0];
        set.instances[0] = set.instances[2];
        set.instances[2] = first;
    };
    const struct
    {
        Vector3 observer;
        bool resortsAgain;
    } cases[] = {{Vector3(100.0f, 0.0f, 16.0f), false}, {Vector3(16.5f, 0.0f, 16.0f), false}, {Vector3(), true}};
    for (const auto& c : cases)
    {
        // A last position far from each case's observer makes the first call sort.
        set.lastSortPosition = Vector3(-100.0f, 0.0f, -100.0f);
        chunk.SortVegetationInstances(c.observer, set);
        const float farthest = firstOffset();
        swapEnds();
        chunk.SortVegetationInstances(c.observer, set);
        // The swap put the nearest instance first. The farthest is back in front only if the
        // second call, with the same observer, sorted again.
        EXPECT_EQ(c.resortsAgain, firstOffset() == farthest) << c.observer.x;
    }
}

} // namespace

/*
 * Exercises a terrain as a whole: its saved form across versions, height queries, chunk layout,
 * edge stitching, vegetation layers, texture references and its dealings with the scene. Most
 * tests lay a small grid of flat chunks and look at the result directly, while the format tests
 * write sections by hand and load them through LoadBytes. Saved and LoadBytes go through a File,
 * so both directions use the real serialisation. The scene tests run on a different fixture, which
 * supplies the scene, and reach the terrain through it.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include "BinaryWriter.h"
#include "SceneFixture.h"
#include "TerrainFixture.h"
#include "TerrainTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Orrery::EngineCore;
using namespace TerrainTestFiles;

namespace {

class TerrainTest : public TerrainFixture::Test
{
protected:
    static std::string Saved(Terrain& terrain)
    {
        File file;
        OpenEmpty(file);
        EXPECT_TRUE(terrain.Save(file));
        return Bytes(file);
    }
    static void LoadBytes(Terrain& terrain, const std::string& bytes)
    {
        File file;
        OpenWith(file, bytes);
        EXPECT_TRUE(terrain.Load(file));
    }
    // A section payload of that version without chunks or layers, flags
    // stored where the version has them.
    static std::string EmptySection(uint8_t version, uint32_t flags)
    {
        // The order of the blocks matters as much as their presence: the section added in version
        // 32 sits before the one added in version 12, and the flags come last.
        BinaryWriter w;
        w.U8(version);
        w.Section([&](BinaryWriter& s) {
            // From version 11 on, six floats and six more bytes open the chunk section. Older ones
            // have only a two-byte count.
            if (version >= 11)
            {
                for (int i = 0; i < 6; ++i)
                    s.F32(0.0f);
                s.bytes += std::string(6, '\0');
            }
            else
            {
                s.bytes += std::string(2, '\0');
            }
        });
        w.Section([](BinaryWriter&) {});
        w.Section([](BinaryWriter&) {});
        w.Section([](BinaryWriter& s) { s.bytes += std::string(2, '\0'); });
        if (version >= 32)
            w.Section([](BinaryWriter&) {});
        if (version >= 12)
            w.Section([](BinaryWriter& s) { s.bytes += std::string(4, '\0'); });
        // Below version 17 the flags argument is not written at all.
        if (version >= 17)
            w.U32(flags);
        return w.bytes;
    }
};

TEST_F(TerrainTest, TheStreamingURLEndsWithOneSlash)
{
    const struct
    {
        const char* given;
        const char* kept;
    } cases[] = {
        {"http://host/chunks", "http://host/chunks/"},
        {"Terrain/Island/", "Terrain/Island/"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        Terrain terrain;
        terrain.SetStreamingURL(String(c.given));
        EXPECT_STREQ(terrain.GetStreamingURL().GetBuffer(), c.kept) << c.given;
    }
}

TEST_F(TerrainTest, ASavedSectionLoadsBackWhole)
{
    Terrain terrain;
    // Chunk indices run along X first, so index 1 is the neighbour in X and index 3 the far
    // corner.
    LayGrid(terrain, 2, 2, 8.0f, 3, [](uint32_t) { return 2.0f; });
    terrain.SetMaterialColor(0, 0x11223344);
    terrain.SetMaterialColor(3, 0x55667788);
    terrain.SetFlags(Terrain::kFlagCollisionMeshes | Terrain::kFlagRendererBit1);
    terrain.GetChunkAt(1).SetTextureName(2, String("Rock"));
    uint32_t layer = 0;
    ASSERT_TRUE(terrain.AddVegetationLayer(layer));
    TerrainVegetationLayer& grass = terrain.GetVegetationLayerAt(layer);
    grass.viewDistance = 40.0f;
    grass.name = String("Grass");
    ASSERT_TRUE(grass.AddChunk(0));
    // Chunk 3 is listed in the layer but gets no vegetation set of its own, unlike chunk 0 below.
    // Loading has to fill that gap.
    ASSERT_TRUE(grass.AddChunk(3));
    TerrainChunk::VegetationInfos* set = terrain.GetChunkAt(0).AddVegetation(layer);
    ASSERT_NE(nullptr, set);
    set->instances.Add(TerrainChunk::EntityAnchor{Vector3(1, 0, 2), {127, 0, 0, 0, 127, 0, 0, 0, 127}, 0xAABBCCDD, 0});

    Terrain back;
    LoadBytes(back, Saved(terrain));
    // The load gives covered chunk 3 its empty set; from then on the bytes hold.
    const std::string second = Saved(back);
    // The second and third saves are compared, not the first, because the first load may still add
    // the empty set.
    Terrain third;
    LoadBytes(third, second);
    EXPECT_EQ(second, Saved(third));
    ASSERT_EQ(4u, back.GetChunkCount());
    EXPECT_EQ(2u, back.GetChunkCountX());
    EXPECT_EQ(2u, back.GetChunkCountZ());
    EXPECT_FLOAT_EQ(2.0f, back.GetChunkAt(3).GetGeometryMap().GetHeight(0.5f, 0.5f));
    EXPECT_STREQ("Rock", back.GetChunkAt(1).GetTextureName(2).GetBuffer());
    EXPECT_EQ(0x11223344u, back.GetMaterialColor(0));
    EXPECT_EQ(0x55667788u, back.GetMaterialColor(3));
    EXPECT_EQ(terrain.GetFlags(), back.GetFlags());
    ASSERT_EQ(1u, back.GetVegetationLayerCount());
    EXPECT_STREQ("Grass", back.GetVegetationLayerAt(0).name.GetBuffer());
    const TerrainChunk::VegetationInfos* loaded = back.GetChunkAt(0).FindVegetation(0);
    ASSERT_NE(nullptr, loaded);
    ASSERT_EQ(1u, loaded->instances.GetCount());
    EXPECT_EQ(0xAABBCCDDu, loaded->instances[0].color);
    // Chunk 3 is covered without instances: an empty set.
    ASSERT_NE(nullptr, back.GetChunkAt(3).FindVegetation(0));
    EXPECT_EQ(nullptr, back.GetChunkAt(1).FindVegetation(0));
    EXPECT_EQ(0u, back.GetGeometryModifierCount());
    EXPECT_EQ(0u, back.GetMaterialLayerCount());
    EXPECT_EQ(0u, back.GetRoadLayerCount());
    // Four leaves and one root make the 5 nodes, on 2 levels.
    EXPECT_TRUE(Logged('M', "Terrain loaded (4 chunks, 5 nodes, 2 levels)"));
}

// The layout from its tables: version, chunk section, empty modifier
// section, colours and no material layer, no vegetation or road layer, an
// empty tree, flags.
TEST_F(TerrainTest, AnEmptyTerrainSavesItsDefaultsInTheirPlaces)
{
    Terrain terrain;
    // A value other than zero shows that the flags really stand at the end, since much of the rest
    // is zeros.
    terrain.SetFlags(0x40);
    auto u16 = [](BinaryWriter& w, uint16_t v) { AppendU16(w.bytes, v); };
    BinaryWriter w;
    w.U8(39);
    w.Section([&](BinaryWriter& s) {
        for (int i = 0; i < 6; ++i)
            s.F32(0.0f);
        // The chunk count and the counts along X and Z, all zero without chunks.
        for (int i = 0; i < 3; ++i)
            u16(s, 0);
        s.U8(32);
        for (int i = 0; i < 3; ++i)
            u16(s, 1024);
    });
    w.Section([&](BinaryWriter& s) { u16(s, 0); });
    // The four default colours come before the count of material layers.
    w.Section([&](BinaryWriter& s) {
        for (uint32_t color : {0x000000FFu, 0x404040FFu, 0x808080FFu, 0x000000FFu})
            s.U32(color);
        u16(s, 0);
    });
    w.Section([&](BinaryWriter& s) { u16(s, 0); });
    w.Section([&](BinaryWriter& s) { u16(s, 0); });
    // Even without nodes the tree section holds two 16-bit zeros and is not left empty.
    w.Section([&](BinaryWriter& s) {
        u16(s, 0);
        u16(s, 0);
    });
    w.U32(0x40);
    EXPECT_EQ(w.bytes, Saved(terrain));
}

TEST_F(TerrainTest, OlderVersionsSetTheRendererBits)
{
    // Versions 16 and 21 end up with 0x110 whatever was passed, and for 16 the 0x22 never reaches
    // the bytes. Version 22 keeps its 0. In version 38, 0x110 survives but 0x100 alone is cleared,
    // while version 39 returns both of its values untouched.
    const struct
    {
        uint8_t version;
        uint32_t stored, loaded;
    } cases[] = {
        {16, 0x22, 0x110},
        {21, 0x0, 0x110},
        {22, 0x0, 0x0},
        {38, 0x110, 0x110},
        {38, 0x100, 0x0},
        {39, 0x22, 0x22},
        {39, 0x100, 0x100},
    };
    for (const auto& c : cases)
    {
        Terrain terrain;
        LoadBytes(terrain, EmptySection(c.version, c.stored));
        EXPECT_EQ(c.loaded, terrain.GetFlags()) << int(c.version) << " " << c.stored;
    }
}

TEST_F(TerrainTest, Version10StoresOnlyTheChunkCountAndTheBoxComesFromTheChunks)
{
    Terrain source;
    LayGrid(source, 1, 1, 16.0f, 2, [](uint32_t) { return 5.0f; });
    File chunk;
    OpenEmpty(chunk);
    // A chunk saved by itself gives the record that the hand-written section needs, in the current
    // layout.
    source.GetChunkAt(0).Save(chunk);
    std::string record = Bytes(chunk);
    // Version 10 chunk records carry two texture names: drop the third.
    record.erase(record.size() - 8, 4);
    BinaryWriter w;
    w.U8(10);
    w.Section([&](BinaryWriter& s) {
        // A little-endian count of 1, directly followed by the record. No box and no counts per
        // axis are stored, so the terrain must work them out.
        s.bytes += std::string("\x01\x00", 2);
        s.bytes += record;
    });
    for (int i = 0; i < 3; ++i)
        w.Section([](BinaryWriter& s) { s.bytes += std::string(2, '\0'); });
    Terrain terrain;
    LoadBytes(terrain, w.bytes);
    ASSERT_EQ(1u, terrain.GetChunkCount());
    // The top of 1 comes from the box that LayGrid gives a chunk, not from the height of 5 in its
    // map.
    EXPECT_EQ(Vector3(16.0f, 1.0f, 16.0f), terrain.GetBoundingBox().max);
    EXPECT_EQ(1u, terrain.GetChunkCountX());
    float height = 0.0f;
    EXPECT_TRUE(terrain.GetHeight(8.0f, 8.0f, height));
    EXPECT_FLOAT_EQ(5.0f, height);
}

// A count far beyond the section's bytes reserved and looped over it.
TEST_F(TerrainTest, CountsAreBoundedByTheBytesLeft)
{
    BinaryWriter w;
    w.U8(39);
    w.Section([](BinaryWriter& s) {
        for (int i = 0; i < 6; ++i)
            s.F32(0.0f);
        // The chunk count claims 65535, yet no chunk record follows the fixed fields. The
        // vegetation section below makes the same claim.
        s.bytes += std::string("\xff\xff\x01\x00\x01\x00\x20\x00\x04\x00\x04\x00\x04", 13);
    });
    w.Section([](BinaryWriter&) {});
    w.Section([](BinaryWriter&) {});
    w.Section([](BinaryWriter& s) { s.bytes += std::string("\xff\xff", 2); });
    Terrain terrain;
    // LoadBytes expects success: an oversized count leaves the lists empty but does not fail the
    // load, even though the data ends after the fourth section.
    LoadBytes(terrain, w.bytes);
    EXPECT_EQ(0u, terrain.GetChunkCount());
    EXPECT_EQ(0u, terrain.GetVegetationLayerCount());
}

TEST_F(TerrainTest, HeightQueriesStopAtTheBox)
{
    Terrain terrain;
    // The grid covers 0 to 20 in X and 0 to 10 in Z, with height 2 in the first half and 4 in the
    // second.
    LayGrid(terrain, 2, 1, 10.0f, 3, [](uint32_t index) { return index ? 4.0f : 2.0f; });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The edges belong to the terrain, so 20 answers and 20.001 does not. Every comparison with a
    // NaN is false, so a test written only as "below min or above max" would let it through to the
    // index calculation.
    const struct
    {
        float x, z;
        bool inside;
        float height;
    } cases[] = {
        {20.0f, 5.0f, true, 4.0f},
        {20.001f, 5.0f, false, -1.0f},
        {0.0f, 10.0f, true, 2.0f},
        {-0.001f, 5.0f, false, -1.0f},
        {nan, 5.0f, false, -1.0f},
        {5.0f, nan, false, -1.0f},
    };
    for (const auto& c : cases)
    {
        // The height of -1 and the normal of 9s are markers: a query outside must leave both
        // arguments as they were.
        float height = -1.0f;
        Vector3 normal(9.0f, 9.0f, 9.0f);
        EXPECT_EQ(c.inside, terrain.GetHeightAndNormal(c.x, c.z, height, normal)) << c.x << ", " << c.z;
        EXPECT_EQ(c.height, height) << c.x << ", " << c.z;
        EXPECT_EQ(c.inside ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(9.0f, 9.0f, 9.0f), normal);
    }
}

// A terrain narrower than its chunk count had a chunk size of 0 and divided
// by it.
TEST_F(TerrainTest, ChunksNarrowerThanAUnitKeepTheirSize)
{
    Terrain terrain;
    // Four chunks of 0.75 span only 3 units. Each chunk's height is its index, so the answer tells
    // which chunk was used.
    LayGrid(terrain, 4, 1, 0.75f, 2, [](uint32_t index) { return float(index); });
    EXPECT_FLOAT_EQ(0.75f, terrain.GetChunkTree().GetChunkSize());
    for (uint32_t i = 0; i < 4; ++i)
    {
        float height = -1.0f;
        // Asks at the middle of each chunk, for example x = 1.875 for chunk 2, which covers 1.5 to
        // 2.25.
        EXPECT_TRUE(terrain.GetHeight(0.75f * i + 0.375f, 0.375f, height));
        EXPECT_FLOAT_EQ(float(i), height) << i;
    }
}

TEST_F(TerrainTest, BoxesWithinHalfAUnitShareAColumn)
{
    Terrain terrain;
    // Zero samples leave the geometry maps empty, as only the boxes matter here. Both chunks start
    // at x = 0, one behind the other in Z.
    LayGrid(terrain, 1, 2, 10.0f, 0, [](uint32_t) { return 0.0f; });
    Box shifted = terrain.GetChunkAt(1).GetBox();
    shifted.min.x += 0.4f;
    shifted.max.x += 0.4f;
    terrain.GetChunkAt(1).SetBox(shifted);
    terrain.UpdateBoundingBox();
    EXPECT_EQ(1u, terrain.GetChunkCountX());
    EXPECT_EQ(2u, terrain.GetChunkCountZ());
    // The offset is now 0.4 + 0.2 = 0.6, more than half a unit, so the second chunk counts as a
    // column of its own. UpdateBoundingBox has to run after each SetBox for the counts to follow.
    shifted.min.x += 0.2f;
    shifted.max.x += 0.2f;
    terrain.GetChunkAt(1).SetBox(shifted);
    terrain.UpdateBoundingBox();
    EXPECT_EQ(2u, terrain.GetChunkCountX());
}

TEST_F(TerrainTest, StitchingAveragesTheSharedEdge)
{
    Terrain terrain;
    LayGrid(terrain, 2, 1, 10.0f, 3, [](uint32_t index) { return index ? 2.0f : 0.0f; });
    // Rows run along X, so the last row of the left chunk, samples 6 to 8, meets the first row of
    // the right one, samples 0 to 2. Both take the average (0 + 2) / 2 = 1, and the rows away from
    // the seam keep 0 and 2.
    terrain.StitchChunkEdges(0);
    const TerrainGeometryMap& left = terrain.GetChunkAt(0).GetGeometryMap();
    const TerrainGeometryMap& right = terrain.GetChunkAt(1).GetGeometryMap();
    for (uint32_t c = 0; c < 3; ++c)
    {
        EXPECT_EQ(1.0f, left.GetSample(c + 2 * 3).height) << c;
        EXPECT_EQ(1.0f, right.GetSample(c).height) << c;
        EXPECT_EQ(0.0f, left.GetSample(c).height) << c;
        EXPECT_EQ(2.0f, right.GetSample(c + 2 * 3).height) << c;
    }
}

TEST_F(TerrainTest, RemovingAVegetationLayerRenumbersTheLaterOnes)
{
    Terrain terrain;
    LayGrid(terrain, 2, 1, 10.0f, 0, [](uint32_t) { return 0.0f; });
    // Layers A and B cover chunk 0 and layer C covers chunk 1. The x of lastSortPosition carries
    // the original layer index, so a set can be recognised after renumbering.
    for (uint32_t i = 0; i < 3; ++i)
    {
        uint32_t layer = 0;
        ASSERT_TRUE(terrain.AddVegetationLayer(layer));
        terrain.GetVegetationLayerAt(layer).AddChunk(i == 2 ? 1 : 0);
        terrain.GetVegetationLayerAt(layer).name = String(i == 2 ? "C" : i ? "B" : "A");
        terrain.GetChunkAt(i == 2 ? 1 : 0).AddVegetation(layer)->lastSortPosition = Vector3(float(i), 0, 0);
    }
    terrain.RemoveVegetationLayerAt(1);
    // An index past the end must change nothing, so two layers remain.
    terrain.RemoveVegetationLayerAt(7);
    ASSERT_EQ(2u, terrain.GetVegetationLayerCount());
    EXPECT_STREQ("C", terrain.GetVegetationLayerAt(1).name.GetBuffer());
    EXPECT_EQ(1u, terrain.GetChunkAt(0).GetVegetation().GetCount());
    // C moved from 2 to 1 and its set in chunk 1 must follow: the set is found under 1, still
    // marked with 2, and nothing is left under the old index. Chunk 0 lost the set of B and keeps
    // that of A.
    ASSERT_NE(nullptr, terrain.GetChunkAt(1).FindVegetation(1));
    EXPECT_EQ(2.0f, terrain.GetChunkAt(1).FindVegetation(1)->lastSortPosition.x);
    EXPECT_EQ(nullptr, terrain.GetChunkAt(1).FindVegetation(2));
}

// A name of its own gives these tests a separate suite, apart from TerrainTest with its different
// fixture.
typedef SceneFixture::Test TerrainSceneTest;

// Particle steps query the heights from the updater thread without a lock:
// saving (stitching, rounding) and destroying the terrain let the step in
// flight finish first.
TEST_F(TerrainSceneTest, SavingOrDestroyingWaitsForTheParticleStepInFlight)
{
    GFXParticleSystem* system = Memory::New<GFXParticleSystem>(kMemCategoryParticles);
    GFXParticleSystem::Parameters& p = system->GetParameters();
    p.initialCount = 255;
    p.generationRate = 255;
    p.maxParticles = 64;
    p.life = 255;
    GFXParticleSystemInstance* instance = Memory::New<GFXParticleSystemInstance>(kMemCategoryParticles, nullptr);
    instance->MarkRendered();
    instance->SetParticleSystem(system);
    // The zero-length frame comes before any terrain is created, so the loop below starts with an
    // instance that is already set up.
    instance->RunOneFrame(0.0f, false, nullptr); // buffers and reset
    const std::function<void()> operations[] = {
        [&] {
            File file;
            OpenEmpty(file);
            m_scene->GetTerrain()->Save(file);
        },
        [&] { m_scene->DestroyTerrain(); },
    };
    // Saving leaves the terrain in place and destroying removes it. CreateTerrain at the start of
    // each round must succeed in either state.
    for (const auto& operation : operations)
    {
        ASSERT_TRUE(m_scene->CreateTerrain());
        instance->RunOneFrame(0.05f, false, nullptr);
        // Without a step in flight there would be nothing to wait for, and the check after the
        // operation would prove nothing.
        ASSERT_TRUE(instance->HasFlag(GFXParticleSystemInstance::kFlagStepInFlight));
        operation();
        // The test itself does not wait, so a finished step here means that the operation did.
        EXPECT_TRUE(instance->IsStepFinished());
        // Hands the step over, so that the next one is queued afresh.
        instance->RunOneFrame(0.0f, false, nullptr);
    }
    // The instance goes before the system that it was given.
    Memory::Delete(instance);
    system->Release();
}

// The nodes' objects are placed in sectors with the scene's objects; the
// inner nodes' own objects too.
TEST_F(TerrainSceneTest, SectorizingPlacesTheChunkTreeNodes)
{
    ASSERT_TRUE(m_scene->CreateTerrain());
    Terrain& terrain = *m_scene->GetTerrain();
    TerrainFixture::LayGrid(terrain, 2, 2, 16.0f, 3, [](uint32_t) { return 0.0f; });
    TerrainChunkTree& tree = terrain.GetChunkTree();
    ASSERT_TRUE(tree.Build(&terrain));
    // A freshly built tree belongs to no sector, which makes the check at the end meaningful.
    for (uint32_t i = 0; i < tree.GetNodeCount(); ++i)
        ASSERT_EQ(-1, tree.GetNodeAt(i).object->GetSectorIndex()) << i;
    // A registered shape around the terrain gives the sectors their room.
    Object* around = m_objects->CreateObject(Object::kTypeShape, 0);
    GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
    // Moved to (16, 0, 16), this box reaches from -8 to 40 in X and Z and so encloses the terrain,
    // which covers 0 to 32.
    mesh->SetBox(Box(Vector3(-24, -5, -24), Vector3(24, 5, 24)));
    static_cast<ObjectShapeAttributes*>(around->GetAttributes(Object::kTypeShape))->SetMesh(mesh);
    mesh->Release();
    around->GetTransform().SetTranslation(Vector3(16, 0, 16), kSpaceGlobal);
    ASSERT_TRUE(m_scene->AddObject(around));
    around->Release();
    ASSERT_TRUE(m_scene->GetSectorManager()->Sectorize());
    // An index of 0 or more means that the node's object was placed. The loop covers the root as
    // well as the leaves.
    for (uint32_t i = 0; i < tree.GetNodeCount(); ++i)
        EXPECT_LE(0, tree.GetNodeAt(i).object->GetSectorIndex()) << i;
}

TEST_F(TerrainTest, ReferencedTexturesAreTheRootsTexturesAndTheOtherNodesNames)
{
    Terrain terrain;
    LayGrid(terrain, 2, 2, 16.0f, 3, [](uint32_t) { return 0.0f; });
    // The name is set before Build, so it is there for the tree to pick up.
    terrain.GetChunkAt(0).SetTextureName(0, String("Leaf"));
    TerrainChunkTree& tree = terrain.GetChunkTree();
    ASSERT_TRUE(tree.Build(&terrain));
    // The texture exists under this name before AcquireNodeTextures runs, so the root can obtain
    // it without a file of that name being written here.
    Resource* root = m_factory->CreateResource(kResourceTypeTexture, String("Root"), true);
    tree.GetNodeAt(0).textureNames[0] = String("Root");
    ASSERT_TRUE(tree.AcquireNodeTextures(0));
    for (bool skipNames : {false, true})
    {
        // With the flag set the names of the other nodes drop out and only the root's acquired
        // texture is reported: one entry instead of two, with the root first in both cases.
        terrain.SetFlags(skipNames ? uint32_t(Terrain::kFlagSkipNodeTextureNames) : 0u);
        ResourceRefList list;
        EXPECT_TRUE(terrain.SearchReferencedResources(kResourceTypeTexture, list, false, true));
        ASSERT_EQ(skipNames ? 1u : 2u, list.GetCount());
        EXPECT_STREQ("Root", list[0].name.GetBuffer());
        if (!skipNames)
        {
            EXPECT_STREQ("Leaf", list[1].name.GetBuffer());
        }
    }
    root->Release();
}

} // namespace

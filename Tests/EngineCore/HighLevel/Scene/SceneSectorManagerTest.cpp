#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "BinaryWriter.h"
#include "LogCapture.h"
#include "SceneFixture.h"
#include "../Terrain/TerrainFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <sstream>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// One stored sector record.
struct StoredSector
{
    int32_t parent, upper, lower;
    uint8_t axis;
    float split;
    std::string set;
    Box box;
};

// A sectors payload as a writer of scene file version `version` lays it out.
std::string SectorPayload(uint8_t version, const std::vector<StoredSector>& sectors, uint32_t flags = 0x2,
                          float visibilityMin = -50.0f, float limitMin = -60.0f)
{
    BinaryWriter w;
    if (version >= 30)
        w.U32(flags);
    w.bytes += std::string("\x07\x00\x03\x00", 4); // max depth 7, max contents 3
    w.F32(8), w.F32(4), w.F32(8);
    if (version > 34)
    {
        w.bytes += std::string("\x05\x00\x01\x00", 4);
        w.F32(visibilityMin), w.F32(visibilityMin), w.F32(visibilityMin), w.F32(50), w.F32(50), w.F32(50);
    }
    w.U32(static_cast<uint32_t>(sectors.size()));
    for (const StoredSector& s : sectors)
    {
        w.U32(static_cast<uint32_t>(s.parent)), w.U32(static_cast<uint32_t>(s.upper)),
            w.U32(static_cast<uint32_t>(s.lower));
        w.U8(s.axis), w.F32(s.split);
        w.U32(static_cast<uint32_t>(s.set.size()));
        w.bytes += s.set;
        w.F32(s.box.min.x), w.F32(s.box.min.y), w.F32(s.box.min.z);
        w.F32(s.box.max.x), w.F32(s.box.max.y), w.F32(s.box.max.z);
    }
    if (version > 38)
        w.F32(limitMin), w.F32(limitMin), w.F32(limitMin), w.F32(60), w.F32(60), w.F32(60);
    return w.bytes;
}

Box Cube(float low, float high)
{
    return Box(Vector3(low, low, low), Vector3(high, high, high));
}

// A root split along x at 0 into two leaves.
std::vector<StoredSector> SmallTree()
{
    return {{-1, 1, 2, 1, 0.0f, "", Cube(-8, 8)},
            {0, -1, -1, 0, 0.0f, "", Box(Vector3(0, -8, -8), Vector3(8, 8, 8))},
            {0, -1, -1, 0, 0.0f, "", Box(Vector3(-8, -8, -8), Vector3(0, 8, 8))}};
}

// Nine sectors (the least that carry sets): a root, two levels and a third
// under sector 3; sectors 0 and 4 hold sets of two bytes.
std::vector<StoredSector> TreeWithSets()
{
    std::vector<StoredSector> t = {
        {-1, 1, 2, 1, 0.0f, std::string("\x81\x01", 2), Cube(-8, 8)},
        {0, 3, 4, 2, 0.0f, "", Cube(-8, 8)},
        {0, 5, 6, 2, 0.0f, "", Cube(-8, 8)},
        {1, 7, 8, 3, 0.0f, "", Cube(-8, 8)},
        {1, -1, -1, 0, 0.0f, std::string("\x10\x00", 2), Cube(-8, 8)},
        {2, -1, -1, 0, 0.0f, "", Cube(-8, 8)},
        {2, -1, -1, 0, 0.0f, "", Cube(-8, 8)},
        {3, -1, -1, 0, 0.0f, "", Cube(-8, 8)},
        {3, -1, -1, 0, 0.0f, "", Cube(-8, 8)},
    };
    return t;
}

class SceneSectorManagerTest : public SceneFixture::Test
{
protected:
    SceneSectorManager& Sectors() const { return *m_scene->GetSectorManager(); }

    // A registered shape whose world box is box.
    Object* AddShape(const Box& box)
    {
        Object* object = New(Object::kTypeShape);
        const Vector3 center = (box.min + box.max) * 0.5f;
        GFXMesh* mesh = static_cast<GFXMesh*>(m_factory->CreateTemporaryResource(kResourceTypeMesh));
        mesh->SetBox(Box(box.min - center, box.max - center));
        static_cast<ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape))->SetMesh(mesh);
        mesh->Release();
        object->GetTransform().SetTranslation(center, kSpaceGlobal);
        EXPECT_TRUE(m_scene->AddObject(object));
        object->Release();
        object->UpdateBoundingVolumes();
        return object;
    }
    void LoadPayload(const std::string& bytes, uint8_t version)
    {
        File file;
        ASSERT_TRUE(file.OpenForSave("/dev/null", true, 64));
        file.GetBuffer().SetSize(0);
        file.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
        EXPECT_TRUE(Sectors().Load(file, version));
    }
    std::string SavedPayload() const
    {
        File file;
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        EXPECT_TRUE(Sectors().Save(file));
        return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    }
    // A terrain of 2 x 2 chunks of 32 from the origin, 50 high, with its
    // chunk tree.
    Terrain& FourChunks()
    {
        EXPECT_TRUE(m_scene->CreateTerrain());
        Terrain& terrain = *m_scene->GetTerrain();
        TerrainFixture::LayGrid(terrain, 2, 2, 32.0f, 2, [](uint32_t) { return 0.0f; });
        for (uint32_t i = 0; i < terrain.GetChunkCount(); ++i)
        {
            Box box = terrain.GetChunkAt(i).GetBox();
            box.min.y = 0.0f, box.max.y = 50.0f;
            terrain.GetChunkAt(i).SetBox(box);
        }
        terrain.UpdateBoundingBox();
        EXPECT_TRUE(terrain.GetChunkTree().Build(&terrain));
        return terrain;
    }
    // The ancestor of sector at that depth.
    int32_t AncestorAt(int32_t sector, uint16_t depth) const
    {
        while (sector >= 0 && Sectors().GetSectorAt(static_cast<uint32_t>(sector)).depth > depth)
            sector = Sectors().GetSectorAt(static_cast<uint32_t>(sector)).parent;
        return sector;
    }
};

TEST_F(SceneSectorManagerTest, ASceneWithNothingToHoldGetsOneZeroLeaf)
{
    // A light that is not dynamic does not widen the root.
    Object* light = New(Object::kTypeLight);
    static_cast<ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight))
        ->SetKind(ObjectLightAttributes::kKindPoint);
    ASSERT_TRUE(m_scene->AddObject(light));
    light->Release();
    LogCapture::Clear();
    ASSERT_TRUE(Sectors().Sectorize());
    ASSERT_EQ(1u, Sectors().GetSectorCount());
    EXPECT_TRUE(Sectors().GetSectorAt(0).box.IsAllZero());
    EXPECT_EQ(SceneSectorManager::kAxisNone, Sectors().GetSectorAt(0).splitAxis);
    EXPECT_EQ(1, Sectors().GetLeafCount());
    EXPECT_TRUE(LogCapture::Logged('M', "Scene 'Level' successfully sectorized (1 sectors)"));
    EXPECT_FALSE(SceneSectorManager().Sectorize()) << "no scene";
}

// Shapes over 100 x 10 x 100: the height widens to 16, the first split is
// along z (x and z tie) at the middle, then x and z alternate down to leaves
// of 25 x 16 x 25, as 12.5 would be under the minimum size.
TEST_F(SceneSectorManagerTest, ShapesAreCutIntoAlternatingHalvesDownToTheMinimumSize)
{
    Object* wide = AddShape(Box(Vector3(-50, -5, -50), Vector3(50, 5, 50)));
    Object* small = AddShape(Box(Vector3(30, 0, 30), Vector3(32, 2, 32)));
    ASSERT_TRUE(Sectors().Sectorize());
    const SceneSectorManager::Sector& root = Sectors().GetSectorAt(0);
    EXPECT_EQ(Vector3(-50, -8, -50), root.box.min);
    EXPECT_EQ(Vector3(50, 8, 50), root.box.max);
    EXPECT_EQ(SceneSectorManager::kAxisZ, root.splitAxis);
    EXPECT_EQ(0.0f, root.splitPosition);
    ASSERT_EQ(31u, Sectors().GetSectorCount());
    EXPECT_EQ(16, Sectors().GetLeafCount());
    EXPECT_EQ(1, root.upperChild);
    EXPECT_EQ(0.0f, Sectors().GetSectorAt(1).box.min.z) << "the upper child starts at the split";
    EXPECT_EQ(SceneSectorManager::kAxisX, Sectors().GetSectorAt(1).splitAxis);
    for (uint32_t i = 0; i < Sectors().GetSectorCount(); ++i)
    {
        const SceneSectorManager::Sector& s = Sectors().GetSectorAt(i);
        if (s.depth < 4)
        {
            EXPECT_EQ(s.depth % 2 ? SceneSectorManager::kAxisX : SceneSectorManager::kAxisZ, s.splitAxis) << i;
            continue;
        }
        EXPECT_EQ(SceneSectorManager::kAxisNone, s.splitAxis) << i;
        EXPECT_EQ(Vector3(25, 16, 25), s.box.max - s.box.min) << i;
    }

    // Sectorizing placed the objects: the wide one straddles the first split.
    EXPECT_EQ(0, wide->GetSectorIndex());
    const int32_t leaf = small->GetSectorIndex();
    ASSERT_GE(leaf, 0);
    EXPECT_EQ(SceneSectorManager::kAxisNone, Sectors().GetSectorAt(static_cast<uint32_t>(leaf)).splitAxis);
    EXPECT_EQ(leaf, Sectors().FindSectorOfPoint(Vector3(31, 1, 31)));

    // Moving an object places it again; outside the root it is in none.
    small->GetTransform().SetTranslation(Vector3(500, 0, 0), kSpaceGlobal);
    small->Update(true);
    small->UpdateBoundingVolumes();
    EXPECT_EQ(-1, small->GetSectorIndex());
    Box outside(Vector3(-51, 0, 0), Vector3(-49, 1, 1));
    EXPECT_EQ(-1, Sectors().ComputeObjectSector(nullptr, &outside));
    EXPECT_EQ(-1, Sectors().FindSectorOfPoint(Vector3(0, 9, 0)));

    // A point on the first split plane is on the upper side, one on the root's
    // face is inside.
    EXPECT_EQ(1, AncestorAt(Sectors().FindSectorOfPoint(Vector3(10, 0, 0)), 1));
    EXPECT_EQ(2, AncestorAt(Sectors().FindSectorOfPoint(Vector3(10, 0, -0.01f)), 1));
    EXPECT_NE(-1, Sectors().FindSectorOfPoint(Vector3(50, 8, 50)));

    // Nesting: along one root-to-leaf line, or with a sector outside.
    const int32_t deepUpper = Sectors().FindSectorOfPoint(Vector3(10, 0, 10));
    const int32_t deepLower = Sectors().FindSectorOfPoint(Vector3(10, 0, -10));
    struct Case
    {
        int32_t a, b;
        bool nested;
    } cases[] = {{3, -1, true}, {-1, 3, true}, {1, 2, false}, {deepUpper, 1, true}, {0, deepLower, true},
                 {deepUpper, 2, false}, {deepUpper, deepLower, false}, {deepUpper, deepUpper, true}};
    for (const Case& c : cases)
        EXPECT_EQ(c.nested, Sectors().AreSectorsNested(c.a, c.b)) << c.a << " " << c.b;
}

// A scene holding only a terrain got one sector with an all-zero box, and
// its chunks and chunk-tree nodes none, so that nothing culled the terrain.
TEST_F(SceneSectorManagerTest, TheTerrainGivesTheRootItsBoxAndItsChunksTheirSectors)
{
    Terrain& terrain = FourChunks();
    LogCapture::Clear();
    ASSERT_TRUE(Sectors().Sectorize());
    // A tenth of the 50 of height on either side.
    const SceneSectorManager::Sector& root = Sectors().GetSectorAt(0);
    EXPECT_EQ(Vector3(0, -5, 0), root.box.min);
    EXPECT_EQ(Vector3(64, 55, 64), root.box.max);
    // Horizontal halves down to 16 x 16, then the height once (60 to 30).
    ASSERT_EQ(63u, Sectors().GetSectorCount());
    EXPECT_TRUE(LogCapture::Logged('M', "Scene 'Level' successfully sectorized (63 sectors)"));
    const uint8_t axes[] = {SceneSectorManager::kAxisZ, SceneSectorManager::kAxisX, SceneSectorManager::kAxisZ,
                            SceneSectorManager::kAxisX, SceneSectorManager::kAxisY, SceneSectorManager::kAxisNone};
    for (uint32_t i = 0; i < Sectors().GetSectorCount(); ++i)
        EXPECT_EQ(axes[Sectors().GetSectorAt(i).depth], Sectors().GetSectorAt(i).splitAxis) << i;

    // Each chunk, 32 x 32, fills a quarter; the tree's root node straddles
    // the first split.
    for (uint32_t i = 0; i < terrain.GetChunkCount(); ++i)
    {
        const int32_t sector = terrain.GetChunkAt(i).GetObject()->GetSectorIndex();
        ASSERT_GE(sector, 0) << i;
        const SceneSectorManager::Sector& holder = Sectors().GetSectorAt(static_cast<uint32_t>(sector));
        EXPECT_EQ(2, holder.depth) << i;
        EXPECT_EQ(terrain.GetChunkAt(i).GetBox().min.x, holder.box.min.x) << i;
        EXPECT_EQ(terrain.GetChunkAt(i).GetBox().min.z, holder.box.min.z) << i;
    }
    const TerrainChunkTree& tree = terrain.GetChunkTree();
    ASSERT_EQ(5u, tree.GetNodeCount());
    EXPECT_EQ(0, tree.GetNodeAt(tree.GetRootAt(0)).object->GetSectorIndex());

    // The chunks are contents: a sector with one chunk at most is not split.
    Sectors().SetMaxContents(1);
    ASSERT_TRUE(Sectors().Sectorize());
    EXPECT_EQ(7u, Sectors().GetSectorCount());
    for (uint32_t i = 0; i < terrain.GetChunkCount(); ++i)
    {
        const int32_t sector = terrain.GetChunkAt(i).GetObject()->GetSectorIndex();
        ASSERT_GE(sector, 0) << i;
        EXPECT_EQ(SceneSectorManager::kAxisNone, Sectors().GetSectorAt(uint32_t(sector)).splitAxis) << i;
    }
    // Balanced splits fall on their corners: over a root cut to 60 x 60 the
    // first split is at the corner 32, not at the middle 30.
    Sectors().SetMaxContents(0);
    Sectors().SetFlags(SceneSectorManager::kFlagBalancedSplits);
    Sectors().SetLimitBox(Box(Vector3(-9999, -9999, -9999), Vector3(60, 9999, 60)));
    ASSERT_TRUE(Sectors().Sectorize());
    EXPECT_EQ(SceneSectorManager::kAxisZ, Sectors().GetSectorAt(0).splitAxis);
    EXPECT_EQ(32.0f, Sectors().GetSectorAt(0).splitPosition);
}

// Shapes widen the terrain's root, or with flag 0x1 only its height; a
// terrain without chunks leaves the root to the shapes.
TEST_F(SceneSectorManagerTest, ShapesWidenTheTerrainRootUnlessItsWidthIsTheTerrainsAlone)
{
    FourChunks();
    Object* tower = AddShape(Box(Vector3(80, 40, -10), Vector3(90, 70, 0)));
    Object* inside = AddShape(Box(Vector3(10, 10, 10), Vector3(12, 12, 12)));
    struct Case
    {
        uint32_t flags;
        Box root;
        bool towerPlaced;
    } cases[] = {{0, Box(Vector3(0, -5, -10), Vector3(90, 70, 64)), true},
                 {SceneSectorManager::kFlagTerrainExtentOnly, Box(Vector3(0, -5, 0), Vector3(64, 70, 64)), false}};
    for (const Case& c : cases)
    {
        Sectors().SetFlags(c.flags);
        ASSERT_TRUE(Sectors().Sectorize());
        EXPECT_EQ(c.root.min, Sectors().GetSectorAt(0).box.min) << c.flags;
        EXPECT_EQ(c.root.max, Sectors().GetSectorAt(0).box.max) << c.flags;
        EXPECT_EQ(c.towerPlaced, tower->GetSectorIndex() >= 0) << c.flags;
        EXPECT_GT(inside->GetSectorIndex(), 0) << c.flags;
    }

    // The limit box still clamps the terrain's root.
    Sectors().SetFlags(0);
    Sectors().SetLimitBox(Box(Vector3(-9999, 0, -9999), Vector3(50, 9999, 9999)));
    EXPECT_EQ(Vector3(0, 0, -10), Sectors().ComputeRootBox().min);
    EXPECT_EQ(Vector3(50, 70, 64), Sectors().ComputeRootBox().max);
    Sectors().SetLimitBox(Cube(-9999, 9999));

    m_scene->DestroyTerrain();
    ASSERT_TRUE(m_scene->CreateTerrain());
    EXPECT_EQ(Vector3(10, 10, -10), Sectors().ComputeRootBox().min) << "a terrain without chunks";
    EXPECT_EQ(Vector3(90, 70, 12), Sectors().ComputeRootBox().max);
}

// A scene file asking for 20 levels, always split, had its load build two
// million sectors in a table that grew for each one.
TEST_F(SceneSectorManagerTest, ABuildStopsAtFourteenLevelsWhateverTheFileAsks)
{
    BinaryWriter w;
    w.U32(0);
    w.bytes += std::string("\x14\x00\x00\x00", 4); // max depth 20, no content limit
    w.F32(0.001f), w.F32(0.001f), w.F32(0.001f);
    w.bytes += std::string("\x05\x00\x01\x00", 4);
    for (float v : {-50.0f, -50.0f, -50.0f, 50.0f, 50.0f, 50.0f})
        w.F32(v);
    w.U32(0); // no stored tree
    LoadPayload(w.bytes, 39);
    AddShape(Cube(-50, 50));
    ASSERT_TRUE(Sectors().Sectorize());
    EXPECT_EQ((2u << 14) - 1, Sectors().GetSectorCount());
    uint16_t deepest = 0;
    for (uint32_t i = 0; i < Sectors().GetSectorCount(); ++i)
        deepest = std::max(deepest, Sectors().GetSectorAt(i).depth);
    EXPECT_EQ(14, deepest);
}

TEST_F(SceneSectorManagerTest, FrustumMarkingStampsTheSectorsItMeets)
{
    EXPECT_FALSE(Sectors().MarkSectorsInFrustum(Frustum())) << "no sectors";
    AddShape(Box(Vector3(-50, -5, -50), Vector3(50, 5, 50)));
    ASSERT_TRUE(Sectors().Sectorize());
    // Every plane passes everything but one that keeps z >= 1.
    Frustum frustum;
    for (Plane& plane : frustum.planes)
        plane = Plane(0, 0, 0, 1);
    frustum.planes[Frustum::kPlaneNear] = Plane(0, 0, 1, -1);
    ASSERT_TRUE(Sectors().MarkSectorsInFrustum(frustum));
    const uint8_t stamp = Sectors().GetFrameStamp();
    EXPECT_EQ(1, stamp);
    for (uint32_t i = 0; i < Sectors().GetSectorCount(); ++i)
    {
        const SceneSectorManager::Sector& s = Sectors().GetSectorAt(i);
        EXPECT_EQ(s.box.max.z >= 1.0f, s.stamp == stamp) << i;
    }
}

// Fields a payload carries by the scene file's version: flags from 30, the
// visibility box above 34, the limit box above 38; the rest keep defaults.
TEST_F(SceneSectorManagerTest, PayloadFieldsFollowTheFileVersion)
{
    struct Case
    {
        uint8_t version;
        uint32_t flags;
        float visibilityMin, limitMin;
    } cases[] = {{29, 0, -9999, -9999}, {30, 2, -9999, -9999}, {34, 2, -9999, -9999},
                 {35, 2, -50, -9999},   {38, 2, -50, -9999},   {39, 2, -50, -60}};
    for (const Case& c : cases)
    {
        Sectors().SetFlags(0);
        Sectors().SetVisibilityBox(Cube(-9999, 9999));
        Sectors().SetLimitBox(Cube(-9999, 9999));
        LoadPayload(SectorPayload(c.version, SmallTree()), c.version);
        EXPECT_EQ(c.flags, Sectors().GetFlags()) << int(c.version);
        EXPECT_EQ(c.visibilityMin, Sectors().GetVisibilityBox().min.x) << int(c.version);
        EXPECT_EQ(c.limitMin, Sectors().GetLimitBox().min.x) << int(c.version);
        EXPECT_EQ(7, Sectors().GetMaxDepth());
        EXPECT_EQ(3, Sectors().GetMaxContents());
        ASSERT_EQ(3u, Sectors().GetSectorCount()) << int(c.version);
        EXPECT_EQ(2, Sectors().GetLeafCount());
        EXPECT_EQ(1, Sectors().GetSectorAt(2).depth);
    }
    EXPECT_TRUE(Sectors().IsInVisibilityBox(Vector3(50, -50, 0)));
    EXPECT_FALSE(Sectors().IsInVisibilityBox(Vector3(50.5f, 0, 0)));

    // A count of 0 leaves the tree; the settings are still read.
    LoadPayload(SectorPayload(42, {}, 0x1), 42);
    EXPECT_EQ(3u, Sectors().GetSectorCount());
    EXPECT_EQ(1u, Sectors().GetFlags());
}

TEST_F(SceneSectorManagerTest, VisibilitySetsReloadBitIdentical)
{
    const std::string stored = SectorPayload(42, TreeWithSets());
    LoadPayload(stored, 42);
    ASSERT_EQ(9u, Sectors().GetSectorCount());
    const SceneSectorPVS* set = Sectors().GetVisibilitySet(0);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(2u, set->GetByteCount());
    EXPECT_TRUE(set->IsSectorVisible(0));
    EXPECT_TRUE(set->IsSectorVisible(7));
    EXPECT_TRUE(set->IsSectorVisible(8));
    EXPECT_FALSE(set->IsSectorVisible(1));
    EXPECT_EQ(nullptr, Sectors().GetVisibilitySet(1));
    EXPECT_EQ(3, Sectors().GetSectorAt(8).depth);
    EXPECT_EQ(stored, SavedPayload());

    // Bytes past the set are skipped, and a tree too small for sets skips
    // its stored bytes and keeps reading the records that follow.
    std::vector<StoredSector> longSet = TreeWithSets();
    longSet[0].set += "\xEE\xEE\xEE";
    LoadPayload(SectorPayload(42, longSet), 42);
    EXPECT_EQ(stored, SavedPayload());
    std::vector<StoredSector> small = SmallTree();
    small[1].set = "\xFF";
    LoadPayload(SectorPayload(42, small), 42);
    ASSERT_EQ(3u, Sectors().GetSectorCount());
    EXPECT_EQ(nullptr, Sectors().GetVisibilitySet(1));
    EXPECT_EQ(-8.0f, Sectors().GetSectorAt(2).box.min.x);
    EXPECT_EQ(-60.0f, Sectors().GetLimitBox().min.x);
}

// Trees whose indices do not hold together are dropped, so that the scene
// load builds its own; a forged depth is cut before it sizes anything.
TEST_F(SceneSectorManagerTest, ForgedTreesAreDropped)
{
    struct Case
    {
        const char* what;
        std::vector<StoredSector> tree;
    };
    std::vector<Case> cases;
    auto forge = [&](const char* what, auto change) {
        Case c{what, SmallTree()};
        change(c.tree);
        cases.push_back(c);
    };
    forge("root with a parent", [](std::vector<StoredSector>& t) { t[0].parent = 1; });
    forge("parent after its child", [](std::vector<StoredSector>& t) { t[1].parent = 2; });
    forge("parent out of range", [](std::vector<StoredSector>& t) { t[1].parent = -7; });
    forge("child out of range", [](std::vector<StoredSector>& t) { t[0].lower = 3; });
    forge("child before its parent", [](std::vector<StoredSector>& t) { t[1].upper = 0; });
    forge("child of another parent", [](std::vector<StoredSector>& t) { t[2].upper = 1; });
    forge("both children the same", [](std::vector<StoredSector>& t) { t[0].lower = 1; });
    for (const Case& c : cases)
    {
        LoadPayload(SectorPayload(42, SmallTree()), 42);
        ASSERT_EQ(3u, Sectors().GetSectorCount());
        LoadPayload(SectorPayload(42, c.tree), 42);
        EXPECT_EQ(0u, Sectors().GetSectorCount()) << c.what;
        EXPECT_EQ(0, Sectors().GetLeafCount()) << c.what;
    }

    // A count the bytes cannot hold, a set longer than the payload.
    std::string counted = SectorPayload(42, SmallTree());
    counted[51] = '\x40';
    LoadPayload(counted, 42);
    EXPECT_EQ(0u, Sectors().GetSectorCount());
    std::string oversized = SectorPayload(42, TreeWithSets());
    oversized[52 + 20] = '\x7F';
    LoadPayload(oversized, 42);
    EXPECT_EQ(0u, Sectors().GetSectorCount());

    std::string deep = SectorPayload(42, SmallTree());
    deep[4] = '\xFF', deep[5] = '\xFF';
    LoadPayload(deep, 42);
    EXPECT_EQ(SceneSectorManager::kMaxLoadedDepth, Sectors().GetMaxDepth());
}

// Through the scene file: a stored tree is used as it is, a forged one is
// replaced by a fresh sectorization.
TEST_F(SceneSectorManagerTest, SceneLoadKeepsAStoredTreeAndRebuildsAForgedOne)
{
    AddShape(Box(Vector3(-50, -5, -50), Vector3(50, 5, 50)));
    Sectors().SetMaxDepth(2);
    ASSERT_TRUE(Sectors().Sectorize());
    ASSERT_EQ(7u, Sectors().GetSectorCount());
    ASSERT_TRUE(m_scene->Save(String()));
    const std::string path = m_home + "Scenes/Level.scn";
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        bytes = all.str();
    }

    auto reload = [&](const std::string& content) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        LogCapture::Clear();
        Sectors().SetMaxDepth(3);
        m_scene->Unload();
        ASSERT_TRUE(m_scene->Load(false));
    };
    reload(bytes);
    EXPECT_FALSE(LogCapture::Logged('M', "Sectorizing scene 'Level'"));
    EXPECT_EQ(7u, Sectors().GetSectorCount());
    EXPECT_EQ(2, Sectors().GetMaxDepth()) << "the stored settings";

    // The payload ends with 7 records of 45 bytes, the limit box and the
    // (empty) trailing section; point record 1's parent past itself.
    std::string forged = bytes;
    const size_t records = forged.size() - 4 - 24 - 7 * 45;
    forged[records + 45] = '\x05';
    reload(forged);
    EXPECT_TRUE(LogCapture::Logged('M', "Sectorizing scene 'Level'"));
    // The shape's mesh was made at run time and is not stored: nothing to cut.
    EXPECT_TRUE(LogCapture::Logged('M', "Scene 'Level' successfully sectorized (1 sectors)"));
    EXPECT_EQ(1u, Sectors().GetSectorCount());
}

} // namespace

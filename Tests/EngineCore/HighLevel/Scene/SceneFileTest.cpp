#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneMusicManager.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "ObjectRecordBuilder.h"
#include "SceneFixture.h"
#include "SoundFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// A scene file laid out by hand: header, then the sections of the version,
// empty unless a payload is given for their number, the objects and the tags.
struct SceneFileBuilder
{
    std::string tag = "RkX";
    uint8_t version = 42;
    std::vector<std::string> records;
    uint32_t camera = 0xFFFFFFFF;
    std::vector<std::pair<std::string, uint32_t>> tags;
    // Payloads of sections 1 to 16 and 20 to 24, by their number in the file.
    std::map<int, std::string> payloads;

    std::string Bytes() const
    {
        BinaryWriter w;
        w.Str(tag);
        w.U8(version);
        auto section = [&](int number, uint8_t gate) {
            if (version < gate)
                return;
            auto found = payloads.find(number);
            w.Str(found == payloads.end() ? std::string() : found->second);
        };
        const uint8_t gates[] = {24, 10, 1, 17, 17, 32, 42, 13, 20, 29, 29, 2, 3, 19, 31, 4};
        for (int number = 1; number <= 16; ++number)
            section(number, gates[number - 1]);
        auto entries = [&](BinaryWriter& s) {
            s.U32(static_cast<uint32_t>(records.size()));
            for (const std::string& record : records)
                s.Str(record);
        };
        if (version >= 7)
            w.Section(entries);
        else
        {
            entries(w);
            for (int list = 1; list < 7; ++list)
                w.U32(0);
        }
        if (version >= 6)
            w.U32(camera);
        if (version >= 12)
            w.Section([&](BinaryWriter& s) {
                s.U32(static_cast<uint32_t>(tags.size()));
                for (const auto& t : tags)
                {
                    s.Str(t.first);
                    s.U32(t.second);
                }
            });
        const uint8_t tailGates[] = {8, 9, 16, 18, 22};
        for (int number = 20; number <= 24; ++number)
            section(number, tailGates[number - 20]);
        return w.bytes;
    }
};

// Runs the python3 struct reader of Tests/Data/Scene on a saved scene file;
// false (with its reason under "error") when the file does not decode.
bool SceneFileOracle(const std::string& path, std::map<std::string, std::string>& fields)
{
    int status = -1;
    std::istringstream lines(
        CommandOracle::Run("/usr/bin/python3 '" LUMO_TEST_DATA_DIR "/Scene/scene_file.py' '" + path + "'", &status));
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t space = line.find(' ');
        fields[line.substr(0, space)] = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (status != 0)
            fields["error"] = line;
    }
    return status == 0;
}

std::string Floats(std::initializer_list<float> values)
{
    BinaryWriter w;
    for (float v : values)
        w.F32(v);
    return w.bytes;
}

// A background section whose texture is the given name.
std::string BackgroundNaming(const std::string& texture)
{
    BinaryWriter background;
    background.U32(0x303030FF);
    background.Str(texture);
    background.bytes += Floats({0.0f, 0.0f, 1.0f, 1.0f});
    return background.bytes;
}

std::string Record(uint32_t id)
{
    ObjectRecordBuilder record;
    record.id = id;
    return record.Bytes();
}

class SceneFileTest : public SceneFixture::Test
{
protected:
    std::string ReadHome(const std::string& relative) const
    {
        std::ifstream in(m_home + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The engine's own record of a camera: its attribute payload is not
    // what these tests are about.
    std::string CameraRecord(uint32_t id)
    {
        Object* camera = New(Object::kTypeCamera, id);
        File file;
        EXPECT_TRUE(file.OpenForSave((m_home + "record").c_str(), true, 4096));
        camera->Save(file);
        camera->Release();
        return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    }
    // A plain object 5 tagged "Hero" and camera 9, the active one.
    void AddHeroAndCamera()
    {
        Object* plain = New(0, 5);
        Object* camera = New(Object::kTypeCamera, 9);
        ASSERT_TRUE(m_scene->RegisterObject(plain, false));
        ASSERT_TRUE(m_scene->RegisterObject(camera, false));
        plain->Release();
        camera->Release();
        m_scene->SetActiveCamera(camera);
        ASSERT_TRUE(m_scene->SetObjectTag(String("Hero"), 5));
    }
    void Reload()
    {
        m_scene->Unload();
        ASSERT_TRUE(m_scene->Load(false));
    }
    // A fresh Kernel in the given client mode (0: the tools, not the
    // player) and the scene of that name from it.
    void RestartKernel(int clientMode, const char* scene = "Level")
    {
        m_scene->Release();
        m_kernel->Shutdown();
        ASSERT_TRUE(m_kernel->Init(clientMode));
        m_kernel->SetHomeDirectory(String(m_home.c_str()));
        m_factory = m_kernel->GetResourceFactory();
        m_objects = m_kernel->GetObjectFactory();
        m_scene = m_kernel->GetSceneFactory()->GetScene(String(scene), String());
        ASSERT_NE(nullptr, m_scene);
    }
};

TEST_F(SceneFileTest, SaveLoadSaveIsByteIdentical)
{
    ASSERT_NO_FATAL_FAILURE(AddHeroAndCamera());
    m_scene->SetColorContrast(0.5f);
    m_scene->SetAmbientOcclusionSampleCount(13.0f);
    m_scene->GetRenderSettings().fogColor = 0x11223344;
    m_scene->SetFileTagKind(kResourceTagI);
    // As a loaded scene has: its sectors.
    ASSERT_TRUE(m_scene->GetSectorManager()->Sectorize());
    ASSERT_TRUE(m_scene->Save(String()));
    const std::string first = ReadHome("Scenes/Level.scn");
    ASSERT_EQ(std::string("\x03\x00\x00\x00RkI\x2A", 8), first.substr(0, 8));

    Reload();
    EXPECT_EQ(2u, m_scene->GetObjectCount());
    ASSERT_NE(nullptr, m_scene->GetActiveCamera());
    EXPECT_EQ(9u, m_scene->GetActiveCamera()->GetID());
    ASSERT_NE(nullptr, m_scene->GetTaggedObject(String("Hero")));
    EXPECT_EQ(5u, m_scene->GetTaggedObject(String("Hero"))->GetID());
    EXPECT_EQ(16.0f, m_scene->GetRenderSettings().ambientOcclusionSampleCount);
    EXPECT_EQ(0x11223344u, m_scene->GetRenderSettings().fogColor);
    EXPECT_EQ(kResourceTagI, m_scene->GetFileTagKind());
    EXPECT_FALSE(Logged('W', "Scene 'Level' sectorization failed"));
    ASSERT_TRUE(m_scene->Save(String()));
    EXPECT_EQ(first, ReadHome("Scenes/Level.scn"));
}

// Our saved file against an independent python3 struct reader: the 25
// sections in order, each exactly as long as its fields.
TEST_F(SceneFileTest, SavedFileDecodesSectionBySection)
{
    ASSERT_NO_FATAL_FAILURE(AddHeroAndCamera());
    m_scene->SetColorContrast(0.5f);
    m_scene->SetGammaCorrection(2.0f);
    m_scene->SetBloomIntensity(5.0f);
    m_scene->SetAmbientOcclusionSampleCount(21.0f);
    ASSERT_TRUE(m_scene->Save(String()));

    std::map<std::string, std::string> f;
    ASSERT_TRUE(SceneFileOracle(m_home + "Scenes/Level.scn", f)) << f["error"];
    const std::map<std::string, std::string> expected = {
        {"tag", "RkX"},
        {"version", "42"},
        {"resources", "0"},
        {"contrast", "0.5 1 1"},
        {"gamma", "2"},
        {"bloom", "3 0.7 1 0.5 0.25"},
        {"occlusion", "0 0.75 24 0.01 0 0 0 900 1000"},
        {"objects", "2 5 9"},
        {"camera", "0x00000009"},
        {"tags", "1 Hero:5"},
        {"navigation", "6 1 0 0 0"},
        {"music", "1 0"},
        {"lightmaps", "2 0"},
        {"terrain", "0"},
        {"trailing", "0"},
    };
    for (const auto& field : expected)
        EXPECT_EQ(field.second, f[field.first]) << field.first;
}

// Which sections a version reads: contrast from 32, gamma from 42, the
// occlusion content only above 40, the second block from 29 (three more
// values above 36). Contrast and gamma keep what they had before the load.
TEST_F(SceneFileTest, VersionGatesDecideWhichSettingsAreRead)
{
    struct Case
    {
        uint8_t version;
        float contrast;
        uint32_t secondRead;
    } cases[] = {{28, 0.75f, 0}, {29, 0.75f, 5}, {40, 0.25f, 8}};
    for (const Case& c : cases)
    {
        SceneFileBuilder file;
        file.version = c.version;
        file.payloads[6] = Floats({0.25f, 1.0f, 1.0f});
        file.payloads[7] = Floats({3.0f});
        file.payloads[8] = Floats({2.0f, 0.4f, 0.9f, 0.6f, 0.8f});
        file.payloads[10] = Floats({4.0f, 50.0f, 8.0f, 0.5f, 1.0f, 1.0f, 1.0f, 5.0f, 6.0f});
        file.payloads[11] = Floats({1, 2, 3, 4, 5, 6, 7, 8});
        WriteHomeFile("Scenes/Level.scn", file.Bytes());
        m_scene->Unload();
        m_scene->SetColorContrast(0.75f);
        m_scene->SetGammaCorrection(2.0f);
        const SceneRenderSettings before = m_scene->GetRenderSettings();
        ASSERT_TRUE(m_scene->Load(false)) << int(c.version);
        const SceneRenderSettings& s = m_scene->GetRenderSettings();
        EXPECT_EQ(c.contrast, s.colorContrast) << int(c.version);
        EXPECT_EQ(2.0f, s.gammaCorrection) << int(c.version);
        EXPECT_EQ(0.8f, s.bloomMotionBlurFactor) << int(c.version);
        EXPECT_EQ(before.ambientOcclusionIntensity, s.ambientOcclusionIntensity) << int(c.version);
        EXPECT_EQ(before.ambientOcclusionValue8, s.ambientOcclusionValue8) << int(c.version);
        for (uint32_t i = 0; i < SceneRenderSettings::kSecondEffectBlockCount; ++i)
            EXPECT_EQ(i < c.secondRead ? float(i + 1) : before.secondEffectBlock[i], s.secondEffectBlock[i])
                << int(c.version) << " value " << i;
    }
}

// Version 5 stores no camera identifier: the next bytes are not taken for one.
TEST_F(SceneFileTest, Version5HasNoCameraAndIsRewritten)
{
    SceneFileBuilder file;
    file.version = 5;
    file.records = {CameraRecord(3)};
    WriteHomeFile("Scenes/Level.scn", file.Bytes());
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_EQ(1u, m_scene->GetObjectCount());
    EXPECT_EQ(nullptr, m_scene->GetActiveCamera());
    std::map<std::string, std::string> f;
    ASSERT_TRUE(SceneFileOracle(m_home + "Scenes/Level.scn", f)) << f["error"];
    EXPECT_EQ("42", f["version"]);
    EXPECT_EQ("1 3", f["objects"]);
    EXPECT_EQ("0xffffffff", f["camera"]);
}

TEST_F(SceneFileTest, ClashingIdentifiersAreRenumberedAfterTheWholeList)
{
    SceneFileBuilder file;
    file.records = {Record(7), Record(7), Record(3)};
    file.camera = 3; // not a camera
    file.tags = {{"Gone", 44}, {"Kept", 7}};
    WriteHomeFile("Scenes/Level.scn", file.Bytes());
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_EQ(3u, m_scene->GetObjectCount());
    EXPECT_NE(nullptr, m_scene->FindObject(8));
    EXPECT_TRUE(Logged('W', "Changed ID of object '' to 0x00000008"));
    EXPECT_EQ(nullptr, m_scene->GetActiveCamera());
    EXPECT_EQ(nullptr, m_scene->GetTaggedObject(String("Gone")));
    EXPECT_EQ(m_scene->FindObject(7), m_scene->GetTaggedObject(String("Kept")));
}

TEST_F(SceneFileTest, InvalidIdentifierAllOnesIsRenumberedNotWrapped)
{
    SceneFileBuilder file;
    file.records = {Record(0xFFFFFFFF), Record(4)};
    WriteHomeFile("Scenes/Level.scn", file.Bytes());
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_EQ(nullptr, m_scene->FindObject(0xFFFFFFFF));
    EXPECT_NE(nullptr, m_scene->FindObject(5));
    EXPECT_EQ(6u, m_scene->GetNextObjectID());
}

// With the last scene identifier stored, a clashing object was given a
// runtime identifier and lost at the next save.
TEST_F(SceneFileTest, ClashNextToTheLastSceneIdentifierTakesAFreeOne)
{
    SceneFileBuilder file;
    file.records = {Record(0x7FFFFFFF), Record(7), Record(7)};
    WriteHomeFile("Scenes/Level.scn", file.Bytes());
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_NE(nullptr, m_scene->FindObject(1));
    EXPECT_TRUE(Logged('W', "Changed ID of object '' to 0x00000001"));
    ASSERT_TRUE(m_scene->Save(String()));
    Reload();
    EXPECT_EQ(3u, m_scene->GetObjectCount());
}

// A cut inside the object list lost every object of the list: the section
// reader jumped to the end of the data.
TEST_F(SceneFileTest, CutInsideTheObjectListKeepsTheObjectsBeforeIt)
{
    SceneFileBuilder file;
    file.records = {Record(1), Record(2)};
    const std::string whole = file.Bytes();
    const std::string record2 = Record(2);
    const size_t cut = whole.find(record2, whole.find(Record(1)) + 1) + record2.size() / 2;
    WriteHomeFile("Scenes/Level.scn", whole.substr(0, cut));
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_EQ(1u, m_scene->GetObjectCount());
    EXPECT_NE(nullptr, m_scene->FindObject(1));
    EXPECT_TRUE(Logged('W', "Scene file of 'Level' is cut short or damaged: only what precedes the damage is loaded"));
}

// Every prefix of a file with settings, objects, a camera and tags: each
// loads what precedes its cut, never more, and never reads past the data.
TEST_F(SceneFileTest, CutAtEveryByteLoadsWhatPrecedesTheCut)
{
    SceneFileBuilder file;
    file.records = {Record(1), CameraRecord(2)};
    file.camera = 2;
    file.tags = {{"One", 1}, {"Two", 2}};
    file.payloads[3] = Floats({0.5f}) + std::string("\xFF\x00\x00\x7F", 4);
    const std::string whole = file.Bytes();
    uint32_t objectsBefore = 0;
    for (size_t size = 8; size < whole.size(); ++size)
    {
        WriteHomeFile("Scenes/Level.scn", whole.substr(0, size));
        m_scene->Unload();
        ASSERT_TRUE(m_scene->Load(false)) << size;
        EXPECT_LE(objectsBefore, m_scene->GetObjectCount()) << size;
        EXPECT_LE(m_scene->GetObjectCount(), 2u) << size;
        EXPECT_LE(m_scene->GetTaggedObjectCount(), 2u) << size;
        objectsBefore = m_scene->GetObjectCount();
    }
    EXPECT_EQ(2u, objectsBefore);
}

TEST_F(SceneFileTest, HostileCountsAndSizesFailCleanly)
{
    SceneFileBuilder file;
    file.records = {Record(1), Record(2)};
    file.tags = {{"One", 1}};
    const std::string whole = file.Bytes();
    const size_t list = whole.find(Record(1)) - 12; // the list's size, count, then the first entry's size
    const size_t tags = whole.find(std::string("\x03\x00\x00\x00One", 7)) - 8;
    const std::string allOnes("\xFF\xFF\xFF\xFF", 4);
    struct Case
    {
        const char* name;
        size_t at;
        uint32_t objects;
        uint32_t tagCount;
    } cases[] = {
        // The objects claim the rest of the file: nothing after them is read.
        {"object section size", list, 2, 0},
        // A count past the entries: the entries held are read, and what follows.
        {"object count", list + 4, 2, 1},
        {"first entry size", list + 8, 0, 0},
        {"tag section size", tags, 2, 1},
        {"tag count", tags + 4, 2, 1},
        {"tag text length", tags + 8, 2, 0},
    };
    for (const Case& c : cases)
    {
        std::string hostile = whole;
        hostile.replace(c.at, 4, allOnes);
        WriteHomeFile("Scenes/Level.scn", hostile);
        m_scene->Unload();
        ASSERT_TRUE(m_scene->Load(false)) << c.name;
        EXPECT_EQ(c.objects, m_scene->GetObjectCount()) << c.name;
        EXPECT_EQ(c.tagCount, m_scene->GetTaggedObjectCount()) << c.name;
    }
}

// A damaged object record ended the whole body: every later object, the
// active camera, the tags and the later sections were lost, although each
// record's section says where the next one starts.
TEST_F(SceneFileTest, ADamagedObjectRecordEndedTheWholeSceneBody)
{
    const auto withCount = [](uint32_t count) {
        BinaryWriter w;
        w.U32(count);
        return w.bytes;
    };
    // Its model name's length past the record's section.
    ObjectRecordBuilder named;
    named.id = 2;
    named.model = "abc";
    std::string longName = named.Bytes();
    longName.replace(longName.find(withCount(3) + "abc"), 4, withCount(0xFFFF));
    // Cut short inside a section that says it is whole.
    const std::string cut = Record(2).substr(0, 40);
    // A referenced-resource count past its own section: only the list ends.
    ObjectRecordBuilder holding;
    holding.id = 2;
    holding.resources = {{1, "tex"}};
    std::string resources = holding.Bytes();
    resources.replace(resources.size() - (4 + 1 + 4 + 3), 4, withCount(1000));
    // A group child count past its children: only the group ends.
    ObjectRecordBuilder group;
    group.id = 2;
    group.typeMask = Object::kTypeGroup;
    {
        BinaryWriter payload;
        payload.U32(7);
        payload.Str(Record(5));
        group.sections = {payload.bytes};
    }
    struct Case
    {
        const char* name;
        std::string record;
        bool kept;
        const char* damage; // what the run's damage account is told
    } cases[] = {
        {"a name past the record", longName, false, "a damaged object record was skipped"},
        {"a record cut short", cut, false, "a damaged object record was skipped"},
        {"a resource count past its list", resources, true, "a damaged referenced resource list was cut"},
        {"a child count past the group", group.Bytes(), true, "a damaged group record was cut"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SceneFileBuilder file;
        file.records = {Record(1), c.record, Record(3), CameraRecord(4)};
        file.camera = 4;
        file.tags = {{"One", 1}, {"Three", 3}};
        WriteHomeFile("Scenes/Level.scn", file.Bytes());
        m_scene->Unload();
        LogCapture::Clear();
        ContentDamage::Reset();
        ASSERT_TRUE(m_scene->Load(false));
        bool told = false;
        ContentDamage::Item damage;
        for (uint32_t i = 0; ContentDamage::GetItem(i, damage); ++i)
            told |= std::string(damage.what) == c.damage && std::string(damage.entry).find("Level.scn") != std::string::npos;
        EXPECT_TRUE(told);
        EXPECT_NE(nullptr, m_scene->FindObject(1));
        EXPECT_EQ(c.kept, m_scene->FindObject(2) != nullptr);
        EXPECT_NE(nullptr, m_scene->FindObject(3));
        ASSERT_NE(nullptr, m_scene->GetActiveCamera());
        EXPECT_EQ(4u, m_scene->GetActiveCamera()->GetID());
        EXPECT_EQ(2u, m_scene->GetTaggedObjectCount());
        EXPECT_FALSE(LogCapture::Contains('W', "is cut short or damaged"));
        EXPECT_EQ(!c.kept, Logged('W', "Scene 'Level' has a damaged object record: it is skipped"));
    }
    // The group keeps the child it holds.
    ASSERT_NE(nullptr, m_scene->FindObject(2));
    ASSERT_NE(nullptr, m_scene->FindObject(2)->GetGroupAttributes());
    EXPECT_EQ(1u, m_scene->FindObject(2)->GetGroupAttributes()->GetChildCount());
    EXPECT_NE(nullptr, m_scene->FindObject(5));
}

// A count larger than the objects the section holds marked the read
// incomplete, and the camera, the tags and the later sections were dropped.
TEST_F(SceneFileTest, AnObjectCountPastTheEntriesDroppedTheCameraAndTags)
{
    SceneFileBuilder file;
    file.records = {Record(1), CameraRecord(2)};
    file.camera = 2;
    file.tags = {{"One", 1}};
    std::string bytes = file.Bytes();
    const size_t count = bytes.find(Record(1)) - 8; // the count, then the first entry's size
    bytes.replace(count, 4, std::string("\x05\x00\x00\x00", 4));
    WriteHomeFile("Scenes/Level.scn", bytes);
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_EQ(2u, m_scene->GetObjectCount());
    ASSERT_NE(nullptr, m_scene->GetActiveCamera());
    EXPECT_EQ(2u, m_scene->GetActiveCamera()->GetID());
    EXPECT_EQ(1u, m_scene->GetTaggedObjectCount());
    EXPECT_TRUE(Logged('W', "Scene 'Level' counts 5 objects but holds 2: the 2 are read"));
    EXPECT_FALSE(LogCapture::Contains('W', "is cut short or damaged"));
}

TEST_F(SceneFileTest, BadTagFailsAndClosesTheFileEveryTime)
{
    SceneFileBuilder file;
    file.tag = "RkZ";
    WriteHomeFile("Scenes/Level.scn", file.Bytes());
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        LogCapture::Clear();
        EXPECT_FALSE(m_scene->Load(false));
        EXPECT_TRUE(Logged('W', "Trying to load scene file '" + m_home +
                                     "Scenes/Level.scn' with a bad magic number"));
    }
}

// A scene file with a bad tag or cut short left no trace but a warning:
// the run it belonged to ended as if nothing were wrong.
TEST_F(SceneFileTest, AGarbageOrCutSceneFileWasNotCountedAsDamagedContent)
{
    SceneFileBuilder bad;
    bad.tag = "RkZ";
    SceneFileBuilder good;
    good.records = {Record(1), Record(2)};
    const std::string whole = good.Bytes();
    const struct
    {
        const char* name;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"bad tag", bad.Bytes(), false},
        {"cut short", whole.substr(0, whole.size() - 3), true},
        {"whole", whole, true},
    };
    for (const auto& c : cases)
    {
        ContentDamage::Reset();
        m_scene->Unload();
        WriteHomeFile("Scenes/Level.scn", c.bytes);
        EXPECT_EQ(c.loads, m_scene->Load(false)) << c.name;
        const bool damaged = std::string(c.name) != "whole";
        ASSERT_EQ(damaged ? 1u : 0u, ContentDamage::GetCount()) << c.name;
        ContentDamage::Item item;
        if (damaged)
        {
            ASSERT_TRUE(ContentDamage::GetItem(0, item));
            EXPECT_NE(std::string(item.entry).find("Level.scn"), std::string::npos) << c.name;
        }
    }
    ContentDamage::Reset();
}

TEST_F(SceneFileTest, NewerVersionLoadsWithWarning)
{
    SceneFileBuilder file;
    file.version = 43;
    file.records = {Record(2)};
    WriteHomeFile("Scenes/Level.scn", file.Bytes());
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_EQ(1u, m_scene->GetObjectCount());
    EXPECT_TRUE(Logged('W', "Trying to load file '" + m_home +
                                "Scenes/Level.scn' which has been saved in a more recent format..."));
}

TEST_F(SceneFileTest, OldListWithDuplicateKeepsCameraAndIsRewritten)
{
    SceneFileBuilder file;
    file.version = 6;
    file.records = {Record(2), Record(2), CameraRecord(3)};
    file.camera = 3;
    WriteHomeFile("Scenes/Level.scn", file.Bytes());
    ASSERT_TRUE(m_scene->Load(false));
    ASSERT_NE(nullptr, m_scene->GetActiveCamera());
    EXPECT_EQ(3u, m_scene->GetActiveCamera()->GetID());
    EXPECT_NE(nullptr, m_scene->FindObject(4));
    EXPECT_TRUE(Logged('W', "Changed ID of object ''"));
    // A load that warned keeps the old file as it was.
    EXPECT_EQ(file.Bytes(), ReadHome("Scenes/Level.scn"));

    SceneFileBuilder clean;
    clean.version = 6;
    clean.records = {CameraRecord(3)};
    clean.camera = 3;
    WriteHomeFile("Scenes/Level.scn", clean.Bytes());
    m_scene->Unload();
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_EQ(42, static_cast<uint8_t>(ReadHome("Scenes/Level.scn")[7]));
}

TEST_F(SceneFileTest, OldFileCutInsideItsObjectListStaysOnDisk)
{
    SceneFileBuilder file;
    file.version = 5;
    file.records = {Record(1), Record(2)};
    const std::string cut = file.Bytes().substr(0, file.Bytes().size() - 30);
    WriteHomeFile("Scenes/Level.scn", cut);
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_EQ(cut, ReadHome("Scenes/Level.scn"));
}

// A texture file that is missing still gives a named, empty texture (the
// texture search never fails), so no "Could not load texture" is logged and
// the name goes back at the next save.
TEST_F(SceneFileTest, MissingTexturesKeepTheirNamesAcrossSaves)
{
    SceneFileBuilder file;
    file.payloads[13] = BackgroundNaming("NoSuchSky");
    WriteHomeFile("Scenes/Level.scn", file.Bytes());
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_FALSE(Logged('W', "Could not load texture"));
    ASSERT_TRUE(m_scene->Save(String()));
    EXPECT_NE(std::string::npos, ReadHome("Scenes/Level.scn").find("NoSuchSky"));
}

// Outside the player, a model or resource that could not be loaded lost its
// name at the next save, so one missing file deleted the reference for good.
TEST_F(SceneFileTest, MissingModelAndResourceNamesSurviveASaveOutsideThePlayer)
{
    RestartKernel(0);
    ObjectRecordBuilder record;
    record.id = 4;
    record.model = "Gone";
    record.resources = {{kResourceTypeAnimClip, "Lost"}};
    SceneFileBuilder file;
    file.records = {record.Bytes()};
    WriteHomeFile("Scenes/Level.scn", file.Bytes());
    ASSERT_TRUE(m_scene->Load(false));
    ASSERT_NE(nullptr, m_scene->FindObject(4));
    EXPECT_EQ(nullptr, m_scene->FindObject(4)->GetModel());
    ASSERT_TRUE(m_scene->Save(String()));
    Reload();
    ASSERT_TRUE(m_scene->Save(String()));
    const std::string saved = ReadHome("Scenes/Level.scn");
    EXPECT_NE(std::string::npos, saved.find(std::string("\x04\x00\x00\x00Gone", 8)));
    EXPECT_NE(std::string::npos, saved.find(std::string("\x09\x04\x00\x00\x00Lost", 9)));
}

// Names inside a scene of a sub-folder gained the folder twice at every save
// and reload ("Sub/Sub/Box").
TEST_F(SceneFileTest, SubFolderSceneSavesAndReloadsByteIdentical)
{
    RestartKernel(1, "Sub/Level");
    ObjectRecordBuilder boxRecord;
    WriteHomeFile("Sub/Models/Box.mdo", ModelFileBytes("RkX", 6, 0, boxRecord.Bytes()));
    ObjectRecordBuilder record;
    record.id = 3;
    record.model = "Box";
    record.resources = {{kResourceTypeTexture, "Stone"}};
    SceneFileBuilder file;
    file.records = {record.Bytes()};
    file.payloads[13] = BackgroundNaming("Sky");
    const std::string path = "Sub/Scenes/Level.scn";
    WriteHomeFile(path, file.Bytes());
    ASSERT_TRUE(m_scene->Load(false));
    Object* object = m_scene->FindObject(3);
    ASSERT_NE(nullptr, object);
    ASSERT_NE(nullptr, object->GetModel());
    EXPECT_EQ(String("Sub/Box"), object->GetModel()->GetName());

    ASSERT_TRUE(m_scene->Save(String((m_home + path).c_str())));
    const std::string first = ReadHome(path);
    for (const char* name : {"Sub/Box", "Sub/Stone", "Sub/Sky"})
        EXPECT_EQ(std::string::npos, first.find(name)) << name;
    for (int round = 0; round < 2; ++round)
    {
        Reload();
        ASSERT_NE(nullptr, m_scene->FindObject(3));
        EXPECT_EQ(String("Sub/Box"), m_scene->FindObject(3)->GetModel()->GetName());
        ASSERT_TRUE(m_scene->Save(String((m_home + path).c_str())));
        EXPECT_EQ(first, ReadHome(path)) << round;
    }
}

// The music section goes through the scene's music manager: each music at
// its index, the gap kept, names stored relative to the scene's folder, and
// the musics listed right after the objects' resources.
TEST_F(SceneFileTest, MusicsKeepTheirIndicesThroughSaveAndLoad)
{
    RestartKernel(1, "Sub/Level");
    ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_kernel->GetSNDDevice()));
    const std::string ogg = SoundFixture::MakeOgg(m_scratch, 2205, 1, 22050);
    ASSERT_FALSE(ogg.empty());
    for (const char* name : {"Calm", "Storm"})
        WriteHomeFile(std::string("Sub/Resources/Musics/") + name + ".mus", ogg);
    BinaryWriter music;
    music.U8(1);
    music.U32(3);
    for (const char* name : {"Calm", "", "Storm"})
        music.Str(name);
    SceneFileBuilder file;
    file.payloads[13] = BackgroundNaming("Sky");
    file.payloads[21] = music.bytes;
    const std::string path = "Sub/Scenes/Level.scn";
    WriteHomeFile(path, file.Bytes());
    std::string saved;
    for (int round = 0; round < 2; ++round)
    {
        if (round)
            Reload();
        else
            ASSERT_TRUE(m_scene->Load(false));
        const SceneMusicManager* musics = m_scene->GetMusicManager();
        ASSERT_NE(nullptr, musics->GetMusicAt(0)) << round;
        ASSERT_NE(nullptr, musics->GetMusicAt(2)) << round;
        EXPECT_EQ(String("Sub/Calm"), musics->GetMusicAt(0)->GetName());
        EXPECT_EQ(nullptr, musics->GetMusicAt(1));
        EXPECT_EQ(String("Sub/Storm"), musics->GetMusicAt(2)->GetName());
        ASSERT_TRUE(m_scene->Save(String((m_home + path).c_str())));
        if (round == 0)
            saved = ReadHome(path);
    }
    EXPECT_EQ(saved, ReadHome(path));
    EXPECT_NE(std::string::npos, saved.find(music.bytes));
    BinaryWriter listed;
    listed.U32(3);
    for (const auto& entry : {std::make_pair(kResourceTypeMusic, "Calm"), std::make_pair(kResourceTypeMusic, "Storm"),
                              std::make_pair(kResourceTypeTexture, "Sky")})
    {
        listed.U8(static_cast<uint8_t>(entry.first));
        listed.Str(entry.second);
    }
    EXPECT_NE(std::string::npos, saved.find(listed.bytes));
}

// A version-6 file whose object could not be rebuilt whole was rewritten
// without what was missing.
TEST_F(SceneFileTest, OldFileWithAMissingModelIsNotRewritten)
{
    RestartKernel(0);
    ObjectRecordBuilder record;
    record.id = 2;
    record.model = "Gone";
    SceneFileBuilder file;
    file.version = 6;
    file.records = {record.Bytes()};
    WriteHomeFile("Scenes/Level.scn", file.Bytes());
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_NE(nullptr, m_scene->FindObject(2));
    EXPECT_EQ(file.Bytes(), ReadHome("Scenes/Level.scn"));
}

// A group whose children clash with objects met before it is renumbered
// whole, above every identifier the file stores, so that a camera or tag
// naming the group or a child still finds it and nothing sits under two keys.
TEST_F(SceneFileTest, ClashingGroupIdentifiersAreRenumberedAboveEveryStoredOne)
{
    ObjectRecordBuilder child3, child9, group;
    child3.id = 3;
    child9.id = 9;
    child9.translation[0] = 9.0f;
    group.id = 5;
    group.typeMask = Object::kTypeGroup;
    BinaryWriter children;
    children.U32(2);
    children.Str(child3.Bytes());
    children.Str(child9.Bytes());
    group.sections = {children.bytes};
    SceneFileBuilder file;
    file.records = {Record(3), group.Bytes()};
    file.tags = {{"Group", 5}, {"Nine", 9}, {"Three", 3}};
    WriteHomeFile("Scenes/Level.scn", file.Bytes());
    ASSERT_TRUE(m_scene->Load(false));

    EXPECT_EQ(4u, m_scene->GetObjectCount());
    EXPECT_TRUE(m_scene->CheckIntegrity(false));
    Object* renamedGroup = m_scene->GetTaggedObject(String("Group"));
    ASSERT_NE(nullptr, renamedGroup);
    EXPECT_EQ(10u, renamedGroup->GetID());
    EXPECT_NE(nullptr, renamedGroup->GetGroupAttributes());
    Object* nine = m_scene->GetTaggedObject(String("Nine"));
    ASSERT_NE(nullptr, nine);
    EXPECT_EQ(renamedGroup, nine->GetParent());
    EXPECT_EQ(9.0f, nine->GetTransform().GetTranslation().x);
    EXPECT_EQ(m_scene->FindObject(3), m_scene->GetTaggedObject(String("Three")));
    EXPECT_EQ(nullptr, m_scene->FindObject(3)->GetParent());
    EXPECT_TRUE(Logged('W', "Changed ID of object '' to 0x0000000a"));

    ASSERT_TRUE(m_scene->Save(String()));
    Reload();
    EXPECT_EQ(4u, m_scene->GetObjectCount());
    EXPECT_TRUE(m_scene->CheckIntegrity(false));
}

} // namespace

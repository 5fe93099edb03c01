#include "EngineCore/HighLevel/Object/Object.h"
#include "ObjectRecordBuilder.h"
#include "SceneFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// A scene file laid out by hand: header, then the sections of the version
// with empty payloads where the reader allows, the objects and the tags.
struct SceneFileBuilder
{
    std::string tag = "RkX";
    uint8_t version = 42;
    std::vector<std::string> records;
    uint32_t camera = 0xFFFFFFFF;
    std::vector<std::pair<std::string, uint32_t>> tags;
    bool oldListOfSeven = false;

    std::string Bytes() const
    {
        BinaryWriter w;
        w.Str(tag);
        w.U8(version);
        auto empty = [&w](uint8_t gate, uint8_t v) {
            if (v >= gate)
                w.U32(0);
        };
        const uint8_t v = version;
        empty(24, v); // resources
        empty(10, v); // quality
        empty(1, v);  // fog
        empty(17, v);
        empty(17, v);
        empty(32, v);
        empty(42, v);
        empty(13, v);
        empty(20, v);
        empty(29, v);
        empty(29, v);
        empty(2, v);
        empty(3, v);
        empty(19, v);
        empty(31, v);
        empty(4, v);
        auto entries = [&](BinaryWriter& s) {
            s.U32(static_cast<uint32_t>(records.size()));
            for (const std::string& record : records)
            {
                s.U32(static_cast<uint32_t>(record.size()));
                s.bytes += record;
            }
        };
        if (v >= 7)
            w.Section(entries);
        else
        {
            entries(w);
            for (int list = 1; list < 7; ++list)
                w.U32(0);
        }
        if (v >= 6)
            w.U32(camera);
        if (v >= 12)
            w.Section([&](BinaryWriter& s) {
                s.U32(static_cast<uint32_t>(tags.size()));
                for (const auto& t : tags)
                {
                    s.Str(t.first);
                    s.U32(t.second);
                }
            });
        empty(8, v);
        empty(9, v);
        empty(16, v);
        empty(18, v);
        empty(22, v);
        return w.bytes;
    }
};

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
    void Reload()
    {
        m_scene->Unload();
        ASSERT_TRUE(m_scene->Load(false));
    }
};

TEST_F(SceneFileTest, SaveLoadSaveIsByteIdentical)
{
    Object* plain = New(0, 5);
    Object* camera = New(Object::kTypeCamera, 9);
    ASSERT_TRUE(m_scene->RegisterObject(plain, false));
    ASSERT_TRUE(m_scene->RegisterObject(camera, false));
    plain->Release();
    camera->Release();
    m_scene->SetActiveCamera(camera);
    ASSERT_TRUE(m_scene->SetObjectTag(String("Hero"), 5));
    m_scene->SetColorContrast(0.5f);
    m_scene->SetAmbientOcclusionSampleCount(13.0f);
    m_scene->GetRenderSettings().fogColor = 0x11223344;
    m_scene->SetFileTagKind(kResourceTagI);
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
    EXPECT_TRUE(Logged('W', "Scene 'Level' sectorization failed"));
    ASSERT_TRUE(m_scene->Save(String()));
    EXPECT_EQ(first, ReadHome("Scenes/Level.scn"));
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

TEST_F(SceneFileTest, CutOrHostileFilesKeepWhatPrecedesTheDamage)
{
    SceneFileBuilder file;
    file.records = {Record(1), Record(2)};
    const std::string whole = file.Bytes();
    const std::string record2 = Record(2);
    const size_t cut = whole.find(record2) + record2.size() / 2;
    WriteHomeFile("Scenes/Level.scn", whole.substr(0, cut));
    // The settings before the cut stay; a section cut by the end of the data
    // gives no bytes of its own, so no half-read record is registered.
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_EQ(0u, m_scene->GetObjectCount());
    EXPECT_TRUE(Logged('W', "Scene file of 'Level' is cut short or damaged: only what precedes the damage is loaded"));

    // Every count at its largest: nothing is read past the data.
    std::string hostile = whole;
    const size_t count = whole.find(Record(1)) - 8;
    hostile.replace(count, 4, std::string("\xFF\xFF\xFF\xFF", 4));
    WriteHomeFile("Scenes/Level.scn", hostile);
    m_scene->Unload();
    ASSERT_TRUE(m_scene->Load(false));
    EXPECT_EQ(2u, m_scene->GetObjectCount());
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

TEST_F(SceneFileTest, MissingTexturesKeepTheirNamesAcrossSaves)
{
    BinaryWriter background;
    background.U32(0x303030FF);
    background.Str("NoSuchSky");
    for (int i = 0; i < 4; ++i)
        background.F32(i < 2 ? 0.0f : 1.0f);
    SceneFileBuilder file;
    std::string bytes = file.Bytes();
    // The background section is the thirteenth empty section after the header.
    const size_t at = 8 + 12 * 4;
    BinaryWriter section;
    section.U32(static_cast<uint32_t>(background.bytes.size()));
    bytes.replace(at, 4, section.bytes + background.bytes);
    WriteHomeFile("Scenes/Level.scn", bytes);
    ASSERT_TRUE(m_scene->Load(false));
    ASSERT_TRUE(m_scene->Save(String()));
    EXPECT_NE(std::string::npos, ReadHome("Scenes/Level.scn").find("NoSuchSky"));
}

} // namespace

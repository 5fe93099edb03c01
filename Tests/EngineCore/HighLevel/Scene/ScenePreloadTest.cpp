/*
 * Writes tiny scene, model and resource files into the fixture's home folder, then runs a scene's
 * preload frame by frame and checks what it queues, creates, reports and releases. Preload asks
 * for the scene file and the models; once they are read, their resource lists form one queue, from
 * which files are requested and resources created. Progress steers the helpers: 0 while the scene
 * file or models are pending, 0.01 with nothing created yet, 1 when done and -1 on failure. A
 * frame needs both UpdatePreloading and the file manager's Update, so Step pairs the two.
 */
#include "BinaryWriter.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "ResourceFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Type number and name of each entry. A vector keeps the order in which entries are written, which
// the queue checks depend on.
typedef std::vector<std::pair<uint8_t, std::string>> ResourceList;

// The header and the referenced-resource section alone: preloading reads
// nothing further.
std::string SceneFileBytes(uint8_t version, const ResourceList& resources, const std::string& tag = "RkX")
{
    BinaryWriter w;
    w.Str(tag);
    w.U8(version);
    // A file older than version 24 has no resource section: with version 20 it ends after the
    // version byte, and the list passed in goes unused.
    if (version >= 24)
        w.Section([&](BinaryWriter& s) {
            s.U32(static_cast<uint32_t>(resources.size()));
            for (const auto& r : resources)
            {
                s.U8(r.first);
                s.Str(r.second);
            }
        });
    return w.bytes;
}

// A model file that stops after its resource list. The entries are laid out as in a scene file,
// but a 32-bit value stands between tag and version, and three more bytes come before the section.
std::string ModelFileBytes(const ResourceList& resources)
{
    BinaryWriter w;
    w.Str("RkX");
    w.U32(0);
    w.U8(10); // version
    w.U8(0);
    w.U8(0);
    w.U8(0);
    w.Section([&](BinaryWriter& s) {
        s.U32(static_cast<uint32_t>(resources.size()));
        for (const auto& r : resources)
        {
            s.U8(r.first);
            s.Str(r.second);
        }
    });
    return w.bytes;
}

// A 1 x 1 uncompressed 24-bit image.
std::string TinyTGA()
{
    // The header is 18 bytes, zero except for the fields set below. Byte 2 selects uncompressed
    // true colour, and byte 16 gives the bits per pixel. Width and height are little-endian 16-bit
    // values, so a 1 in their low bytes at 12 and 14 is enough. One 24-bit pixel then needs three
    // bytes after the header.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 1;
    bytes[14] = 1;
    bytes[16] = 24;
    return bytes + std::string("\x10\x20\x30", 3);
}

class ScenePreloadTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        // The scene comes from the kernel that the base class sets up, so the base goes first;
        // TearDown runs the other way round.
        ResourceFixture::Test::SetUp();
        m_scene = m_kernel->GetSceneFactory()->GetScene(String("Level"), String());
    }
    void TearDown() override
    {
        m_scene->Release();
        ResourceFixture::Test::TearDown();
    }

    void WriteScene(uint8_t version, const ResourceList& resources, const std::string& tag = "RkX")
    {
        // The path follows from the scene name given in SetUp; under another name the preload
        // would end as if the file were missing.
        WriteHomeFile("Scenes/Level.scn", SceneFileBytes(version, resources, tag));
    }
    // The body is plain text, not mesh data; that is enough here for the mesh to be created and
    // counted.
    void WriteMesh(const std::string& name) { WriteHomeFile("Resources/Meshes/" + name + ".msh", ResourceFixture::Header("RkX", 10) + "subsets"); }

    // One preloading step and the file manager's step of the kernel frame.
    float Step()
    {
        // Progress is taken before the file manager runs, so a file that arrives in this Update
        // can only show in the next step's result.
        const float progress = m_scene->UpdatePreloading();
        m_kernel->GetFileManager()->Update();
        return progress;
    }
    // Frames until the preload ends (1 or -1), with the file thread given
    // time between them; the last progress.
    float Drive()
    {
        // 20000 frames with a sleep of at least 1 ms each bound the wait to 20 seconds or somewhat
        // more. A preload that hangs returns its last progress, which is neither 1 nor -1, so the
        // caller's comparison fails instead of the test running forever.
        float progress = 0.0f;
        for (int frame = 0; frame < 20000; ++frame)
        {
            progress = Step();
            if (progress >= 1.0f || progress < 0.0f)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return progress;
    }
    // Frames until the given stage is left: the scene file, then the models.
    float DriveWhileZero()
    {
        // Returns at the first progress other than 0, which is right after the queue is built and
        // before a resource is created from it: 0.01 with entries waiting, 1 with an empty queue,
        // -1 on failure. After a time-out the result is still 0.
        float progress = 0.0f;
        for (int frame = 0; frame < 20000 && progress == 0.0f; ++frame)
        {
            progress = Step();
            if (progress == 0.0f)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return progress;
    }
    // Waits until the file manager holds the file (relative to the home folder).
    bool WaitLoaded(const std::string& relative)
    {
        // Runs the file manager alone, without UpdatePreloading, so a file can arrive while the
        // scene's preload stands still.
        FileManager* files = m_kernel->GetFileManager();
        const String path((m_home + relative).c_str());
        for (int i = 0; i < 20000; ++i)
        {
            files->Update();
            if (files->IsFileLoaded(path))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    static void Names(Scene::StringList& list, std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            list.Add(String(name));
    }
    std::vector<std::string> Queue() const
    {
        // One "type:name" string per entry in queue order, so a mesh called rock reads "2:rock"
        // and a failed comparison prints legibly.
        std::vector<std::string> out;
        for (uint32_t i = 0; i < m_scene->GetPreloadQueue().GetCount(); ++i)
            out.push_back(std::to_string(m_scene->GetPreloadQueue()[i].type) + ":" +
                          m_scene->GetPreloadQueue()[i].name.GetBuffer());
        return out;
    }

    Scene* m_scene = nullptr;
};

TEST_F(ScenePreloadTest, APreloadIsRefusedForALoadedOrPreloadingSceneOrAnEmptyName)
{
    WriteScene(42, {});
    m_scene->SetLoaded(true);
    EXPECT_FALSE(m_scene->Preload(nullptr, 1));
    EXPECT_TRUE(LoggedIn('W', 3, "Trying to preload a scene that is already loaded"));
    m_scene->SetLoaded(false);
    EXPECT_TRUE(m_scene->Preload(nullptr, 1));
    EXPECT_FALSE(m_scene->Preload(nullptr, 1));
    EXPECT_TRUE(LoggedIn('W', 3, "Trying to preload a scene that is already preloading"));
    // A second scene is needed because m_scene has a name and a preload under way.
    Scene* unnamed = m_kernel->GetSceneFactory()->CreateScene(m_kernel->GetSceneFactory()->GetTemporaryScenes(),
                                                               String(), String());
    EXPECT_FALSE(unnamed->Preload(nullptr, 1));
    EXPECT_TRUE(LoggedIn('W', 3, "Trying to preload a scene with an empty file name"));
    unnamed->Release();
    // The refused calls must leave the running preload intact: it still completes, here with an
    // empty resource list.
    EXPECT_EQ(Drive(), 1.0f);
}

TEST_F(ScenePreloadTest, AnOldSceneFileQueuesNothingAndCompletesOnceTheModelsAreScanned)
{
    // With no resource section in the scene file and an empty list in the model, nothing is
    // queued, so progress goes from 0 straight to 1 without passing 0.01.
    WriteScene(20, {});
    WriteHomeFile("Models/Car.mdo", ModelFileBytes({}));
    Scene::StringList models;
    Names(models, {"Car"});
    ASSERT_TRUE(m_scene->Preload(&models, 0));
    EXPECT_EQ(m_scene->GetFilesPerFrame(), 1u) << "0 means 1";
    EXPECT_EQ(m_scene->GetPreloadingProgress(), 0.0f) << "the file is pending";
    EXPECT_EQ(DriveWhileZero(), 1.0f);
    EXPECT_TRUE(m_scene->GetPreloadQueue().GetCount() == 0);
}

TEST_F(ScenePreloadTest, AModelsResourcesJoinTheQueueOnce)
{
    // Both files list rock, only the model lists paint. The scene's entries go in first, then the
    // model's new ones, and the second rock is dropped. No resource files are written, as the test
    // ends before one is needed.
    WriteScene(42, {{kResourceTypeMesh, "rock"}});
    WriteHomeFile("Models/Car.mdo", ModelFileBytes({{kResourceTypeMesh, "rock"}, {kResourceTypeMaterial, "paint"}}));
    Scene::StringList models;
    Names(models, {"Car"});
    ASSERT_TRUE(m_scene->Preload(&models, 2));
    EXPECT_FLOAT_EQ(DriveWhileZero(), 0.01f) << "nothing created yet: the lowest progress";
    EXPECT_EQ(Queue(), (std::vector<std::string>{"2:rock", "3:paint"}));
}

TEST_F(ScenePreloadTest, ATextureComesFirstAndEndsTheFramesCreation)
{
    // The mesh is listed first, so a texture coming out first proves that the file order was
    // changed.
    WriteScene(42, {{kResourceTypeMesh, "rock"}, {kResourceTypeTexture, "sky"}});
    WriteMesh("rock");
    WriteHomeFile("Resources/Textures/sky.tga", TinyTGA());
    // Four files per frame would allow both creations in one step, so a single creation can only
    // come from the texture ending the frame.
    ASSERT_TRUE(m_scene->Preload(nullptr, 4));
    EXPECT_FLOAT_EQ(DriveWhileZero(), 0.01f);
    m_scene->UpdatePreloading(); // both files asked for
    ASSERT_EQ(m_scene->GetPreloadsInFlight().GetCount(), 2u);
    // With the mesh file already in memory, a slow read cannot be what holds the mesh back to the
    // next frame.
    ASSERT_TRUE(WaitLoaded("Resources/Meshes/rock.msh"));
    // One of two resources is created: 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(m_scene->UpdatePreloading(), 0.5f);
    ASSERT_EQ(m_scene->GetPreloadedResourceCount(), 1u);
    EXPECT_EQ(m_scene->GetPreloadedResourceAt(0)->GetType(), uint32_t(kResourceTypeTexture));
    EXPECT_EQ(m_scene->UpdatePreloading(), 1.0f);
    ASSERT_EQ(m_scene->GetPreloadedResourceCount(), 2u);

    LogCapture::Lines().clear();
    m_scene->LogPreloadingStatistics();
    const std::vector<std::string> lines = LogCapture::Texts('M');
    // A heading, one line per type present and the total make four. The checks with rfind at
    // position 0 can match only at the start of a line, so whatever follows the file count is left
    // open.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Preloading statistics:");
    // By type number: textures (1) before meshes (2).
    EXPECT_EQ(lines[1].rfind("- Textures:          1 files, ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("- Meshes:            1 files, ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("- Total:             2 files, ", 0), 0u) << lines[3];
}

TEST_F(ScenePreloadTest, AMissingResourceIsDroppedAndTheRestStillCompletes)
{
    // The missing file comes first and one file is handled per frame, so rock gets its turn only
    // if the failure does not block the queue.
    WriteScene(42, {{kResourceTypeMesh, "ghost"}, {kResourceTypeMesh, "rock"}});
    WriteMesh("rock");
    ASSERT_TRUE(m_scene->Preload(nullptr, 1));
    EXPECT_EQ(Drive(), 1.0f);
    // The dropped entry counts towards progress, which reaches 1, but not towards the created
    // resources.
    ASSERT_EQ(m_scene->GetPreloadedResourceCount(), 1u);
    EXPECT_STREQ(m_scene->GetPreloadedResourceAt(0)->GetName().GetBuffer(), "rock");
    EXPECT_TRUE(Logged('W', "Could not load resource 'ghost'"));
}

TEST_F(ScenePreloadTest, StoppingReleasesWhatThePreloadHeld)
{
    WriteScene(42, {{kResourceTypeMesh, "rock"}});
    WriteMesh("rock");
    ASSERT_TRUE(m_scene->Preload(nullptr, 1));
    ASSERT_EQ(Drive(), 1.0f);
    // Nothing else in the test asked for the mesh, so it is the preload's own reference that keeps
    // it loaded after completion.
    EXPECT_TRUE(m_factory->IsResourceLoaded(kResourceTypeMesh, String("rock"), String()));
    m_scene->StopPreloading(true);
    EXPECT_FALSE(m_factory->IsResourceLoaded(kResourceTypeMesh, String("rock"), String()));
    EXPECT_EQ(m_scene->GetPreloadedResourceCount(), 0u);
    EXPECT_EQ(m_scene->GetFilesPerFrame(), 1u);
}

TEST_F(ScenePreloadTest, ASceneFileThatIsMissingOrFailsItsHeaderEndsThePreloadAsFailed)
{
    ASSERT_TRUE(m_scene->Preload(nullptr, 1));
    EXPECT_EQ(Drive(), -1.0f) << "missing";
    EXPECT_EQ(m_scene->GetPreloadingProgress(), -1.0f) << "the game reads this, not the step's result";
    // The list is well formed, so the tag alone can make this preload fail, and the empty queue
    // below shows that reading stopped there.
    WriteScene(42, {{kResourceTypeMesh, "rock"}}, "XYZ");
    ASSERT_TRUE(m_scene->Preload(nullptr, 1));
    EXPECT_EQ(m_scene->GetPreloadingProgress(), 0.0f) << "a new preload forgets the failure";
    EXPECT_EQ(Drive(), -1.0f) << "bad tag";
    EXPECT_TRUE(Logged('W', "Trying to load scene file '" + m_home + "Scenes/Level.scn' with a bad magic number"));
    EXPECT_EQ(m_scene->GetPreloadQueue().GetCount(), 0u);
    EXPECT_FALSE(m_scene->Load(false)) << "no body of the bad file is read";
}

TEST_F(ScenePreloadTest, AResourceFileIsAskedForOnlyWhenItsPathIsKnown)
{
    auto ref = [](uint8_t type, const char* name) {
        ResourceRef r;
        r.type = type;
        r.name = String(name);
        return r;
    };
    FileManager* files = m_kernel->GetFileManager();
    WriteMesh("rock");
    // The result tells whether creation can go ahead: false while a file is still to be read, true
    // once it is loaded, when the resource already exists, or when the factory is left to find the
    // file.
    EXPECT_FALSE(m_scene->RequestResourceFile(ref(kResourceTypeMesh, "rock")));
    EXPECT_TRUE(files->IsFileQueued(String((m_home + "Resources/Meshes/rock.msh").c_str())));
    ASSERT_TRUE(WaitLoaded("Resources/Meshes/rock.msh"));
    EXPECT_TRUE(m_scene->RequestResourceFile(ref(kResourceTypeMesh, "rock")));

    // Which of a texture's files exists only the packs tell; with none the
    // factory looks for itself.
    EXPECT_TRUE(m_scene->RequestResourceFile(ref(kResourceTypeTexture, "sky")));
    EXPECT_FALSE(files->IsFileQueued(String((m_home + "Resources/Textures/sky.tga").c_str())));

    LogCapture::Lines().clear();
    // A type without a folder still gets a path, under Resources/Unknown with the extension xxx,
    // so a read is queued and the result is false.
    EXPECT_FALSE(m_scene->RequestResourceFile(ref(7, "odd")));
    EXPECT_TRUE(LoggedIn('W', 0, "Unknown resource type"));
    EXPECT_TRUE(files->IsFileQueued(String((m_home + "Resources/Unknown/odd.xxx").c_str())));

    // No file is written for paint, so true can only come from the resource that held keeps alive.
    Resource* held = m_factory->CreateResource(kResourceTypeMaterial, String("paint"), true);
    EXPECT_TRUE(m_scene->RequestResourceFile(ref(kResourceTypeMaterial, "paint"))) << "already made";
    held->Release();
}

TEST_F(ScenePreloadTest, AResourceCountLargerThanItsSectionReadsWhatIsThere)
{
    // Written by hand because SceneFileBytes stores the true number of entries.
    BinaryWriter w;
    w.Str("RkX");
    w.U8(42);
    w.Section([](BinaryWriter& s) {
        // Claims 4294967295 entries where one follows. The queue must end up with just that one,
        // so the section's end limits the reading, not the count.
        s.U32(0xFFFFFFFFu);
        s.U8(kResourceTypeMesh);
        s.Str("rock");
    });
    // These bytes lie beyond the section; a reader that trusted the count could take them for more
    // entries.
    w.U32(0); // the next section
    WriteHomeFile("Scenes/Level.scn", w.bytes);
    ASSERT_TRUE(m_scene->Preload(nullptr, 1));
    EXPECT_FLOAT_EQ(DriveWhileZero(), 0.01f);
    EXPECT_EQ(Queue(), (std::vector<std::string>{"2:rock"}));
}

} // namespace

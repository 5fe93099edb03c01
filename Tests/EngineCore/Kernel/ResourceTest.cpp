/*
 * Checks how a Resource turns its type and name into file paths, how it reads the header at the
 * front of its file, and when it refuses to open or save. Each test gets a fresh scratch home
 * folder from the fixture, writes the bytes it needs there, makes a resource and then looks at the
 * return value, the captured log and the files on disk together. Resources are released by the
 * test that made them, before the fixture shuts the Kernel down. Tests that expect silence clear
 * the shared log first, because earlier steps may have written to it.
 */
#include "EngineCore/Kernel/Resource.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "FakeResource.h"
#include "ResourceFixture.h"
#include "SoundFileBytes.h"
#include "SoundFixture.h"

using namespace Orrery::EngineCore;
using ResourceFixture::Header;
using ResourceFixture::Lines;

namespace {

class ResourceTest : public ResourceFixture::Test
{
protected:
    // The caller owns a reference and must Release it. A null is reported with EXPECT, since
    // ASSERT cannot be used in a function that returns a value, so the caller still goes on to use
    // the pointer.
    Resource* Create(uint32_t type, const char* name)
    {
        Resource* resource = m_factory->CreateResource(type, String(name), false);
        EXPECT_NE(resource, nullptr);
        return resource;
    }
};

TEST_F(ResourceTest, ANewerHeaderVersionWarnsReadsOnAndDecidesTheTagWrittenBack)
{
    WriteHomeFile("Resources/TextureCubes/sky.tcm", Header("RkP", 2));
    Resource* cube = Create(kResourceTypeTextureCube, "sky");
    // A new resource starts with tag kind X. The check below matters only because the kind differs
    // before the header is read.
    EXPECT_EQ(cube->GetTagKind(), kResourceTagX);

    File file;
    uint8_t version = 0;
    // The last argument is the newest version the caller understands. The file holds 2 against 1,
    // which warns but still succeeds and hands back the 2 that was read.
    ASSERT_TRUE(cube->OpenFileAndCheckHeader(file, version, 1));
    file.Close();
    EXPECT_EQ(version, 2);
    EXPECT_EQ(cube->GetTagKind(), kResourceTagP);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave,
                         "Trying to load resource file 'sky' which has been saved in a more recent format"));

    // The tag read survives into the save but the version does not: the file goes from RkP with 2
    // to RkP with 1. The cube has no further content here, so the header is the whole file.
    ASSERT_TRUE(cube->Save(String()));
    EXPECT_EQ(CommandOracle::ReadFile(m_home + "Resources/TextureCubes/sky.tcm"), Header("RkP", 1));
    cube->Release();
}

TEST_F(ResourceTest, AHeaderThatIsNotOneOfTheThreeTagsIsCorrupted)
{
    // The strings with zero bytes carry their lengths: 4 + 4 + 1 = 9 for the long tag, and 4 + 3 +
    // 1 = 8 where the length field claims far more than the three letters that follow.
    const std::pair<const char*, std::string> cases[] = {
        {"unknown tag", Header("RkZ", 1)},
        {"tag of four letters", std::string("\x04\x00\x00\x00RkXX\x01", 9)},
        {"tag length past the end", std::string("\xff\xff\xff\xffRkX\x01", 8)},
        {"lower-case tag", Header("rkx", 1)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        Lines().clear();
        WriteHomeFile("Resources/Meshes/rock.msh", c.second);
        Resource* mesh = Create(kResourceTypeMesh, "rock");
        File file;
        // A marker value: a refused header must leave the caller's version as it was, and 77 could
        // not have come from any of these files.
        uint8_t version = 77;
        EXPECT_FALSE(mesh->OpenFileAndCheckHeader(file, version, 10));
        EXPECT_EQ(version, 77);
        EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Trying to load corrupted resource file 'rock'"));
        mesh->Release();
    }
}

// A file holding the tag but not the version byte read a version wrapped
// round to the file's first byte and loaded as if whole.
TEST_F(ResourceTest, AHeaderCutBeforeItsVersionIsCorrupted)
{
    // Seven bytes are the four of the length and the three of the tag, with nothing left for the
    // version.
    WriteHomeFile("Resources/Meshes/cut.msh", std::string("\x03\x00\x00\x00RkX", 7));
    Resource* mesh = Create(kResourceTypeMesh, "cut");
    File file;
    uint8_t version = 0;
    EXPECT_FALSE(mesh->OpenFileAndCheckHeader(file, version, 10));
    EXPECT_TRUE(Logged('W', "Trying to load corrupted resource file 'cut'"));
    mesh->Release();
    // The same cut file also makes a load through the factory return null instead of a half-read
    // mesh.
    EXPECT_EQ(m_factory->GetResource(kResourceTypeMesh, String("cut"), String(), true), nullptr);
}

TEST_F(ResourceTest, ANameWithFoldersLoadsBelowItsFolderAndSavesUnderResources)
{
    Resource* sound = Create(kResourceTypeSound, "a/b/c");
    // The two paths place the type's folder differently. For "a/b/c", GetFileName puts
    // Resources/Sounds after the name's own folders, while GetFullPath puts it before them.
    EXPECT_STREQ(sound->GetFileName(nullptr).GetBuffer(), (m_home + "a/b/Resources/Sounds/c.snd").c_str());
    EXPECT_STREQ(sound->GetFullPath().GetBuffer(), (m_home + "Resources/Sounds/a/b/c.snd").c_str());
    sound->Release();

    Resource* texture = Create(kResourceTypeTexture, "Level1/Rock");
    // An extension passed in replaces the type's own, which a null argument selects.
    EXPECT_STREQ(texture->GetFileName("dds").GetBuffer(), (m_home + "Level1/Resources/Textures/Rock.dds").c_str());
    texture->Release();
    EXPECT_TRUE(Lines().empty());

    ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_kernel->GetSNDDevice()));
    // The file is written only at the path GetFileName gives, so the load below succeeds only if
    // it reads from there and not from GetFullPath's place.
    WriteHomeFile("a/b/Resources/Sounds/c.snd", SoundFileBytes::MonoWave(std::string(64, '\0')));
    Resource* loaded = m_factory->GetResource(kResourceTypeSound, String("a/b/c"), String(), false);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->HasFlag(kResourceFlagLoaded));
    loaded->Release();
}

TEST_F(ResourceTest, TypesWithoutAFolderUseTheFallbacksWithAWarning)
{
    for (uint32_t type : {0u, 7u, 25u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(type);
        Lines().clear();
        // Built directly rather than through the factory, since the type numbers here are ones
        // without a folder of their own.
        FakeResource* probe = new FakeResource(type);
        probe->SetName(String("x/y"));
        EXPECT_STREQ(probe->GetFileName(nullptr).GetBuffer(), (m_home + "x/Resources/Unknown/y.xxx").c_str());
        // Counted before GetFullPath is called, so that lines from that call cannot change the
        // number.
        EXPECT_EQ(Lines().size(), 2u); // the folder's warning and the extension's
        EXPECT_STREQ(probe->GetFullPath().GetBuffer(), (m_home + "Resources/Unknown/x/y.xxx").c_str());
        EXPECT_TRUE(LoggedIn('W', kLogCategoryNone, "Unknown resource type"));
        probe->Release();
    }
}

TEST_F(ResourceTest, OnlyMoviesOpenTheirFileStreamed)
{
    // Larger than one stream window: the file manager's worker would end the
    // stream of a file it can read whole, clearing the flag before we look.
    WriteHomeFile("Resources/Movies/intro.ogg", std::string(2 * 1024 * 1024, 'm'));
    WriteHomeFile("Resources/Sounds/hit.snd", std::string(64, 's'));
    Resource* movie = Create(kResourceTypeMovie, "intro");
    Resource* sound = Create(kResourceTypeSound, "hit");
    File movieFile, soundFile;
    // Both files are opened with the same arguments, so the difference in the stream flag can come
    // only from the resource type.
    ASSERT_TRUE(movie->OpenFile(movieFile, true, nullptr));
    ASSERT_TRUE(sound->OpenFile(soundFile, true, nullptr));
    // The flags are read while the files are open; closing comes afterwards.
    EXPECT_TRUE(movieFile.GetStreamFlags() & File::kStreamFlagStreamed);
    EXPECT_FALSE(soundFile.GetStreamFlags() & File::kStreamFlagStreamed);
    movieFile.Close();
    soundFile.Close();
    movie->Release();
    sound->Release();
}

TEST_F(ResourceTest, OpeningRefusesEmptyNamesMissingFilesAndEmptyFiles)
{
    File file;
    // NewResourceOfType leaves the name unset, which Create would have filled in.
    Resource* unnamed = ResourceFactory::NewResourceOfType(kResourceTypeMesh);
    EXPECT_FALSE(unnamed->OpenFile(file, true, nullptr));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Trying to load a resource file with an empty name"));

    Resource* missing = Create(kResourceTypeMesh, "missing");
    EXPECT_FALSE(missing->OpenFile(file, true, nullptr));
    EXPECT_TRUE(Logged('W', "Cannot open resource file '" + m_home + "Resources/Meshes/missing.msh' for load"));

    // A file the host knows but holds nothing of yet is refused silently.
    File::SetOpenFileCallback(
        [](String&, Buffer&, float&, uint32_t&, uint32_t&, void*) { return 1; }, nullptr);
    Resource* empty = Create(kResourceTypeMesh, "empty");
    // Cleared after Create, so the check for silence covers the OpenFile call alone.
    Lines().clear();
    EXPECT_FALSE(empty->OpenFile(file, true, nullptr));
    // The callback is set on File itself and not on one file object, so leaving it in place would
    // affect later opens, including those of other tests.
    File::SetOpenFileCallback(nullptr, nullptr);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(Lines().empty());
    unnamed->Release();
    missing->Release();
    empty->Release();
}

TEST_F(ResourceTest, SavingNeedsANameAndTheSavableFlag)
{
    File file;
    Resource* unnamed = ResourceFactory::NewResourceOfType(kResourceTypeTextureCube);
    // A texture cube can be saved, as the first test shows, so the missing name is the only reason
    // for this refusal.
    EXPECT_FALSE(unnamed->WriteFileHeader(file, 1, String()));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Trying to save a resource with no file name"));

    Resource* texture = Create(kResourceTypeTexture, "wall");
    // OpenFileForSave warns about a missing savable flag, whereas Save on the same type below
    // returns false without a line.
    EXPECT_FALSE(texture->OpenFileForSave(file, true, String()));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Trying to save a resource that cannot be saved"));

    // Textures, sounds, music and movies refuse at once and say nothing.
    for (uint32_t type : {kResourceTypeTexture, kResourceTypeSound, kResourceTypeMusic, kResourceTypeMovie})
    {
        Lines().clear();
        Resource* resource = Create(type, "kept");
        EXPECT_FALSE(resource->HasFlag(kResourceFlagSavable));
        EXPECT_FALSE(resource->Save(String()));
        EXPECT_TRUE(Lines().empty()) << type;
        resource->Release();
    }
    // Not even the folder exists: the refusals came before anything was created on disk.
    EXPECT_FALSE(std::filesystem::exists(m_home + "Resources"));
    unnamed->Release();
    texture->Release();
}

// A class that reads only its file's header, and so holds nothing to save.
class HeaderOnlyResource : public FakeResource
{
public:
    // The flag is set so that the refusal in the test comes from RefuseSave and not from the check
    // for savable resources.
    HeaderOnlyResource() : FakeResource(kResourceTypeSoundBank) { SetFlag(kResourceFlagSavable); }
    bool Load() override { return CheckFileHeaderOnly(2); }
    // RefuseSave returns false and logs the class name given here together with the resource's own
    // name.
    bool Save(const String&) override { return RefuseSave("HeaderOnly"); }
};

TEST_F(ResourceTest, AClassWhoseContentIsNotHeldRefusesToOverwriteItsFile)
{
    // The bytes after the header stand for content that Load does not keep. A save that wrote only
    // what is held would lose them, so the whole file is compared at the end.
    const std::string original = Header("RkX", 1) + "segments...";
    WriteHomeFile("Resources/SoundBanks/rock.snb", original);
    HeaderOnlyResource* resource = new HeaderOnlyResource();
    resource->SetName(String("rock"));
    ASSERT_TRUE(resource->Load());
    EXPECT_TRUE(resource->HasFlag(kResourceFlagSavable));
    EXPECT_FALSE(resource->Save(String()));
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Could not save HeaderOnly 'rock' : its content is not held"));
    EXPECT_EQ(CommandOracle::ReadFile(m_home + "Resources/SoundBanks/rock.snb"), original);
    resource->Release();
}

} // namespace

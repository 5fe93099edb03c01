/*
 * Tests the life of resources in ResourceFactory: making an object from a type number, loading its
 * file from the home folder, finding it by name, and dropping its entry when the last reference
 * goes. Registered and temporary resources are counted apart, and the tests follow both counts
 * down to zero to show that nothing stays behind. Log lines are part of the expected results, so
 * Lines() is cleared wherever an earlier line could satisfy a later check. The tables of types and
 * extensions are checked through static functions that need no loaded resource. Texture loading
 * has a fixture of its own with a GLES device.
 */
#include "EngineCore/Kernel/ResourceFactory.h"

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/XML/XMLTemplate.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "FakeResource.h"
#include "FileSizeLimit.h"
#include "GLESFixture.h"
#include "ResourceFixture.h"
#include "SoundFileBytes.h"
#include "SoundFixture.h"

#include <cstring>
#include <filesystem>

using namespace Orrery::EngineCore;
using ResourceFixture::Header;
using ResourceFixture::Lines;

namespace {

// What the tests expect of one resource type. Three tests loop over the table of these, so a row
// has to suit making, loading and saving alike.
struct TypeCase
{
    uint32_t type;
    const char* file; // under the home folder
    // Expected state of kResourceFlagSavable on a new object. The save test calls Save on the
    // types without it as well.
    bool savable;
    uint8_t version;  // the newest the class reads; 0xFF: no resource header
};

// The loops see just the types listed here, so a new resource type needs a row to be covered.
const TypeCase kTypeCases[] = {
    {kResourceTypeTexture, "Resources/Textures/r.tga", false, 0xFF},
    {kResourceTypeMesh, "Resources/Meshes/r.msh", true, 10},
    {kResourceTypeMaterial, "Resources/Materials/r.mat", true, 22},
    {kResourceTypeFont, "Resources/Fonts/r.fnt", true, 4},
    {kResourceTypeScript, "Resources/Scripts/r.lub", true, 0xFF},
    {kResourceTypeXMLTemplate, "Resources/XML/r.xml", true, 0xFF},
    {kResourceTypeAIModel, "Resources/AIModels/r.aim", true, 10},
    {kResourceTypeAnimClip, "Resources/AnimClips/r.ani", true, 6},
    {kResourceTypeAnimBank, "Resources/AnimBanks/r.anb", true, 2},
    {kResourceTypeSkeleton, "Resources/Skeletons/r.ske", true, 3},
    {kResourceTypeSound, "Resources/Sounds/r.snd", false, 0xFF},
    {kResourceTypeMusic, "Resources/Musics/r.mus", false, 0xFF},
    {kResourceTypeParticleSystem, "Resources/Particles/r.par", true, 17},
    {kResourceTypeCursor, "Resources/Cursors/r.cur", false, 0xFF},
    {kResourceTypeMovie, "Resources/Movies/r.ogg", false, 0xFF},
    {kResourceTypeTextureClip, "Resources/TextureClips/r.txc", true, 2},
    {kResourceTypeSoundBank, "Resources/SoundBanks/r.snb", true, 2},
    {kResourceTypeHUDTemplate, "Resources/HUD/r.hud", true, 12},
    {kResourceTypePolygonTrail, "Resources/Trails/r.tra", true, 1},
    {kResourceTypeTextureCube, "Resources/TextureCubes/r.tcm", true, 1},
    {kResourceTypeRenderMap, "Resources/RenderMaps/r.rmp", true, 1},
    {kResourceTypeHeightMap, "Resources/HeightMaps/r.hmp", true, 0},
    {kResourceTypePixelMap, "Resources/PixelMaps/r.pmp", true, 1},
};

class ResourceFactoryTest : public ResourceFixture::Test
{
protected:
    // Asks for a resource by type and name with an empty third argument. The caller owns one
    // reference on the result and has to release it, also when the object was in memory already.
    Resource* Get(uint32_t type, const char* name, bool silent = false)
    {
        return m_factory->GetResource(type, String(name), String(), silent);
    }
    // Adds no reference, unlike Get, so its result must not be released.
    Resource* Find(uint32_t type, const char* name) { return m_factory->FindResource(type, String(name), String()); }
};

TEST_F(ResourceFactoryTest, EveryTypeMakesItsClassWithItsTypeAndSavableFlag)
{
    for (const TypeCase& c : kTypeCases)
    {
        SCOPED_TRACE(c.type);
        Resource* resource = ResourceFactory::NewResourceOfType(c.type);
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->GetType(), c.type);
        EXPECT_EQ(resource->HasFlag(kResourceFlagSavable), c.savable);
        // A new object starts with one reference, held by the caller, so a single Release is
        // enough.
        EXPECT_EQ(resource->GetReferenceCount(), 1u);
        EXPECT_TRUE(resource->GetName().IsEmpty());
        resource->Release();
    }
    Resource* texture = ResourceFactory::NewResourceOfType(kResourceTypeTexture);
    // The type number alone could be right on an object of the wrong class, so the class is
    // checked as well.
    EXPECT_NE(dynamic_cast<GFXTexture*>(texture), nullptr);
    texture->Release();
    // Two numbers without a class and the first one past the table give null and a warning.
    for (uint32_t type : {kResourceTypeNone, kResourceTypeUnused, kResourceTypeCount})
    {
        Lines().clear();
        EXPECT_EQ(ResourceFactory::NewResourceOfType(type), nullptr) << type;
        EXPECT_TRUE(LoggedIn('W', kLogCategoryNone, "Cannot allocate memory for a resource"));
    }
}

TEST_F(ResourceFactoryTest, EachClassLoadsItsFileByItsHeaderAndRefusesACorruptOne)
{
    // Sounds and music need a working sound device to load, and the null driver provides one
    // without audio hardware.
    ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_kernel->GetSNDDevice()));
    for (const TypeCase& c : kTypeCases)
    {
        SCOPED_TRACE(c.file);
        bool headed = c.version != 0xFF;
        // A render map reads eight bytes and refuses fewer; materials, clips,
        // trails, height maps and pixel maps read their fields, which zero
        // bytes fill.
        const bool reads = c.type == kResourceTypeMaterial || c.type == kResourceTypeTextureClip ||
                           c.type == kResourceTypePolygonTrail || c.type == kResourceTypeHeightMap ||
                           c.type == kResourceTypePixelMap;
        // Some payloads contain zero bytes, so they are built with an explicit length. "payload!"
        // has exactly the eight bytes that a render map reads, while "payload" has seven.
        std::string payload =
            reads ? std::string(64, '\0') : (c.type == kResourceTypeRenderMap ? "payload!" : "payload");
        // A font reads its kind first: a dynamic font without data.
        if (c.type == kResourceTypeFont)
            payload = std::string("\x03\xFF\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\x80\x3F", 18);
        // Sounds and music are handed to the sound device, which takes real
        // audio only.
        if (c.type == kResourceTypeSound)
            payload = SoundFileBytes::MonoWave(std::string(64, '\0'));
        else if (c.type == kResourceTypeMusic)
            payload = SoundFixture::MakeOgg(m_scratch, 2205, 1, 22050);
        // A bank reads its entry count: an empty bank.
        else if (c.type == kResourceTypeSoundBank)
            payload = std::string(4, '\0');
        // The version in the header is the newest that the class reads, so a type that moves to a
        // newer version needs its table row changed too.
        WriteHomeFile(c.file, headed ? Header("RkI", c.version) + payload : payload);
        Resource* resource = Get(c.type, "r");
        // A cursor file holds nothing the engine reads: it never loads.
        if (c.type == kResourceTypeCursor)
        {
            EXPECT_EQ(resource, nullptr);
            continue;
        }
        ASSERT_NE(resource, nullptr);
        EXPECT_TRUE(resource->HasFlag(kResourceFlagLoaded));
        EXPECT_EQ(resource->GetTagKind(), headed ? kResourceTagI : kResourceTagX);
        // The release has to come before the next Get. A resource still in memory would be
        // returned without reading the corrupt file.
        resource->Release();
        if (!headed)
            continue;
        // Only the tag letter in the header is changed, and the version stays one that the class
        // accepts, so the tag is what gets refused.
        WriteHomeFile(c.file, Header("RkQ", c.version) + "payload");
        Lines().clear();
        EXPECT_EQ(Get(c.type, "r"), nullptr);
        EXPECT_TRUE(Logged('W', "Trying to load corrupted resource file 'r'"));
        EXPECT_TRUE(Logged('W', "Could not load resource 'r'"));
    }
    // A load that failed leaves nothing behind.
    EXPECT_EQ(m_factory->GetNamedResourceCount(), 0u);
    EXPECT_EQ(m_factory->GetTemporaryResourceCount(), 0u);
}

// Under a file-size limit (as on a full disk) the saves of scripts, XML
// templates and cube textures answered true with nothing written: they
// dropped the result of closing their file. Every type answers true only
// when its file reached the disk, and leaves the old file whole otherwise.
TEST_F(ResourceFactoryTest, ASaveThatDidNotReachTheDiskAnsweredTrue)
{
    for (const TypeCase& c : kTypeCases)
    {
        Resource* resource = ResourceFactory::NewResourceOfType(c.type);
        ASSERT_NE(resource, nullptr);
        // The full path is built from the name, so the name has to be set before the path is read.
        resource->SetName(String("r"));
        SCOPED_TRACE(resource->GetFullPath().GetBuffer());
        // Text resources write their text alone: some to write.
        if (c.type == kResourceTypeScript)
            static_cast<Script*>(resource)->SetSource(String("local x = 1\n"));
        else if (c.type == kResourceTypeXMLTemplate)
            static_cast<XMLTemplate*>(resource)->SetText(String("<x/>"));
        const std::string target = resource->GetFullPath().GetBuffer();
        // WriteHomeFile takes a path below the home folder, so the home prefix is cut off. The old
        // content shows afterwards whether the save touched the file.
        WriteHomeFile(target.substr(m_home.size()), "older");
        bool saved = false;
        {
            // The limit is in force for Save alone. The inner scope lifts it before the file is
            // read back and before the next type writes its own.
            FileSizeLimit limit(1);
            saved = resource->Save(String());
        }
        const std::string after = CommandOracle::ReadFile(target);
        // The answer must agree with the disk: true if the old content is gone, false if "older"
        // is still there.
        EXPECT_EQ(saved, after != "older") << after.size() << " bytes on disk";
        // A cursor's file is empty, which any limit takes.
        EXPECT_EQ(saved, c.type == kResourceTypeCursor);
        const std::filesystem::path folder = std::filesystem::path(target).parent_path();
        // A save that goes through a second file must not leave it in the folder after failing.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().string(), target) << "left beside it";
        resource->Release();
    }
}

TEST_F(ResourceFactoryTest, TheSameNameGivesTheSameObjectWithOneMoreReference)
{
    // A mesh loads from the bare header with nothing behind it.
    WriteHomeFile("Resources/Meshes/rock.msh", Header("RkX", 10));
    Resource* first = Get(kResourceTypeMesh, "rock");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetReferenceCount(), 1u);
    EXPECT_TRUE(first->HasFlag(kResourceFlagRegistered));
    // No file is read again.
    std::filesystem::remove(m_home + "Resources/Meshes/rock.msh");
    Resource* second = Get(kResourceTypeMesh, "rock");
    // The file is gone, so this pointer can only come from memory.
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetReferenceCount(), 2u);
    EXPECT_TRUE(m_factory->IsResourceLoaded(kResourceTypeMesh, String("rock"), String()));
    EXPECT_EQ(m_factory->GetNamedResourceCount(), 1u);
    // Each of the two Get calls took a reference. The first Release leaves the entry in place, and
    // the second destroys the object and removes it.
    second->Release();
    first->Release();
    EXPECT_FALSE(m_factory->IsResourceLoaded(kResourceTypeMesh, String("rock"), String()));
    EXPECT_EQ(m_factory->GetNamedResourceCount(), 0u);
}

TEST_F(ResourceFactoryTest, ASilentMissLogsNothingAndRestoresTheMuteCounters)
{
    // The mute counters are static in Log, so one left raised would silence unrelated messages
    // afterwards. They are compared with their values from before the call, not with zero.
    uint8_t messages = Log::GetMessageMuteCount();
    uint8_t warnings = Log::GetWarningMuteCount();
    uint8_t errors = Log::GetErrorMuteCount();
    EXPECT_EQ(Get(kResourceTypeMesh, "missing", true), nullptr);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Log::GetMessageMuteCount(), messages);
    EXPECT_EQ(Log::GetWarningMuteCount(), warnings);
    EXPECT_EQ(Log::GetErrorMuteCount(), errors);

    // A silent hit restores them too; a loud miss says why.
    WriteHomeFile("Resources/Meshes/here.msh", Header("RkX", 1));
    // The first silent call loads the file and the second finds the object in memory. Both ways
    // out of GetResource have to restore the counters.
    Resource* here = Get(kResourceTypeMesh, "here", true);
    ASSERT_NE(here, nullptr);
    Resource* again = Get(kResourceTypeMesh, "here", true);
    EXPECT_EQ(Log::GetWarningMuteCount(), warnings);
    EXPECT_EQ(Get(kResourceTypeMesh, "missing"), nullptr);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Could not load resource 'missing'"));
    again->Release();
    here->Release();

    // An empty name is refused with a message of its own, before any question of a missing file.
    EXPECT_EQ(Get(kResourceTypeMesh, ""), nullptr);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Bad resource file name"));
}

TEST_F(ResourceFactoryTest, FinishedAsynchronousLoadsCompleteOnePerCall)
{
    // A second argument of 0 makes a load that is finished when first asked. The slow one, with 5,
    // is still pending after an update.
    FakeResource* loads[] = {new FakeResource(kResourceTypeSound, 0), new FakeResource(kResourceTypeSound, 0), new FakeResource(kResourceTypeSound, 0)};
    FakeResource* slow = new FakeResource(kResourceTypeSound, 5);
    for (FakeResource* load : loads)
        ASSERT_TRUE(m_factory->AddAsyncLoadingResource(load));
    ASSERT_TRUE(m_factory->AddAsyncLoadingResource(loads[0])); // not added twice
    // One reference belongs to the test and one to the list. The repeated add neither took another
    // nor made a second entry, or the next count would be 3.
    EXPECT_EQ(loads[0]->GetReferenceCount(), 2u);
    // The result is the number of loads still waiting. Three finished loads give 2, 1 and 0, one
    // completed per call in the order they were added, and an empty list gives 0 again.
    EXPECT_EQ(m_factory->UpdateAsyncLoadingResources(), 2u);
    // Completing a load gives back the list's reference, while loads[1] has to wait for the next
    // call.
    EXPECT_EQ(loads[0]->GetReferenceCount(), 1u);
    EXPECT_EQ(loads[1]->GetReferenceCount(), 2u);
    EXPECT_EQ(m_factory->UpdateAsyncLoadingResources(), 1u);
    EXPECT_EQ(m_factory->UpdateAsyncLoadingResources(), 0u);
    EXPECT_EQ(m_factory->UpdateAsyncLoadingResources(), 0u);

    ASSERT_TRUE(m_factory->AddAsyncLoadingResource(slow));
    // An unfinished load stays in the list with its reference.
    EXPECT_EQ(m_factory->UpdateAsyncLoadingResources(), 1u);
    EXPECT_EQ(slow->GetReferenceCount(), 2u);
    for (FakeResource* load : loads)
        load->Release();
    slow->Release(); // the list keeps its own reference until the load ends
    // The list now holds the last reference, so the update that finishes the load also destroys
    // the object. The pointer must not be used after this loop.
    while (m_factory->UpdateAsyncLoadingResources() > 0)
    {
    }
}

TEST_F(ResourceFactoryTest, TemporaryResourcesShareOneCounterAcrossTypes)
{
    Resource* texture = m_factory->CreateTemporaryResource(kResourceTypeTexture);
    Resource* mesh = m_factory->CreateTemporaryResource(kResourceTypeMesh);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(mesh, nullptr);
    // The number in the name comes from one counter for the factory, so the mesh gets 1 although
    // it is the first temporary mesh.
    EXPECT_STREQ(texture->GetName().GetBuffer(), "Temporary resource 0");
    EXPECT_STREQ(mesh->GetName().GetBuffer(), "Temporary resource 1");
    // Temporary resources are kept apart from the registered ones and raise their own count alone.
    EXPECT_FALSE(texture->HasFlag(kResourceFlagRegistered));
    EXPECT_EQ(m_factory->GetTemporaryResourceCount(), 2u);
    EXPECT_EQ(m_factory->GetNamedResourceCount(), 0u);
    // Found under the name it has now.
    texture->SetName(String("Snapshot"));
    EXPECT_EQ(Find(kResourceTypeTexture, "Snapshot"), texture);
    texture->Release();
    mesh->Release();
    EXPECT_EQ(m_factory->GetTemporaryResourceCount(), 0u);
    Resource* next = m_factory->CreateTemporaryResource(kResourceTypeSound);
    // The counter does not go back when temporary resources are destroyed, so the names 0 and 1
    // are not handed out again.
    EXPECT_STREQ(next->GetName().GetBuffer(), "Temporary resource 2");
    next->Release();
}

// The search of temporary resources walked every type's list, so a caller
// that asked for a mesh could get a texture and use it as a mesh.
TEST_F(ResourceFactoryTest, FindResourceGivesNoResourceOfAnotherType)
{
    Resource* texture = m_factory->CreateTemporaryResource(kResourceTypeTexture);
    // The same name is found under its own type and not under another. The pair of checks below
    // asks the same of registered resources.
    EXPECT_EQ(Find(kResourceTypeTexture, "Temporary resource 0"), texture);
    EXPECT_EQ(Find(kResourceTypeMesh, "Temporary resource 0"), nullptr);
    Resource* named = m_factory->CreateResource(kResourceTypeMaterial, String("Stone"), true);
    EXPECT_EQ(Find(kResourceTypeMaterial, "Stone"), named);
    EXPECT_EQ(Find(kResourceTypeMesh, "Stone"), nullptr);
    texture->Release();
    named->Release();
}

// isResourceLoaded passes a script's number unchecked, and the tables were
// indexed by it.
TEST_F(ResourceFactoryTest, TypeNumbersOutsideTheTableAreRefused)
{
    // The first number past the table, one well beyond it, and the largest value, which is what -1
    // becomes as an unsigned number.
    for (uint32_t type : {uint32_t(kResourceTypeCount), 99u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(type);
        Lines().clear();
        EXPECT_EQ(Find(type, "x"), nullptr);
        EXPECT_FALSE(m_factory->IsResourceLoaded(type, String("x"), String()));
        EXPECT_EQ(Get(type, "x"), nullptr);
        // The three calls above together log a single line. The two creating calls come after this
        // check and are tested for null alone.
        EXPECT_EQ(Lines().size(), 1u);
        EXPECT_EQ(m_factory->CreateResource(type, String("x"), true), nullptr);
        EXPECT_EQ(m_factory->CreateTemporaryResource(type), nullptr);
    }
}

// A second resource created under a registered name carried the registered
// flag, and its destruction removed the first one's entry by name.
TEST_F(ResourceFactoryTest, ADuplicateRegistrationLeavesTheFirstEntryAlone)
{
    // The last argument asks for registration under the name. Both calls succeed and give
    // different objects, but the name leads to the first.
    Resource* first = m_factory->CreateResource(kResourceTypeMesh, String("x"), true);
    Resource* second = m_factory->CreateResource(kResourceTypeMesh, String("x"), true);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Both objects carry the flag, so it cannot tell which of them the entry belongs to. Removing
    // an entry has to compare the object as well.
    EXPECT_TRUE(second->HasFlag(kResourceFlagRegistered));
    second->Release();
    EXPECT_EQ(Find(kResourceTypeMesh, "x"), first);
    // The entry goes with the object it points to. The second one, destroyed earlier, left nothing
    // under the name either.
    first->Release();
    EXPECT_EQ(Find(kResourceTypeMesh, "x"), nullptr);
    EXPECT_EQ(m_factory->GetNamedResourceCount(), 0u);
}

// A registered resource renamed through SetName was removed by its new name
// at destruction, leaving its old entry pointing at freed memory.
TEST_F(ResourceFactoryTest, ARenamedResourceLeavesNoStaleEntry)
{
    Resource* resource = m_factory->CreateResource(kResourceTypeMesh, String("old"), true);
    Resource* other = m_factory->CreateResource(kResourceTypeMesh, String("new"), true);
    // The object is registered as "old" and now calls itself "new", a name that another object
    // holds. Its destruction has to remove the entry "old" and leave "new" alone.
    resource->SetName(String("new"));
    EXPECT_EQ(Find(kResourceTypeMesh, "old"), resource); // stays under its registered name
    resource->Release();
    EXPECT_EQ(Find(kResourceTypeMesh, "old"), nullptr);
    EXPECT_EQ(Find(kResourceTypeMesh, "new"), other);
    other->Release();
    EXPECT_EQ(m_factory->GetNamedResourceCount(), 0u);
}

TEST_F(ResourceFactoryTest, ExtensionsMapToTypesCaseSensitively)
{
    // "gxt" is a texture extension that names no type. "TGA" and "kvk" give no type either, and
    // all three do so without a warning.
    const std::pair<const char*, uint32_t> cases[] = {
        {"tga", kResourceTypeTexture},
        {"jpg", kResourceTypeTexture},
        {"atc", kResourceTypeTexture},
        {"tpl", kResourceTypeTexture},
        {"gxt", kResourceTypeNone},
        {"TGA", kResourceTypeNone},
        {"msh", kResourceTypeMesh},
        {"lua", kResourceTypeScript},
        {"lub", kResourceTypeScript},
        {"xml", kResourceTypeXMLTemplate},
        {"aim", kResourceTypeAIModel},
        {"ske", kResourceTypeSkeleton},
        {"ogg", kResourceTypeMovie},
        {"hud", kResourceTypeHUDTemplate},
        {"pmp", kResourceTypePixelMap},
        {"kvk", kResourceTypeNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResourceFactory::GetResourceTypeFromExtension(String(c.first)), c.second) << c.first;
    EXPECT_TRUE(Lines().empty());

    // An empty extension and the four letters of "jpeg" give the same 0 but log a warning, unlike
    // the unknown three-letter ones above.
    EXPECT_EQ(ResourceFactory::GetResourceTypeFromExtension(String()), 0u);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Invalid file extension ( '' )"));
    EXPECT_EQ(ResourceFactory::GetResourceTypeFromExtension(String("jpeg")), 0u);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Invalid file extension ( 'jpeg' )"));

    // Nine extensions make 8 the last valid index. It holds "gxt", which counts here although it
    // maps to no type, and index 9 gives null.
    EXPECT_EQ(ResourceFactory::GetExtensionCount(kResourceTypeTexture), 9u);
    EXPECT_STREQ(ResourceFactory::GetExtension(kResourceTypeTexture, 8), "gxt");
    EXPECT_EQ(ResourceFactory::GetExtension(kResourceTypeTexture, 9), nullptr);
    EXPECT_STREQ(ResourceFactory::GetExtension(kResourceTypeScript, 1), "lub");
    EXPECT_EQ(ResourceFactory::GetExtensionCount(kResourceTypeUnused), 0u);
    EXPECT_STREQ(ResourceFactory::GetTypeFolder(kResourceTypeHUDTemplate), "HUD/");
    // The two ranks lie at opposite ends, HUD templates at 0 and textures at 22. A number without
    // a type answers 255, whether inside the table or past it.
    EXPECT_EQ(ResourceFactory::GetTypeLoadingRank(kResourceTypeHUDTemplate), 0u);
    EXPECT_EQ(ResourceFactory::GetTypeLoadingRank(kResourceTypeTexture), 22u);
    EXPECT_EQ(ResourceFactory::GetTypeLoadingRank(kResourceTypeUnused), 255u);
    EXPECT_EQ(ResourceFactory::GetTypeLoadingRank(40), 255u);
    // Every number here except the movie type must answer false, whether it has a row or not.
    for (uint32_t type = 0; type < 30; ++type)
        EXPECT_EQ(ResourceFactory::IsStreamedType(type), type == kResourceTypeMovie) << type;
}

// Guards the rows that later resource types add: one row per type, each
// extension naming its own row's type, and paths built from the row.
TEST_F(ResourceFactoryTest, EveryTypeHasOneRowWhoseExtensionsNameItsType)
{
    for (uint32_t type = kResourceTypeNone; type < kResourceTypeCount; ++type)
    {
        SCOPED_TRACE(type);
        const ResourceTypeInfo* info = ResourceFactory::GetTypeInfo(type);
        // These two numbers lie inside the range but have no row, so callers of GetTypeInfo have
        // to expect null for them.
        if (type == kResourceTypeNone || type == kResourceTypeUnused)
        {
            EXPECT_EQ(info, nullptr);
            continue;
        }
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->type, type);
        const uint32_t count = ResourceFactory::GetExtensionCount(type);
        // At least one extension has to name the type. The check also keeps the unsigned
        // subtraction below from wrapping, which is why it stops the test.
        ASSERT_GT(count, info->untypedExtensionCount);
        for (uint32_t i = 0; i < count; ++i)
        {
            // Extensions that name no type stand at the end of the row. "gxt", at index 8 of the
            // nine for textures, is one of them and has to resolve to kResourceTypeNone.
            const uint32_t named = i < count - info->untypedExtensionCount ? type : kResourceTypeNone;
            EXPECT_EQ(ResourceFactory::GetResourceTypeFromExtension(String(info->extensions[i])), named)
                << info->extensions[i];
        }
        EXPECT_STREQ(ResourceFactory::GetPathFolder(type), info->folder);
        // Paths are built with the first extension of the row, so reordering a row changes the
        // file names that resources are given.
        EXPECT_STREQ(ResourceFactory::GetPathExtension(type), info->extensions[0]);
    }
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(ResourceFactory::GetTypeInfo(kResourceTypeCount), nullptr);
}

TEST_F(ResourceFactoryTest, TheDumpListsTemporariesThenNamedResourcesWithTheirReferences)
{
    Resource* temporary = m_factory->CreateTemporaryResource(kResourceTypeTexture);
    Resource* rock = m_factory->CreateResource(kResourceTypeTexture, String("Rock"), true);
    // The extra reference shows that the dump prints the current count. It also means that Rock is
    // released twice at the end.
    rock->AddRef();
    Resource* cube = m_factory->CreateResource(kResourceTypeTextureCube, String("Sky"), true);
    // Drops whatever creating the resources logged, because the dump is compared line by line from
    // its start.
    Lines().clear();
    m_factory->Dump();
    std::vector<std::string> texts;
    for (const ResourceFixture::Line& line : Lines())
    {
        EXPECT_EQ(line.kind, 'M');
        EXPECT_EQ(line.category, kLogCategoryDebug);
        texts.push_back(line.text);
    }
    const std::string separator(56, '=');
    // The index runs on from the temporary resources into the named ones and across types. The
    // totals count both kinds together, so Textures has 2, and types without resources get no
    // line. The comparison is exact, padding included.
    const std::vector<std::string> expected = {
        separator,
        "Dumping Resource Factory :",
        separator,
        "    [000] Textures:       'Temporary resource 0' (ref:1)",
        "    [001] Textures:       'Rock' (ref:2)",
        "    [002] TextureCubes:   'Sky' (ref:1)",
        separator,
        "Total Textures:       2",
        "Total TextureCubes:   1",
        separator,
    };
    EXPECT_EQ(texts, expected);
    temporary->Release();
    rock->Release();
    rock->Release();
    cube->Release();
}

TEST_F(ResourceFactoryTest, NothingLoadsWhileTheKernelStopsOrForTypesWithoutAClass)
{
    // The file is there and valid, so the requested stop is the reason that nothing loads.
    WriteHomeFile("Resources/Meshes/rock.msh", Header("RkX", 1));
    m_kernel->RequestStop();
    EXPECT_EQ(Get(kResourceTypeMesh, "rock"), nullptr);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Cancelled resource loading because engine will shutdown"));
    // A stopped kernel has to be shut down and started again before it loads anything. The factory
    // pointer is fetched anew, because the old one belongs to the run that ended.
    m_kernel->Shutdown();
    ASSERT_TRUE(m_kernel->Init(1));
    m_factory = m_kernel->GetResourceFactory();

    Lines().clear();
    // Three refusals at three stages: type None fails as an unknown extension, type Unused gets as
    // far as making the object, and the empty name is turned down by CreateResource.
    EXPECT_EQ(m_factory->LoadResource(kResourceTypeNone, String("rock"), String()), nullptr);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Could not load resource : unknown file extension"));
    EXPECT_EQ(m_factory->LoadResource(kResourceTypeUnused, String("rock"), String()), nullptr);
    EXPECT_TRUE(Logged('W', "Cannot allocate memory for a resource"));
    EXPECT_EQ(m_factory->CreateResource(kResourceTypeMesh, String(), true), nullptr);
    EXPECT_TRUE(LoggedIn('W', kLogCategoryLoadSave, "Bad resource file name: ''"));
}

TEST_F(ResourceFactoryTest, ARelatedResourceNeedsAFileCopyThatThisPlatformLacks)
{
    WriteHomeFile("Resources/Meshes/a.msh", Header("RkX", 1));
    // Asking for the same name gives null, just like asking for a new one.
    EXPECT_EQ(m_factory->GetRelatedResource(kResourceTypeMesh, String("a"), String("a")), nullptr);
    EXPECT_EQ(m_factory->GetRelatedResource(kResourceTypeMesh, String("a"), String("b")), nullptr);
    // The refused copy leaves no partial file under the new name.
    EXPECT_FALSE(std::filesystem::exists(m_home + "Resources/Meshes/b.msh"));
    // An AI model that cannot copy itself falls back to the file copy.
    WriteHomeFile("Resources/AIModels/m.aim", Header("RkX", 10));
    EXPECT_EQ(m_factory->GetRelatedResource(kResourceTypeAIModel, String("m"), String("n")), nullptr);
    // After the refusals no source resource stays registered either.
    EXPECT_EQ(m_factory->GetNamedResourceCount(), 0u);
}

// Textures are made on a real device, so that the size read is the one created.
class ResourceFactoryTextureTest : public GLESFixture::Test
{
protected:
    Resource* Get(uint32_t type, const char* name)
    {
        return m_factory->GetResource(type, String(name), String(), false);
    }
};

TEST_F(ResourceFactoryTextureTest, ATextureReadsTheFirstImageFileItFinds)
{
    // The window comes first, as the textures below are created on its device.
    ASSERT_NE(MakeMainWindow(GFXDevice::kDriverTypeGLES2, 16, 16), nullptr);
    GFXDevice* device = m_kernel->GetGFXDevice();
    ASSERT_TRUE(device->LogDriverInfos());
    // A TGA of 16 x 8 pixels at 24 bits, and a DDS that comes first.
    std::string tga(18 + 16 * 8 * 3, '\0');
    // Header bytes of the TGA format: image type 2 is uncompressed true colour, width and height
    // start at 12 and 14 with the low byte first, and 16 holds the bits per pixel. Pixel data
    // follows at 18, here 16 x 8 x 3 = 384 zero bytes.
    tga[2] = 2;
    tga[12] = 16;
    tga[14] = 8;
    tga[16] = 24;
    // The folder part of "Pack/wood" goes in front of the type folder, which gives
    // Pack/Resources/Textures/wood.
    WriteHomeFile("Pack/Resources/Textures/wood.tga", tga);
    Resource* texture = Get(kResourceTypeTexture, "Pack/wood");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(static_cast<GFXTexture*>(texture)->GetWidth(), 16u);
    EXPECT_EQ(static_cast<GFXTexture*>(texture)->GetHeight(), 8u);
    // The texture has to be gone before the next Get, which would otherwise return this object
    // with its width of 16.
    texture->Release();

    // A DDS header takes 128 bytes with its magic. DXT1 stores each 4 x 4 block in 8 bytes, so 32
    // x 4 pixels are 8 blocks, or 64 bytes.
    std::string dds(128 + 8 * 8, '\0');
    std::memcpy(&dds[0], "DDS ", 4);
    dds[12] = 4;  // height
    dds[16] = 32; // width
    // This flag marks the pixel format as given by the four characters that follow at 84.
    dds[80] = 0x4;
    std::memcpy(&dds[84], "DXT1", 4);
    WriteHomeFile("Pack/Resources/Textures/wood.dds", dds);
    texture = Get(kResourceTypeTexture, "Pack/wood");
    // Both files exist now, and a width of 32 instead of 16 shows that the DDS is tried before the
    // TGA.
    EXPECT_EQ(static_cast<GFXTexture*>(texture)->GetWidth(), 32u);
    texture->Release();

    // No image at all still gives an empty texture.
    texture = Get(kResourceTypeTexture, "none");
    // Unlike a missing mesh, a missing texture does not give null, so a caller has to look at the
    // size to notice that no image was found.
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(static_cast<GFXTexture*>(texture)->GetWidth(), 0u);
    texture->Release();
}

} // namespace

/*
 * Drives object models through the model factory. A test builds file bytes with the record
 * builder, writes them under the home folder, loads the model by name and then checks its
 * accessors, the captured log or the bytes now on disk. Where the expected layout must not depend
 * on the engine's own reader, an outside record script writes or decodes the file. References
 * matter throughout: a successful get or create gives the test one reference to release, and
 * giving up the last one makes the factory forget the model, so a later get reads the file again.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "ObjectFixture.h"
#include "ObjectRecordBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Opened in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string instead of an error.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ObjectModelTest : public ObjectFixture::Test
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the factory is taken from the kernel it
        // provides. The pointer is borrowed and not released by the fixture.
        ObjectFixture::Test::SetUp();
        m_models = m_kernel->GetObjectModelFactory();
    }
    ObjectModelFactory* m_models = nullptr;
};

TEST_F(ObjectModelTest, AFolderedNameIsReadFromTheModelsFolderOfItsFolder)
{
    ObjectRecordBuilder record;
    record.typeMask = 0;
    record.nearDistance = 42.0f;
    // The folder part of the name goes in front of "Models", so "Trees/Oak" is looked up as
    // Trees/Models/Oak.mdo. The 9 passed here is the model's flags value, checked below.
    WriteHomeFile("Trees/Models/Oak.mdo", ModelFileBytes("RkX", 6, 9, record.Bytes()));
    ObjectModel* oak = m_models->GetObjectModel(String("Trees/Oak"), String());
    ASSERT_NE(oak, nullptr);
    EXPECT_EQ(oak->GetFlags(), 9u);
    ASSERT_NE(oak->GetDefaultObject(), nullptr);
    EXPECT_EQ(oak->GetDefaultObject()->GetClippingNearDistance(), 42.0f);
    EXPECT_EQ(oak->GetDefaultObject()->GetModel(), oak);

    const uint32_t count = m_models->GetObjectModelCount();
    // A second get by the same name returns the same instance and adds a reference, so the count
    // of models stays put while the reference count goes to 2.
    EXPECT_EQ(m_models->GetObjectModel(String("Trees/Oak"), String()), oak);
    EXPECT_EQ(oak->GetReferenceCount(), 2u);
    EXPECT_EQ(m_models->GetObjectModelCount(), count);
    // Names are case-sensitive: neither the loaded "Trees/Oak" nor its file answers to
    // "Trees/OAK".
    EXPECT_EQ(m_models->GetObjectModel(String("Trees/OAK"), String()), nullptr);
    EXPECT_TRUE(Logged('W', "Cannot load object model 'Trees/OAK'"));
    oak->Release();
    // This balances the second get. With the last reference gone the model leaves the factory,
    // hence one model fewer than counted above.
    oak->Release();
    EXPECT_EQ(m_models->GetObjectModelCount(), count - 1);
}

TEST_F(ObjectModelTest, AnOldFileIsRewrittenAtTheCurrentVersionWhereItWasRead)
{
    ObjectRecordBuilder record;
    record.version = 20;
    WriteHomeFile("Models/Old.mdo", ModelFileBytes("RkI", 2, 3, record.Bytes()));
    ObjectModel* model = m_models->GetObjectModel(String("Old"), String());
    ASSERT_NE(model, nullptr);
    const std::string rewritten = ReadWhole(m_home + "Models/Old.mdo");
    ASSERT_GT(rewritten.size(), 9u);
    // The file starts with a 32-bit little-endian length, 3, and then the three tag characters.
    // The explicit size of 7 is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(rewritten.substr(0, 7), std::string("\x03\x00\x00\x00RkI", 7));
    // Length and tag fill bytes 0 to 6 and four more bytes follow, which puts the version at
    // offset 11.
    EXPECT_EQ(static_cast<uint8_t>(rewritten[11]), ObjectModel::kFileVersion);
    // Rewriting must leave no file with the ".saving" suffix beside the model.
    EXPECT_FALSE(std::filesystem::exists(m_home + "Models/Old.mdo.saving"));
    model->Release();
}

TEST_F(ObjectModelTest, AVersion2FileOfAnIndependentLayoutIsRewrittenReadably)
{
    // The script, not the engine's builder, produces the old file, so a misreading shared by the
    // engine's reader and the test builder cannot hide here. The load below then rewrites that
    // file in place.
    ASSERT_TRUE(ObjectRecordOracle("write", m_home)) << "the record script failed";
    ObjectModel* model = m_models->GetObjectModel(String("Old"), String());
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->GetDefaultObject(), nullptr);
    EXPECT_EQ(model->GetDefaultObject()->GetActivationInDistance(), 80.0f);
    std::map<std::string, std::string> f;
    // The script decodes the rewritten file into named text fields, which is why numbers are
    // compared as strings below.
    ASSERT_TRUE(ObjectRecordOracle("model", m_home + "Models/Old.mdo", &f)) << "the rewritten file does not decode";
    EXPECT_EQ(f["tag"], "RkI");
    EXPECT_EQ(f["version"], "6");
    EXPECT_EQ(f["listed"], "0");
    EXPECT_EQ(f["model-flags"], "5");
    // The embedded default object is brought up to date along with the file around it. Its record
    // carries id 0 and an empty model name.
    EXPECT_EQ(f["default.version"], "52");
    EXPECT_EQ(f["default.id"], "0");
    EXPECT_EQ(f["default.model"], "''");
    EXPECT_EQ(f["default.activation"], "80");
    EXPECT_EQ(f["default.translation"], "1 2 3");
    model->Release();
}

TEST_F(ObjectModelTest, OldFileCutShortIsLeftUnchangedOnDisk)
{
    ObjectRecordBuilder record;
    record.version = 20;
    const std::string bytes = ModelFileBytes("RkX", 2, 0, record.Bytes());
    // Dropping the last ten bytes ends the file inside the default object's record. The load still
    // yields a model, but writing that back would replace the original with less than it held, so
    // the old version alone must not trigger a rewrite.
    const std::string cut = bytes.substr(0, bytes.size() - 10);
    WriteHomeFile("Models/Cut.mdo", cut);
    ObjectModel* model = m_models->GetObjectModel(String("Cut"), String());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(ReadWhole(m_home + "Models/Cut.mdo"), cut);
    model->Release();
}

// An old file whose default object could not be rebuilt whole (here a
// resource that cannot be loaded) was rewritten without what was missing.
TEST_F(ObjectModelTest, OldFileWithUnresolvedContentIsLeftUnchangedOnDisk)
{
    ObjectRecordBuilder record;
    record.version = 44;
    // No file is written for "Lost", so the clip cannot be resolved although the record itself is
    // complete and readable.
    record.resources = {{kResourceTypeAnimClip, "Lost"}};
    const std::string bytes = ModelFileBytes("RkX", 2, 0, record.Bytes());
    WriteHomeFile("Models/Partial.mdo", bytes);
    ObjectModel* model = m_models->GetObjectModel(String("Partial"), String());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(ReadWhole(m_home + "Models/Partial.mdo"), bytes);
    model->Release();
}

// The default object's names resolve against the model's folder: saved
// whole, they came back with the folder twice ("Trees/Trees/Bark").
TEST_F(ObjectModelTest, AFolderedModelStoresItsObjectNamesRelativeToItsFolder)
{
    ObjectRecordBuilder record;
    record.resources = {{kResourceTypeTexture, "Bark"}};
    WriteHomeFile("Trees/Models/Oak.mdo", ModelFileBytes("RkX", 6, 0, record.Bytes()));
    ObjectModel* oak = m_models->GetObjectModel(String("Trees/Oak"), String());
    ASSERT_NE(oak, nullptr);
    const std::string path = m_home + "Trees/Models/Oak.mdo";
    ASSERT_TRUE(oak->Save(String(path.c_str())));
    std::map<std::string, std::string> f;
    ASSERT_TRUE(ObjectRecordOracle("model", path, &f));
    // The stored name is plain "Bark", without the "Trees/" that loading puts in front.
    EXPECT_EQ(f["default.resources"], "1 1:Bark");
    const std::string once = ReadWhole(path);
    // Releasing the last reference makes the next get read the saved file instead of returning the
    // live model. The second save must then give identical bytes; a folder prefix added per round
    // would show up as a difference.
    oak->Release();
    oak = m_models->GetObjectModel(String("Trees/Oak"), String());
    ASSERT_NE(oak, nullptr);
    ASSERT_TRUE(oak->Save(String(path.c_str())));
    EXPECT_EQ(ReadWhole(path), once);
    oak->Release();
}

TEST_F(ObjectModelTest, BadFilesGiveTheirWarnings)
{
    const struct
    {
        const char* tag;
        uint8_t version;
        const char* warning;
    } cases[] = {{"RkX", 0, "Trying to load a model with an unknown file version number"},
                 {"XkR", 6, "Trying to load a model file with a bad magic number"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.warning);
        WriteHomeFile("Models/Bad.mdo", ModelFileBytes(c.tag, c.version, 0, ""));
        ObjectModel* model = m_models->GetObjectModel(String("Bad"), String());
        ASSERT_NE(model, nullptr); // cached even though the file was bad
        EXPECT_TRUE(Logged('W', c.warning));
        // The release also clears the way for the next case, which reuses the name "Bad" and would
        // otherwise be handed this model without its new file being read.
        model->Release();
    }
}

TEST_F(ObjectModelTest, AMissingFileLogsOnlyThroughGetObjectModel)
{
    // The plain load reports a missing file through its null result and stays silent; the get on
    // top of it adds the warning. An empty name also gives null.
    EXPECT_EQ(m_models->LoadObjectModel(String("Nowhere"), String()), nullptr);
    EXPECT_TRUE(LogCapture::Lines().empty());
    EXPECT_EQ(m_models->GetObjectModel(String("Nowhere"), String()), nullptr);
    EXPECT_TRUE(LoggedIn('W', 0, "Cannot load object model 'Nowhere'"));
    EXPECT_EQ(m_models->GetObjectModel(String(), String()), nullptr);
}

TEST_F(ObjectModelTest, AnEmptyDefaultObjectSectionGivesAnEmptyDefaultObject)
{
    WriteHomeFile("Models/Empty.mdo", ModelFileBytes("RkX", 6, 0, ""));
    ObjectModel* model = m_models->GetObjectModel(String("Empty"), String());
    ASSERT_NE(model, nullptr);
    // Zero bytes of object data still produce a default object, with no type bits set, so the
    // pointer is not null.
    ASSERT_NE(model->GetDefaultObject(), nullptr);
    EXPECT_EQ(model->GetDefaultObject()->GetTypeMask(), 0u);
    model->Release();
}

TEST_F(ObjectModelTest, AModelContainingItselfIsCutOnLoadAndOnSave)
{
    ObjectRecordBuilder child;
    child.model = "Loop";
    BinaryWriter group;
    // A group section holds the child count, then for each child the byte length of its record and
    // the record itself. The one child here names "Loop", the model it is part of.
    group.U32(1);
    group.U32(static_cast<uint32_t>(child.Bytes().size()));
    group.bytes += child.Bytes();
    ObjectRecordBuilder top;
    top.typeMask = Object::kTypeGroup;
    top.sections = {group.bytes};
    WriteHomeFile("Models/Loop.mdo", ModelFileBytes("RkX", 6, 0, top.Bytes()));
    ObjectModel* model = m_models->GetObjectModel(String("Loop"), String());
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(Logged('W', "Model 'Loop' had an integrity problem (looping references): fixed."));
    Object* loaded = model->GetDefaultObject()->GetGroupAttributes()->GetChildAt(0);
    // The loop is broken at the child, which stays in the group but loses its model.
    EXPECT_EQ(loaded->GetModel(), nullptr);

    loaded->SetModel(model);
    // The log is emptied so that the check after the save cannot be satisfied by the warning from
    // the load, which has the same text.
    LogCapture::Lines().clear();
    // An empty path saves the model to its own file. The save repairs the live child as well as
    // the written data.
    EXPECT_TRUE(model->Save(String()));
    EXPECT_TRUE(Logged('W', "Model 'Loop' had an integrity problem (looping references): fixed."));
    EXPECT_EQ(loaded->GetModel(), nullptr);
    model->Release();
}

// Group models nested as deep as objects may nest, each holding an object
// of the one below: the resource search used to search each model once per
// object made from it, 2^depth models in all, and never ended.
TEST_F(ObjectModelTest, NestedGroupModelsAreSearchedForResourcesOncePerWalk)
{
    std::vector<ObjectModel*> models;
    models.push_back(m_models->CreateObjectModel(String("Level0"), Object::kTypeLight));
    ASSERT_NE(models.back(), nullptr);
    // Level0 is a plain light and the loop adds groups up to kMaxLoadDepth - 1, giving
    // kMaxLoadDepth models in all.
    for (uint32_t level = 1; level < ObjectGroupAttributes::kMaxLoadDepth; ++level)
    {
        ObjectModel* model =
            m_models->CreateObjectModel(String(("Level" + std::to_string(level)).c_str()), Object::kTypeGroup);
        ASSERT_NE(model, nullptr);
        models.push_back(model);
        Object* child = m_kernel->GetObjectFactory()->CreateObjectFromModel(models[level - 1], 0);
        ASSERT_NE(child, nullptr);
        ASSERT_TRUE(model->GetDefaultObject()->GetGroupAttributes()->AddChild(child, false, -1)) << level;
        // The group keeps its own reference to the child, so the test gives up the one it got from
        // creating it.
        child->Release();
    }
    ResourceRefList refs;
    // None of the models refers to a resource, so the search reports false with an empty list. The
    // point is that it returns at all.
    EXPECT_FALSE(models.back()->SearchReferencedResources(Object::kTypeAll, refs, false));
    EXPECT_EQ(refs.GetCount(), 0u);
    for (ObjectModel* model : models)
        model->Release();
}

TEST_F(ObjectModelTest, SavedModelsReadBackAndListTheirResources)
{
    ObjectModel* model = m_models->CreateObjectModel(String("Lamp"), Object::kTypeLight);
    ASSERT_NE(model, nullptr);
    model->SetFlags(7);
    ASSERT_TRUE(model->Save(String()));
    const std::string saved = ReadWhole(m_home + "Models/Lamp.mdo");
    model->Release();
    // Storing the bytes under another name makes the get below build a new model from disk.
    WriteHomeFile("Models/Copy.mdo", saved);
    ObjectModel* copy = m_models->GetObjectModel(String("Copy"), String());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetFlags(), 7u);
    EXPECT_EQ(copy->GetDefaultObject()->GetTypeMask(), uint32_t(Object::kTypeLight));

    File file;
    ASSERT_TRUE(file.OpenForLoad((m_home + "Models/Copy.mdo").c_str(), true, "", false, 0, false));
    ResourceRefList refs;
    EXPECT_FALSE(copy->ReadReferencedResourceList(file, refs)); // nothing referenced
    // Listing the resources puts the cursor back where it stood, so the same open file can still
    // be read from its start.
    EXPECT_EQ(file.GetCursor(), 0u);
    copy->Release();
}

TEST_F(ObjectModelTest, ClientModeKeepsAMissingModelAsANamedEmptyModel)
{
    ObjectRecordBuilder record;
    record.model = "Ghost";
    WriteHomeFile("record.bin", record.Bytes());
    File file;
    ASSERT_TRUE(file.OpenForLoad((m_home + "record.bin").c_str(), true, "", false, 0, false));
    Object* object = New();
    // "Ghost" has no file, yet the object loads and keeps the name through an empty model, so the
    // reference is not lost.
    EXPECT_TRUE(object->LoadWithHeader(file));
    ASSERT_NE(object->GetModel(), nullptr);
    EXPECT_EQ(object->GetModel()->GetName(), String("Ghost"));
    EXPECT_EQ(object->GetModel()->GetReferenceCount(), 1u);
    object->Release();
    // The object held the sole reference, so releasing it also removes the placeholder from the
    // factory.
    EXPECT_EQ(m_models->FindObjectModel(String("Ghost"), String()), nullptr);
}

TEST_F(ObjectModelTest, DumpListsEveryModel)
{
    ObjectModel* named = m_models->CreateObjectModel(String("Rock"));
    ObjectModel* unnamed = m_models->CreateObjectModel(0u);
    m_models->Dump();
    EXPECT_TRUE(LoggedIn('M', 0, "Dumping Object Model Factory :"));
    // Entries are numbered from 000 in order of creation, so this relies on the factory being
    // empty when the test starts. A model made without a name is listed as 'Unknown'.
    EXPECT_TRUE(LoggedIn('M', 0, "    [000] 'Rock' (ref:1)"));
    EXPECT_TRUE(LoggedIn('M', 0, "    [001] 'Unknown' (ref:1)"));
    named->Release();
    unnamed->Release();
}

} // namespace

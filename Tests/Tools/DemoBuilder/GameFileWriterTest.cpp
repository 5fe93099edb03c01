#include "GameFileWriter.h"

#include "../../ClientCore/Engine/ClientFixture.h"
#include "GameFileBuilder.h"

#include <gtest/gtest.h>

namespace {

// The builder's game file writer against the tests' own layout builder: the
// two are written apart, so bytes that agree show the writer's fields, order
// and section sizes are those the reader documents.
class GameFileWriterTest : public ClientFixture::Test
{
};

TEST_F(GameFileWriterTest, WritesTheNewestLayoutFieldForField)
{
    const struct
    {
        const char* what;
        DemoBuilder::GameFileContent content;
    } cases[] = {
        {"empty", {}},
        {"full",
         {0x0D3E0001u, {"Conductor", "Helper"}, {"Demo", "Other"}, {"Crate", "Floor"}, {{2, "Cube"}, {2, "Slab"}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(DemoBuilder::WriteGameFile(Path(std::string(c.what) + ".gam"), c.content));
        GameFileBuilder expected;
        expected.gameID = c.content.gameID;
        expected.userAIModels = c.content.userAIModels;
        for (const std::string& scene : c.content.scenes)
            expected.scenes.push_back({scene, 0});
        for (const auto& file : c.content.files)
            expected.files.push_back({file.type, file.name});
        expected.models = c.content.models;
        EXPECT_EQ(Read(std::string(c.what) + ".gam"), expected.Build());
    }
}

} // namespace

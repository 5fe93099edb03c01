/*
 * Checks how a game reads its file in the different layout versions, and what it makes of bad
 * input. Byte strings come either from a builder, which lays out a full file, or from a writer
 * driven by hand where the bytes must be wrong or short. The fixture stores them as the file of
 * the game "Demo", loads it, and the tests then compare the game's state and the captured log
 * lines. Since log lines pile up across loads, a test that loads repeatedly clears them before it
 * counts or searches.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "BinaryWriter.h"
#include "GameFileBuilder.h"
#include "ResourceFixture.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

typedef BinaryWriter Writer;

// Every list holds an empty name and a repeated one.
std::string GameFile(uint8_t version)
{
    GameFileBuilder b;
    b.tag = "RkI";
    b.version = version;
    b.gameID = 4711;
    b.text = "made by hand";
    b.flag = 7;
    // Below version 8 the list is given just one name, so the single model expected at every
    // version needs no dropping of empty or repeated names there.
    b.userAIModels = version >= 8 ? std::vector<std::string>{"Player", "", "Player"} : std::vector<std::string>{"Player"};
    b.droppedName = "ignored";
    b.userMainObjectModel = "";
    b.userMainCameraModel = "Eye";
    // The second "Level1" has other flags than the first, which lets the test see that the first
    // entry wins: flags 1 stay, 5 is ignored.
    b.scenes = {{"Level1", 1}, {"", 9}, {"Level2", 2}, {"Level1", 5}};
    b.files = {{8, "Player"}, {3, ""}, {8, "Player"}, {14, "Hero"}};
    b.models = {"Tree", "", "Tree"};
    b.variables = {{"score", GameFileBuilder::Variable::kNumber, 3.5f, ""},
                   {"name", GameFileBuilder::Variable::kString, 0.0f, "bob"}};
    // Thirteen values, of which the third is the terrains quality (3) and the ninth the dynamic
    // shadows buffer size (512). Version 14 appends the anisotropy level and the mipmap bias, the
    // latter as the raw bits of a float.
    b.options = {2, 3, 3, 5, 1, 1, 1, 2, 512, 0, 4, 1, 0};
    if (version >= 14)
        b.options.insert(b.options.end(), {4, FloatBits(0.5f)});
    BinaryWriter skipped;
    skipped.Str("anything at all");
    b.skippedSection = skipped.bytes;
    b.plugins = {"Net", "", "Net"};
    b.shaders = {{5, 6, 1, 2}};
    // The four numbers of a link are the 32-bit halves of a 128-bit key, high half first within
    // each 64-bit part: {1, 2, 3, 4} reads back as low = (1 << 32) + 2 and high = (3 << 32) + 4.
    b.shaderLinks = {{0, {1, 2, 3, 4}}, {1, {0, 9, 0, 8}}};
    return b.Build();
}

// A hand-made file up to its user AI models: the tag, the version and, from
// version 16, an empty identity.
Writer Head(uint8_t version)
{
    Writer w;
    w.Str("RkX");
    w.U8(version);
    if (version >= 16)
    {
        w.U32(0);
        w.Str("");
        w.U8(0);
    }
    return w;
}

// The head followed by no user AI models and no main object or camera model.
Writer HeadWithoutUserModels(uint8_t version)
{
    Writer w = Head(version);
    w.U32(0);
    w.Str("");
    w.Str("");
    return w;
}

// A count no file can hold, in front of a few zero records.
void HugeCount(Writer& w)
{
    w.U32(0xFFFFFFFFu);
    // The 40 bytes set how many records fit: 10 of 4 bytes, 5 of 8 bytes or 2 of 20 bytes. The
    // limits in the tests below follow from this length.
    w.bytes += std::string(40, '\0');
}

class GameFileTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        m_game = Memory::New<Game>(kMemCategoryNone);
        // The name selects the file that Load reads, so it has to match the path written by the
        // helper below.
        m_game->SetName(String("Demo"));
        ResourceFixture::Lines().clear();
    }
    void TearDown() override
    {
        m_game->Release();
        ResourceFixture::Test::TearDown();
    }
    bool Load(const std::string& bytes)
    {
        WriteHomeFile("Games/Demo.gam", bytes);
        return m_game->Load();
    }
    std::string Path() const { return m_home + "Games/Demo.gam"; }
    // Compares whole lines of any kind, so a text with a path or a duration in it must be complete
    // to count.
    size_t CountLines(const std::string& text) const
    {
        size_t count = 0;
        for (const auto& line : ResourceFixture::Lines())
            count += line.text == text;
        return count;
    }
    Game* m_game = nullptr;
};

// Loads the same content in versions around the points where the layout grows, and expects each
// part only from the version that introduced it; older versions must leave the default. The model
// and the camera model are created first, so that the names in the file resolve to objects the
// test can compare by pointer.
TEST_F(GameFileTest, EveryLayoutLoads)
{
    Resource* player = m_factory->CreateResource(kResourceTypeAIModel, String("Player"), true);
    ObjectModel* eye = m_kernel->GetObjectModelFactory()->CreateObjectModel(String("Eye"));
    for (uint8_t version : {2, 12, 13, 14, 16, 17, 18, 19})
    {
        SCOPED_TRACE(static_cast<int>(version));
        // A new game for each version keeps values of the previous load from passing for values of
        // this one.
        m_game->Release();
        m_game = Memory::New<Game>(kMemCategoryNone);
        m_game->SetName(String("Demo"));
        // Any value but 0 will do: the check at the end of the loop shows that loading puts the
        // cursor back to 0.
        m_game->SetShaderLinkPreloadCursor(3);
        ResourceFixture::Lines().clear();
        ASSERT_TRUE(Load(GameFile(version)));

        EXPECT_TRUE(LoggedIn('M', 3, "Loading game 'Demo'"));
        // Of the versions tried only 19 is above 18; it is warned about and still loads.
        EXPECT_EQ(CountLines("Trying to load file '" + Path() + "' which has been saved in a more recent format..."),
                  version > 18 ? 1u : 0u);
        EXPECT_EQ(m_game->GetGameFileTagKind(), 2u);
        EXPECT_EQ(m_game->GetGameID(), version >= 11 ? 4711u : 0u);
        EXPECT_STREQ(m_game->GetGameFileText().GetBuffer(), version >= 13 ? "made by hand" : "");
        EXPECT_EQ(m_game->GetGameFileFlag(), version >= 13 ? 7u : 0u);
        ASSERT_EQ(m_game->GetUserAIModelCount(), 1u);
        EXPECT_EQ(m_game->GetUserAIModelAt(0), player);
        EXPECT_EQ(m_game->GetUserMainObjectModel(), nullptr);
        EXPECT_EQ(m_game->GetUserMainCameraModel(), version >= 3 ? eye : nullptr);

        EXPECT_EQ(m_game->GetSceneRefs().GetCount(), 2u);
        // Only the empty name is warned about. The repeated "Level1" is merged silently, which
        // leaves two scenes out of four entries.
        EXPECT_EQ(CountLines("Invalid Scene reference, discarding it"), 1u);
        uint32_t index;
        ASSERT_TRUE(m_game->GetSceneRefs().SearchIndex(ComputeCRC32OfString("Level1"), index));
        EXPECT_EQ(m_game->GetSceneRefs().GetValueAt(index).flags, version >= 10 ? 1u : 0u);
        EXPECT_STREQ(m_game->GetSceneRefs().GetValueAt(index).scene->GetName().GetBuffer(), "Level1");

        EXPECT_EQ(m_game->GetReferencedFileCount(), version >= 5 ? 2u : 0u);
        EXPECT_EQ(m_game->IsResourceReferenced(kResourceTypeParticleSystem, String("Hero")), version >= 5);
        EXPECT_EQ(m_game->GetReferencedModelCount(), version >= 7 ? 1u : 0u);
        // File and model lists share this warning, and each holds one empty name: none before
        // version 5, one from 5, two from 7.
        EXPECT_EQ(CountLines("Invalid file reference, discarding it"),
                  (version >= 5 ? 1u : 0u) + (version >= 7 ? 1u : 0u));

        EXPECT_EQ(m_game->GetDefaultUserEnvironment().GetCount(), version >= 9 ? 2u : 0u);
        if (version >= 9)
        {
            EXPECT_EQ(m_game->GetDefaultUserVariable(String("score"))->GetNumberValue(), 3.5f);
            EXPECT_STREQ(m_game->GetDefaultUserVariable(String("name"))->GetStringValue().GetBuffer(), "bob");
        }

        // Without the section the defaults stay; in it the textures quality 2
        // already sets the anisotropy level to 4.
        EXPECT_EQ(m_game->GetOption(kOptionTerrainsQuality), version >= 12 ? 3u : 0u);
        EXPECT_EQ(m_game->GetOption(kOptionDynamicShadowsBufferSize), version >= 12 ? 512u : 1024u);
        EXPECT_EQ(m_game->GetOption(kOptionTexturesAnisotropyLevel), version >= 12 ? 4u : 1u);
        EXPECT_EQ(m_game->GetOption(kOptionTexturesMipmapBias), version >= 14 ? FloatBits(0.5f) : 0u);

        // Three names, "Net", an empty one and "Net" again, come down to one reference and one
        // warning.
        EXPECT_EQ(m_game->GetPluginSet().GetReferenceCount(), version >= 15 ? 1u : 0u);
        EXPECT_EQ(CountLines("Invalid native plugin reference, discarding it"), version >= 15 ? 1u : 0u);

        ASSERT_EQ(m_game->GetShaderInfoCount(), version >= 17 ? 1u : 0u);
        if (version >= 17)
        {
            const Game::ShaderInfo& info = m_game->GetShaderInfoAt(0);
            EXPECT_EQ(info.byte0, 5u);
            EXPECT_EQ(info.byte1, 6u);
            EXPECT_EQ(info.reserved, 0u);
            // The info's last two numbers, 1 and 2, form the high and low half of its key.
            EXPECT_EQ(info.key, (uint64_t(1) << 32) + 2);
        }
        ASSERT_EQ(m_game->GetShaderLinkCount(), version >= 18 ? 2u : 0u);
        if (version >= 18)
        {
            EXPECT_EQ(m_game->GetShaderLinkAt(0).kind, 0u);
            EXPECT_EQ(m_game->GetShaderLinkAt(0).key.low, (uint64_t(1) << 32) + 2);
            EXPECT_EQ(m_game->GetShaderLinkAt(0).key.high, (uint64_t(3) << 32) + 4);
            EXPECT_EQ(m_game->GetShaderLinkAt(1).key.low, 9u);
        }
        EXPECT_EQ(m_game->GetShaderLinkPreloadCursor(), 0u);
        bool loaded = false;
        // The duration and the memory use differ from run to run, so only the fixed pieces of the
        // line are compared.
        for (const auto& line : ResourceFixture::Lines())
            loaded |= line.kind == 'M' && line.text.rfind("Loaded game 'Demo' in ", 0) == 0 &&
                      line.text.find("s (memory used: ") != std::string::npos;
        EXPECT_TRUE(loaded);
    }
    player->Release();
    eye->Release();
}

TEST_F(GameFileTest, AUserMainObjectModelIsUsedWithAWarning)
{
    ObjectModel* hero = m_kernel->GetObjectModelFactory()->CreateObjectModel(String("Hero"));
    GameFileBuilder b;
    b.version = 3;
    b.droppedName = "ignored";
    b.userMainObjectModel = "Hero";
    ASSERT_TRUE(Load(b.Build()));
    EXPECT_EQ(m_game->GetUserMainObjectModel(), hero);
    EXPECT_EQ(m_game->GetGameFileTagKind(), 3u);
    EXPECT_TRUE(LoggedIn('W', 3,
                         "Detected use of a user main object model : this is a deprecated feature, please recreate your game"));
    hero->Release();
}

// Each case must make the load return false and log its own warning. "RkXX" starts with a valid
// tag, so it would slip through a comparison of the first three characters alone.
TEST_F(GameFileTest, WhatFailsTheLoadIsLogged)
{
    const struct
    {
        const char* tag;
        bool write;
    } kCases[] = {{"RkXX", true}, {"Abc", true}, {"", true}, {nullptr, false}};
    for (const auto& c : kCases)
    {
        ResourceFixture::Lines().clear();
        // Without this the file of the case before would still be there, and the last case, which
        // writes none, would not meet a missing file.
        std::filesystem::remove(Path());
        if (c.write)
        {
            Writer w;
            w.Str(c.tag);
            w.U8(18);
            WriteHomeFile("Games/Demo.gam", w.bytes);
        }
        EXPECT_FALSE(m_game->Load());
        std::string expected = c.write ? "Trying to load game file '" + Path() + "' with a bad magic number"
                                       : "Cannot open " + Path();
        EXPECT_TRUE(LoggedIn('W', 3, expected)) << expected;
    }
    m_game->SetName(String(""));
    EXPECT_FALSE(m_game->Load());
    EXPECT_TRUE(LoggedIn('W', 3, "Trying to load a game file an empty file name"));
}

// A count of 0xFFFFFFFF in front of a few zero bytes once looped over four
// billion empty records; the count is now cut to the records that fit.
TEST_F(GameFileTest, CountsAreBoundedByTheBytesLeft)
{
    struct Case
    {
        const char* list;
        std::string bytes;
        const char* warning;
        // The most warnings allowed, one for each zero record that fits in the 40 bytes.
        size_t most;
    };
    std::vector<Case> cases;
    {
        // From version 10 a scene record holds flags after its name, so an empty one takes 8 bytes
        // and 40 / 8 = 5 fit.
        Writer w = HeadWithoutUserModels(10);
        HugeCount(w);
        cases.push_back({"scenes", w.bytes, "Invalid Scene reference, discarding it", 5});
    }
    {
        Writer w = HeadWithoutUserModels(7);
        w.U32(0); // scenes, files
        w.U32(0);
        HugeCount(w);
        cases.push_back({"models", w.bytes, "Invalid file reference, discarding it", 10});
    }
    {
        Writer w = HeadWithoutUserModels(15);
        for (int i = 0; i < 3; ++i) // scenes, files, models
            w.U32(0);
        for (int i = 0; i < 3; ++i) // environment, options, skipped
            w.Section([](Writer&) {});
        // Version 15 has the identity here, between the skipped section and the plug-ins; from
        // version 16 it follows the version number, where Head writes it.
        w.U32(0); // identity
        w.Str("");
        w.U8(0);
        w.Section([](Writer& s) { HugeCount(s); });
        cases.push_back({"plug-ins", w.bytes, "Invalid native plugin reference, discarding it", 10});
    }
    for (const Case& c : cases)
    {
        ResourceFixture::Lines().clear();
        ASSERT_TRUE(Load(c.bytes)) << c.list;
        // The upper bound shows that the count was cut, the lower one that the records that do fit
        // were still read.
        EXPECT_LE(CountLines(c.warning), c.most) << c.list;
        EXPECT_GT(CountLines(c.warning), 0u) << c.list;
    }
    {
        Writer w = Head(18);
        HugeCount(w); // user AI models
        ASSERT_TRUE(Load(w.bytes));
        EXPECT_EQ(m_game->GetUserAIModelCount(), 0u);
    }
    {
        Writer w = HeadWithoutUserModels(18);
        for (int i = 0; i < 3; ++i) // scenes, files, models
            w.U32(0);
        w.Section([](Writer& s) { HugeCount(s); }); // default user environment: nil values under an empty name
        for (int i = 0; i < 3; ++i) // options (empty), skipped, plug-ins
            w.Section([](Writer&) {});
        w.Section([](Writer& s) { // shader lists
            s.U32(0);
            HugeCount(s);
        });
        ASSERT_TRUE(Load(w.bytes));
        // All the records read share the empty name, so they end up as one variable.
        EXPECT_EQ(m_game->GetDefaultUserEnvironment().GetCount(), 1u);
        // A link is a kind and four key numbers, 20 bytes in all, so 40 / 20 = 2 are read.
        EXPECT_EQ(m_game->GetShaderLinkCount(), 2u) << "two zero records fit in 40 bytes";
    }
}

// A section shorter than its version promises sets nothing from bytes it lacks.
TEST_F(GameFileTest, AShortOptionsSectionOnlySetsWhatItHolds)
{
    Writer w = HeadWithoutUserModels(14);
    for (int i = 0; i < 3; ++i) // scenes, files, models
        w.U32(0);
    w.Section([](Writer&) {}); // default user environment
    w.Section([](Writer& s) {
        // Thirteen values where version 14 has fifteen. Only the third, the terrains quality, is
        // not 0, so no other option can raise the anisotropy level checked below.
        for (uint32_t i = 0; i < 13; ++i)
            s.U32(i == 2 ? 2u : 0u);
    });
    ASSERT_TRUE(Load(w.bytes));
    EXPECT_EQ(m_game->GetOption(kOptionTerrainsQuality), 2u);
    // The default of 1 tells a value that was left alone from one read as 0 past the end of the
    // section.
    EXPECT_EQ(m_game->GetOption(kOptionTexturesAnisotropyLevel), 1u) << "the 14th value is missing";
    EXPECT_EQ(m_game->GetOption(kOptionTexturesMipmapBias), 0u);
}

} // namespace

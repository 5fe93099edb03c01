#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "ResourceFixture.h"
#include "BinaryWriter.h"
#include "EngineCore/LowLevel/Core/CRC32.h"
#include "EngineCore/LowLevel/Core/Memory.h"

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
    Writer w;
    w.Str("RkI");
    w.U8(version);
    auto identity = [&]() {
        w.U32(4711);
        if (version >= 13)
        {
            w.Str("made by hand");
            w.U8(7);
        }
    };
    if (version >= 16)
        identity();
    if (version >= 8)
    {
        w.U32(3);
        w.Str("Player");
        w.Str("");
        w.Str("Player");
    }
    else
        w.Str("Player");
    if (version <= 3)
        w.Str("ignored");
    if (version >= 3)
    {
        w.Str("");
        w.Str("Eye");
    }
    const std::pair<const char*, uint32_t> kScenes[] = {{"Level1", 1}, {"", 9}, {"Level2", 2}, {"Level1", 5}};
    w.U32(4);
    for (const auto& scene : kScenes)
    {
        w.Str(scene.first);
        if (version >= 10)
            w.U32(scene.second);
    }
    if (version >= 5)
    {
        w.U32(4);
        w.U8(8);
        w.Str("Player");
        w.U8(3);
        w.Str("");
        w.U8(8);
        w.Str("Player");
        w.U8(14);
        w.Str("Hero");
    }
    if (version >= 7)
    {
        w.U32(3);
        w.Str("Tree");
        w.Str("");
        w.Str("Tree");
    }
    if (version >= 9)
        w.Section([](Writer& s) {
            s.U32(2);
            s.Str("score");
            s.U8(1);
            s.F32(3.5f);
            s.Str("name");
            s.U8(2);
            s.Str("bob");
        });
    if (version >= 12)
        w.Section([&](Writer& s) {
            const uint32_t kValues[] = {2, 3, 3, 5, 1, 1, 1, 2, 512, 0, 4, 1, 0};
            for (uint32_t value : kValues)
                s.U32(value);
            if (version >= 14)
            {
                s.U32(4);
                s.U32(FloatBits(0.5f));
            }
        });
    if (version >= 6)
        w.Section([](Writer& s) { s.Str("anything at all"); });
    if (version >= 11 && version <= 15)
        identity();
    if (version >= 15)
        w.Section([](Writer& s) {
            s.U32(3);
            s.Str("Net");
            s.Str("");
            s.Str("Net");
        });
    if (version >= 17)
        w.Section([&](Writer& s) {
            s.U32(1);
            s.U8(5);
            s.U8(6);
            s.U32(1);
            s.U32(2);
            if (version >= 18)
            {
                s.U32(2);
                const uint32_t kLinks[2][4] = {{1, 2, 3, 4}, {0, 9, 0, 8}};
                for (int i = 0; i < 2; ++i)
                {
                    s.U8(static_cast<uint8_t>(i));
                    for (uint32_t half : kLinks[i])
                        s.U32(half);
                }
            }
        });
    return w.bytes;
}

class GameFileTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        m_game = new (LUMO_ALLOC(sizeof(Game), kMemCategoryNone)) Game();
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
    size_t CountLines(const std::string& text) const
    {
        size_t count = 0;
        for (const auto& line : ResourceFixture::Lines())
            count += line.text == text;
        return count;
    }
    Game* m_game = nullptr;
};

TEST_F(GameFileTest, EveryLayoutLoads)
{
    Resource* player = m_factory->CreateResource(kResourceTypeAIModel, String("Player"), true);
    ObjectModel* eye = m_kernel->GetObjectModelFactory()->CreateObjectModel(String("Eye"));
    for (uint8_t version : {2, 12, 13, 14, 16, 17, 18, 19})
    {
        SCOPED_TRACE(static_cast<int>(version));
        m_game->Release();
        m_game = new (LUMO_ALLOC(sizeof(Game), kMemCategoryNone)) Game();
        m_game->SetName(String("Demo"));
        m_game->SetShaderLinkPreloadCursor(3);
        ResourceFixture::Lines().clear();
        ASSERT_TRUE(Load(GameFile(version)));

        EXPECT_TRUE(LoggedIn('M', 3, "Loading game 'Demo'"));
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
        EXPECT_EQ(CountLines("Invalid Scene reference, discarding it"), 1u);
        uint32_t index;
        ASSERT_TRUE(m_game->GetSceneRefs().SearchIndex(ComputeCRC32OfString("Level1"), index));
        EXPECT_EQ(m_game->GetSceneRefs().GetValueAt(index).flags, version >= 10 ? 1u : 0u);
        EXPECT_STREQ(m_game->GetSceneRefs().GetValueAt(index).scene->GetName().GetBuffer(), "Level1");

        EXPECT_EQ(m_game->GetReferencedFileCount(), version >= 5 ? 2u : 0u);
        EXPECT_EQ(m_game->IsResourceReferenced(14, String("Hero")), version >= 5);
        EXPECT_EQ(m_game->GetReferencedModelCount(), version >= 7 ? 1u : 0u);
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

        EXPECT_EQ(m_game->GetNativePluginReferenceCount(), version >= 15 ? 1u : 0u);
        EXPECT_EQ(CountLines("Invalid native plugin reference, discarding it"), version >= 15 ? 1u : 0u);

        ASSERT_EQ(m_game->GetShaderInfoCount(), version >= 17 ? 1u : 0u);
        if (version >= 17)
        {
            const Game::ShaderInfo& info = m_game->GetShaderInfoAt(0);
            EXPECT_EQ(info.byte0, 5u);
            EXPECT_EQ(info.byte1, 6u);
            EXPECT_EQ(info.reserved, 0u);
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
    Writer w;
    w.Str("RkX");
    w.U8(3);
    w.Str("");        // the one user AI model
    w.Str("ignored"); // read and dropped up to version 3
    w.Str("Hero");
    w.Str("");
    w.U32(0);
    ASSERT_TRUE(Load(w.bytes));
    EXPECT_EQ(m_game->GetUserMainObjectModel(), hero);
    EXPECT_EQ(m_game->GetGameFileTagKind(), 3u);
    EXPECT_TRUE(LoggedIn('W', 3,
                         "Detected use of a user main object model : this is a deprecated feature, please recreate your game"));
    hero->Release();
}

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
    const uint32_t kHuge = 0xFFFFFFFFu;
    std::string zeros(40, '\0');
    struct Case
    {
        const char* list;
        std::string bytes;
        const char* warning;
        size_t most;
    };
    std::vector<Case> cases;
    {
        Writer w;
        w.Str("RkX");
        w.U8(10);
        w.U32(0);
        w.Str("");
        w.Str("");
        w.U32(kHuge);
        w.bytes += zeros;
        cases.push_back({"scenes", w.bytes, "Invalid Scene reference, discarding it", 5});
    }
    {
        Writer w;
        w.Str("RkX");
        w.U8(7);
        w.U32(0);
        w.Str("");
        w.Str("");
        w.U32(0);
        w.U32(0);
        w.U32(kHuge);
        w.bytes += zeros;
        cases.push_back({"models", w.bytes, "Invalid file reference, discarding it", 10});
    }
    {
        Writer w;
        w.Str("RkX");
        w.U8(15);
        w.U32(0);  // user AI models
        w.Str(""); // main object and camera models
        w.Str("");
        for (int i = 0; i < 3; ++i) // scenes, files, models
            w.U32(0);
        for (int i = 0; i < 3; ++i) // environment, options, skipped
            w.Section([](Writer&) {});
        w.U32(0); // identity
        w.Str("");
        w.U8(0);
        w.Section([&](Writer& s) {
            s.U32(kHuge);
            s.bytes += zeros;
        });
        cases.push_back({"plug-ins", w.bytes, "Invalid native plugin reference, discarding it", 10});
    }
    for (const Case& c : cases)
    {
        ResourceFixture::Lines().clear();
        ASSERT_TRUE(Load(c.bytes)) << c.list;
        EXPECT_LE(CountLines(c.warning), c.most) << c.list;
        EXPECT_GT(CountLines(c.warning), 0u) << c.list;
    }
    {
        Writer w;
        w.Str("RkX");
        w.U8(18);
        w.U32(0); // identity
        w.Str("");
        w.U8(0);
        w.U32(kHuge); // user AI models
        w.bytes += zeros;
        ASSERT_TRUE(Load(w.bytes));
        EXPECT_EQ(m_game->GetUserAIModelCount(), 0u);
    }
    {
        Writer w;
        w.Str("RkX");
        w.U8(18);
        w.U32(0); // identity
        w.Str("");
        w.U8(0);
        w.U32(0);  // user AI models
        w.Str(""); // main object and camera models
        w.Str("");
        for (int i = 0; i < 3; ++i) // scenes, files, models
            w.U32(0);
        w.Section([&](Writer& s) { // default user environment: nil values under an empty name
            s.U32(kHuge);
            s.bytes += zeros;
        });
        for (int i = 0; i < 3; ++i) // options (empty), skipped, plug-ins
            w.Section([](Writer&) {});
        w.Section([&](Writer& s) { // shader lists
            s.U32(0);
            s.U32(kHuge);
            s.bytes += zeros;
        });
        ASSERT_TRUE(Load(w.bytes));
        EXPECT_EQ(m_game->GetDefaultUserEnvironment().GetCount(), 1u);
        EXPECT_EQ(m_game->GetShaderLinkCount(), 2u) << "two zero records fit in 40 bytes";
    }
}

// A section shorter than its version promises sets nothing from bytes it lacks.
TEST_F(GameFileTest, AShortOptionsSectionOnlySetsWhatItHolds)
{
    Writer w;
    w.Str("RkX");
    w.U8(14);
    w.U32(0);  // user AI models
    w.Str(""); // main object and camera models
    w.Str("");
    for (int i = 0; i < 3; ++i) // scenes, files, models
        w.U32(0);
    w.Section([](Writer&) {}); // default user environment
    w.Section([](Writer& s) {
        for (uint32_t i = 0; i < 13; ++i)
            s.U32(i == 2 ? 2u : 0u);
    });
    ASSERT_TRUE(Load(w.bytes));
    EXPECT_EQ(m_game->GetOption(kOptionTerrainsQuality), 2u);
    EXPECT_EQ(m_game->GetOption(kOptionTexturesAnisotropyLevel), 1u) << "the 14th value is missing";
    EXPECT_EQ(m_game->GetOption(kOptionTexturesMipmapBias), 0u);
}

} // namespace

#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/ResourceFixture.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class GameOptionsTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        m_game = new (LUMO_ALLOC(sizeof(Game), kMemCategoryNone)) Game();
        ResourceFixture::Lines().clear();
    }
    void TearDown() override
    {
        m_game->Release();
        ResourceFixture::Test::TearDown();
    }
    Game* m_game = nullptr;
};

float AsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

TEST_F(GameOptionsTest, ConstructorDefaults)
{
    const std::pair<uint32_t, uint32_t> kDefaults[] = {{1, 1},     {2, 0},  {16, 4}, {17, 1024}, {18, 1}, {23, 1},
                                                       {27, 512},  {43, 6}, {44, 12}, {54, 1048576}, {62, 8192},
                                                       {71, 128},  {0, 0},  {22, 0}};
    for (const auto& d : kDefaults)
        EXPECT_EQ(m_game->GetOption(d.first), d.second) << d.first;
    EXPECT_FLOAT_EQ(AsFloat(m_game->GetOption(31)), 0.064f);
    EXPECT_FLOAT_EQ(AsFloat(m_game->GetOption(67)), 1.0f);
}

TEST_F(GameOptionsTest, SetOptionStoresSlotsAndLogs)
{
    struct Case
    {
        uint32_t index, value;
        std::vector<std::pair<uint32_t, uint32_t>> slots;
        const char* warning;
    };
    const Case kCases[] = {
        {2, 3, {{2, 3}, {16, 4}, {17, 1024}, {18, 1}, {19, 0}}, nullptr},
        {2, 1, {{2, 1}, {16, 3}, {18, 0}, {19, 0}}, nullptr},
        {2, 5, {{16, 4}, {19, 8}}, nullptr},
        {2, 6, {{2, 6}, {16, 4}, {19, 8}}, nullptr},
        {1, 3, {{1, 3}, {23, 8}}, nullptr},
        {23, 3, {{23, 3}}, nullptr},
        {16, 5, {{16, 5}}, "kOptionDynamicShadowsBufferCount : invalid parameter (use 0, 1, 2, 3 or 4)"},
        {17, 300, {{17, 300}}, "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)"},
        {17, 2048, {{17, 2048}}, nullptr},
        // An index past the 96 slots was written past the array.
        {96, 7, {}, "Ignored option 96: option indexes end at 95"},
        {0xFFFFFFFF, 7, {}, "Ignored option 4294967295: option indexes end at 95"},
    };
    for (const Case& c : kCases)
    {
        ResourceFixture::Lines().clear();
        m_game->SetOption(c.index, c.value, 1);
        for (const auto& slot : c.slots)
            EXPECT_EQ(m_game->GetOption(slot.first), slot.second) << c.index << "=" << c.value << " slot " << slot.first;
        if (c.warning)
            EXPECT_TRUE(Logged('W', c.warning)) << c.index;
        else
            EXPECT_TRUE(ResourceFixture::Lines().empty()) << c.index;
    }
}

TEST_F(GameOptionsTest, ViewportRotationTurnsTheInputAndResumeAppliesItAgain)
{
    INPDevice* input = m_kernel->GetINPDevice();
    ASSERT_NE(input, nullptr);
    m_game->SetOption(12, 1, 1);
    EXPECT_EQ(input->GetRotationAngle(), -90);
    input->SetRotationAngle(0);
    m_game->Start();
    m_game->Pause();
    m_game->Resume();
    EXPECT_EQ(input->GetRotationAngle(), -90);
}

uint32_t g_calls = 0;
void Changed(Game*, uint32_t, uint32_t, void* data) { g_calls += *static_cast<uint32_t*>(data); }

TEST_F(GameOptionsTest, TheCallbackRunsOnlyWhenApplying)
{
    uint32_t one = 1;
    g_calls = 0;
    EXPECT_EQ(m_game->SetOptionChangedCallback(Changed, &one), m_game);
    m_game->SetOption(2, 3, 0);
    EXPECT_EQ(g_calls, 0u);
    EXPECT_EQ(m_game->GetOption(16), 4u);
    m_game->SetOption(2, 1, 0);
    EXPECT_EQ(m_game->GetOption(16), 4u) << "not applied";
    m_game->SetOption(2, 1, 1);
    EXPECT_EQ(g_calls, 1u);
    EXPECT_EQ(m_game->GetOption(16), 3u);
}

} // namespace

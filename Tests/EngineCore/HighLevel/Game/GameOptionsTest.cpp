#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/ResourceFixture.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

class GameOptionsTest : public ResourceFixture::Test
{
protected:
    // Runs before the game exists, as the client host prepares the devices.
    virtual void PrepareDevices() {}
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        PrepareDevices();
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

// The device can draw into a main render target before the game exists, as
// when the client host creates a game. Its capabilities are chosen so that
// every shader quality gives different switches.
class GameOptionEffectsTest : public GameOptionsTest
{
protected:
    void PrepareDevices() override
    {
        GFXDevice* device = m_kernel->GetGFXDevice();
        device->SetInitialized(true);
        device->SetMaxAnisotropy(8);
        device->SetMaxMipmapBias(4.0f);
        device->SetCapabilities(true, true, true);
        GFXRenderTarget* target = new (LUMO_ALLOC(sizeof(GFXRenderTarget), kMemCategoryNone)) GFXRenderTarget();
        m_kernel->SetMainRenderTarget(target);
        target->Release();
    }
};

typedef double (*Reading)();
GFXDevice* Device() { return Kernel::GetInstance()->GetGFXDevice(); }
GFXRenderTarget* Target() { return Kernel::GetInstance()->GetMainRenderTarget(); }
Renderer* TheRenderer() { return Kernel::GetInstance()->GetRenderer(); }
RendererShadowManager* Shadows() { return &TheRenderer()->GetShadowManager(); }
SNDDevice* Sound() { return Kernel::GetInstance()->GetSNDDevice(); }
INPDevice* Input() { return Kernel::GetInstance()->GetINPDevice(); }

double Anisotropy() { return Device()->GetAnisotropy(); }
double SwapInterval() { return Device()->GetSwapInterval(); }
double Bloom() { return Target()->IsBloomEnabled(); }
// Vertex switch times 2 plus fragment switch.
double ShaderPaths() { return Device()->GetVertexProgramPath() * 2 + Device()->GetFragmentProgramPath(); }
double DeviceRotation() { return Device()->GetRotationAngle(); }
double StatusBar() { return System::GetStatusBarOrientation(); }
double ShadowsOn() { return Shadows()->IsEnabled(); }
double BufferCount() { return Shadows()->GetBufferCount(); }
double BufferSize() { return Shadows()->GetBufferSize(); }
double Blur() { return Shadows()->IsScreenSpaceBlurEnabled(); }
double PCF() { return Shadows()->GetPCFSampleCount(); }
double ConstantSampling() { return Shadows()->IsConstantSamplingEnabled(); }
double Occlusion() { return TheRenderer()->GetOcclusionManager().IsEnabled(); }
double Volume() { return Sound()->GetMasterVolume(); }
double MipmapBias() { return Device()->GetMipmapBias(); }
double RenderingDisabled() { return Device()->IsRenderingDisabled(); }
double ShaderDump() { return Device()->IsShaderDumpEnabled(); }
double SoftParticles() { return TheRenderer()->AreSoftParticlesEnabled(); }
double DepthBias() { return Shadows()->GetDepthBias(); }
double BlurPasses() { return Shadows()->GetBlurPassCount(); }
double BlurScaleU() { return Shadows()->GetBlurDownScaleU(); }
double BlurScaleV() { return Shadows()->GetBlurDownScaleV(); }
double Batching() { return TheRenderer()->IsRuntimeBatchingEnabled(); }
double SlopeScale() { return Device()->IsSlopeScaleDepthBiasEnabled(); }
double VertexLights() { return Device()->GetVertexLightsPerPass(); }
double PixelLights() { return Device()->GetPixelLightsPerPass(); }
double LowResParticles() { return TheRenderer()->AreLowResolutionParticlesEnabled(); }
double Offscreen() { return Target()->IsOffscreenRenderingEnabled(); }
double OffscreenWidth() { return Target()->GetOffscreenWidth(); }
double OffscreenHeight() { return Target()->GetOffscreenHeight(); }
double BlitToScreen() { return Target()->IsBlitToScreenEnabled(); }
double ParticleRotation() { return GFXParticleSystem::IsRotationEnabled(); }
double HomeButtonMenu() { return Input()->IsHomeButtonMenuAllowed(); }
double JoypadLimit() { return Input()->GetJoypadLimit(); }
double Spatialization() { return Sound()->IsSpatializationEnabled(); }
double JointsPerVertex() { return GFXSkeleton::GetMaxJointsPerVertex(); }
double Particles() { return GFXParticleSystem::AreParticlesEnabled(); }
double Baking() { return AnimController::IsBakingEnabled(); }
double ParticlesPerEmitter() { return GFXParticleSystem::GetMaxParticlesPerEmitter(); }
double OptionLimit() { return TheRenderer()->GetOptionLimit(); }

uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

struct Effect
{
    Reading read;
    double expected;
};

// Option 1 then option 23 leave the anisotropy at 1; shadows end up on.
TEST_F(GameOptionEffectsTest, ConstructorDefaultsReachTheDevices)
{
    const Effect kDefaults[] = {
        {Anisotropy, 1},  {SwapInterval, 0},   {Bloom, 1},         {ShaderPaths, 3},      {ShadowsOn, 1},
        {BufferCount, 4}, {BufferSize, 1024},  {Blur, 1},          {PCF, 0},              {BlurPasses, 1},
        {BlurScaleU, 1},  {BlurScaleV, 1},     {Occlusion, 1},     {Batching, 1},         {SoftParticles, 0},
        {SlopeScale, 1},  {VertexLights, 6},   {PixelLights, 12},  {RenderingDisabled, 0}, {OptionLimit, 128},
        {Particles, 1},   {HomeButtonMenu, 1}, {JoypadLimit, 8},   {Spatialization, 1},   {JointsPerVertex, 4},
        {Baking, 1},      {ParticlesPerEmitter, 8192},
    };
    for (size_t i = 0; i < sizeof(kDefaults) / sizeof(kDefaults[0]); ++i)
        EXPECT_DOUBLE_EQ(kDefaults[i].read(), kDefaults[i].expected) << "default " << i;
}

// Rows run in order on one game; a row whose value is outside the option's
// set expects the previous row's setting to stay.
TEST_F(GameOptionEffectsTest, SetOptionReachesTheDevices)
{
    struct Case
    {
        uint32_t index, value;
        std::vector<Effect> effects;
        std::vector<std::pair<uint32_t, uint32_t>> slots;
        const char* log;
    };
    const Case kCases[] = {
        {1, 3, {{Anisotropy, 8}}, {{23, 8}}, nullptr},
        {1, 4, {{Anisotropy, 8}}, {{23, 16}}, nullptr},
        {23, 4, {{Anisotropy, 4}}, {{23, 4}}, nullptr},
        {23, 3, {{Anisotropy, 4}}, {{23, 3}}, nullptr},
        {4, 3, {{SwapInterval, 3}}, {}, nullptr},
        {4, 5, {{SwapInterval, 3}}, {}, nullptr},
        {5, 0, {{Bloom, 0}}, {}, nullptr},
        {11, 1, {{ShaderPaths, 2}}, {}, nullptr},
        {11, 0, {{ShaderPaths, 0}}, {}, nullptr},
        {11, 2, {{ShaderPaths, 3}}, {}, nullptr},
        {12, 3, {{DeviceRotation, 90}, {StatusBar, 90}}, {}, nullptr},
        {12, 1, {{DeviceRotation, -90}, {StatusBar, -90}}, {}, nullptr},
        {12, 4, {{DeviceRotation, -90}, {StatusBar, -90}}, {}, nullptr},
        {2, 1, {{ShadowsOn, 1}, {BufferCount, 3}, {Blur, 0}, {PCF, 0}, {BufferSize, 1024}}, {{16, 3}}, nullptr},
        {2, 0, {{ShadowsOn, 0}, {BufferCount, 3}}, {{16, 3}}, nullptr},
        {2, 5, {{ShadowsOn, 1}, {BufferCount, 4}, {Blur, 1}, {PCF, 8}}, {{19, 8}}, nullptr},
        {16, 0, {{ShadowsOn, 0}}, {}, nullptr},
        {16, 2, {{ShadowsOn, 1}, {BufferCount, 2}}, {}, nullptr},
        {16, 5, {{BufferCount, 2}}, {{16, 5}}, "kOptionDynamicShadowsBufferCount : invalid parameter (use 0, 1, 2, 3 or 4)"},
        {17, 256, {{BufferSize, 256}}, {}, nullptr},
        {17, 300, {{BufferSize, 256}}, {{17, 300}},
         "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)"},
        {18, 0, {{Blur, 0}}, {}, nullptr},
        {19, 4, {{PCF, 4}}, {}, nullptr},
        {19, 5, {{PCF, 4}}, {{19, 5}}, nullptr},
        {20, 1, {{ConstantSampling, 1}}, {}, nullptr},
        {21, 0, {{Occlusion, 0}}, {}, nullptr},
        {22, 40, {{Volume, 0.4f}}, {}, nullptr},
        {22, 250, {{Volume, 1}}, {{22, 250}}, nullptr},
        {24, Bits(1.5f), {{MipmapBias, 1.5}}, {}, nullptr},
        {24, Bits(-9.0f), {{MipmapBias, -4}}, {}, nullptr},
        {25, 0, {{RenderingDisabled, 1}}, {}, nullptr},
        {25, 7, {{RenderingDisabled, 0}}, {}, nullptr},
        {29, 1, {{ShaderDump, 1}}, {}, nullptr},
        {34, 1, {{SoftParticles, 1}}, {}, nullptr},
        {36, Bits(0.002f), {{DepthBias, 0.002f}}, {}, nullptr},
        {37, 4, {{BlurPasses, 4}}, {}, nullptr},
        {37, 5, {{BlurPasses, 4}}, {}, nullptr},
        {38, 3, {{BlurScaleU, 3}}, {}, nullptr},
        {39, 4, {{BlurScaleV, 1}}, {}, nullptr},
        {39, 0, {{BlurScaleV, 0}}, {}, nullptr},
        {40, 0, {{Batching, 0}}, {}, nullptr},
        {41, 0, {{SlopeScale, 0}}, {}, nullptr},
        {43, 0x105, {{VertexLights, 5}}, {}, nullptr},
        {43, 9, {{VertexLights, 6}}, {}, nullptr},
        {44, 20, {{PixelLights, 12}}, {}, nullptr},
        {44, 3, {{PixelLights, 3}}, {}, nullptr},
        {45, 1, {{LowResParticles, 1}}, {}, nullptr},
        {47, 0x10280, {{OffscreenWidth, 640}}, {{47, 0x10280}}, nullptr},
        {48, 480, {{OffscreenHeight, 480}}, {}, nullptr},
        {46, 1, {{Offscreen, 1}}, {}, "Enabled offscreen rendering : 640x480"},
        {46, 0, {{Offscreen, 0}}, {}, nullptr},
        {49, 1, {{BlitToScreen, 1}}, {}, nullptr},
        {51, 0, {{ParticleRotation, 0}}, {}, nullptr},
        {52, 0, {{HomeButtonMenu, 0}}, {}, nullptr},
        {53, 0x103, {{JoypadLimit, 3}}, {}, nullptr},
        {53, 20, {{JoypadLimit, 8}}, {}, nullptr},
        {55, 0, {{Spatialization, 0}}, {}, nullptr},
        {59, 0, {{JointsPerVertex, 1}}, {{59, 0}}, nullptr},
        {59, 7, {{JointsPerVertex, 4}}, {}, nullptr},
        {60, 0, {{Particles, 0}}, {}, nullptr},
        {61, 0, {{Baking, 0}}, {}, nullptr},
        {62, 100, {{ParticlesPerEmitter, 100}}, {}, nullptr},
        {62, 10000, {{ParticlesPerEmitter, 8192}}, {{62, 10000}}, nullptr},
        {71, 64, {{OptionLimit, 64}}, {}, nullptr},
    };
    for (const Case& c : kCases)
    {
        ResourceFixture::Lines().clear();
        m_game->SetOption(c.index, c.value, 1);
        EXPECT_EQ(m_game->GetOption(c.index), c.value) << c.index;
        for (const Effect& effect : c.effects)
            EXPECT_NEAR(effect.read(), effect.expected, 1e-6) << c.index << "=" << c.value;
        for (const auto& slot : c.slots)
            EXPECT_EQ(m_game->GetOption(slot.first), slot.second) << c.index << "=" << c.value << " slot " << slot.first;
        if (c.log)
        {
            ASSERT_EQ(ResourceFixture::Lines().size(), 1u) << c.index;
            EXPECT_EQ(ResourceFixture::Lines()[0].text, c.log) << c.index;
        }
        else
            EXPECT_TRUE(ResourceFixture::Lines().empty()) << c.index;
    }
}

} // namespace

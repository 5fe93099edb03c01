/*
 * Checks options as a Game handles them: SetOption writes the slot and, when its third argument is
 * 1, also applies the option to the slots it implies and to the devices, renderer, sound, input
 * and static engine settings. GameOptionsTest looks mostly at slots, log lines and the change
 * callback, on a game whose devices the fixture did not prepare. GameOptionEffectsTest prepares
 * them first and reads the settings back through small functions. The table tests apply their rows
 * in order to one game, so a row can depend on what earlier rows left behind.
 */
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/INPDevice.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/System.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "ResourceFixture.h"
#include "SoundFixture.h"

#include "BinaryWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// With devices, the graphics device is initialised and draws into a main
// render target before the game exists, as the client host prepares them.
template <bool kWithDevices>
class GameOptionsFixture : public ResourceFixture::Test
{
protected:
    // The order matters: the base fixture comes first because PrepareDevices works on m_kernel,
    // and the devices come before the game because its constructor already applies the default
    // options to them.
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        if (kWithDevices)
            PrepareDevices();
        m_game = Memory::New<Game>(kMemCategoryNone);
        // Drops whatever was logged while the game was being built, so a test that expects no log
        // lines sees only those its own calls cause.
        ResourceFixture::Lines().clear();
    }
    void TearDown() override
    {
        // The game goes first, while the kernel and the devices it was built on are still there;
        // the base fixture takes those down afterwards.
        m_game->Release();
        ResourceFixture::Test::TearDown();
    }
    // The limits chosen here show up in the expected values further down. With a maximum
    // anisotropy of 8, a request for 16 reads back as 8; with a maximum mipmap bias of 4, a
    // request for -9 reads back as -4. Changing a limit means changing those rows too.
    void PrepareDevices()
    {
        GFXDevice* device = m_kernel->GetGFXDevice();
        device->SetInitialized(true);
        device->SetMaxAnisotropy(8);
        device->SetMaxMipmapBias(4.0f);
        device->SetCapabilities(true, true, true);
        // Offscreen rendering is accepted only where effects can run.
        device->OverrideFramebufferCapabilities(true, true);
        ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_kernel->GetSNDDevice()));
        GFXRenderTarget* target = Memory::New<GFXRenderTarget>(kMemCategoryNone);
        m_kernel->SetMainRenderTarget(target);
        // Gives up the reference that came with New. The kernel holds the target from here on, and
        // the readings below fetch it from there.
        target->Release();
    }
    Game* m_game = nullptr;
};

using GameOptionsTest = GameOptionsFixture<false>;
using GameOptionEffectsTest = GameOptionsFixture<true>;

// Option slots are 32-bit integers, and a float option is stored as its bit pattern: 1.0f is held
// as 0x3F800000. Copying the bytes reads it back without a numeric conversion, which would give
// 1065353216 instead of 1.
float AsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Looks at the slots alone. What the same defaults do to prepared devices is the subject of
// ConstructorDefaultsReachTheDevices.
TEST_F(GameOptionsTest, ConstructorDefaults)
{
    // Shadow quality 0 stands next to a buffer count of 4 and a blur of 1. That is no
    // contradiction: applying quality 0 leaves the buffer count slot as it is, so these slots
    // carry defaults of their own.
    const std::pair<uint32_t, uint32_t> kDefaults[] = {
        {kOptionTexturesQuality, 1},
        {kOptionDynamicShadowsQuality, 0},
        {kOptionDynamicShadowsBufferCount, 4},
        {kOptionDynamicShadowsBufferSize, 1024},
        {kOptionDynamicShadowsScreenSpaceBlur, 1},
        {kOptionTexturesAnisotropyLevel, 1},
        {kOptionMaxEventBouncesPerFrame, 512},
        {kOptionDynamicLightingMaxVertexLightsPerPass, 6},
        {kOptionDynamicLightingMaxPixelLightsPerPass, 12},
        {kOptionNativeStringPoolSize, 1048576},
        {kOptionMaxParticlesPerEmitter, 8192},
        {kOptionSlot71, 128},
        {kOptionFullscreen, 0},
        {kOptionAudioMasterVolume, 0},
    };
    // The option index is streamed into the message because the failing comparison alone would
    // show two numbers and not say which slot they belong to.
    for (const auto& d : kDefaults)
        EXPECT_EQ(m_game->GetOption(d.first), d.second) << d.first;
    EXPECT_FLOAT_EQ(AsFloat(m_game->GetOption(kOptionStereoscopic3DSeparation)), 0.064f);
    EXPECT_FLOAT_EQ(AsFloat(m_game->GetOption(kOptionStereoscopic3DDistortionScaleX)), 1.0f);
}

// One game serves the whole table. The row for quality 6 relies on this: 6 implies no slots, so it
// expects the 4 buffers and 8 samples that quality 5 stored just before it.
TEST_F(GameOptionsTest, SetOptionStoresSlotsAndLogs)
{
    struct Case
    {
        uint32_t index, value;
        // Slots to read after the call, as index and expected value. Rows with an index past the
        // table leave it empty, as there is no slot to look at.
        std::vector<std::pair<uint32_t, uint32_t>> slots;
        // Text that must have been logged as a warning. Null is a check as well: the call must
        // then log nothing at all.
        const char* warning;
    };
    // A value outside an option's set is still stored. A buffer count of 5 and a buffer size of
    // 300 read back unchanged and log a warning, while an anisotropy level of 3 reads back
    // unchanged and logs nothing. Only an index past the slots is dropped.
    const Case kCases[] = {
        {kOptionDynamicShadowsQuality,
         3,
         {{kOptionDynamicShadowsQuality, 3},
          {kOptionDynamicShadowsBufferCount, 4},
          {kOptionDynamicShadowsBufferSize, 1024},
          {kOptionDynamicShadowsScreenSpaceBlur, 1},
          {kOptionDynamicShadowsPCFSampleCount, 0}},
         nullptr},
        {kOptionDynamicShadowsQuality,
         1,
         {{kOptionDynamicShadowsQuality, 1},
          {kOptionDynamicShadowsBufferCount, 3},
          {kOptionDynamicShadowsScreenSpaceBlur, 0},
          {kOptionDynamicShadowsPCFSampleCount, 0}},
         nullptr},
        {kOptionDynamicShadowsQuality,
         5,
         {{kOptionDynamicShadowsBufferCount, 4}, {kOptionDynamicShadowsPCFSampleCount, 8}},
         nullptr},
        {kOptionDynamicShadowsQuality,
         6,
         {{kOptionDynamicShadowsQuality, 6},
          {kOptionDynamicShadowsBufferCount, 4},
          {kOptionDynamicShadowsPCFSampleCount, 8}},
         nullptr},
        {kOptionTexturesQuality, 3, {{kOptionTexturesQuality, 3}, {kOptionTexturesAnisotropyLevel, 8}}, nullptr},
        {kOptionTexturesAnisotropyLevel, 3, {{kOptionTexturesAnisotropyLevel, 3}}, nullptr},
        {kOptionDynamicShadowsBufferCount,
         5,
         {{kOptionDynamicShadowsBufferCount, 5}},
         "kOptionDynamicShadowsBufferCount : invalid parameter (use 0, 1, 2, 3 or 4)"},
        {kOptionDynamicShadowsBufferSize,
         300,
         {{kOptionDynamicShadowsBufferSize, 300}},
         "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)"},
        {kOptionDynamicShadowsBufferSize, 2048, {{kOptionDynamicShadowsBufferSize, 2048}}, nullptr},
        // An index past the 96 slots was written past the array.
        {kOptionCount, 7, {}, "Ignored option 96: option indexes end at 95"},
        {0xFFFFFFFF, 7, {}, "Ignored option 4294967295: option indexes end at 95"},
    };
    for (const Case& c : kCases)
    {
        // Cleared for each row, so that a warning from an earlier row can neither satisfy this one
        // nor break a row that expects silence.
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

// Rotation 1 turns the input by -90 degrees as soon as it is applied, even though this fixture
// prepared no devices.
TEST_F(GameOptionsTest, ViewportRotationTurnsTheInputAndResumeAppliesItAgain)
{
    INPDevice* input = m_kernel->GetINPDevice();
    ASSERT_NE(input, nullptr);
    m_game->SetOption(kOptionViewportRotation, 1, 1);
    EXPECT_EQ(input->GetRotationAngle(), -90);
    // Setting the angle back to 0 by hand undoes the first call's effect. The -90 at the end can
    // then come only from the option being applied again somewhere between Start and Resume.
    input->SetRotationAngle(0);
    m_game->Start();
    m_game->Pause();
    m_game->Resume();
    EXPECT_EQ(input->GetRotationAngle(), -90);
}

// The callback adds the number behind its data pointer instead of a fixed 1, so a correct total
// also shows that the pointer given at registration arrives. The counter is global and has to be
// reset by the test that uses it.
uint32_t g_calls = 0;
void Changed(Game*, uint32_t, uint32_t, void* data) { g_calls += *static_cast<uint32_t*>(data); }

// The third argument of SetOption decides: 0 writes the slot and stops there, 1 also applies the
// option and runs the callback.
TEST_F(GameOptionsTest, TheCallbackRunsOnlyWhenApplying)
{
    uint32_t one = 1;
    g_calls = 0;
    EXPECT_EQ(m_game->SetOptionChangedCallback(Changed, &one), m_game);
    m_game->SetOption(kOptionDynamicShadowsQuality, 3, 0);
    EXPECT_EQ(g_calls, 0u);
    EXPECT_EQ(m_game->GetOption(kOptionDynamicShadowsBufferCount), 4u);
    // Quality 1 implies 3 buffers where the default is 4, so a count that stays at 4 shows that
    // nothing was applied.
    m_game->SetOption(kOptionDynamicShadowsQuality, 1, 0);
    EXPECT_EQ(m_game->GetOption(kOptionDynamicShadowsBufferCount), 4u) << "not applied";
    // The slot already holds 1 from the call before, yet the option is applied: an unchanged value
    // is not skipped. The callback runs once although the buffer count slot changes too, so an
    // implied slot is not reported separately.
    m_game->SetOption(kOptionDynamicShadowsQuality, 1, 1);
    EXPECT_EQ(g_calls, 1u);
    EXPECT_EQ(m_game->GetOption(kOptionDynamicShadowsBufferCount), 3u);
}

// The device can draw into a main render target before the game exists, as
// when the client host creates a game. Its capabilities are chosen so that
// every shader quality gives different switches.
typedef double (*Reading)();
// The readings are plain functions, so that a table can hold pointers to them, and cannot use the
// fixture's m_kernel. They ask the kernel singleton on each call instead of keeping a pointer,
// which would go stale between tests.
GFXDevice* Device() { return Kernel::GetInstance()->GetGFXDevice(); }
// This is the target that PrepareDevices handed to the kernel, so readings built on it belong in
// GameOptionEffectsTest.
GFXRenderTarget* Target() { return Kernel::GetInstance()->GetMainRenderTarget(); }
Renderer* TheRenderer() { return Kernel::GetInstance()->GetRenderer(); }
RendererShadowManager* Shadows() { return &TheRenderer()->GetShadowManager(); }
SNDDevice* Sound() { return Kernel::GetInstance()->GetSNDDevice(); }
INPDevice* Input() { return Kernel::GetInstance()->GetINPDevice(); }

// Every reading returns double so that switches, counts, angles and float settings fit one table
// type. A switch becomes 0 or 1, and 32-bit integers and floats convert to double without loss.
double Anisotropy() { return Device()->GetAnisotropy(); }
double SwapInterval() { return Device()->GetSwapInterval(); }
double Bloom() { return Target()->IsBloomEnabled(); }
// Vertex switch times 2 plus fragment switch.
double ShaderPaths() { return Device()->GetVertexProgramPath() * 2 + Device()->GetFragmentProgramPath(); }
double DeviceRotation() { return Device()->GetRotationAngle(); }
// Read from System and not from a device: a viewport rotation has to reach both, and the rotation
// rows check this next to DeviceRotation.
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
double Offscreen() { return Target()->IsOffscreenRenderingRequested(); }
double OffscreenWidth() { return Target()->GetRequestedOffscreenWidth(); }
double OffscreenHeight() { return Target()->GetRequestedOffscreenHeight(); }
double BlitToScreen() { return Target()->IsBlitToScreenEnabled(); }
// A static setting of the particle system, as are several readings below. Such values belong to no
// single game or device, so one game's options change them for whoever reads them next.
double ParticleRotation() { return GFXParticleSystem::IsRotationEnabled(); }
double HomeButtonMenu() { return Input()->IsHomeButtonMenuAllowed(); }
double JoypadLimit() { return Input()->GetJoypadLimit(); }
double Spatialization() { return Sound()->IsSpatializationEnabled(); }
double JointsPerVertex() { return GFXVertexBuffer::GetSkinInfluenceLimit(); }
double Particles() { return GFXParticleSystem::AreParticlesEnabled(); }
double Baking() { return AnimClip::GetBakeOnLoad(); }
double ParticlesPerEmitter() { return GFXParticleSystem::GetMaxParticlesPerEmitter(); }
// The setting behind kOptionSlot71: it reads 128 from the constructor's default and 64 once a row
// sets that slot to 64.
double OptionLimit() { return TheRenderer()->GetOptionLimit(); }

// Keeps the function and not its result. The tables are built before any option in them is set, so
// a value stored here would be the state before the call under test.
struct Effect
{
    Reading read;
    double expected;
};

// The textures quality then the anisotropy level leave the anisotropy at 1;
// shadows end up on.
TEST_F(GameOptionEffectsTest, ConstructorDefaultsReachTheDevices)
{
    // Shadows read as on although the quality slot defaults to 0. Quality 0 switches them off, but
    // a buffer count such as 2 switches them on again, as rows of the next test show, and the
    // default count is 4. ShaderPaths reads 3 when both switches are 1: 1 times 2 plus 1.
    const Effect kDefaults[] = {
        {Anisotropy, 1},  {SwapInterval, 0},   {Bloom, 1},         {ShaderPaths, 3},      {ShadowsOn, 1},
        {BufferCount, 4}, {BufferSize, 1024},  {Blur, 1},          {PCF, 0},              {BlurPasses, 1},
        {BlurScaleU, 1},  {BlurScaleV, 1},     {Occlusion, 1},     {Batching, 1},         {SoftParticles, 0},
        {SlopeScale, 1},  {VertexLights, 6},   {PixelLights, 12},  {RenderingDisabled, 0}, {OptionLimit, 128},
        {Particles, 1},   {HomeButtonMenu, 1}, {JoypadLimit, 8},   {Spatialization, 1},   {JointsPerVertex, 4},
        {Baking, 1},      {ParticlesPerEmitter, 8192},
    };
    // A failed row is named by its position, counted from 0 through the whole table, since a
    // function pointer would say little in a message. "default 7", for instance, is Blur.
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
        // Readings to take after the call. A row lists only the settings it is about, so a change
        // to some other setting goes unnoticed unless a later row reads it.
        std::vector<Effect> effects;
        // Slots to check besides the row's own, which the loop compares in any case. Textures
        // quality 3, for example, must also store 8 as the anisotropy level.
        std::vector<std::pair<uint32_t, uint32_t>> slots;
        // The complete text of the single line the call may log, or null for none. The offscreen
        // row's 480x640 is built from earlier rows: width 640 and height 480, exchanged by the
        // quarter turn. Moving any of those rows changes the text.
        const char* log;
    };
    // Values out of range end in different ways. Some leave the setting alone: swap interval 5
    // keeps 3. Some stop at a limit: volume 250 reads 1, and 0 or 7 joints read 1 or 4. Others
    // read as the default, like 9 vertex lights giving 6 or 20 joypads giving 8. Some settings
    // take only the low bits: 0x105 vertex lights give 5, and width 0x10280 gives 0x280, which is
    // 640. Volume is in percent, so 40 reads 0.4.
    const Case kCases[] = {
        {kOptionTexturesQuality, 3, {{Anisotropy, 8}}, {{kOptionTexturesAnisotropyLevel, 8}}, nullptr},
        {kOptionTexturesQuality, 4, {{Anisotropy, 8}}, {{kOptionTexturesAnisotropyLevel, 16}}, nullptr},
        {kOptionTexturesAnisotropyLevel, 4, {{Anisotropy, 4}}, {{kOptionTexturesAnisotropyLevel, 4}}, nullptr},
        {kOptionTexturesAnisotropyLevel, 3, {{Anisotropy, 4}}, {{kOptionTexturesAnisotropyLevel, 3}}, nullptr},
        {kOptionSwapInterval, 3, {{SwapInterval, 3}}, {}, nullptr},
        {kOptionSwapInterval, 5, {{SwapInterval, 3}}, {}, nullptr},
        {kOptionBloomFilterQuality, 0, {{Bloom, 0}}, {}, nullptr},
        {kOptionShadersQuality, 1, {{ShaderPaths, 2}}, {}, nullptr},
        {kOptionShadersQuality, 0, {{ShaderPaths, 0}}, {}, nullptr},
        {kOptionShadersQuality, 2, {{ShaderPaths, 3}}, {}, nullptr},
        {kOptionViewportRotation, 3, {{DeviceRotation, 90}, {StatusBar, 90}}, {}, nullptr},
        {kOptionViewportRotation, 1, {{DeviceRotation, -90}, {StatusBar, -90}}, {}, nullptr},
        {kOptionViewportRotation, 4, {{DeviceRotation, -90}, {StatusBar, -90}}, {}, nullptr},
        {kOptionDynamicShadowsQuality,
         1,
         {{ShadowsOn, 1}, {BufferCount, 3}, {Blur, 0}, {PCF, 0}, {BufferSize, 1024}},
         {{kOptionDynamicShadowsBufferCount, 3}},
         nullptr},
        {kOptionDynamicShadowsQuality, 0, {{ShadowsOn, 0}, {BufferCount, 3}}, {{kOptionDynamicShadowsBufferCount, 3}},
         nullptr},
        {kOptionDynamicShadowsQuality,
         5,
         {{ShadowsOn, 1}, {BufferCount, 4}, {Blur, 1}, {PCF, 8}},
         {{kOptionDynamicShadowsPCFSampleCount, 8}},
         nullptr},
        {kOptionDynamicShadowsBufferCount, 0, {{ShadowsOn, 0}}, {}, nullptr},
        {kOptionDynamicShadowsBufferCount, 2, {{ShadowsOn, 1}, {BufferCount, 2}}, {}, nullptr},
        {kOptionDynamicShadowsBufferCount,
         5,
         {{BufferCount, 2}},
         {{kOptionDynamicShadowsBufferCount, 5}},
         "kOptionDynamicShadowsBufferCount : invalid parameter (use 0, 1, 2, 3 or 4)"},
        {kOptionDynamicShadowsBufferSize, 256, {{BufferSize, 256}}, {}, nullptr},
        {kOptionDynamicShadowsBufferSize, 300, {{BufferSize, 256}}, {{kOptionDynamicShadowsBufferSize, 300}},
         "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)"},
        {kOptionDynamicShadowsScreenSpaceBlur, 0, {{Blur, 0}}, {}, nullptr},
        {kOptionDynamicShadowsPCFSampleCount, 4, {{PCF, 4}}, {}, nullptr},
        {kOptionDynamicShadowsPCFSampleCount, 5, {{PCF, 4}}, {{kOptionDynamicShadowsPCFSampleCount, 5}}, nullptr},
        {kOptionDynamicShadowsConstantSampling, 1, {{ConstantSampling, 1}}, {}, nullptr},
        {kOptionHardwareOcclusion, 0, {{Occlusion, 0}}, {}, nullptr},
        {kOptionAudioMasterVolume, 40, {{Volume, 0.4f}}, {}, nullptr},
        {kOptionAudioMasterVolume, 250, {{Volume, 1}}, {{kOptionAudioMasterVolume, 250}}, nullptr},
        {kOptionTexturesMipmapBias, FloatBits(1.5f), {{MipmapBias, 1.5}}, {}, nullptr},
        {kOptionTexturesMipmapBias, FloatBits(-9.0f), {{MipmapBias, -4}}, {}, nullptr},
        {kOptionRenderingEnabled, 0, {{RenderingDisabled, 0}}, {}, nullptr}, // no driver lets rendering stop
        {kOptionRenderingEnabled, 7, {{RenderingDisabled, 0}}, {}, nullptr},
        {kOptionDumpShaders, 1, {{ShaderDump, 1}}, {}, nullptr},
        {kOptionUseSoftParticles, 1, {{SoftParticles, 1}}, {}, nullptr},
        {kOptionDynamicShadowsDepthBias, FloatBits(0.002f), {{DepthBias, 0.002f}}, {}, nullptr},
        {kOptionDynamicShadowsScreenSpaceBlurPassCount, 4, {{BlurPasses, 4}}, {}, nullptr},
        {kOptionDynamicShadowsScreenSpaceBlurPassCount, 5, {{BlurPasses, 4}}, {}, nullptr},
        {kOptionDynamicShadowsScreenSpaceBlurBufferDownScaleU, 3, {{BlurScaleU, 3}}, {}, nullptr},
        {kOptionDynamicShadowsScreenSpaceBlurBufferDownScaleV, 4, {{BlurScaleV, 1}}, {}, nullptr},
        {kOptionDynamicShadowsScreenSpaceBlurBufferDownScaleV, 0, {{BlurScaleV, 0}}, {}, nullptr},
        {kOptionUseAutomaticRuntimeBatching, 0, {{Batching, 0}}, {}, nullptr},
        {kOptionUseSlopeScaleDepthBias, 0, {{SlopeScale, 0}}, {}, nullptr},
        {kOptionDynamicLightingMaxVertexLightsPerPass, 0x105, {{VertexLights, 5}}, {}, nullptr},
        {kOptionDynamicLightingMaxVertexLightsPerPass, 9, {{VertexLights, 6}}, {}, nullptr},
        {kOptionDynamicLightingMaxPixelLightsPerPass, 20, {{PixelLights, 12}}, {}, nullptr},
        {kOptionDynamicLightingMaxPixelLightsPerPass, 3, {{PixelLights, 3}}, {}, nullptr},
        {kOptionUseLowResolutionParticles, 1, {{LowResParticles, 1}}, {}, nullptr},
        {kOptionOffscreenRenderingBufferWidth, 0x10280, {{OffscreenWidth, 640}},
         {{kOptionOffscreenRenderingBufferWidth, 0x10280}}, nullptr},
        {kOptionOffscreenRenderingBufferHeight, 480, {{OffscreenHeight, 480}}, {}, nullptr},
        // The rotation rows above left the device a quarter turn (-90) round.
        {kOptionUseOffscreenRendering, 1, {{Offscreen, 1}}, {}, "Enabled offscreen rendering : 480x640"},
        {kOptionUseOffscreenRendering, 0, {{Offscreen, 0}}, {}, nullptr},
        {kOptionOffscreenRenderingBlitToScreen, 1, {{BlitToScreen, 1}}, {}, nullptr},
        {kOptionParticlesRotationEnabled, 0, {{ParticleRotation, 0}}, {}, nullptr},
        {kOptionHomeButtonMenuAllowed, 0, {{HomeButtonMenu, 0}}, {}, nullptr},
        {kOptionMaxJoypadsAllowed, 0x103, {{JoypadLimit, 3}}, {}, nullptr},
        {kOptionMaxJoypadsAllowed, 20, {{JoypadLimit, 8}}, {}, nullptr},
        {kOptionAudioSpatializationEnabled, 0, {{Spatialization, 0}}, {}, nullptr},
        {kOptionMeshSkinningMaxJointsPerVertex, 0, {{JointsPerVertex, 1}}, {{kOptionMeshSkinningMaxJointsPerVertex, 0}},
         nullptr},
        {kOptionMeshSkinningMaxJointsPerVertex, 7, {{JointsPerVertex, 4}}, {}, nullptr},
        {kOptionParticlesEnabled, 0, {{Particles, 0}}, {}, nullptr},
        {kOptionBakeAnimations, 0, {{Baking, 0}}, {}, nullptr},
        {kOptionMaxParticlesPerEmitter, 100, {{ParticlesPerEmitter, 100}}, {}, nullptr},
        {kOptionMaxParticlesPerEmitter, 10000, {{ParticlesPerEmitter, 8192}}, {{kOptionMaxParticlesPerEmitter, 10000}},
         nullptr},
        {kOptionSlot71, 64, {{OptionLimit, 64}}, {}, nullptr},
    };
    for (const Case& c : kCases)
    {
        ResourceFixture::Lines().clear();
        m_game->SetOption(c.index, c.value, 1);
        // The slot keeps the number as it was passed, even where the setting was limited or left
        // alone. After 10000 particles per emitter the slot says 10000 while the particle system
        // reads 8192.
        EXPECT_EQ(m_game->GetOption(c.index), c.value) << c.index;
        // Compared with a tolerance because some settings pass through float arithmetic on the
        // way, such as volume 40 becoming 0.4.
        for (const Effect& effect : c.effects)
            EXPECT_NEAR(effect.read(), effect.expected, 1e-6) << c.index << "=" << c.value;
        for (const auto& slot : c.slots)
            EXPECT_EQ(m_game->GetOption(slot.first), slot.second) << c.index << "=" << c.value << " slot " << slot.first;
        if (c.log)
        {
            // An ASSERT and not an EXPECT, because the next line indexes the first entry and must
            // not run on an empty list. A failure here ends the test, so the remaining rows are
            // not tried.
            ASSERT_EQ(ResourceFixture::Lines().size(), 1u) << c.index;
            EXPECT_EQ(ResourceFixture::Lines()[0].text, c.log) << c.index;
        }
        else
            EXPECT_TRUE(ResourceFixture::Lines().empty()) << c.index;
    }
}

// The font layer cannot reach the game: the option is handed to it, and a
// dynamic font's pages take it only while a game runs.
TEST_F(GameOptionEffectsTest, DynamicFontPagesFollowTheSizeOptionWhileTheGameRuns)
{
    GFXFont* font = Memory::New<GFXFont>(kMemCategoryTextures);
    font->SetDynamic(4, 1.0f);
    // Set before the kernel knows of a running game. The value is not lost: it takes effect below,
    // once the game is made current.
    m_game->SetOption(kOptionMaxDynamicFontSize, 300, 1);
    font->SetupDynamicFont();
    // Without a current game the option is ignored and the pages get 512, the same size that an
    // option value of 0 gives at the end.
    EXPECT_EQ(font->GetPageSize(), 512) << "no game runs";
    m_kernel->SetCurrentGame(m_game);
    font->SetupDynamicFont();
    // The option says 300 and the page gets 256, the nearest power of two below it.
    EXPECT_EQ(font->GetPageSize(), 256);
    // A size of 0 sets no limit of its own, so the pages return to 512 even though the game still
    // runs.
    m_game->SetOption(kOptionMaxDynamicFontSize, 0, 1);
    font->SetupDynamicFont();
    EXPECT_EQ(font->GetPageSize(), 512);
    // TearDown releases the game later, so the kernel must stop pointing at it first.
    m_kernel->SetCurrentGame(nullptr);
    font->Release();
}

} // namespace

/*
 * Runs microphone script calls in Lua and checks them against both their script results and the
 * state of the Kernel's sound device. SetUp registers the packages and opens a call for user 0 but
 * does not initialise the device, so a test that needs it running first calls InitOnNullDriver.
 * Since that device is shared with later tests, TearDown puts back the settings that scripts may
 * have changed.
 */
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Microphone.h"

#include "CaptureFeed.h"
#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"
#include "SoundFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts run inside a call of the current user (id 0, reached as u); the
// Kernel's sound device is on the null driver with a test microphone.
class AIScriptAPI_MicrophoneTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so this check keeps the
        // lines below from using a host that was not set up.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Microphone::GetInstance()));
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Table::GetInstance()));
        m_device = m_kernel->GetSNDDevice();
        ASSERT_NO_FATAL_FAILURE(OpenWithUser(0));
    }
    void TearDown() override
    {
        // The Kernel's device outlives the test.
        if (m_device && m_device->IsInitialized())
        {
            // Put back before Shutdown, while the device is still initialised: microphone.setRate,
            // for one, has no effect on a device that is not.
            m_device->SetCaptureRate(SNDDevice::kDefaultCaptureRate);
            m_device->Shutdown();
        }
        if (m_device)
        {
            m_device->SetSpectrumWidth(SNDDevice::kMaxSpectrumWidth);
            m_device->SetRecordingQuality(0.1f);
        }
        ScriptAPIFixture::Test::TearDown();
    }

    SoundFixture::CaptureFeed m_feed;
    SNDDevice* m_device = nullptr;
};

TEST_F(AIScriptAPI_MicrophoneTest, SpectrumWidthsSnapToTheNearerPowerOfTwo)
{
    // A tie goes to the lower power: 96 lies 32 from both 64 and 128 and gives 64, while 100 is
    // nearer to 128. Anything above 256 gives 256.
    const struct
    {
        uint32_t asked, stored;
    } cases[] = {{0, 2},  {1, 1},   {2, 2},   {3, 2},   {5, 4},    {6, 4},
                 {7, 8},  {96, 64}, {100, 128}, {192, 128}, {300, 256}, {1000, 256}};
    for (const auto& c : cases)
        EXPECT_EQ(MicrophoneAPI::SnapSpectrumWidth(c.asked), c.stored) << c.asked;
    EXPECT_EQ(MicrophoneAPI::SnapSpectrumWidth(0xFFFFFFFFu), 256u);
}

TEST_F(AIScriptAPI_MicrophoneTest, NothingStartsWhileTheDeviceIsNotInitialised)
{
    EXPECT_EQ(Results("microphone.enable(true), microphone.startRecordingAsMusic('m'), microphone.startDiffusion()"),
              (std::vector<std::string>{"false", "false", "false"}));
    Run("microphone.setRate(48000)");
    // Expects the rate from before the call, so it relies on TearDown having restored it after
    // earlier tests.
    EXPECT_EQ(m_device->GetCaptureRate(), 11025u) << "ignored";
    EXPECT_EQ(Results("microphone.enableSpectrumAnalyzer(true)"), std::vector<std::string>{"false"})
        << "no capture support yet";
}

TEST_F(AIScriptAPI_MicrophoneTest, ScriptedMicrophonePackage)
{
    ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_device));
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPIMicrophone.lua");
    // Guards against a script that stops early and so reports no failures.
    EXPECT_GT(outcome.checks, 15);
    EXPECT_EQ(outcome.failures, std::vector<std::string>{});
    EXPECT_EQ(m_device->GetCaptureRate(), 22050u);
    EXPECT_FLOAT_EQ(m_device->GetRecordingQuality(), 0.5f);
}

TEST_F(AIScriptAPI_MicrophoneTest, RatesSnapToTheSupportedOnes)
{
    ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_device));
    // The rates are Lua source text, so fractions, negatives and numbers beyond 32 bits reach the
    // binding unchanged. 16000 gives 11025, which is 4975 away, against 6050 for 22050.
    const struct
    {
        const char* asked;
        uint32_t stored;
    } cases[] = {{"48000", 44100}, {"16000", 11025}, {"0", 5000}, {"-3", 5000}, {"8000.9", 8000}, {"1e12", 44100}};
    for (const auto& c : cases)
    {
        Run(std::string("microphone.setRate(") + c.asked + ")");
        EXPECT_EQ(m_device->GetCaptureRate(), c.stored) << c.asked;
    }
}

TEST_F(AIScriptAPI_MicrophoneTest, TheLevelsOfACapturedToneReachTheTable)
{
    ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_device));
    Run("microphone.enableSpectrumAnalyzer(true) microphone.setSpectrumWidth(4) microphone.enable(true)");
    // 512 samples of a cosine at bin 130: band 1 of 4.
    std::vector<int16_t> tone(512);
    // Exactly 130 cycles fit into the 512 samples, so the tone does not leak into neighbouring
    // bins.
    for (uint32_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(10000.0 * std::cos(2.0 * M_PI * 130.0 * i / 512.0)));
    ASSERT_TRUE(m_feed.Feed(tone));
    m_device->Update(Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
    // The script table counts from 0 and Lua's unpack from 1, hence the i + 1.
    Run("local t = table.newInstance() table.add(t, 'kept') __ok = microphone.getSpectrumLevels(t) "
        "__levels = {} for i = 0, table.getSize(t) - 1 do __levels[i + 1] = table.getAt(t, i) end");
    const std::vector<std::string> levels = Results("__ok, unpack(__levels)");
    ASSERT_EQ(levels.size(), 6u);
    EXPECT_EQ(levels[0], "true");
    EXPECT_EQ(levels[1], "kept") << "appended after what the table held";
    // Results are the return value, 'kept', then bands 0 to 3, which puts band 1 at index 3.
    EXPECT_NEAR(std::stod(levels[3]) * 255.0, 10000.0, 1.5);
    for (int i : {2, 4, 5})
        EXPECT_EQ(levels[i], "0") << i;
    // The cosine peaks at sample 0 with 10000, so the activity level is that peak over 32768,
    // about 0.305.
    EXPECT_NEAR(std::stod(Results("microphone.getActivityLevel()")[0]), 10000.0 / 32768.0, 1e-6);
}

} // namespace

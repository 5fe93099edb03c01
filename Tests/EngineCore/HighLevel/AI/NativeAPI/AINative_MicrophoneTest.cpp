// The microphone natives through the native table.
#include "CaptureFeed.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "NativeFixture.h"
#include "SoundFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// The Kernel's sound device, on the null driver with a test microphone once
// a test initialises it; no current user unless a test makes one.
class AINative_MicrophoneTest : public NativeFixture::Test
{
protected:
    // An ASSERT that fails in the base SetUp only returns from that function, so HasFatalFailure
    // has to be asked here before m_kernel is used. On that early return m_device stays null,
    // which TearDown checks for.
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_device = m_kernel->GetSNDDevice();
        Begin();
    }
    void TearDown() override
    {
        // The Kernel's device outlives the test.
        if (m_device)
        {
            // Spectrum width, capture rate and quality are put back because the next test gets the
            // same device. The rate is reset before Shutdown and only on an initialised device;
            // width and quality are reset either way, since a test may change the width without
            // initialising anything.
            m_device->EnableSpectrumAnalyzer(false);
            if (m_device->IsInitialized())
            {
                m_device->SetCaptureRate(SNDDevice::kDefaultCaptureRate);
                m_device->Shutdown();
            }
            m_device->SetSpectrumWidth(SNDDevice::kMaxSpectrumWidth);
            m_device->SetRecordingQuality(0.1f);
        }
        // The base goes last, the reverse of SetUp, because the device was obtained through its
        // m_kernel.
        NativeFixture::Test::TearDown();
    }

    // The table's items as texts.
    static std::vector<std::string> Items(const AIVariable::Table& table)
    {
        // Numbers go through std::to_string, which prints six decimals, so a zero level reads
        // "0.000000". An item that is neither number nor string becomes "?", which keeps the
        // result as long as the table.
        std::vector<std::string> items;
        for (uint32_t i = 0; i < table.GetCount(); ++i)
        {
            const AIVariable& item = table[i];
            items.push_back(item.GetType() == AIVariable::kTypeNumber ? std::to_string(item.GetNumberValue())
                            : item.GetType() == AIVariable::kTypeString ? std::string(item.GetStringValue().GetBuffer())
                                                                         : "?");
        }
        return items;
    }

    SoundFixture::CaptureFeed m_feed;
    // Borrowed from the Kernel, not owned. It is null until SetUp has got past the base fixture.
    SNDDevice* m_device = nullptr;
};

TEST_F(AINative_MicrophoneTest, SpectrumWidthsSnapToTheNearerPowerOfTwo)
{
    // 100 lies 28 from 128 and 36 from 64, so it goes up. Ties go down: 3 gives 2 and 6 gives 4.
    // 1000 ends at the upper bound of 256. Zero, negative and NAN requests give 2, although 1
    // itself is accepted and kept.
    const struct
    {
        float asked;
        const char* stored;
    } cases[] = {{100.0f, "128"}, {1000.0f, "256"}, {-4.0f, "2"}, {0.0f, "2"}, {1.0f, "1"}, {3.0f, "2"},
                 {5.0f, "4"},     {6.0f, "4"},      {7.0f, "8"},  {64.0f, "64"}, {NAN, "2"}};
    for (const auto& c : cases)
    {
        // The setter returns nothing, so the stored width is read back through the getter. The
        // device is not initialised here; the width is kept regardless.
        EXPECT_EQ(Call("microphone.setSpectrumWidth", {Number(c.asked)}), "") << c.asked;
        EXPECT_EQ(Call("microphone.getSpectrumWidth", {}), c.stored) << c.asked;
    }
}

TEST_F(AINative_MicrophoneTest, SpectrumLevelsAreAppendedAfterTheTablesItems)
{
    AIVariable::Table table;
    ASSERT_EQ(table.AddEmpty(3, true), 0);
    table[0].SetStringValue(String("a"));
    table[1].SetStringValue(String("b"));
    table[2].SetStringValue(String("c"));
    // The handle refers to the local table, so what the native appends shows up in it directly.
    const Value tableHandle = Handle(AIScriptHost::kHandleTable, &table);

    // The analyzer off: false and the table untouched.
    EXPECT_EQ(Call("microphone.getSpectrumLevels", {tableHandle}), "false");
    EXPECT_EQ(table.GetCount(), 3u);

    ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_device));
    EXPECT_EQ(Call("microphone.enableSpectrumAnalyzer", {Boolean(true)}), "true");
    // 64 is already a power of two and is stored unchanged, so the call below must append exactly
    // 64 levels: 3 + 64 = 67 items.
    Call("microphone.setSpectrumWidth", {Number(64.0f)});
    EXPECT_EQ(Call("microphone.getSpectrumLevels", {tableHandle}), "true");
    const std::vector<std::string> items = Items(table);
    // Must be an ASSERT: begin() + 3 below would run past the end of a shorter vector.
    ASSERT_EQ(items.size(), 67u);
    EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 3), (std::vector<std::string>{"a", "b", "c"}));
    // No samples were fed in this test, so each appended level is zero.
    for (size_t i = 3; i < items.size(); ++i)
        EXPECT_EQ(items[i], "0.000000") << i;

    // A table handle that does not resolve: false, nothing appended anywhere.
    ExpectBadHandlesGive("microphone.getSpectrumLevels", {tableHandle}, 0, "false");
    EXPECT_EQ(table.GetCount(), 67u);
}

TEST_F(AINative_MicrophoneTest, TheLevelsOfACapturedToneComeInBandOrder)
{
    ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_device));
    Call("microphone.enableSpectrumAnalyzer", {Boolean(true)});
    Call("microphone.setSpectrumWidth", {Number(4.0f)});
    EXPECT_EQ(Call("microphone.enable", {Boolean(true)}), "true");
    // 512 samples of a cosine at bin 130: band 1 of 4.
    std::vector<int16_t> tone(512);
    // The cosine makes 130 whole cycles in the 512 samples, so its energy stays in one bin instead
    // of leaking into neighbours. Sample 0 is cos(0), which puts the peak at exactly 10000.
    for (uint32_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(10000.0 * std::cos(2.0 * M_PI * 130.0 * i / 512.0)));
    ASSERT_TRUE(m_feed.Feed(tone));
    // Update runs between feeding the samples and reading the levels; keep that order.
    m_device->Update(Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
    AIVariable::Table table;
    EXPECT_EQ(Call("microphone.getSpectrumLevels", {Handle(AIScriptHost::kHandleTable, &table)}), "true");
    ASSERT_EQ(table.GetCount(), 4u);
    // A level is the tone's amplitude divided by 255, here about 39.2, so levels are not confined
    // to 0..1. The tolerance absorbs the rounding of samples to 16 bits.
    EXPECT_NEAR(table[1].GetNumberValue() * 255.0f, 10000.0f, 1.5f);
    for (uint32_t band : {0u, 2u, 3u})
        EXPECT_EQ(table[band].GetNumberValue(), 0.0f) << band;
    // The activity level is the peak over full scale, 10000 / 32768 or about 0.305; an RMS value
    // would be about 0.216.
    EXPECT_NEAR(std::stof(Call("microphone.getActivityLevel", {})), 10000.0f / 32768.0f, 1e-6f);
    EXPECT_EQ(Call("microphone.enable", {Boolean(false)}), "true");
}

TEST_F(AINative_MicrophoneTest, RateAndQualityReachTheDevice)
{
    ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_device));
    // Rates are held to 5000..44100 and lose their fraction: 8000.9 gives 8000. 1e12 does not fit
    // a uint32_t, so it has to be limited before any conversion to an integer.
    const struct
    {
        float rate;
        uint32_t stored;
    } rates[] = {{48000.0f, 44100}, {8000.9f, 8000}, {-3.0f, 5000}, {1e12f, 44100}};
    for (const auto& c : rates)
    {
        EXPECT_EQ(Call("microphone.setRate", {Number(c.rate)}), "");
        EXPECT_EQ(m_device->GetCaptureRate(), c.stored) << c.rate;
    }
    // Quality is clamped to 0..1. The expected values are exact in a float, so plain equality
    // works.
    const struct
    {
        float quality, stored;
    } qualities[] = {{0.5f, 0.5f}, {2.0f, 1.0f}, {-1.0f, 0.0f}};
    for (const auto& c : qualities)
    {
        Call("microphone.setRecordingQuality", {Number(c.quality)});
        EXPECT_EQ(m_device->GetRecordingQuality(), c.stored) << c.quality;
    }
}

TEST_F(AINative_MicrophoneTest, EitherStopEndsARecordingOrADiffusion)
{
    // Nothing starts on a device that is not initialised.
    EXPECT_EQ(Call("microphone.enable", {Boolean(true)}), "false");
    EXPECT_EQ(Call("microphone.startRecordingAsMusic", {Text("m")}), "false");
    EXPECT_EQ(Call("microphone.startDiffusion", {}), "false");

    ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_device));
    // Each stop is tried on both activities. The second round can only start its recording if the
    // first round's stop really ended the diffusion.
    for (const char* stop : {"microphone.stopRecording", "microphone.stopDiffusion"})
    {
        EXPECT_EQ(Call("microphone.startRecordingAsMusic", {Text("m")}), "true") << stop;
        EXPECT_EQ(Call("microphone.startDiffusion", {}), "false") << "one at a time";
        EXPECT_EQ(Call(stop, {}), "");
        EXPECT_FALSE(m_device->IsRecording()) << stop << " after a recording";

        EXPECT_EQ(Call("microphone.startDiffusion", {}), "true") << stop;
        EXPECT_TRUE(m_device->IsDiffusing());
        EXPECT_EQ(Call("microphone.startRecordingAsMusic", {Text("m")}), "false") << "one at a time";
        Call(stop, {});
        EXPECT_FALSE(m_device->IsDiffusing()) << stop << " after a diffusion";
    }
}

TEST_F(AINative_MicrophoneTest, TheDiffusionListIsTheCurrentUsers)
{
    // Without a current user: false, 0, nil or nothing.
    const struct
    {
        const char* name;
        float argument;
        const char* result;
    } without[] = {
        {"microphone.addUserToDiffusionList", 5.0f, "false"},
        {"microphone.isUserInDiffusionList", 5.0f, "false"},
        {"microphone.getDiffusionListUserCount", 0.0f, "0"},
        {"microphone.getDiffusionListUserIDAt", 0.0f, "nil"},
        {"microphone.removeUserFromDiffusionList", 5.0f, ""},
        {"microphone.emptyDiffusionList", 0.0f, ""},
    };
    // Every native gets one argument here, even the count and empty ones that are called with none
    // further down; the extra 0 does not alter their result.
    for (const auto& c : without)
        EXPECT_EQ(Call(c.name, {Number(c.argument)}), c.result) << c.name;

    // Creating a user with the game's local user ID is what gives the natives a current user.
    GamePlayer* user = NewUser(m_game->GetLocalUserID(), {});
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(Call("microphone.addUserToDiffusionList", {Number(5.0f)}), "true");
    // Adding an ID already in the list still reports true but stores no second entry.
    EXPECT_EQ(Call("microphone.addUserToDiffusionList", {Number(5.0f)}), "true");
    // The fraction is dropped, so 7.9 is stored as user 7.
    EXPECT_EQ(Call("microphone.addUserToDiffusionList", {Number(7.9f)}), "true");
    EXPECT_EQ(user->GetDiffusionList().GetCount(), 2u) << "added twice, kept once";
    // The list now holds 5 and 7 in the order added. Index -1 is treated as 0 and gives 5, while
    // index 2, one past the end, gives nil.
    const struct
    {
        const char* name;
        float argument;
        const char* result;
    } with[] = {
        {"microphone.getDiffusionListUserCount", 0.0f, "2"},
        {"microphone.getDiffusionListUserIDAt", 0.0f, "5"},
        {"microphone.getDiffusionListUserIDAt", -1.0f, "5"},
        {"microphone.getDiffusionListUserIDAt", 1.0f, "7"},
        {"microphone.getDiffusionListUserIDAt", 2.0f, "nil"},
        {"microphone.isUserInDiffusionList", 7.0f, "true"},
        {"microphone.isUserInDiffusionList", 6.0f, "false"},
    };
    for (const auto& c : with)
        EXPECT_EQ(Call(c.name, {Number(c.argument)}), c.result) << c.name << " " << c.argument;

    // Removing the first entry closes the gap, so 7 moves from index 1 to index 0.
    Call("microphone.removeUserFromDiffusionList", {Number(5.0f)});
    EXPECT_EQ(Call("microphone.getDiffusionListUserIDAt", {Number(0.0f)}), "7");
    Call("microphone.emptyDiffusionList", {});
    EXPECT_EQ(Call("microphone.getDiffusionListUserCount", {}), "0");
}

} // namespace

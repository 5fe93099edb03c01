#include "EngineCore/HighLevel/AI/API/AIScriptAPI_Sound.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "ScriptAPIFixture.h"
#include "ScriptFileChecks.h"
#include "SoundFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orrery::EngineCore;

namespace {

// Scripts reach: s, an object whose sound controller has a bank of the
// sounds "beep" at 0 and "boop" at 2 (1 is a hole); q, an object whose
// controller has no bank; p, a plain object; l, the game's audio listener
// object at the origin. The sound device runs on the null driver with its
// mixer held, so that no sound ends on its own.
class AIScriptAPI_SoundTest : public ScriptAPIFixture::Test
{
protected:
    void SetUp() override
    {
        ScriptAPIFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_host->RegisterPackage(&AIScriptAPI_Sound::GetInstance()));
        m_device = m_kernel->GetSNDDevice();
        ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_device));
        ASSERT_TRUE(SoundFixture::HoldMixing(true));
        m_bank = static_cast<SoundBank*>(m_factory->CreateResource(kResourceTypeSoundBank, String("bank"), true));
        ASSERT_NE(m_bank, nullptr);
        ASSERT_TRUE(m_bank->SetSound(0, NewSound("beep")));
        ASSERT_TRUE(m_bank->SetSound(2, NewSound("boop")));
        m_sounding = NewObject("s");
        ASSERT_TRUE(m_sounding->CreateSoundController());
        m_sounding->GetSoundController()->SetSoundBank(m_bank);
        ASSERT_TRUE(NewObject("q")->CreateSoundController());
        m_plain = NewObject("p");
        ASSERT_TRUE(m_game->SetAudioListenerObject(NewObject("l")));
        Begin();
        for (const auto& handle : m_handles)
            SetHandle(handle.first.c_str(), AIScriptHost::kHandleObject, handle.second);
        Run("function joined(...) local s = '' for i = 1, select('#', ...) do "
            "s = s .. (i > 1 and ',' or '') .. tostring((select(i, ...))) end return s end");
    }
    void TearDown() override
    {
        SoundFixture::HoldMixing(false);
        for (Resource* resource : m_resources)
            resource->Release();
        if (m_bank)
            m_bank->Release();
        ScriptAPIFixture::Test::TearDown();
    }

    Object* NewObject(const char* global)
    {
        Object* object = m_kernel->GetObjectFactory()->CreateObject(0, 100 + static_cast<uint32_t>(m_handles.size()));
        m_objects.push_back(object);
        m_handles.emplace_back(global, object);
        return object;
    }
    // A named sound over a second of tone, one reference kept by the test.
    SNDSound* NewSound(const char* name)
    {
        const std::vector<int16_t> pcm = SoundFixture::Tone(22050, 1, 22050, 440.0, 0.5);
        uint32_t id = 0;
        EXPECT_TRUE(m_device->SampleLoad(id, name, pcm.data(), static_cast<uint32_t>(pcm.size() * 2), true, 1, 22050));
        SNDSound* sound = static_cast<SNDSound*>(m_factory->CreateResource(kResourceTypeSound, String(name), true));
        sound->SetSampleID(id);
        m_resources.push_back(sound);
        return sound;
    }
    const SoundController::SoundInfo* Info(uint32_t index) const
    {
        return m_sounding->GetSoundController()->GetSoundInfo(index);
    }

    SNDDevice* m_device = nullptr;
    SoundBank* m_bank = nullptr;
    Object* m_sounding = nullptr;
    Object* m_plain = nullptr;
    std::vector<std::pair<std::string, Object*>> m_handles;
    std::vector<Resource*> m_resources;
};

TEST_F(AIScriptAPI_SoundTest, BadHandlesAndObjectsWithoutAControllerGiveTheDefaults)
{
    const struct
    {
        const char* call;
        const char* result;
    } cases[] = {
        {"sound.isPlaying(%, 0)", "false"},
        {"sound.isPaused(%, 0)", "false"},
        {"sound.getPlaybackProgress(%, 0)", "0"},
        {"sound.getName(%, 0)", ""},
        {"sound.isSpatializationEnabled(%)", "false"},
        {"sound.getSpatializationRolloffFactor(%)", "0"},
        {"sound.getSpatializationReferenceDistance(%)", "0"},
        {"sound.getSpatializationGain(%)", "1"},
        {"sound.isDopplerEffectEnabled(%)", "false"},
    };
    for (const char* object : {"p", "handle(999)", "nil"})
    {
        Run(std::string("sound.play(") + object + ", 0, 1, true, 1) sound.enableSpatialization(" + object +
            ", true) sound.setSpatializationRolloffFactor(" + object + ", 3) sound.playSound(" + object + ", 0)");
        for (const auto& c : cases)
        {
            std::string call = c.call;
            call.replace(call.find('%'), 1, object);
            EXPECT_EQ(Results(call), std::vector<std::string>{c.result}) << call;
        }
    }
    EXPECT_EQ(m_plain->GetSoundController(), nullptr) << "never created by the package";
    EXPECT_EQ(Results("sound.getName(q, 0)"), std::vector<std::string>{""}) << "a controller without a bank";
    EXPECT_EQ(Results("sound.isPlaying(s, 0)"), std::vector<std::string>{"false"});
}

TEST_F(AIScriptAPI_SoundTest, CallsReachTheControllerOfTheObject)
{
    Run("sound.play(s, 0, 0.5, true, 0.25)");
    ASSERT_NE(Info(0), nullptr);
    EXPECT_NE(Info(0)->channel, SNDDevice::kNoChannel);
    EXPECT_EQ(Info(0)->volume, 0.5f);
    EXPECT_EQ(Info(0)->loop, 1);
    EXPECT_EQ(Info(0)->priority, 0.25f);
    EXPECT_EQ(Results("sound.isPlaying(s, 0), sound.isPlaying(s, 1), sound.getName(s, 0), sound.getName(s, 1), "
                      "sound.getName(s, 2)"),
              (std::vector<std::string>{"true", "false", "beep", "", "boop"}));
    Run("sound.pause(s, 0)");
    EXPECT_EQ(Result("sound.isPaused(s, 0)"), "true");
    Run("sound.resume(s, 0) sound.setPlaybackProgress(s, 0, 0.5)");
    EXPECT_EQ(Result("sound.isPaused(s, 0)"), "false");
    EXPECT_NEAR(std::stof(Result("sound.getPlaybackProgress(s, 0)")), 0.5f, 0.01f);
    Run("sound.stop(s, 0)");
    EXPECT_EQ(Info(0)->channel, SNDDevice::kNoChannel);

    // The deprecated form plays at volume 1, once, at priority 1.
    Run("sound.playSound(s, 2)");
    ASSERT_NE(Info(2), nullptr);
    EXPECT_NE(Info(2)->channel, SNDDevice::kNoChannel);
    EXPECT_EQ(Info(2)->volume, 1.0f);
    EXPECT_EQ(Info(2)->loop, 0);
    EXPECT_EQ(Info(2)->priority, 1.0f);
}

TEST_F(AIScriptAPI_SoundTest, GainFollowsTheDistanceToTheListener)
{
    const struct
    {
        const char* what;
        const char* setup;
        float x;
        float gain;
    } cases[] = {
        {"spatialization off", "sound.enableSpatialization(s, false)", 3.0f, 1.0f},
        {"reference 1, rolloff 1, at 3", "sound.enableSpatialization(s, true)", 3.0f, 1.0f / 3.0f},
        {"inside the reference distance", "", 0.5f, 1.0f},
        {"at the listener", "", 0.0f, 1.0f},
        {"reference 2, rolloff 0.5, at 10",
         "sound.setSpatializationReferenceDistance(s, 2) sound.setSpatializationRolloffFactor(s, 0.5)", 10.0f,
         2.0f / 6.0f},
        {"a rolloff of 0 is stored as 1e-6", "sound.setSpatializationRolloffFactor(s, 0)", 10.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Run(c.setup);
        m_sounding->GetTransform().SetTranslation(Vector3(c.x, 0.0f, 0.0f), kSpaceGlobal);
        EXPECT_NEAR(std::stof(Result("sound.getSpatializationGain(s)")), c.gain, 1e-4f);
    }
    EXPECT_EQ(Results("sound.isSpatializationEnabled(s), sound.getSpatializationReferenceDistance(s)"),
              (std::vector<std::string>{"true", "2"}));
    // Without a listener object and without a user: 1.
    ASSERT_TRUE(m_game->SetAudioListenerObject(nullptr));
    EXPECT_EQ(Result("sound.getSpatializationGain(s)"), "1");
}

TEST_F(AIScriptAPI_SoundTest, ScriptedSoundPackage)
{
    const ScriptFileChecks::Outcome outcome = ScriptFileChecks::Run(*m_host, "AIScriptAPISound.lua");
    EXPECT_GT(outcome.checks, 8);
    EXPECT_EQ(outcome.failures, std::vector<std::string>{});
}

} // namespace

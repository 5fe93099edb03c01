// The sound natives through the native table.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "NativeFixture.h"
#include "SoundFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orrery::EngineCore;
using namespace NativeFixture;

namespace {

// m_sounding has a controller with a bank of "beep" at 0 and "boop" at 2 (1
// is a hole); m_bankless has a controller without a bank; m_plain has none.
// The sound device runs on the null driver with its mixer held, so that no
// sound ends on its own.
class AINative_SoundTest : public NativeFixture::Test
{
protected:
    // Runs the base set-up first, since the kernel, factory and game come from it. Each ASSERT
    // here returns at once on failure and leaves the later fields null, and TearDown has to cope
    // with that.
    void SetUp() override
    {
        NativeFixture::Test::SetUp();
        // An ASSERT in the base SetUp returns only from that function, so its failure has to be
        // looked for here before m_kernel is used.
        if (HasFatalFailure())
            return;
        m_device = m_kernel->GetSNDDevice();
        ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_device));
        ASSERT_TRUE(SoundFixture::HoldMixing(true));
        m_bank = static_cast<SoundBank*>(m_factory->CreateResource(kResourceTypeSoundBank, String("bank"), true));
        ASSERT_NE(m_bank, nullptr);
        ASSERT_TRUE(m_bank->SetSound(0, NewSound("beep")));
        ASSERT_TRUE(m_bank->SetSound(2, NewSound("boop")));
        m_sounding = NewPlainObject(100);
        ASSERT_TRUE(m_sounding->CreateSoundController());
        m_sounding->GetSoundController()->SetSoundBank(m_bank);
        m_bankless = NewPlainObject(101);
        ASSERT_TRUE(m_bankless->CreateSoundController());
        m_plain = NewPlainObject(102);
        Begin();
    }
    // gtest calls this even when SetUp gave up half way, hence the null checks. The test's own
    // references go before the base fixture is torn down.
    void TearDown() override
    {
        SoundFixture::HoldMixing(false);
        // A test may have made one of its objects the listener; the game lets go of it before the
        // objects go away.
        if (m_game)
            m_game->SetAudioListenerObject(nullptr);
        for (Resource* resource : m_resources)
            resource->Release();
        if (m_bank)
            m_bank->Release();
        NativeFixture::Test::TearDown();
    }

    // A named sound over a second of tone, one reference kept by the test.
    SNDSound* NewSound(const char* name)
    {
        // 22050 mono samples at 22050 Hz make one second, so a progress of 0.5 is half a second
        // in.
        const std::vector<int16_t> pcm = SoundFixture::Tone(22050, 1, 22050, 440.0, 0.5);
        uint32_t id = 0;
        // The size is in bytes: 22050 samples of 16 bits give 44100. This is an EXPECT because an
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(m_device->SampleLoad(id, name, pcm.data(), static_cast<uint32_t>(pcm.size() * 2), true, 1, 22050));
        SNDSound* sound = static_cast<SNDSound*>(m_factory->CreateResource(kResourceTypeSound, String(name), true));
        sound->SetSampleID(id);
        // TearDown releases the reference from CreateResource through this list, so a caller must
        // not release the sound itself.
        m_resources.push_back(sound);
        return sound;
    }
    // Null for a sound that the controller holds no entry for, such as one never played. Tests
    // that follow the pointer without a check rely on an earlier play of that index.
    const SoundController::SoundInfo* Info(uint32_t index) const
    {
        return m_sounding->GetSoundController()->GetSoundInfo(index);
    }
    Value Sounding() { return ObjectHandle(m_sounding); }
    // Moves along x only, so the distance between two placed objects is the difference of their x
    // values.
    void PlaceAt(Object* object, float x) { object->GetTransform().SetTranslation(Vector3(x, 0, 0), kSpaceGlobal); }
    // Call gives its results as text, so the gain is parsed back; a result that is not a number
    // makes stof throw and fails the test.
    float Gain() { return std::stof(Call("sound.getSpatializationGain", {Sounding()})); }

    // Borrowed from the kernel and never released here, unlike m_bank and m_resources.
    SNDDevice* m_device = nullptr;
    SoundBank* m_bank = nullptr;
    Object* m_sounding = nullptr;
    Object* m_bankless = nullptr;
    Object* m_plain = nullptr;
    // One entry for each NewSound call, each holding the reference that TearDown gives back.
    std::vector<Resource*> m_resources;
};

// Drives one sound through its whole life by index and compares the controller's own entry with
// what the natives answer. The steps build on each other: pause, volume and progress need the
// sound started by the first call.
TEST_F(AINative_SoundTest, PlayingCallsReachTheControllerByIndex)
{
    // -1 saturates to sound 0; an index beyond the bank plays nothing.
    EXPECT_EQ(Call("sound.play", {Sounding(), Number(-1.0f), Number(0.5f), Boolean(true), Number(0.25f)}), "");
    // Fatal, because the lines below read through this pointer.
    ASSERT_NE(Info(0), nullptr);
    EXPECT_NE(Info(0)->channel, SNDDevice::kNoChannel);
    EXPECT_EQ(Info(0)->volume, 0.5f);
    EXPECT_EQ(Info(0)->loop, 1);
    EXPECT_EQ(Info(0)->priority, 0.25f);
    // The bank ends at index 2, so 5 is not pulled back to the last sound, as -1 is to the first;
    // no entry is made for it.
    Call("sound.play", {Sounding(), Number(5.0f), Number(1.0f), Boolean(false), Number(1.0f)});
    EXPECT_EQ(Info(5), nullptr);

    EXPECT_EQ(Call("sound.isPlaying", {Sounding(), Number(0.0f)}), "true");
    EXPECT_EQ(Call("sound.isPlaying", {Sounding(), Number(5.0f)}), "false");
    Call("sound.pause", {Sounding(), Number(0.0f)});
    EXPECT_EQ(Call("sound.isPaused", {Sounding(), Number(0.0f)}), "true");
    Call("sound.resume", {Sounding(), Number(0.0f)});
    EXPECT_EQ(Call("sound.isPaused", {Sounding(), Number(0.0f)}), "false");
    Call("sound.setVolume", {Sounding(), Number(0.0f), Number(0.75f)});
    Call("sound.setPitch", {Sounding(), Number(0.0f), Number(2.0f)});
    EXPECT_EQ(Info(0)->volume, 0.75f);
    EXPECT_EQ(Info(0)->pitch, 2.0f);
    Call("sound.setPlaybackProgress", {Sounding(), Number(0.0f), Number(0.5f)});
    // The held mixer keeps the position from moving on between the two calls, so only a small
    // rounding has to be allowed for.
    EXPECT_NEAR(std::stof(Call("sound.getPlaybackProgress", {Sounding(), Number(0.0f)})), 0.5f, 0.01f);
    Call("sound.stop", {Sounding(), Number(0.0f)});
    // Stopping gives up the channel but keeps the entry, which is why Info(0) can still be read
    // here.
    EXPECT_EQ(Info(0)->channel, SNDDevice::kNoChannel);
    EXPECT_EQ(Call("sound.isPlaying", {Sounding(), Number(0.0f)}), "false");
}

// Walks the chain from object to controller to bank to sound and breaks it at each link. Every
// break gives an empty text, which Call shows as two quotes, and not nil.
TEST_F(AINative_SoundTest, NamesAreEmptyForEveryMissingPiece)
{
    const struct
    {
        const char* what;
        Object* object;
        float index;
        const char* name;
    } cases[] = {
        {"sound 0", m_sounding, 0.0f, "'beep'"},       {"sound 2", m_sounding, 2.0f, "'boop'"},
        {"-1 is sound 0", m_sounding, -1.0f, "'beep'"}, {"a hole", m_sounding, 1.0f, "''"},
        {"beyond the bank", m_sounding, 99.0f, "''"},  {"no bank", m_bankless, 0.0f, "''"},
        {"no controller", m_plain, 0.0f, "''"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Call("sound.getName", {ObjectHandle(c.object), Number(c.index)}), c.name) << c.what;
}

// Sets each value through its native and reads it back through the matching getter, including a
// value below the allowed range.
TEST_F(AINative_SoundTest, SpatializationValuesReachTheController)
{
    Call("sound.enableSpatialization", {Sounding(), Boolean(true)});
    Call("sound.setSpatializationRolloffFactor", {Sounding(), Number(3.0f)});
    Call("sound.setSpatializationReferenceDistance", {Sounding(), Number(2.0f)});
    EXPECT_EQ(Call("sound.isSpatializationEnabled", {Sounding()}), "true");
    EXPECT_EQ(Call("sound.getSpatializationRolloffFactor", {Sounding()}), "3");
    EXPECT_EQ(Call("sound.getSpatializationReferenceDistance", {Sounding()}), "2");
    // A controller keeps its values at 1e-6 or more.
    Call("sound.setSpatializationRolloffFactor", {Sounding(), Number(-5.0f)});
    EXPECT_EQ(Call("sound.getSpatializationRolloffFactor", {Sounding()}), "1e-06");
    // Nil counts as false for a boolean argument, so it switches spatialization off.
    Call("sound.enableSpatialization", {Sounding(), Nil()});
    EXPECT_EQ(Call("sound.isSpatializationEnabled", {Sounding()}), "false");
}

// The expected gains follow reference / (reference + rolloff * (distance - reference)), with a
// distance below the reference taken as the reference. For reference 2, rolloff 0.5 at 10 that is
// 2 / (2 + 0.5 * 8) = 2/6; at 0.5 it is 2/2 = 1. The listener is left unplaced and is expected at
// the origin, so x is the distance.
TEST_F(AINative_SoundTest, GainFollowsTheDistanceToTheListener)
{
    Object* listener = NewPlainObject(110);
    ASSERT_TRUE(m_game->SetAudioListenerObject(listener));
    const struct
    {
        const char* what;
        bool spatialized;
        float reference, rolloff, x, gain;
    } cases[] = {
        {"reference 1, rolloff 1, at 4", true, 1.0f, 1.0f, 4.0f, 0.25f},
        {"reference 2, rolloff 0.5, at 10", true, 2.0f, 0.5f, 10.0f, 2.0f / 6.0f},
        {"spatialization off", false, 1.0f, 1.0f, 4.0f, 1.0f},
        {"at the listener", true, 1.0f, 1.0f, 0.0f, 1.0f},
        {"at the reference distance", true, 2.0f, 1.0f, 2.0f, 1.0f},
        {"inside the reference distance", true, 2.0f, 1.0f, 0.5f, 1.0f},
    };
    for (const auto& c : cases)
    {
        // All three values are set in every round, so that no case depends on what the one before
        // it left in the controller.
        Call("sound.enableSpatialization", {Sounding(), Boolean(c.spatialized)});
        Call("sound.setSpatializationReferenceDistance", {Sounding(), Number(c.reference)});
        Call("sound.setSpatializationRolloffFactor", {Sounding(), Number(c.rolloff)});
        PlaceAt(m_sounding, c.x);
        EXPECT_NEAR(Gain(), c.gain, 1e-5f) << c.what;
    }
}

// Adds the sources from the weakest to the strongest and leaves the weaker ones set, so each step
// shows that the new one takes over. Each source stands at a different distance, and the gain
// alone tells which was used.
TEST_F(AINative_SoundTest, TheListenerIsTheGamesObjectElseTheUsersActiveElseItsMainCamera)
{
    Call("sound.enableSpatialization", {Sounding(), Boolean(true)});
    PlaceAt(m_sounding, 4.0f);
    // No listener object and no local user: nothing to hear from.
    ASSERT_TRUE(m_game->SetAudioListenerObject(nullptr));
    EXPECT_EQ(Gain(), 1.0f);

    // Created only now, because the check above needs a game without a local user.
    GamePlayer* user = NewUser(m_game->GetLocalUserID(), {});
    ASSERT_NE(user, nullptr);
    Object* main = NewPlainObject(110, Object::kTypeCamera);
    Object* active = NewPlainObject(111, Object::kTypeCamera);
    Object* listener = NewPlainObject(112);
    PlaceAt(main, -4.0f);  // 8 away: 1/8
    PlaceAt(active, 0.0f); // 4 away: 1/4
    PlaceAt(listener, 2.0f); // 2 away: 1/2
    user->SetMainCamera(main);
    // Rolloff and reference are still at their default of 1, so the gain is simply 1 / distance
    // here.
    EXPECT_NEAR(Gain(), 0.125f, 1e-5f);
    user->SetActiveCamera(active);
    EXPECT_NEAR(Gain(), 0.25f, 1e-5f);
    ASSERT_TRUE(m_game->SetAudioListenerObject(listener));
    EXPECT_NEAR(Gain(), 0.5f, 1e-5f);
    // Takes the cameras from the user before the fixture is torn down; the listener object is
    // cleared in TearDown.
    user->SetActiveCamera(nullptr);
    user->SetMainCamera(nullptr);
}

// Covers both ways to miss a controller: a handle that names no object, and an object that has
// none.
TEST_F(AINative_SoundTest, BadHandlesAndObjectsWithoutAControllerGiveTheDefaults)
{
    // 0, not the controller's 1, for the values without a controller.
    const struct
    {
        const char* name;
        std::string defaults;
    } getters[] = {
        {"sound.isPlaying", "false"},
        {"sound.isPaused", "false"},
        {"sound.getPlaybackProgress", "0"},
        {"sound.getName", "''"},
        {"sound.isSpatializationEnabled", "false"},
        {"sound.getSpatializationRolloffFactor", "0"},
        {"sound.getSpatializationReferenceDistance", "0"},
        {"sound.getSpatializationGain", "1"},
    };
    // Gives the real controller a state unlike the defaults, on and playing, so that a getter
    // reaching it by mistake would answer true instead of false.
    Call("sound.enableSpatialization", {Sounding(), Boolean(true)});
    Call("sound.play", {Sounding(), Number(0.0f), Number(1.0f), Boolean(true), Number(1.0f)});
    for (const auto& getter : getters)
    {
        // The 0 after the arguments is the position of the handle to be replaced. Getters that
        // take only the object are given the index as well, so that one loop serves them all.
        ExpectBadHandlesGive(getter.name, {Sounding(), Number(0.0f)}, 0, getter.defaults);
        EXPECT_EQ(Call(getter.name, {ObjectHandle(m_plain), Number(0.0f)}), getter.defaults) << getter.name;
    }

    // The setters change nothing on the controller.
    const struct
    {
        const char* name;
        std::vector<Value> rest;
    } setters[] = {
        {"sound.play", {Number(2.0f), Number(0.5f), Boolean(false), Number(1.0f)}},
        {"sound.pause", {Number(0.0f)}},
        {"sound.stop", {Number(0.0f)}},
        {"sound.setVolume", {Number(0.0f), Number(0.1f)}},
        {"sound.setPitch", {Number(0.0f), Number(3.0f)}},
        {"sound.enableSpatialization", {Boolean(false)}},
        {"sound.setSpatializationRolloffFactor", {Number(5.0f)}},
        {"sound.setSpatializationReferenceDistance", {Number(5.0f)}},
    };
    // The values in the table all differ from the controller's present ones, such as volume 0.1
    // against 1 and sound 2 against sound 0, so a call that got through would show in the checks
    // below.
    for (const auto& setter : setters)
    {
        for (const Value& bad : BadHandles())
        {
            std::vector<Value> in{bad};
            in.insert(in.end(), setter.rest.begin(), setter.rest.end());
            // Calls the slot directly, because the number of results is what counts here: a setter
            // returns none, even for a bad handle.
            const int32_t returned = m_natives.GetSlot(SlotOf(setter.name))(static_cast<int32_t>(in.size()),
                                                                               in.data(), m_results);
            EXPECT_EQ(returned, 0) << setter.name;
        }
    }
    const SoundController* controller = m_sounding->GetSoundController();
    // Only a sound.play that got through could have made an entry for sound 2.
    EXPECT_EQ(Info(2), nullptr);
    EXPECT_NE(Info(0)->channel, SNDDevice::kNoChannel);
    EXPECT_FALSE(Info(0)->paused);
    EXPECT_EQ(Info(0)->volume, 1.0f);
    EXPECT_EQ(Info(0)->pitch, 1.0f);
    EXPECT_TRUE(controller->GetFlags() & SoundController::kFlagSpatialization);
    EXPECT_EQ(controller->GetSpatializationRolloffFactor(), 1.0f);
    EXPECT_EQ(controller->GetSpatializationReferenceDistance(), 1.0f);
    EXPECT_EQ(m_plain->GetSoundController(), nullptr) << "never created by the natives";
}

} // namespace

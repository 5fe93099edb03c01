/*
 * Plays sounds from a bank through an object's sound controller and compares three views of the
 * result: the controller's record for an index, the device's channel, and the OpenAL source behind
 * it. The fixture gives an object a controller and a bank with a hole at 2; a test then plays by
 * index, reads the channel handle from the record and moves the object or runs a frame. A channel
 * that ended by itself is noticed in the object's frame, while Stop and deactivation clear the
 * record's channel at once. The bank is shared between the test and the controller, with one
 * reference for each.
 */
#include "SoundBankFixture.h"

#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Sound/SNDComputeSpatializationGain.h"
#include "EngineCore/LowLevel/Sound/OpenAL/AudioBackend_OpenAL.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace Orrery::EngineCore;
using namespace SoundBankFixture;

namespace {

// The low 8 bits of a channel handle pick the source, so a handle of 0x302 reads source 2.
ALuint SourceOf(int32_t handle) { return AudioBackend_OpenAL::GetInstance().GetSourceName(handle & 0xFF); }

// Reads the value back from OpenAL, so a test sees what reached the source and not what the
// controller remembers.
Vector3 SourceVector(int32_t handle, ALenum parameter)
{
    Vector3 v;
    alGetSource3f(SourceOf(handle), parameter, &v.x, &v.y, &v.z);
    return v;
}

float Length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// An object with a sound controller whose bank holds sounds at 0, 1 and 3
// (2 is a hole, the bound 4).
class SoundControllerTest : public SoundBankFixture::Test
{
protected:
    void SetUp() override
    {
        SoundBankFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        // The lengths matter: the long sound at index 1 can be paused, moved and stopped over
        // several calls without ending by itself, which the short one could not be relied on for.
        WriteSound("short", 0.2f);
        WriteSound("long", 4.0f);
        WriteBank("bank", BankFile(2, {{0, "short"}, {1, "long"}, {3, "short"}}));
        m_bank = GetBank("bank");
        ASSERT_NE(m_bank, nullptr);
        m_object = New();
        ASSERT_TRUE(m_object->CreateSoundController());
        m_controller = m_object->GetSoundController();
        m_controller->SetSoundBank(m_bank);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, hence the null checks. The object goes
        // before the bank, as its controller still holds a reference to it.
        if (m_object)
            m_object->Release();
        if (m_bank)
            m_bank->Release();
        SoundBankFixture::Test::TearDown();
    }

    int32_t ChannelOf(uint32_t index) const
    {
        // The record can be null for an index outside the bank, which reads here as no channel.
        const SoundController::SoundInfo* info = m_controller->GetSoundInfo(index);
        return info ? info->channel : SNDDevice::kNoChannel;
    }
    void MoveTo(const Vector3& position) { m_object->GetTransform().SetTranslation(position, kSpaceGlobal); }

    // The controller's record section, as an object file of that version
    // holds it.
    bool LoadSection(const BinaryWriter& body, uint8_t version)
    {
        BinaryWriter record;
        record.Section([&](BinaryWriter& w) { w.bytes = body.bytes; });
        File file;
        EXPECT_TRUE(file.OpenForSave("/dev/null", true, 64));
        // Opening for save merely gives the file a buffer to work with. It is emptied so that the
        // section added next is its whole content.
        file.GetBuffer().SetSize(0);
        file.GetBuffer().AddData(static_cast<uint32_t>(record.bytes.size()), record.bytes.data());
        return m_controller->Load(file, version);
    }

    SoundBank* m_bank = nullptr;
    Object* m_object = nullptr;
    // Belongs to the object and is borrowed here: it dangles after DestroySoundController and has
    // to be fetched again once a new controller is created.
    SoundController* m_controller = nullptr;
};

TEST_F(SoundControllerTest, APlayingSoundIsNotRestartedAndAnEndedOneIsClearedTheFrameAfter)
{
    m_controller->Play(0, 0.5f, false, 0.7f);
    const int32_t channel = ChannelOf(0);
    ASSERT_NE(channel, SNDDevice::kNoChannel);
    EXPECT_TRUE(m_controller->IsPlaying(0));
    // Moves playback to the middle, so that a restart would show as a progress near 0.
    m_device->SetChannelPlaybackProgress(channel, 0.5f);
    m_controller->Play(0, 1.0f, true, 0.1f);
    EXPECT_EQ(ChannelOf(0), channel);
    EXPECT_NEAR(m_controller->GetPlaybackProgress(0), 0.5f, 0.01f) << "not restarted";
    const SoundController::SoundInfo* info = m_controller->GetSoundInfo(0);
    // The values of the first Play stay: the second asked for volume 1.0, looping and priority
    // 0.1, and none of these was taken.
    EXPECT_EQ(info->volume, 0.5f);
    EXPECT_EQ(info->priority, 0.7f);
    EXPECT_EQ(info->loop, 0);

    // The channel ends (here: stopped behind the controller's back).
    m_device->StopChannel(channel);
    m_controller->Play(0, 1.0f, false, 0.5f);
    EXPECT_EQ(ChannelOf(0), channel) << "not seen before the next frame";
    // This frame finds that the channel has ended and clears the record. Until then the record
    // still names the old channel, and Play takes the sound for a playing one.
    m_object->RunOneFrame(0.016f, nullptr);
    EXPECT_EQ(ChannelOf(0), SNDDevice::kNoChannel);
    EXPECT_FALSE(m_controller->IsPlaying(0));
    m_controller->Play(0, 1.0f, false, 0.5f);
    EXPECT_NE(ChannelOf(0), SNDDevice::kNoChannel);
    // The new handle differs from the ended one, so a handle kept from before is not mistaken for
    // the new sound.
    EXPECT_NE(ChannelOf(0), channel);
}

TEST_F(SoundControllerTest, IndicesOutsideTheBankDoNothing)
{
    const struct
    {
        const char* what;
        SoundBank* bank;
        uint32_t index;
    } cases[] = {
        {"at the bound", m_bank, 4}, {"past the bound", m_bank, 7}, {"a hole", m_bank, 2}, {"no bank", nullptr, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_controller->SetSoundBank(c.bank);
        // The calls below have to accept an index without a sound. Index 4 equals the bound and is
        // the first one outside; 2 lies inside but is empty.
        m_controller->Play(c.index, 1.0f, true, 0.5f);
        m_controller->Pause(c.index);
        m_controller->SetVolume(c.index, 0.2f);
        EXPECT_EQ(ChannelOf(c.index), SNDDevice::kNoChannel);
        EXPECT_FALSE(m_controller->IsPlaying(c.index));
        EXPECT_FALSE(m_controller->IsPaused(c.index));
        EXPECT_EQ(m_controller->GetPlaybackProgress(c.index), 0.0f);
    }
    m_controller->SetSoundBank(m_bank);
    // The same bank was set repeatedly, swapped for null and set again; a count of 2 shows that
    // the controller gave back its earlier reference at each change.
    EXPECT_EQ(m_bank->GetReferenceCount(), 2u) << "the test's and the controller's";
}

TEST_F(SoundControllerTest, PauseResumeStopAndSettingsReachTheChannel)
{
    m_controller->Play(1, 1.0f, false, 0.5f);
    const int32_t channel = ChannelOf(1);
    ASSERT_NE(channel, SNDDevice::kNoChannel);
    m_controller->Pause(1);
    EXPECT_TRUE(m_controller->IsPaused(1));
    EXPECT_TRUE(m_controller->IsPlaying(1)) << "paused counts as playing";
    // Playing a paused sound resumes it with the new volume and looping.
    m_controller->Play(1, 0.25f, true, 0.5f);
    EXPECT_EQ(ChannelOf(1), channel);
    EXPECT_FALSE(m_controller->IsPaused(1));
    // Read from the source itself, as the first Play asked for no looping and the resume has to
    // change it there too.
    ALint looping = 0;
    alGetSourcei(SourceOf(channel), AL_LOOPING, &looping);
    EXPECT_EQ(looping, AL_TRUE);
    m_controller->Pause(1);
    EXPECT_TRUE(m_controller->IsPaused(1)) << "the record knows the resume";
    m_controller->Resume(1);
    EXPECT_FALSE(m_controller->IsPaused(1));
    m_controller->SetPitch(1, 1.5f);
    float pitch = 0.0f;
    alGetSourcef(SourceOf(channel), AL_PITCH, &pitch);
    EXPECT_EQ(pitch, 1.5f);
    m_controller->SetPlaybackProgress(1, 0.25f);
    // The tolerance is needed because the sound keeps playing between the two calls.
    EXPECT_NEAR(m_controller->GetPlaybackProgress(1), 0.25f, 0.01f);
    m_controller->Stop(1);
    // Stop clears the channel at once, unlike a sound that ends by itself, whose record waits for
    // the next frame.
    EXPECT_EQ(ChannelOf(1), SNDDevice::kNoChannel);
    EXPECT_FALSE(m_device->IsChannelPlaying(channel));
    // A sound stopped while paused starts unpaused, and pauses again.
    m_controller->Play(1, 1.0f, false, 0.5f);
    m_controller->Pause(1);
    m_controller->Stop(1);
    m_controller->Play(1, 1.0f, false, 0.5f);
    EXPECT_FALSE(m_controller->IsPaused(1));
    m_controller->Pause(1);
    EXPECT_TRUE(m_controller->IsPaused(1));
}

TEST_F(SoundControllerTest, DopplerVelocityIsTheUnitDirectionOverTheFrameTime)
{
    m_controller->EnableSpatialization(true);
    m_controller->EnableDopplerEffect(true);
    m_controller->Play(1, 1.0f, true, 0.5f);
    const int32_t channel = ChannelOf(1);
    ASSERT_NE(channel, SNDDevice::kNoChannel);
    const struct
    {
        // Velocity is the unit direction of the move divided by the frame time, so its length is 1
        // / 0.5 = 2 whatever the distance. The third step does not move and keeps the old value;
        // the fourth moves by -3 in y and gives -2, not -6.
        Vector3 to;
        Vector3 velocity;
    } steps[] = {
        {{1, 0, 0}, {2, 0, 0}},   // 1 unit in 0.5 s
        {{1, 0, 10}, {0, 0, 2}},  // 10 units in 0.5 s: the same length
        {{1, 0, 10}, {0, 0, 2}},  // still: the velocity stays
        {{1, -3, 10}, {0, -2, 0}},
    };
    for (const auto& s : steps)
    {
        MoveTo(s.to);
        m_controller->RunOneFrame(0.5f);
        const Vector3& v = m_controller->GetVelocity();
        EXPECT_NEAR(v.x, s.velocity.x, 1e-5f);
        EXPECT_NEAR(v.y, s.velocity.y, 1e-5f);
        EXPECT_NEAR(v.z, s.velocity.z, 1e-5f);
        EXPECT_NEAR(Length(SourceVector(channel, AL_VELOCITY)), 2.0f, 1e-5f) << "the channel has it";
    }
    // Disabling stills the channels.
    m_controller->EnableDopplerEffect(false);
    EXPECT_EQ(Length(m_controller->GetVelocity()), 0.0f);
    EXPECT_EQ(Length(SourceVector(channel, AL_VELOCITY)), 0.0f);
    // Without spatialization no velocity is tracked.
    m_controller->EnableDopplerEffect(true);
    // Both switches have to be on for a velocity: with Doppler on and spatialization off, the move
    // to (5, 5, 5) leaves it at zero.
    m_controller->EnableSpatialization(false);
    MoveTo(Vector3(5, 5, 5));
    m_controller->RunOneFrame(0.5f);
    EXPECT_EQ(Length(m_controller->GetVelocity()), 0.0f);
}

TEST_F(SoundControllerTest, SpatializationSettingsAreClampedAndFollowTheObject)
{
    m_controller->EnableSpatialization(true);
    MoveTo(Vector3(3, 4, 5));
    m_controller->Play(0, 1.0f, true, 0.5f);
    const int32_t channel = ChannelOf(0);
    ASSERT_NE(channel, SNDDevice::kNoChannel);
    // The position is already there when the sound starts, without a frame in between.
    const Vector3 at = SourceVector(channel, AL_POSITION);
    EXPECT_EQ(at.x, 3.0f);
    EXPECT_EQ(at.z, 5.0f);

    m_controller->SetSpatializationRolloffFactor(0.0f);
    EXPECT_EQ(m_controller->GetSpatializationRolloffFactor(), 1e-6f);
    ALint relative = AL_FALSE;
    alGetSourcei(SourceOf(channel), AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_TRUE) << "a rolloff of 1e-6 plays at the listener";
    m_controller->SetSpatializationReferenceDistance(-4.0f);
    // Zero and negative settings are raised to 1e-6, which keeps the gain formula from dividing 0
    // by 0 at distance 0.
    EXPECT_EQ(m_controller->GetSpatializationReferenceDistance(), 1e-6f);
    m_controller->SetSpatializationReferenceDistance(7.0f);
    float reference = 0.0f;
    alGetSourcef(SourceOf(channel), AL_REFERENCE_DISTANCE, &reference);
    EXPECT_EQ(reference, 7.0f);

    MoveTo(Vector3(-1, 0, 2));
    // Called directly, this carries the new position to the playing source without a frame.
    m_controller->OnObjectUpdate();
    EXPECT_EQ(SourceVector(channel, AL_POSITION).x, -1.0f);
}

TEST_F(SoundControllerTest, DeactivationStopsAndActivationRestartsWhereTheSoundWas)
{
    m_controller->Play(1, 0.5f, true, 0.3f);
    m_controller->Play(0, 1.0f, false, 0.5f);
    const int32_t looping = ChannelOf(1);
    m_device->SetChannelPlaybackProgress(looping, 0.5f);
    // No frame runs before the deactivation, so the record still names this channel; the
    // deactivation itself has to find out that it ended.
    m_device->StopChannel(ChannelOf(0)); // ended: not brought back

    m_object->Deactivate();
    EXPECT_EQ(ChannelOf(1), SNDDevice::kNoChannel);
    EXPECT_FALSE(m_device->IsChannelPlaying(looping));
    EXPECT_TRUE(m_controller->IsPlaying(1)) << "pending";
    // The channel is gone by now, so this progress is the one saved when it was stopped.
    EXPECT_NEAR(m_controller->GetPlaybackProgress(1), 0.5f, 0.01f);
    EXPECT_FALSE(m_controller->IsPlaying(0));
    // While inactive, calls change what is restored, and play nothing.
    m_controller->Play(1, 1.0f, false, 1.0f);
    m_controller->SetVolume(1, 0.25f);
    m_controller->SetPlaybackProgress(1, 0.75f);

    m_object->Activate();
    const int32_t restarted = ChannelOf(1);
    ASSERT_NE(restarted, SNDDevice::kNoChannel);
    EXPECT_NEAR(m_device->GetChannelPlaybackProgress(restarted), 0.75f, 0.01f);
    float gain = 0.0f;
    alGetSourcef(SourceOf(restarted), AL_GAIN, &gain);
    EXPECT_GT(gain, 0.0f);
    const SoundController::SoundInfo* info = m_controller->GetSoundInfo(1);
    EXPECT_EQ(info->volume, 0.25f);
    // Looping is still that of the first Play, so the Play made while inactive did not replace the
    // pending sound's settings. SetVolume and SetPlaybackProgress did change what is restored, to
    // 0.25 and 0.75.
    EXPECT_EQ(info->loop, 1);
    EXPECT_EQ(info->pending, 0);
    EXPECT_EQ(ChannelOf(0), SNDDevice::kNoChannel) << "the ended one stays idle";

    // A stop while inactive cancels the restart.
    m_object->Deactivate();
    m_controller->Stop(1);
    m_object->Activate();
    EXPECT_EQ(ChannelOf(1), SNDDevice::kNoChannel);
    EXPECT_FALSE(m_controller->IsPlaying(1));
}

TEST_F(SoundControllerTest, ReinitStopsEveryChannelAndResetsItsRecord)
{
    m_controller->EnableSpatialization(true);
    m_controller->EnableDopplerEffect(true);
    m_controller->Play(1, 0.5f, true, 0.3f);
    const int32_t channel = ChannelOf(1);
    MoveTo(Vector3(1, 0, 0));
    // Gives the controller a velocity of (2, 0, 0), so that the zero checked after Reinit means
    // something.
    m_controller->RunOneFrame(0.5f);
    m_controller->Reinit();
    EXPECT_FALSE(m_device->IsChannelPlaying(channel));
    const SoundController::SoundInfo* info = m_controller->GetSoundInfo(1);
    EXPECT_EQ(info->channel, SNDDevice::kNoChannel);
    EXPECT_EQ(info->volume, 1.0f);
    EXPECT_EQ(info->loop, 0);
    EXPECT_EQ(Length(m_controller->GetVelocity()), 0.0f);
}

// A looping sound outlived its controller: it played on for ever and kept
// its source, which is never taken for another sound.
TEST_F(SoundControllerTest, ALoopingSoundStopsWithItsControllerAndAOneShotPlaysOn)
{
    m_controller->Play(1, 1.0f, true, 0.5f);
    m_controller->Play(0, 1.0f, false, 0.5f);
    const int32_t looping = ChannelOf(1);
    const int32_t once = ChannelOf(0);
    // m_controller dangles from here on, so the checks below go through the device and the bank.
    m_object->DestroySoundController();
    EXPECT_FALSE(m_device->IsChannelPlaying(looping));
    EXPECT_TRUE(m_device->IsChannelPlaying(once));
    EXPECT_EQ(m_bank->GetReferenceCount(), 1u);
}

TEST_F(SoundControllerTest, RecordSectionsLoadByVersionWithClampedSettings)
{
    // A body holds the bank name, flags, reference distance and rolloff; this one stops after the
    // distance. Version 41 takes the name and ignores the rest of the section, so the flags stay 0
    // and both distances keep their default of 1.
    BinaryWriter old;
    old.Str("bank");
    old.U32(6);
    old.F32(5.0f);
    BinaryWriter zeroes;
    zeroes.Str("bank");
    zeroes.U32(6);
    zeroes.F32(0.0f);
    zeroes.F32(-2.0f);
    BinaryWriter settings;
    settings.Str("");
    settings.U32(2);
    settings.F32(3.0f);
    settings.F32(0.5f);
    const struct
    {
        const char* what;
        BinaryWriter body;
        uint8_t version;
        bool bank;
        uint32_t flags;
        float reference, rolloff;
    } cases[] = {
        {"version 41: the bank only", old, 41, true, 0, 1.0f, 1.0f},
        {"distances of 0 and below are clamped", zeroes, 42, true, 6, 1e-6f, 1e-6f},
        {"no bank, settings", settings, 45, false, 2, 3.0f, 0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new controller for each row keeps the settings of one row out of the next.
        m_object->DestroySoundController();
        ASSERT_TRUE(m_object->CreateSoundController());
        m_controller = m_object->GetSoundController();
        EXPECT_TRUE(LoadSection(c.body, c.version));
        EXPECT_EQ(m_controller->GetSoundBank() == m_bank, c.bank);
        EXPECT_EQ(m_controller->GetFlags(), c.flags);
        EXPECT_EQ(m_controller->GetSpatializationReferenceDistance(), c.reference);
        EXPECT_EQ(m_controller->GetSpatializationRolloffFactor(), c.rolloff);
        EXPECT_EQ(SNDComputeSpatializationGain(0.0f, c.rolloff, c.reference), 1.0f) << "no 0/0";
    }
    // What Save writes loads back.
    m_controller->SetSoundBank(m_bank);
    File file;
    ASSERT_TRUE(file.OpenForSave("/dev/null", true, 64));
    file.GetBuffer().SetSize(0);
    ASSERT_TRUE(m_controller->Save(file));
    // These numbers are the settings of the table's last row, still held by the controller, with
    // the bank set since. Changing that row or its place changes the bytes expected here.
    BinaryWriter expected;
    expected.Section([](BinaryWriter& w) {
        w.Str("bank");
        w.U32(2);
        w.F32(3.0f);
        w.F32(0.5f);
    });
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetBuffer().GetData()), file.GetBuffer().GetSize()),
              expected.bytes);
}

TEST_F(SoundControllerTest, ReferencedResourcesAreTheBankAndItsSounds)
{
    // The order is checked as well: the bank first, then its sounds by index. The sound short sits
    // at indices 0 and 3 but is listed once.
    const struct
    {
        uint32_t type;
        bool modifiedOnly;
        std::vector<std::pair<uint8_t, std::string>> refs;
    } cases[] = {
        {kResourceTypeAll, false, {{kResourceTypeSoundBank, "bank"}, {kResourceTypeSound, "short"}, {kResourceTypeSound, "long"}}},
        {kResourceTypeSoundBank, false, {{kResourceTypeSoundBank, "bank"}}},
        {kResourceTypeSound, false, {{kResourceTypeSound, "short"}, {kResourceTypeSound, "long"}}},
        {kResourceTypeAll, true, {}},
        {kResourceTypeMesh, false, {}},
    };
    for (const auto& c : cases)
    {
        ResourceRefList list;
        EXPECT_EQ(m_controller->GetReferencedResources(c.type, list, c.modifiedOnly), !c.refs.empty());
        std::vector<std::pair<uint8_t, std::string>> refs;
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            refs.emplace_back(list[i].type, list[i].name.GetBuffer());
        EXPECT_EQ(refs, c.refs) << c.type << " " << c.modifiedOnly;
    }
}

} // namespace

/*
 * Exercises the sound device against a running OpenAL library rather than a mock, from start-up
 * and handle lifetimes to sample loading, back-end selection and shutdown. The fixture supplies a
 * started device plus helpers that make and play sounds, and each test drives the device through
 * its public calls. Results are then checked from up to three sides: the device's own getters,
 * direct AL queries on the source behind a handle, and the captured log. Log and AL error state
 * outlive a single call, so tests that compare exact warnings or errors often clear them first.
 */
#include "SoundFileBytes.h"
#include "SoundFixture.h"

#include "EngineCore/LowLevel/Sound/OpenAL/AudioBackend_OpenAL.h"
#include "EngineCore/LowLevel/Sound/OpenAL/SNDAudioSession.h"
#include "EngineCore/LumoX/LumoX.h"

#include <AL/al.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace Orrery::EngineCore;

namespace {

AudioBackend_OpenAL& Backend() { return AudioBackend_OpenAL::GetInstance(); }

// The low byte of a play handle is the index of its source, and the bits above it hold a
// generation. Masking with 0xFF therefore finds the AL source even for a stale handle, so callers
// here must know which play they mean.
ALuint SourceOf(int32_t handle) { return Backend().GetSourceName(handle & 0xFF); }

// Matches a whole captured line of one kind, 'M' for messages or 'W' for warnings. Text that
// varies by machine needs a prefix search instead.
bool Logged(char kind, const std::string& text)
{
    const std::vector<std::string> lines = LogCapture::Texts(kind);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The buffer names alive among the first few thousand: this library hands
// out small indices, so a name left behind shows here.
std::vector<ALuint> LiveBufferNames()
{
    // Tests compare this list before and after a refused load, so equality shows both that nothing
    // leaked and that no older buffer was deleted. Name 0 is left out because it is OpenAL's null
    // buffer, not a generated one.
    std::vector<ALuint> names;
    for (ALuint name = 1; name <= 4096; ++name)
        if (alIsBuffer(name))
            names.push_back(name);
    return names;
}

// Used where a repeated line would be a failure, which Logged cannot tell from a single one.
size_t CountLogged(char kind, const std::string& text)
{
    const std::vector<std::string> lines = LogCapture::Texts(kind);
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

} // namespace

class SNDDeviceTest : public SoundFixture::DeviceTest
{
};

TEST_F(SNDDeviceTest, InitFillsTheCapabilitiesLogsTheDriverAndCreatesThirtyTwoSources)
{
    const SNDDevice::Capabilities& caps = m_device->GetCapabilities();
    EXPECT_EQ(caps.musicStreamCount, 2u);
    EXPECT_EQ(caps.canSuspend, 1);
    EXPECT_EQ(caps.streamsFromMemory, 1);
    EXPECT_EQ(caps.decodesCompressedSamples, 0);
    EXPECT_EQ(caps.canCapture, 1);
    EXPECT_EQ(caps.hasEFX, 0);
    EXPECT_EQ(caps.hasASA, 0);
    EXPECT_EQ(m_device->GetKind(), 1u);
    EXPECT_FLOAT_EQ(m_device->GetMasterVolume(), 0.5f);
    EXPECT_EQ(Backend().GetSourceCount(), 32u);
    for (const char* line : {"--------------------------------------------", "SND Capture default specifier : CoreAudio",
                             "SND ASA Support : No", "SND EFX Support : No"})
        EXPECT_TRUE(Logged('M', line)) << line;
    // The vendor name depends on the installed driver, so just the start of the line is compared:
    // rfind with position 0 can match nowhere else.
    const std::vector<std::string> messages = LogCapture::Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("SND Driver Vendor : ", 0) == 0; }));
    EXPECT_TRUE(m_device->Init()) << "a second Init is a no-op";
    m_device->Shutdown();
    EXPECT_TRUE(Logged('M', "OpenAL did successfully shut down."));
    EXPECT_FALSE(m_device->IsInitialized());
}

TEST_F(SNDDeviceTest, EveryOperationIsRefusedBeforeInitAndWhileSuspended)
{
    SNDSound* sound = NewSound(1.0f);
    const int32_t handle = Play(sound);
    ASSERT_GE(handle, 0);

    // A device that had no Init, used alongside the started one. It is given a valid sound and a
    // live handle, so the refusals come from its own state and not from bad arguments.
    SNDDevice idle;
    uint32_t id = 7;
    EXPECT_EQ(idle.PlaySound(sound, 1.0f, false, 0.5f, 0.0f, 0, nullptr, nullptr, 1.0f, 1.0f), -1);
    EXPECT_FALSE(idle.SampleLoad(id, "x", "abcd", 4, true, 1, 22050));
    EXPECT_FALSE(idle.IsChannelPlaying(handle));
    // The setter is dropped as well: the volume stays at its default of 0.5 instead of being
    // remembered for a later Init.
    idle.SetMasterVolume(0.2f);
    EXPECT_FLOAT_EQ(idle.GetMasterVolume(), 0.5f);
    idle.Suspend(true);
    EXPECT_FALSE(idle.IsSuspended());

    LogCapture::Clear();
    m_device->Suspend(true);
    // Suspending twice must act once, which the count of one log line below shows.
    m_device->Suspend(true);
    EXPECT_EQ(CountLogged('M', "Audio device suspended"), 1u);
    EXPECT_EQ(Play(sound), -1);
    // While suspended, queries on a good handle answer false and lengths read as 0, but the handle
    // itself is not invalidated. Code that treats false as "finished" would wrongly drop a voice
    // that comes back on resume.
    EXPECT_FALSE(m_device->IsChannelPlaying(handle));
    EXPECT_FALSE(m_device->StopChannel(handle));
    EXPECT_FLOAT_EQ(m_device->SampleGetLength(sound->GetSampleID()), 0.0f);
    m_device->Suspend(false);
    EXPECT_TRUE(Logged('M', "Audio device resumed"));
    EXPECT_TRUE(m_device->IsChannelPlaying(handle)) << "handles issued before the suspension work again";
    EXPECT_TRUE(m_device->StopChannel(handle));
    EXPECT_FALSE(m_device->StopChannel(handle)) << "a stopped handle is stale";
    // A failed play returns -1, so negative handles can reach these calls. The low byte of -5 is
    // 251, far past the 32 sources, so the index must not be used unchecked.
    EXPECT_FALSE(m_device->IsChannelPlaying(-5));
}

TEST_F(SNDDeviceTest, AnAudioSessionInterruptionSuspendsAndResumesTheDevice)
{
    // The interruption is raised on the session alone, with no device passed in, so this covers
    // the link from the session to the running device. True begins the interruption and false ends
    // it.
    SNDAudioSession::RaiseInterruption(true);
    EXPECT_TRUE(m_device->IsSuspended());
    EXPECT_FALSE(SNDAudioSession::IsActive());
    SNDAudioSession::RaiseInterruption(false);
    EXPECT_FALSE(m_device->IsSuspended());
    EXPECT_TRUE(SNDAudioSession::IsActive());
}

TEST_F(SNDDeviceTest, StealingTakesTheOldestOfLowerOrEqualPriorityAndInvalidatesItsHandle)
{
    SNDSound* sound = NewSound(5.0f);
    std::vector<int32_t> handles;
    // Sixteen plays take up the voices a sound can get without stealing, although the back end
    // made 32 sources. The five-second sound keeps them busy for the whole test, and handles[0] is
    // the oldest.
    for (int i = 0; i < 16; ++i)
        handles.push_back(Play(sound, 0.5f));
    for (int32_t handle : handles)
        ASSERT_GE(handle, 0);
    EXPECT_EQ(Play(sound, 0.4f), -1) << "nothing of lower priority to steal";
    // Equal priority is enough to steal, where 0.4 against voices at 0.5 was not.
    const int32_t stolen = Play(sound, 0.5f);
    ASSERT_GE(stolen, 0);
    EXPECT_EQ(stolen & 0xFF, handles[0] & 0xFF) << "the lowest play stamp goes first";
    // The source index is the same for both handles, so it is the generation that tells them
    // apart. Without that check, stopping the old handle would silence the new sound.
    EXPECT_FALSE(m_device->IsChannelPlaying(handles[0]));
    EXPECT_FALSE(m_device->StopChannel(handles[0]));
    EXPECT_TRUE(m_device->IsChannelPlaying(stolen));
    EXPECT_TRUE(m_device->IsChannelPlaying(handles[1]));
    // The source taken a moment ago now carries the newest play stamp, so the next victim is
    // handles[1] and not the same source again.
    const int32_t next = Play(sound, 0.9f);
    EXPECT_EQ(next & 0xFF, handles[1] & 0xFF);
}

TEST_F(SNDDeviceTest, ALoopingSoundIsNeverStolenAndReportsPlayingAfterItStopped)
{
    SNDSound* sound = NewSound(5.0f);
    // Priority 0 and the earliest start make this voice the first choice for stealing by both
    // rules, so its survival can come from nothing but the loop flag.
    const int32_t looping = Play(sound, 0.0f, true);
    ASSERT_GE(looping, 0);
    for (int i = 0; i < 15; ++i)
        ASSERT_GE(Play(sound, 0.5f), 0);
    // Twenty plays against fifteen other voices go round the whole set and start on it again, so
    // the looping voice is passed over even when the rest are newer and of priority 1.
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(Play(sound, 1.0f) & 0xFF, looping & 0xFF);
    EXPECT_TRUE(m_device->IsChannelPlaying(looping));
    // The source is stopped through AL, without the device knowing. A looping voice still counts
    // as playing, so the answer is not taken from the AL source state.
    alSourceStop(SourceOf(looping));
    EXPECT_TRUE(m_device->IsChannelPlaying(looping));
}

TEST_F(SNDDeviceTest, SampleFreeStopsTheLoopingSourcesThatHeldIt)
{
    // The source kept AL_LOOPING, so it reported playing forever and was never reused.
    SNDSound* sound = NewSound(1.0f);
    const int32_t handle = Play(sound, 0.5f, true);
    ASSERT_GE(handle, 0);
    // Fetched before the free, since the AL source outlives the sample and is inspected directly
    // afterwards.
    const ALuint source = SourceOf(handle);
    // OpenAL refuses to delete a buffer that is still attached to a source, so the source has to
    // let go of it first.
    m_device->SampleFree(sound->GetSampleID());
    // Both start at 1, so a query that wrote nothing would fail the checks below.
    ALint looping = 1, buffer = 1;
    alGetSourcei(source, AL_LOOPING, &looping);
    alGetSourcei(source, AL_BUFFER, &buffer);
    EXPECT_EQ(looping, AL_FALSE);
    EXPECT_EQ(buffer, 0);
    EXPECT_FALSE(m_device->IsChannelPlaying(handle));
    // The id names a sample that is already freed, so the sound must stop carrying it.
    sound->SetSampleID(0);
}

TEST_F(SNDDeviceTest, HandlesStayNonNegativeWhenTheGenerationWraps)
{
    SNDSound* sound = NewSound(0.1f);
    int32_t handle = -1;
    // The generation has 20 bits, kept in bits 8 to 27 of the handle, which leaves the sign bit
    // clear. Running 2^20 + 3 = 1048579 plays passes the wrap; a generation that spilled into the
    // sign bit would look like the -1 of a failed play.
    const uint32_t plays = (1u << 20) + 3;
    for (uint32_t i = 0; i < plays; ++i)
    {
        handle = Play(sound);
        ASSERT_GE(handle, 0) << i;
        // True at play 0 and then once in 65536 plays, so the long run covers starts on freed
        // voices as well as starts that have to steal.
        if ((i & 0xFFFF) == 0)
            m_device->StopAllChannels();
    }
    // Play number 2^20 had generation 2^20 wrapped to 0; three more follow.
    EXPECT_EQ((static_cast<uint32_t>(handle) >> 8) & 0xFFFFF, 3u);
}

TEST_F(SNDDeviceTest, VolumesAreClampedAndMutingKeepsThem)
{
    // NaN compares false with everything, so a clamp built from plain comparisons can let it
    // through. Here it must be stored as 0, as silence.
    const struct
    {
        float asked, stored;
    } cases[] = {{2.0f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}, {NAN, 0.0f}};
    for (const auto& c : cases)
    {
        m_device->SetMasterVolume(c.asked);
        EXPECT_FLOAT_EQ(m_device->GetMasterVolume(), c.stored) << c.asked;
        m_device->SetMusicVolume(c.asked);
        EXPECT_FLOAT_EQ(m_device->GetMusicVolume(), c.stored) << c.asked;
        m_device->SetSoundVolume(c.asked);
        EXPECT_FLOAT_EQ(m_device->GetSoundVolume(), c.stored) << c.asked;
    }
    ALfloat gain = -1.0f;
    m_device->SetMasterVolume(0.6f);
    // Muting sets the listener gain to 0 and leaves the stored master volume alone.
    m_device->SetMuted(true);
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.0f);
    // A volume set while muted is stored but not sent to the listener. Unmuting then applies the
    // latest value, 0.3, and not the 0.6 that was in force when muting began.
    m_device->SetMasterVolume(0.3f);
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.0f);
    EXPECT_FLOAT_EQ(m_device->GetMasterVolume(), 0.3f);
    m_device->SetMuted(false);
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.3f);
}

TEST_F(SNDDeviceTest, ChannelSettersReachTheSourceAsTheBackEndRulesSay)
{
    SNDSound* sound = NewSound(5.0f);
    const Vector3 at(1.0f, 2.0f, 3.0f);
    const int32_t handle = m_device->PlaySound(sound, 0.5f, false, 0.5f, 0.0f, 0, &at, nullptr, 1.0f, 2.0f);
    ASSERT_GE(handle, 0);
    const ALuint source = SourceOf(handle);
    // The value starts at -1, which none of the expected results equals, so a query that fails and
    // writes nothing cannot pass.
    auto sourcef = [source](ALenum parameter) {
        ALfloat value = -1.0f;
        alGetSourcef(source, parameter, &value);
        return value;
    };
    auto sourcei = [source](ALenum parameter) {
        ALint value = -1;
        alGetSourcei(source, parameter, &value);
        return value;
    };
    EXPECT_FLOAT_EQ(sourcef(AL_GAIN), 0.5f);
    EXPECT_FLOAT_EQ(sourcef(AL_REFERENCE_DISTANCE), 2.0f);
    // Each row makes one setter call and names the AL parameter that shows its effect. A pitch of
    // 0 is raised to 0.03125, as OpenAL wants a pitch above 0. A rolloff of 1e-6 counts as no
    // attenuation and makes the source relative to the listener, while 1e-5 already counts as real
    // attenuation.
    const struct
    {
        const char* what;
        void (*set)(SNDDevice*, int32_t);
        ALenum parameter;
        float expected;
        bool integer;
    } cases[] = {
        {"pitch 0", [](SNDDevice* d, int32_t h) { d->SetChannelPitch(h, 0.0f); }, AL_PITCH, 0.03125f, false},
        {"pitch 2", [](SNDDevice* d, int32_t h) { d->SetChannelPitch(h, 2.0f); }, AL_PITCH, 2.0f, false},
        {"rolloff 1e-6", [](SNDDevice* d, int32_t h) { d->SetChannelRolloffFactor(h, 1e-6f); }, AL_SOURCE_RELATIVE,
         1.0f, true},
        {"rolloff 1e-5", [](SNDDevice* d, int32_t h) { d->SetChannelRolloffFactor(h, 1e-5f); }, AL_SOURCE_RELATIVE,
         0.0f, true},
        {"sound volume", [](SNDDevice* d, int32_t h) { d->SetSoundChannelVolume(h, 0.8f); }, AL_GAIN, 0.8f, false},
        {"looping", [](SNDDevice* d, int32_t h) { d->SetChannelLooping(h, true); }, AL_LOOPING, 1.0f, true},
    };
    // The rows share one voice, so their order matters: the 1e-5 rolloff has to undo the relative
    // flag that the 1e-6 row just set.
    for (const auto& c : cases)
    {
        c.set(m_device, handle);
        EXPECT_FLOAT_EQ(c.integer ? static_cast<float>(sourcei(c.parameter)) : sourcef(c.parameter), c.expected)
            << c.what;
    }
    // Read after the rolloff rows, so it also shows that switching the relative flag on and off
    // keeps the position given at the start.
    ALfloat position[3] = {};
    alGetSource3f(source, AL_POSITION, &position[0], &position[1], &position[2]);
    EXPECT_FLOAT_EQ(position[2], 3.0f);

    // Without spatialisation a sound plays at the origin and placement is ignored.
    m_device->EnableSpatialization(false);
    const int32_t flat = m_device->PlaySound(sound, 1.0f, false, 0.5f, 0.0f, 0, &at, &at, 0.0f, 1.0f);
    ASSERT_GE(flat, 0);
    const ALuint flatSource = SourceOf(flat);
    alGetSource3f(flatSource, AL_POSITION, &position[0], &position[1], &position[2]);
    EXPECT_EQ(Vector3(position[0], position[1], position[2]), Vector3(0.0f, 0.0f, 0.0f));
    // Placement is ignored after the start too, not just in the play call: the position stays at
    // the origin and the rolloff stays 0 in spite of the 5 asked for.
    m_device->SetChannelPosition(flat, at);
    m_device->SetChannelRolloffFactor(flat, 5.0f);
    alGetSource3f(flatSource, AL_POSITION, &position[0], &position[1], &position[2]);
    EXPECT_EQ(Vector3(position[0], position[1], position[2]), Vector3(0.0f, 0.0f, 0.0f));
    ALfloat rolloff = -1.0f;
    alGetSourcef(flatSource, AL_ROLLOFF_FACTOR, &rolloff);
    EXPECT_FLOAT_EQ(rolloff, 0.0f);
}

TEST_F(SNDDeviceTest, PlaybackProgressIsClampedToTheBuffer)
{
    // A factor outside 0..1 set an AL_BYTE_OFFSET past the buffer.
    SNDSound* sound = NewSound(5.0f);
    const int32_t handle = Play(sound);
    ASSERT_GE(handle, 0);
    const ALuint source = SourceOf(handle);
    // Five seconds at 22050 frames of two bytes each, which is 220500 bytes.
    const ALint size = 5 * 22050 * 2;
    for (float factor : {-1.0f, 0.5f, 1.0f, 2.0f})
    {
        // AL keeps an error until it is read, so an older one is cleared here to make the next
        // check speak for the setter alone.
        alGetError();
        m_device->SetChannelPlaybackProgress(handle, factor);
        EXPECT_EQ(alGetError(), AL_NO_ERROR) << factor;
        ALint offset = -1;
        alGetSourcei(source, AL_BYTE_OFFSET, &offset);
        // The offset may fall up to 4096 bytes short of the asked place: for 0.5 it must be at
        // least 110250 - 4096 = 106154. For 1.0 and above it must stay below the size, since an
        // offset equal to the size is already outside the buffer.
        EXPECT_GE(offset, factor > 0.0f ? static_cast<ALint>(std::min(factor, 1.0f) * size) - 4096 : 0) << factor;
        EXPECT_LT(offset, size) << factor;
        const float progress = m_device->GetChannelPlaybackProgress(handle);
        EXPECT_GE(progress, 0.0f);
        EXPECT_LE(progress, 1.0f);
    }
}

TEST_F(SNDDeviceTest, SampleLoadTakesRawVAGWaveAndAUImagesAndNamesWhatItRefuses)
{
    CommandOracle::ScratchFolder scratch;
    const std::string wav = SoundFixture::Sox(scratch, "-n -r 22050 -c 1 -b 16", "a.wav", "synth 0.5 sine 440");
    const std::string au = SoundFixture::Sox(scratch, "-n -r 8000 -c 1 -b 16 -e signed", "a.au", "synth 0.25 sine 440");
    ASSERT_FALSE(wav.empty());
    ASSERT_FALSE(au.empty());
    const struct
    {
        const char* what;
        const std::string* image;
        float seconds;
    } images[] = {{"wav", &wav, 0.5f}, {"au", &au, 0.25f}};
    for (const auto& c : images)
    {
        uint32_t id = 0;
        // The false marks a file image, so channels and rate are passed as 0 and have to come from
        // its header. The raw loads further down pass true with real values.
        EXPECT_TRUE(m_device->SampleLoad(id, c.what, c.image->data(), static_cast<uint32_t>(c.image->size()), false,
                                         0, 0))
            << c.what;
        EXPECT_NE(id, 0u);
        EXPECT_NEAR(m_device->SampleGetLength(id), c.seconds, 1e-3f) << c.what;
        m_device->SampleFree(id);
    }

    // A VAG image: the header and an empty block, two blocks of data, then the end.
    std::string vag(64 + 3 * 16, '\0');
    std::memcpy(&vag[0], "VAGp", 4);
    vag[64] = 0x11;
    vag[64 + 16] = 0x02;
    // Offset 33 is the second byte of the third block, its flag byte, and this value ends the
    // sound there. That block therefore adds no samples.
    vag[64 + 33] = 7;
    // The first two bytes of a 16-byte block are control bytes, so data starts at 2. The remaining
    // 14 bytes hold two 4-bit samples each, 28 per block, and two blocks give the 56 samples
    // expected below.
    for (int i = 2; i < 16; ++i)
        vag[64 + i] = vag[64 + 16 + i] = 0x37;
    uint32_t id = 0;
    ASSERT_TRUE(m_device->SampleLoad(id, "vag", vag.data(), static_cast<uint32_t>(vag.size()), false, 0, 0));
    EXPECT_NEAR(m_device->SampleGetLength(id), 56.0f / 44100.0f, 1e-6f);
    m_device->SampleFree(id);

    LogCapture::Clear();
    // The explicit length of 4 is needed because the literal holds a zero byte, at which the
    // string would otherwise end. The leading 0xFF 0xFB is how an MPEG audio frame starts.
    const std::string mp3 = std::string("\xFF\xFB\x90\x00", 4) + std::string(400, '\0');
    EXPECT_FALSE(m_device->SampleLoad(id, "mp3", mp3.data(), static_cast<uint32_t>(mp3.size()), false, 0, 0));
    // The id still held the freed VAG sample, so a refused load has to overwrite it with 0 rather
    // than leave it as it was.
    EXPECT_EQ(id, 0u);
    const std::vector<std::string> warnings = LogCapture::Warnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "MP3 files not supported anymore. Use OGG Vorbis instead.");
    EXPECT_EQ(warnings[1].rfind("SND Driver Error : ", 0), 0u) << warnings[1];

    EXPECT_FALSE(m_device->SampleLoad(id, "null", nullptr, 10, false, 0, 0));
    EXPECT_FALSE(m_device->SampleLoad(id, "empty", wav.data(), 0, false, 0, 0));
    // Three bytes are fewer than the four-byte tag that tells the formats apart.
    EXPECT_FALSE(m_device->SampleLoad(id, "short", "RIF", 3, false, 0, 0));
}

TEST_F(SNDDeviceTest, HostileWaveAndAUImagesAreRefusedBeforeTheLoaderAndLeaveNoBufferName)
{
    // The loader read past these images, allocated their claimed lengths and
    // kept a buffer name on each refusal.
    for (const SoundFileBytes::Named& image : SoundFileBytes::HostileImages())
    {
        // The copy puts the image in a heap block of its own size. A std::string keeps a
        // terminator behind its data, which could hide a read one byte past the end from ASan.
        std::vector<uint8_t> bytes(image.bytes.begin(), image.bytes.end());
        const std::vector<ALuint> before = LiveBufferNames();
        LogCapture::Clear();
        // Starts at a non-zero value so that the 0 checked below must have been written by the
        // refusal.
        uint32_t id = 7;
        EXPECT_FALSE(m_device->SampleLoad(id, image.what, bytes.data(), static_cast<uint32_t>(bytes.size()), false, 0,
                                          0))
            << image.what;
        EXPECT_EQ(id, 0u) << image.what;
        EXPECT_EQ(LogCapture::Warnings(),
                  std::vector<std::string>{"SND Driver Error : The sound data was corrupt or truncated."})
            << image.what;
        EXPECT_EQ(LiveBufferNames(), before) << image.what;
    }

    // Past the check, a buffer OpenAL refuses to fill (a rate of 0) is
    // deleted again.
    const std::vector<ALuint> before = LiveBufferNames();
    // Raw data has no header to check, so this load gets as far as filling the buffer, after its
    // name has been generated.
    const std::vector<uint8_t> pcm(400, 0x10);
    uint32_t id = 7;
    EXPECT_FALSE(m_device->SampleLoad(id, "no rate", pcm.data(), static_cast<uint32_t>(pcm.size()), true, 1, 0));
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(LiveBufferNames(), before);
}

// Samples that are no whole number of frames were cut to whole frames and
// loaded (3 bytes of 16-bit mono became a one-frame blip).
TEST_F(SNDDeviceTest, FileImagesOfPartFramesWereCutInsteadOfRefused)
{
    using namespace SoundFileBytes;
    // Each image ends inside a frame. For example, 401 bytes of 16-bit mono are 200 frames and one
    // byte over, and 6 bytes of 16-bit stereo are one and a half frames of 4 bytes.
    const Named images[] = {
        {"3 bytes of 16-bit mono", MonoWave("abc")},
        {"401 bytes of 16-bit mono", MonoWave(std::string(401, '\x10'))},
        {"6 bytes of 16-bit stereo", Wave(Chunk("fmt ", Format(1, 2, 22050, 16)) + Chunk("data", "abcdef"))},
        {"an AU of 3 bytes of 16-bit mono", AU(24, 3, 3, 8000, 1, "abc")},
        {"an AU of 3 bytes of 8-bit stereo", AU(24, 3, 2, 8000, 2, "abc")},
    };
    for (const Named& image : images)
    {
        const std::vector<ALuint> before = LiveBufferNames();
        LogCapture::Clear();
        uint32_t id = 7;
        EXPECT_FALSE(m_device->SampleLoad(id, image.what, image.bytes.data(), static_cast<uint32_t>(image.bytes.size()),
                                          false, 0, 0))
            << image.what;
        EXPECT_EQ(id, 0u) << image.what;
        // The text differs from the one for corrupt or truncated images, so a part frame is
        // reported apart from a broken header.
        EXPECT_EQ(LogCapture::Warnings(),
                  std::vector<std::string>{"SND Driver Error : There was an error passing buffer data to AL."})
            << image.what;
        EXPECT_EQ(LiveBufferNames(), before) << image.what;
    }
    // Whole frames of the same kinds load.
    for (const std::string& image : {MonoWave("ab"), AU(24, 4, 3, 8000, 1, "abcd")})
    {
        uint32_t id = 0;
        EXPECT_TRUE(m_device->SampleLoad(id, "whole", image.data(), static_cast<uint32_t>(image.size()), false, 0, 0));
        m_device->SampleFree(id);
    }
}

TEST_F(SNDDeviceTest, WaveAndAUImagesTheLoaderTakesPassTheCheck)
{
    // Odd chunks with their pad bytes were refused: the walk read a header
    // at the pad byte.
    for (const SoundFileBytes::Named& image : SoundFileBytes::LoadableImages())
    {
        uint32_t id = 0;
        EXPECT_TRUE(m_device->SampleLoad(id, image.what, image.bytes.data(), static_cast<uint32_t>(image.bytes.size()),
                                         false, 0, 0))
            << image.what;
        EXPECT_GT(m_device->SampleGetLength(id), 0.0f) << image.what;
        m_device->SampleFree(id);
    }
}

TEST_F(SNDDeviceTest, AVAGImageWithATrailingPieceLoadsItsWholeBlocks)
{
    // The scratch was 8 x the image size in 32-bit arithmetic; it is now
    // exactly what the whole blocks decode to, so ASan shows any write past.
    std::vector<uint8_t> vag(64 + 3 * 16 + 9, 0x35);
    std::memcpy(vag.data(), "VAGp", 4);
    // Gives the three whole blocks a valid control byte and a clear flag byte, so none of them
    // ends the sound early. The 9 bytes after them keep the filler and are too few for a block.
    for (size_t block = 64; block < 64 + 3 * 16; block += 16)
    {
        vag[block] = 0x12;
        vag[block + 1] = 0;
    }
    uint32_t id = 0;
    ASSERT_TRUE(m_device->SampleLoad(id, "vag", vag.data(), static_cast<uint32_t>(vag.size()), false, 0, 0));
    // Three blocks of 28 samples make 84, so the trailing piece adds nothing. The header is filled
    // with 0x35 here and with zeros in the other VAG test, yet both lengths come out at 44100, so
    // the rate is not read from it. The tolerance is far below one sample.
    EXPECT_NEAR(m_device->SampleGetLength(id), 84.0f / 44100.0f, 1e-7f);
    m_device->SampleFree(id);
}

TEST_F(SNDDeviceTest, RawSamplesOfMoreThanTwoChannelsAreRefusedWithAWarning)
{
    // Decoded sounds of six channels were loaded as if stereo, interleaved wrongly.
    const std::vector<int16_t> pcm = SoundFixture::Tone(600, 6, 22050, 440.0, 0.5);
    const std::vector<ALuint> before = LiveBufferNames();
    uint32_t id = 7;
    EXPECT_FALSE(m_device->SampleLoad(id, "six", pcm.data(), static_cast<uint32_t>(pcm.size() * 2), true, 6, 22050));
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(LogCapture::Warnings(), std::vector<std::string>{"Too many audio channels (1 or 2 supported)"});
    EXPECT_EQ(LiveBufferNames(), before);
    for (uint32_t channels : {1u, 2u})
    {
        // The same 2400 bytes are 1200 samples, which makes 1200 frames in mono and 600 in stereo.
        // The length must halve with the second channel.
        ASSERT_TRUE(m_device->SampleLoad(id, "fits", pcm.data(), 2400, true, channels, 22050)) << channels;
        EXPECT_NEAR(m_device->SampleGetLength(id), 1200.0f / channels / 22050.0f, 1e-6f) << channels;
        m_device->SampleFree(id);
    }
}

namespace {

// A sound whose background decode never ends.
class StuckSound : public SNDSound
{
public:
    bool IsLoadingAsynchronously() const override { return true; }
    // Counts the polls and reports "not finished" each time, so a caller gets out of its wait just
    // by its own limit.
    bool UpdateAsynchronousLoading() override { return ++checks, false; }
    uint32_t checks = 0;
};

// Counts the calls it receives, including an Initialize that it then refuses, so a test can see
// which back ends were tried and which were shut down. The name is borrowed and must outlive the
// object.
class FakeBackend : public LumoX::AudioBackend
{
public:
    FakeBackend(const char* name, bool initializes) : m_name(name), m_initializes(initializes) {}
    const char* GetName() const override { return m_name; }
    bool Initialize() override { return ++initialized, m_initializes; }
    void Shutdown() override { ++shutDown; }
    int initialized = 0;
    int shutDown = 0;

private:
    const char* m_name;
    bool m_initializes;
};

// Offers a list of back ends that the test fills by hand. It does not own them, entries may be
// null, and the index is not checked, so callers must stay below the count.
class FakePlugin : public LumoX::Plugin
{
public:
    uint32_t GetVersion() const override { return kVersionAudioBackends; }
    void SetContentsDirectory(const char*) override {}
    LumoX::AIEngineAPI* GetEngineAPI() override { return nullptr; }
    uint32_t GetPackageCount() const override { return 0; }
    LumoX::AIPackage* GetPackageAt(uint32_t) const override { return nullptr; }
    uint32_t GetAudioBackendCount() const override { return static_cast<uint32_t>(backends.size()); }
    LumoX::AudioBackend* GetAudioBackendAt(uint32_t i) const override { return backends[i]; }
    std::vector<LumoX::AudioBackend*> backends;
};

} // namespace

TEST_F(SNDDeviceTest, PlaySoundGivesUpOnADecodeThatNeverEnds)
{
    // The wait had no bound: a stuck decoder hung the frame for ever.
    StuckSound* sound = Memory::New<StuckSound>(kMemCategorySounds);
    m_device->SetDecodeWaitLimit(5);
    EXPECT_EQ(Play(sound), -1);
    // A limit of 5 allows six polls, one more than its number, before the play is given up with a
    // single warning.
    EXPECT_EQ(sound->checks, 6u);
    ASSERT_EQ(LogCapture::Warnings().size(), 1u);
    // Made directly and not through the fixture's NewSound, so the test gives up its own
    // reference.
    sound->Release();
}

TEST_F(SNDDeviceTest, TheRegistryKeepsEightBackEndsAndTheFirstThatInitialises)
{
    FakeBackend refusing("refusing", false);
    // Held by pointer because the plugin keeps raw addresses, which must not move while this
    // vector grows.
    std::vector<std::unique_ptr<FakeBackend>> others;
    FakePlugin plugin;
    plugin.backends.push_back(&refusing);
    plugin.backends.push_back(nullptr);
    for (int i = 0; i < 8; ++i)
    {
        others.emplace_back(new FakeBackend(i == 0 ? "first" : (i == 7 ? "ninth" : "more"), true));
        plugin.backends.push_back(others.back().get());
    }
    // Ten entries are offered, one of them null. Among the non-null ones the refusing back end
    // comes first and the last is the ninth, one more than the registry holds. A back end that
    // fails to initialise therefore still takes up a place.
    EXPECT_TRUE(m_device->RegisterBackends(&plugin));
    EXPECT_EQ(m_device->GetSelectedBackend(), others[0].get()) << "the refusing one is not selected";
    EXPECT_EQ(refusing.initialized, 1);
    // Selection ends at the first back end that initialises, so later ones are registered without
    // being started.
    EXPECT_EQ(others[1]->initialized, 0);
    EXPECT_TRUE(Logged('W', "Failed to register audio backend: ninth"));
    EXPECT_TRUE(Logged('M', "Registered audio backend: first"));
    // An unknown name must leave the current selection in place rather than shut it down first.
    EXPECT_FALSE(m_device->SelectBackend("absent"));
    EXPECT_EQ(m_device->GetSelectedBackend(), others[0].get());
    // Several registered back ends share this name, and the first of them, others[1], is taken.
    // Switching also shuts down the one selected before.
    EXPECT_TRUE(m_device->SelectBackend("more"));
    EXPECT_EQ(others[0]->shutDown, 1);
    EXPECT_EQ(m_device->GetSelectedBackend(), others[1].get());
    // The device hands back the same raw pointers it was given, so it has to forget them before
    // the fakes go out of scope at the end of the test.
    m_device->UnregisterBackends();
    EXPECT_EQ(others[1]->shutDown, 1);
    EXPECT_EQ(m_device->GetSelectedBackend(), nullptr);
    EXPECT_EQ(m_device->GetBackendAt(0), nullptr);
}

// The library closes its device only from a current context with no error
// pending; otherwise the device stayed open and every later Init failed.
TEST_F(SNDDeviceTest, ShutdownClosesTheDeviceSoThatItStartsAgain)
{
    // Each row puts the device in an awkward state just before Shutdown. The second uses a source
    // name that does not exist, which makes AL record an error that nobody reads.
    const struct
    {
        const char* what;
        void (*before)(SNDDevice&);
    } cases[] = {
        {"while suspended", [](SNDDevice& device) { device.Suspend(true); }},
        {"with an error pending", [](SNDDevice&) { alSourcef(0xFFFFFF, AL_GAIN, 1.0f); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Cleared on each turn, or the success line of the first turn would satisfy the second.
        LogCapture::Clear();
        c.before(*m_device);
        m_device->Shutdown();
        EXPECT_TRUE(Logged('M', "OpenAL did successfully shut down."));
        EXPECT_FALSE(Logged('W', "OpenAL failed to shut down properly."));
        // A new Init is the real proof that the device was closed. It also gives the next turn a
        // running device, hence the assert.
        ASSERT_TRUE(m_device->Init());
        EXPECT_EQ(Backend().GetSourceCount(), 32u);
    }
}

// The device's music, movie and voice streams on the OpenAL back-end.
#include "SoundFixture.h"

#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Sound/OpenAL/AudioBackend_OpenAL.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "EngineCore/LowLevel/Sound/SNDStreamOutput.h"

#include <AL/al.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace Orrery::EngineCore;

namespace {

ALint BufferSize(uint32_t buffer)
{
    ALint size = -1;
    alGetBufferi(buffer, AL_SIZE, &size);
    return size;
}

ALint Queued(int32_t handle)
{
    ALint queued = -1;
    alGetSourcei(AudioBackend_OpenAL::GetInstance().GetSourceName(handle & 0xFF), AL_BUFFERS_QUEUED, &queued);
    return queued;
}

} // namespace

class SNDDeviceStreamsTest : public SoundFixture::DeviceTest
{
protected:
    void SetUp() override
    {
        // A run of its own, so warnings given once per run are given here.
        Log::Init();
        SoundFixture::DeviceTest::SetUp();
        m_music = Memory::New<SNDMusic>(kMemCategorySounds);
    }
    void TearDown() override
    {
        m_music->Release();
        SoundFixture::DeviceTest::TearDown();
    }

    void Frame() { m_device->Update(Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0)); }

    CommandOracle::ScratchFolder m_scratch;
    SNDMusic* m_music = nullptr;
};

TEST_F(SNDDeviceStreamsTest, AShortMusicQueuesItsPiecesThenStartsAgain)
{
    // 5000 stereo frames: 20000 bytes of PCM.
    const std::string ogg = SoundFixture::MakeOgg(m_scratch, 5000);
    ASSERT_FALSE(ogg.empty());
    uint32_t id = 0;
    ASSERT_TRUE(m_device->StreamOpen(id, "music", ogg.data(), static_cast<uint32_t>(ogg.size())));
    EXPECT_EQ(id, 1u);
    EXPECT_NEAR(m_device->StreamGetLength(id), 5000.0f / 44100.0f, 2e-3f);
    m_music->SetStreamID(id);
    const int32_t handle = m_device->PlayMusic(m_music, 1.0f, false, 0.5f, 0.0f);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(handle & 0xFF, 0);
    AudioBackend_OpenAL& backend = AudioBackend_OpenAL::GetInstance();
    const ALint sizes[] = {16384, 3616, 16384, 3616};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(BufferSize(backend.GetStreamBufferName(id, i)), sizes[i]) << i;
    EXPECT_EQ(Queued(handle), 16);

    // progress = (cursor of the playing buffer + offset) / total
    ALint before = 0, after = 0;
    const ALuint source = backend.GetSourceName(handle & 0xFF);
    alGetSourcei(source, AL_BYTE_OFFSET, &before);
    const float progress = m_device->GetChannelPlaybackProgress(handle);
    alGetSourcei(source, AL_BYTE_OFFSET, &after);
    EXPECT_GE(progress, before / 20000.0f);
    EXPECT_LE(progress, after / 20000.0f + 1e-6f);
    Frame();
    EXPECT_TRUE(m_device->IsChannelPlaying(handle));
    EXPECT_TRUE(m_device->StopChannel(handle));
    m_device->StreamClose(id);
    EXPECT_FLOAT_EQ(m_device->StreamGetLength(id), 0.0f);
}

// Where a music plays from, and reads from in the play's first moment: its
// end is its start (it loops), and so is a progress out of 0..1. A play at
// 1 used to find its reader at the end and queue nothing, so the position
// read the last play's stale queue (here its start at 0.5) until the next
// frame refilled from the start.
TEST_F(SNDDeviceStreamsTest, AMusicStartsWhereItsProgressSaysAndReadsSoAtOnce)
{
    const std::string ogg = SoundFixture::MakeOgg(m_scratch, 2 * 44100);
    ASSERT_FALSE(ogg.empty());
    uint32_t id = 0;
    ASSERT_TRUE(m_device->StreamOpen(id, "music", ogg.data(), static_cast<uint32_t>(ogg.size())));
    m_music->SetStreamID(id);
    const struct
    {
        float start;
        float reads;
    } cases[] = {{1.0f, 0.0f}, {1.5f, 0.0f}, {-0.5f, 0.0f}, {std::nanf(""), 0.0f}, {0.25f, 0.25f}};
    for (const auto& item : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << item.start);
        EXPECT_TRUE(m_device->StopChannel(m_device->PlayMusic(m_music, 1.0f, true, 0.5f, 0.5f)));
        const int32_t handle = m_device->PlayMusic(m_music, 1.0f, true, 0.5f, item.start);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(Queued(handle), 16);
        EXPECT_NEAR(m_device->GetChannelPlaybackProgress(handle), item.reads, 1e-4f);
        EXPECT_TRUE(m_device->StopChannel(handle));
    }
    m_device->StreamClose(id);
}

// A damaged page cuts one piece short; the music goes on past the damage
// and starts again only at its end (it used to start again at the damage,
// never playing what follows it).
TEST_F(SNDDeviceStreamsTest, AMusicGoesOnPastADamagedPage)
{
    const std::string clean = SoundFixture::MakeOgg(m_scratch, 176400, 1, 44100, "whitenoise");
    // The first page past a quarter of the file: early, so that a music
    // starting again there would show within the sixteen pieces queued.
    const size_t page = clean.find("OggS", clean.size() / 4);
    ASSERT_NE(page, std::string::npos);
    std::string damaged = clean;
    damaged[page + 40] ^= 0x5A;
    uint32_t id = 0;
    ASSERT_TRUE(m_device->StreamOpen(id, "music", damaged.data(), static_cast<uint32_t>(damaged.size())));
    m_music->SetStreamID(id);
    const int32_t handle = m_device->PlayMusic(m_music, 1.0f, false, 0.5f, 0.0f);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(Queued(handle), 16);
    uint32_t shortPieces = 0;
    for (uint32_t i = 0; i < 16; ++i)
        shortPieces += BufferSize(AudioBackend_OpenAL::GetInstance().GetStreamBufferName(id, i)) < 16384;
    EXPECT_EQ(shortPieces, 1u);
    EXPECT_TRUE(m_device->StopChannel(handle));
    m_device->StreamClose(id);
}

// A paused music used to be played again by its stream's next refill, so it
// never paused and its position read 0 while the song went on; the device's
// suspension (the application's pause) let it play on. Whoever pauses it,
// the channel's owner or the suspension, it stays paused while the mixer
// runs and frames refill, its position holds, and it goes on from there
// when that owner resumes it; the owner's pause outlasts a suspension. A
// starved music that nobody paused is still played again by its refill.
// Both readings of the position: the offset with the device clock, and the
// plain offset of a library without that clock.
TEST_F(SNDDeviceStreamsTest, APausedMusicStaysPausedUntilWhoPausedItResumesIt)
{
    ASSERT_TRUE(SoundFixture::HoldMixing(false));
    ALCdevice* device = SoundFixture::CurrentDevice();
    const std::string ogg = SoundFixture::MakeOgg(m_scratch, 4 * 44100);
    ASSERT_FALSE(ogg.empty());
    AudioBackend_OpenAL& backend = AudioBackend_OpenAL::GetInstance();
    ASSERT_TRUE(backend.HasSourceClock());
    const float kSeconds = 4.0f;
    // One mixer update is 1,024 samples (23 ms): a pause or a resume takes
    // effect at the next one.
    const float kStill = 0.030f / kSeconds, kUpdates = 0.050f / kSeconds;
    for (bool clock : {true, false})
    {
        SCOPED_TRACE(clock ? "offset with the device clock" : "plain offset");
        backend.UseSourceClock(clock);
        uint32_t id = 0;
        ASSERT_TRUE(m_device->StreamOpen(id, "music", ogg.data(), static_cast<uint32_t>(ogg.size())));
        m_music->SetStreamID(id);
        const int32_t handle = m_device->PlayMusic(m_music, 1.0f, false, 0.5f, 0.0f);
        ASSERT_GE(handle, 0);
        auto frame = [&] { Frame(); };
        ASSERT_TRUE(SoundFixture::WhileMixing(device, 0.2, frame));
        auto progress = [&] { return m_device->GetChannelPlaybackProgress(handle); };
        const float playing = progress();
        EXPECT_GT(playing, 0.1f / kSeconds);

        // The channel's owner.
        m_device->PauseChannel(handle, true);
        const float paused = progress();
        EXPECT_GE(paused, playing);
        ASSERT_TRUE(SoundFixture::WhileMixing(device, 0.3, [&] {
            Frame();
            EXPECT_TRUE(m_device->IsChannelPaused(handle));
            EXPECT_NEAR(progress(), paused, kStill);
        }));
        m_device->PauseChannel(handle, false);
        ASSERT_TRUE(SoundFixture::WhileMixing(device, 0.3, frame));
        EXPECT_FALSE(m_device->IsChannelPaused(handle));
        EXPECT_NEAR(progress() - paused, 0.3f / kSeconds, 0.1f / kSeconds);

        // The device's suspension: nothing plays or refills meanwhile.
        const float suspended = progress();
        m_device->Suspend(true);
        ASSERT_TRUE(SoundFixture::WhileMixing(device, 0.3, frame));
        m_device->Suspend(false);
        EXPECT_NEAR(progress(), suspended, kUpdates);
        ASSERT_TRUE(SoundFixture::WhileMixing(device, 0.3, frame));
        EXPECT_FALSE(m_device->IsChannelPaused(handle));
        EXPECT_NEAR(progress() - suspended, 0.3f / kSeconds, 0.1f / kSeconds);

        // The owner's pause through a suspension.
        m_device->PauseChannel(handle, true);
        const float held = progress();
        m_device->Suspend(true);
        ASSERT_TRUE(SoundFixture::WhileMixing(device, 0.1, frame));
        m_device->Suspend(false);
        ASSERT_TRUE(SoundFixture::WhileMixing(device, 0.2, [&] {
            Frame();
            EXPECT_TRUE(m_device->IsChannelPaused(handle));
            EXPECT_NEAR(progress(), held, kStill);
        }));
        m_device->PauseChannel(handle, false);
        ASSERT_TRUE(SoundFixture::WhileMixing(device, 0.2, frame));
        EXPECT_FALSE(m_device->IsChannelPaused(handle));
        EXPECT_GT(progress(), held + 0.1f / kSeconds);

        if (clock)
        {
            // Starved: without refills the queue runs out and the source
            // stops by itself; its position holds, and the next refill plays
            // it again.
            const ALuint source = backend.GetSourceName(handle & 0xFF);
            ALint state = AL_PLAYING;
            for (int step = 0; step < 1000 && state != AL_STOPPED; ++step)
            {
                usleep(10000);
                alGetSourcei(source, AL_SOURCE_STATE, &state);
            }
            ASSERT_EQ(state, AL_STOPPED) << "the queue did not run out in 10 s";
            const float starved = progress();
            EXPECT_GT(starved, held + 1.0f / kSeconds);
            Frame();
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            EXPECT_EQ(state, AL_PLAYING);
            EXPECT_NEAR(progress(), starved, kStill);
        }
        EXPECT_TRUE(m_device->StopChannel(handle));
        m_device->StreamClose(id);
    }
}

TEST_F(SNDDeviceStreamsTest, StreamsOpenOnlyOverOggImagesAndAtMostSixteen)
{
    const std::string ogg = SoundFixture::MakeOgg(m_scratch, 2000, 1, 22050);
    ASSERT_FALSE(ogg.empty());
    uint32_t id = 0;
    EXPECT_FALSE(m_device->StreamOpen(id, "short", "Ogg", 3));
    const std::string notOgg = "RIFF" + ogg.substr(4);
    EXPECT_FALSE(m_device->StreamOpen(id, "riff", notOgg.data(), static_cast<uint32_t>(notOgg.size())));
    const std::string broken = ogg.substr(0, 60);
    EXPECT_FALSE(m_device->StreamOpen(id, "cut", broken.data(), static_cast<uint32_t>(broken.size())));
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 16; ++i)
    {
        ASSERT_TRUE(m_device->StreamOpen(id, "music", ogg.data(), static_cast<uint32_t>(ogg.size()))) << i;
        EXPECT_EQ(id, i + 1) << "the refused ones used no slot";
        ids.push_back(id);
    }
    EXPECT_FALSE(m_device->StreamOpen(id, "17th", ogg.data(), static_cast<uint32_t>(ogg.size())));
    for (uint32_t opened : ids)
        m_device->StreamClose(opened);
}

TEST_F(SNDDeviceStreamsTest, AVorbisMusicOfSixChannelsIsRefusedWithAWarning)
{
    // It was streamed as if stereo, its samples interleaved wrongly.
    const std::string six = SoundFixture::MakeOgg(m_scratch, 2000, 6, 22050);
    const std::string two = SoundFixture::MakeOgg(m_scratch, 2000, 2, 22050);
    ASSERT_FALSE(six.empty());
    ASSERT_FALSE(two.empty());
    uint32_t id = 0;
    EXPECT_FALSE(m_device->StreamOpen(id, "six", six.data(), static_cast<uint32_t>(six.size())));
    EXPECT_EQ(LogCapture::Warnings(), std::vector<std::string>{"Too many audio channels (1 or 2 supported)"});
    ASSERT_TRUE(m_device->StreamOpen(id, "two", two.data(), static_cast<uint32_t>(two.size())));
    EXPECT_EQ(id, 1u) << "the refused one used no slot";
    m_device->StreamClose(id);
}

TEST_F(SNDDeviceStreamsTest, AMusicWithoutAStreamIsRefused)
{
    // Stream id 0 (its open failed) would have used slot -1.
    m_music->SetStreamID(0);
    EXPECT_EQ(m_device->PlayMusic(m_music, 1.0f, true, 0.5f, 0.0f), -1);
    m_music->SetStreamID(17);
    EXPECT_EQ(m_device->PlayMusic(m_music, 1.0f, true, 0.5f, 0.0f), -1);
    m_music->SetStreamID(3);
    EXPECT_EQ(m_device->PlayMusic(m_music, 1.0f, true, 0.5f, 0.0f), -1) << "an empty slot";
}

TEST_F(SNDDeviceStreamsTest, MovieSoundIsBufferedAsItArrivesAndTimedByWhatWasQueued)
{
    // The buffered time counted 16384 bytes per buffer whatever arrived.
    MOVMovie* movie = Memory::New<MOVMovie>(kMemCategoryMovies);
    EXPECT_FALSE(m_device->OpenMovieStream(movie)) << "no soundtrack";
    movie->SetHasSoundtrack(true);
    // Movies wait for their first use; this one plays from the start.
    movie->Play();
    ASSERT_TRUE(m_device->OpenMovieStream(movie));
    MOVMovie::AudioOutput& audio = movie->GetAudioOutput();
    auto deliver = [&audio](uint32_t bytes, uint8_t channels, uint32_t rate) {
        MutexLock lock(audio.mutex);
        std::vector<int16_t> pcm = SoundFixture::Tone(bytes / 2 / channels, channels, rate, 440.0, 0.3);
        audio.samples.AddData(bytes, pcm.data());
        audio.channels = channels;
        audio.rate = rate;
        audio.ready = true;
    };
    deliver(4000, 2, 22050);
    Frame();
    EXPECT_EQ(audio.samples.GetSize(), 0u) << "consumed";
    EXPECT_FALSE(audio.ready);
    deliver(1000, 2, 22050);
    Frame();
    AudioBackend_OpenAL& backend = AudioBackend_OpenAL::GetInstance();
    EXPECT_NEAR(backend.GetMovieStreamBufferedTime(movie), 5000.0f / (2 * 22050 * 2), 1e-6f);

    LogCapture::Clear();
    deliver(1200, 3, 22050);
    Frame();
    EXPECT_EQ(LogCapture::Warnings(), std::vector<std::string>{"Too many audio channels (1 or 2 supported)"});
    audio.rate = 0;
    EXPECT_FLOAT_EQ(backend.GetMovieStreamBufferedTime(movie), 0.0f);
    m_device->CloseMovieStream(movie);
    audio.rate = 22050;
    EXPECT_FLOAT_EQ(backend.GetMovieStreamBufferedTime(movie), 0.0f) << "closed";
    movie->Release();
}

// The channel's owner acting while the device is suspended (a native
// plug-in's pause event comes then) was refused: a pause was lost when the
// suspension ended, and so was a resume. Each now holds from its end.
TEST_F(SNDDeviceStreamsTest, WhatAMusicsOwnerDoesDuringASuspensionHoldsWhenItEnds)
{
    const std::string ogg = SoundFixture::MakeOgg(m_scratch, 44100);
    ASSERT_FALSE(ogg.empty());
    uint32_t id = 0;
    ASSERT_TRUE(m_device->StreamOpen(id, "music", ogg.data(), static_cast<uint32_t>(ogg.size())));
    m_music->SetStreamID(id);
    const int32_t handle = m_device->PlayMusic(m_music, 1.0f, false, 0.5f, 0.0f);
    ASSERT_GE(handle, 0);
    Frame();
    const ALuint source = AudioBackend_OpenAL::GetInstance().GetSourceName(handle & 0xFF);
    auto state = [source] {
        ALint value = AL_INITIAL;
        alGetSourcei(source, AL_SOURCE_STATE, &value);
        return value;
    };
    ASSERT_EQ(state(), AL_PLAYING);
    LogCapture::Clear();

    m_device->Suspend(true);
    m_device->PauseChannel(handle, true);
    m_device->Suspend(false);
    Frame();
    EXPECT_EQ(state(), AL_PAUSED) << "paused during the suspension";

    m_device->PauseChannel(handle, true);
    ASSERT_EQ(state(), AL_PAUSED);
    m_device->Suspend(true);
    m_device->PauseChannel(handle, false);
    m_device->Suspend(false);
    EXPECT_EQ(state(), AL_PLAYING) << "resumed during the suspension";
    EXPECT_EQ(LogCapture::Warnings(), std::vector<std::string>{});
    EXPECT_EQ(LogCapture::Texts('E'), std::vector<std::string>{});
    EXPECT_TRUE(m_device->StopChannel(handle));
    m_device->StreamClose(id);
}

// The device's suspension played again, when it ended, every source it had
// paused: a movie paused meanwhile (say in the application's pause event,
// before a frame could pause its sound) sounded until the next frame.
TEST_F(SNDDeviceStreamsTest, AMoviePausedWhileTheDeviceIsSuspendedStaysSilentWhenItResumes)
{
    MOVMovie* movie = Memory::New<MOVMovie>(kMemCategoryMovies);
    movie->SetHasSoundtrack(true);
    movie->Play();
    ASSERT_TRUE(m_device->OpenMovieStream(movie));
    MOVMovie::AudioOutput& audio = movie->GetAudioOutput();
    {
        MutexLock lock(audio.mutex);
        std::vector<int16_t> pcm = SoundFixture::Tone(22050, 2, 22050, 440.0, 0.3);
        audio.samples.AddData(static_cast<uint32_t>(pcm.size() * 2), pcm.data());
        audio.channels = 2;
        audio.rate = 22050;
        audio.ready = true;
    }
    Frame();
    AudioBackend_OpenAL& backend = AudioBackend_OpenAL::GetInstance();
    auto playing = [&backend] {
        int count = 0;
        for (uint32_t i = 0; i < AudioBackend_OpenAL::kMaxSources; ++i)
        {
            ALint state = AL_INITIAL;
            if (const uint32_t name = backend.GetSourceName(static_cast<int32_t>(i)))
                alGetSourcei(name, AL_SOURCE_STATE, &state);
            count += state == AL_PLAYING;
        }
        return count;
    };
    ASSERT_EQ(playing(), 1) << "the movie's sound";
    for (bool pause : {false, true})
    {
        SCOPED_TRACE(pause ? "paused while suspended" : "left playing");
        m_device->Suspend(true);
        if (pause)
            movie->Pause();
        m_device->Suspend(false);
        EXPECT_EQ(playing(), pause ? 0 : 1);
        Frame();
        EXPECT_EQ(playing(), pause ? 0 : 1);
    }
    movie->Play();
    Frame();
    EXPECT_EQ(playing(), 1) << "the movie's own resume";
    m_device->CloseMovieStream(movie);
    movie->Release();
}

TEST_F(SNDDeviceStreamsTest, VoiceStreamsOpenAndCloseSafelyWhileFramesRefill)
{
    // Voice streams were opened and closed beside the frame's walk of the
    // stream table without the back-end mutex.
    SNDStreamOutput voice;
    voice.rate = 22050;
    voice.channels = 1;
    ASSERT_TRUE(m_device->OpenVoiceStream(&voice));
    {
        MutexLock lock(voice.mutex);
        std::vector<int16_t> pcm = SoundFixture::Tone(441, 1, 22050, 440.0, 0.3);
        voice.output.AddData(static_cast<uint32_t>(pcm.size() * 2), pcm.data());
    }
    Frame();
    EXPECT_EQ(voice.output.GetSize(), 0u);
    m_device->CloseVoiceStream(&voice);

    std::atomic<bool> done{false};
    std::thread converter([&] {
        for (int i = 0; i < 300; ++i)
        {
            SNDStreamOutput other;
            other.rate = 11025;
            other.channels = 2;
            if (m_device->OpenVoiceStream(&other))
                m_device->CloseVoiceStream(&other);
        }
        done = true;
    });
    while (!done)
        Frame();
    converter.join();
    uint32_t id = 0;
    const std::string ogg = SoundFixture::MakeOgg(m_scratch, 1000, 1, 22050);
    ASSERT_TRUE(m_device->StreamOpen(id, "after", ogg.data(), static_cast<uint32_t>(ogg.size())));
    EXPECT_EQ(id, 1u) << "every voice slot was freed";
    m_device->StreamClose(id);
}

// ---------------------------------------------------------------------------
// Voice streams and the converter thread

namespace {

std::vector<uint8_t> Bytes(Buffer& buffer)
{
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

std::vector<int16_t> Samples(Buffer& buffer)
{
    std::vector<int16_t> samples(buffer.GetSize() / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), buffer.GetData(), samples.size() * 2);
    return samples;
}

void Append(SNDStream& stream, const void* bytes, size_t count)
{
    stream.LockInput();
    stream.DropConvertedInput();
    stream.GetInput().AddData(static_cast<uint32_t>(count), bytes);
    stream.UnlockInput();
}

// The ADPCM a diffusion stream makes of the samples, block after block as
// the network code takes them; the samples arrive all at once, or in pieces
// of `piece` samples as the microphone hands them over.
std::vector<uint8_t> EncodeADPCM(const std::vector<int16_t>& samples, uint16_t rate, size_t piece = 0)
{
    SNDStream stream;
    stream.SetRoleFlags(SNDStream::kRoleEncode);
    stream.SetChannelCount(1);
    stream.SetRate(rate);
    stream.SetQuality(0.1f);
    EXPECT_TRUE(stream.OpenEncoder());
    std::vector<uint8_t> encoded;
    for (size_t at = 0; at < samples.size();)
    {
        const size_t count = piece ? std::min(piece, samples.size() - at) : samples.size();
        Append(stream, samples.data() + at, count * 2);
        at += count;
        for (uint32_t consumed = ~0u; consumed != stream.GetConsumedInput();)
        {
            consumed = stream.GetConsumedInput();
            stream.Encode();
            const std::vector<uint8_t> block = Bytes(stream.GetOutput());
            encoded.insert(encoded.end(), block.begin(), block.end());
            stream.ConsumeOutput(stream.GetOutput().GetSize());
        }
    }
    return encoded;
}

// What an incoming stream decodes of the bytes, in steps of `seconds`.
std::vector<int16_t> DecodeADPCM(const std::vector<uint8_t>& bytes, uint16_t rate, float seconds = 0.05f)
{
    SNDStream stream;
    stream.SetRoleFlags(SNDStream::kRoleDecode);
    stream.SetChannelCount(1);
    stream.SetRate(rate);
    EXPECT_TRUE(stream.OpenDecoder());
    EXPECT_EQ(stream.GetCodec(), SNDStream::kCodecADPCM);
    Append(stream, bytes.data(), bytes.size());
    stream.Decode();
    for (uint32_t consumed = ~0u; consumed != stream.GetConsumedInput();)
    {
        consumed = stream.GetConsumedInput();
        stream.AdvanceClock(seconds);
        stream.Decode();
    }
    return Samples(stream.GetOutput());
}

SNDStream* NewIncoming(uint16_t rate, uint8_t channels, const std::vector<uint8_t>& adpcm)
{
    SNDStream* stream = Memory::New<SNDStream>(kMemCategorySounds);
    stream->SetRoleFlags(SNDStream::kRolesIncoming);
    stream->SetChannelCount(channels);
    stream->SetRate(rate);
    Append(*stream, adpcm.data(), adpcm.size());
    return stream;
}

} // namespace

TEST_F(SNDDeviceStreamsTest, ADPCMKeepsASineAboveItsNoiseFloorWithAHeaderEvery256Bytes)
{
    const std::vector<int16_t> sine = SoundFixture::Tone(22050, 1, 11025, 440.0, 0.5);
    const std::vector<uint8_t> encoded = EncodeADPCM(sine, 11025);
    // Blocks of 2 ^ k bytes of input, 4 bits a sample, a 4-byte header
    // before every 256 data bytes.
    ASSERT_GE(encoded.size(), 10000u);
    for (size_t at = 0; at < encoded.size(); at += 260)
        EXPECT_EQ(encoded[at], 'U') << at;
    const std::vector<int16_t> decoded = DecodeADPCM(encoded, 11025);
    ASSERT_GE(decoded.size(), 18000u);
    EXPECT_GT(SoundFixture::SignalToNoise(sine, decoded), 20.0);
}

// Two tones peaking at 0.08 together, captured at 22,050 and 44,100 Hz,
// came out with bursts of 1,024 samples of a clipped wave at full scale:
// a decoding pass that ended right after a header took the next data byte
// for a header again whenever that byte read as the header mark. Decoded in
// passes of any size, the voice is what it is decoded at once, and no
// louder than what was captured.
TEST_F(SNDDeviceStreamsTest, APassEndingAfterAHeaderDoesNotTakeTheNextDataByteForAHeader)
{
    for (uint16_t rate : {22050, 44100})
    {
        SCOPED_TRACE(rate);
        std::vector<int16_t> captured = SoundFixture::Tone(rate * 2, 1, rate, 1100.0, 0.04);
        const std::vector<int16_t> second = SoundFixture::Tone(rate * 2, 1, rate, 1650.0, 0.04);
        int capturedPeak = 0;
        for (size_t i = 0; i < captured.size(); ++i)
        {
            captured[i] = static_cast<int16_t>(captured[i] + second[i]);
            capturedPeak = std::max(capturedPeak, std::abs(int(captured[i])));
        }
        // As the microphone hands it over.
        const std::vector<uint8_t> encoded = EncodeADPCM(captured, rate, 1024);
        const std::vector<int16_t> atOnce = DecodeADPCM(encoded, rate);
        ASSERT_GT(atOnce.size(), size_t(rate));
        for (float samples = 20.5f; samples < 1100.0f; samples += 37.0f)
        {
            const std::vector<int16_t> decoded = DecodeADPCM(encoded, rate, samples / rate);
            ASSERT_GT(decoded.size(), size_t(rate)) << samples;
            size_t differing = 0;
            int peak = 0;
            for (size_t i = 0; i < std::min(decoded.size(), atOnce.size()); ++i)
            {
                differing += decoded[i] != atOnce[i];
                peak = std::max(peak, std::abs(int(decoded[i])));
            }
            EXPECT_EQ(differing, 0u) << "passes of " << samples << " samples";
            EXPECT_LT(peak, capturedPeak) << "passes of " << samples << " samples";
        }
    }
}

TEST_F(SNDDeviceStreamsTest, ABlockHoldingTheLowestSampleKeepsTheEncoderGainPositive)
{
    std::vector<int16_t> samples = SoundFixture::Tone(4096, 1, 11025, 440.0, 0.5);
    samples[100] = -32768;
    SNDStream stream;
    stream.SetRoleFlags(SNDStream::kRoleEncode);
    stream.SetChannelCount(1);
    stream.SetRate(11025);
    stream.SetQuality(0.1f);
    ASSERT_TRUE(stream.OpenEncoder());
    Append(stream, samples.data(), samples.size() * 2);
    stream.Encode();
    EXPECT_GT(stream.GetEncoderGain(), 0x10000 / 2);
    EXPECT_LT(stream.GetEncoderGain(), 0x10000);
}

TEST_F(SNDDeviceStreamsTest, ByteThatIsNotAHeaderMarkAtAHeaderPositionIsData)
{
    // The headers repeat the decoder's own state: without them the same
    // samples come out, as long as no data byte there reads "U".
    const std::vector<uint8_t> encoded = EncodeADPCM(SoundFixture::Tone(8192, 1, 11025, 300.0, 0.4), 11025);
    std::vector<uint8_t> bare;
    for (size_t at = 0; at < encoded.size(); at += 260)
    {
        ASSERT_EQ(encoded[at], 'U');
        const size_t end = std::min(encoded.size(), at + 260);
        bare.insert(bare.end(), encoded.begin() + at + 4, encoded.begin() + end);
    }
    for (size_t at = 0; at < bare.size(); at += 256)
        ASSERT_NE(bare[at], 'U') << at;
    const std::vector<int16_t> withHeaders = DecodeADPCM(encoded, 11025);
    const std::vector<int16_t> without = DecodeADPCM(bare, 11025);
    ASSERT_GE(without.size(), 6000u);
    ASSERT_GE(withHeaders.size(), without.size());
    EXPECT_TRUE(std::equal(without.begin(), without.end(), withHeaders.begin()));
}

TEST_F(SNDDeviceStreamsTest, TheEncoderWaitsForMoreThanAnEighthSecondAndEncodesPowerOfTwoBlocks)
{
    SNDStream stream;
    stream.SetRoleFlags(SNDStream::kRoleEncode);
    stream.SetChannelCount(1);
    stream.SetRate(11025);
    EXPECT_FALSE(stream.OpenEncoder()) << "no quality";
    stream.SetQuality(0.1f);
    ASSERT_TRUE(stream.OpenEncoder());
    const std::vector<int16_t> samples = SoundFixture::Tone(1500, 1, 11025, 440.0, 0.5);
    // 1000 bytes: P = 512, not above 11025 / 8.
    Append(stream, samples.data(), 1000);
    stream.Encode();
    EXPECT_EQ(stream.GetConsumedInput(), 0u);
    EXPECT_EQ(stream.GetOutput().GetSize(), 0u);
    // 3000 bytes: P = 2048, 1024 samples in 512 bytes behind two headers.
    Append(stream, reinterpret_cast<const uint8_t*>(samples.data()) + 1000, 2000);
    stream.Encode();
    EXPECT_EQ(stream.GetConsumedInput(), 2048u);
    EXPECT_EQ(stream.GetOutput().GetSize(), 520u);
    // Nothing more while the network code has not taken the block.
    Append(stream, samples.data(), 2000);
    stream.Encode();
    EXPECT_EQ(stream.GetConsumedInput(), 0u) << "dropped before appending";
    EXPECT_EQ(stream.GetOutput().GetSize(), 520u);
}

// Mono streams at the first stream's rate share the stereo voice output, at
// their gains; a stream at another rate plays on its own voice stream, which
// is closed when it is removed.
TEST_F(SNDDeviceStreamsTest, MonoStreamsOfOneRateMixAndAnotherRatePlaysOnItsOwn)
{
    SNDConverterThread& converter = m_device->GetConverterThread();
    converter.SetAutoStart(false);
    const std::vector<int16_t> toneA = SoundFixture::Tone(11025, 1, 22050, 440.0, 0.6);
    const std::vector<int16_t> toneB = SoundFixture::Tone(11025, 1, 22050, 660.0, 0.6);
    const std::vector<uint8_t> a = EncodeADPCM(toneA, 22050), b = EncodeADPCM(toneB, 22050);
    SNDStream* first = NewIncoming(22050, 1, a);
    SNDStream* second = NewIncoming(22050, 1, b);
    SNDStream* third = NewIncoming(11025, 1, EncodeADPCM(SoundFixture::Tone(5000, 1, 11025, 440.0, 0.5), 11025));
    SNDStream* stereo = NewIncoming(22050, 2, a);
    first->SetGains(SNDStream::kFullGain, SNDStream::kFullGain / 2);
    for (SNDStream* stream : {first, second, third, stereo})
        ASSERT_TRUE(m_device->AddStream(stream));
    EXPECT_EQ(converter.GetMixedStreamCount(), 2u);
    for (SNDStream* stream : {first, second})
        EXPECT_EQ(stream->GetRoleFlags(), SNDStream::kRolesIncoming);
    for (SNDStream* stream : {third, stereo})
    {
        EXPECT_EQ(stream->GetRoleFlags(), SNDStream::kRoleDecode);
        EXPECT_TRUE(stream->PlaysOnItsOwn());
    }
    for (int pass = 0; pass < 20; ++pass)
        converter.RunPass(0.05f);

    const std::vector<int16_t> decodedA = DecodeADPCM(a, 22050), decodedB = DecodeADPCM(b, 22050);
    const std::vector<int16_t> mixed = Samples(converter.GetVoiceOutput().output);
    EXPECT_EQ(converter.GetVoiceOutput().rate, 22050);
    EXPECT_EQ(converter.GetVoiceOutput().channels, 2);
    ASSERT_GE(mixed.size() / 2, 8000u);
    for (size_t i = 0; i < mixed.size() / 2; ++i)
    {
        const int32_t left = std::clamp<int32_t>(decodedA[i] + decodedB[i], -32768, 32767);
        const int32_t right = std::clamp<int32_t>((decodedA[i] * 32768 >> 16) + decodedB[i], -32768, 32767);
        ASSERT_EQ(mixed[2 * i], left) << i;
        ASSERT_EQ(mixed[2 * i + 1], right) << i;
    }

    // The stream on its own is played from its output block by the frame.
    EXPECT_GT(third->GetOutput().GetSize(), 0u);
    Frame();
    EXPECT_EQ(third->GetOutput().GetSize(), 0u);
    for (SNDStream* stream : {first, second, third, stereo})
    {
        m_device->RemoveStream(stream);
        EXPECT_FALSE(converter.IsListed(stream));
        EXPECT_TRUE(stream->GetStateFlags() & SNDStream::kStateClosed);
        Memory::Delete(stream);
    }
    EXPECT_EQ(converter.GetMixedStreamCount(), 0u);
    uint32_t id = 0;
    const std::string ogg = SoundFixture::MakeOgg(m_scratch, 1000, 1, 22050);
    ASSERT_TRUE(m_device->StreamOpen(id, "after", ogg.data(), static_cast<uint32_t>(ogg.size())));
    EXPECT_EQ(id, 1u) << "the removed streams' voice streams were closed";
    m_device->StreamClose(id);
}

// Opposite signs cancel, loud ones saturate, a silent stream leaves the
// other's samples, and a stream at gain 0 is consumed but never heard.
TEST_F(SNDDeviceStreamsTest, MixedSamplesAddSignedWithinSixteenBits)
{
    const std::vector<int16_t> tone = SoundFixture::Tone(8192, 1, 22050, 440.0, 0.8);
    std::vector<int16_t> negated(tone.size());
    for (size_t i = 0; i < tone.size(); ++i)
        negated[i] = static_cast<int16_t>(-tone[i]);
    // Silence, then loud enough to be mixable.
    std::vector<int16_t> late(tone.size(), 0);
    for (size_t i = 6000; i < late.size(); ++i)
        late[i] = tone[i];
    const struct
    {
        const char* name;
        std::vector<int16_t> other;
        uint32_t otherGain;
    } cases[] = {
        {"opposite", negated, SNDStream::kFullGain},
        {"same", tone, SNDStream::kFullGain},
        {"silent then loud", late, SNDStream::kFullGain},
        {"gain 0", tone, 0},
    };
    const std::vector<uint8_t> a = EncodeADPCM(tone, 22050);
    const std::vector<int16_t> decodedA = DecodeADPCM(a, 22050);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SNDConverterThread converter(*m_device);
        converter.SetAutoStart(false);
        const std::vector<uint8_t> b = EncodeADPCM(c.other, 22050);
        const std::vector<int16_t> decodedB = DecodeADPCM(b, 22050);
        SNDStream* first = NewIncoming(22050, 1, a);
        SNDStream* second = NewIncoming(22050, 1, b);
        second->SetGains(c.otherGain, c.otherGain);
        ASSERT_TRUE(converter.AddStream(first));
        ASSERT_TRUE(converter.AddStream(second));
        for (int pass = 0; pass < 20; ++pass)
            converter.RunPass(0.05f);
        const std::vector<int16_t> mixed = Samples(converter.GetVoiceOutput().output);
        ASSERT_GE(mixed.size() / 2, 5000u);
        for (size_t i = 0; i < mixed.size() / 2; ++i)
        {
            const int32_t heard = c.otherGain ? decodedB[i] : 0;
            ASSERT_EQ(mixed[2 * i], std::clamp<int32_t>(decodedA[i] + heard, -32768, 32767)) << i;
        }
        EXPECT_EQ(second->GetOutput().GetSize(), first->GetOutput().GetSize()) << "consumed alike";
        converter.RemoveStream(first);
        converter.RemoveStream(second);
        Memory::Delete(first);
        Memory::Delete(second);
    }
}

// Decoded and mixed voice that no back-end took (a channel count it refuses,
// no frame taking the mix) grew by every pass, copied whole each time.
TEST_F(SNDDeviceStreamsTest, VoiceNobodyTakesIsHeldToTwoSeconds)
{
    const uint16_t rate = 8000;
    const std::vector<uint8_t> speech = EncodeADPCM(SoundFixture::Tone(rate * 10, 1, rate, 440.0, 0.8), rate);
    SNDConverterThread converter(*m_device);
    converter.SetAutoStart(false);
    SNDStream* mixed = NewIncoming(rate, 1, speech);
    SNDStream* refused = NewIncoming(rate, 3, speech);
    ASSERT_TRUE(converter.AddStream(mixed));
    ASSERT_TRUE(converter.AddStream(refused));
    for (int pass = 0; pass < 200; ++pass)
        converter.RunPass(0.05f);
    const uint32_t held = rate * 2 * SNDStream::kMaxHeldSeconds;
    EXPECT_GT(converter.GetVoiceOutput().output.GetSize(), held);
    EXPECT_LE(converter.GetVoiceOutput().output.GetSize(), 2 * held + rate / 5);
    EXPECT_LE(converter.GetVoiceOutput().output.GetCapacity(), 4 * held + rate / 5) << "grown only for room";
    EXPECT_GT(refused->GetOutput().GetSize(), held / 2);
    EXPECT_LE(refused->GetOutput().GetSize(), held + rate / 5);
    converter.RemoveStream(mixed);
    converter.RemoveStream(refused);
    Memory::Delete(mixed);
    Memory::Delete(refused);
}

namespace {

// The bytes an append moved of what the input already held, seen from
// outside: a new block copies what was held, and bringing the waiting bytes
// to the front copies them.
struct InputWork
{
    uint64_t appended = 0;
    uint64_t moved = 0;
    uint64_t largestMove = 0;
    // Bytes cut from the input's front so far: the input's offset in all
    // that was appended.
    uint64_t base = 0;
};

uint32_t AddCounted(SNDStream& stream, const uint8_t* bytes, uint32_t count, InputWork& work)
{
    stream.LockInput();
    const uint32_t size = stream.GetInput().GetSize(), capacity = stream.GetInput().GetCapacity();
    const uint32_t consumed = stream.GetConsumedInput();
    stream.UnlockInput();
    const uint32_t dropped = stream.AddInput(bytes, count);
    stream.LockInput();
    const bool cut = stream.GetInput().GetSize() < size + count;
    uint64_t moved = cut ? size - consumed : 0;
    if (stream.GetInput().GetCapacity() != capacity)
        moved += cut ? size - consumed : size;
    stream.UnlockInput();
    work.base += cut ? consumed : 0;
    work.appended += count;
    work.moved += moved;
    work.largestMove = std::max(work.largestMove, moved);
    return dropped;
}

// What an incoming stream decodes of the bytes, taken as it comes (what
// nobody takes is held to two seconds).
std::vector<int16_t> DecodeTaken(const std::vector<uint8_t>& bytes, uint16_t rate)
{
    SNDStream stream;
    stream.SetRoleFlags(SNDStream::kRoleDecode);
    stream.SetChannelCount(1);
    stream.SetRate(rate);
    EXPECT_TRUE(stream.OpenDecoder());
    Append(stream, bytes.data(), bytes.size());
    stream.Decode();
    std::vector<int16_t> decoded;
    for (uint32_t consumed = ~0u; consumed != stream.GetConsumedInput();)
    {
        consumed = stream.GetConsumedInput();
        stream.AdvanceClock(0.05f);
        stream.Decode();
        const std::vector<int16_t> step = Samples(stream.GetOutput());
        decoded.insert(decoded.end(), step.begin(), step.end());
        stream.ConsumeOutput(stream.GetOutput().GetSize());
    }
    return decoded;
}

uint32_t Waiting(SNDStream& stream)
{
    stream.LockInput();
    const uint32_t waiting = stream.GetInput().GetSize() - stream.GetConsumedInput();
    stream.UnlockInput();
    return waiting;
}

} // namespace

// Voice received ten times faster than it plays (a peer that sends faster
// than real time, or a backlog let go at once) grew the player without
// bound, every append copying the whole input (grown to the exact size) and
// every drop of the converted bytes moving the rest: frames near 0.9 s. Now
// an append costs its own size whatever waits, at most 1 s of voice waits,
// and what is dropped past it is counted and said once; the decoder goes on
// from the header where the drop stopped, as the whole stream decodes.
TEST_F(SNDDeviceStreamsTest, VoiceFasterThanItPlaysWaitsOneSecondAtTheCostOfEachChunk)
{
    for (uint16_t rate : {8000, 22050})
    {
        SCOPED_TRACE(rate);
        LogCapture::Clear();
        const std::vector<uint8_t> speech =
            EncodeADPCM(SoundFixture::Tone(rate * 30, 1, rate, 440.0, 0.5), rate, 1024);
        const std::vector<int16_t> whole = DecodeTaken(speech, rate);
        ASSERT_GE(whole.size(), rate * 29u);
        SNDStream stream;
        stream.SetRoleFlags(SNDStream::kRolesIncoming);
        stream.SetChannelCount(1);
        stream.SetRate(rate);
        ASSERT_TRUE(stream.OpenDecoder());
        // One second of ADPCM: half a byte a sample and a header a block.
        const uint32_t limit = stream.GetMaxWaitingInput();
        EXPECT_GE(limit, rate / 2u);
        EXPECT_LE(limit, rate / 2u + 4 * (rate / 512u + 1));

        // A tenth of a second of voice a chunk, 10 ms of playing between.
        const uint32_t chunk = rate / 20 + 7;
        InputWork work;
        uint64_t decodedBytes = 0, drops = 0;
        size_t expected = 0; // where in the whole stream's samples decoding is
        uint32_t worstWaiting = 0, mismatches = 0;
        for (uint32_t at = 0; at < speech.size(); at += chunk)
        {
            const uint32_t count = std::min<uint32_t>(chunk, static_cast<uint32_t>(speech.size()) - at);
            if (AddCounted(stream, speech.data() + at, count, work))
            {
                ++drops;
                // A drop stops where a header stands: the decoder goes on
                // from the state it gives.
                const uint64_t landing = work.base + stream.GetConsumedInput();
                EXPECT_EQ(landing % 260, 0u) << at;
                expected = static_cast<size_t>(landing / 260 * 512);
            }
            worstWaiting = std::max(worstWaiting, Waiting(stream));
            const uint32_t before = stream.GetConsumedInput();
            stream.AdvanceClock(0.01f);
            stream.Decode();
            decodedBytes += stream.GetConsumedInput() - before;
            stream.LockOutput();
            const std::vector<int16_t> decoded = Samples(stream.GetOutput());
            stream.ConsumeOutput(stream.GetOutput().GetSize());
            stream.UnlockOutput();
            for (int16_t sample : decoded)
                mismatches += expected >= whole.size() || whole[expected++] != sample;
        }
        EXPECT_LE(worstWaiting, limit);
        EXPECT_EQ(mismatches, 0u);
        EXPECT_GT(drops, 10u);
        // Everything appended was decoded, dropped or waits.
        EXPECT_EQ(work.appended, decodedBytes + stream.GetDroppedInput() + Waiting(stream));
        EXPECT_GT(stream.GetDroppedInput(), speech.size() / 2);
        // The cost of a chunk, whatever waits: what moves, in all, is at most
        // twice what came, and never more than the delay's bytes at once.
        EXPECT_LE(work.moved, 2 * work.appended);
        EXPECT_LE(work.largestMove, 2u * limit);

        auto dropLines = [] {
            int lines = 0;
            for (const std::string& line : LogCapture::Warnings())
                lines += line.find("dropped") != std::string::npos;
            return lines;
        };
        EXPECT_EQ(dropLines(), 1) << "said once, not every chunk";
        stream.Close();
        EXPECT_EQ(dropLines(), 2) << "and the total at the end";
        EXPECT_TRUE(LogCapture::Contains('W', std::to_string(stream.GetDroppedInput()) + " bytes"));
    }
}

// The microphone's diffusion stream, whose blocks nobody took, kept every
// captured byte: it too keeps one second (16-bit samples) and counts the
// rest.
TEST_F(SNDDeviceStreamsTest, CapturedVoiceNobodyTakesWaitsOneSecond)
{
    const uint16_t rate = 8000;
    SNDStream stream;
    stream.SetRoleFlags(SNDStream::kRoleEncode);
    stream.SetChannelCount(1);
    stream.SetRate(rate);
    stream.SetQuality(0.1f);
    ASSERT_TRUE(stream.OpenEncoder());
    EXPECT_EQ(stream.GetMaxWaitingInput(), rate * 2u);
    const std::vector<int16_t> captured = SoundFixture::Tone(rate * 10, 1, rate, 440.0, 0.5);
    InputWork work;
    uint32_t worstWaiting = 0;
    uint64_t encodedBytes = 0;
    for (size_t at = 0; at < captured.size(); at += 801)
    {
        const size_t count = std::min<size_t>(801, captured.size() - at);
        AddCounted(stream, reinterpret_cast<const uint8_t*>(captured.data() + at), static_cast<uint32_t>(count * 2),
                   work);
        const uint32_t before = stream.GetConsumedInput();
        stream.Encode();
        encodedBytes += stream.GetConsumedInput() - before;
        worstWaiting = std::max(worstWaiting, Waiting(stream));
    }
    EXPECT_LE(worstWaiting, rate * 2u);
    EXPECT_EQ(work.appended, encodedBytes + stream.GetDroppedInput() + Waiting(stream));
    EXPECT_GE(stream.GetDroppedInput(), rate * 2u * 8);
    EXPECT_EQ(stream.GetDroppedInput() % 2, 0u) << "whole samples";
    EXPECT_LE(work.moved, 2 * work.appended);
}

// The thread ends after a pass that found no stream; one added while it
// ends is still converted.
TEST_F(SNDDeviceStreamsTest, AStreamAddedDuringTheLastPassIsConverted)
{
    struct Late
    {
        SNDDevice* device;
        SNDStream* stream;
        std::atomic<bool> added{false};
    } late{m_device, NewIncoming(22050, 1, EncodeADPCM(SoundFixture::Tone(8192, 1, 22050, 440.0, 0.5), 22050))};
    SNDConverterThread& converter = m_device->GetConverterThread();
    converter.SetEndOfPassesHook(
        [](void* context) {
            Late& late = *static_cast<Late*>(context);
            if (!late.added.exchange(true))
                late.device->AddStream(late.stream);
        },
        &late);
    SNDStream* first = NewIncoming(22050, 1, {});
    ASSERT_TRUE(m_device->AddStream(first));
    m_device->RemoveStream(first);
    Memory::Delete(first);
    auto consumed = [&late] {
        late.stream->LockInput();
        const uint32_t bytes = late.stream->GetConsumedInput();
        late.stream->UnlockInput();
        return bytes;
    };
    // Generous bound: the thread converts within milliseconds.
    for (int i = 0; i < 10000 && consumed() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(late.added);
    EXPECT_GT(consumed(), 0u);
    EXPECT_TRUE(converter.IsRunning());
    // The thread ends its passes again once the stream goes, after this
    // test's context is gone: the hook must not outlive it.
    converter.SetEndOfPassesHook(nullptr, nullptr);
    m_device->RemoveStream(late.stream);
    Memory::Delete(late.stream);
}

TEST_F(SNDDeviceStreamsTest, AStreamWhoseCodecDoesNotOpenIsNotListed)
{
    SNDStream stream;
    stream.SetRoleFlags(SNDStream::kRolesIncoming);
    EXPECT_FALSE(m_device->AddStream(&stream)) << "no rate or channel count";
    EXPECT_FALSE(m_device->GetConverterThread().IsListed(&stream));
    EXPECT_TRUE(stream.GetStateFlags() & SNDStream::kStateClosed);
}





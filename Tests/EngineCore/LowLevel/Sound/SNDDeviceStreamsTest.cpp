// The device's music, movie and voice streams on the OpenAL back-end.
#include "SoundFixture.h"

#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Sound/OpenAL/AudioBackend_OpenAL.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "EngineCore/LowLevel/Sound/SNDStreamOutput.h"

#include <AL/al.h>

#include <atomic>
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

TEST_F(SNDDeviceStreamsTest, ANetworkVoiceStreamPlaysUntilStopped)
{
    SNDStream stream;
    // Only 16-bit mono with a rate can be played.
    struct Case
    {
        uint8_t format;
        uint32_t rate;
    } refused[] = {{2, 8000}, {SNDStream::kFormatPCM16Mono, 0}, {SNDStream::kFormatPCM16Mono, 70000}};
    for (const Case& c : refused)
    {
        stream.SetSampleFormat(c.format);
        stream.SetSampleRate(c.rate);
        EXPECT_FALSE(m_device->StartStream(&stream)) << int(c.format) << " " << c.rate;
    }
    stream.SetSampleFormat(SNDStream::kFormatPCM16Mono);
    stream.SetSampleRate(8000);
    ASSERT_TRUE(m_device->StartStream(&stream));
    EXPECT_TRUE(m_device->IsStreamStarted(&stream));

    // Whole samples go to the back-end; an odd byte waits for the rest.
    std::vector<int16_t> pcm = SoundFixture::Tone(800, 1, 8000, 440.0, 0.3);
    stream.GetSamples().AddData(static_cast<uint32_t>(pcm.size() * 2), pcm.data());
    stream.GetSamples().AddData(1, "x");
    Frame();
    EXPECT_EQ(stream.GetSamples().GetSize(), 1u);
    EXPECT_EQ(stream.GetOutput().output.GetSize(), 0u) << "the back-end took it";

    m_device->StopStream(&stream);
    EXPECT_FALSE(m_device->IsStreamStarted(&stream));
    stream.GetSamples().AddData(static_cast<uint32_t>(pcm.size() * 2), pcm.data());
    Frame();
    EXPECT_EQ(stream.GetSamples().GetSize(), 1u + pcm.size() * 2) << "a stopped stream is not played";
}

#include "ResourceFixture.h"
#include "SoundFileBytes.h"
#include "SoundFixture.h"

#include "EngineCore/Kernel/ContentDamage.h"
#include "EngineCore/LowLevel/Sound/SNDDecodeOGG.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <AL/al.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Orrery::EngineCore;

namespace {

// The Kernel's sound device on the null driver, sounds and music loaded
// through the resource factory from the scratch home.
class SNDSoundTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        if (HasFatalFailure())
            return;
        m_device = m_kernel->GetSNDDevice();
        ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_device));
    }

    template <typename T>
    T* Load(uint32_t type, const char* name, const std::string& bytes)
    {
        const char* folder = type == kResourceTypeSound ? "Resources/Sounds/" : "Resources/Musics/";
        const char* extension = type == kResourceTypeSound ? ".snd" : ".mus";
        WriteHomeFile(std::string(folder) + name + extension, bytes);
        return static_cast<T*>(m_factory->GetResource(type, String(name), String(), false));
    }

    SNDSound* LoadSound(const char* name, const std::string& bytes)
    {
        SNDSound* sound = Load<SNDSound>(kResourceTypeSound, name, bytes);
        // The decoder thread ends on its own; the factory hands its PCM over.
        while (m_factory->UpdateAsyncLoadingResources() != 0)
            usleep(1000);
        return sound;
    }

    SNDDevice* m_device = nullptr;
};

TEST_F(SNDSoundTest, SoundsOfEachFormatLoadIntoASampleWithTheirLength)
{
    const std::string mono = SoundFixture::MakeOgg(m_scratch, 22050, 1, 22050);
    const std::string stereo = SoundFixture::MakeOgg(m_scratch, 11025, 2, 44100);
    ASSERT_FALSE(mono.empty());
    ASSERT_FALSE(stereo.empty());
    const struct
    {
        const char* name;
        std::string bytes;
        float seconds;
        ALint channels;
    } cases[] = {
        {"wave", SoundFileBytes::MonoWave(std::string(22050 * 2, '\1')), 1.0f, 1},
        {"mono", mono, 1.0f, 1},
        {"stereo", stereo, 0.25f, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SNDSound* sound = LoadSound(c.name, c.bytes);
        ASSERT_NE(sound, nullptr);
        EXPECT_FALSE(sound->IsLoadingAsynchronously());
        ASSERT_NE(sound->GetSampleID(), 0u);
        EXPECT_NEAR(sound->GetLength(), c.seconds, 0.01f);
        EXPECT_NEAR(m_device->SampleGetLength(sound->GetSampleID()), c.seconds, 0.01f);
        ALint channels = 0;
        alGetBufferi(sound->GetSampleID(), AL_CHANNELS, &channels);
        EXPECT_EQ(channels, c.channels);
        sound->Release();
    }
    EXPECT_FALSE(LogCapture::Logged('W', "Could not decode sound file"));
}

TEST_F(SNDSoundTest, HostileAndUnplayableSoundsAreRefusedWithoutASample)
{
    const std::string six = SoundFixture::MakeOgg(m_scratch, 2205, 6, 22050);
    const std::string ogg = SoundFixture::MakeOgg(m_scratch, 100000, 1, 22050);
    ASSERT_FALSE(six.empty());
    ASSERT_FALSE(ogg.empty());
    std::string vag(64, '\0');
    vag.replace(0, 4, "VAGp");
    vag += std::string("\x00\x07", 2) + std::string(14, '\x11');
    const struct
    {
        const char* name;
        std::string bytes;
        const char* warning;
    } cases[] = {
        {"three", "abc", nullptr},
        {"six", six, "Sound 'six' has 6 audio channels (1 or 2 supported)"},
        // The last granule claims 2^40 samples: refused before any allocation.
        {"forged", SoundFixture::WithLastGranule(ogg, uint64_t(1) << 40),
         "Sound 'forged' claims too much decoded data to load"},
        {"silent", vag, nullptr},
        {"mp3", std::string("\xFF\xFB\x90\x00", 4) + std::string(64, '\0'), nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture::Lines().clear();
        const uint32_t before = Memory::GetAllocatedBytes();
        EXPECT_EQ(LoadSound(c.name, c.bytes), nullptr);
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(LogCapture::Logged('W', c.warning));
        }
        EXPECT_LT(Memory::GetAllocatedBytes(), before + (1u << 20));
    }
    EXPECT_EQ(m_factory->GetNamedResourceCount(), 0u);
}

TEST_F(SNDSoundTest, ADecodedSoundIsGivenRoomPastItsAnnouncedSize)
{
    const std::string ogg = SoundFixture::MakeOgg(m_scratch, 4410, 2, 44100);
    ASSERT_FALSE(ogg.empty());
    int32_t channels = 0, rate = 0;
    float duration = 0.0f;
    int64_t pcmSize = 0;
    ASSERT_TRUE(SNDGetOGGBufferInfo(ogg.data(), static_cast<uint32_t>(ogg.size()), channels, rate, duration, pcmSize));
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(pcmSize, 4410 * 4);
    std::vector<uint8_t> pcm(static_cast<size_t>(pcmSize) + SNDSound::kDecodeSlackBytes);
    uint32_t decoded = 0;
    bool tooSmall = true;
    EXPECT_TRUE(SNDDecodeOGGBuffer(ogg.data(), static_cast<uint32_t>(ogg.size()), static_cast<uint32_t>(pcm.size()),
                                   pcm.data(), decoded, tooSmall));
    EXPECT_FALSE(tooSmall);
    EXPECT_EQ(decoded, static_cast<uint32_t>(pcmSize));
    // One byte short of the claim is refused, not cut.
    EXPECT_FALSE(SNDDecodeOGGBuffer(ogg.data(), static_cast<uint32_t>(ogg.size()),
                                    static_cast<uint32_t>(pcmSize - 1), pcm.data(), decoded, tooSmall));
    EXPECT_TRUE(tooSmall);
    EXPECT_EQ(decoded, 0u);
    EXPECT_FALSE(SNDDecodeOGGBuffer("Ogg", 3, 64, pcm.data(), decoded, tooSmall));
}

// Where an Ogg image's pages start, by their capture pattern.
std::vector<size_t> OggPages(const std::string& image)
{
    std::vector<size_t> pages;
    for (size_t at = image.find("OggS"); at != std::string::npos; at = image.find("OggS", at + 4))
        pages.push_back(at);
    return pages;
}

// One damaged page lost the whole sound: the reader's error dropped what had
// been decoded before it.
TEST_F(SNDSoundTest, ADamagedPageLostEverythingDecodedBeforeIt)
{
    const std::string clean = SoundFixture::MakeOgg(m_scratch, 176400, 1, 44100, "whitenoise");
    ASSERT_FALSE(clean.empty());
    const std::vector<size_t> pages = OggPages(clean);
    ASSERT_GE(pages.size(), 6u);
    // A page well inside the audio, its checksum no longer matching.
    std::string damaged = clean;
    damaged[pages[pages.size() / 2] + 40] ^= 0x5A;
    const uint32_t capacity = 176400 * 2 + SNDSound::kDecodeSlackBytes;
    std::vector<uint8_t> whole(capacity), partial(capacity);
    uint32_t wholeBytes = 0, partialBytes = 0;
    bool tooSmall = true;
    ASSERT_TRUE(SNDDecodeOGGBuffer(clean.data(), static_cast<uint32_t>(clean.size()), capacity, whole.data(),
                                   wholeBytes, tooSmall));
    ASSERT_EQ(wholeBytes, 176400u * 2);
    ASSERT_TRUE(SNDDecodeOGGBuffer(damaged.data(), static_cast<uint32_t>(damaged.size()), capacity, partial.data(),
                                   partialBytes, tooSmall));
    EXPECT_FALSE(tooSmall);
    EXPECT_GT(partialBytes, 0u);
    EXPECT_LT(partialBytes, wholeBytes);
    EXPECT_TRUE(std::equal(partial.begin(), partial.begin() + partialBytes, whole.begin()))
        << "what precedes the damage decodes as in the clean file";
}

// The command-line decoder's raw output and the stream information tool's
// playback length are the oracles for the PCM of a sound and the length of
// a music.
TEST_F(SNDSoundTest, DecodedLengthsMatchTheCommandLineTools)
{
    const struct
    {
        uint32_t frames, channels, rate;
    } cases[] = {{22050, 1, 22050}, {30001, 2, 44100}, {4097, 1, 8000}, {88200, 2, 48000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.channels) + " channels, " +
                     std::to_string(c.rate) + " Hz");
        const std::string ogg = SoundFixture::MakeOgg(m_scratch, c.frames, c.channels, c.rate);
        ASSERT_FALSE(ogg.empty());
        const std::string in = m_scratch.File("oracle.ogg"), out = m_scratch.File("oracle.raw");
        CommandOracle::WriteFile(in, ogg.data(), ogg.size());
        int status = 1;
        CommandOracle::Run("oggdec -Q -R -o " + out + " " + in, &status);
        ASSERT_EQ(status, 0);
        const int64_t oracleBytes = static_cast<int64_t>(CommandOracle::ReadFile(out).size());
        const std::string info = CommandOracle::Run("ogginfo " + in);
        int minutes = 0;
        float seconds = -1.0f;
        const size_t at = info.find("Playback length: ");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(info.c_str() + at, "Playback length: %dm:%fs", &minutes, &seconds), 2);

        std::vector<uint8_t> pcm(c.frames * c.channels * 2 + SNDSound::kDecodeSlackBytes);
        uint32_t decoded = 0;
        bool tooSmall = true;
        ASSERT_TRUE(SNDDecodeOGGBuffer(ogg.data(), static_cast<uint32_t>(ogg.size()),
                                       static_cast<uint32_t>(pcm.size()), pcm.data(), decoded, tooSmall));
        EXPECT_LE(std::llabs(static_cast<int64_t>(decoded) - oracleBytes), static_cast<int64_t>(c.channels * 2))
            << "within one sample step";

        SNDMusic* music = Load<SNDMusic>(kResourceTypeMusic, "tune", ogg);
        ASSERT_NE(music, nullptr);
        EXPECT_NEAR(music->GetLength(), minutes * 60.0f + seconds, 0.0015f);
        music->Release();
    }
}

TEST_F(SNDSoundTest, BigFilesWarnAndPlayingWaitsForTheDecode)
{
    const std::string ogg = SoundFixture::MakeOgg(m_scratch, 441000, 2, 44100, "whitenoise");
    ASSERT_GT(ogg.size(), static_cast<size_t>(SNDSound::kBigSoundFileBytes));
    SNDSound* sound = Load<SNDSound>(kResourceTypeSound, "big", ogg);
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(LogCapture::LoggedIn('W', kLogCategoryLoadSave,
                                     "Loading a big sound file : 'big' (" + std::to_string(ogg.size()) + " bytes)"));
    EXPECT_NEAR(sound->GetLength(), 10.0f, 0.01f);
    // Playing completes a pending decode first, however long it takes here.
    m_device->SetDecodeWaitLimit(UINT32_MAX);
    const int32_t channel =
        m_device->PlaySound(sound, 1.0f, false, 0.5f, 0.0f, 0, nullptr, nullptr, 1.0f, 1.0f);
    EXPECT_NE(channel, SNDDevice::kNoChannel);
    EXPECT_FALSE(sound->IsLoadingAsynchronously());
    EXPECT_NE(sound->GetSampleID(), 0u);
    m_device->StopChannel(channel);
    // A reload gives a fresh sample.
    ASSERT_TRUE(sound->Reload());
    while (m_factory->UpdateAsyncLoadingResources() != 0)
        usleep(1000);
    EXPECT_FALSE(sound->IsLoadingAsynchronously());
    EXPECT_NE(sound->GetSampleID(), 0u);
    EXPECT_NEAR(m_device->SampleGetLength(sound->GetSampleID()), 10.0f, 0.01f);
    sound->Release();
}

// Without a device (a machine with no sound) every sound and music failed to
// load and counted as damaged content; then intact ones loaded without a
// sample or a stream, and scripts were told they had. No sound or music
// loads without the device: an intact file says nothing and counts nothing,
// a damaged one (junk, a music cut short) is said and counted.
TEST_F(SNDSoundTest, WithoutAnInitialisedDeviceNothingLoadsAndOnlyDamagedFilesCount)
{
    m_device->Shutdown();
    const std::string ogg = SoundFixture::MakeOgg(m_scratch, 22050, 1, 22050);
    const std::string tune = SoundFixture::MakeOgg(m_scratch, 2205, 1, 22050);
    ASSERT_FALSE(ogg.empty() || tune.empty());
    const std::string junk(2000, '\x5A');
    const struct
    {
        const char* name;
        uint32_t type;
        std::string bytes;
        bool damaged;
    } cases[] = {
        {"wave", kResourceTypeSound, SoundFileBytes::MonoWave(std::string(64, '\0')), false},
        {"ogg", kResourceTypeSound, ogg, false},
        {"junk", kResourceTypeSound, junk, true},
        {"tune", kResourceTypeMusic, tune, false},
        {"noise", kResourceTypeMusic, junk, true},
        {"cut", kResourceTypeMusic, tune.substr(0, tune.size() - 1), true},
    };
    for (const auto& c : cases)
    {
        ContentDamage::Reset();
        LogCapture::Clear();
        EXPECT_EQ(Load<Resource>(c.type, c.name, c.bytes), nullptr) << c.name;
        EXPECT_EQ(ContentDamage::GetCount(), c.damaged ? 1u : 0u) << c.name;
        EXPECT_EQ(LogCapture::Logged('W', std::string("Could not load resource '") + c.name + "'"), c.damaged)
            << c.name;
    }
    ContentDamage::Reset();
}

// A music cut short opened and played up to the cut without a word; bytes
// after its last page (a tag a tool appended) are no cut.
TEST_F(SNDSoundTest, AMusicCutShortPlaysWhatIsThereAndIsCounted)
{
    const std::string tune = SoundFixture::MakeOgg(m_scratch, 44100, 1, 44100);
    ASSERT_FALSE(tune.empty());
    const struct
    {
        const char* name;
        std::string bytes;
        uint32_t damage;
    } cases[] = {
        {"whole", tune, 0},
        {"tagged", tune + "TAG" + std::string(125, ' '), 0},
        {"cut", tune.substr(0, tune.size() * 3 / 4), 1},
    };
    for (const auto& item : cases)
    {
        ContentDamage::Reset();
        SNDMusic* music = Load<SNDMusic>(kResourceTypeMusic, item.name, item.bytes);
        ASSERT_NE(music, nullptr) << item.name;
        EXPECT_NE(music->GetStreamID(), 0u) << item.name;
        EXPECT_EQ(ContentDamage::GetCount(), item.damage) << item.name;
        music->Release();
    }
    ContentDamage::Reset();
}

// A music page whose bytes no longer matched its checksum, or a page lost,
// played around the hole without a word; with a sound device, a music the
// device could not open was listed as a resource without its file (and an
// empty one without a device too). Each is named by its file with what is
// wrong, whether the machine has sound or not; what opens still plays.
TEST_F(SNDSoundTest, EachDamagedMusicIsNamedByItsFileWithOrWithoutASoundDevice)
{
    const std::string tune = SoundFixture::MakeOgg(m_scratch, 176400, 1, 44100, "whitenoise");
    ASSERT_FALSE(tune.empty());
    const std::vector<size_t> pages = OggPages(tune);
    ASSERT_GE(pages.size(), 6u);
    // A page well inside the audio.
    const size_t middle = pages[pages.size() / 2];
    std::string body = tune, granule = tune, lost = tune;
    body[middle + 40] ^= 0x5A;
    granule[middle + 6] ^= 0x01;
    lost.erase(middle, pages[pages.size() / 2 + 1] - middle);
    const std::string checksum = "its Ogg page at byte " + std::to_string(middle) + " fails its checksum";
    const struct
    {
        const char* name;
        std::string bytes;
        std::string what;
        bool plays;  // with a device
    } cases[] = {
        {"body", body, checksum, true},
        {"granule", granule, checksum, true},
        {"lost", lost, "Ogg pages before byte " + std::to_string(middle) + " are lost (the page numbers skip)", true},
        {"noise", std::string(2000, '\x5A'), "not a music the device plays", false},
        {"empty", "", "empty or unreadable", false},
    };
    for (const bool sound : {true, false})
    {
        if (!sound)
            m_device->Shutdown();
        for (const auto& c : cases)
        {
            const std::string name = std::string(c.name) + (sound ? "" : "-soundless");
            SCOPED_TRACE(name);
            ContentDamage::Reset();
            SNDMusic* music = Load<SNDMusic>(kResourceTypeMusic, name.c_str(), c.bytes);
            EXPECT_EQ(music != nullptr, sound && c.plays);
            if (music)
            {
                EXPECT_NE(music->GetStreamID(), 0u);
                music->Release();
            }
            ContentDamage::Item item;
            ASSERT_EQ(ContentDamage::GetCount(), 1u);
            ASSERT_TRUE(ContentDamage::GetItem(0, item));
            EXPECT_EQ(item.kind, ContentDamage::kResourceDamaged);
            const std::string entry = item.entry, file = "/Resources/Musics/" + name + ".mus";
            EXPECT_TRUE(entry.size() > file.size() && entry.compare(entry.size() - file.size(), file.size(), file) == 0)
                << entry;
            EXPECT_EQ(item.what, c.what);
        }
    }
    ContentDamage::Reset();
}

TEST_F(SNDSoundTest, MusicKeepsItsFileImageWhileItsStreamIsOpen)
{
    const std::string ogg = SoundFixture::MakeOgg(m_scratch, 44100, 2, 44100);
    ASSERT_FALSE(ogg.empty());
    SNDMusic* music = Load<SNDMusic>(kResourceTypeMusic, "tune", ogg);
    ASSERT_NE(music, nullptr);
    EXPECT_NE(music->GetStreamID(), 0u);
    EXPECT_NEAR(music->GetLength(), 1.0f, 0.01f);
    EXPECT_EQ(music->GetFileImage().GetSize(), ogg.size());
    EXPECT_GE(music->GetMemorySize(), ogg.size());
    EXPECT_FLOAT_EQ(music->GetPlaybackCursor(), 0.0f);
    ASSERT_TRUE(music->Reload());
    EXPECT_NE(music->GetStreamID(), 0u);
    EXPECT_EQ(music->GetFileImage().GetSize(), ogg.size());
    music->Release();
    // Not Ogg Vorbis: no stream, and the image is not kept.
    EXPECT_EQ(Load<SNDMusic>(kResourceTypeMusic, "wave", SoundFileBytes::MonoWave(std::string(64, '\0'))), nullptr);
}

} // namespace

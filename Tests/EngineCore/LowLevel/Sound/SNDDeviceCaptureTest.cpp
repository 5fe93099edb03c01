// The microphone on the sound device: capture rates, the capture hand-off of
// each frame, the activity level and spectrum, and recording into a music.
#include "CaptureFeed.h"
#include "ResourceFixture.h"
#include "SoundFixture.h"

#include "EngineCore/LowLevel/Sound/OpenAL/SNDAudioSession.h"
#include "EngineCore/LowLevel/Sound/OpenAL/SNDCaptureInput.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include <algorithm>
#include <cmath>

using namespace Orrery::EngineCore;

namespace {

// A cosine that completes `cycles` periods every `period` samples.
std::vector<int16_t> Cosine(uint32_t count, double cycles, uint32_t period, double amplitude)
{
    std::vector<int16_t> samples(count);
    // The cosine starts at its peak, so sample 0 is exactly `amplitude`. When `period` is the
    // analysed length and `cycles` is whole, the tone sits in the single frequency bin numbered
    // `cycles`.
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(std::lround(amplitude * std::cos(2.0 * M_PI * cycles * i / period)));
    return samples;
}

// Copies the 16-bit samples out while the output is locked, so the caller can compare them after
// the unlock. An empty output skips the memcpy and gives an empty vector.
std::vector<int16_t> Recorded(SNDDevice& device)
{
    device.LockCaptureOutput();
    const Buffer& output = device.GetCaptureOutput();
    std::vector<int16_t> samples(output.GetSize() / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), output.GetData(), samples.size() * 2);
    device.UnlockCaptureOutput();
    return samples;
}

} // namespace

class SNDDeviceCaptureTest : public SoundFixture::DeviceTest
{
protected:
    void Frame() { m_device->Update(Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0)); }
    // Captures the samples and lets one frame take them.
    void CaptureFrame(const std::vector<int16_t>& samples)
    {
        // ASSERT_TRUE returns from this helper, not from the test that called it: after a failed
        // feed the frame is skipped but the test goes on.
        ASSERT_TRUE(m_feed.Feed(samples));
        Frame();
        EXPECT_EQ(SNDCaptureInput::GetInstance().GetBufferedSize(), 0u) << "the frame empties the capture buffer";
    }

    SoundFixture::CaptureFeed m_feed;
};

TEST_F(SNDDeviceCaptureTest, CaptureRatesSnapToTheFiveSupportedOnesAtTheNextStart)
{
    // Each rate is asked exactly and one below it, which pins the thresholds: a rate between two
    // steps goes down, so 44099 gives 22050. Anything under 8000, even 0, gives the lowest, 5000.
    const struct
    {
        uint32_t asked, stored;
    } cases[] = {{100000, 44100}, {44100, 44100}, {44099, 22050}, {22050, 22050}, {22049, 11025},
                 {11025, 11025},  {11024, 8000},  {8000, 8000},    {7999, 5000},   {0, 5000}};
    // The defaults have to be read before the loop, which overwrites the rate.
    EXPECT_EQ(m_device->GetCaptureRate(), 11025u);
    EXPECT_EQ(m_device->GetCaptureChannelCount(), 1u);
    for (const auto& c : cases)
    {
        m_device->SetCaptureRate(c.asked);
        EXPECT_EQ(m_device->GetCaptureRate(), c.stored) << c.asked;
    }
    m_device->SetCaptureRate(22050);
    ASSERT_TRUE(m_device->EnableCapture(true));
    EXPECT_EQ(m_feed.GetOpenedRate(), 22050u);
    // Capture is running when the suspension begins, so the refused stop has something to stop.
    // The rate is read after the resume, which also shows that the 8000 was not kept to be applied
    // later.
    m_device->Suspend(true);
    m_device->SetCaptureRate(8000);
    EXPECT_FALSE(m_device->EnableCapture(false)) << "refused while suspended";
    m_device->Suspend(false);
    EXPECT_EQ(m_device->GetCaptureRate(), 22050u) << "ignored while suspended";
}

TEST_F(SNDDeviceCaptureTest, CaptureStartsAndStopsAndAFailedStartWarns)
{
    EXPECT_FALSE(m_device->EnableCapture(false)) << "nothing to stop";
    ASSERT_TRUE(m_device->EnableCapture(true));
    EXPECT_TRUE(m_device->IsCapturing());
    // The session category follows the capture: play-and-record while it runs, ambient again once
    // it stops.
    EXPECT_EQ(SNDAudioSession::GetCategory(), SNDAudioSession::kCategoryPlayAndRecord);
    EXPECT_TRUE(m_device->EnableCapture(false));
    EXPECT_FALSE(m_device->IsCapturing());
    EXPECT_EQ(SNDAudioSession::GetCategory(), SNDAudioSession::kCategoryAmbientSound);

    m_feed.SetOpens(false);
    // Cleared so that the exact comparison below sees the warnings of this failed start alone; a
    // second warning would fail it too.
    LogCapture::Clear();
    EXPECT_FALSE(m_device->EnableCapture(true));
    EXPECT_FALSE(m_device->IsCapturing());
    EXPECT_EQ(LogCapture::Warnings(), std::vector<std::string>{"Could not create recording audio queue input"});
}

TEST_F(SNDDeviceCaptureTest, PacketsBeyondTheCaptureBufferAreDroppedUntilAFrameEmptiesIt)
{
    ASSERT_TRUE(m_device->EnableCapture(true));
    SNDCaptureInput& input = SNDCaptureInput::GetInstance();
    // The value 7 is arbitrary, as this test checks byte counts and not contents.
    std::vector<uint8_t> packet(SNDCaptureInput::kPacketBytes, 7);
    for (uint32_t i = 0; i < SNDCaptureInput::kCaptureBufferBytes / SNDCaptureInput::kPacketBytes; ++i)
        input.DeliverPacket(packet.data(), static_cast<uint32_t>(packet.size()));
    // The buffer is full here, provided its size is a whole number of packets. Two bytes, one
    // sample, would fit if any room were left, so the unchanged size shows the packet was dropped
    // whole.
    input.DeliverPacket(packet.data(), 2);
    EXPECT_EQ(input.GetBufferedSize(), SNDCaptureInput::kCaptureBufferBytes);
    Frame();
    input.DeliverPacket(packet.data(), 2);
    // Exactly 2: the packet dropped earlier does not come back after the frame, and a new one is
    // accepted again.
    EXPECT_EQ(input.GetBufferedSize(), 2u);
}

TEST_F(SNDDeviceCaptureTest, AFrameSetsTheActivityLevelAndAtLeast256BytesTheSpectrum)
{
    ASSERT_TRUE(m_device->EnableSpectrumAnalyzer(true));
    EXPECT_TRUE(m_device->IsSpectrumAnalyzerEnabled());
    // Four bands come from five groups with the first dropped: 256 / 5 is 51.2, hence groups of
    // 52. Bin 130 is in group 130 / 52 = 2, which is band 1.
    m_device->SetSpectrumWidth(4);
    ASSERT_TRUE(m_device->EnableCapture(true));

    // 512 samples analysed: 256 bins in groups of 52, the first dropped, so
    // bin 130 lands in band 1.
    CaptureFrame(Cosine(512, 130, 512, 10000));
    // The level is the peak over 32768: the cosine's first sample is 10000, so about 0.305.
    EXPECT_NEAR(m_device->GetActivityLevel(), 10000.0f / 32768.0f, 1e-6f);
    const float band1 = m_device->GetSpectrumLevel(1);
    // A band's level is the tone's amplitude over 255, here about 39.2, so levels are not confined
    // to 0..1.
    EXPECT_NEAR(band1 * 255.0f, 10000.0f, 1.5f);
    for (uint32_t band : {0u, 2u, 3u})
        EXPECT_EQ(m_device->GetSpectrumLevel(band), 0.0f) << band;

    // 100 samples: the level follows, the spectrum stays.
    std::vector<int16_t> few(100, 0);
    // One lowest sample among zeros gives a level of 1, so the level is a peak and not an average,
    // and taking the magnitude of -32768 must not overflow 16 bits. The 200 bytes fed are under
    // the 256 the spectrum needs.
    few[50] = -32768;
    CaptureFrame(few);
    EXPECT_FLOAT_EQ(m_device->GetActivityLevel(), 1.0f);
    EXPECT_EQ(m_device->GetSpectrumLevel(1), band1);

    EXPECT_TRUE(m_device->EnableSpectrumAnalyzer(false));
    EXPECT_FALSE(m_device->IsSpectrumAnalyzerEnabled());
    // A width above the limit is brought down to 256, not refused.
    m_device->SetSpectrumWidth(1000);
    EXPECT_EQ(m_device->GetSpectrumWidth(), 256u);
}

// The analysis takes the largest power of two of samples, at most 1024: the
// samples past it must not count.
TEST_F(SNDDeviceCaptureTest, TheSpectrumUsesAPowerOfTwoOfSamplesUpTo1024)
{
    ASSERT_TRUE(m_device->EnableSpectrumAnalyzer(true));
    m_device->SetSpectrumWidth(4);
    const struct
    {
        // `count` samples are handed over and `used` of them analysed: 1000 gives 512, while 5000
        // would allow 4096 but stops at the cap of 1024.
        uint32_t count, used;
        double bin;
        uint32_t band;
    } cases[] = {
        // 256 bins, groups of 52: bin 130 in band 1.
        {1000, 512, 130, 1},
        // 512 bins, groups of 103: bin 301 in band 1 (over 512 samples it
        // would fall between two bins and spread).
        {5000, 1024, 301, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.count);
        // The period is the analysed length, so the tone makes whole cycles there and stays in one
        // bin. The noise appended next reaches 15000 against the tone's 8000, so analysing any of
        // it would disturb the bands.
        std::vector<int16_t> samples = Cosine(c.used, c.bin, c.used, 8000);
        // Louder noise past the analysed block.
        for (uint32_t i = c.used; i < c.count; ++i)
            samples.push_back(static_cast<int16_t>((i * 7919) % 30000 - 15000));
        // Calls the analysis directly, without capture or a frame, so the block has exactly the
        // intended size. The length is in bytes, two a sample.
        m_device->AnalyzeCapture(reinterpret_cast<const uint8_t*>(samples.data()), c.count * 2);
        EXPECT_NEAR(m_device->GetSpectrumLevel(c.band) * 255.0f, 8000.0f, 1.5f);
        for (uint32_t band = 0; band < 4; ++band)
        {
            if (band != c.band)
            {
                EXPECT_EQ(m_device->GetSpectrumLevel(band), 0.0f) << band;
            }
        }
    }
}

TEST_F(SNDDeviceCaptureTest, CaptureReachesTheRecordingWhole)
{
    // A recording may be started before capture is on; it then waits for samples.
    EXPECT_TRUE(m_device->StartRecordingAsMusic(String("take")));
    EXPECT_FALSE(m_device->StartRecordingAsMusic(String("again"))) << "already recording";
    ASSERT_TRUE(m_device->EnableCapture(true));
    // The samples run from -15000 to 14999 without repeating, so a lost, doubled or swapped piece
    // shows in the comparison.
    std::vector<int16_t> ramp(30000);
    for (uint32_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int16_t>(i - 15000);
    // Three frames' worth, captured while frames run.
    for (uint32_t part = 0; part < 3; ++part)
        CaptureFrame(std::vector<int16_t>(ramp.begin() + part * 10000, ramp.begin() + (part + 1) * 10000));
    EXPECT_EQ(Recorded(*m_device), ramp);
    // Capture turned off ends the recording.
    EXPECT_TRUE(m_device->EnableCapture(false));
    EXPECT_FALSE(m_device->IsRecording());
}

TEST_F(SNDDeviceCaptureTest, NormalisingRaisesThePeakTo32767AndLeavesFullScaleAndSilence)
{
    ASSERT_TRUE(m_device->EnableCapture(true));
    // In the first case 100 * 32767 / 16384 is 199.99, cut to 199. The next two already peak at
    // full scale, on either side, and stay as they are. Silence has a peak of 0, from which no
    // gain can be computed.
    const struct
    {
        std::vector<int16_t> in, out;
    } cases[] = {
        // gain 32767 / 16384, integer parts.
        {{16384, -16384, 100, 0}, {32767, -32767, 199, 0}},
        {{32767, -5, 1}, {32767, -5, 1}},
        {{-32768, 5}, {-32768, 5}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(m_device->StartRecordingAsMusic(String("n")));
        CaptureFrame(c.in);
        // Normalising works in place on the running recording, so the result is read before
        // StopRecording. The stop also lets the next case start, since a second start is refused
        // while one runs.
        m_device->NormalizeRecording();
        EXPECT_EQ(Recorded(*m_device), c.out) << c.in[0];
        m_device->StopRecording();
    }
}

TEST_F(SNDDeviceCaptureTest, ADiffusionEncodesTheCaptureForTheNetwork)
{
    SNDConverterThread& converter = m_device->GetConverterThread();
    // Without its own thread the converter advances only when this test calls RunPass, which makes
    // the sizes below repeatable.
    converter.SetAutoStart(false);
    ASSERT_TRUE(m_device->EnableCapture(true));
    ASSERT_TRUE(m_device->StartRecordingAsMusic(String("m")));
    EXPECT_FALSE(m_device->StartDiffusion()) << "refused while recording to music";
    m_device->StopRecording();

    ASSERT_TRUE(m_device->StartDiffusion());
    EXPECT_TRUE(m_device->IsDiffusing());
    // 3000 bytes at 11025 Hz: one block of 2048 bytes, 520 bytes of ADPCM.
    CaptureFrame(SoundFixture::Tone(1500, 1, 11025, 440.0, 0.5));
    EXPECT_TRUE(converter.RunPass(0.01f));
    m_device->LockCaptureOutput();
    // The largest power of two within 3000 bytes is 2048, that is 1024 samples. At 4 bits each
    // they take 512 bytes, plus a 4-byte header for each 256: 520.
    ASSERT_EQ(m_device->GetCaptureOutput().GetSize(), 520u);
    EXPECT_EQ(m_device->GetCaptureOutput().GetData()[0], 'U');
    m_device->ClearCaptureOutput();
    EXPECT_EQ(m_device->GetCaptureOutput().GetSize(), 0u);
    m_device->UnlockCaptureOutput();
    m_device->StopRecording();
    EXPECT_FALSE(m_device->IsDiffusing());
    EXPECT_FALSE(converter.RunPass(0.01f)) << "the stream left the converter";

    // A music recording after it takes the capture, not the old stream.
    ASSERT_TRUE(m_device->StartRecordingAsMusic(String("m")));
    CaptureFrame(std::vector<int16_t>(100, 5));
    // The output holds the plain samples again, not ADPCM.
    EXPECT_EQ(Recorded(*m_device), std::vector<int16_t>(100, 5));
}

// The Kernel's device, its recordings stored through the cache delegate and
// loaded back through the resource factory.
class SNDDeviceRecordingTest : public ResourceFixture::Test
{
protected:
    void SetUp() override
    {
        ResourceFixture::Test::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the code below would go on with a kernel that may not be there.
        if (HasFatalFailure())
            return;
        m_device = m_kernel->GetSNDDevice();
        ASSERT_TRUE(SoundFixture::InitOnNullDriver(m_device));
        m_kernel->SetCacheWriteFileCallback(&SNDDeviceRecordingTest::OnCacheWrite, this);
    }
    void TearDown() override
    {
        // The callback was given a raw pointer to this fixture, so it is removed before the base
        // class tears down.
        m_kernel->SetCacheWriteFileCallback(nullptr, nullptr);
        ResourceFixture::Test::TearDown();
    }
    // Static, because the kernel takes a plain function and a context pointer. Name and bytes are
    // copied into m_files, so the tests can read them after the call.
    static bool OnCacheWrite(const String& name, const Buffer& data, void* self)
    {
        static_cast<SNDDeviceRecordingTest*>(self)->m_files.emplace_back(
            name.GetBuffer(), std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize()));
        return true;
    }
    // Feeds 20000 samples a frame, so each frame empties the capture buffer before the next piece.
    // With no samples the loop is skipped and the recording stops right after its start. Capture
    // stays on, so a second call must be able to enable it again. Callers look at m_files as soon
    // as this returns, so the file has to be stored by then.
    void Record(const char* name, const std::vector<int16_t>& samples)
    {
        ASSERT_TRUE(m_device->EnableCapture(true));
        ASSERT_TRUE(m_device->StartRecordingAsMusic(String(name)));
        for (size_t at = 0; at < samples.size(); at += 20000)
        {
            ASSERT_TRUE(m_feed.Feed(std::vector<int16_t>(samples.begin() + at,
                                                         samples.begin() + std::min(samples.size(), at + 20000))));
            m_device->Update(Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0));
        }
        m_device->StopRecording();
        EXPECT_FALSE(m_device->IsRecording());
        EXPECT_EQ(Recorded(*m_device).size(), 0u) << "the recording is freed";
    }

    // The oracle's decode of an Ogg Vorbis image; empty when it failed.
    std::vector<int16_t> Decode(const std::string& name, const std::string& ogg)
    {
        CommandOracle::WriteFile(m_scratch.File(name + ".ogg"), ogg.data(), ogg.size());
        int status = 0;
        CommandOracle::Run("oggdec -Q -o " + m_scratch.File(name + ".wav") + " " + m_scratch.File(name + ".ogg"),
                           &status);
        const std::string wav = CommandOracle::ReadFile(m_scratch.File(name + ".wav"));
        // Samples start 8 bytes after the tag is found, past the 4-byte tag and the 4-byte chunk
        // size. Everything from there to the end of the file is taken as samples.
        const size_t data = wav.find("data");
        if (status != 0 || data == std::string::npos)
            return {};
        std::vector<int16_t> samples((wav.size() - data - 8) / 2);
        std::memcpy(samples.data(), wav.data() + data + 8, samples.size() * 2);
        return samples;
    }

    SoundFixture::CaptureFeed m_feed;
    SNDDevice* m_device = nullptr;
    std::vector<std::pair<std::string, std::string>> m_files;
};

TEST_F(SNDDeviceRecordingTest, ARecordingIsStoredAsAnOggVorbisMusicThatDecodesToTheInput)
{
    // Set before recording, since the encoding is done by the time Record returns.
    m_device->SetRecordingQuality(0.4f);
    // One second of a 440 Hz tone at half scale: normalised to full scale.
    Record("take1", SoundFixture::Tone(11025, 1, 11025, 440.0, 0.5));
    ASSERT_EQ(m_files.size(), 1u);
    EXPECT_EQ(m_files[0].first, Kernel::GetCacheFileName(String("take1.mus")).GetBuffer());
    const std::string ogg = m_files[0].second;
    ASSERT_EQ(ogg.compare(0, 4, "OggS"), 0);
    EXPECT_NE(ogg.find("Tovale/Velkor"), std::string::npos);

    // The oracle's decode: one channel at the capture rate, about the input.
    const std::vector<int16_t> decoded = Decode("take1", ogg);
    ASSERT_EQ(decoded.size(), 11025u);
    // Full scale, because the half-scale input is normalised before it is encoded.
    const std::vector<int16_t> expected = SoundFixture::Tone(11025, 1, 11025, 440.0, 1.0);
    double error = 0.0, signal = 0.0;
    for (size_t i = 0; i < decoded.size(); ++i)
    {
        error += std::pow(decoded[i] - expected[i], 2.0);
        signal += std::pow(expected[i], 2.0);
    }
    // 15 dB allows an error energy of about 1/32 of the signal's. A recording left at half scale
    // would differ by half the signal, a quarter of its energy, and reach just 6 dB.
    EXPECT_GT(10.0 * std::log10(signal / error), 15.0) << "signal to noise in dB";

    // And the engine plays it as a music.
    WriteHomeFile("Resources/Musics/take1.mus", ogg);
    auto* music = static_cast<SNDMusic*>(m_factory->GetResource(kResourceTypeMusic, String("take1"), String(), false));
    ASSERT_NE(music, nullptr);
    EXPECT_NE(music->GetStreamID(), 0u);
    EXPECT_NEAR(m_device->StreamGetLength(music->GetStreamID()), 1.0f, 0.01f);
    music->Release();
}

TEST_F(SNDDeviceRecordingTest, SilenceIsEncodedAsSilenceAndNothingIsStoredWithoutSamples)
{
    Record("quiet", std::vector<int16_t>(4000, 0));
    ASSERT_EQ(m_files.size(), 1u);
    const std::vector<int16_t> decoded = Decode("quiet", m_files[0].second);
    ASSERT_EQ(decoded.size(), 4000u);
    // The highest and the lowest sample both being 0 proves that every sample is.
    EXPECT_EQ(*std::max_element(decoded.begin(), decoded.end()), 0);
    EXPECT_EQ(*std::min_element(decoded.begin(), decoded.end()), 0);

    // Emptied so that the last check sees what the empty recording stored and not the file of the
    // quiet one.
    m_files.clear();
    Record("empty", {});
    EXPECT_TRUE(m_files.empty()) << "an empty recording stores nothing";
}

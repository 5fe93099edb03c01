// What sound tests share: OpenAL Soft's driver chosen before the first
// OpenAL call of the process (it reads its settings once), sound fixtures
// made by sox and oggenc, and a sound device initialised on the null driver.
// Tests only.
#pragma once

#include "CommandOracle.h"
#include "LogCapture.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

namespace SoundFixture {

using namespace Orrery::EngineCore;

// The driver's settings file of this process: a fresh name, since a file of
// a process number could be a stale one of another user; removed at exit,
// as OpenAL Soft may read it whenever it first opens a device.
class DriverSettingsFile
{
public:
    DriverSettingsFile()
    {
        std::string pattern = CommandOracle::TemporaryPattern("lumo-alsoft");
        const int descriptor = mkstemp(pattern.data());
        if (descriptor >= 0)
        {
            close(descriptor);
            m_path = pattern;
        }
    }
    ~DriverSettingsFile()
    {
        if (!m_path.empty())
            unlink(m_path.c_str());
    }
    DriverSettingsFile(const DriverSettingsFile&) = delete;
    DriverSettingsFile& operator=(const DriverSettingsFile&) = delete;

    const std::string& GetPath() const { return m_path; }

private:
    std::string m_path;
};

// driver: "null", or "wave" with the file it writes. Settings files of the
// machine are not read.
inline void SelectDriver(const char* driver, const std::string& waveFile = std::string())
{
    setenv("ALSOFT_DRIVERS", driver, 1);
    static DriverSettingsFile conf;
    std::string text = "[general]\nchannels = stereo\nfrequency = 44100\nsample-type = int16\n";
    if (!waveFile.empty())
        text += "[wave]\nfile = " + waveFile + "\n";
    CommandOracle::WriteFile(conf.GetPath(), text.data(), text.size());
    setenv("ALSOFT_CONF", conf.GetPath().c_str(), 1);
}

// Stops or restarts the driver's mixer. While it is stopped, sources keep the
// state and offset a test gave them however long the machine takes, and
// queued buffers are never processed. False when the driver cannot pause.
inline bool HoldMixing(bool hold)
{
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
    if (!device || !alcIsExtensionPresent(device, "ALC_SOFT_pause_device"))
        return false;
    const char* name = hold ? "alcDevicePauseSOFT" : "alcDeviceResumeSOFT";
    LPALCDEVICEPAUSESOFT call = reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(device, name));
    if (!call)
        return false;
    call(device);
    return true;
}

// The device of the current context; null without one.
inline ALCdevice* CurrentDevice()
{
    ALCcontext* context = alcGetCurrentContext();
    return context ? alcGetContextsDevice(context) : nullptr;
}

// How much the device's mixer has mixed, in nanoseconds (its device clock);
// -1 when the driver does not tell. Needs no current context.
inline int64_t MixedNanoseconds(ALCdevice* device)
{
    if (!device || !alcIsExtensionPresent(device, "ALC_SOFT_device_clock"))
        return -1;
    LPALCGETINTEGER64VSOFT get =
        reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
    ALCint64SOFT clock = -1;
    if (get)
        get(device, ALC_DEVICE_CLOCK_SOFT, 1, &clock);
    return clock;
}

// Runs frame() every few milliseconds until the device's mixer has mixed
// that many seconds more; false when it did not within 10 s (or cannot
// tell). A wait on what the mixer did, not on the clock: a starved mixer
// makes it longer, never shorter.
template <class Frame>
bool WhileMixing(ALCdevice* device, double seconds, Frame frame)
{
    const int64_t start = MixedNanoseconds(device);
    if (start < 0)
        return false;
    const int64_t until = start + static_cast<int64_t>(seconds * 1e9);
    for (int step = 0; step < 2000; ++step)
    {
        if (MixedNanoseconds(device) >= until)
            return true;
        usleep(5000);
        frame();
    }
    return false;
}

// Initialises a device (the Kernel's, say) on the null driver.
inline bool InitOnNullDriver(SNDDevice* device)
{
    SelectDriver("null");
    return device && device->Init();
}

// A file made by sox: "sox <input> <name> <effects>", read back; empty
// when sox failed.
inline std::string Sox(const CommandOracle::ScratchFolder& scratch, const std::string& input, const std::string& name,
                       const std::string& effects)
{
    int status = 0;
    CommandOracle::Run("sox " + input + " " + scratch.File(name) + " " + effects + " 2>/dev/null", &status);
    return status == 0 ? CommandOracle::ReadFile(scratch.File(name)) : std::string();
}

// An Ogg Vorbis image of `frames` sample frames of a 440 Hz tone, or of
// another sox signal ("whitenoise" compresses badly: big files).
inline std::string MakeOgg(const CommandOracle::ScratchFolder& scratch, uint32_t frames, uint32_t channels = 2,
                           uint32_t rate = 44100, const std::string& signal = "sine 440")
{
    const std::string wav = "tone-" + std::to_string(frames) + "-" + std::to_string(channels) + "-" +
                            signal.substr(0, signal.find(' ')) + ".wav";
    if (Sox(scratch,
            "-r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -n -b 16 -e signed",
            wav, "synth " + std::to_string(frames) + "s " + signal)
            .empty())
        return std::string();
    const std::string ogg = scratch.File(wav + ".ogg");
    int status = 0;
    CommandOracle::Run("oggenc -Q -o " + ogg + " " + scratch.File(wav), &status);
    return status == 0 ? CommandOracle::ReadFile(ogg) : std::string();
}

// The page checksum: CRC-32 with polynomial 0x04C11DB7, not reflected, no
// final inversion, over the page with its checksum field zeroed.
inline uint32_t OggPageChecksum(const uint8_t* page, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= static_cast<uint32_t>(page[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The image with its last page's granule position (the stream's sample
// count, as a seekable reader takes it) set to `granule`, checksum mended.
// Pages: "OggS", version, type, granule (8 bytes LE), serial, sequence,
// checksum, segment count, segment table, body.
inline std::string WithLastGranule(std::string image, uint64_t granule)
{
    size_t last = std::string::npos;
    for (size_t at = 0; at + 27 <= image.size() && image.compare(at, 4, "OggS") == 0;)
    {
        const uint8_t segments = static_cast<uint8_t>(image[at + 26]);
        size_t body = 0;
        for (uint8_t i = 0; i < segments; ++i)
            body += static_cast<uint8_t>(image[at + 27 + i]);
        last = at;
        at += 27 + segments + body;
    }
    if (last == std::string::npos)
        return std::string();
    for (int i = 0; i < 8; ++i)
        image[last + 6 + i] = static_cast<char>((granule >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i)
        image[last + 22 + i] = 0;
    const uint8_t* page = reinterpret_cast<const uint8_t*>(image.data()) + last;
    const uint32_t crc = OggPageChecksum(page, image.size() - last);
    for (int i = 0; i < 4; ++i)
        image[last + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return image;
}

// 16-bit PCM of a sine tone.
inline std::vector<int16_t> Tone(uint32_t frames, uint32_t channels, uint32_t rate, double hertz, double amplitude)
{
    std::vector<int16_t> pcm(frames * channels);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            pcm[i * channels + c] =
                static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hertz * i / rate)));
    return pcm;
}

// Signal to noise in dB of `got` against `sent` at the gain that fits best
// (the encoder steers its own gain).
inline double SignalToNoise(const std::vector<int16_t>& sent, const std::vector<int16_t>& got)
{
    const size_t count = std::min(sent.size(), got.size());
    double cross = 0.0, power = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        cross += double(sent[i]) * got[i];
        power += double(sent[i]) * sent[i];
    }
    const double gain = cross / power;
    double noise = 0.0;
    for (size_t i = 0; i < count; ++i)
        noise += std::pow(got[i] - gain * sent[i], 2.0);
    return 10.0 * std::log10(gain * gain * power / noise);
}

// A sound device on the null driver, initialised, with the log captured and
// the mixer held still, so that no sound ends or buffer drains on its own.
class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectDriver("null");
        LogCapture::Install();
        m_device = Memory::New<SNDDevice>(kMemCategorySounds);
        ASSERT_TRUE(m_device->Init());
        ASSERT_TRUE(HoldMixing(true));
    }
    void TearDown() override
    {
        for (SNDSound* sound : m_sounds)
            sound->Release();
        Memory::Delete(m_device);
        LogCapture::Uninstall();
    }

    // A sound resource over a raw sample of that many seconds of tone.
    SNDSound* NewSound(float seconds = 1.0f, uint32_t rate = 22050)
    {
        std::vector<int16_t> pcm = Tone(static_cast<uint32_t>(seconds * rate), 1, rate, 440.0, 0.5);
        uint32_t id = 0;
        EXPECT_TRUE(m_device->SampleLoad(id, "tone", pcm.data(), static_cast<uint32_t>(pcm.size() * 2), true, 1, rate));
        SNDSound* sound = Memory::New<SNDSound>(kMemCategorySounds);
        sound->SetSampleID(id);
        sound->SetLength(m_device->SampleGetLength(id));
        m_sounds.push_back(sound);
        return sound;
    }

    int32_t Play(SNDSound* sound, float priority = 0.5f, bool loop = false)
    {
        return m_device->PlaySound(sound, 1.0f, loop, priority, 0.0f, 0, nullptr, nullptr, 1.0f, 1.0f);
    }

    SNDDevice* m_device = nullptr;
    std::vector<SNDSound*> m_sounds;
};

} // namespace SoundFixture

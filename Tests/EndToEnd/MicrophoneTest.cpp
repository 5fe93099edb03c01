// The microphone as a game's script uses it: lumo headless with a sine in
// place of the microphone (LUMO_CAPTURE_WAV), the script reading the
// activity level and the spectrum and logging them; the run's log is read
// back.
#include "EndToEndGame.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

using namespace EndToEnd;

class MicrophoneTest : public ListeningGame
{
protected:
    void TearDown() override
    {
        unsetenv("LUMO_CAPTURE_WAV");
        ListeningGame::TearDown();
    }

    // A mono 16-bit WAV of a cosine at half scale with 150 periods every 1024
    // samples, 11 such blocks long, so that every packet of the input starts
    // at the same phase.
    void WriteTone(const std::string& path)
    {
        WriteWave(path, 11025, 1, 11 * 1024, [](uint32_t i) { return 16384.0 * std::cos(2.0 * M_PI * 150.0 * i / 1024.0); });
    }

    // A 16-bit WAV of frames frames at rate, every channel of frame i
    // holding wave(i).
    static void WriteWave(const std::string& path, uint32_t rate, uint16_t channels, uint32_t frames,
                          const std::function<double(uint32_t)>& wave)
    {
        std::string data;
        for (uint32_t i = 0; i < frames; ++i)
        {
            const int16_t sample = static_cast<int16_t>(std::lround(wave(i)));
            for (uint16_t c = 0; c < channels; ++c)
                data.append(reinterpret_cast<const char*>(&sample), 2);
        }
        auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
        std::ofstream(path, std::ios::binary) << "RIFF" << u32(36 + data.size()) << "WAVEfmt " << u32(16) << u16(1)
                                              << u16(channels) << u32(rate) << u32(rate * 2 * channels)
                                              << u16(2 * channels) << u16(16) << "data" << u32(data.size()) << data;
    }
};

// The script turns the microphone on at 11025 Hz with four bands, then logs
// the first frame that captured something and quits: the level is the
// tone's peak, and its frequency (1615 Hz, the 150th of 512 bins) lies in
// band 0.
TEST_F(MicrophoneTest, AScriptReadsTheLevelAndSpectrumOfTheMicrophone)
{
    const std::string wav = m_folder + "/tone.wav";
    WriteTone(wav);
    setenv("LUMO_CAPTURE_WAV", wav.c_str(), 1);
    AddModel("Listener",
             "--@ variable frames number 0\n"
             "--@ state Listening initial\n"
             "function Listener.onInit ( )\n"
             "    microphone.setRate ( 11025 )\n"
             "    microphone.setSpectrumWidth ( 4 )\n"
             "    log.message ( \"analyzer: \", microphone.enableSpectrumAnalyzer ( true ),\n"
             "                  \" capture: \", microphone.enable ( true ) )\n"
             "end\n"
             "function Listener.Listening_onLoop ( )\n"
             "    this.frames ( this.frames ( ) + 1 )\n"
             "    local level = microphone.getActivityLevel ( )\n"
             "    if level > 0 then\n"
             "        local t = table.newInstance ( )\n"
             "        microphone.getSpectrumLevels ( t )\n"
             "        local bands = \"\"\n"
             "        for i = 0, table.getSize ( t ) - 1 do\n"
             "            bands = bands .. \" \" .. math.roundToNearestInteger ( table.getAt ( t, i ) * 255 )\n"
             "        end\n"
             "        log.message ( \"level: \", math.roundToNearestInteger ( level * 1000 ), \" bands:\", bands )\n"
             "        log.message ( \"off: \", microphone.enable ( false ) )\n"
             "        application.quit ( )\n"
             "    elseif this.frames ( ) == 20000 then\n"
             "        log.message ( \"nothing captured\" )\n"
             "        application.quit ( )\n"
             "    end\n"
             "end\n");
    ASSERT_NO_FATAL_FAILURE(Play(std::string(kGameHead) + "model name=Box mesh=Cube material=Red ai=Listener\n" +
                                     kSceneHead + "object name=Box model=Box at=0,0,0\n",
                                 20001));
    const std::string log = LogText();
    EXPECT_NE(log.find("analyzer: true capture: true"), std::string::npos) << log;
    // 16384 / 32768; the band holds 2 Re(X) / N = 16384.
    EXPECT_NE(log.find("level: 500 bands: 16384 0 0 0"), std::string::npos) << log;
    EXPECT_NE(log.find("off: true"), std::string::npos) << log;
}

// A file at another rate than the capture's was played at the capture rate:
// a tone of 22050 Hz was heard an octave low. Each file holds the same
// cosine, at 151 periods every 1024 samples of 11025 Hz (1626 Hz), as long as
// 11 such blocks, so that at the capture rate every packet of the input
// starts at the same phase. Split into 256 bands of two bins (the first two
// left out), the tone is loudest in band 74 (bins 150 and 151) whatever the
// file's rate and channels.
TEST_F(MicrophoneTest, AFileAtAnotherRateIsHeardAtItsOwnPitch)
{
    AddModel("Pitch",
             "--@ variable frames number 0\n"
             "--@ state Listening initial\n"
             "function Pitch.onInit ( )\n"
             "    microphone.setRate ( 11025 )\n"
             "    microphone.setSpectrumWidth ( 256 )\n"
             "    microphone.enableSpectrumAnalyzer ( true )\n"
             "    microphone.enable ( true )\n"
             "end\n"
             "function Pitch.Listening_onLoop ( )\n"
             "    this.frames ( this.frames ( ) + 1 )\n"
             "    if microphone.getActivityLevel ( ) > 0 then\n"
             "        local t = table.newInstance ( )\n"
             "        microphone.getSpectrumLevels ( t )\n"
             "        local loudest = 0\n"
             "        for i = 1, table.getSize ( t ) - 1 do\n"
             "            if table.getAt ( t, i ) > table.getAt ( t, loudest ) then loudest = i end\n"
             "        end\n"
             "        log.message ( \"loudest band: \", loudest )\n"
             "        application.quit ( )\n"
             "    elseif this.frames ( ) == 20000 then\n"
             "        log.message ( \"nothing captured\" )\n"
             "        application.quit ( )\n"
             "    end\n"
             "end\n");
    ASSERT_NO_FATAL_FAILURE(Build(std::string(kGameHead) + "model name=Box mesh=Cube material=Red ai=Pitch\n" +
                                  kSceneHead + "object name=Box model=Box at=0,0,0\n"));
    const struct
    {
        uint32_t rate;
        uint16_t channels;
    } files[] = {{11025, 1}, {22050, 1}, {44100, 2}, {8000, 1}};
    for (const auto& file : files)
    {
        SCOPED_TRACE(std::to_string(file.rate) + " Hz, " + std::to_string(file.channels) + " channels");
        const std::string wav = m_folder + "/tone" + std::to_string(file.rate) + ".wav";
        const double perFrame = 11025.0 / file.rate;
        WriteWave(wav, file.rate, file.channels, static_cast<uint32_t>(std::lround(11 * 1024 / perFrame)),
                  [&](uint32_t i) { return 16384.0 * std::cos(2.0 * M_PI * 151.0 * i * perFrame / 1024.0); });
        setenv("LUMO_CAPTURE_WAV", wav.c_str(), 1);
        std::remove((m_folder + "/data/Documents/LumoClient.log").c_str());
        ASSERT_NO_FATAL_FAILURE(RunLumo(m_folder + "/Game", 20001));
        const std::string log = LogText();
        EXPECT_NE(log.find("loudest band: 74\n"), std::string::npos) << log;
    }
}

} // namespace

// The microphone as a game's script uses it: lumo headless with a sine in
// place of the microphone (LUMO_CAPTURE_WAV), the script reading the
// activity level and the spectrum and logging them; the run's log is read
// back.
#include "EndToEndGame.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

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
        const uint32_t count = 11 * 1024, rate = 11025;
        std::string data;
        for (uint32_t i = 0; i < count; ++i)
        {
            const int16_t sample = static_cast<int16_t>(std::lround(16384.0 * std::cos(2.0 * M_PI * 150.0 * i / 1024.0)));
            data.append(reinterpret_cast<const char*>(&sample), 2);
        }
        auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
        std::ofstream(path, std::ios::binary) << "RIFF" << u32(36 + data.size()) << "WAVEfmt " << u32(16) << u16(1)
                                              << u16(1) << u32(rate) << u32(rate * 2) << u16(2) << u16(16) << "data"
                                              << u32(data.size()) << data;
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

} // namespace

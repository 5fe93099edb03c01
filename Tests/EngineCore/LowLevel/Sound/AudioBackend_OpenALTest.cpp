// What the OpenAL back-end plays, captured by OpenAL Soft's wave driver in a
// process of its own and measured with sox.
#include "SoundFixture.h"

#include <cstdlib>
#include <sstream>

namespace {

struct Measure
{
    double rms = 0.0;
    double frequency = 0.0;
};

// Plays the tone at that gain and pitch; the sound part of the capture,
// silence trimmed at both ends.
bool Capture(const CommandOracle::ScratchFolder& scratch, const std::string& name, float gain, float pitch,
             Measure& measure)
{
    const std::string wav = scratch.File(name);
    int status = 0;
    CommandOracle::Run(std::string(LUMO_TEST_SOUND_CAPTURE) + " " + wav + " " + std::to_string(gain) + " " +
                           std::to_string(pitch),
                       &status);
    if (status != 0)
        return false;
    const std::string stat = CommandOracle::Run(
        "sox " + wav + " -n remix 1 silence 1 0.005 0.5% reverse silence 1 0.005 0.5% reverse stat 2>&1", &status);
    std::istringstream lines(stat);
    for (std::string line; std::getline(lines, line);)
    {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const double value = std::atof(line.c_str() + colon + 1);
        if (line.rfind("RMS     amplitude", 0) == 0)
            measure.rms = value;
        else if (line.rfind("Rough   frequency", 0) == 0)
            measure.frequency = value;
    }
    return status == 0 && measure.rms > 0.0;
}

} // namespace

TEST(AudioBackend_OpenALTest, TheWaveOutputHasTheGainAndPitchAsked)
{
    CommandOracle::ScratchFolder scratch;
    Measure full, half, high;
    ASSERT_TRUE(Capture(scratch, "full.wav", 1.0f, 1.0f, full));
    ASSERT_TRUE(Capture(scratch, "half.wav", 0.5f, 1.0f, half));
    ASSERT_TRUE(Capture(scratch, "high.wav", 1.0f, 2.0f, high));
    EXPECT_NEAR(half.rms / full.rms, 0.5, 0.05);
    EXPECT_NEAR(full.frequency, 440.0, 20.0);
    EXPECT_NEAR(high.frequency, 880.0, 40.0);
}

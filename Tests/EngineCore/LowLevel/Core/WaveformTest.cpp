/*
 * Checks waveform evaluation, where the result is base plus amplitude times the wave's value at
 * phase + time * frequency. One test samples each shape at fixed phases, the other lets time move
 * the phase past whole periods.
 */
#include "EngineCore/LowLevel/Core/Waveform.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

TEST(WaveformTest, TypesAtTheirPhases)
{
    struct Case
    {
        uint8_t type;
        float phase;
        float expected; // base 2, amplitude 3
    };
    const Case cases[] = {
        {Waveform::kTypeConstant, 0.3f, 5.0f},
        {Waveform::kTypeSine, 0.0f, 2.0f},
        {Waveform::kTypeSine, 0.25f, 5.0f},
        {Waveform::kTypeSine, 0.75f, -1.0f},
        {Waveform::kTypeTriangle, 0.0f, -1.0f},
        {Waveform::kTypeTriangle, 0.25f, 2.0f},
        {Waveform::kTypeTriangle, 0.5f, 5.0f},
        {Waveform::kTypeTriangle, 0.75f, 2.0f},
        {Waveform::kTypeSquare, 0.25f, 5.0f},
        {Waveform::kTypeSquare, 0.5f, -1.0f},
        {Waveform::kTypeSaw, 0.25f, 2.75f},
        {Waveform::kTypeInverseSaw, 0.25f, 4.25f},
        {Waveform::kTypeSineProduct, 0.125f, 2.0f + 3.0f * 0.70710677f}, // sin(pi/4) sin(pi/2) sin(5pi/2)
        {7, 0.25f, 2.0f},
        {255, 0.25f, 2.0f},
    };
    for (const Case& c : cases)
    {
        Waveform w;
        w.type = c.type;
        w.base = 2.0f;
        w.amplitude = 3.0f;
        w.phase = c.phase;
        // Zero frequency cancels the time of 10, so the phase alone picks the sample. A saw at
        // 0.25 gives 2 + 3 * 0.25 = 2.75, and the unknown types 7 and 255 give just the base.
        w.frequency = 0.0f;
        EXPECT_NEAR(EvaluateWaveform(w, 10.0f), c.expected, 1e-5f) << "type " << int(c.type) << " phase " << c.phase;
    }
}

TEST(WaveformTest, TimeAndFrequencyWrapIntoOnePeriod)
{
    Waveform w;
    w.type = Waveform::kTypeSaw;
    // The base is not set here, so the expected values rely on its default being 0.
    w.amplitude = 1.0f;
    w.frequency = 2.0f;
    w.phase = 0.1f;
    // 3.2 * 2 + 0.1 = 6.5 -> 0.5
    EXPECT_NEAR(EvaluateWaveform(w, 3.2f), 0.5f, 1e-5f);
    w.type = Waveform::kTypeSquare;
    EXPECT_EQ(EvaluateWaveform(w, 0.0f), 1.0f);
}

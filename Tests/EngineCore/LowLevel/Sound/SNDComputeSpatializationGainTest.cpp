#include "EngineCore/LowLevel/Sound/SNDComputeSpatializationGain.h"

#include <gtest/gtest.h>

using namespace Orrery::EngineCore;

namespace {

TEST(SNDComputeSpatializationGainTest, FollowsTheClampedInverseDistanceLaw)
{
    const struct
    {
        float distance, rolloff, reference, gain;
    } cases[] = {
        {0.0f, 1.0f, 1.0f, 1.0f},     // inside the reference distance
        {1.0f, 1.0f, 1.0f, 1.0f},     // at it
        {2.0f, 1.0f, 1.0f, 0.5f},     // 1 / (1 + 1)
        {11.0f, 1.0f, 1.0f, 1.0f / 11.0f},
        {10.0f, 0.5f, 2.0f, 2.0f / 6.0f},
        {10.0f, 1e-6f, 1.0f, 1.0f / (1.0f + 9e-6f)}, // listener-relative rolloff
        {5.0f, 1.0f, 0.0f, 1e-6f / (1e-6f + 5.0f - 1e-6f)}, // a zero reference reads as 1e-6
        {5.0f, -1.0f, 1.0f, 1.0f},    // a negative rolloff does not amplify
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SNDComputeSpatializationGain(c.distance, c.rolloff, c.reference), c.gain, 1e-6f)
            << c.distance << " " << c.rolloff << " " << c.reference;
}

} // namespace

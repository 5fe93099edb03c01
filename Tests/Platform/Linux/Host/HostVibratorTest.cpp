/*
 * Sets vibration magnitudes on an input device and counts, in the shared call record, how often
 * its Update reached the installed vibrator.
 */
#include "Platform/Linux/Host/Process/HostCallRecord.h"
#include "Platform/Linux/Host/Input/HostVibrator.h"

#include "EngineCore/Kernel/INPDevice.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace Orrery;
using Platform::HostCallRecord;
using Platform::HostVibrator;

namespace {

class HostVibratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogCapture::Install();
        HostCallRecord::Clear();
    }
    void TearDown() override
    {
        HostVibrator::Uninstall();
        HostCallRecord::Clear();
        LogCapture::Uninstall();
    }
    static long Vibrations()
    {
        const auto& record = HostCallRecord::Get();
        return std::count(record.begin(), record.end(), std::string("Vibrator.Vibrate()"));
    }
};

// No platform code installed the input device's vibrate function: a game's
// vibration went nowhere.
TEST_F(HostVibratorTest, TheInputDevicesVibrationsAreLoggedAndRecorded)
{
    HostVibrator::Install();
    EngineCore::INPDevice device;
    // A negative magnitude is accepted and leads to a vibration just as a positive one may. It is
    // looked for after Update.
    ASSERT_TRUE(device.SetJoypadVibrationMagnitude(0, -0.8f));
    device.Update();
    EXPECT_EQ(Vibrations(), 1);
    EXPECT_TRUE(LogCapture::LoggedIn('M', 0, "Vibration requested: this machine has no vibrator"));
    // 0.4 is accepted too, but the count stays at 1: no second vibration follows from it.
    ASSERT_TRUE(device.SetJoypadVibrationMagnitude(0, 0.4f));
    device.Update();
    EXPECT_EQ(Vibrations(), 1);

    // 0.9 is stronger than the -0.8 that was recorded, so the unchanged count comes from the
    // vibrator being taken out.
    HostVibrator::Uninstall();
    ASSERT_TRUE(device.SetJoypadVibrationMagnitude(0, 0.9f));
    device.Update();
    EXPECT_EQ(Vibrations(), 1);
}

} // namespace

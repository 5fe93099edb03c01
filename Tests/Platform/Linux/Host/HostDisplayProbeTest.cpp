#include "Platform/Linux/Host/HostDisplayProbe.h"

#include "SilentDisplay.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace Orrery::Platform;

namespace {

// Xlib waited for ever, under the video system's start, on a display that
// took the connection and never answered: the probe finds it silent within
// its wait, wherever Xlib would have connected.
TEST(HostDisplayProbeTest, ADisplayThatTakesTheConnectionAndNeverAnswersIsSilent)
{
    for (SilentDisplay::Kind kind : {SilentDisplay::kAbstractSocket, SilentDisplay::kFileSocket, SilentDisplay::kTCP})
    {
        SilentDisplay display;
        ASSERT_TRUE(display.Start(kind)) << kind;
        std::string failure;
        EXPECT_FALSE(HostDisplayProbe::DisplayAnswers(display.GetDisplay(), 0.25, failure)) << display.GetDisplay();
        EXPECT_EQ(failure, "the X display '" + display.GetDisplay() + "' did not answer within 0.25 seconds");
    }
}

// A live display slow under load (a set-up answered only after the probe's
// wait) was taken for a silent one, and the run played headless. A local
// display that took the set-up is waited for longer: its answer, begun after
// the wait and given in pieces, is one. Over TCP, where the system takes the
// bytes whatever the display does, the wait stays as it was.
TEST(HostDisplayProbeTest, ALocalDisplayThatTookTheSetUpAndAnswersSlowlyInPiecesIsLive)
{
    // Longer than the wait, far shorter than the wait for a display that
    // took the set-up.
    constexpr double kWaitSeconds = 1;
    constexpr std::chrono::milliseconds kHold(2000);
    static_assert(kHold.count() < 1000 * kWaitSeconds * HostDisplayProbe::kTakenAnswerFactor / 2, "a margin");
    for (SilentDisplay::Kind kind : {SilentDisplay::kAbstractSocket, SilentDisplay::kFileSocket, SilentDisplay::kTCP})
    {
        SilentDisplay display;
        ASSERT_TRUE(display.StartAnswering(kind, 1, kHold)) << kind;
        std::string failure;
        const bool answered = HostDisplayProbe::DisplayAnswers(display.GetDisplay(), kWaitSeconds, failure);
        EXPECT_EQ(answered, kind != SilentDisplay::kTCP) << display.GetDisplay() << ": " << failure;
    }
}

// What the video system says for itself: a display that answers (whatever
// it answers), by its number or its socket's path; nothing at the address;
// a name the probe does not know.
TEST(HostDisplayProbeTest, ADisplayThatAnswersOrIsNotThereIsLeftToTheVideoSystem)
{
    std::string free;
    {
        SilentDisplay gone;
        ASSERT_TRUE(gone.Start(SilentDisplay::kAbstractSocket));
        free = gone.GetDisplay();
    }
    std::vector<std::string> names = {free, "unix" + free, "", "wayland-0", "host::0", ":x", "/no/such/socket"};
    XvfbServer server;
    if (server.Start())
    {
        names.push_back(server.GetDisplay());
        names.push_back(server.GetDisplay() + ".0");
        names.push_back("/tmp/.X11-unix/X" + server.GetDisplay().substr(1));
    }
    for (const std::string& name : names)
    {
        // Long: an answering display answers at once.
        std::string failure;
        EXPECT_TRUE(HostDisplayProbe::DisplayAnswers(name, 60, failure)) << name << ": " << failure;
        EXPECT_EQ(failure, "") << name;
    }
}

} // namespace

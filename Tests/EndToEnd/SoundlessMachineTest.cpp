// A game with sounds on a machine without a sound device: OpenAL Soft is
// given a driver that does not exist, so the device cannot open, as on a
// machine with no sound card. lumo headless plays a small game whose object
// carries a sound bank and plays from it, and plays a music.
#include "EndToEndGame.h"
#include "ScopedVariable.h"

#include <filesystem>

namespace {

using namespace EndToEnd;

const int kDamagedContentStatus = 4;

const char* const kRinger = "--@ variable frames number 0\n"
                            "--@ state Ringing initial\n"
                            "function Ringer.Ringing_onLoop ( )\n"
                            "    this.frames ( this.frames ( ) + 1 )\n"
                            "    if this.frames ( ) == 2 then\n"
                            "        local hObject = this.getObject ( )\n"
                            "        sound.play ( hObject, 0, 1, false, 1 )\n"
                            "        sound.play ( hObject, 1, 1, false, 1 )\n"
                            "        log.message ( \"rang: \", sound.isPlaying ( hObject, 0 ) )\n"
                            "        log.message ( \"named: [\", sound.getName ( hObject, 0 ), \"]\" )\n"
                            "        local hScene = application.getCurrentUserScene ( )\n"
                            "        log.message ( \"played: \", music.playAdditional ( hScene, \"Tune\", 0 ) )\n"
                            "    end\n"
                            "end\n";

const char* const kSoundGame = "sound name=Beep tone=440 seconds=0.2\n"
                               "sound name=Buzz tone=220 seconds=0.2\n"
                               "soundbank name=Bells sounds=Beep,Buzz\n"
                               "music name=Tune file=Tune.ogg\n"
                               "model name=Bell mesh=Cube material=Red ai=Ringer soundbank=Bells\n";

class SoundlessMachineTest : public EndToEndGame
{
protected:
    void SetUp() override
    {
        EndToEndGame::SetUp();
        if (HasFatalFailure())
            return;
        AddModel("Ringer", kRinger);
        int status = -1;
        CommandOracle::Run("sox -r 22050 -c 1 -n -b 16 -e signed '" + m_folder + "/tune.wav' synth 1 sine 440 && "
                           "oggenc -Q -o '" + m_folder + "/Source/Tune.ogg' '" + m_folder + "/tune.wav'",
                           &status);
        ASSERT_EQ(status, 0);
        ASSERT_NO_FATAL_FAILURE(
            Build(std::string(kGameHead) + kSoundGame + kSceneHead + "object name=Bell model=Bell at=0,0,0\n"));
    }

    std::string PlayWithoutSound(int& status)
    {
        ScopedVariable driver("ALSOFT_DRIVERS", "nosuchdriver");
        return RunBuiltGame("--size 160x120 --frames 4", status);
    }

    ScopedVariable m_conf{"ALSOFT_CONF", nullptr};
};

// Each intact sound was reported "could not be loaded" and the run ended
// with the damaged-content status: the machine's lack of sound is said once
// and the game plays on silently, exit 0. And the scripts were told that the
// sounds loaded ("Beep") and the music played: no sound loads without the
// device, so the bank holds holes and the music does not play.
TEST_F(SoundlessMachineTest, IntactSoundsOnAMachineWithoutSoundAreNoDamage)
{
    int status = -1;
    const std::string output = PlayWithoutSound(status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(CountOf(output, "sound is off"), 1u) << output;
    EXPECT_FALSE(LogHas(output, "damaged content")) << output;
    EXPECT_FALSE(LogHas(output, "Could not load resource")) << output;
    EXPECT_TRUE(LogHas(LogText(), "rang: false")) << LogText();
    EXPECT_TRUE(LogHas(LogText(), "named: []")) << LogText();
    EXPECT_TRUE(LogHas(LogText(), "played: false")) << LogText();
}

// Without the device the bytes still pass the headers' check: a sound whose
// bytes are junk is damaged content whether the machine has sound or not.
TEST_F(SoundlessMachineTest, ADamagedSoundStillCountsWithoutSound)
{
    const std::filesystem::path sound = m_folder + "/Content/Pack/Resources/Sounds/Buzz.snd";
    ASSERT_TRUE(std::filesystem::is_regular_file(sound));
    const std::string junk(2000, '\x5A');
    CommandOracle::WriteFile(sound.string(), junk.data(), junk.size());
    int status = -1;
    const std::string packed = CommandOracle::Run("'" LUMO_PACK_TOOL "' '" + m_folder + "/Content/Pack' '" +
                                                      m_folder + "/Game/LumoMain.kvk' 2>&1",
                                                  &status);
    ASSERT_EQ(status, 0) << packed;
    const std::string output = PlayWithoutSound(status);
    EXPECT_EQ(status, kDamagedContentStatus) << output;
    EXPECT_TRUE(LogHas(output, "Resources/Sounds/Buzz.snd")) << output;
    EXPECT_FALSE(LogHas(output, "Beep")) << output;
}

} // namespace
